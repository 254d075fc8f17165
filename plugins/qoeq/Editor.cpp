/*
 * Builds the equaliser's window from fixed parts. It creates the curve view on the processor's
 * analyzer tap and restores the analyzer choice from its file. It hooks the analyzer choices into
 * the header's settings menu, makes the meters, the caption and the five knobs from knobTable, and
 * places each of them at its fixed bounds. A menu pick goes through chooseAnalyzer, which updates
 * the view and writes the file. The destructor unhooks the menu before it tears down the children.
 */
#include "plugins/qoeq/Editor.h"

#include "plugins/qoeq/AnalyzerChoice.h"

namespace qo::plugins::qoeq
{
namespace
{
    // What assistive technology says of the displays.
    const juce::String curveTitle{ "Curve" };
    const juce::String curveDescription{ "response curve" };
    const juce::String inputDescription{ "input level" };
    const juce::String outputDescription{ "output level" };
} // namespace

const std::array<Editor::KnobRow, 5>& Editor::knobTable()
{
    using Size = qo::gui::Knob::Size;
    // Built once on the first call. Row i belongs to knobs[i] in the constructor, so the two
    // orders must change together.
    static const std::array<KnobRow, 5> table{ {
        { ParameterIds::hpf,
          "hpf",
          false,
          Size::Medium,
          "HPF: Hochpass 20-500 Hz, ganz links Off",
          { 60, 240, 96, 140 } },
        { ParameterIds::lowGain,
          "low",
          true,
          Size::Large,
          "Low: Low-Shelf 100 Hz, -12 bis +12 dB",
          { 166, 240, 96, 140 } },
        { ParameterIds::midGain,
          "mid",
          true,
          Size::Large,
          "Mid: Glockenfilter, -12 bis +12 dB",
          { 272, 240, 96, 140 } },
        { ParameterIds::midFreq,
          "mid freq",
          false,
          Size::Medium,
          "Mid Freq: Mittenfrequenz 200 Hz - 8 kHz",
          { 378, 240, 96, 140 } },
        { ParameterIds::highGain,
          "high",
          true,
          Size::Large,
          "High: High-Shelf 8 kHz, -12 bis +12 dB",
          { 484, 240, 96, 140 } },
    } };
    return table;
}

Editor::Editor(Processor& p)
    : qo::gui::EditorShell(p, juce::Colour(accentColour), designWidth, designHeight),
      analyzerFile(AnalyzerChoice::fileFor(p.config.name))
{
    auto& state = p.stateManager;
    // The view keeps the tap's address to pull spectrum samples from it.
    curve = std::make_unique<EqCurveView>(state, theme, &p.analyzerTap);
    // Opens with the choice kept by an earlier editor, or off when none was kept.
    curve->setAnalyzerSources(AnalyzerChoice::load(analyzerFile));
    // The lambda holds this, so it is cleared first thing in the destructor.
    getHeader().addSettingsItems = [this](juce::PopupMenu& menu) { addAnalyzerItems(menu); };
    inputMeter = std::make_unique<qo::gui::LevelMeter>(p.inputMeter, theme, 2, "in");
    outputMeter = std::make_unique<qo::gui::LevelMeter>(p.outputMeter, theme, 2, "out");
    sectionLabel = std::make_unique<qo::gui::SectionLabel>("equalizer", theme);

    // Pointers to the members, so that one loop over the table can fill all five.
    std::unique_ptr<qo::gui::Knob>* knobs[] = { &hpfKnob, &lowKnob, &midKnob, &midFreqKnob, &highKnob };
    for (size_t i = 0; i < knobTable().size(); ++i)
    {
        const auto& row = knobTable()[i];
        *knobs[i] = std::make_unique<qo::gui::Knob>(state, row.parameterId, row.label, theme, row.bipolar, row.tooltip,
                                                    row.size);
    }

    // Added back to front: knobs over the caption, the caption over the meters, meters over the curve.
    content.addAndMakeVisible(*curve);
    content.addAndMakeVisible(*inputMeter);
    content.addAndMakeVisible(*outputMeter);
    content.addAndMakeVisible(*sectionLabel);
    for (auto* knob : knobs)
        content.addAndMakeVisible(**knob);

    // Fixed rectangles in content-area units, so the layout needs no resized logic here.
    curve->setBounds(curveBounds);
    inputMeter->setBounds(inputMeterBounds);
    outputMeter->setBounds(outputMeterBounds);
    sectionLabel->setBounds(sectionLabelBounds);
    for (size_t i = 0; i < knobTable().size(); ++i)
        (*knobs[i])->setBounds(knobTable()[i].bounds);

    curve->setTitle(curveTitle);
    curve->setDescription(curveDescription);
    inputMeter->setDescription(inputDescription);
    outputMeter->setDescription(outputDescription);
    // Tab goes along the knob row, then to the bypass toggle.
    setKeyboardOrder({ hpfKnob.get(), lowKnob.get(), midKnob.get(), midFreqKnob.get(), highKnob.get() });
}

Editor::~Editor()
{
    // Unhooked before anything else, so that a menu built from now on cannot call back into an
    // editor being torn down.
    getHeader().addSettingsItems = nullptr;
    // Children are freed in the body, in reverse order of creation, while the editor is still
    // whole. Freeing the curve view last also switches the tap off.
    highKnob.reset();
    midFreqKnob.reset();
    midKnob.reset();
    lowKnob.reset();
    hpfKnob.reset();
    sectionLabel.reset();
    outputMeter.reset();
    inputMeter.reset();
    curve.reset();
}

void Editor::chooseAnalyzer(AnalyzerSources sources)
{
    // The view changes first. Whether the save succeeds is ignored, so a failed write only loses
    // the choice for the next editor.
    curve->setAnalyzerSources(sources);
    AnalyzerChoice::save(analyzerFile, sources);
}

void Editor::addAnalyzerItems(juce::PopupMenu& menu)
{
    menu.addSeparator();
    // The menu's callback can run after this editor is gone. The SafePointer reads null then, and
    // the pick is ignored.
    const juce::Component::SafePointer<Editor> editor(this);
    // One item per option, in the menu's order, with a tick on the one that matches what the view
    // shows now.
    for (const auto& option : AnalyzerChoice::options())
        menu.addItem(option.menuText, true, curve->getAnalyzerSources() == option.sources,
                     [editor, sources = option.sources]
                     {
                         if (editor != nullptr)
                             editor->chooseAnalyzer(sources);
                     });
}

// Defined with the editor, so the processor's own source stays free of user-interface code.
juce::AudioProcessorEditor* Processor::createEditor()
{
    // Whoever calls this owns the returned editor.
    return new Editor(*this);
}

} // namespace qo::plugins::qoeq

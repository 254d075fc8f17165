#pragma once

#include "gui/controls/Knob.h"
#include "gui/controls/LevelMeter.h"
#include "gui/controls/SectionLabel.h"
#include "gui/frame/EditorShell.h"
#include "plugins/qoeq/EqCurveView.h"
#include "plugins/qoeq/Processor.h"

#include <array>
#include <memory>

namespace qo::plugins::qoeq
{

/** The equaliser's editor: the response curve, input and output meters, the section caption and
    five knobs, placed in base units inside the shell's content area. Message thread only. */
class Editor : public qo::gui::EditorShell
{
public:
    explicit Editor(Processor& processor);
    ~Editor() override;

    static constexpr int designWidth = 640;
    static constexpr int designHeight = 496;
    static constexpr juce::uint32 accentColour = 0xff9333b8;

    /** One row of the knob table. */
    struct KnobRow
    {
        const char* parameterId;
        const char* label;
        bool bipolar;
        qo::gui::Knob::Size size;
        const char* tooltip;
        juce::Rectangle<int> bounds;
    };

    /** The five knobs, left to right, in content-area units. */
    static const std::array<KnobRow, 5>& knobTable();

    static inline const juce::Rectangle<int> curveBounds{ 16, 12, 532, 200 };
    static inline const juce::Rectangle<int> inputMeterBounds{ 556, 12, 36, 215 };
    static inline const juce::Rectangle<int> outputMeterBounds{ 596, 12, 36, 215 };
    static inline const juce::Rectangle<int> sectionLabelBounds{ 16, 220, 532, 16 };

    /** Shows what the analyzer shows from now on and keeps the choice for the next editor. */
    void chooseAnalyzer(AnalyzerSources sources);
    /** Adds the analyzer's choices to a settings menu, the current one ticked. */
    void addAnalyzerItems(juce::PopupMenu& menu);

    std::unique_ptr<EqCurveView> curve;
    std::unique_ptr<qo::gui::LevelMeter> inputMeter;
    std::unique_ptr<qo::gui::LevelMeter> outputMeter;
    std::unique_ptr<qo::gui::SectionLabel> sectionLabel;
    std::unique_ptr<qo::gui::Knob> hpfKnob;
    std::unique_ptr<qo::gui::Knob> lowKnob;
    std::unique_ptr<qo::gui::Knob> midKnob;
    std::unique_ptr<qo::gui::Knob> midFreqKnob;
    std::unique_ptr<qo::gui::Knob> highKnob;

private:
    juce::File analyzerFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Editor)
};

} // namespace qo::plugins::qoeq

#include "gui/frame/EditorShell.h"

#include "core/ProductFolder.h"
#include "core/diag/Diagnostics.h"
#include "gui/KeyboardFocus.h"
#include "gui/PropertyKeys.h"
#include "gui/controls/ValueChip.h"
#include "gui/frame/EditorScale.h"

namespace qo::gui
{

namespace
{
    constexpr int headerHeight = 56;
    constexpr int bottomBarHeight = 44;
    constexpr int presetPanelWidth = 290;
    constexpr int presetPanelHeight = 260;
    constexpr int presetPanelTop = 62;
    constexpr int gripSize = 16;
    constexpr int gripInset = 2;

    template <typename Visit> void forEachValueChip(juce::Component& parent, Visit&& visit)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* chip = dynamic_cast<ValueChip*>(child))
                visit(*chip);
            else
                forEachValueChip(*child, visit);
        }
    }
} // namespace

void EditorShell::Scrim::paint(juce::Graphics& g)
{
    if (theme != nullptr)
        g.fillAll(theme->scrim);
}

EditorShell::Corner::Corner(juce::Component* toResize, juce::ComponentBoundsConstrainer* constrainer)
    : juce::ResizableCornerComponent(toResize, constrainer)
{
}

void EditorShell::Corner::paint(juce::Graphics& g)
{
    if (theme == nullptr)
        return;

    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    g.setColour(theme->textDisabled.withAlpha(0.55f));
    for (int i = 0; i < 2; ++i)
    {
        const auto step = 4.0f * static_cast<float>(i);
        g.drawLine(w - 9.0f + step, h - 3.0f, w - 3.0f, h - 9.0f + step, 1.1f);
    }
}

void EditorShell::UiBeatTimer::timerCallback()
{
    qo::core::Diagnostics::instance().uiBeat();
}

void EditorShell::DebounceTimer::timerCallback()
{
    stopTimer();
    if (onFire)
        onFire();
}

EditorShell::EditorShell(qo::core::ProcessorBase& p, juce::Colour accent, int width, int height)
    : juce::AudioProcessorEditor(p), processor(p), theme(makeTheme(accent)), lookAndFeel(theme), baseWidth(width),
      baseHeight(height), header(p, theme), bottomBar(p, theme), presetPanel(p.presetManager, theme),
      tooltipLayer(theme)
{
    // The processor keeps the typefaces from its first editor on, so reopening loads no fonts.
    if (processor.typefaceHolder == nullptr)
        processor.typefaceHolder = std::make_shared<juce::SharedResourcePointer<TypefaceCache>>();

    setLookAndFeel(&lookAndFeel);

    addAndMakeVisible(root);
    root.getProperties().set(PropertyKeys::root, true);
    root.addAndMakeVisible(header);
    root.addAndMakeVisible(content);
    root.addAndMakeVisible(scrim);
    root.addAndMakeVisible(bottomBar);
    root.addChildComponent(presetPanel);
    root.addChildComponent(tooltipLayer);
    tooltipLayer.setAlwaysOnTop(true);

    root.setBounds(0, 0, baseWidth, baseHeight);
    header.setBounds(0, 0, baseWidth, headerHeight);
    content.setBounds(0, headerHeight, baseWidth, baseHeight - headerHeight - bottomBarHeight);
    scrim.setBounds(content.getBounds());
    bottomBar.setBounds(0, baseHeight - bottomBarHeight, baseWidth, bottomBarHeight);
    presetPanel.setBounds(baseWidth / 2 - presetPanelWidth / 2, presetPanelTop, presetPanelWidth, presetPanelHeight);

    scrim.theme = &theme;
    scrim.setInterceptsMouseClicks(false, false);
    scrim.setVisible(false);

    header.onTogglePresets = [this]
    {
        presetPanel.setVisible(!presetPanel.isVisible());
        presetPanel.toFront(false);
    };
    presetPanel.onPresetChosen = [this] { presetPanel.setVisible(false); };
    header.onToggleHelp = [this] { tooltipLayer.toggleInstant(); };
    header.onSetScale = [this](float s) {
        setSize(static_cast<int>(static_cast<float>(baseWidth) * s),
                static_cast<int>(static_cast<float>(baseHeight) * s));
    };

    if (auto* bypass = processor.bypass)
    {
        bypassAttachment = std::make_unique<juce::ParameterAttachment>(
            *bypass, [this](float value) { scrim.setVisible(value > 0.5f); }, nullptr);
        bypassAttachment->sendInitialUpdate();
    }

    addMouseListener(this, true);

    const float scale = EditorScale::opening(processor.stateManager.editorScale.load(), uiScaleFile());

    suppressResized = true;
    setResizable(true, false);
    setResizeLimits(static_cast<int>(static_cast<float>(baseWidth) * EditorScale::minimum),
                    static_cast<int>(static_cast<float>(baseHeight) * EditorScale::minimum), baseWidth * 2,
                    baseHeight * 2);
    getConstrainer()->setFixedAspectRatio(static_cast<double>(baseWidth) / baseHeight);
    corner = std::make_unique<Corner>(this, getConstrainer());
    corner->theme = &theme;
    addAndMakeVisible(*corner);
    for (auto* part : std::initializer_list<juce::Component*>{ this, &root, &content, corner.get() })
        KeyboardFocus::mouseOnly(*part);
    suppressResized = false;

    setSize(juce::roundToInt(static_cast<float>(baseWidth) * scale),
            juce::roundToInt(static_cast<float>(baseHeight) * scale));

    qo::core::Diagnostics::instance().editorOpened();
    uiBeatTimer.startTimer(uiBeatPeriodMs);

    debounceTimer.onFire = [this] { saveUiScale(); };
}

EditorShell::~EditorShell()
{
    uiBeatTimer.stopTimer();
    debounceTimer.stopTimer();
    qo::core::Diagnostics::instance().editorClosed();
    saveUiScale();
    removeMouseListener(this);
    setLookAndFeel(nullptr);
    bypassAttachment.reset();
    corner.reset();
}

juce::File EditorShell::uiScaleFile() const
{
    const auto folder = qo::core::productFolder(processor.config.name);
    return folder == juce::File() ? juce::File() : folder.getChildFile("ui-scale.txt");
}

void EditorShell::saveUiScale()
{
    const auto file = uiScaleFile();
    if (getWidth() <= 0 || file == juce::File())
        return;

    // replaceWithText goes through a temporary file, so a reader never sees half a number.
    if (file.getParentDirectory().createDirectory().wasOk())
        file.replaceWithText(EditorScale::toFileText(static_cast<float>(getWidth()) / static_cast<float>(baseWidth)));
}

void EditorShell::paint(juce::Graphics& g)
{
    g.fillAll(theme.bg0);
}

void EditorShell::resized()
{
    if (suppressResized || getWidth() <= 0 || getHeight() <= 0)
        return;

    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    root.setTransform(
        juce::AffineTransform::scale(w / static_cast<float>(baseWidth), h / static_cast<float>(baseHeight)));
    processor.stateManager.editorScale.exchange(w / static_cast<float>(baseWidth));
    debounceTimer.startTimer(scaleSaveDelayMs);

    if (corner != nullptr)
        corner->setBounds(getWidth() - gripSize - gripInset, getHeight() - gripSize - gripInset, gripSize, gripSize);
}

void EditorShell::mouseEnter(const juce::MouseEvent& e)
{
    auto* component = e.originalComponent;
    if (component == nullptr)
        return;

    const auto text = TooltipLayer::lookupText(*component);
    if (text.isNotEmpty())
        tooltipLayer.showFor(*component, text);
    else
        tooltipLayer.requestHide();
}

void EditorShell::mouseExit(const juce::MouseEvent&)
{
    tooltipLayer.requestHide();
}

void EditorShell::mouseDown(const juce::MouseEvent& e)
{
    tooltipLayer.requestHide();

    auto* clicked = e.originalComponent;
    commitOpenEditsOutside(clicked);

    const auto inside = [clicked](juce::Component& area) { return clicked == &area || area.isParentOf(clicked); };

    if (presetPanel.isVisible() && clicked != nullptr && !inside(presetPanel) && !inside(header))
        presetPanel.setVisible(false);
}

void EditorShell::commitOpenEditsOutside(juce::Component* clicked)
{
    forEachValueChip(content,
                     [clicked](ValueChip& chip)
                     {
                         const bool inChip = clicked == &chip || chip.isParentOf(clicked);
                         if (chip.isEditing() && !inChip)
                             chip.commitPendingEdit();
                     });
}

} // namespace qo::gui

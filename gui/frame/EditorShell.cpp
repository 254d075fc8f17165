#include "gui/frame/EditorShell.h"

#include "core/ProductFolder.h"
#include "core/diag/Diagnostics.h"
#include "gui/KeyboardFocus.h"
#include "gui/NativeWindow.h"
#include "gui/PropertyKeys.h"
#include "gui/controls/ValueChip.h"
#include "gui/frame/EditorScale.h"

#include <algorithm>
#include <utility>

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

    /** What a click on clicked gives the keys to, by JUCE's rule: the first of it and its parents
        up to window that takes the focus; nothing when a click there moves no focus. */
    juce::Component* clickTarget(juce::Component* clicked, juce::Component& window)
    {
        if (clicked == nullptr || !clicked->getMouseClickGrabsKeyboardFocus())
            return nullptr;
        for (auto* c = clicked; c != nullptr && c != &window; c = c->getParentComponent())
            if (c->getWantsKeyboardFocus())
                return c->isEnabled() ? c : nullptr;
        return nullptr;
    }

    /** Delivers a release to peer as the windowing system would where the pointer went: far
        outside the window, so the pressed control also hears the pointer leave. */
    void releaseOutside(juce::ComponentPeer& peer)
    {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons();
        const juce::Point<float> outside(-100000.0f, -100000.0f);
        peer.handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, outside,
                              juce::ModifierKeys::currentModifiers, juce::MouseInputSource::defaultPressure,
                              juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    }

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

EditorShell::Corner::Corner(EditorShell& shell)
    : juce::ResizableCornerComponent(&shell, &shell.gripConstrainer), owner(shell)
{
}

void EditorShell::Corner::mouseDown(const juce::MouseEvent&)
{
    const auto placement = EditorScale::place(owner.baseWidth, owner.baseHeight, owner.getWidth(), owner.getHeight());
    const auto drawn = EditorScale::windowSizeFor(owner.baseWidth, owner.baseHeight, placement.scale);
    dragStart = owner.getBounds().withSize(drawn.x, drawn.y);
}

void EditorShell::Corner::mouseDrag(const juce::MouseEvent& e)
{
    if (dragStart.isEmpty())
        return;

    auto bounds = dragStart.withSize(dragStart.getWidth() + e.getDistanceFromDragStartX(),
                                     dragStart.getHeight() + e.getDistanceFromDragStartY());
    owner.gripConstrainer.checkBounds(bounds, dragStart, {}, false, false, true, true);
    owner.chooseSize(bounds.getWidth(), bounds.getHeight());
}

void EditorShell::Corner::mouseUp(const juce::MouseEvent&)
{
    dragStart = {};
}

void EditorShell::HostConstrainer::checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                               const juce::Rectangle<int>& limits, bool isStretchingTop,
                                               bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight)
{
    if (acceptsAnySize)
        return;

    juce::ComponentBoundsConstrainer::checkBounds(bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                                  isStretchingBottom, isStretchingRight);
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

void EditorShell::SettleTimer::timerCallback()
{
    if (!onTick || onTick())
        stopTimer();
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
    header.onToggleHelp = [this]
    {
        tooltipLayer.toggleInstant();
        header.helpButton.setToggleState(tooltipLayer.isInstant(), juce::dontSendNotification);
    };
    header.onSetScale = [this](float s)
    {
        chooseSize(static_cast<int>(static_cast<float>(baseWidth) * s),
                   static_cast<int>(static_cast<float>(baseHeight) * s));
    };

    if (auto* bypass = processor.bypass)
    {
        bypassAttachment = std::make_unique<juce::ParameterAttachment>(
            *bypass, [this](float value) { scrim.setVisible(value > 0.5f); }, nullptr);
        bypassAttachment->sendInitialUpdate();
    }

    addMouseListener(this, true);

    // Tab stays among the editor's own controls, in the order it names.
    setFocusContainerType(juce::Component::FocusContainerType::keyboardFocusContainer);
    setTitle(processor.config.name);

    // The scale chosen last, in this project or (through the file) in any other.
    const float scale = EditorScale::opening(processor.stateManager.editorScale.load(), uiScaleFile());
    processor.stateManager.editorScale.exchange(scale);

    configureSizing();
    const auto size = EditorScale::windowSizeFor(baseWidth, baseHeight, scale);
    setSize(size.x, size.y);
    for (auto* part : std::initializer_list<juce::Component*>{ this, &root, &content, corner.get() })
        KeyboardFocus::mouseOnly(*part);

    qo::core::Diagnostics::instance().editorOpened();
    uiBeatTimer.startTimer(uiBeatPeriodMs);

    debounceTimer.onFire = [this] { saveUiScale(); };
    settleTimer.onTick = [this] { return settleOpening(); };
    settleTimer.startTimer(hostSettleMs);
    pressWatch.onTick = [this] { return watchPress(); };
}

EditorShell::~EditorShell()
{
    forgetPressOfDeletedControl();
    if (keyWindow != nullptr)
        keyWindow->removeKeyListener(&shortcutKeys);
    uiBeatTimer.stopTimer();
    debounceTimer.stopTimer();
    settleTimer.stopTimer();
    pressWatch.stopTimer();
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
    // Nothing chosen since the last save: another editor may have saved a newer choice since.
    const auto scale = std::exchange(unsavedScale, std::nullopt);
    const auto file = uiScaleFile();
    if (!scale || file == juce::File())
        return;

    // replaceWithText goes through a temporary file, so a reader never sees half a number.
    if (file.getParentDirectory().createDirectory().wasOk())
        file.replaceWithText(EditorScale::toFileText(*scale));
}

void EditorShell::configureSizing()
{
    const juce::ScopedValueSetter<bool> quiet(suppressResized, true);
    const auto aspect = static_cast<double>(baseWidth) / baseHeight;
    const auto minWidth = static_cast<int>(static_cast<float>(baseWidth) * EditorScale::minimum);
    const auto minHeight = static_cast<int>(static_cast<float>(baseHeight) * EditorScale::minimum);

    // The grip always keeps the shape; the host's constrainer answers hosts that ask with the
    // same shape, but lets a plug-in host's window keep the size it has (the Standalone's window
    // is ours, so it keeps the shape there too).
    for (auto* constrainer : { static_cast<juce::ComponentBoundsConstrainer*>(&hostConstrainer), &gripConstrainer })
    {
        constrainer->setSizeLimits(minWidth, minHeight, baseWidth * 2, baseHeight * 2);
        constrainer->setFixedAspectRatio(aspect);
    }
    hostConstrainer.acceptsAnySize = processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone;

    setResizable(true, false);
    setConstrainer(&hostConstrainer);
    corner = std::make_unique<Corner>(*this);
    corner->theme = &theme;
    addAndMakeVisible(*corner);
}

void EditorShell::chooseSize(int width, int height)
{
    // The host arranges its window anew and may answer with a size of its own (Ardour's VST3
    // window grows but never shrinks): that size is drawn, but the choice is what was asked for.
    openingSettled = seenShowing = false;
    settleTimer.startTimer(hostSettleMs);
    {
        const juce::ScopedValueSetter<bool> chosen(choosingSize, true);
        if (width == getWidth() && height == getHeight())
            resized();
        else
            setSize(width, height);
    }
    keepChosenScale(EditorScale::place(baseWidth, baseHeight, width, height).scale);
}

bool EditorShell::settleOpening()
{
    // Showing at two ticks in a row: the host has had a whole period to arrange its window.
    if (isShowing())
    {
        openingSettled = seenShowing;
        seenShowing = true;
    }
    return openingSettled;
}

void EditorShell::applyPlacement()
{
    const auto placement = EditorScale::place(baseWidth, baseHeight, getWidth(), getHeight());
    root.setTransform(juce::AffineTransform::scale(placement.scale).translated(placement.offset.toFloat()));

    if (corner != nullptr)
    {
        const auto drawn = EditorScale::windowSizeFor(baseWidth, baseHeight, placement.scale);
        const auto right = juce::jmin(placement.offset.x + drawn.x, getWidth());
        const auto bottom = juce::jmin(placement.offset.y + drawn.y, getHeight());
        corner->setBounds(right - gripSize - gripInset, bottom - gripSize - gripInset, gripSize, gripSize);
    }

    if (openingSettled && !choosingSize)
        keepChosenScale(placement.scale);
}

void EditorShell::keepChosenScale(float scale)
{
    processor.stateManager.editorScale.exchange(scale);
    unsavedScale = scale;
    debounceTimer.startTimer(scaleSaveDelayMs);
}

void EditorShell::paint(juce::Graphics& g)
{
    g.fillAll(theme.bg0);
}

void EditorShell::resized()
{
    if (suppressResized || getWidth() <= 0 || getHeight() <= 0)
        return;

    applyPlacement();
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
    pressWatch.startTimer(pressWatchMs);

    auto* clicked = e.originalComponent;
    commitOpenEditsOutside(clicked);

    const auto inside = [clicked](juce::Component& area) { return clicked == &area || area.isParentOf(clicked); };

    if (presetPanel.isVisible() && clicked != nullptr && !inside(presetPanel) && !inside(header))
        presetPanel.setVisible(false);

    // JUCE's own handling of the click moved the focus only if the window held the keyboard input.
    if (auto* target = clickTarget(clicked, *this))
        KeyboardFocus::giveTo(*target);
    KeyboardFocus::rememberFocus(*this);
}

void EditorShell::mouseUp(const juce::MouseEvent&)
{
    // A release may have opened a field.
    KeyboardFocus::rememberFocus(*this);
}

bool EditorShell::ShortcutKeys::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    // The editor's window holds the keyboard input after any click in it, and hosts never see
    // the keys it takes.
    return owner.handleEditorKey(key) || KeyboardFocus::passToHost(owner, key);
}

bool EditorShell::ShortcutKeys::keyStateChanged(bool isKeyDown, juce::Component*)
{
    // Once a key is let go, what it did to the focus (Tab, Return on a knob, Escape) is done.
    if (!isKeyDown)
    {
        KeyboardFocus::rememberFocus(owner);
        KeyboardFocus::keyCameUp();
    }
    return false;
}

void EditorShell::visibilityChanged()
{
    if (pressWatch.isTimerRunning() && watchPress())
        pressWatch.stopTimer();
}

bool EditorShell::watchPress()
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    auto* pressed = source.getComponentUnderMouse();
    if (!source.isDragging() || pressed == nullptr || !(pressed == this || isParentOf(pressed)))
        return true;
    if (NativeWindow::isOnView(*this))
        return false;

    // A button judges a release by where the pointer last was, over it: this made-up release
    // would click it. The user never let go over it.
    if (auto* button = dynamic_cast<juce::Button*>(pressed))
        button->setState(juce::Button::buttonNormal);
    if (auto* peer = pressed->getPeer())
        releaseOutside(*peer);
    return true;
}

void EditorShell::forgetPressOfDeletedControl()
{
    // The release goes to another window, and JUCE would keep the button down for the process:
    // the next editor's first press would count as a second button and do nothing. A control of
    // the shell's own still pressed hears nothing, so no click fires while the editor goes.
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    if (!pressWatch.isTimerRunning() || !source.isDragging() || source.getComponentUnderMouse() != nullptr)
        return;
    if (auto* peer = getPeer())
        releaseOutside(*peer);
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

void EditorShell::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The tooltip sits over the value a turning wheel changes.
    tooltipLayer.hide();
    juce::AudioProcessorEditor::mouseWheelMove(e, wheel);
}

void EditorShell::parentHierarchyChanged()
{
    // Keys that nothing in the window used reach its top-level component, whatever holds the
    // focus there (nothing, a host's or the Standalone's own control, one of ours).
    auto* window = getTopLevelComponent();
    if (window == keyWindow.getComponent())
        return;

    if (keyWindow != nullptr)
        keyWindow->removeKeyListener(&shortcutKeys);
    keyWindow = window;
    keyWindow->addKeyListener(&shortcutKeys);
}

std::unique_ptr<juce::ComponentTraverser> EditorShell::createKeyboardFocusTraverser()
{
    return std::make_unique<FocusOrder>(*this);
}

void EditorShell::setKeyboardOrder(std::vector<juce::Component*> controls)
{
    keyboardOrder.clear();
    for (auto* control : controls)
        keyboardOrder.emplace_back(control);
}

std::vector<juce::Component*> EditorShell::getKeyboardOrder() const
{
    std::vector<juce::Component*> order;
    for (const auto& control : keyboardOrder)
        if (control != nullptr)
            order.push_back(control.getComponent());
    for (auto* toggle : { bottomBar.bypassToggle.get(), bottomBar.deltaToggle.get() })
        if (toggle != nullptr)
            order.push_back(toggle);
    return order;
}

std::vector<juce::Component*> EditorShell::reachableControls() const
{
    auto order = getKeyboardOrder();
    order.erase(std::remove_if(order.begin(), order.end(),
                               [](juce::Component* c)
                               { return !(c->isShowing() && c->isEnabled() && c->getWantsKeyboardFocus()); }),
                order.end());
    return order;
}

std::vector<juce::Component*> EditorShell::FocusOrder::getAllComponents(juce::Component* parent)
{
    auto order = owner.reachableControls();
    order.erase(std::remove_if(order.begin(), order.end(),
                               [parent](juce::Component* c) { return parent == nullptr || !parent->isParentOf(c); }),
                order.end());
    return order;
}

juce::Component* EditorShell::FocusOrder::neighbour(juce::Component* current, int direction)
{
    const auto order = owner.reachableControls();
    if (order.empty())
        return nullptr;

    // Inside a control (a value's text field) counts as the control.
    const auto at = std::find_if(order.begin(), order.end(),
                                 [current](juce::Component* c) { return c == current || c->isParentOf(current); });
    if (at == order.end())
        return direction > 0 ? order.front() : order.back();

    const auto size = (int)order.size();
    const auto index = (int)std::distance(order.begin(), at);
    return order[(size_t)((index + direction + size) % size)];
}

bool EditorShell::handleEditorKey(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();

    if (code == juce::KeyPress::tabKey && !mods.isCommandDown() && !mods.isCtrlDown() && !mods.isAltDown())
        return focusFromOutside(!mods.isShiftDown());

    if (code == juce::KeyPress::escapeKey && !mods.isAnyModifierKeyDown())
        return closeOpenThings();

    if (!mods.isCommandDown() || mods.isAltDown() || code >= 256)
        return false;

    const auto letter = juce::CharacterFunctions::toLowerCase((juce::juce_wchar)code);
    if (letter == 'z')
    {
        header.undoOrRedo(!mods.isShiftDown());
        return true;
    }
    if (letter == 'y' && !mods.isShiftDown())
    {
        header.undoOrRedo(false);
        return true;
    }
    return false;
}

bool EditorShell::focusFromOutside(bool forwards)
{
    // Inside the editor, JUCE moves the focus with this editor's traverser.
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused != nullptr && isParentOf(focused))
        return false;

    const auto order = reachableControls();
    if (order.empty())
        return false;

    (forwards ? order.front() : order.back())->grabKeyboardFocus();
    return true;
}

bool EditorShell::closeOpenThings()
{
    bool closed = false;
    if (presetPanel.isVisible())
    {
        presetPanel.setVisible(false);
        closed = true;
    }
    if (tooltipLayer.isVisible())
    {
        tooltipLayer.hide();
        closed = true;
    }
    forEachValueChip(content,
                     [&closed](ValueChip& chip)
                     {
                         if (chip.isEditing())
                         {
                             chip.cancelEdit();
                             closed = true;
                         }
                     });
    return closed;
}

} // namespace qo::gui

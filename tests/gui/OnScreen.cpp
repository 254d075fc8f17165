/*
 * Shows a component in a desktop window of its own and drives it with synthetic mouse and key
 * events sent through the native peer, so JUCE does its own hit-testing, click counting and drag
 * routing. A private clock gives every event a timestamp: it advances 20 ms per event, plus extra
 * gaps that keep clicks apart or join two into a double click. buttonDown records whether the left
 * button is held, so moves become drags and the destructor can release a button left down. After
 * each event the message loop runs briefly so that posted messages arrive. Without a primary
 * display the window is built but never put on the desktop, and events sent to it go nowhere.
 */
#include "tests/gui/OnScreen.h"

#include "tests/MessagePump.h"
#include "tests/XErrorTolerance.h"

namespace qo::gui::test
{
namespace
{
    constexpr juce::int64 eventStepMs = 20;
    // Further apart than any double-click interval, closer together than any.
    constexpr juce::int64 separateClicksMs = 1000;
    // 80 ms, plus the 20 ms steps between events, keeps the two presses of a double click close
    // together.
    constexpr juce::int64 doubleClickGapMs = 80;
    // A drag is sent as eight moves, so components see intermediate positions, not a jump.
    constexpr int dragSteps = 8;
    constexpr int pendingMs = 30;
} // namespace

OnScreen::OnScreen(juce::Component& content, juce::LookAndFeel* lookAndFeel, juce::Point<int> topLeft, int styleFlags,
                   void* nativeParent)
    : clock(juce::Time::currentTimeMillis())
{
    // The content is parented and sized before the display check, so it sits in the window even
    // when nothing can be shown.
    window.setLookAndFeel(lookAndFeel);
    window.setSize(content.getWidth(), content.getHeight());
    window.addAndMakeVisible(content);
    content.setTopLeftPosition(0, 0);

    // JUCE has no window to make without a display.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return;

    qo::tests::tolerateXErrors();
    window.setTopLeftPosition(topLeft);
    window.addToDesktop(styleFlags, nativeParent);
    window.setVisible(true);
    // Messages are dispatched until the window reports that it is showing, so callers can send
    // events as soon as construction returns.
    qo::test::dispatchUntil([this] { return window.isShowing(); });
}

OnScreen::~OnScreen()
{
    // A drag that ended without release leaves the button down; a buttonless event is sent first
    // so JUCE sees the release before the window goes.
    if (buttonDown && window.getPeer() != nullptr)
        send(window, {}, {});
    window.removeFromDesktop();
    window.removeAllChildren();
    window.setLookAndFeel(nullptr);
    dispatchPending();
}

bool OnScreen::isShowing() const
{
    return window.getPeer() != nullptr && window.isShowing();
}

void OnScreen::send(juce::Component& target, juce::Point<float> at, juce::ModifierKeys buttons)
{
    auto* peer = target.getPeer();
    if (peer == nullptr)
        return;

    // Each event moves the clock 20 ms forward, so event timestamps keep increasing even when sent
    // back to back.
    clock += eventStepMs;
    // The peer takes positions in its own component's coordinates, so the point is converted from
    // the target's coordinates.
    const auto inPeer = peer->getComponent().getLocalPoint(&target, at);
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, inPeer, buttons,
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, clock);
    dispatchPending();
}

void OnScreen::move(juce::Component& target, juce::Point<float> at)
{
    send(target, at, buttonDown ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys());
}

void OnScreen::press(juce::Component& target, juce::Point<float> at)
{
    // A buttonless move comes first so the pointer is over the target before the button goes down.
    send(target, at, {});
    buttonDown = true;
    send(target, at, juce::ModifierKeys::leftButtonModifier);
}

void OnScreen::release(juce::Component& target, juce::Point<float> at)
{
    // The flag is cleared before sending, so the release event carries no buttons and later moves
    // are not drags.
    buttonDown = false;
    send(target, at, {});
}

void OnScreen::click(juce::Component& target, juce::Point<float> at)
{
    // The 1000 ms jump keeps this press from being counted together with an earlier click.
    clock += separateClicksMs;
    press(target, at);
    release(target, at);
}

void OnScreen::doubleClick(juce::Component& target, juce::Point<float> at)
{
    click(target, at);
    // Traced: the first release, then 80 ms, then the buttonless move and the press at 20 ms each,
    // puts the second press 140 ms after the first.
    clock += doubleClickGapMs;
    press(target, at);
    release(target, at);
}

void OnScreen::drag(juce::Component& target, juce::Point<float> from, juce::Point<float> to, bool letGo)
{
    clock += separateClicksMs;
    press(target, from);
    for (int step = 1; step <= dragSteps; ++step)
        move(target, from + (to - from) * ((float)step / (float)dragSteps));
    if (letGo)
        release(target, to);
}

bool OnScreen::takeKeyboardInput()
{
    auto* peer = window.getPeer();
    return peer != nullptr && qo::test::dispatchUntil(
                                  [peer]
                                  {
                                      // Focus is requested again on each pass until the peer
                                      // reports it, since the request may not take effect at once.
                                      peer->grabFocus();
                                      return peer->isFocused();
                                  });
}

bool OnScreen::key(const juce::KeyPress& key)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return false;

    const bool used = peer->handleKeyPress(key);
    dispatchPending();
    return used;
}

void OnScreen::dispatchPending()
{
    qo::test::dispatchFor(pendingMs);
}

} // namespace qo::gui::test

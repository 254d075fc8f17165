#include "tests/gui/OnScreen.h"

// After JUCE: Xlib's macros (None, Bool, Status...) would break its headers.
#include <X11/Xlib.h>

// The step of JUCE's own message loop. The plug-in code is built without modal loops, so
// runDispatchLoopUntil is not there; runDispatchLoop cannot run twice.
#if JUCE_MAJOR_VERSION >= 8
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}
#else
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}
#endif

namespace qo::gui::test
{
namespace
{
    constexpr juce::int64 eventStepMs = 20;
    // Further apart than any double-click interval, closer together than any.
    constexpr juce::int64 separateClicksMs = 1000;
    constexpr juce::int64 doubleClickGapMs = 80;
    constexpr int dragSteps = 8;
    constexpr juce::uint32 deadlineMs = 10000;
    constexpr juce::uint32 pendingMs = 30;

    // JUCE installs its X error handlers only in applications; Xlib's default ends the process at
    // the first error, and making a window without a window manager raises BadAtom.
    int carryOn(Display*, XErrorEvent*)
    {
        return 0;
    }

    /** Dispatches what is waiting; false when nothing was. */
    bool dispatchOne()
    {
#if JUCE_MAJOR_VERSION >= 8
        return juce::detail::dispatchNextMessageOnSystemQueue(true);
#else
        return juce::dispatchNextMessageOnSystemQueue(true);
#endif
    }

    void dispatchFor(juce::uint32 ms)
    {
        const auto end = juce::Time::getMillisecondCounter() + ms;
        while (juce::Time::getMillisecondCounter() < end)
            if (!dispatchOne())
                juce::Thread::sleep(1);
    }
} // namespace

OnScreen::OnScreen(juce::Component& content, juce::LookAndFeel* lookAndFeel) : clock(juce::Time::currentTimeMillis())
{
    window.setLookAndFeel(lookAndFeel);
    window.setSize(content.getWidth(), content.getHeight());
    window.addAndMakeVisible(content);
    content.setTopLeftPosition(0, 0);

    // JUCE has no window to make without a display.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return;

    static const bool handlerInstalled = []
    {
        XSetErrorHandler(carryOn);
        return true;
    }();
    juce::ignoreUnused(handlerInstalled);

    window.setTopLeftPosition(16, 16);
    window.addToDesktop(0);
    window.setVisible(true);
    dispatchUntil([this] { return window.isShowing(); });
}

OnScreen::~OnScreen()
{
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

    clock += eventStepMs;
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
    send(target, at, {});
    buttonDown = true;
    send(target, at, juce::ModifierKeys::leftButtonModifier);
}

void OnScreen::release(juce::Component& target, juce::Point<float> at)
{
    buttonDown = false;
    send(target, at, {});
}

void OnScreen::click(juce::Component& target, juce::Point<float> at)
{
    clock += separateClicksMs;
    press(target, at);
    release(target, at);
}

void OnScreen::doubleClick(juce::Component& target, juce::Point<float> at)
{
    click(target, at);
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

bool OnScreen::dispatchUntil(const std::function<bool()>& done)
{
    const auto deadline = juce::Time::getMillisecondCounter() + deadlineMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        if (!dispatchOne())
            juce::Thread::sleep(1);
    }
    return true;
}

void OnScreen::dispatchPending()
{
    dispatchFor(pendingMs);
}

} // namespace qo::gui::test

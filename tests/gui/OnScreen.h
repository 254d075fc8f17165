#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qo::gui::test
{

/** A component shown in a window of its own on the X display, driven as a user's hand drives it:
    mouse events enter through the window's peer (or the peer of any other window, such as a popup
    menu), so JUCE finds the component under the pointer, counts clicks and routes drags as in a
    session. The programs run these tests under xvfb-run; without a display nothing is shown and
    isShowing() says so. Message thread. */
class OnScreen
{
public:
    /** Shows content at its current size in a window at topLeft on the screen, made with the
        ComponentPeer style flags given; with a nativeParent, inside that native window at topLeft,
        as a host embeds a plug-in's window. lookAndFeel may be null. */
    explicit OnScreen(juce::Component& content, juce::LookAndFeel* lookAndFeel = nullptr,
                      juce::Point<int> topLeft = { 16, 16 }, int styleFlags = 0, void* nativeParent = nullptr);
    ~OnScreen();

    bool isShowing() const;
    /** The window, for hiding and showing it. */
    juce::Component& getWindow() noexcept { return window; }

    /** Asks the windowing system for the keyboard input and waits until the window has it; whether
        it came. */
    bool takeKeyboardInput();
    /** A key pressed as the windowing system delivers it, to the focused component of the window;
        whether anything in the window used it. */
    bool key(const juce::KeyPress& key);

    /** Moves the pointer to at, in target's coordinates, over whatever window target is in; with
        the button down this is a drag. */
    void move(juce::Component& target, juce::Point<float> at);
    void press(juce::Component& target, juce::Point<float> at);
    void release(juce::Component& target, juce::Point<float> at);
    /** A press and release at one point, well apart in time from the last click. */
    void click(juce::Component& target, juce::Point<float> at);
    /** Two clicks at one point in quick succession. */
    void doubleClick(juce::Component& target, juce::Point<float> at);
    /** Presses at from, moves to to in steps and, when release is set, lets go there. */
    void drag(juce::Component& target, juce::Point<float> from, juce::Point<float> to, bool release = true);

    /** Runs the message loop for a short while, for posted messages to arrive. */
    static void dispatchPending();

private:
    void send(juce::Component& target, juce::Point<float> at, juce::ModifierKeys buttons);

    juce::Component window;
    juce::int64 clock;
    bool buttonDown = false;
};

} // namespace qo::gui::test

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qo::gui
{

/** Who holds the keyboard. A click decides where the keys go: a clicked knob or text field takes
    the keyboard focus from whatever had it; mouse-only controls (buttons, toggles, meters, the
    chips' pills) leave it where it is, so that Return or Space never presses a button the user did
    not tab to.

    Hosts embed the editor's window in one of theirs, and the system's keyboard input moves between
    their windows and ours on every click (window managers hand it to the host's top window; JUCE
    takes it back). JUCE's window, whenever it gets the input back, hands the keys to the component
    that had them when it last lost the input, even when something else has taken them meanwhile:
    after a knob was used, a field opened by the next click lost its keys to that knob. Every
    change of focus in the editor's window therefore goes through here or ends with rememberFocus,
    so that the window's memory is always the present focus. Message thread only. */
class KeyboardFocus
{
public:
    /** The component never takes keyboard focus, and a click on it moves the focus nowhere. */
    static void mouseOnly(juce::Component& component);

    /** Gives target the keys, as a click on it would: when target's window does not hold the
        system's keyboard input, claims it (claimForField), then grabs the focus for target and
        makes the window remember it (rememberFocus). Nothing when target cannot take the focus
        (hidden, disabled, or not wanting it). */
    static void giveTo(juce::Component& target);

    /** Makes component's window remember its present focus as where the keys go when the window
        next gets the keyboard input back. Call after anything (a click, a key) that may have moved
        the focus inside the window. Nothing when the focus is outside that window or nowhere. */
    static void rememberFocus(juce::Component& component);

    /** Call before a text field in component's window grabs the keyboard focus: makes that window
        the system's keyboard input window (X11: the input focus, at the server's current time, so
        that a window manager's older focus request cannot take it back), and remembers which
        window held it. Does nothing when the window holds it already, when the component is not
        on screen, without an X display, and on other systems, where the windowing system moves
        the input with the click. */
    static void claimForField(juce::Component& component);

    /** Passes a key that nothing in component's window used to the window the host embeds it
        in, as the windowing system would deliver a key to a window that does not ask for keys
        (X11: a key event sent to the parent window, which the host's toolkit takes as typed
        there), so the host's own shortcuts (Space for its transport) work while the editor's
        window has the keyboard input. One press is passed once: a host that hands the key back
        down (suil does, for keys its own window did not use) does not get it again until a key
        comes up (keyCameUp). Returns whether the key was passed; false for a window the window
        manager manages (the Standalone's), one straight on the desktop, without an X display
        and on other systems. */
    static bool passToHost(juce::Component& component, const juce::KeyPress& key);

    /** Call when a key comes up in an editor's window: a key passed to the host is passed again
        on its next press. */
    static void keyCameUp();

    /** Call when the field has closed: if component's window still holds the keyboard input that
        claimForField took, gives it back to the window that held it before (a window gone
        meanwhile is skipped silently), so the host's own keys work again. Nothing otherwise. */
    static void returnFromField(juce::Component& component);
};

} // namespace qo::gui

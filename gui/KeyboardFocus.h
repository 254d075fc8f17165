#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qo::gui
{

/** Who holds the keyboard. Only text fields take keyboard focus in the family's editors; every
    other control is for the mouse alone, so that Return or Space never presses a button the user
    did not tab to, and no click moves the focus to some other control.

    Hosts embed the editor's window in one of theirs and usually keep the system's keyboard input
    for themselves; a text field asks for it while it is open and hands it back when it closes.
    Message thread only. */
class KeyboardFocus
{
public:
    /** The component never takes keyboard focus, and a click on it moves the focus nowhere. */
    static void mouseOnly(juce::Component& component);

    /** Call before a text field in component's window grabs the keyboard focus: makes that window
        the system's keyboard input window (X11: the input focus, at the server's current time, so
        that a window manager's older focus request cannot take it back), and remembers which
        window held it. Does nothing when the window holds it already, when the component is not
        on screen, without an X display, and on other systems, where the windowing system moves
        the input with the click. */
    static void claimForField(juce::Component& component);

    /** Call when the field has closed: if component's window still holds the keyboard input that
        claimForField took, gives it back to the window that held it before (a window gone
        meanwhile is skipped silently), so the host's own keys work again. Nothing otherwise. */
    static void returnFromField(juce::Component& component);
};

} // namespace qo::gui

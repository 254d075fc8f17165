#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qo::gui
{

/** What the windowing system says of a component's window, beyond what JUCE keeps: a host may hide
    or minimise the window it embeds the editor's window in without telling the plug-in.
    Message thread only. */
class NativeWindow
{
public:
    NativeWindow() = delete;

    /** Whether component can be seen: it is showing in JUCE's terms, and on X11 its window and
        every window it lies in are mapped (a window inside a hidden or minimised host window is
        not). Without an X display, and on other systems, JUCE's word alone. */
    static bool isOnView(juce::Component& component);
};

} // namespace qo::gui

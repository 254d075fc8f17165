#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
#include <X11/Xlib.h>

namespace qo::gui
{

/** A connection to the X display of our own: JUCE keeps its display to itself. Requests are synced
    before it closes, so JUCE's next look at the server sees them. Without a display, get() is
    null. Message thread only. */
class XConnection
{
public:
    XConnection();
    ~XConnection();

    ::Display* get() const noexcept { return display; }

    /** The X window of component's peer; 0 when it has none. */
    static ::Window windowOf(juce::Component& component);

    /** Xlib's default handler ends the process on the first error, and a window asked about may
        be gone by the time the request reaches the server: errors are swallowed while it lives. */
    class ErrorsIgnored
    {
    public:
        explicit ErrorsIgnored(::Display* display);
        ~ErrorsIgnored();

    private:
        ::Display* display;
        XErrorHandler previous = nullptr;
        JUCE_DECLARE_NON_COPYABLE(ErrorsIgnored)
    };

private:
    ::Display* display;
    JUCE_DECLARE_NON_COPYABLE(XConnection)
};

} // namespace qo::gui

#endif

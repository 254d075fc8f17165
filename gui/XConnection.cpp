/*
 * Opens a private Xlib display connection per object and closes it again. Finds a component's X
 * window through JUCE's peer handle, and silences X errors for the length of a scope.
 */
#include "gui/XConnection.h"

#if JUCE_LINUX || JUCE_BSD

namespace qo::gui
{
namespace
{
    int ignoreError(::Display*, XErrorEvent*)
    {
        return 0;
    }
} // namespace

XConnection::XConnection() : display(XOpenDisplay(nullptr)) {}

XConnection::~XConnection()
{
    if (display != nullptr)
        XCloseDisplay(display);
}

::Window XConnection::windowOf(juce::Component& component)
{
    auto* peer = component.getPeer();
    return peer != nullptr ? (::Window)(juce::pointer_sized_uint)peer->getNativeHandle() : 0;
}

XConnection::ErrorsIgnored::ErrorsIgnored(::Display* d) : display(d)
{
    // Syncing first lets errors from earlier requests reach the previous handler rather than this
    // one.
    XSync(display, False);
    previous = XSetErrorHandler(ignoreError);
}

XConnection::ErrorsIgnored::~ErrorsIgnored()
{
    XSync(display, False);
    XSetErrorHandler(previous);
}

} // namespace qo::gui

#endif

/*
 * Asks the X server, over a connection of its own, whether a component's window can be seen. Falls
 * back to JUCE's isShowing where no answer can be had.
 */
#include "gui/NativeWindow.h"

#include "gui/XConnection.h"

namespace qo::gui
{

#if JUCE_LINUX || JUCE_BSD

bool NativeWindow::isOnView(juce::Component& component)
{
    if (!component.isShowing())
        return false;

    const auto window = XConnection::windowOf(component);
    if (window == 0)
        return true;

    XConnection connection;
    auto* display = connection.get();
    if (display == nullptr)
        return true;

    const XConnection::ErrorsIgnored errors(display);
    XWindowAttributes attributes{};
    // A window gone meanwhile is no longer on view.
    if (XGetWindowAttributes(display, window, &attributes) == 0)
        return false;
    // IsViewable requires the window and all of its ancestors to be mapped.
    return attributes.map_state == IsViewable;
}

#else

bool NativeWindow::isOnView(juce::Component& component)
{
    return component.isShowing();
}

#endif

} // namespace qo::gui

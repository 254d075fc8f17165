#include "gui/KeyboardFocus.h"

#if JUCE_LINUX || JUCE_BSD
#include <X11/Xlib.h>
#endif

namespace qo::gui
{

void KeyboardFocus::mouseOnly(juce::Component& component)
{
    component.setWantsKeyboardFocus(false);
    component.setMouseClickGrabsKeyboardFocus(false);
}

#if JUCE_LINUX || JUCE_BSD

namespace
{
    /** A connection of our own: JUCE keeps its display to itself. Requests are synced before it
        closes, so JUCE's next look at the focus sees them. */
    struct Connection
    {
        Connection() : display(XOpenDisplay(nullptr)) {}
        ~Connection()
        {
            if (display != nullptr)
                XCloseDisplay(display);
        }

        ::Display* display;
        JUCE_DECLARE_NON_COPYABLE(Connection)
    };

    int ignoreError(::Display*, XErrorEvent*)
    {
        return 0;
    }

    /** Xlib's default handler ends the process on the first error, and a window remembered may
        be gone by the time the input goes back to it. */
    struct ErrorsIgnored
    {
        explicit ErrorsIgnored(::Display* d) : display(d)
        {
            XSync(display, False);
            previous = XSetErrorHandler(ignoreError);
        }
        ~ErrorsIgnored()
        {
            XSync(display, False);
            XSetErrorHandler(previous);
        }

        ::Display* display;
        XErrorHandler previous = nullptr;
        JUCE_DECLARE_NON_COPYABLE(ErrorsIgnored)
    };

    ::Window windowOf(juce::Component& component)
    {
        auto* peer = component.getPeer();
        return peer != nullptr ? (::Window)(juce::pointer_sized_uint)peer->getNativeHandle() : 0;
    }

    ::Window focusWindow(::Display* display)
    {
        ::Window focused = 0;
        int revert = 0;
        XGetInputFocus(display, &focused, &revert);
        return focused;
    }

    /** Whether w is window or lies inside it. */
    bool isWithin(::Display* display, ::Window window, ::Window w)
    {
        // PointerRoot and None are no windows.
        while (w != 0 && w != PointerRoot)
        {
            if (w == window)
                return true;

            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(display, w, &root, &parent, &children, &count) == 0)
                return false;
            if (children != nullptr)
                XFree(children);
            if (parent == root)
                return false;
            w = parent;
        }
        return false;
    }

    // One field is open at a time.
    ::Window claimedBy = 0;
    ::Window heldBefore = 0;
} // namespace

void KeyboardFocus::claimForField(juce::Component& component)
{
    const auto window = windowOf(component);
    if (window == 0)
        return;

    const Connection connection;
    auto* display = connection.display;
    if (display == nullptr)
        return;

    const ErrorsIgnored errors(display);
    const auto focused = focusWindow(display);
    if (isWithin(display, window, focused))
        return;

    claimedBy = window;
    heldBefore = focused;
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
}

void KeyboardFocus::returnFromField(juce::Component& component)
{
    const auto window = windowOf(component);
    if (window == 0 || window != claimedBy)
        return;

    // Another field of the window has taken over the keys.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent();
        focused != nullptr && focused->getPeer() == component.getPeer())
        return;

    const auto previous = heldBefore;
    claimedBy = heldBefore = 0;

    const Connection connection;
    auto* display = connection.display;
    if (display == nullptr || previous == 0)
        return;

    const ErrorsIgnored errors(display);
    if (isWithin(display, window, focusWindow(display)))
        XSetInputFocus(display, previous, RevertToParent, CurrentTime);
}

#else

void KeyboardFocus::claimForField(juce::Component&) {}
void KeyboardFocus::returnFromField(juce::Component&) {}

#endif

} // namespace qo::gui

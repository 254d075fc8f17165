#include "gui/KeyboardFocus.h"

#include "gui/XConnection.h"

namespace qo::gui
{

void KeyboardFocus::mouseOnly(juce::Component& component)
{
    component.setWantsKeyboardFocus(false);
    component.setMouseClickGrabsKeyboardFocus(false);
}

void KeyboardFocus::giveTo(juce::Component& target)
{
    if (!target.isShowing() || !target.isEnabled() || !target.getWantsKeyboardFocus())
        return;

    if (!target.hasKeyboardFocus(false))
    {
        // JUCE moves the focus only while its window holds the system's keyboard input.
        claimForField(target);
        target.grabKeyboardFocus();
    }
    rememberFocus(target);
}

void KeyboardFocus::rememberFocus(juce::Component& component)
{
    auto* peer = component.getPeer();
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (peer == nullptr || focused == nullptr || focused->getPeer() != peer || !focused->isShowing() ||
        !focused->getWantsKeyboardFocus())
        return;

    // The peer keeps what had the focus when the window last lost the input, and no call sets it
    // but a loss: a loss and a gain at once record the present focus and leave it in place.
    peer->handleFocusLoss();
    peer->handleFocusGain();
}

#if JUCE_LINUX || JUCE_BSD

namespace
{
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
    const auto window = XConnection::windowOf(component);
    if (window == 0)
        return;

    const XConnection connection;
    auto* display = connection.get();
    if (display == nullptr)
        return;

    const XConnection::ErrorsIgnored errors(display);
    const auto focused = focusWindow(display);
    if (isWithin(display, window, focused))
        return;

    claimedBy = window;
    heldBefore = focused;
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
}

void KeyboardFocus::returnFromField(juce::Component& component)
{
    const auto window = XConnection::windowOf(component);
    if (window == 0 || window != claimedBy)
        return;

    // Another field of the window has taken over the keys.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent();
        focused != nullptr && focused->getPeer() == component.getPeer())
        return;

    const auto previous = heldBefore;
    claimedBy = heldBefore = 0;

    const XConnection connection;
    auto* display = connection.get();
    if (display == nullptr || previous == 0)
        return;

    const XConnection::ErrorsIgnored errors(display);
    if (isWithin(display, window, focusWindow(display)))
        XSetInputFocus(display, previous, RevertToParent, CurrentTime);
}

#else

void KeyboardFocus::claimForField(juce::Component&) {}
void KeyboardFocus::returnFromField(juce::Component&) {}

#endif

} // namespace qo::gui

#include "gui/KeyboardFocus.h"

#include "gui/XConnection.h"

#if JUCE_LINUX || JUCE_BSD
// Xlib's name for the event of a key going down is JUCE's name for a key.
static constexpr int keyPressEvent = KeyPress;
#undef KeyPress
#endif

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

    juce::KeyPress passedKey;
    bool passedKeyHeld = false;

    /** The window window is embedded in; 0 when window is a top-level window (straight on the
        root, or managed by a window manager, which sets WM_STATE on the windows it manages). */
    ::Window hostWindowOf(::Display* display, ::Window window)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
            return 0;
        if (children != nullptr)
            XFree(children);
        if (parent == 0 || parent == root)
            return 0;

        const auto wmState = XInternAtom(display, "WM_STATE", True);
        if (wmState != None)
        {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(display, window, wmState, 0, 0, False, AnyPropertyType, &type, &format, &items, &after,
                               &data);
            if (data != nullptr)
                XFree(data);
            if (type != None)
                return 0;
        }
        return parent;
    }

    /** The X key symbol JUCE made key's code from: text as typed; cursor, editing and function
        keys as the low byte of theirs with JUCE's extended-key flag; Tab, Return, Escape and
        BackSpace as the low byte alone. */
    ::KeySym keySymOf(const juce::KeyPress& key)
    {
        const int code = key.getKeyCode();
        const int extendedFlag = juce::KeyPress::upKey & ~0xff;
        if ((code & extendedFlag) != 0)
            return 0xff00 | (::KeySym)(code & 0xff);
        if (code == juce::KeyPress::tabKey || code == juce::KeyPress::returnKey || code == juce::KeyPress::escapeKey ||
            code == juce::KeyPress::backspaceKey)
            return 0xff00 | (::KeySym)code;
        // X names characters beyond Latin-1 by their code point with this flag.
        return code < 0x100 ? (::KeySym)code : (::KeySym)(0x01000000 | code);
    }

    unsigned int stateOf(juce::ModifierKeys mods)
    {
        return (mods.isShiftDown() ? ShiftMask : 0u) | (mods.isCtrlDown() ? ControlMask : 0u) |
               (mods.isAltDown() ? Mod1Mask : 0u);
    }
} // namespace

bool KeyboardFocus::passToHost(juce::Component& component, const juce::KeyPress& key)
{
    if (passedKeyHeld && key == passedKey)
        return true;

    const auto window = XConnection::windowOf(component);
    if (window == 0)
        return false;

    const XConnection connection;
    auto* display = connection.get();
    if (display == nullptr)
        return false;

    const XConnection::ErrorsIgnored errors(display);
    const auto host = hostWindowOf(display, window);
    const auto keycode = XKeysymToKeycode(display, keySymOf(key));
    if (host == 0 || keycode == 0)
        return false;

    XEvent event{};
    event.xkey.type = keyPressEvent;
    event.xkey.display = display;
    event.xkey.window = host;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.subwindow = None;
    event.xkey.time = CurrentTime;
    event.xkey.state = stateOf(key.getModifiers());
    event.xkey.keycode = keycode;
    event.xkey.same_screen = True;
    XSendEvent(display, host, False, NoEventMask, &event);

    passedKey = key;
    passedKeyHeld = true;
    return true;
}

void KeyboardFocus::keyCameUp()
{
    passedKeyHeld = false;
}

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
bool KeyboardFocus::passToHost(juce::Component&, const juce::KeyPress&)
{
    return false;
}
void KeyboardFocus::keyCameUp() {}

#endif

} // namespace qo::gui

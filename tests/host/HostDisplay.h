#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qo::tests
{

/** The test program's own view of the screen on which hosted editors open their windows:
    photographs a window as the screen shows it, and completes an embedding that JUCE's LV2 host
    leaves unsized. Windows are named by their peers' native handles (an X window on Linux, an
    HWND on Windows).

    On Linux it is a connection to the X display ($DISPLAY). The first one made installs a
    process-wide X error handler that counts errors and carries on. Without one, Xlib's default
    handler ends the process at the first error (window creation raises BadAtom), and JUCE
    installs its handlers only in applications, never in a host's test program nor in the
    plug-ins it loads. The handler stays for the rest of the process: the plug-ins' own display
    connections outlive any one test. On Windows (also under Wine) it reads the screen through
    GDI. Message thread only. */
class HostDisplay
{
public:
    HostDisplay();
    ~HostDisplay();

    /** False when the screen cannot be read (no X display could be opened). */
    bool isOpen() const { return display != nullptr; }

    /** What the screen shows inside a top-level window, its child windows (a plug-in's embedded
        window) included, in physical pixels, opaque ARGB. An invalid image when the display is not
        open, the window is unknown or not viewable, or it lies off the screen. */
    juce::Image capture(void* window) const;

    /** Below `window`, gives every window that holds exactly one child, and is smaller than that
        child, the child's size; returns how many it resized.

        JUCE 7's LV2 host embeds the plug-in's window in a window of its own, which it sizes only
        when the plug-in's window changes size after being embedded. A plug-in that creates its
        window at its final size races with that: the host's window may stay 1 x 1 and hide the
        plug-in's whole editor. This does what the host failed to; it changes no plug-in window.
        Always 0 on Windows, which has no LV2 host here. */
    int fitEmbeddingWindows(void* window) const;

    /** Whether the display tells programs when it starts a new frame (its vertical blank). JUCE's
        Windows windows turn repaint requests into paints only then, so without it they show no
        change that the system itself did not ask them to paint. Windows: the first output of the
        first adapter, asked through DXGI (Wine 8 answers E_NOTIMPL); always true on Linux, where
        JUCE repaints on a timer of its own. */
    static bool reportsVerticalBlank();

    /** X errors the handler has swallowed so far in this process; 0 on Windows. */
    static int errorCount();

private:
    // A ::Display* (Xlib's macros stay out of the tests that include this), or the screen's HDC.
    void* display = nullptr;

    JUCE_DECLARE_NON_COPYABLE(HostDisplay)
};

} // namespace qo::tests

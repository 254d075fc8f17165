#include "tests/host/HostDisplay.h"

#include "tests/XErrorTolerance.h"

#include <algorithm>
#include <memory>

// After JUCE: Xlib's macros (None, Bool, Status...) would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qo::tests
{

namespace
{
    /** A channel of a TrueColor pixel, scaled to 0..255 whatever the width of its mask. */
    juce::uint8 channel(unsigned long pixel, unsigned long mask)
    {
        if (mask == 0)
            return 0;

        int shift = 0;
        while (((mask >> shift) & 1) == 0)
            ++shift;

        const auto max = mask >> shift;
        return static_cast<juce::uint8>(((pixel & mask) >> shift) * 255 / max);
    }

    // XDestroyImage is a macro, so it cannot be a deleter itself.
    struct ImageDeleter
    {
        void operator()(XImage* image) const { XDestroyImage(image); }
    };
} // namespace

HostDisplay::HostDisplay()
{
    tolerateXErrors();
    display = XOpenDisplay(nullptr);
}

HostDisplay::~HostDisplay()
{
    if (display != nullptr)
        XCloseDisplay(static_cast<Display*>(display));
}

juce::Image HostDisplay::capture(unsigned long window) const
{
    auto* d = static_cast<Display*>(display);
    if (d == nullptr)
        return {};

    XWindowAttributes attributes{};
    if (XGetWindowAttributes(d, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return {};

    // Through the root window, so that what the plug-in painted into its own child window shows.
    const auto root = attributes.root;
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(d, window, root, 0, 0, &x, &y, &child);

    XWindowAttributes rootAttributes{};
    XGetWindowAttributes(d, root, &rootAttributes);
    const auto area = juce::Rectangle<int>(x, y, attributes.width, attributes.height)
                          .getIntersection({ rootAttributes.width, rootAttributes.height });
    if (area.isEmpty())
        return {};

    const std::unique_ptr<XImage, ImageDeleter> pixels(
        XGetImage(d, root, area.getX(), area.getY(), static_cast<unsigned>(area.getWidth()),
                  static_cast<unsigned>(area.getHeight()), AllPlanes, ZPixmap));
    if (pixels == nullptr)
        return {};

    const auto* visual = attributes.visual;
    juce::Image image(juce::Image::ARGB, area.getWidth(), area.getHeight(), false);

    for (int py = 0; py < area.getHeight(); ++py)
        for (int px = 0; px < area.getWidth(); ++px)
        {
            const auto pixel = XGetPixel(pixels.get(), px, py);
            image.setPixelAt(px, py,
                             juce::Colour(channel(pixel, visual->red_mask), channel(pixel, visual->green_mask),
                                          channel(pixel, visual->blue_mask)));
        }

    return image;
}

int HostDisplay::fitEmbeddingWindows(unsigned long window) const
{
    auto* d = static_cast<Display*>(display);
    if (d == nullptr)
        return 0;

    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int numChildren = 0;
    if (XQueryTree(d, window, &root, &parent, &children, &numChildren) == 0)
        return 0;

    const std::unique_ptr<Window, int (*)(void*)> childList(children, XFree);
    int resized = 0;

    if (numChildren == 1)
    {
        XWindowAttributes outer{};
        XWindowAttributes inner{};
        if (XGetWindowAttributes(d, window, &outer) != 0 && XGetWindowAttributes(d, children[0], &inner) != 0 &&
            (outer.width < inner.width || outer.height < inner.height))
        {
            XResizeWindow(d, window, static_cast<unsigned>(std::max(outer.width, inner.width)),
                          static_cast<unsigned>(std::max(outer.height, inner.height)));
            XSync(d, False);
            ++resized;
        }
    }

    for (unsigned int i = 0; i < numChildren; ++i)
        resized += fitEmbeddingWindows(children[i]);

    return resized;
}

int HostDisplay::errorCount()
{
    return xErrorCount();
}

} // namespace qo::tests

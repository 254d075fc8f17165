/*
 * Captures what the screen shows for a native window and fits host embedding windows to their
 * single child, in two builds: GDI and DXGI on Windows, Xlib elsewhere. The constructor puts
 * either the screen's device context or a new X connection into the one opaque `display` member,
 * which the capture and fitting methods read and the destructor releases. capture takes the
 * window's on-screen rectangle, clips it to the screen, and copies it from the screen or root
 * window rather than from the window itself, so child windows appear too. It then turns each pixel
 * into an opaque JUCE colour. On X, tolerateXErrors runs before the connection opens, and
 * errorCount reports xErrorCount; the Windows fitEmbeddingWindows and errorCount only return 0.
 */
#include "tests/host/HostDisplay.h"

#include "tests/XErrorTolerance.h"

#include <algorithm>
#include <memory>

#if JUCE_WINDOWS
#ifndef NOMINMAX // JUCE's headers define it already
#define NOMINMAX
#endif
#include <windows.h>

#include <dxgi.h>
#else
// After JUCE: Xlib's macros (None, Bool, Status...) would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace qo::tests
{

#if JUCE_WINDOWS

HostDisplay::HostDisplay() : display(GetDC(nullptr)) {}

HostDisplay::~HostDisplay()
{
    if (display != nullptr)
        ReleaseDC(nullptr, static_cast<HDC>(display));
}

juce::Image HostDisplay::capture(void* window) const
{
    const auto screen = static_cast<HDC>(display);
    const auto hwnd = static_cast<HWND>(window);
    // A destroyed or hidden window gives an invalid image, which callers read as the window not
    // showing.
    if (screen == nullptr || IsWindow(hwnd) == FALSE || IsWindowVisible(hwnd) == FALSE)
        return {};

    RECT bounds{};
    if (GetWindowRect(hwnd, &bounds) == FALSE)
        return {};

    // Screen coordinates are clipped to the primary screen: a window at left -20 that is 100 wide
    // becomes x 0 and 80 wide.
    const auto area =
        juce::Rectangle<int>(bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top)
            .getIntersection({ GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) });
    if (area.isEmpty())
        return {};

    // From the screen, not from the window's own surface, so that what the plug-in painted into its
    // own child window shows as the user sees it.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = area.getWidth();
    info.bmiHeader.biHeight = -area.getHeight(); // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    const auto memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    // bits points at the DIB's own pixel memory, which lives until DeleteObject(bitmap).
    const auto bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    juce::Image image;

    if (memory != nullptr && bitmap != nullptr)
    {
        // The bitmap must be selected into the memory DC for BitBlt to draw into it, and it is
        // deselected before it is deleted.
        const auto previous = SelectObject(memory, bitmap);

        if (BitBlt(memory, 0, 0, area.getWidth(), area.getHeight(), screen, area.getX(), area.getY(),
                   SRCCOPY | CAPTUREBLT) != FALSE)
        {
            // GDI may batch drawing, so it is flushed before bits is read directly.
            GdiFlush();
            image = juce::Image(juce::Image::ARGB, area.getWidth(), area.getHeight(), false);
            const auto* pixels = static_cast<const juce::uint8*>(bits);

            for (int py = 0; py < area.getHeight(); ++py)
                for (int px = 0; px < area.getWidth(); ++px)
                {
                    // 32-bit rows have no padding, so pixel (2, 1) of a 640-wide capture starts at
                    // byte (1 * 640 + 2) * 4 = 2568.
                    const auto* p = pixels + (py * area.getWidth() + px) * 4; // B, G, R, unused
                    image.setPixelAt(px, py, juce::Colour(p[2], p[1], p[0]));
                }
        }

        SelectObject(memory, previous);
    }

    // Cleanup runs on every path once creation was attempted; after a failed blit the image stays
    // invalid.
    if (bitmap != nullptr)
        DeleteObject(bitmap);
    if (memory != nullptr)
        DeleteDC(memory);

    return image;
}

int HostDisplay::fitEmbeddingWindows(void*) const
{
    return 0;
}

int HostDisplay::errorCount()
{
    return 0;
}

bool HostDisplay::reportsVerticalBlank()
{
    IDXGIFactory* factory = nullptr;
    if (FAILED(CreateDXGIFactory(__uuidof(IDXGIFactory), reinterpret_cast<void**>(&factory))))
        return false;

    bool reported = false;
    IDXGIAdapter* adapter = nullptr;
    if (factory->EnumAdapters(0, &adapter) == S_OK)
    {
        IDXGIOutput* output = nullptr;
        if (adapter->EnumOutputs(0, &output) == S_OK)
        {
            // Any result other than S_OK, including an error code for not implemented, counts as
            // no vertical blank.
            reported = output->WaitForVBlank() == S_OK;
            output->Release();
        }
        adapter->Release();
    }
    factory->Release();
    return reported;
}

#else

namespace
{
    /** A channel of a TrueColor pixel, scaled to 0..255 whatever the width of its mask. */
    juce::uint8 channel(unsigned long pixel, unsigned long mask)
    {
        // A zero mask would never find a set bit and would loop forever.
        if (mask == 0)
            return 0;

        int shift = 0;
        while (((mask >> shift) & 1) == 0)
            ++shift;

        // For example, the mask 0xF800 gives shift 11 and max 31, so a field of 16 scales to 16 *
        // 255 / 31 = 131.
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
    // The error handler has to be in place before this connection can raise any error.
    tolerateXErrors();
    display = XOpenDisplay(nullptr);
}

HostDisplay::~HostDisplay()
{
    if (display != nullptr)
        XCloseDisplay(static_cast<Display*>(display));
}

juce::Image HostDisplay::capture(void* nativeWindow) const
{
    auto* d = static_cast<Display*>(display);
    // X window IDs arrive as pointer-sized integers carried in the void*.
    const auto window = static_cast<Window>(reinterpret_cast<juce::pointer_sized_uint>(nativeWindow));
    if (d == nullptr)
        return {};

    XWindowAttributes attributes{};
    // IsViewable also requires every ancestor to be mapped, so a window inside a hidden parent is
    // refused.
    if (XGetWindowAttributes(d, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return {};

    // Through the root window, so that what the plug-in painted into its own child window shows.
    const auto root = attributes.root;
    int x = 0;
    int y = 0;
    Window child = 0;
    // The window's origin is translated into root coordinates, and those become the capture's top
    // left.
    XTranslateCoordinates(d, window, root, 0, 0, &x, &y, &child);

    XWindowAttributes rootAttributes{};
    XGetWindowAttributes(d, root, &rootAttributes);
    const auto area = juce::Rectangle<int>(x, y, attributes.width, attributes.height)
                          .getIntersection({ rootAttributes.width, rootAttributes.height });
    if (area.isEmpty())
        return {};

    // The deleter frees the XImage on every return below.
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
            // XGetPixel handles the image's depth and byte order, and channel rescales the value
            // through the window visual's masks.
            const auto pixel = XGetPixel(pixels.get(), px, py);
            image.setPixelAt(px, py,
                             juce::Colour(channel(pixel, visual->red_mask), channel(pixel, visual->green_mask),
                                          channel(pixel, visual->blue_mask)));
        }

    return image;
}

int HostDisplay::fitEmbeddingWindows(void* nativeWindow) const
{
    auto* d = static_cast<Display*>(display);
    const auto window = static_cast<Window>(reinterpret_cast<juce::pointer_sized_uint>(nativeWindow));
    if (d == nullptr)
        return 0;

    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int numChildren = 0;
    if (XQueryTree(d, window, &root, &parent, &children, &numChildren) == 0)
        return 0;

    // The child list is freed when the function returns, after the recursion has read it.
    const std::unique_ptr<Window, int (*)(void*)> childList(children, XFree);
    int resized = 0;

    // Only a window with exactly one child counts as an embedding window; for example, an outer 1
    // x 1 window holding a 640 x 496 child becomes 640 x 496.
    if (numChildren == 1)
    {
        XWindowAttributes outer{};
        XWindowAttributes inner{};
        if (XGetWindowAttributes(d, window, &outer) != 0 && XGetWindowAttributes(d, children[0], &inner) != 0 &&
            (outer.width < inner.width || outer.height < inner.height))
        {
            XResizeWindow(d, window, static_cast<unsigned>(std::max(outer.width, inner.width)),
                          static_cast<unsigned>(std::max(outer.height, inner.height)));
            // The sync makes the server apply the resize before the caller's next capture.
            XSync(d, False);
            ++resized;
        }
    }

    // Every child is searched, and the counts from the whole subtree add up.
    for (unsigned int i = 0; i < numChildren; ++i)
        resized += fitEmbeddingWindows(reinterpret_cast<void*>(static_cast<juce::pointer_sized_uint>(children[i])));

    return resized;
}

int HostDisplay::errorCount()
{
    return xErrorCount();
}

bool HostDisplay::reportsVerticalBlank()
{
    return true;
}

#endif

} // namespace qo::tests

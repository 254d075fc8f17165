/*
 * Renders a filled path into a single-channel mask at physical resolution and turns its coverage,
 * or its inverse, into floats. It blurs them with three successive box filters, along rows and
 * then columns, to approximate a Gaussian, and writes the result as the alpha of a tinted ARGB
 * image. draw calls rebuild only when the path or the physical scale has changed. rebuild sets
 * origin, which draw needs to put the image back under the path.
 */
#include "gui/BlurredSilhouette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace qo::gui
{
namespace
{
    constexpr int boxPasses = 3;

    /** Radii of three box filters whose succession approximates a Gaussian of the given standard
        deviation (box widths differ by at most 2, chosen to match the variance). */
    std::array<int, boxPasses> boxRadiiFor(double sigma)
    {
        // A non-positive sigma gives all-zero radii, so every pass just copies.
        std::array<int, boxPasses> radii{};
        if (sigma <= 0.0)
            return radii;

        const double n = boxPasses;
        const double idealWidth = std::sqrt(12.0 * sigma * sigma / n + 1.0);
        int lower = (int)std::floor(idealWidth);
        // Box widths must be odd so each box centres on a pixel; an even floor drops to the odd
        // width below it.
        if (lower % 2 == 0)
            --lower;
        const int upper = lower + 2;
        // This is how many passes use the narrower width so that the summed variances come closest
        // to sigma squared. For sigma 2: ideal width sqrt(17) ≈ 4.12, lower 3, upper 5, idealCount
        // (48 − 27 − 36 − 9) / −16 = 1.5, rounded to 2, giving radii {1, 1, 2}.
        const double idealCount =
            (12.0 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4.0);
        const int count = (int)std::lround(idealCount);

        for (int i = 0; i < boxPasses; ++i)
            radii[(size_t)i] = ((i < count ? lower : upper) - 1) / 2;
        return radii;
    }

    /** Running-sum box filter over one line; samples beyond the ends take the value edge. */
    void boxLine(const float* src, float* dst, int n, int r, float edge)
    {
        if (r <= 0)
        {
            std::copy(src, src + n, dst);
            return;
        }

        // Reads past either end behave as if the line went on with edge: 0 around a plain
        // silhouette, 1 when inverted.
        const auto at = [&](int i) { return i < 0 || i >= n ? edge : src[i]; };
        const float scale = 1.0f / (float)(2 * r + 1);
        double sum = 0.0;
        for (int i = -r; i <= r; ++i)
            sum += at(i);

        // Each output is the mean of the 2r+1 samples centred on it. The window then slides by
        // adding the sample entering on the right and dropping the one leaving on the left, so the
        // cost does not grow with r.
        for (int i = 0; i < n; ++i)
        {
            dst[i] = (float)sum * scale;
            sum += at(i + r + 1) - at(i - r);
        }
    }

    void blurLine(float* line, float* scratch, int n, const std::array<int, boxPasses>& radii, float edge)
    {
        float* a = line;
        float* b = scratch;
        for (auto r : radii)
        {
            boxLine(a, b, n, r, edge);
            std::swap(a, b);
        }
        if (a != line)
            std::copy(a, a + n, line);
    }

    /** Blurs the coverage of a single-channel mask and returns it as colour in an ARGB image. */
    juce::Image blurAndTint(const juce::Image& mask, const std::array<int, boxPasses>& radii, bool inverted,
                            juce::Colour colour)
    {
        const int w = mask.getWidth();
        const int h = mask.getHeight();
        std::vector<float> plane((size_t)(w * h));
        std::vector<float> line((size_t)std::max(w, h));
        std::vector<float> scratch(line.size());
        const float edge = inverted ? 1.0f : 0.0f;

        const juce::Image::BitmapData in(mask, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < h; ++y)
        {
            const auto* row = in.getLinePointer(y);
            float* out = plane.data() + (size_t)(y * w);
            for (int x = 0; x < w; ++x)
            {
                const float coverage = row[x * in.pixelStride] * (1.0f / 255.0f);
                out[x] = inverted ? 1.0f - coverage : coverage;
            }
            // Rows are blurred as they are filled; the columns are then blurred on the row-blurred
            // plane, which together give the two-dimensional blur.
            blurLine(out, scratch.data(), w, radii, edge);
        }

        for (int x = 0; x < w; ++x)
        {
            for (int y = 0; y < h; ++y)
                line[(size_t)y] = plane[(size_t)(y * w + x)];
            blurLine(line.data(), scratch.data(), h, radii, edge);
            for (int y = 0; y < h; ++y)
                plane[(size_t)(y * w + x)] = line[(size_t)y];
        }

        juce::Image tinted(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        juce::Image::BitmapData out(tinted, juce::Image::BitmapData::writeOnly);
        // The image was created cleared, so values under half an 8-bit step are never written and
        // stay fully transparent.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (const float a = plane[(size_t)(y * w + x)]; a > 0.5f / 255.0f)
                    out.setPixelColour(x, y, colour.withMultipliedAlpha(std::min(a, 1.0f)));
        return tinted;
    }
} // namespace

// A negative radius or margin clamps to 0; a radius of 0 yields an unblurred silhouette.
BlurredSilhouette::BlurredSilhouette(juce::Colour tint, int blurRadius, bool invert, int extraMargin)
    : colour(tint), radius(std::max(blurRadius, 0)), inverted(invert), margin(std::max(extraMargin, 0))
{
}

void BlurredSilhouette::draw(juce::Graphics& g, const juce::Path& path, juce::Point<int> offset)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (scale <= 0.0f || path.isEmpty())
        return;

    // The zero build count forces the first build; after that, only a new physical scale or a
    // different path rebuilds.
    if (builds == 0 || scale != cachedScale || path != cachedPath)
        rebuild(path, scale);

    if (!image.isValid())
        return;

    // Physical pixels of the image land on physical pixels of the context: undo its scale, place
    // the image, then shift by the offset in the path's own units. Images are drawn at the alpha
    // of the current colour, which the shadow's own alpha replaces.
    g.setOpacity(1.0f);
    // With origin (−12, −12) at scale 2, the image's top-left lands at (−6, −6) in path units
    // before the offset is added.
    g.drawImageTransformed(image, juce::AffineTransform::translation((float)origin.x, (float)origin.y)
                                      .scaled(1.0f / scale)
                                      .translated((float)offset.x, (float)offset.y));
}

void BlurredSilhouette::rebuild(const juce::Path& path, float scale)
{
    ++builds;
    cachedPath = path;
    cachedScale = scale;

    const auto toPhysical = juce::AffineTransform::scale(scale);
    const double sigma = radius * scale / 2.0;
    const auto boxes = boxRadiiFor(sigma);
    const int reach = boxes[0] + boxes[1] + boxes[2];
    // The image reaches past the path's physical bounds by the blur's total reach, plus the margin
    // in physical pixels, plus 2. For radius 4 at scale 2: sigma 4, radii {3, 3, 4}, reach 10, pad
    // 12 with no margin.
    const int pad = reach + (int)std::ceil(margin * scale) + 2;
    const auto area = path.getBoundsTransformed(toPhysical).getSmallestIntegerContainer().expanded(pad);
    origin = area.getPosition();

    juce::Image mask(juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g(mask);
        g.setColour(juce::Colours::white);
        g.fillPath(path, toPhysical.translated((float)-origin.x, (float)-origin.y));
    }
    image = blurAndTint(mask, boxes, inverted, colour);
}

} // namespace qo::gui

// Draws the maker's wordmark and the product mark into PNG files at build time, so that the
// repository holds the drawing rather than the pixels.
#include "gui/FontShim.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <iostream>

namespace
{
const juce::Colour accent(0xff9333b8);
const juce::Colour ink(0xff2f3542);

/** Angle of p seen from centre, in JUCE's arc convention (clockwise from 12 o'clock). */
float angleOf(juce::Point<float> centre, juce::Point<float> p)
{
    return std::atan2(p.x - centre.x, centre.y - p.y);
}

/** Adds the arc of the circle (centre, radius) from angle a0 to angle a1 that passes angle via. */
void addArcThrough(juce::Path& path, juce::Point<float> centre, float radius, float a0, float a1, float via,
                   bool startNewSubPath)
{
    const float turn = juce::MathConstants<float>::twoPi;
    const auto above = [&](float a)
    {
        while (a <= a0)
            a += turn;
        while (a > a0 + turn)
            a -= turn;
        return a;
    };
    const float end = above(a1);
    const float target = above(via) < end ? end : end - turn;
    path.addCentredArc(centre.x, centre.y, radius, radius, 0.0f, a0, target, startNewSubPath);
}

/** A crescent moon in a 20-unit square: the part of a disc left when a slightly smaller disc,
    shifted towards the upper right, is taken away. Built from its two arcs so that the horns end
    in clean points. */
juce::Path crescent()
{
    const juce::Point<float> disc(10.0f, 10.0f);
    const float radius = 10.0f;
    const float biteRadius = 8.5f;
    const float shift = 5.0f;
    const float tilt = juce::degreesToRadians(38.0f);
    const juce::Point<float> bite(disc.x + shift * std::cos(tilt), disc.y - shift * std::sin(tilt));

    // Where the two circles cross: the horns.
    const auto axis = (bite - disc) / shift;
    const float along = (radius * radius - biteRadius * biteRadius + shift * shift) / (2.0f * shift);
    const float across = std::sqrt(radius * radius - along * along);
    const auto foot = disc + axis * along;
    const juce::Point<float> normal(-axis.y, axis.x);
    const auto hornA = foot + normal * across;
    const auto hornB = foot - normal * across;

    const float away = angleOf(disc, disc - axis); // the disc's far side from the bite
    const float inward = angleOf(bite, disc);      // the bite's side facing the disc's centre
    juce::Path p;
    addArcThrough(p, disc, radius, angleOf(disc, hornA), angleOf(disc, hornB), away, true);
    addArcThrough(p, bite, biteRadius, angleOf(bite, hornB), angleOf(bite, hornA), inward, false);
    p.closeSubPath();
    return p;
}

void fillCrescent(juce::Graphics& g, juce::Rectangle<float> bounds, const juce::FillType& fill)
{
    g.setFillType(fill);
    g.fillPath(crescent(), juce::AffineTransform::scale(bounds.getWidth() / 20.0f, bounds.getHeight() / 20.0f)
                               .translated(bounds.getX(), bounds.getY()));
}

juce::Image productMark()
{
    constexpr int size = 1024;
    juce::Image image(juce::Image::ARGB, size, size, true);
    juce::Graphics g(image);

    const auto bounds = juce::Rectangle<float>(0.0f, 0.0f, (float)size, (float)size).reduced(40.0f);
    juce::ColourGradient shade(accent.brighter(0.45f), bounds.getX(), bounds.getY(), accent.darker(0.35f),
                               bounds.getRight(), bounds.getBottom(), false);
    shade.addColour(0.45, accent);
    fillCrescent(g, bounds, juce::FillType(shade));
    return image;
}

/** The text of a wordmark: the brand syllable in bold, the rest in regular, on one baseline. */
juce::Path wordmarkText(const juce::Typeface::Ptr& bold, const juce::Typeface::Ptr& regular)
{
    constexpr float size = 100.0f;
    constexpr float tracking = 0.8f; // display type at this size reads cramped without a little air

    const auto glyphsOf = [&](const juce::Typeface::Ptr& face, const juce::String& text, float x)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText(qo::gui::FontShim::make(face, size), text, x, 0.0f);
        for (int i = 1; i < glyphs.getNumGlyphs(); ++i)
            glyphs.moveRangeOfGlyphs(i, 1, tracking * (float)i, 0.0f);
        return glyphs;
    };

    const auto brand = glyphsOf(bold, "Qo", 0.0f);
    const auto rest = glyphsOf(regular, "Audio", brand.getBoundingBox(0, -1, true).getRight() + 0.24f * size);

    juce::Path text, part;
    brand.createPath(text);
    rest.createPath(part);
    text.addPath(part);
    return text;
}

juce::Image wordmark(const juce::Typeface::Ptr& bold, const juce::Typeface::Ptr& regular)
{
    constexpr int width = 1609;
    constexpr int height = 288;
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);

    const float markSize = 232.0f;
    const float markX = 12.0f;
    fillCrescent(g, { markX, (height - markSize) * 0.5f, markSize, markSize }, juce::FillType(ink));

    auto text = wordmarkText(bold, regular);
    const auto textArea =
        juce::Rectangle<float>(markX + markSize + 56.0f, 30.0f, 0.0f, height - 60.0f).withRight((float)width - 12.0f);
    text.applyTransform(text.getTransformToScaleToFit(textArea, true, juce::Justification::centredLeft));
    g.setColour(ink);
    g.fillPath(text);
    return image;
}

bool writePng(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out);
}

juce::Typeface::Ptr loadFont(const char* path)
{
    juce::MemoryBlock data;
    if (!juce::File::getCurrentWorkingDirectory().getChildFile(path).loadFileAsData(data))
        return nullptr;
    auto face = juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize());
    return face != nullptr && face->getName().isNotEmpty() ? face : nullptr;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: qo-assetgen <output folder> <bold TTF> <regular TTF>\n";
        return 2;
    }

    const auto bold = loadFont(argv[2]);
    const auto regular = loadFont(argv[3]);
    if (bold == nullptr || regular == nullptr)
    {
        std::cerr << "qo-assetgen: cannot load " << argv[bold == nullptr ? 2 : 3] << "\n";
        return 1;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    if (!folder.createDirectory() || !writePng(wordmark(bold, regular), folder.getChildFile("qologo.png")) ||
        !writePng(productMark(), folder.getChildFile("qo-moon-1024.png")))
    {
        std::cerr << "qo-assetgen: cannot write into " << folder.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}

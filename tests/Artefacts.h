#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qo::test
{

/** Writes image as name + ".png" into the test programs' artefact folder (QO_TEST_ARTEFACT_DIR),
    replacing an older one, for a person to look at; whether it was written. */
inline bool saveArtefact(const juce::Image& image, const juce::String& name)
{
    const juce::File folder(QO_TEST_ARTEFACT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile(name + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out);
}

/** The longest horizontal and the longest vertical run of dark pixels inside area of image: a
    knob body's width and height while its pointer dot is off the middle row and column (text is
    too thin to matter). */
inline juce::Point<int> darkRuns(const juce::Image& image, juce::Rectangle<int> area)
{
    const auto dark = [&image](int x, int y)
    {
        const auto c = image.getPixelAt(x, y);
        return c.getRed() < 115 && c.getGreen() < 115 && c.getBlue() < 125;
    };
    juce::Point<int> longest;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(), run = 0; x < area.getRight(); ++x)
            longest.x = juce::jmax(longest.x, run = dark(x, y) ? run + 1 : 0);
    for (int x = area.getX(); x < area.getRight(); ++x)
        for (int y = area.getY(), run = 0; y < area.getBottom(); ++y)
            longest.y = juce::jmax(longest.y, run = dark(x, y) ? run + 1 : 0);
    return longest;
}

} // namespace qo::test

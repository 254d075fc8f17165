/*
 * Checks the table of embedded resources. find scans all() for an entry with a matching file name.
 * The tests check that every entry has data, that names and files come in a fixed order with the
 * optional font left out, that the two images decode at their sizes with transparent corners and
 * mostly accent-hued opaque pixels, and that the design tokens parse as JSON with every expected
 * section.
 */
#include "gui/EmbeddedResources.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace qo::gui
{
namespace
{
    // Linear search that returns nullptr when no entry matches, so each caller asserts on the
    // result before using it.
    const EmbeddedResources::Entry* find(const char* fileName)
    {
        for (const auto& e : EmbeddedResources::all())
            if (e.fileName == fileName)
                return &e;
        return nullptr;
    }

    TEST(EmbeddedResources, NamedAndOrderedForTheTypefaceLoader)
    {
        // The brand font (CoFoSans.ttf, second) is embedded only when a licensed copy is configured.
        juce::StringArray names, files;
        // Every entry, including the optional font, must have non-null data and a positive size.
        for (const auto& e : EmbeddedResources::all())
        {
            names.add(e.resourceName);
            files.add(e.fileName);
            EXPECT_NE(e.data, nullptr) << e.fileName;
            EXPECT_GT(e.size, 0) << e.fileName;
        }
        // removeString does nothing when the entry is absent, so the expected lists below hold
        // whether or not the font was embedded.
        names.removeString("CoFoSans_ttf");
        files.removeString("CoFoSans.ttf");
        // The bold display face comes after the six, so the loader's scan for the two roles is unchanged.
        EXPECT_EQ(names.joinIntoString(" "),
                  "designtokens_json HankenGrotesk_ttf Inter_ttf qologo_png qomoon1024_png HankenBold_ttf");
        // Both lists are compared in the same order, so each resource name stays paired with its
        // file name.
        EXPECT_EQ(files.joinIntoString(" "),
                  "design-tokens.json HankenGrotesk.ttf Inter.ttf qologo.png qo-moon-1024.png HankenBold.ttf");
    }

    TEST(EmbeddedResources, ImagesDecodeAtTheirSizesWithTransparentSurroundings)
    {
        struct Case
        {
            const char* file;
            int width, height;
        };
        for (const auto& c : { Case{ "qologo.png", 1609, 288 }, Case{ "qo-moon-1024.png", 1024, 1024 } })
        {
            const auto* e = find(c.file);
            ASSERT_NE(e, nullptr) << c.file;
            // The image is decoded straight from the embedded bytes, with no file on disk.
            const auto image = juce::ImageFileFormat::loadFrom(e->data, (size_t)e->size);
            ASSERT_TRUE(image.isValid()) << c.file;
            EXPECT_EQ(image.getWidth(), c.width) << c.file;
            EXPECT_EQ(image.getHeight(), c.height) << c.file;
            EXPECT_TRUE(image.hasAlphaChannel()) << c.file;
            // The top-left and bottom-right corners must be fully transparent, so the image sits
            // on any background without a box.
            EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0) << c.file;
            EXPECT_EQ(image.getPixelAt(c.width - 1, c.height - 1).getAlpha(), 0) << c.file;
        }

        // The mark is the accent purple: its opaque pixels have a hue near that of 0xff9333b8.
        const auto* moon = find("qo-moon-1024.png");
        ASSERT_NE(moon, nullptr);
        const auto image = juce::ImageFileFormat::loadFrom(moon->data, (size_t)moon->size);
        int opaque = 0;
        // Sampling every 8th pixel each way gives 128 by 128 = 16384 samples; only fully opaque
        // ones have their hue checked, which leaves out the antialiased edge of the mark.
        for (int y = 0; y < 1024; y += 8)
            for (int x = 0; x < 1024; x += 8)
                if (const auto p = image.getPixelAt(x, y); p.getAlpha() == 255)
                {
                    ++opaque;
                    EXPECT_NEAR(p.getHue(), juce::Colour(0xff9333b8).getHue(), 0.03f) << x << ", " << y;
                }
        // The bar is 512 opaque samples, about 3% of those taken.
        EXPECT_GT(opaque, 16 * 16 * 2) << "a crescent covers a good part of the square";
    }

    TEST(EmbeddedResources, DesignTokensHoldTheirSections)
    {
        const auto* e = find("design-tokens.json");
        ASSERT_NE(e, nullptr);
        // The size is passed explicitly, so the embedded bytes need no terminating zero.
        const auto tokens = juce::JSON::parse(juce::String::fromUTF8((const char*)e->data, e->size));
        ASSERT_TRUE(tokens.isObject());
        // Only the presence of each section is checked here; the brand value is the one value
        // tested.
        for (const char* key : { "brand", "tagline", "colors", "accents", "spacing", "radius", "font" })
            EXPECT_TRUE(tokens.hasProperty(key)) << key;
        EXPECT_EQ(tokens["brand"].toString(), "Qo Audio");
    }
} // namespace
} // namespace qo::gui

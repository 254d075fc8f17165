/*
 * Tests typeface loading, font roles and glyph-based fallback. Helpers pick embedded resources by
 * file name and rename copies to build scan cases. CapturedLog points the diagnostics log at a
 * temporary file, so a test can count cache-build lines. TypefaceCache is reached through
 * SharedResourcePointer holders: the cache lives while any holder does, and a processor can pin
 * one through typefaceHolder. The expected build counts therefore depend on the order in which
 * holders and processors are created and dropped.
 */
#include "core/diag/Diagnostics.h"
#include "gui/FontShim.h"
#include "gui/qo_Typography.h"
#include "plugins/qoeq/Processor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <mutex>

namespace qo::gui
{
namespace
{
    using Entry = EmbeddedResources::Entry;
    using CacheHolder = juce::SharedResourcePointer<TypefaceCache>;

    // Finds an embedded resource by exact file name. On a miss, the test is marked failed and a
    // default Entry is returned, so the caller still runs on with no data.
    const Entry& embedded(const char* fileName)
    {
        for (const auto& e : EmbeddedResources::all())
            if (e.fileName == fileName)
                return e;
        ADD_FAILURE() << fileName << " is not embedded";
        static const Entry none;
        return none;
    }

    /** The embedded file's data under another file name. */
    Entry renamed(const char* fileName, const char* as)
    {
        // auto makes a copy, so only this copy's name changes. The data pointer is shared, and the
        // table from EmbeddedResources::all keeps its names.
        auto e = embedded(fileName);
        e.fileName = as;
        return e;
    }

    /** Sends the diagnostic log to a scratch file while it lives, so that the test counts its own lines
    whatever earlier tests did to the real log. */
    class CapturedLog
    {
    public:
        // Swaps the log's file while holding logMutex, and keeps the old file for the destructor
        // to put back.
        CapturedLog()
        {
            const std::lock_guard<std::mutex> lock(log.logMutex);
            saved = log.file;
            // If tmpfile fails and returns null, buildMessages reports -1 instead of counting.
            capture = std::tmpfile();
            log.file = capture;
        }

        ~CapturedLog()
        {
            const std::lock_guard<std::mutex> lock(log.logMutex);
            // The saved file is restored before the capture is closed, and under the same lock, so
            // the log is not left pointing at a closed stream.
            log.file = saved;
            if (capture != nullptr)
                std::fclose(capture);
        }

        // Rewinds and counts every captured line that, once its newline is trimmed, ends with the
        // cache-build message. Each match adds 1 through the bool. fgets splits lines longer than
        // 1023 characters, and only the piece holding the line's end can match.
        int buildMessages()
        {
            const std::lock_guard<std::mutex> lock(log.logMutex);
            if (capture == nullptr)
                return -1;
            std::rewind(capture);
            int n = 0;
            char line[1024];
            while (std::fgets(line, sizeof(line), capture) != nullptr)
                n += juce::String(line).trimEnd().endsWith(
                    "] typeface cache BUILD (must stay rare - see qo_Typography)");
            // Seeks back to the end because C requires a positioning call between reading and
            // writing on an update stream; later log lines then append after what was read.
            std::fseek(capture, 0, SEEK_END);
            return n;
        }

    private:
        core::Diagnostics& log = core::Diagnostics::instance();
        std::FILE* saved = nullptr;
        std::FILE* capture = nullptr;
    };

    // The first Processor is created before the capture: it opens the log, which would undo a swap
    // made earlier.
    TEST(TypefaceCache, BuiltOncePerProcessorAcrossEditorCloseAndReopen)
    {
        // The first processor of a process opens the log, which would undo a capture made before.
        auto processor = std::make_unique<plugins::qoeq::Processor>();
        CapturedLog log;

        juce::Typeface::Ptr first;
        // Three openings in a row, each creating and dropping its own holder. The processor's
        // holder, made on the first pass, keeps the cache alive, so displayFace stays the same
        // object and Typography::displayFont returns it too.
        for (int opening = 0; opening < 3; ++opening)
        {
            // What an editor shell does while it is open: hold the cache and pin it in its processor.
            CacheHolder editor;
            if (processor->typefaceHolder == nullptr)
                processor->typefaceHolder = std::make_shared<CacheHolder>();
            if (first == nullptr)
                first = editor->displayFace;
            EXPECT_EQ(editor->displayFace.get(), first.get()) << "opening " << opening;
            EXPECT_EQ(Typography::displayFont(12.0f).getTypefacePtr().get(), first.get());
        }
        EXPECT_NE(first.get(), nullptr);

        {
            // A second instance's editor finds the cache that the first one keeps.
            plugins::qoeq::Processor second;
            // Two fresh holders resolve to one shared cache object, and the second processor's
            // holder joins it instead of building anew.
            CacheHolder editor, another;
            second.typefaceHolder = std::make_shared<CacheHolder>();
            EXPECT_EQ(&editor.get(), &another.get());
            EXPECT_EQ(editor->displayFace.get(), first.get());
        }
        // One build covers everything so far, because the first processor's holder never let the
        // cache go.
        EXPECT_EQ(log.buildMessages(), 1);

        // With every holder gone, each font request builds and drops a cache: the case the message marks.
        processor.reset();
        Typography::bodyFont(12.0f);
        Typography::bodyFont(12.0f);
        EXPECT_EQ(log.buildMessages(), 3);
    }

    // Guards that the brand font is absent from this build. The cache's display and body faces
    // then come from their own families, and the Typography calls use them at the requested
    // height.
    TEST(TypefaceCache, RolesFallBackToTheirOwnFamiliesWithoutTheBrandFont)
    {
        for (const auto& e : EmbeddedResources::all())
            ASSERT_FALSE(e.fileName.containsIgnoreCase("CoFoSans")) << "this build embeds the brand font";

        const CacheHolder cache;
        ASSERT_NE(cache->displayFace.get(), nullptr);
        ASSERT_NE(cache->bodyFace.get(), nullptr);
        EXPECT_EQ(cache->displayFace->getName(), "Hanken Grotesk");
        EXPECT_EQ(cache->bodyFace->getName(), "Inter");

        const auto display = Typography::displayFont(13.0f);
        const auto body = Typography::bodyFont(8.5f);
        EXPECT_EQ(display.getTypefaceName(), "Hanken Grotesk");
        EXPECT_FLOAT_EQ(display.getHeight(), 13.0f);
        EXPECT_EQ(body.getTypefaceName(), "Inter");
        EXPECT_FLOAT_EQ(body.getHeight(), 8.5f);
    }

    // Scan rules for loadEmbeddedTypeface. A .ttf whose name contains the brand name, in any case,
    // wins for every role. Otherwise the first .ttf in resource order whose name contains the
    // family, in any case, is used. The brand cases rename one family's data, so the face that
    // loads shows which file was chosen.
    TEST(LoadEmbeddedTypeface, ScansBrandFontFirstThenTheFamilyByFileName)
    {
        const auto tokens = embedded("design-tokens.json");
        const auto hanken = embedded("HankenGrotesk.ttf");
        const auto inter = embedded("Inter.ttf");
        const auto logo = embedded("qologo.png");
        // A display entry with its data pointer nulled, to show that such entries are passed over
        // in favour of a later match.
        Entry noData = hanken;
        noData.data = nullptr;
        const char garbage[] = "not a font, just bytes in a file ending in .ttf";
        // Bytes that are not a font under a matching .ttf name: decoding fails, and no face
        // results.
        const Entry broken{ "Inter_ttf", "Inter.ttf", garbage, (int)sizeof(garbage) };

        struct Case
        {
            const char* what;
            std::vector<Entry> resources;
            const char* family;
            const char* expected; // family name of the loaded face; nullptr for none
        };
        // An empty family accepts any .ttf. A null family still checks for the brand font but
        // matches nothing else. The bold cut is excluded from both roles.
        const Case cases[] = {
            { "display role", { tokens, hanken, inter, logo }, "HankenGrotesk", "Hanken Grotesk" },
            { "body role", { tokens, hanken, inter, logo }, "Inter", "Inter" },
            { "brand font wins for every role",
              { tokens, renamed("Inter.ttf", "CoFoSans.ttf"), hanken, logo },
              "HankenGrotesk",
              "Inter" },
            { "brand font matched ignoring case",
              { hanken, renamed("Inter.ttf", "cofosans-regular.TTF") },
              "HankenGrotesk",
              "Inter" },
            { "file name ignoring case",
              { tokens, renamed("HankenGrotesk.ttf", "hankengrotesk.TTF") },
              "HankenGrotesk",
              "Hanken Grotesk" },
            { "only .ttf files",
              { renamed("HankenGrotesk.ttf", "HankenGrotesk.otf"),
                renamed("HankenGrotesk.ttf", "HankenGrotesk.ttf.png") },
              "HankenGrotesk",
              nullptr },
            { "name must be contained", { renamed("HankenGrotesk.ttf", "Grotesk.ttf") }, "HankenGrotesk", nullptr },
            { "first match in resource order",
              { renamed("Inter.ttf", "Inter-A.ttf"), renamed("HankenGrotesk.ttf", "Inter-B.ttf") },
              "Inter",
              "Inter" },
            { "missing data is skipped",
              { noData, renamed("Inter.ttf", "HankenGrotesk-2.ttf") },
              "HankenGrotesk",
              "Inter" },
            { "undecodable data loads nothing", { broken }, "Inter", nullptr },
            { "empty family takes any .ttf", { tokens, logo, inter }, "", "Inter" },
            { "null family still tries the brand font", { hanken, inter }, nullptr, nullptr },
            { "no fonts at all", { tokens, logo, embedded("qo-moon-1024.png") }, "Inter", nullptr },
            { "bold cut never stands in for the display role",
              { tokens, embedded(TypefaceCache::displayBoldFile) },
              "HankenGrotesk",
              nullptr },
            { "bold cut never stands in for the body role",
              { embedded(TypefaceCache::displayBoldFile) },
              "Inter",
              nullptr },
        };

        for (const auto& c : cases)
        {
            const auto face = loadEmbeddedTypeface(c.family, c.resources);
            // A null face is shown as "(none)", so both outcomes compare as strings and print
            // readably.
            EXPECT_EQ(face != nullptr ? face->getName() : "(none)", c.expected != nullptr ? c.expected : "(none)")
                << c.what;
        }
    }

    // loadEmbeddedTypefaceFile needs the whole file name, in any case, takes the first match and
    // gives the brand font no priority. The face's style shows which data loaded, since "first of
    // two" puts regular data under the bold name.
    TEST(LoadEmbeddedTypefaceFile, TakesTheNamedFileOnly)
    {
        const auto bold = embedded(TypefaceCache::displayBoldFile);
        const auto regular = embedded("HankenGrotesk.ttf");
        struct Case
        {
            const char* what;
            std::vector<Entry> resources;
            const char* fileName;
            const char* expectedStyle; // style of the loaded face; nullptr for none
        };
        const Case cases[] = {
            { "the named file", { regular, bold }, "HankenBold.ttf", "Bold" },
            { "ignoring case", { regular, bold }, "hankenbold.TTF", "Bold" },
            { "the brand font is not preferred",
              { renamed("Inter.ttf", "CoFoSans.ttf"), bold },
              "HankenBold.ttf",
              "Bold" },
            { "whole name, not a part of it",
              { renamed("HankenBold.ttf", "HankenBold.ttf.bak") },
              "HankenBold.ttf",
              nullptr },
            { "first of two", { renamed("HankenGrotesk.ttf", "HankenBold.ttf"), bold }, "HankenBold.ttf", "Regular" },
            { "missing", { regular }, "HankenBold.ttf", nullptr },
        };
        for (const auto& c : cases)
        {
            const auto face = loadEmbeddedTypefaceFile(c.fileName, c.resources);
            EXPECT_EQ(face != nullptr ? face->getStyle() : "(none)",
                      c.expectedStyle != nullptr ? c.expectedStyle : "(none)")
                << c.what;
        }
    }

    // The cache's bold face is the display family's Bold style, and displayBoldFont returns that
    // exact typeface object at the requested height.
    TEST(TypefaceCache, DisplayBoldIsTheEmbeddedBoldCutOfTheDisplayFamily)
    {
        const CacheHolder cache;
        ASSERT_NE(cache->displayBoldFace.get(), nullptr);
        EXPECT_EQ(cache->displayBoldFace->getName(), "Hanken Grotesk");
        EXPECT_EQ(cache->displayBoldFace->getStyle(), "Bold");
        EXPECT_EQ(cache->displayFace->getStyle(), "Regular");

        const auto bold = Typography::displayBoldFont(20.0f);
        EXPECT_EQ(bold.getTypefacePtr().get(), cache->displayBoldFace.get());
        EXPECT_FLOAT_EQ(bold.getHeight(), 20.0f);

        // Heavier strokes: the same text covers far more pixels.
        const auto ink = [](const juce::Font& font)
        {
            juce::Image image(juce::Image::SingleChannel, 120, 30, true);
            {
                juce::Graphics g(image);
                g.setFont(font);
                g.setColour(juce::Colours::white);
                g.drawSingleLineText("QoEQ", 4, 22);
            }
            double sum = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    sum += image.getPixelAt(x, y).getFloatAlpha();
            return sum;
        };
        EXPECT_GT(ink(bold), 1.3 * ink(Typography::displayFont(20.0f)));
    }

    // GlyphCoverage reads the character map from raw font bytes. covers is true only when every
    // character is present; empty text and a tab count as covered. Data cut to 300 bytes, bytes
    // that are not a font, and null data cover nothing.
    TEST(GlyphCoverage, ReadsWhichCharactersAFontFileHas)
    {
        const auto inter = embedded("Inter.ttf");
        const auto hanken = embedded("HankenGrotesk.ttf");
        const auto bold = embedded(TypefaceCache::displayBoldFile);
        juce::MemoryBlock cjk;
        // A system font collection, used only when present. Without it, its cases are simply not
        // added.
        const juce::File cjkFile("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
        if (cjkFile.existsAsFile())
            cjkFile.loadFileAsData(cjk);

        struct Case
        {
            const char* what;
            const void* data;
            size_t size;
            juce::String text;
            bool covered;
        };
        const juce::String latin = juce::String::fromUTF8("Gr\xc3\xb6\xc3\x9f"
                                                          "e Kick 2 *\xe2\x80\xa6");
        const juce::String han = juce::String::fromUTF8("\xe6\x9d\xb1\xe4\xba\xac"); // Tokyo
        const juce::String kana =
            juce::String::fromUTF8("\xe3\x83\x97\xe3\x83\xaa\xe3\x82\xbb\xe3\x83\x83\xe3\x83\x88"); // "preset"
        const juce::String hangul = juce::String::fromUTF8("\xed\x95\x9c\xea\xb5\xad");
        const char garbage[] = "not a font file, only text long enough to look at";
        std::vector<Case> cases;
        for (const auto& [what, e] :
             { std::pair{ "Inter", inter }, std::pair{ "Hanken", hanken }, std::pair{ "Hanken bold", bold } })
        {
            const auto size = (size_t)e.size;
            cases.push_back({ what, e.data, size, latin, true });
            cases.push_back({ what, e.data, size, "", true });
            cases.push_back({ what, e.data, size, "\t", true });
            cases.push_back({ what, e.data, size, han, false });
            cases.push_back({ what, e.data, size, kana, false });
            cases.push_back({ what, e.data, size, hangul, false });
            // One uncovered character is enough to make mixed text uncovered.
            cases.push_back({ what, e.data, size, "Mix " + han, false });
            // Cut short: whatever is left of the map, nothing is read past the end.
            cases.push_back({ "cut short", e.data, 300, "a", false });
        }
        cases.push_back({ "not a font", garbage, sizeof(garbage), "a", false });
        cases.push_back({ "nothing", nullptr, 0, "a", false });
        if (cjk.getSize() > 0)
            for (const auto& text : { latin, han, kana, hangul, "Mix " + han })
                cases.push_back({ "Noto Sans CJK collection", cjk.getData(), cjk.getSize(), text, true });

        for (const auto& c : cases)
            EXPECT_EQ(GlyphCoverage::ofFontFile(c.data, c.size).covers(c.text), c.covered) << c.what << ": " << c.text;
    }

    TEST(Typography, TypedTextFallsBackToAFaceWithItsLettersOnlyWhereTheEditorsFacesLackThem)
    {
        const juce::String han = juce::String::fromUTF8("\xe6\x9d\xb1\xe4\xba\xac");
        const juce::String kana = juce::String::fromUTF8("\xe3\x83\x97\xe3\x83\xaa");
        const juce::String hangul = juce::String::fromUTF8("\xed\x95\x9c\xea\xb5\xad");
        // Candidate families are ordered by script. Any kana puts the Japanese face first, even
        // mixed with ideographs; Hangul puts the Korean face first; other text, Latin included,
        // starts with the Chinese face. The list has the same length for each script.
        const auto first = [](const juce::String& text) { return Typography::fallbackFacesFor(text)[0].family; };
        EXPECT_EQ(first(han), "Noto Sans CJK SC");
        EXPECT_EQ(first("Kick 2"), "Noto Sans CJK SC");
        EXPECT_EQ(first(han + kana), "Noto Sans CJK JP");
        EXPECT_EQ(first(hangul), "Noto Sans CJK KR");
        EXPECT_EQ(Typography::fallbackFacesFor(kana).size(), Typography::fallbackFacesFor(han).size());

        // Held as an editor holds it: the fallback faces are loaded once.
        const CacheHolder cache;
        const auto face = Typography::fallbackFaceFor(han);
        // Returns null when no installed face has the letters, and the rest of the test is
        // skipped.
        if (face == nullptr)
            GTEST_SKIP() << "no font with Chinese or Japanese letters is installed (Debian: fonts-noto-cjk)";
        const auto fallback = face->getName();
        // Debian's collection: the face of the language, not the collection's first.
        if (juce::File(Typography::fallbackFacesFor(han)[0].file).existsAsFile())
        {
            EXPECT_EQ(fallback, "Noto Sans CJK SC");
            EXPECT_EQ(Typography::fallbackFaceFor(kana)->getName(), "Noto Sans CJK JP");
            EXPECT_EQ(Typography::fallbackFaceFor(hangul)->getName(), "Noto Sans CJK KR");
        }

        struct Case
        {
            const char* role;
            juce::Font font;
            juce::String text;
            juce::String family; // empty: the role's own face
        };
        // Text the role's face covers keeps the very same typeface object. Any uncovered character
        // moves the whole string to the fallback face. The height is kept in every case. A font
        // made with no typeface is left as it is, even for ideographs.
        const Case cases[] = {
            { "body",
              Typography::bodyFont(13.0f),
              juce::String::fromUTF8("Gr\xc3\xb6\xc3\x9f"
                                     "e"),
              {} },
            { "body", Typography::bodyFont(13.0f), "Saved as \"Kick 2\"", {} },
            { "body", Typography::bodyFont(13.0f), "", {} },
            { "body", Typography::bodyFont(13.0f), han, fallback },
            { "body", Typography::bodyFont(12.0f), "Saved as \"" + han + "\"", fallback },
            { "display", Typography::displayFont(14.0f), "Mix " + han + " *", fallback },
            { "display", Typography::displayFont(14.0f), "Kick 2 *", {} },
            { "bold", Typography::displayBoldFont(18.0f), han, fallback },
            { "JUCE's own face", FontShim::make(nullptr, 13.0f), han, {} },
        };
        for (const auto& c : cases)
        {
            const auto font = Typography::forText(c.font, c.text);
            const auto what = juce::String(c.role) + ": " + c.text;
            EXPECT_FLOAT_EQ(font.getHeight(), c.font.getHeight()) << what;
            if (c.family.isEmpty())
                EXPECT_EQ(font.getTypefacePtr().get(), c.font.getTypefacePtr().get()) << what;
            else
                EXPECT_EQ(font.getTypefacePtr()->getName(), c.family) << what;
        }

        // Two ideographs draw alike as the editor's face's empty boxes; in the fallback, as letters.
        const auto draw = [](const juce::Font& font, const juce::String& text)
        {
            juce::Image image(juce::Image::SingleChannel, 40, 30, true);
            juce::Graphics g(image);
            g.setFont(font);
            g.setColour(juce::Colours::white);
            g.drawSingleLineText(text, 4, 22);
            return image;
        };
        // Exact comparison, pixel by pixel, of two images of equal size.
        const auto same = [](const juce::Image& a, const juce::Image& b)
        {
            for (int y = 0; y < a.getHeight(); ++y)
                for (int x = 0; x < a.getWidth(); ++x)
                    if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                        return false;
            return true;
        };
        const auto east = juce::String::fromUTF8("\xe6\x9d\xb1"), capital = juce::String::fromUTF8("\xe4\xba\xac");
        const auto body = Typography::bodyFont(20.0f);
#if JUCE_MAJOR_VERSION < 8
        // JUCE 8 falls back to a system face by itself; JUCE 7 draws the same empty box for both.
        EXPECT_TRUE(same(draw(body, east), draw(body, capital))) << "the editor's face has these letters now";
#endif
        // After forText, two different ideographs draw differently, which shows real glyphs rather
        // than one shared placeholder box.
        EXPECT_FALSE(
            same(draw(Typography::forText(body, east), east), draw(Typography::forText(body, capital), capital)));
    }

    // FontShim::make keeps the height it is given. With a face, the font carries that face's name.
    // With null, it uses some other default face. Neither font is bold, italic or underlined.
    TEST(FontShim, KeepsTheRequestedHeightWithOrWithoutATypeface)
    {
        // Uses the embedded resources, since no resource list is passed.
        const auto face = loadEmbeddedTypeface("Inter");
        for (const float height : { 8.5f, 13.0f, 20.0f })
        {
            const auto withFace = FontShim::make(face, height);
            const auto fallback = FontShim::make(nullptr, height);
            EXPECT_FLOAT_EQ(withFace.getHeight(), height);
            EXPECT_EQ(withFace.getTypefaceName(), "Inter");
            EXPECT_FLOAT_EQ(fallback.getHeight(), height);
            EXPECT_NE(fallback.getTypefaceName(), "Inter");
            EXPECT_FALSE(withFace.isBold() || withFace.isItalic() || withFace.isUnderlined());
        }
    }
} // namespace
} // namespace qo::gui

/*
 * Tests the plug-in's preset files from saving to loading. It covers the exact bytes saved, saving
 * after a host state restore, a lenient reader, the text encodings accepted, and files that must
 * be refused with nothing changed. PresetTestFolder supplies the folder the preset manager saves
 * to and loads from. LoadFixture writes Case.qopreset there and loads it into a processor whose
 * parameters all sit away from their defaults. That way a value reset to its default can be told
 * from one left alone. PresetFileSyntax's checker is also tested on its own against XML's rules
 * for quotes and nesting.
 */
#include "core/PresetFile.h"
#include "../PlainValues.h"
#include "PresetTestFolder.h"
#include "core/PresetFileSyntax.h"
#include "plugins/qoeq/Processor.h"

#include <gtest/gtest.h>

#include <random>

using qo::plugins::qoeq::Processor;
using qo::test::plain;
using qo::test::setPlain;

namespace
{
// Every parameter in normalised form, for comparing a processor's whole state before and after a
// load.
std::vector<float> allValues(Processor& p)
{
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back(param->getValue());
    return v;
}

juce::File fixture(const char* name)
{
    // A file under core/fixtures in the folder named by QO_TEST_SOURCE_DIR.
    return juce::File(QO_TEST_SOURCE_DIR).getChildFile("core/fixtures").getChildFile(name);
}

/** Writes a preset file by hand and loads it into a processor whose parameters are all off default. */
struct LoadFixture
{
    LoadFixture()
    {
        // Each value differs from the defaults the lenient cases expect (hpf 20, gains 0, midFreq
        // 1000), so a parameter the file leaves out visibly returns to its default.
        setPlain(p, "hpf", 250.0f);
        setPlain(p, "lowGain", 5.0f);
        setPlain(p, "midGain", 5.0f);
        setPlain(p, "midFreq", 4000.0f);
        setPlain(p, "highGain", 5.0f);
        // Bypass is on here, and the lenient cases show that a preset does not turn it off.
        setPlain(p, "bypass", 1.0f);
    }

    // Creates the folder first, then replaces the whole file, so each call loads only the given
    // content.
    bool load(const juce::String& content)
    {
        folder.folder.createDirectory();
        folder.folder.getChildFile("Case.qopreset").replaceWithText(content);
        return p.presetManager.loadPreset("Case");
    }

    PresetTestFolder folder;
    Processor p;
};
} // namespace

TEST(PresetFile, SavedBytesAreExact)
{
    PresetTestFolder folder;
    Processor p;
    setPlain(p, "hpf", 120.0f);
    setPlain(p, "lowGain", 2.5f);
    setPlain(p, "midGain", -3.25f);
    setPlain(p, "midFreq", 2500.0f);
    setPlain(p, "highGain", 1.5f);
    setPlain(p, "bypass", 1.0f);

    ASSERT_TRUE(p.presetManager.savePreset("Known"));

    juce::MemoryBlock saved, expected;
    ASSERT_TRUE(folder.folder.getChildFile("Known.qopreset").loadFileAsData(saved));
    ASSERT_TRUE(fixture("known-state.qopreset").loadFileAsData(expected));
    // Compared as strings first, so a failure prints a readable difference, then as raw bytes,
    // which also catches line endings and encoding.
    EXPECT_EQ(saved.toString(), expected.toString());
    EXPECT_TRUE(saved == expected);
}

TEST(PresetFile, PresetSavedAfterAHostRestoreStillLoads)
{
    PresetTestFolder folder;
    Processor p;
    setPlain(p, "midGain", -2.0f);
    p.stateManager.editorScale = 1.5f;
    juce::MemoryBlock state;
    // A round trip through the host's state, as when a host reopens a session; the preset saved
    // afterwards must still carry the state version and editor scale.
    p.getStateInformation(state);
    p.setStateInformation(state.getData(), int(state.getSize()));

    ASSERT_TRUE(p.presetManager.savePreset("Restored"));
    const auto xml = juce::XmlDocument::parse(folder.folder.getChildFile("Restored.qopreset"));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getIntAttribute("stateVersion"), 2);
    EXPECT_DOUBLE_EQ(xml->getDoubleAttribute("editorScale"), 1.5);

    setPlain(p, "midGain", 0.0f);
    p.stateManager.editorScale = 1.0f;
    // Loading restores the parameters but not the editor scale: the scale stays at 1.0 although
    // the file holds 1.5.
    ASSERT_TRUE(p.presetManager.loadPreset("Restored"));
    EXPECT_FLOAT_EQ(plain(p, "midGain"), -2.0f);
    EXPECT_FLOAT_EQ(p.stateManager.editorScale.load(), 1.0f);
}

TEST(PresetFile, ReaderIsLenient)
{
    // A parameter missing from the file goes to its default, not its previous value. Text and nan
    // read as 0 and are then clamped, so midFreq "abc" lands on its range bottom, 200. A value of
    // 1.23456 snaps to 1.23 on the 0.01 dB grid. Ids are matched exactly, so "HPF" is skipped.
    // Only direct children of the root count, so the nested element is ignored.
    const struct
    {
        const char* what;
        const char* content;
        float hpf, lowGain, midGain, midFreq, highGain;
    } cases[] = {
        { "root only", "<PARAMS/>", 20, 0, 0, 1000, 0 },
        { "another root name", R"(<Foo x="1"><PARAM id="lowGain" value="3"/></Foo>)", 20, 3, 0, 1000, 0 },
        { "any child name", R"(<PARAMS><Thing id="midGain" value="-2.5"/></PARAMS>)", 20, 0, -2.5f, 1000, 0 },
        { "bypass child", R"(<PARAMS><PARAM id="bypass" value="0"/></PARAMS>)", 20, 0, 0, 1000, 0 },
        { "missing id or value", R"(<PARAMS><PARAM value="3"/><PARAM id="lowGain"/><PARAM id="" value="1"/></PARAMS>)",
          20, 0, 0, 1000, 0 },
        { "text values read as 0",
          R"(<PARAMS><PARAM id="midFreq" value="abc"/><PARAM id="highGain" value="x7"/></PARAMS>)", 20, 0, 0, 200, 0 },
        { "nan reads as 0", R"(<PARAMS><PARAM id="lowGain" value="nan"/></PARAMS>)", 20, 0, 0, 1000, 0 },
        { "out of range clamps", R"(<PARAMS><PARAM id="hpf" value="9000"/><PARAM id="lowGain" value="-40"/></PARAMS>)",
          500, -12, 0, 1000, 0 },
        { "snaps to the grid", R"(<PARAMS><PARAM id="highGain" value="1.23456"/></PARAMS>)", 20, 0, 0, 1000, 1.23f },
        { "later duplicate wins", R"(<PARAMS><PARAM id="midGain" value="1"/><PARAM id="midGain" value="2"/></PARAMS>)",
          20, 0, 2, 1000, 0 },
        { "unknown ids skipped", R"(<PARAMS><PARAM id="drive" value="9"/><PARAM id="HPF" value="300"/></PARAMS>)", 20,
          0, 0, 1000, 0 },
        { "extra attributes and nesting ignored",
          R"(<PARAMS a="b"><PARAM id="lowGain" value="1" unit="dB">text<deep id="midGain" value="4"/></PARAM></PARAMS>)",
          20, 1, 0, 1000, 0 },
    };

    for (const auto& c : cases)
    {
        LoadFixture f;
        ASSERT_TRUE(f.load(c.content)) << c.what;
        EXPECT_NEAR(plain(f.p, "hpf"), c.hpf, 1e-3f) << c.what;
        EXPECT_NEAR(plain(f.p, "lowGain"), c.lowGain, 1e-4f) << c.what;
        EXPECT_NEAR(plain(f.p, "midGain"), c.midGain, 1e-4f) << c.what;
        EXPECT_NEAR(plain(f.p, "midFreq"), c.midFreq, 1e-3f) << c.what;
        EXPECT_NEAR(plain(f.p, "highGain"), c.highGain, 1e-4f) << c.what;
        // Bypass is not taken from the preset: it stays on from the fixture even when the file
        // sets it to 0.
        EXPECT_TRUE(f.p.bypass->get()) << c.what;
        // A successful load makes the file's name the current preset name.
        EXPECT_EQ(f.p.presetManager.getCurrentPresetName(), "Case");
    }
}

TEST(PresetFile, ReadsEveryEncodingJucesXmlReaderReads)
{
    // Holds non-ASCII characters in an attribute, so the note value shows whether each encoding's
    // characters outside ASCII came through.
    const auto text = juce::String::fromUTF8("<PARAMS note=\"B\xc3\xa4sse \xe2\x82\xac\"><PARAM id=\"lowGain\" "
                                             "value=\"-4.5\"/></PARAMS>");
    const auto bytesOf = [](const void* data, size_t size) { return juce::MemoryBlock(data, size); };

    const auto utf8 = bytesOf(text.toRawUTF8(), text.getNumBytesAsUTF8());
    juce::MemoryBlock utf8Bom("\xef\xbb\xbf", 3);
    utf8Bom.append(utf8.getData(), utf8.getSize());

    juce::MemoryBlock utf16le("\xff\xfe", 2), utf16be("\xfe\xff", 2);
    // Each character of this text fits in one UTF-16 unit. One unit is written per character after
    // the byte-order mark, low byte first for LE and swapped for BE.
    for (auto c = text.getCharPointer(); !c.isEmpty();)
    {
        const auto unit = static_cast<uint16_t>(c.getAndAdvance());
        const char le[] = { char(unit & 0xff), char(unit >> 8) };
        const char be[] = { le[1], le[0] };
        utf16le.append(le, 2);
        utf16be.append(be, 2);
    }

    // Hand-edited on Windows: "ä" is 0xe4 and the euro sign 0x80, which is not UTF-8.
    juce::MemoryBlock cp1252;
    for (auto c = text.getCharPointer(); !c.isEmpty();)
    {
        const auto ch = c.getAndAdvance();
        // Every other character here is below 0x100 and is written as that same byte value.
        const char byte = ch == 0x20ac ? char(0x80) : char(ch);
        cp1252.append(&byte, 1);
    }

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "UTF-8", utf8 },          { "UTF-8 with byte-order mark", utf8Bom },
        { "UTF-16 LE", utf16le },   { "UTF-16 BE", utf16be },
        { "Windows-1252", cp1252 },
    };

    LoadFixture f;
    const auto file = f.folder.folder.getChildFile("Case.qopreset");
    // One file is rewritten for each encoding. lowGain is pushed to 5 before each load, so -4.5
    // can only come from the file.
    for (const auto& [what, bytes] : cases)
    {
        ASSERT_TRUE(f.folder.folder.createDirectory());
        ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize())) << what;

        // Reads the file without loading it, so the root's attributes can be checked apart from
        // the parameters.
        const auto tree = qo::core::PresetFile::read(file);
        ASSERT_TRUE(tree.isValid()) << what;
        EXPECT_EQ(tree["note"].toString(), juce::String::fromUTF8("B\xc3\xa4sse \xe2\x82\xac")) << what;

        setPlain(f.p, "lowGain", 5.0f);
        EXPECT_TRUE(f.p.presetManager.loadPreset("Case")) << what;
        EXPECT_FLOAT_EQ(plain(f.p, "lowGain"), -4.5f) << what;
    }
}

TEST(PresetFile, UnreadableFilesChangeNothing)
{
    // 200,000 nested open tags, far more than the 32 levels the syntax checker allows.
    juce::MemoryOutputStream nested;
    for (int i = 0; i < 200000; ++i)
        nested << "<a>";
    const auto deep = nested.toString();

    // An apostrophe in a tag name (here an end tag, which JUCE's parser does not check) once made
    // the depth count take the rest of the file as a quote; the parser then recursed 200,000 deep.
    juce::MemoryOutputStream quoted;
    quoted << "<PARAMS><a></a'>";
    for (int i = 0; i < 200000; ++i)
        quoted << "<a>";
    const auto deepAfterQuote = quoted.toString();

    // JUCE's parser expands a document type's entities without bound (7.0.5 never ends on this).
    juce::MemoryOutputStream entities;
    // Each entity stands for two copies of the one before, so &e29; would expand to 2^29 copies of
    // x.
    entities << "<!DOCTYPE PARAMS [<!ENTITY e0 \"x\">";
    for (int i = 1; i < 30; ++i)
        entities << "<!ENTITY e" << i << " \"&e" << (i - 1) << ";&e" << (i - 1) << ";\">";
    entities << "]><PARAMS>&e29;</PARAMS>";

    // Those that hung or crashed the reader come last, so that a regression still shows the rest.
    const std::pair<const char*, juce::String> cases[] = {
        { "empty", "" },
        { "not xml", "hpf=120" },
        { "unclosed", "<PARAMS><PARAM id=\"hpf\" value=\"100\"/>" },
        { "broken quote", R"(<PARAMS><PARAM id="hpf" value=*120.0"/><PARAM id="lowGain" value="3"/></PARAMS>)" },
        { "mismatched root tag", R"(<PARAMS><PARAM id="hpf" value="120"/></PARAMZ>)" },
        { "trailing garbage", R"(<PARAMS><PARAM id="hpf" value="120"/></PARAMS>garbage)" },
        { "second root", R"(<PARAMS><PARAM id="hpf" value="120"/></PARAMS><PARAMS/>)" },
        { "unknown entity", R"(<PARAMS><PARAM id="hpf" value="1&x;20"/></PARAMS>)" },
        { "attribute without value", R"(<PARAMS><PARAM id="hpf" value/></PARAMS>)" },
        { "attribute twice", R"(<PARAMS><PARAM id="hpf" value="120" value="300"/></PARAMS>)" },
        { "nested deeper than the parser's stack allows", deep },
        { "nested entities", entities.toString() },
        { "self-expanding document type",
          R"(<!DOCTYPE PARAMS [<!ENTITY d "&lt;a&gt;&lt;a&gt;">]><PARAMS>&d;</PARAMS>)" },
        { "nested deep after an apostrophe in a tag name", deepAfterQuote },
        // Found by fuzzing: JUCE's parser skips the instruction looking for text, finds some, steps
        // back to read it, meets the instruction's '<' and starts over, for ever.
        { "processing instruction before text in the root", R"(<?xml version="1.0" encoding="UTF-8"?>)"
                                                            "\r\n"
                                                            R"(<PARAMS><?pi its?> value="120"/></PARAMS>)" },
    };

    // Each case starts from a fresh fixture. A refused load must leave every parameter as it was
    // and send no change message, even after pending messages are delivered. It must also leave no
    // current preset name.
    for (const auto& [what, content] : cases)
    {
        LoadFixture f;
        const auto before = allValues(f.p);
        int broadcasts = 0;
        struct Counter : juce::ChangeListener
        {
            explicit Counter(int& n) : count(n) {}
            void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
            int& count;
        } counter(broadcasts);
        f.p.presetManager.addChangeListener(&counter);

        EXPECT_FALSE(f.load(content)) << what;
        // Delivers any change message the preset manager queued asynchronously, so one sent by a
        // failed load would be counted.
        f.p.presetManager.dispatchPendingMessages();
        EXPECT_EQ(allValues(f.p), before) << what;
        EXPECT_EQ(broadcasts, 0) << what;
        EXPECT_TRUE(f.p.presetManager.getCurrentPresetName().isEmpty()) << what;
        f.p.presetManager.removeChangeListener(&counter);
    }
}

TEST(PresetFile, ByteOrderMarksAloneAreEmptyFiles)
{
    // The decoder once read past a lone UTF-8 mark (AddressSanitizer shows it).
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "UTF-8 mark", juce::MemoryBlock("\xef\xbb\xbf", 3) },
        { "UTF-16 LE mark", juce::MemoryBlock("\xff\xfe", 2) },
        { "UTF-16 BE mark", juce::MemoryBlock("\xfe\xff", 2) },
        { "one byte", juce::MemoryBlock("<", 1) },
    };

    // "<" alone is no byte-order mark, but it is likewise too short to hold a root element.
    LoadFixture f;
    const auto file = f.folder.folder.getChildFile("Case.qopreset");
    ASSERT_TRUE(f.folder.folder.createDirectory());
    for (const auto& [what, bytes] : cases)
    {
        ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize())) << what;
        EXPECT_FALSE(qo::core::PresetFile::read(file).isValid()) << what;
    }
}

TEST(PresetFileSyntax, FollowsXmlsRulesForQuotesAndNesting)
{
    using Problem = qo::core::PresetFileSyntax::Problem;
    // Wraps inner in the given number of nested <a> elements; nest(32, "<b/>") makes the empty b
    // the 33rd level.
    const auto nest = [](int levels, const char* inner = "")
    {
        juce::String s;
        for (int i = 0; i < levels; ++i)
            s << "<a>";
        s << inner;
        for (int i = 0; i < levels; ++i)
            s << "</a>";
        return s;
    };

    // Quotes count only inside tags: an apostrophe in text, a comment, CDATA or a processing
    // instruction changes nothing. Any DOCTYPE or ENTITY declaration reports documentType. A
    // processing instruction inside the root reports instructionInElement, while one after the
    // root is allowed.
    const struct
    {
        const char* what;
        juce::String text;
        Problem expected;
    } cases[] = {
        { "apostrophe in text", "<a>it's \"quoted\"</a>", Problem::none },
        { "quotes in a comment", "<a><!-- it's \" --></a>", Problem::none },
        { "tags in a comment", "<a><!-- <b><b><b> --></a>", Problem::none },
        { "tags in CDATA", "<a><![CDATA[<b><b> ' \"]]></a>", Problem::none },
        { "quote in a processing instruction", "<?pi it's?><a/>", Problem::none },
        { "other quote inside a value", "<a x='say \"hi\"' y=\"it's\"/>", Problem::none },
        { "angle bracket in a value", "<a x=\"2 > 1\"/>", Problem::none },
        { "spaces around =", "<a x = \"1\"\n\ty\t=\t'2'/>", Problem::none },
        { "space before > of an end tag", "<a><b></b ></a >", Problem::none },
        { "declaration, comments and spaces around the root", "<?xml version=\"1.0\"?>\r\n<!-- c --><a/>\n<!-- d -->\n",
          Problem::none },
        { "character references", "<a x=\"&#65;&#x42;&amp;&lt;&gt;&quot;&apos;\">&#x1F600;</a>", Problem::none },
        { "32 levels", nest(32), Problem::none },
        { "33 levels", nest(33), Problem::tooDeep },
        { "empty element as the 33rd level", nest(32, "<b/>"), Problem::tooDeep },
        { "apostrophe in a tag name", "<a'><b/></a'>", Problem::malformed },
        { "quote after a tag name", "<a\"x\"/>", Problem::malformed },
        { "apostrophe in an end tag", "<a></a'>", Problem::malformed },
        { "levels hidden behind a quote in a name", "<a'>" + nest(40), Problem::malformed },
        { "quote left open in a value", "<a x=\"1/>" + nest(40), Problem::malformed },
        { "unquoted value", "<a x=1/>", Problem::malformed },
        { "attributes not set apart", "<a x=\"1\"y=\"2\"/>", Problem::malformed },
        { "angle bracket open in a value", "<a x=\"<b>\"/>", Problem::malformed },
        { "unterminated comment", "<a><!-- </a>", Problem::malformed },
        { "unterminated CDATA", "<a><![CDATA[ </a>", Problem::malformed },
        { "CDATA outside the root", "<![CDATA[x]]><a/>", Problem::malformed },
        { "text before the root", "x<a/>", Problem::malformed },
        { "no root", "<!-- only -->", Problem::malformed },
        { "end tag without start", "</a>", Problem::malformed },
        { "ampersand alone", "<a>fish & chips</a>", Problem::malformed },
        { "character reference to NUL", "<a>&#0;</a>", Problem::malformed },
        { "character reference too long", "<a>&#x1234567890;</a>", Problem::malformed },
        { "document type", "<!DOCTYPE a><a/>", Problem::documentType },
        { "entity declaration inside the root", "<a><!ENTITY x \"y\"></a>", Problem::documentType },
        { "processing instruction before text", "<a><?pi x?>text</a>", Problem::instructionInElement },
        { "processing instruction before an element", "<a><?pi x?><b/></a>", Problem::instructionInElement },
        { "processing instruction after the root", "<a/><?pi x?>", Problem::none },
    };

    for (const auto& c : cases)
        EXPECT_EQ(qo::core::PresetFileSyntax::check(c.text, qo::core::PresetFile::maxNesting), c.expected) << c.what;
}

TEST(PresetFile, DamagedFilesLoadLenientlyOrFailCleanly)
{
    LoadFixture f;
    // A file saved from the fixture's own state, used as the starting point for damage.
    ASSERT_TRUE(f.p.presetManager.savePreset("Source"));
    juce::MemoryBlock good;
    ASSERT_TRUE(f.folder.folder.getChildFile("Source.qopreset").loadFileAsData(good));
    const auto target = f.folder.folder.getChildFile("Case.qopreset");
    // A fixed seed, so a failing iteration number can be reproduced.
    std::mt19937 rng(77);

    for (int i = 0; i < 3000; ++i)
    {
        juce::MemoryBlock bytes;
        // Three kinds of damage in turn. The first is random bytes, one in four drawn from XML
        // markup characters and the letters of PARAM, id and value. The second is the good file
        // cut to a random length. The third is the good file with one to four random bytes
        // changed.
        switch (i % 3)
        {
        case 0:
            bytes.setSize(rng() % 400);
            for (size_t b = 0; b < bytes.getSize(); ++b)
                bytes[b] = char(rng() % 4 == 0 ? "<>/=\" PARAMidvalue"[rng() % 18] : rng());
            break;
        case 1:
            // rng() % size is always below the full size, so the file is always cut short,
            // possibly to nothing.
            bytes = juce::MemoryBlock(good.getData(), rng() % good.getSize());
            break;
        default:
            bytes = good;
            for (int m = 0; m < 1 + int(rng() % 4); ++m)
                bytes[rng() % bytes.getSize()] = char(rng());
            break;
        }

        ASSERT_TRUE(target.replaceWithData(bytes.getData(), bytes.getSize()));
        const auto before = allValues(f.p);
        const bool loaded = f.p.presetManager.loadPreset("Case");

        // Whether or not the load succeeded, every parameter must stay within 0 to 1. Only a
        // failed load must also leave them unchanged, since a lenient load may change some.
        for (auto* param : f.p.getParameters())
            ASSERT_TRUE(param->getValue() >= 0.0f && param->getValue() <= 1.0f) << i;
        if (!loaded)
        {
            ASSERT_EQ(allValues(f.p), before) << i;
        }
    }
}

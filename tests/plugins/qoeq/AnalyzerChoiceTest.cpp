/*
 * Tests AnalyzerChoice in two parts. Its text form parses only exact lowercase names, trims
 * surrounding whitespace and survives a round trip for every listed option. Its file is
 * analyzer.txt in the product folder. load falls back to off when the file is missing, holds bad
 * text, is a folder or has an empty path, and save reports false when it cannot write.
 */
#include "plugins/qoeq/AnalyzerChoice.h"
#include "core/ProductFolder.h"

#include <gtest/gtest.h>

#include <optional>

using qo::plugins::qoeq::AnalyzerSources;
namespace AnalyzerChoice = qo::plugins::qoeq::AnalyzerChoice;

TEST(AnalyzerChoice, FileTextAndFile)
{
    // Case matters, and empty text, numbers and two names at once are all rejected.
    const struct
    {
        const char* text;
        std::optional<AnalyzerSources> sources;
    } texts[] = { { "off", AnalyzerSources::off },
                  { "input", AnalyzerSources::input },
                  { "output", AnalyzerSources::output },
                  { " both\n", AnalyzerSources::both },
                  { "Both", std::nullopt },
                  { "", std::nullopt },
                  { "3", std::nullopt },
                  { "input output", std::nullopt } };
    for (const auto& t : texts)
        EXPECT_EQ(AnalyzerChoice::fromFileText(t.text), t.sources) << t.text;
    for (const auto& option : AnalyzerChoice::options())
        EXPECT_EQ(AnalyzerChoice::fromFileText(AnalyzerChoice::toFileText(option.sources)), option.sources);

    // Beside the scale file; the test program's HOME is a scratch folder.
    const auto file = AnalyzerChoice::fileFor("QoEQ");
    EXPECT_EQ(file.getParentDirectory(), qo::core::productFolder("QoEQ"));
    EXPECT_EQ(file.getFileName(), "analyzer.txt");
    // Removing the folder makes load start without any file.
    file.getParentDirectory().deleteRecursively();

    EXPECT_EQ(AnalyzerChoice::load(file), AnalyzerSources::off) << "no file yet";
    ASSERT_TRUE(AnalyzerChoice::save(file, AnalyzerSources::output)) << "the folder is made";
    EXPECT_EQ(file.loadFileAsString(), "output");
    EXPECT_EQ(AnalyzerChoice::load(file), AnalyzerSources::output);
    file.replaceWithText("garbage");
    EXPECT_EQ(AnalyzerChoice::load(file), AnalyzerSources::off);
    file.deleteFile();
    // A folder standing at the file's path makes both reading and writing fail.
    file.getChildFile("inside").create();
    EXPECT_EQ(AnalyzerChoice::load(file), AnalyzerSources::off) << "a folder in its place";
    EXPECT_FALSE(AnalyzerChoice::save(file, AnalyzerSources::both));
    file.deleteRecursively();

    // A default juce::File has no path at all.
    EXPECT_EQ(AnalyzerChoice::load(juce::File()), AnalyzerSources::off);
    EXPECT_FALSE(AnalyzerChoice::save(juce::File(), AnalyzerSources::both));
}

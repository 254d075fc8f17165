/*
 * Keeps the analyzer's input/output choice as a single word in analyzer.txt inside the product
 * folder. Reading tolerates a missing file, an unreadable file or an unknown word by falling back
 * to off. Both directions go through the same option table, so the stored words and the enum stay
 * matched.
 */
#include "plugins/qoeq/AnalyzerChoice.h"

#include "core/ProductFolder.h"

namespace qo::plugins::qoeq::AnalyzerChoice
{

const std::array<Option, 4>& options()
{
    static const std::array<Option, 4> table{ {
        { AnalyzerSources::off, "off", "analyzer off" },
        { AnalyzerSources::input, "input", "analyzer: input" },
        { AnalyzerSources::output, "output", "analyzer: output" },
        { AnalyzerSources::both, "both", "analyzer: input + output" },
    } };
    return table;
}

std::optional<AnalyzerSources> fromFileText(const juce::String& text)
{
    // Trimming lets a file with surrounding whitespace or a trailing newline still match. The
    // comparison is case-sensitive.
    const auto word = text.trim();
    for (const auto& option : options())
        if (word == option.fileText)
            return option.sources;
    return std::nullopt;
}

juce::String toFileText(AnalyzerSources sources)
{
    for (const auto& option : options())
        if (option.sources == sources)
            return option.fileText;
    // A value outside the table is written as the first option's word, "off".
    return options()[0].fileText;
}

juce::File fileFor(const juce::String& productName)
{
    const auto folder = qo::core::productFolder(productName);
    // Without a product folder, an empty File is returned, which load and save both treat as no
    // file.
    return folder == juce::File() ? juce::File() : folder.getChildFile("analyzer.txt");
}

AnalyzerSources load(const juce::File& file)
{
    if (file == juce::File() || !file.existsAsFile())
        return AnalyzerSources::off;

    juce::FileInputStream in(file);
    if (!in.openedOk())
        return AnalyzerSources::off;
    // A word that matches no option reads as off.
    return fromFileText(in.readEntireStreamAsString()).value_or(AnalyzerSources::off);
}

bool save(const juce::File& file, AnalyzerSources sources)
{
    // The parent folder is created first, so a first save works even before the product folder
    // exists.
    if (file == juce::File() || !file.getParentDirectory().createDirectory().wasOk())
        return false;
    // Through a temporary file, so another editor never reads half a word.
    return file.replaceWithText(toFileText(sources));
}

} // namespace qo::plugins::qoeq::AnalyzerChoice

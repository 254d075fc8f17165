#pragma once

#include "plugins/qoeq/AnalyzerTap.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

namespace qo::plugins::qoeq::AnalyzerChoice
{

/** The user's choice of what the spectrum analyzer shows, kept in "analyzer.txt" beside
    "ui-scale.txt" in the product's folder, so every new editor opens with it. The file holds one
    word: "off", "input", "output" or "both". */

/** A choice, its word in the file and its item in the settings menu. */
struct Option
{
    AnalyzerSources sources;
    const char* fileText;
    const char* menuText;
};

/** Off, input, output, both: the menu's order. */
const std::array<Option, 4>& options();

/** The choice a file's text names (blanks around it ignored), or nothing. */
std::optional<AnalyzerSources> fromFileText(const juce::String& text);
juce::String toFileText(AnalyzerSources sources);

/** "analyzer.txt" in productName's folder; File() when the system has no application-data
    folder. */
juce::File fileFor(const juce::String& productName);

/** The choice file holds: off when it is File(), missing, unreadable or names no choice. Message
    thread (reads the file). */
AnalyzerSources load(const juce::File& file);

/** Writes the choice, creating the folder; whether it was written. A file of File() is not
    written. Message thread. */
bool save(const juce::File& file, AnalyzerSources sources);

} // namespace qo::plugins::qoeq::AnalyzerChoice

#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <vector>

namespace qo::plugins::qoeq
{
class Processor;
}

namespace qo::tools
{

/** A command-line option that sets one plug-in parameter, with the range the plug-in gives it. */
struct ParameterOption
{
    juce::String flag;
    juce::String parameterId;
    juce::String unit;
    juce::String description;
    float min = 0.0f;
    float max = 0.0f;
    float defaultValue = 0.0f;
    juce::String note;
};

struct ParseResult;

/** What qoeq-render was asked to do, read from its command line. */
class RenderOptions
{
public:
    static constexpr int defaultBlockSize = 512;
    static constexpr int minBlockSize = 1;
    static constexpr int maxBlockSize = 65536;

    /** The parameter options, with ranges and defaults read from the plug-in itself so the tool
        can never disagree with it. */
    static std::vector<ParameterOption> parameterOptions(qo::plugins::qoeq::Processor& processor);

    /** Parses the arguments after the program name. Relative paths resolve against the current
        working directory. */
    static ParseResult parse(const juce::StringArray& args, const std::vector<ParameterOption>& parameters);

    static juce::String helpText(const std::vector<ParameterOption>& parameters);

    /** Formats a range bound or value the way messages show it: "20", "-4.5". */
    static juce::String formatNumber(double value);

    juce::File input;
    juce::File output;
    /** Plain values by parameter ID; only the parameters given on the command line. */
    std::map<juce::String, float> values;
    bool bypass = false;
    int blockSize = defaultBlockSize;
    /** A factory or user preset loaded before the parameter options apply; empty for none. */
    juce::String preset;
};

/** The outcome of RenderOptions::parse: options, a request for help, or an error. */
struct ParseResult
{
    std::optional<RenderOptions> options;
    bool helpRequested = false;
    bool listPresetsRequested = false;
    bool versionRequested = false;
    /** One line, without the program name; empty unless parsing failed. */
    juce::String error;
};

} // namespace qo::tools

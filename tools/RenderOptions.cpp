/*
 * Turns the render tool's command line into a RenderOptions, a request for help, presets or the
 * version, or a one-line error, and builds the help text. parameterOptions reads each equaliser
 * parameter's flag, range and default from the processor, and both parse and helpText take that
 * list, so validation and the printed ranges come from the same numbers. parse first scans for
 * help-like flags, then walks the arguments once, taking option values, checking numbers through
 * parseNumber and collecting exactly two file names.
 */
#include "tools/RenderOptions.h"

#include "plugins/qoeq/Processor.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace qo::tools
{

namespace ParameterIds = qo::plugins::qoeq::ParameterIds;

namespace
{
    /** Reads a whole argument as a finite number; "3dB", "", "nan" and "inf" are not numbers. */
    std::optional<double> parseNumber(const juce::String& text)
    {
        // from_chars needs a contiguous char range, so the argument is copied into a std::string
        // first; begin and end point into it and stay valid for the whole function.
        const std::string s = text.toStdString();
        const char* begin = s.data();
        const char* end = begin + s.size();

        // from_chars refuses a leading plus sign, which people do type.
        if (begin != end && *begin == '+')
            ++begin;

        double value = 0.0;
        const auto [ptr, ec] = std::from_chars(begin, end, value);

        // Each rejected case: "+" alone leaves begin == end, "3dB" stops with ptr before end, and
        // "inf" or "nan" parse but are not finite; so "+80" gives 80 while "80 Hz" gives nullopt.
        if (begin == end || ec != std::errc() || ptr != end || !std::isfinite(value))
            return std::nullopt;

        return value;
    }

    bool isHelp(const juce::String& arg)
    {
        return arg == "-h" || arg == "--help";
    }

    juce::String rangeText(double min, double max, const juce::String& unit)
    {
        // For example min -18, max 18 and unit "dB" give "-18 to 18 dB"; an empty unit drops the
        // trailing space and unit.
        auto text = RenderOptions::formatNumber(min) + " to " + RenderOptions::formatNumber(max);
        return unit.isEmpty() ? text : text + " " + unit;
    }
} // namespace

juce::String RenderOptions::formatNumber(double value)
{
    char text[32];
    // %g keeps six significant digits and drops trailing zeros: 20 prints "20", -4.5 prints
    // "-4.5", 48000 prints "48000" and 1000000 prints "1e+06".
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

std::vector<ParameterOption> RenderOptions::parameterOptions(qo::plugins::qoeq::Processor& processor)
{
    // Row order here is the order helpText lists the options in; unit and note are literal, while
    // range and default are read from the parameter below.
    const struct
    {
        const char* flag;
        const char* id;
        const char* unit;
        const char* description;
        const char* note;
    } table[] = {
        { "--hpf", ParameterIds::hpf, "Hz", "high-pass frequency", "20 = off" },
        { "--low", ParameterIds::lowGain, "dB", "low shelf gain", "" },
        { "--mid", ParameterIds::midGain, "dB", "bell gain", "" },
        { "--mid-freq", ParameterIds::midFreq, "Hz", "bell frequency", "" },
        { "--high", ParameterIds::highGain, "dB", "high shelf gain", "" },
    };

    std::vector<ParameterOption> options;

    for (const auto& row : table)
    {
        // The id must name a parameter the state manager knows, since the result is used without a
        // null check.
        auto* parameter = processor.stateManager.parameterFor(row.id);
        const auto& range = parameter->getNormalisableRange();

        ParameterOption option;
        option.flag = row.flag;
        option.parameterId = row.id;
        option.unit = row.unit;
        option.description = row.description;
        option.min = range.start;
        option.max = range.end;
        // getDefaultValue is on the normalised 0 to 1 scale, so it is converted back to the plain
        // value a user would type.
        option.defaultValue = parameter->convertFrom0to1(parameter->getDefaultValue());
        option.note = row.note;
        options.push_back(option);
    }

    return options;
}

ParseResult RenderOptions::parse(const juce::StringArray& args, const std::vector<ParameterOption>& parameters)
{
    ParseResult result;

    // Help wins over everything else on the line, as people add it to a failing command.
    for (const auto& arg : args)
    {
        // Arguments after "--" are file names, so a file named "--help" there does not trigger
        // help.
        if (arg == "--")
            break;

        if (isHelp(arg))
        {
            result.helpRequested = true;
            return result;
        }

        if (arg == "--list-presets")
        {
            result.listPresetsRequested = true;
            return result;
        }

        if (arg == "--version")
        {
            result.versionRequested = true;
            return result;
        }
    }

    // Returns a copy of result with only error set; options stays empty because it is assigned
    // just before the successful return.
    const auto fail = [&result](const juce::String& message)
    {
        result.error = message;
        return result;
    };

    RenderOptions options;
    juce::StringArray positional;
    bool optionsEnded = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // A lone "-" and anything not starting with a dash count as file names, as does every
        // argument after "--".
        if (optionsEnded || !arg.startsWith("-") || arg == "-")
        {
            positional.add(arg);
            continue;
        }

        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }

        // Both "--hpf 80" and "--hpf=80".
        auto flag = arg;
        std::optional<juce::String> value;

        // Only long options split on '=': "--hpf=80" gives flag "--hpf" and value "80", and
        // "--preset=a=b" keeps "a=b" as the value.
        if (arg.startsWith("--") && arg.containsChar('='))
        {
            flag = arg.upToFirstOccurrenceOf("=", false, false);
            value = arg.fromFirstOccurrenceOf("=", false, false);
        }

        // Fills value and reports whether one was found; when the value is the next argument it
        // advances i past it, so the outer loop does not read it again.
        const auto takeValue = [&]() -> bool
        {
            // An inline value that is empty, as in "--hpf=", counts as missing.
            if (value.has_value())
                return value->isNotEmpty();

            // A following option means the value was left out, but "-3" is a value.
            if (i + 1 >= args.size() || args[i + 1].startsWith("--"))
                return false;

            value = args[++i];
            return true;
        };

        if (flag == "--bypass")
        {
            // Only the "=" form is refused; bypass never takes the next argument, so in "--bypass
            // 1" the "1" becomes a file name.
            if (value.has_value())
                return fail("--bypass takes no value");

            options.bypass = true;
            continue;
        }

        if (flag == "--preset")
        {
            if (!takeValue())
                return fail("--preset: missing value (a preset name, see --list-presets)");

            options.preset = *value;
            continue;
        }

        if (flag == "--block")
        {
            if (!takeValue())
                return fail("--block: missing value (a block size in samples)");

            const auto number = parseNumber(*value);
            const auto shown = "--block " + *value;

            if (!number.has_value())
                return fail(shown + ": not a number");

            // The whole-number check runs on the parsed value, so "1e3" is accepted as 1000 while
            // "512.5" fails here.
            if (*number != std::floor(*number))
                return fail(shown + ": not a whole number of samples");

            // The limits are compared as doubles before the cast below, so 65536 passes, 65537
            // fails and no out-of-range value reaches static_cast<int>.
            if (*number < minBlockSize || *number > maxBlockSize)
                return fail(shown + ": out of range " + rangeText(minBlockSize, maxBlockSize, "samples"));

            options.blockSize = static_cast<int>(*number);
            continue;
        }

        const ParameterOption* match = nullptr;

        // The last matching entry wins, so a flag listed twice resolves to its later row.
        for (const auto& parameter : parameters)
            if (parameter.flag == flag)
                match = &parameter;

        if (match == nullptr)
            return fail("unknown option '" + flag + "' (see --help)");

        const auto range = rangeText(match->min, match->max, match->unit);

        if (!takeValue())
            return fail(match->flag + ": missing value (" + range + ")");

        const auto number = parseNumber(*value);
        const auto shown = match->flag + " " + *value;

        if (!number.has_value())
            return fail(shown + ": not a number (" + range + ")");

        // Bounds come from the parameter's own range; a value inside it is stored as typed and
        // only lands on the step grid when the renderer sets it.
        if (*number < static_cast<double>(match->min) || *number > static_cast<double>(match->max))
            return fail(shown + ": out of range " + range);

        // A repeated flag overwrites: "--low 3 --low -2" leaves -2 for the low shelf gain.
        options.values[match->parameterId] = static_cast<float>(*number);
    }

    // One file gives "got 1 file argument", three give "got 3 file arguments".
    if (positional.size() != 2)
        return fail("expected IN and OUT, got " + juce::String(positional.size()) + " file argument" +
                    (positional.size() == 1 ? "" : "s") + " (see --help)");

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // getChildFile leaves absolute paths as they are and resolves relative ones against the
    // working directory read once above.
    options.input = cwd.getChildFile(positional[0]);
    options.output = cwd.getChildFile(positional[1]);
    result.options = options;
    return result;
}

juce::String RenderOptions::helpText(const std::vector<ParameterOption>& parameters)
{
    juce::String text;
    text << "Usage: qoeq-render IN OUT [options]\n"
            "\n"
            "Renders the audio file IN through the QoEQ equaliser and writes OUT as a 32-bit float\n"
            "WAV file at IN's sample rate and channel count.\n"
            "\n"
            "IN must be a mono or stereo WAV or AIFF file; FLAC and Ogg Vorbis are not supported.\n"
            "OUT is first written under a temporary name beside it and moved into place only when\n"
            "the render succeeds, so a failed run leaves an existing OUT untouched. OUT must not be\n"
            "IN, nor a link to it.\n"
            "\n"
            "Options (plain values; each lands on the parameter's step grid as a host would set it):\n";

    // Pads the left column to 17 characters so descriptions line up; an empty left side makes a
    // continuation line under the previous description.
    const auto line = [&text](const juce::String& left, const juce::String& right)
    { text << "  " << left.paddedRight(' ', 17) << right << "\n"; };

    for (const auto& p : parameters)
    {
        auto details = rangeText(p.min, p.max, p.unit) + ", default " + formatNumber(p.defaultValue);

        if (p.note.isNotEmpty())
            details << "; " << p.note;

        // For the hpf row the left column reads "--hpf HZ" and the right one gives its
        // description, range, default and the note "20 = off".
        line(p.flag + " " + p.unit.toUpperCase(), p.description + ", " + details);
    }

    line("--bypass", "bypass the equaliser; like the plug-in, it fades to dry over the");
    line("", "first few milliseconds");
    line("--preset NAME", "load a factory or user preset first; the options above then change");
    line("", "single parameters of it (quote names with spaces)");
    line("--list-presets", "list the factory presets, then the user presets, and exit");
    line("--block N", "processing block size in samples, " + rangeText(minBlockSize, maxBlockSize, "") + ", default " +
                          juce::String(defaultBlockSize));
    line("--version", "show the version (the plug-in's) and exit");
    line("-h, --help", "show this help and exit");
    line("--", "end of options; later arguments are file names");

    text << "\n"
            "Options may also be written as --option=VALUE.\n"
            "\n"
            "Standard output, after a successful render: the files, then one line per channel\n"
            "with the levels of the input and of the output:\n"
            "  input  /path/in.wav: 2 channels, 48000 Hz, 96000 samples\n"
            "  output /path/out.wav: 32-bit float WAV, block size 512\n"
            "  input  ch1: peak -6.02 dBFS (0.500000000), rms -9.03 dBFS (0.353553391)\n"
            "  input  ch2: ...\n"
            "  output ch1: ...\n"
            "  output ch2: ...\n"
            "Levels are in dB relative to full scale (1.0) with the linear value in brackets;\n"
            "digital silence reads -inf dBFS.\n"
            "\n"
            "Standard error: errors, one line each, and a progress line for inputs longer than\n"
            "5 seconds.\n"
            "\n"
            "Exit status: 0 on success, 1 if the render failed, 2 for a bad command line.\n";
    return text;
}

} // namespace qo::tools

/*
 * Command-line entry point that builds a qoeq Processor, parses the arguments against its
 * parameters, answers help, version or preset-list requests, and otherwise renders with Renderer;
 * it exits with 0 on success, 2 on bad arguments and 1 when rendering fails.
 */
#include "plugins/qoeq/Processor.h"
#include "tools/RenderOptions.h"
#include "tools/Renderer.h"

#include <iostream>

int main(int argc, char* argv[])
{
    // The parameter tree needs JUCE's message manager; this works without a display.
    const juce::ScopedJuceInitialiser_GUI init;

    using qo::tools::RenderOptions;

    qo::plugins::qoeq::Processor processor;
    const auto parameters = RenderOptions::parameterOptions(processor);

    juce::StringArray args;
    // Starts at 1 to skip the program name in argv[0].
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    const auto parsed = RenderOptions::parse(args, parameters);

    // Informational requests are checked before the parsed options, so they still answer even when
    // the options failed to parse.
    if (parsed.helpRequested)
    {
        std::cout << RenderOptions::helpText(parameters);
        return 0;
    }

    if (parsed.versionRequested)
    {
        std::cout << "qoeq-render " << processor.config.version << "\n";
        return 0;
    }

    if (parsed.listPresetsRequested)
    {
        for (const auto& name : processor.presetManager.getAllPresetNames())
            std::cout << name << "\n";
        return 0;
    }

    if (!parsed.options.has_value())
    {
        std::cerr << "qoeq-render: " << parsed.error << std::endl;
        return 2;
    }

    qo::tools::Renderer renderer(processor, std::cout, std::cerr);

    // An empty string from run means success.
    if (const auto error = renderer.run(*parsed.options); error.isNotEmpty())
    {
        std::cerr << "qoeq-render: " << error << std::endl;
        return 1;
    }

    return 0;
}

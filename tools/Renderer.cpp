/*
 * Renders one input file through the equaliser the way a host would, then reports file details and
 * levels. run wraps render: render does every check, configures the processor, streams the file
 * block by block into a SafeOutputFile through a WavWriter and builds the report into a string.
 * run ends any progress line, then prints that report only when render returned no error.
 * shownPercent is the only state carried between showProgress calls, and run resets it each time.
 */
#include "tools/Renderer.h"

#include "plugins/qoeq/Processor.h"
#include "tools/AudioInput.h"
#include "tools/FileLevels.h"
#include "tools/SafeOutputFile.h"
#include "tools/WavWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <memory>
#include <sys/stat.h>

namespace qo::tools
{

namespace
{
    juce::String quoted(const juce::File& file)
    {
        return "'" + file.getFullPathName() + "'";
    }
} // namespace

Renderer::Renderer(qo::plugins::qoeq::Processor& processorToUse, std::ostream& reportStream,
                   std::ostream& progressStream)
    : processor(processorToUse), report(reportStream), progress(progressStream)
{
}

juce::String Renderer::run(const RenderOptions& options)
{
    // Reset so a second run on the same Renderer starts a fresh progress line; -1 means no
    // percentage has been shown yet.
    shownPercent = -1;
    juce::String reportText;
    // The report is collected rather than printed so that a failure partway through shows only the
    // error, never partial levels.
    const auto error = render(options, reportText);

    // The progress line is finished before anything else reaches the terminal.
    if (shownPercent >= 0)
        progress << "\n" << std::flush;

    if (error.isEmpty())
        report << reportText << std::flush;

    return error;
}

juce::String Renderer::render(const RenderOptions& options, juce::String& reportText)
{
    const auto& inputFile = options.input;

    if (inputFile.isDirectory())
        return "cannot read " + quoted(inputFile) + ": it is a directory";

    if (!inputFile.exists())
        return "cannot read " + quoted(inputFile) + ": no such file";

    // A pipe without a writer would block the open for ever; devices have no end.
    if (struct stat info = {}; ::stat(inputFile.getFullPathName().toRawUTF8(), &info) == 0 && !S_ISREG(info.st_mode))
        return "cannot read " + quoted(inputFile) + ": not a regular file (a pipe, device or socket)";

    SafeOutputFile output(options.output);

    // The destination is checked before any output exists, so refusing an OUT that is IN touches
    // neither file.
    if (auto error = output.check(inputFile); error.isNotEmpty())
        return error;

    auto inputStream = std::make_unique<juce::FileInputStream>(inputFile);

    if (inputStream->failedToOpen())
        return "cannot read " + quoted(inputFile) + ": " + inputStream->getStatus().getErrorMessage();

    auto input = AudioInput::open(std::move(inputStream));
    const auto& reader = input.reader;

    // A null reader with a channel count within JUCE's names means the format was not recognised;
    // a larger declared count falls through to the channel check below.
    if (reader == nullptr && input.declaredChannels <= AudioInput::maxChannelsJuceNames)
        return "cannot read " + quoted(inputFile) + ": not a WAV or AIFF file";

    const int channels = reader != nullptr ? static_cast<int>(reader->numChannels) : input.declaredChannels;

    if (channels < 1 || channels > 2)
        return "cannot render " + quoted(inputFile) + ": it has " + juce::String(channels) +
               " channels; only mono and stereo are supported";

    const double sampleRate = reader->sampleRate;
    const juce::int64 length = input.length;

    // The negated comparison also rejects a NaN sample rate, which a plain less-or-equal test
    // would let through.
    if (!(sampleRate > 0.0) || input.declaredLength < 0)
        return "cannot read " + quoted(inputFile) + ": the file's header is damaged";

    if (length == 0)
        return "cannot render " + quoted(inputFile) + ": it holds no audio";

    // A truncated file is still rendered up to its real length; the warning goes to the progress
    // stream, so the report stays unmixed.
    if (length < input.declaredLength)
        progress << "qoeq-render: warning: " << quoted(inputFile) << " is cut short: its header declares "
                 << input.declaredLength << " samples, the file holds " << length << "; rendering those" << std::endl;

    // Mono runs mono and stereo runs stereo, as in a host.
    const auto channelSet = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(channelSet);
    layout.outputBuses.add(channelSet);

    if (!processor.setBusesLayout(layout))
        return "the equaliser does not accept " + juce::String(channels) + " channels";

    const int blockSize = options.blockSize;
    // The block size given here is the largest block processBlock receives in the loop below.
    processor.setRateAndBufferSizeDetails(sampleRate, blockSize);

    // The name as --list-presets shows it, loaded from the listed preset's own file.
    if (options.preset.isNotEmpty())
    {
        const auto entry = processor.presetManager.findEntry(options.preset);
        if (!entry.has_value())
            return "unknown preset '" + options.preset + "' (see --list-presets)";

        if (!processor.presetManager.loadEntry(*entry))
            return "cannot load preset '" + options.preset + "' from " + quoted(entry->file) +
                   ": not a readable preset file";
    }

    // A host's parameter change: the plain value lands on the parameter's grid.
    for (const auto& [id, value] : options.values)
    {
        // Runs after the preset has loaded, so command-line values change single parameters of it
        // instead of being replaced by it.
        auto* parameter = processor.stateManager.parameterFor(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }

    // Bypass is set on every run, to 1 or 0, after the preset, so the command line alone decides
    // it.
    processor.getBypassParameter()->setValueNotifyingHost(options.bypass ? 1.0f : 0.0f);

    juce::String error;
    // The output is opened only after preset and layout errors are ruled out, so those failures
    // never create a temporary file.
    auto outputStream = output.open(error);

    if (outputStream == nullptr)
        return error;

    // Owned by the writer once it exists; kept in view for its error status.
    auto* fileStream = outputStream.get();
    std::unique_ptr<juce::OutputStream> stream = std::move(outputStream);
    // On success create moves the stream into the writer and leaves stream null; fileStream stays
    // usable while writer lives.
    auto writer = WavWriter::create(stream, sampleRate, channels, 32);

    if (writer == nullptr)
        return "cannot write a 32-bit float WAV file at " + RenderOptions::formatNumber(sampleRate) + " Hz";

    // A failed stream status gives the system's message; a write that failed without one is
    // reported as a short write.
    const auto writeError = [&]
    {
        const auto status = fileStream->getStatus();
        return "cannot write " + quoted(output.getDestination()) + ": " +
               (status.failed() ? status.getErrorMessage() : juce::String("short write (disk full?)"));
    };

    processor.prepareToPlay(sampleRate, blockSize);
    // releaseResources runs on every return from here on, including read and write errors inside
    // the loop.
    const juce::ScopeGuard release{ [this] { processor.releaseResources(); } };

    FileLevels inputLevels(channels);
    FileLevels outputLevels(channels);
    juce::AudioBuffer<float> buffer(channels, blockSize);
    juce::MidiBuffer midi;
    // At 48000 Hz the threshold is 240000 samples, so a 5-second file shows no progress and a
    // 6-second one does.
    const bool showsProgress = static_cast<double>(length) > progressThresholdSeconds * sampleRate;

    for (juce::int64 position = 0; position < length;)
    {
        // With length 1000 and block size 512 this gives n = 512, then 488, and the loop ends at
        // position 1000.
        const int n = static_cast<int>(std::min<juce::int64>(blockSize, length - position));
        // The last block is shorter, as a host's can be; this views the first n samples.
        juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), channels, 0, n);

        if (!reader->read(&block, 0, n, position, true, true))
            return "cannot read " + quoted(inputFile) + " at sample " + juce::String(position);

        // Input levels are measured before processBlock changes the block in place, output levels
        // after it.
        inputLevels.add(block);
        processor.processBlock(block, midi);
        outputLevels.add(block);

        if (!writer->writeFromAudioSampleBuffer(block, 0, n))
            return writeError();

        position += n;

        if (showsProgress)
            showProgress(position, length);
    }

    // flush lets the writer finish the file; its failure is reported the same way as a failed
    // block write.
    if (!writer->flush())
        return writeError();

    writer.reset(); // closes the file before it is moved into place

    // commit runs only once the writer has closed the file; if it fails, the SafeOutputFile
    // destructor removes the temporary.
    if (auto commitError = output.commit(); commitError.isNotEmpty())
        return commitError;

    reportText << "input  " << inputFile.getFullPathName() << ": " << channels
               << (channels == 1 ? " channel, " : " channels, ") << RenderOptions::formatNumber(sampleRate) << " Hz, "
               << juce::String(length) << " samples\n"
               << "output " << output.getDestination().getFullPathName() << ": 32-bit float WAV, block size "
               << blockSize << "\n"
               << inputLevels.report("input") << outputLevels.report("output");
    return {};
}

void Renderer::showProgress(juce::int64 done, juce::int64 total)
{
    // Integer percent: 96000 of 960000 samples gives 10; repeated values are skipped, so at most
    // 101 updates are drawn, each overwriting the last through the carriage return.
    const int percent = static_cast<int>(done * 100 / total);

    if (percent == shownPercent)
        return;

    shownPercent = percent;
    progress << "\rqoeq-render: rendering " << percent << "%" << std::flush;
}

} // namespace qo::tools

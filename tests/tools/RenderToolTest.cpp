/*
 * Runs the qoeq-render command-line tool as a separate process and checks what it prints, its exit
 * code and what it leaves on disk. Each test works in its own temporary directory: runTool starts
 * the tool there so IN and OUT resolve inside it, and snapshot proves a refused or failed run
 * changed nothing. Good renders must match, bit for bit, processInProcess, which drives the
 * plug-in's Processor block by block. Other tests build malformed WAV, RF64 and AIFF files with
 * FileBytes, bound memory, file size or time through a shell prefix, and fork the tool to stop it
 * by signal.
 */
#include "plugins/qoeq/Processor.h"
#include "tests/tools/TestAudio.h"
#include "tests/tools/ToolProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

using qo::tests::TestAudio;
using qo::tests::ToolProcess;
using qo::tests::ToolRun;

namespace
{
// The binary every test runs, at the path the QOEQ_RENDER_TOOL macro names.
const juce::File tool(QOEQ_RENDER_TOOL);

/** A fresh directory per test, removed afterwards. */
class ScratchDirectory
{
public:
    ScratchDirectory() : dir(makeDirectory()) {}

    // false: symbolic links inside, such as link.wav, are removed without following them to their
    // targets.
    ~ScratchDirectory() { dir.deleteRecursively(false); }

    juce::File file(const juce::String& name) const { return dir.getChildFile(name); }

    /** Every file's name and content, hidden ones included. */
    std::map<juce::String, juce::MemoryBlock> snapshot() const
    {
        // Keyed by the path relative to dir, so comparing two snapshots catches any file created,
        // removed or rewritten below it, a hidden temporary included.
        std::map<juce::String, juce::MemoryBlock> files;

        for (const auto& f : dir.findChildFiles(juce::File::findFiles, true))
        {
            juce::MemoryBlock data;
            f.loadFileAsData(data);
            files[f.getRelativePathFrom(dir)] = data;
        }

        return files;
    }

    const juce::File dir;

private:
    static juce::File makeDirectory()
    {
        // mkdtemp: a name no parallel test run can share.
        auto pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                           .getChildFile("qoeq-render-test-XXXXXX")
                           .getFullPathName()
                           .toStdString();
        // mkdtemp rewrites the XXXXXX in place, hence the writable std::string; on failure the
        // directory is a default File.
        const char* made = ::mkdtemp(pattern.data());
        return made != nullptr ? juce::File(made) : juce::File();
    }
};

ToolRun runTool(const ScratchDirectory& scratch, const juce::StringArray& args)
{
    // The scratch directory is the tool's working directory, so relative names in args resolve
    // inside it.
    return ToolProcess::run(tool, args, scratch.dir);
}

/** Bit for bit, from firstSample on. */
testing::AssertionResult bitIdentical(const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected,
                                      int firstSample = 0)
{
    // describeDifference is empty when the buffers agree from firstSample on; otherwise its text
    // becomes the failure message.
    if (const auto difference = TestAudio::describeDifference(actual, expected, firstSample); difference.isNotEmpty())
        return testing::AssertionFailure() << difference;

    return testing::AssertionSuccess();
}

//==============================================================================
struct BadInvocation
{
    const char* label;
    std::vector<const char*> args;
    const char* expectedPhrase;
};

// Lets gtest print a case by its label instead of its bytes.
void PrintTo(const BadInvocation& c, std::ostream* os)
{
    *os << c.label;
}

// Each args list is the whole command line after the program name, and the phrase must appear in
// the tool's single line on standard error. in.wav, old.wav, three.wav, notes.txt, link.wav,
// hard.wav and folder are made before each run; missing.wav and nowhere/ never exist. HighBelow
// passes the --high=-20 form, which the message quotes back as "--high -20".
const BadInvocation badInvocations[] = {
    { "MissingInput", { "missing.wav", "out.wav" }, "missing.wav': no such file" },
    { "TextInput", { "notes.txt", "out.wav" }, "notes.txt': not a WAV or AIFF file" },
    { "ThreeChannels", { "three.wav", "out.wav" }, "has 3 channels; only mono and stereo" },
    { "HpfAbove", { "in.wav", "out.wav", "--hpf", "600" }, "--hpf 600: out of range 20 to 500 Hz" },
    { "HpfBelow", { "in.wav", "out.wav", "--hpf", "19.9" }, "--hpf 19.9: out of range 20 to 500 Hz" },
    { "LowAbove", { "in.wav", "out.wav", "--low", "12.5" }, "--low 12.5: out of range -12 to 12 dB" },
    { "MidBelow", { "in.wav", "out.wav", "--mid", "-13" }, "--mid -13: out of range -12 to 12 dB" },
    { "MidFreqAbove", { "in.wav", "out.wav", "--mid-freq", "9000" }, "--mid-freq 9000: out of range 200 to 8000 Hz" },
    { "HighBelow", { "in.wav", "out.wav", "--high=-20" }, "--high -20: out of range -12 to 12 dB" },
    { "Word", { "in.wav", "out.wav", "--low", "loud" }, "--low loud: not a number" },
    { "Suffix", { "in.wav", "out.wav", "--mid-freq", "2k" }, "--mid-freq 2k: not a number" },
    { "NaN", { "in.wav", "out.wav", "--high", "nan" }, "--high nan: not a number" },
    { "UnknownOption", { "in.wav", "out.wav", "--gain", "3" }, "unknown option '--gain'" },
    { "MissingValueAtEnd", { "in.wav", "out.wav", "--hpf" }, "--hpf: missing value" },
    { "MissingValueBeforeOption", { "in.wav", "out.wav", "--low", "--high", "2" }, "--low: missing value" },
    { "ValueForBypass", { "in.wav", "out.wav", "--bypass=on" }, "--bypass takes no value" },
    { "BlockZero", { "in.wav", "out.wav", "--block", "0" }, "--block 0: out of range 1 to 65536" },
    { "BlockTooLarge", { "in.wav", "out.wav", "--block", "65537" }, "--block 65537: out of range 1 to 65536" },
    { "BlockFraction", { "in.wav", "out.wav", "--block", "1.5" }, "--block 1.5: not a whole number" },
    { "OneFile", { "in.wav" }, "expected IN and OUT, got 1 file argument" },
    { "ThreeFiles", { "in.wav", "out.wav", "more.wav" }, "expected IN and OUT, got 3 file arguments" },
    { "OutIsIn", { "in.wav", "in.wav" }, "is the same file as IN" },
    { "OutLinksToIn", { "in.wav", "link.wav" }, "/link.wav' is the same file as IN '" },
    { "OutHardLinkedToIn", { "in.wav", "hard.wav" }, "/hard.wav' is the same file as IN '" },
    { "InLinksToOut", { "link.wav", "in.wav" }, "is the same file as IN" },
    { "OutIsDirectory", { "in.wav", "folder" }, "folder': it is a directory" },
    { "OutInMissingDirectory", { "in.wav", "nowhere/out.wav" }, "out.wav': no such directory" },
    // Checks run before anything is written, so an earlier OUT survives a refused run.
    { "UnknownPreset", { "in.wav", "out.wav", "--preset", "No Such Preset" }, "unknown preset 'No Such Preset'" },
    { "PresetWithoutName", { "in.wav", "out.wav", "--preset" }, "--preset: missing value" },
    { "ExistingOutKept", { "in.wav", "old.wav", "--mid", "99" }, "--mid 99: out of range" },
};

// An empty fixture, there only to run the test once per entry of badInvocations.
class RenderToolRefuses : public testing::TestWithParam<BadInvocation>
{
};

TEST_P(RenderToolRefuses, WithOneLineAndNoOutput)
{
    ScratchDirectory scratch;
    const auto stereo = TestAudio::makeSignal(2, 4800, 48000.0, 1);
    ASSERT_TRUE(TestAudio::write(scratch.file("in.wav"), stereo, 48000.0));
    // Written at 16 bits while the tool writes 32-bit float, so an OUT replaced even by the same
    // audio would differ from the snapshot.
    ASSERT_TRUE(TestAudio::write(scratch.file("old.wav"), stereo, 48000.0, 16));
    ASSERT_TRUE(TestAudio::write(scratch.file("three.wav"), TestAudio::makeSignal(3, 4800, 48000.0, 2), 48000.0));
    ASSERT_TRUE(scratch.file("notes.txt").replaceWithText("not audio\n"));
    // link.wav is a symbolic link to in.wav and hard.wav a second name for the same file, so both
    // must be recognised as IN even though their names differ.
    ASSERT_TRUE(scratch.file("in.wav").createSymbolicLink(scratch.file("link.wav"), false));
    ASSERT_EQ(::link(scratch.file("in.wav").getFullPathName().toRawUTF8(),
                     scratch.file("hard.wav").getFullPathName().toRawUTF8()),
              0);
    ASSERT_TRUE(scratch.file("folder").createDirectory());
    // Taken after all the setup, so it holds exactly what the tool found.
    const auto before = scratch.snapshot();

    juce::StringArray args;
    for (const auto* arg : GetParam().args)
        args.add(arg);

    const auto result = runTool(scratch, args);

    EXPECT_NE(result.exitCode, 0);
    // Exactly one line: it ends with a newline, that newline is the only one, and no carriage
    // return, such as a progress line's, appears.
    EXPECT_TRUE(result.err.endsWith("\n") && result.err.indexOfChar('\n') == result.err.length() - 1 &&
                !result.err.containsChar('\r'))
        << "not exactly one line: [" << result.err << "]";
    EXPECT_TRUE(result.err.contains(GetParam().expectedPhrase)) << result.err;
    EXPECT_TRUE(result.err.startsWith("qoeq-render: ")) << result.err;
    // Nothing on standard output when the tool refuses.
    EXPECT_EQ(result.out, "");
    // Nothing created, nothing changed, no temporary file left behind.
    EXPECT_TRUE(scratch.snapshot() == before);
}

// Names each case by its label, so every label must be a distinct, valid test name.
INSTANTIATE_TEST_SUITE_P(Cases, RenderToolRefuses, testing::ValuesIn(badInvocations),
                         [](const testing::TestParamInfo<BadInvocation>& info)
                         { return std::string(info.param.label); });

TEST(RenderTool, HelpShowsUsageRangesAndDefaults)
{
    ScratchDirectory scratch;

    for (const char* flag : { "--help", "-h" })
    {
        // The scratch directory is empty, so in.wav does not exist; help still wins, with exit
        // code 0 and nothing on standard error.
        const auto result = runTool(scratch, { "in.wav", flag });
        EXPECT_EQ(result.exitCode, 0) << flag;
        EXPECT_EQ(result.err, "") << flag;

        for (const char* phrase : { "Usage: qoeq-render IN OUT", "--hpf HZ", "20 to 500 Hz, default 20; 20 = off",
                                    "--mid-freq HZ", "200 to 8000 Hz, default 1000", "-12 to 12 dB, default 0",
                                    "--bypass", "--block N", "1 to 65536, default 512", "FLAC", "--version" })
            EXPECT_TRUE(result.out.contains(phrase)) << flag << " lacks " << phrase;
    }
}

TEST(RenderTool, VersionIsTheProducts)
{
    ScratchDirectory scratch;
    const auto before = scratch.snapshot();

    // Wins over the rest of the line, as --help does; the manual page is made from this output.
    const auto result = runTool(scratch, { "in.wav", "out.wav", "--version" });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "qoeq-render " QOEQ_VERSION "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(scratch.snapshot() == before);
}

TEST(RenderTool, AFailedWriteLeavesTheEarlierOutputAlone)
{
    ScratchDirectory scratch;
    // 4 s of stereo float is 1.5 MB of output, three times what the file size limit lets through.
    ASSERT_TRUE(TestAudio::write(scratch.file("in.wav"), TestAudio::makeSignal(2, 192000, 48000.0, 5), 48000.0));
    // 192000 stereo frames of 4-byte float are 1,536,000 bytes, while ulimit -f 1000 lets through
    // 1000·512 = 512,000.
    ASSERT_TRUE(scratch.file("out.wav").replaceWithText("an earlier render\n"));
    const auto before = scratch.snapshot();

    // An ignored SIGXFSZ stays ignored across exec, so writing past the limit fails with EFBIG
    // instead of killing the tool; dash counts the limit in 512-byte blocks.
    const auto result = ToolProcess::run(tool, { "in.wav", "out.wav" }, scratch.dir, "ulimit -f 1000; trap '' XFSZ");

    // Exactly 1: the tool reports the failed write and exits normally, rather than dying of
    // SIGXFSZ.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.startsWith("qoeq-render: cannot write ")) << result.err;
    EXPECT_EQ(result.err.indexOfChar('\n'), result.err.length() - 1) << result.err;
    EXPECT_TRUE(scratch.snapshot() == before) << "the earlier OUT changed or a temporary file was left";
}

//==============================================================================
struct GoodRender
{
    const char* label;
    int numChannels;
    double sampleRate;
    int blockSize;
    // Parameter ids with plain values, applied to the reference; args tell the tool the same
    // settings.
    std::vector<std::pair<const char*, float>> values;
    bool bypass;
    std::vector<const char*> args;
    // Defaults to no preset, so entries without one can leave it out of their braces.
    const char* preset = nullptr;
};

void PrintTo(const GoodRender& c, std::ostream* os)
{
    *os << c.label;
}

// MonoDefaultBlock passes no --block, so the tool's default must be its blockSize of 512; it also
// uses the --mid-freq=700 form and a leading +. BypassedStereo sets a gain that bypass must keep
// out of the output once the fade is over.
const GoodRender goodRenders[] = {
    { "AllStagesStereo",
      2,
      48000.0,
      256,
      { { "hpf", 80.0f }, { "lowGain", 3.0f }, { "midGain", -4.5f }, { "midFreq", 2500.0f }, { "highGain", 2.0f } },
      false,
      { "--hpf", "80", "--low", "3", "--mid", "-4.5", "--mid-freq", "2500", "--high", "2", "--block", "256" } },
    { "MonoDefaultBlock",
      1,
      44100.0,
      512,
      { { "hpf", 150.0f }, { "midGain", 6.0f }, { "midFreq", 700.0f }, { "highGain", -3.25f } },
      false,
      { "--mid-freq=700", "--hpf", "150", "--mid", "+6", "--high", "-3.25" } },
    { "BypassedStereo",
      2,
      48000.0,
      100,
      { { "lowGain", 9.0f } },
      true,
      { "--low", "9", "--bypass", "--block", "100" } },
    // A preset first, then single options change it.
    { "FactoryPresetThenOption",
      2,
      48000.0,
      512,
      { { "highGain", 1.0f } },
      false,
      { "--preset", "Creative - Telephone", "--high", "1" },
      "Creative - Telephone" },
    { "UserPreset", 1, 44100.0, 512, {}, false, { "--preset", "My Bright Mix" }, "My Bright Mix" },
};

/** The user preset the tool finds under the scratch HOME that the test program set. */
void saveUserPreset()
{
    // A Processor of its own, used only to write the preset file the tool will find.
    qo::plugins::qoeq::Processor processor;
    for (const auto& [id, value] : { std::pair{ "hpf", 120.0f }, { "highGain", 4.5f }, { "midFreq", 3300.0f } })
    {
        auto* parameter = processor.stateManager.parameterFor(id);
        // setValueNotifyingHost takes a normalised value from 0 to 1, so the plain value goes
        // through the parameter's own range first.
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }
    // An ASSERT in a void helper returns only from the helper; callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(processor.presetManager.savePreset("My Bright Mix"));
}

/** The reference: the same processing done here, in this process, as a host would. */
juce::AudioBuffer<float> processInProcess(const GoodRender& c, const juce::AudioBuffer<float>& input)
{
    qo::plugins::qoeq::Processor processor;
    const int channels = input.getNumChannels();
    // Input and output both get the file's channel count, with the case's rate and block size.
    processor.setPlayConfigDetails(channels, channels, c.sampleRate, c.blockSize);

    // The preset first, then the explicit values over it, then bypass: the precedence the tool's
    // command line follows.
    if (c.preset != nullptr && !processor.presetManager.loadPreset(c.preset))
        ADD_FAILURE() << "the reference cannot load " << c.preset;

    for (const auto& [id, value] : c.values)
    {
        auto* parameter = processor.stateManager.parameterFor(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }

    if (c.bypass)
        processor.getBypassParameter()->setValueNotifyingHost(1.0f);

    // Prepared after every setting is in place.
    processor.prepareToPlay(c.sampleRate, c.blockSize);

    juce::AudioBuffer<float> output(input);
    juce::MidiBuffer midi;

    for (int start = 0; start < output.getNumSamples(); start += c.blockSize)
    {
        const int n = std::min(c.blockSize, output.getNumSamples() - start);
        // Refers to output's own channels from start without copying, so processBlock works in
        // place; blocks are blockSize long except the last, e.g. 12345 samples in blocks of 512
        // end with 57.
        juce::AudioBuffer<float> block(output.getArrayOfWritePointers(), channels, start, n);
        processor.processBlock(block, midi);
    }

    return output;
}

class RenderToolRenders : public testing::TestWithParam<GoodRender>
{
};

TEST_P(RenderToolRenders, AsTheProcessorDoesInProcess)
{
    const auto& c = GetParam();
    ScratchDirectory scratch;
    // Saved for every case so that UserPreset finds it; ASSERT_NO_FATAL_FAILURE stops here if the
    // helper's ASSERT failed.
    ASSERT_NO_FATAL_FAILURE(saveUserPreset());
    // Not a whole number of blocks, so the last one is short.
    const auto input = TestAudio::makeSignal(c.numChannels, 12345, c.sampleRate, 7);
    ASSERT_TRUE(TestAudio::write(scratch.file("in.wav"), input, c.sampleRate));

    juce::StringArray args{ "in.wav", "out.wav" };
    for (const auto* arg : c.args)
        args.add(arg);

    const auto result = runTool(scratch, args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "") << "a short file renders quietly";

    const auto rendered = TestAudio::read(scratch.file("out.wav"));
    ASSERT_TRUE(rendered.has_value());
    EXPECT_EQ(rendered->sampleRate, c.sampleRate);
    // 32-bit float whatever the input held.
    EXPECT_EQ(rendered->bitsPerSample, 32);
    EXPECT_TRUE(rendered->isFloat);

    const auto expected = processInProcess(c, input);
    EXPECT_TRUE(bitIdentical(rendered->buffer, expected));

    if (c.bypass)
    {
        // The soft bypass fades to dry over 30 ms; from then on the input passes untouched.
        const int fadeEnd = static_cast<int>(std::ceil(0.03 * c.sampleRate));
        EXPECT_TRUE(bitIdentical(rendered->buffer, input, fadeEnd));
    }
    else
    {
        // The settings must have reached the processing.
        EXPECT_FALSE(bitIdentical(rendered->buffer, input));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderToolRenders, testing::ValuesIn(goodRenders),
                         [](const testing::TestParamInfo<GoodRender>& info) { return std::string(info.param.label); });

//==============================================================================
struct Levels
{
    double peak = 0.0;
    double rms = 0.0;
};

/** The plug-in meters' measure over a whole channel: each square in single precision, the sum in
    double precision. */
Levels levelsOf(const juce::AudioBuffer<float>& buffer, int channel)
{
    Levels levels;
    double sum = 0.0;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const float x = buffer.getSample(channel, i);
        levels.peak = std::max(levels.peak, double(std::abs(x)));
        // The square is rounded to float before it is widened, so the printed linear values can be
        // compared within 1e-9.
        sum += double(x * x);
    }

    levels.rms = std::sqrt(sum / buffer.getNumSamples());
    return levels;
}

TEST(RenderTool, PrintsTheFilesLevelsAndShowsProgressOnLongFiles)
{
    ScratchDirectory scratch;
    constexpr double rate = 48000.0;
    // Longer than the 5 s after which progress shows.
    const auto input = TestAudio::makeSignal(2, static_cast<int>(6.0 * rate), rate, 3);
    ASSERT_TRUE(TestAudio::write(scratch.file("in.wav"), input, rate));

    const auto result = runTool(scratch, { "in.wav", "out.wav", "--low", "6", "--high", "-6" });
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const auto output = TestAudio::read(scratch.file("out.wav"));
    ASSERT_TRUE(output.has_value());

    const std::pair<const char*, const juce::AudioBuffer<float>*> files[] = { { "input", &input },
                                                                              { "output", &output->buffer } };
    const auto lines = juce::StringArray::fromLines(result.out);

    for (const auto& [label, buffer] : files)
    {
        for (int c = 0; c < 2; ++c)
        {
            // Labels are padded to six characters, so the prefixes read "input  ch1: " and "output
            // ch1: ".
            const auto prefix = juce::String(label).paddedRight(' ', 6) + " ch" + juce::String(c + 1) + ": ";
            juce::String line;
            // If several lines match, the last one is used.
            for (const auto& l : lines)
                if (l.startsWith(prefix))
                    line = l;

            ASSERT_TRUE(line.isNotEmpty()) << "no line for " << prefix << " in:\n" << result.out;

            // "peak -6.02 dBFS (0.500000000), rms -9.03 dBFS (0.353553391)"
            const auto tokens = juce::StringArray::fromTokens(
                line.fromFirstOccurrenceOf(": ", false, false).removeCharacters("(),"), " ", "");
            // With "(", ")" and "," removed the text splits into peak, dB, dBFS, linear, rms, dB,
            // dBFS, linear, so each dB value sits at index and its linear value two places further
            // on.
            ASSERT_EQ(tokens.size(), 8) << line;
            ASSERT_EQ(tokens[0], "peak");
            ASSERT_EQ(tokens[4], "rms");

            const auto expected = levelsOf(*buffer, c);
            const std::pair<int, double> checks[] = { { 1, expected.peak }, { 5, expected.rms } };

            for (const auto& [index, linear] : checks)
            {
                EXPECT_NEAR(tokens[index + 2].getDoubleValue(), linear, 1.0e-9) << line;
                // dB is printed with two decimals, so half of 0.01 plus a little slack.
                EXPECT_NEAR(tokens[index].getDoubleValue(), 20.0 * std::log10(linear), 0.0051) << line;
            }
        }
    }

    // One progress line, rewritten in place and finished with a newline.
    EXPECT_TRUE(result.err.startsWith("\rqoeq-render: rendering ")) << result.err;
    // The percentage ends at 100 before the single closing newline.
    EXPECT_TRUE(result.err.endsWith(" 100%\n")) << result.err;
    EXPECT_EQ(result.err.indexOfChar('\n'), result.err.length() - 1) << result.err;
}

/** Hand-made audio files: chunk by chunk, in either byte order. */
struct FileBytes
{
    // Appends exactly four characters, a chunk id, with no terminator.
    FileBytes& text(const char* fourCharacters)
    {
        bytes.append(fourCharacters, 4);
        return *this;
    }

    // Writes the low size bytes of value, least significant first; be writes the same bytes most
    // significant first.
    FileBytes& le(juce::uint64 value, int size)
    {
        for (int i = 0; i < size; ++i)
            byte(juce::uint8(value >> (8 * i)));
        return *this;
    }

    FileBytes& be(juce::uint64 value, int size)
    {
        for (int i = size; --i >= 0;)
            byte(juce::uint8(value >> (8 * i)));
        return *this;
    }

    FileBytes& byte(juce::uint8 b)
    {
        bytes.append(&b, 1);
        return *this;
    }

    /** 16-bit frames of a ramp, both channels. */
    FileBytes& frames(int count, int channels, bool bigEndian = false)
    {
        // Each sample is (i·7) mod 30000 as 16 bits, i counting samples across all channels: a
        // ramp that wraps before reaching 30000.
        for (int i = 0; i < count * channels; ++i)
            bigEndian ? be(juce::uint64(i * 7 % 30000), 2) : le(juce::uint64(i * 7 % 30000), 2);
        return *this;
    }

    /** "fmt " of 16-bit PCM at 48 kHz. */
    FileBytes& pcmFormat(int channels)
    {
        // The 16-byte PCM layout: format tag 1, channel count, 48000 Hz, 48000·2·channels bytes
        // per second, 2·channels bytes per frame, 16 bits.
        return text("fmt ")
            .le(16, 4)
            .le(1, 2)
            .le(juce::uint64(channels), 2)
            .le(48000, 4)
            .le(juce::uint64(48000 * 2 * channels), 4)
            .le(juce::uint64(2 * channels), 2)
            .le(16, 2);
    }

    juce::MemoryBlock bytes;
};

struct BadAudioFile
{
    const char* label;
    juce::MemoryBlock bytes;
    int exitCode;
    const char* phrase; // in standard error
    // Negative when the run must leave no OUT at all.
    int samples;        // in the output, when written
};

TEST(RenderTool, ReadsOnlyWhatTheFileHolds)
{
    // 2^62 bytes, far beyond any file the test writes or any allocation the bound allows.
    const juce::uint64 huge = juce::uint64(1) << 62;
    const int framesHeld = 4800;

    // AIFF's sample rate is an 80-bit float: 48000 Hz.
    const auto aiffRate = [](FileBytes& f) -> FileBytes& { return f.be(0x400EBB80, 4).be(0, 4).be(0, 2); };
    FileBytes aiff;
    // COMM declares 2 channels, 0x01000000 = 16777216 frames and 16 bits; FORM and SSND declare
    // sizes near 2 GB, yet only 4800 frames follow.
    aiff.text("FORM").be(0x7ffffff0, 4).text("AIFF").text("COMM").be(18, 4).be(2, 2).be(0x01000000, 4).be(16, 2);
    aiffRate(aiff).text("SSND").be(0x7fffff00, 4).be(0, 4).be(0, 4).frames(framesHeld, 2, true);

    // RF64's ds64 chunk of 28 bytes holds the RIFF size, data size and sample count, 8 bytes each,
    // and a 4-byte table length; the 0xffffffff sizes defer to it. 0x10000000 data bytes at 4
    // bytes per stereo frame declare 67108864 frames. "no data chunk" has RIFF size 28, "WAVE"
    // plus the 24-byte fmt chunk. A bext chunk placed before data declares a size reaching past
    // the audio, so no audio is found. Block align 400 is 200 channels of 2 bytes.
    const BadAudioFile cases[] = {
        { "RF64 declaring 2^62 bytes",
          FileBytes()
              .text("RF64")
              .le(0xffffffff, 4)
              .text("WAVE")
              .text("ds64")
              .le(28, 4)
              .le(huge, 8)
              .le(huge, 8)
              .le(huge / 4, 8)
              .le(0, 4)
              .pcmFormat(2)
              .text("data")
              .le(0xffffffff, 4)
              .frames(100, 2)
              .bytes,
          0, "is cut short: its header declares", 100 },
        { "WAV declaring 0x10000000 bytes",
          FileBytes()
              .text("RIFF")
              .le(0x10000024, 4)
              .text("WAVE")
              .pcmFormat(2)
              .text("data")
              .le(0x10000000, 4)
              .frames(framesHeld, 2)
              .bytes,
          0, "declares 67108864 samples, the file holds 4800", framesHeld },
        { "header declaring audio it does not hold",
          FileBytes().text("RIFF").le(36 + 9600, 4).text("WAVE").pcmFormat(2).text("data").le(9600, 4).bytes, 1,
          "holds no audio", -1 },
        { "no data chunk", FileBytes().text("RIFF").le(28, 4).text("WAVE").pcmFormat(2).bytes, 1, "holds no audio",
          -1 },
        { "2 GB metadata chunk after the audio",
          FileBytes()
              .text("RIFF")
              .le(0xfffffff0, 4)
              .text("WAVE")
              .pcmFormat(2)
              .text("data")
              .le(framesHeld * 4, 4)
              .frames(framesHeld, 2)
              .text("bext")
              .le(0x7ffffff0, 4)
              .frames(150, 2)
              .bytes,
          0, "", framesHeld },
        { "2 GB metadata chunk taking the audio with it",
          FileBytes()
              .text("RIFF")
              .le(0xfffffff0, 4)
              .text("WAVE")
              .pcmFormat(2)
              .text("bext")
              .le(0x7ffffff0, 4)
              .frames(150, 2)
              .text("data")
              .le(framesHeld * 4, 4)
              .frames(framesHeld, 2)
              .bytes,
          1, "holds no audio", -1 },
        { "AIFF declaring 2 GB", aiff.bytes, 0, "declares 16777216 samples, the file holds 4800", framesHeld },
        // JUCE's reader gives each channel the mask leaves out a type of its own, and has none past
        // 128 of them (the undefined behaviour sanitizer stops it there; found by fuzzing).
        { "extensible WAV declaring 200 channels",
          FileBytes()
              .text("RIFF")
              .le(4 + 48 + 8 + 4000, 4)
              .text("WAVE")
              .text("fmt ")
              .le(40, 4)
              .le(0xfffe, 2)
              .le(200, 2)
              .le(48000, 4)
              .le(48000 * 400, 4)
              .le(400, 2)
              .le(16, 2)
              .le(22, 2)
              .le(16, 2)
              .le(0, 4)
              .le(1, 4)
              .le(0, 2)
              .le(0x10, 2)
              .be(0x800000aa00389b71, 8)
              .text("data")
              .le(4000, 4)
              .frames(1000, 2)
              .bytes,
          1, "it has 200 channels; only mono and stereo", -1 },
    };

    // Memory as a small machine has it: an allocation sized by a chunk's header fails here.
    // AddressSanitizer reserves terabytes of address space at start, so it gets the same bound as
    // its own largest allocation instead of an address-space limit.
#if defined(__SANITIZE_ADDRESS__)
    const char* smallMachine = "export ASAN_OPTIONS=\"$ASAN_OPTIONS:max_allocation_size_mb=1500\"; "
                               "set -- timeout 120 \"$@\"";
#else
    // ulimit -v counts kilobytes, about 1.5 GB of address space; set -- makes timeout 120 the
    // command, with the original command as its arguments, so a run that hangs ends within two
    // minutes.
    const char* smallMachine = "ulimit -v 1500000; set -- timeout 120 \"$@\"";
#endif

    for (const auto& c : cases)
    {
        ScratchDirectory scratch;
        ASSERT_TRUE(scratch.file("in.wav").replaceWithData(c.bytes.getData(), c.bytes.getSize()));

        const auto result = ToolProcess::run(tool, { "in.wav", "out.wav" }, scratch.dir, smallMachine);

        EXPECT_EQ(result.exitCode, c.exitCode) << c.label << ": " << result.err;
        // The empty phrase of the metadata-after-audio case is contained in any output.
        EXPECT_TRUE(result.err.contains(c.phrase)) << c.label << ": " << result.err;

        if (c.samples < 0)
        {
            EXPECT_FALSE(scratch.file("out.wav").exists()) << c.label;
            continue;
        }

        const auto output = TestAudio::read(scratch.file("out.wav"));
        ASSERT_TRUE(output.has_value()) << c.label;
        EXPECT_EQ(output->buffer.getNumSamples(), c.samples) << c.label;
        // Standard output names the count read, e.g. " 4800 samples".
        EXPECT_TRUE(result.out.contains(" " + juce::String(c.samples) + " samples")) << c.label << ": " << result.out;
    }
}

TEST(RenderTool, NeverReadsOrReplacesWhatIsNoRegularFile)
{
    ScratchDirectory scratch;
    ASSERT_TRUE(TestAudio::write(scratch.file("in.wav"), TestAudio::makeSignal(2, 4800, 48000.0, 1), 48000.0));
    // Named pipes, one offered as IN and one as OUT.
    ASSERT_EQ(::mkfifo(scratch.file("in.fifo").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ(::mkfifo(scratch.file("out.fifo").getFullPathName().toRawUTF8(), 0600), 0);

    // A pipe with no writer would block the open for ever: timeout ends a tool that waits.
    const juce::String bounded = "set -- timeout 60 \"$@\"";
    // /dev/zero is a character device with no end; each entry must be refused without reading it,
    // and no out.wav may appear.
    const struct
    {
        std::vector<const char*> args;
        const char* phrase;
    } refused[] = {
        { { "in.fifo", "out.wav" }, "in.fifo': not a regular file" },
        { { "/dev/zero", "out.wav" }, "/dev/zero': not a regular file" },
        { { "in.wav", "out.fifo" }, "out.fifo': not a regular file" },
    };

    for (const auto& r : refused)
    {
        juce::StringArray args;
        for (const auto* a : r.args)
            args.add(a);
        const auto result = ToolProcess::run(tool, args, scratch.dir, bounded);
        EXPECT_EQ(result.exitCode, 1) << args.joinIntoString(" ") << ": " << result.err;
        EXPECT_TRUE(result.err.contains(r.phrase)) << result.err;
        EXPECT_FALSE(scratch.file("out.wav").exists());
    }

    struct stat info = {};
    ASSERT_EQ(::stat(scratch.file("out.fifo").getFullPathName().toRawUTF8(), &info), 0);
    // out.fifo must still be a pipe after the run.
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the pipe was replaced";

    // A device of its own, like /dev/null (making one needs root): refused, never replaced.
    if (::mknod(scratch.file("null").getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "mknod needs root";

    // Reached only when mknod worked; a skip above comes after the pipe checks have already
    // counted.
    const auto result = ToolProcess::run(tool, { "in.wav", "null" }, scratch.dir, bounded);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_TRUE(result.err.contains("null': not a regular file")) << result.err;
    ASSERT_EQ(::stat(scratch.file("null").getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << "the device was replaced";
    // The pattern also matches hidden temporaries such as .out.wav.tmp-…
    EXPECT_EQ(scratch.dir.findChildFiles(juce::File::findFiles, false, "*.tmp-*").size(), 0);
}

TEST(RenderTool, AStopSignalRemovesTheTemporaryAndSaysSo)
{
    ScratchDirectory scratch;

    // 200 MB of silence declared, stored as a hole: block size 1 makes the render take minutes.
    FileBytes header;
    // 200·1024·1024 = 209715200 bytes.
    const juce::uint64 dataBytes = 200 * 1024 * 1024;
    header.text("RIFF").le(36 + dataBytes, 4).text("WAVE").pcmFormat(2).text("data").le(dataBytes, 4);
    const auto input = scratch.file("in.wav");
    ASSERT_TRUE(input.replaceWithData(header.bytes.getData(), header.bytes.getSize()));
    // truncate extends the file to header plus data; the new part is a hole that reads back as
    // zeros without taking disk space.
    ASSERT_EQ(::truncate(input.getFullPathName().toRawUTF8(), off_t(header.bytes.getSize() + dataBytes)), 0);

    for (const int signal : { SIGTERM, SIGINT })
    {
        // Paths are made before fork, so between fork and exec the child only makes system calls.
        const auto errPath = scratch.file("err.txt").getFullPathName().toStdString();
        const auto dir = scratch.dir.getFullPathName().toStdString();
        const auto toolPath = tool.getFullPathName().toStdString();

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // In the child, standard error goes to err.txt and standard output to /dev/null; exit
            // codes 125 and 126 mark a failed setup or exec rather than anything from the tool.
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int null = ::open("/dev/null", O_WRONLY);
            if (::chdir(dir.c_str()) != 0 || err < 0 || null < 0 || ::dup2(err, 2) < 0 || ::dup2(null, 1) < 0)
                ::_exit(125);
            ::execl(toolPath.c_str(), toolPath.c_str(), "in.wav", "out.wav", "--block", "1",
                    static_cast<char*>(nullptr));
            ::_exit(126);
        }

        // Until the hidden temporary is there, with a generous deadline.
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;
        // The temporary's appearance shows the render is writing; if it has not appeared by the
        // deadline the signal is sent anyway.
        while (scratch.dir.findChildFiles(juce::File::findFiles, false, ".out.wav.tmp-*").isEmpty() &&
               juce::Time::getMillisecondCounterHiRes() < deadline)
            juce::Thread::sleep(20);

        ::kill(child, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        // After cleaning up, the tool must end by the same signal, so waitpid sees a death by
        // signal rather than an exit code.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_EQ(scratch.dir.findChildFiles(juce::File::findFiles, false, ".out.wav.tmp-*").size(), 0)
            << "the temporary was left";
        EXPECT_FALSE(scratch.file("out.wav").exists());

        const auto err = scratch.file("err.txt").loadFileAsString();
        EXPECT_TRUE(err.contains(signal == SIGTERM ? "qoeq-render: terminated; removed the unfinished .out.wav.tmp-"
                                                   : "qoeq-render: interrupted; removed the unfinished .out.wav.tmp-"))
            << err;
        EXPECT_TRUE(err.contains("out.wav was not written")) << err;
    }
}

} // namespace

TEST(RenderTool, ListsFactoryThenUserPresets)
{
    ScratchDirectory scratch;
    ASSERT_NO_FATAL_FAILURE(saveUserPreset());
    // --list-presets needs no IN or OUT.
    const auto result = runTool(scratch, { "--list-presets" });
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const auto lines = juce::StringArray::fromLines(result.out.trimEnd());
    // 19 factory presets, Default first, then the one user preset saved above, last.
    ASSERT_EQ(lines.size(), 20);
    EXPECT_EQ(lines[0], "Default");
    EXPECT_EQ(lines[17], "Creative - Telephone");
    EXPECT_EQ(lines[18], "Creative - Lo-Fi Warm");
    EXPECT_EQ(lines[19], "My Bright Mix");
}

TEST(RenderTool, LoadsTheListedPresetFromItsOwnFile)
{
    ScratchDirectory scratch;
    // The user presets directory under the application data directory.
    const auto presets =
        juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory).getChildFile("Qo Audio/QoEQ/Presets");
    ASSERT_TRUE(presets.createDirectory());
    // Beside the file, the one its name would clean to, with other settings.
    const auto own = presets.getChildFile("Kick #2.qopreset");
    const auto other = presets.getChildFile("Kick 2.qopreset");
    // own holds low 6 dB and high 3 dB, other low −9 dB, so renders from the two files tell them
    // apart.
    ASSERT_TRUE(
        own.replaceWithText(R"(<PARAMS><PARAM id="lowGain" value="6"/><PARAM id="highGain" value="3"/></PARAMS>)"));
    ASSERT_TRUE(other.replaceWithText(R"(<PARAMS><PARAM id="lowGain" value="-9"/></PARAMS>)"));

    const auto input = TestAudio::makeSignal(2, 6000, 48000.0, 3);
    ASSERT_TRUE(TestAudio::write(scratch.file("in.wav"), input, 48000.0));

    // options is a copy; IN and OUT are put in front of it.
    const auto render = [&](const juce::String& out, juce::StringArray options)
    {
        options.insert(0, "in.wav");
        options.insert(1, out);
        const auto result = runTool(scratch, options);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        auto audio = TestAudio::read(scratch.file(out));
        // An empty buffer when OUT cannot be read, which the ASSERT_GT below catches.
        return audio.has_value() ? audio->buffer : juce::AudioBuffer<float>();
    };

    const auto listed = render("listed.wav", { "--preset", "Kick #2" });
    const auto same = render("same.wav", { "--low", "6", "--high", "3" });
    const auto cleaned = render("cleaned.wav", { "--preset", "Kick 2" });
    // Removed before the assertions, which may return early, so these presets never outlive this
    // test.
    own.deleteFile();
    other.deleteFile();

    ASSERT_GT(listed.getNumSamples(), 0);
    // "Kick #2" must give exactly the render with --low 6 --high 3, and not that of the file its
    // name would clean to.
    EXPECT_TRUE(bitIdentical(listed, same));
    EXPECT_FALSE(bitIdentical(listed, cleaned));
}

TEST(RenderTool, CountsNonFiniteSamplesAndReportsOnlyLevelsTheFilesHave)
{
    ScratchDirectory scratch;
    auto input = TestAudio::makeSignal(2, 24000, 48000.0, 5);
    // NaN at samples 4800 to 4899 of channel 0 (100 samples) plus infinity at 10000: 101
    // non-finite samples, first at 4800 and last at 10000, all on ch1.
    for (int i = 4800; i < 4900; ++i)
        input.setSample(0, i, std::numeric_limits<float>::quiet_NaN());
    input.setSample(0, 10000, std::numeric_limits<float>::infinity());
    ASSERT_TRUE(TestAudio::write(scratch.file("in.wav"), input, 48000.0));

    const auto lineFor = [](const juce::String& out, const juce::String& label, int channel)
    {
        // What follows ": " on the line for label and 1-based channel, or an empty String when
        // there is none.
        const auto prefix = label.paddedRight(' ', 6) + " ch" + juce::String(channel) + ": ";
        for (const auto& line : juce::StringArray::fromLines(out))
            if (line.startsWith(prefix))
                return line.fromFirstOccurrenceOf(": ", false, false);
        return juce::String();
    };
    // The peak over finite samples only, the value each printed peak must equal.
    const auto finitePeak = [](const juce::AudioBuffer<float>& b, int channel)
    {
        float peak = 0.0f;
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (std::isfinite(b.getSample(channel, i)))
                peak = std::max(peak, std::abs(b.getSample(channel, i)));
        return peak;
    };
    // Only channel 0 holds non-finite samples, so only ch1 lines start with this count.
    const juce::String bad = "101 of 24000 samples not finite (NaN or infinite), first at sample 4800, last at "
                             "10000; the finite ones: peak ";

    // Processed: the equaliser keeps its output finite; bypassed, the output is the input.
    for (const bool bypassed : { false, true })
    {
        // Bypassed, the 30 ms fade ends at sample 1440, before the first NaN at 4800, so the
        // output keeps the input's non-finite samples in place.
        SCOPED_TRACE(bypassed ? "bypassed" : "processed");
        juce::StringArray args{ "in.wav", "out.wav", "--low", "6" };
        if (bypassed)
            args.add("--bypass");
        const auto result = runTool(scratch, args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto output = TestAudio::read(scratch.file("out.wav"));
        ASSERT_TRUE(output.has_value());

        EXPECT_TRUE(lineFor(result.out, "input", 1).startsWith(bad)) << result.out;
        // Channel 2 is all finite, so its line starts straight with the peak.
        EXPECT_TRUE(lineFor(result.out, "input", 2).startsWith("peak ")) << result.out;
        EXPECT_TRUE(lineFor(result.out, "output", 1).startsWith(bypassed ? bad : "peak ")) << result.out;

        // Every peak printed is one the file has.
        const std::pair<const char*, const juce::AudioBuffer<float>*> files[] = { { "input", &input },
                                                                                  { "output", &output->buffer } };
        for (const auto& [label, buffer] : files)
            for (int c = 0; c < 2; ++c)
            {
                const auto line = lineFor(result.out, label, c + 1);
                // The linear peak follows the first "(" after "peak ".
                const auto linear =
                    line.fromFirstOccurrenceOf("peak ", false, false).fromFirstOccurrenceOf("(", false, false);
                EXPECT_NEAR(linear.getDoubleValue(), finitePeak(*buffer, c), 1.0e-9) << label << " " << line;
            }
    }
}

#include "tests/Artefacts.h"
#include "tests/MessagePump.h"
#include "tests/host/HostDisplay.h"
#include "tests/tools/TestAudio.h"
#include "tests/tools/ToolProcess.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#if JUCE_WINDOWS
#include <process.h>
#else
#include <unistd.h>
#endif

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

enum class Format
{
    vst3,
    lv2
};

struct ParameterView
{
    const char* name;
    const char* id;
    const char* defaultText;
};

struct HostEdit
{
    const char* name;
    float normalised;
    const char* text;
};

/** What one plug-in format's host shows of QoEQ, in the host's order. */
struct FormatCase
{
    const char* label;
    Format format;
    const char* formatName;
    std::vector<ParameterView> parameters;
    int hostBypassIndex;
    int pluginBypassIndex;
    std::vector<HostEdit> edits;
    juce::StringArray programs;
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.label;
}

/** A file under test: the build's own, unless the environment variable of the same name names
    another (the packages' tests give the bundles and the render tool taken from a package). */
juce::File fileUnderTest(const char* variable, const char* built)
{
    const auto named = juce::SystemStats::getEnvironmentVariable(variable, {});
    return juce::File(named.isNotEmpty() ? named : juce::String(built));
}

/** What the host is given to load: the VST3 bundle, or under JUCE 7 on Windows the module in it
    at the bundle layout's place for 64-bit Windows, as that host takes a single file only. */
juce::String vst3ToLoad()
{
    const auto bundle = fileUnderTest("QOEQ_VST3_BUNDLE", QOEQ_VST3_BUNDLE);
#if JUCE_WINDOWS && JUCE_MAJOR_VERSION < 8
    return bundle.getChildFile("Contents/x86_64-win").getChildFile(bundle.getFileName()).getFullPathName();
#else
    return bundle.getFullPathName();
#endif
}

#define QOEQ_LV2_PARAMETER(symbol) "des:" QOEQ_LV2_URI ":" symbol

const FormatCase formatCases[] = {
    // VST3 IDs are JUCE's hashes of our parameter IDs; sessions store them, so they must not move.
    { "Vst3",
      Format::vst3,
      "VST3",
      {
          { "HPF", "103518", "off" },
          { "Low", "356096243", "0.0 dB" },
          { "Mid", "1054278119", "0.0 dB" },
          { "Mid Freq", "1054264544", "1.0 kHz" },
          { "High", "461831233", "0.0 dB" },
          { "Bypass", "773352680", "Off" },
      },
      5,
      5,
      {
          { "Mid Freq", 0.5f, "1.3 kHz" },
          { "HPF", 0.5f, "100 Hz" },
          { "Low", 0.75f, "6.0 dB" },
      },
      // JUCE's VST3 host lists programs only through a program-change parameter, which the
      // wrapper makes only for more than one program.
      {} },
#if JUCE_PLUGINHOST_LV2
    // LV2 parameters reach JUCE's host through lilv, sorted by URI and without text or skew: the
    // host prints plain values and maps them linearly. The lv2:enabled port comes first, shown
    // inverted as the host's bypass; the plug-in's own "Bypass" follows it when it moves.
    { "Lv2",
      Format::lv2,
      "LV2",
      {
          { "Bypass", "sym:enabled", "Off" },
          { "Bypass", QOEQ_LV2_PARAMETER("bypass"), "Off" },
          { "High", QOEQ_LV2_PARAMETER("highGain"), "0" },
          { "HPF", QOEQ_LV2_PARAMETER("hpf"), "20" },
          { "Low", QOEQ_LV2_PARAMETER("lowGain"), "0" },
          { "Mid Freq", QOEQ_LV2_PARAMETER("midFreq"), "1000" },
          { "Mid", QOEQ_LV2_PARAMETER("midGain"), "0" },
      },
      0,
      1,
      {
          { "Mid Freq", 0.5f, "4100" },
          { "HPF", 0.5f, "260" },
          { "Low", 0.75f, "6" },
      },
      // The LV2 wrapper publishes the program as a preset.
      { "Default" } },
#endif
};

juce::AudioProcessorParameter* findParameter(juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName(100) == name)
            return parameter;

    return nullptr;
}

std::vector<float> parameterValues(juce::AudioProcessor& processor)
{
    std::vector<float> values;

    for (auto* parameter : processor.getParameters())
        values.push_back(parameter->getValue());

    return values;
}

// JUCE 8 deprecates the raw-pointer overload, the only one JUCE 7.0.5 has.
void addFormat(juce::AudioPluginFormatManager& formats, std::unique_ptr<juce::AudioPluginFormat> format)
{
#if JUCE_MAJOR_VERSION >= 8
    formats.addFormat(std::move(format));
#else
    formats.addFormat(format.release());
#endif
}

using qo::test::darkRuns;
using qo::test::dispatchUntil;
using qo::test::saveArtefact;

void processSilence(juce::AudioProcessor& processor)
{
    juce::AudioBuffer<float> buffer(2, blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
}

/** Processes silence block by block, letting the message loop run between blocks, until done()
    holds or the generous deadline passes; whether it held. The LV2 host hears of the plug-in's own
    changes through its atom port, after a block, and delivers them on the message thread. */
bool processUntil(juce::AudioProcessor& processor, const std::function<bool()>& done)
{
    constexpr int sliceMs = 20;
    return dispatchUntil(
        [&]
        {
            if (done())
                return true;
            processSilence(processor);
            qo::test::dispatchFor(sliceMs);
            return done();
        });
}

class HostedPlugin : public testing::TestWithParam<FormatCase>
{
protected:
    void SetUp() override
    {
        // A fresh format per test: each LV2 format owns its own lilv world.
        if (GetParam().format == Format::vst3)
            addFormat(formats, std::make_unique<juce::VST3PluginFormat>());
#if JUCE_PLUGINHOST_LV2
        else
            addFormat(formats, std::make_unique<juce::LV2PluginFormat>());
#endif

        ASSERT_NO_FATAL_FAILURE(findDescription());
        instance = createInstance();
        ASSERT_NE(instance, nullptr);
    }

    void findDescription()
    {
        auto& format = *formats.getFormat(0);
        auto fileOrIdentifier = vst3ToLoad();

#if JUCE_PLUGINHOST_LV2
        if (GetParam().format == Format::lv2)
        {
            // A host scans folders for LV2 bundles and gets back the URIs of the plug-ins in them.
            const auto folder = fileUnderTest("QOEQ_LV2_BUNDLE", QOEQ_LV2_BUNDLE).getParentDirectory();
            const auto found =
                format.searchPathsForPlugins(juce::FileSearchPath(folder.getFullPathName()), true, false);
            ASSERT_TRUE(found.contains(QOEQ_LV2_URI)) << found.joinIntoString(", ");
            fileOrIdentifier = QOEQ_LV2_URI;
        }
#endif

        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile(types, fileOrIdentifier);
        ASSERT_EQ(types.size(), 1) << fileOrIdentifier;
        description = *types[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> createInstance()
    {
        juce::String error;
        auto created = formats.createPluginInstance(description, sampleRate, blockSize, error);
        EXPECT_NE(created, nullptr) << error;
        return created;
    }

    /** The state the instance saves once the case's edits reached it. */
    juce::MemoryBlock stateWithTheEdits()
    {
        instance->prepareToPlay(sampleRate, blockSize);
        for (const auto& edit : GetParam().edits)
            findParameter(*instance, edit.name)->setValueNotifyingHost(edit.normalised);

        // Hosts hand over parameter changes with the next block (LV2 through its atom port).
        processSilence(*instance);

        juce::MemoryBlock saved;
        instance->getStateInformation(saved);
        return saved;
    }

    // Declared before the instances, which must go first.
    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

TEST_P(HostedPlugin, ShowsIdentityAndParameters)
{
    const auto& expected = GetParam();

    EXPECT_EQ(description.pluginFormatName, expected.formatName);
    EXPECT_EQ(description.name, "QoEQ");
    EXPECT_EQ(description.manufacturerName, "Qo Audio");
    // JUCE's LV2 host reads no version; the LV2 bundle's is checked in its data (qoeq-version).
    if (expected.format == Format::vst3)
    {
        EXPECT_EQ(description.version, QOEQ_VERSION);
    }
    EXPECT_FALSE(description.isInstrument);
    EXPECT_EQ(instance->getName(), "QoEQ");
    EXPECT_EQ(instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ(instance->getTotalNumOutputChannels(), 2);
    juce::StringArray programs;
    for (int i = 0; i < instance->getNumPrograms(); ++i)
        programs.add(instance->getProgramName(i));
    EXPECT_EQ(programs, expected.programs);

    const auto& parameters = instance->getParameters();
    juce::StringArray seen;

    for (auto* parameter : parameters)
        seen.add(parameter->getName(100) + " = " + parameter->getCurrentValueAsText());

    SCOPED_TRACE(("host shows: " + seen.joinIntoString(", ")).toStdString());
    ASSERT_EQ(parameters.size(), static_cast<int>(expected.parameters.size()));

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& view = expected.parameters[static_cast<size_t>(i)];
        EXPECT_EQ(parameters[i]->getName(100), view.name) << i;
        EXPECT_EQ(instance->getHostedParameter(i)->getParameterID(), view.id) << view.name;
        EXPECT_EQ(parameters[i]->getCurrentValueAsText(), view.defaultText) << view.name;
    }

    EXPECT_EQ(instance->getBypassParameter(), parameters[expected.hostBypassIndex]);
    EXPECT_LT(parameters[expected.hostBypassIndex]->getValue(), 0.5f);

    for (const auto& edit : expected.edits)
    {
        auto* parameter = findParameter(*instance, edit.name);
        ASSERT_NE(parameter, nullptr) << edit.name;
        parameter->setValueNotifyingHost(edit.normalised);
        EXPECT_EQ(parameter->getCurrentValueAsText(), edit.text) << edit.name;
        // VST3 reads the value back from the plug-in, which snaps it to its own grid.
        EXPECT_NEAR(parameter->getValue(), edit.normalised, 1.0e-3f) << edit.name;
    }
}

TEST_P(HostedPlugin, StateRoundTripsThroughTheHost)
{
    const auto saved = stateWithTheEdits();
    ASSERT_GT(saved.getSize(), 0u);

    auto restored = createInstance();
    ASSERT_NE(restored, nullptr);
    restored->prepareToPlay(sampleRate, blockSize);
    restored->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    processSilence(*restored);

    const auto expected = parameterValues(*instance);
    const auto actual = parameterValues(*restored);
    ASSERT_EQ(actual.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1.0e-4f) << instance->getParameters()[static_cast<int>(i)]->getName(100);

    for (const auto& edit : GetParam().edits)
        EXPECT_NEAR(findParameter(*restored, edit.name)->getValue(), edit.normalised, 1.0e-3f) << edit.name;

    juce::MemoryBlock savedAgain;
    restored->getStateInformation(savedAgain);
    EXPECT_TRUE(savedAgain.matches(saved.getData(), saved.getSize()))
        << saved.getSize() << " bytes saved, " << savedAgain.getSize() << " bytes after restoring";
}

struct TypedCase
{
    const char* name;
    const char* typed;
    const char* shown; // what the host shows afterwards; the starting text when refused
};

TEST_P(HostedPlugin, TypedTextThatSaysNoValueChangesNothing)
{
    // LV2 has no way for a plug-in to read typed text: hosts read numbers themselves.
    if (GetParam().format != Format::vst3)
        GTEST_SKIP() << "LV2 hosts read typed text themselves";

    const TypedCase cases[] = {
        { "Low", "abc", "-7.5 dB" },      { "Low", "nan", "-7.5 dB" },
        { "Low", "0x10", "-7.5 dB" },     { "Low", "1e999999999999", "-7.5 dB" },
        { "Low", "1.5 kHz", "-7.5 dB" },  { "Low", "1,5", "1.5 dB" },
        { "HPF", "-4.5 dB", "180 Hz" },   { "HPF", "20 Hz", "off" },
        { "HPF", "off", "off" },          { "Mid Freq", "1,5 kHz", "1.5 kHz" },
        { "Mid Freq", "inf", "2.5 kHz" }, { "Mid Freq", "3", "3.0 kHz" },
    };
    const std::pair<const char*, const char*> starts[] = { { "Low", "-7.5 dB" },
                                                           { "HPF", "180 Hz" },
                                                           { "Mid Freq", "2.5 kHz" } };

    for (const auto& c : cases)
    {
        auto* parameter = findParameter(*instance, c.name);
        ASSERT_NE(parameter, nullptr) << c.name;
        for (const auto& [name, text] : starts)
            if (juce::String(name) == c.name)
                parameter->setValueNotifyingHost(parameter->getValueForText(text));

        // As a host applies what its text field reads.
        parameter->setValueNotifyingHost(parameter->getValueForText(c.typed));
        EXPECT_EQ(parameter->getCurrentValueAsText(), c.shown) << c.name << " \"" << c.typed << "\"";
    }
}

/** Processes silence and runs the message loop until every parameter named in edits holds its
    target (the LV2 host hears of the plug-in's own changes through its atom port, after a block);
    whether they got there before the deadline. */
bool editedParametersReach(juce::AudioProcessor& processor, const std::vector<HostEdit>& edits,
                           const std::function<float(juce::AudioProcessorParameter&, const HostEdit&)>& target)
{
    const auto reached = [&]
    {
        for (const auto& edit : edits)
            if (auto* p = findParameter(processor, edit.name);
                p == nullptr || std::abs(p->getValue() - target(*p, edit)) > 1.0e-3f)
                return false;
        return true;
    };

    return processUntil(processor, reached);
}

TEST_P(HostedPlugin, ARestoredProjectStaysAndTheHostsDefaultProgramLoadsTheDefaults)
{
    const auto& format = GetParam();
    const auto saved = stateWithTheEdits();

    // A session reload: the state first, then what hosts do on their way to playing.
    auto restored = createInstance();
    ASSERT_NE(restored, nullptr);
    restored->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    restored->prepareToPlay(sampleRate, blockSize);
    for (int i = 0; i < restored->getNumPrograms(); ++i)
        (void)restored->getProgramName(i);
    (void)restored->getCurrentProgram();
    for (int block = 0; block < 10; ++block)
    {
        processSilence(*restored);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }

    const auto asEdited = [](juce::AudioProcessorParameter&, const HostEdit& e) { return e.normalised; };
    EXPECT_TRUE(editedParametersReach(*restored, format.edits, asEdited)) << "the restored values must stay";

    // The program entry the host lists (LV2: the preset JUCE writes for the one program).
    if (restored->getNumPrograms() == 0)
        return;

    ASSERT_EQ(restored->getProgramName(0), "Default");
    restored->setCurrentProgram(0);
    const auto atDefault = [](juce::AudioProcessorParameter& p, const HostEdit&) { return p.getDefaultValue(); };
    EXPECT_TRUE(editedParametersReach(*restored, format.edits, atDefault)) << "the Default preset must load";
}

#if JUCE_PLUGINHOST_LV2
TEST_P(HostedPlugin, ADamagedSessionStateIsIgnoredAndSaidSo)
{
    // JUCE's LV2 wrapper sizes its decode buffer from the number before the dot of the stored
    // state string: these once ended the host (std::bad_alloc) or took gigabytes.
    if (GetParam().format != Format::lv2)
        GTEST_SKIP() << "the VST3 state reaches the plug-in as bytes; the unit tests damage those";

    const auto& format = GetParam();
    const auto saved = stateWithTheEdits();
    const auto session = saved.toString();
    const auto key = juce::String("StateString> \"");
    const auto at = session.indexOf(key) + key.length();
    ASSERT_GE(at, key.length()) << session;
    const auto dot = session.indexOfChar(at, '.');
    ASSERT_GT(dot, at) << session;

    const juce::File log = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                               .getChildFile("Qo Audio/diag")
                               .getChildFile("QoEQ-" + juce::String(::getpid()) + ".log");

    for (const char* size : { "-1", "4294967295", "2000000000", "99999999999999999999", "" })
    {
        const auto damaged = session.substring(0, at) + size + session.substring(dot);
        const auto logged = log.loadFileAsString().length();

        instance->setStateInformation(damaged.toRawUTF8(), static_cast<int>(damaged.getNumBytesAsUTF8()));
        processSilence(*instance);

        const auto asEdited = [](juce::AudioProcessorParameter&, const HostEdit& e) { return e.normalised; };
        EXPECT_TRUE(editedParametersReach(*instance, format.edits, asEdited)) << size;
        EXPECT_TRUE(log.loadFileAsString().substring(logged).contains("LV2 state ignored")) << size;
    }

    // The good string still restores.
    auto restored = createInstance();
    ASSERT_NE(restored, nullptr);
    restored->prepareToPlay(sampleRate, blockSize);
    restored->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    const auto asEdited = [](juce::AudioProcessorParameter&, const HostEdit& e) { return e.normalised; };
    EXPECT_TRUE(editedParametersReach(*restored, format.edits, asEdited));
}
#endif

/** Plays a stereo 1 kHz sine through the processor; the largest deviation from the input once
    the first blocks have settled. */
float sineError(juce::AudioProcessor& processor)
{
    constexpr int numBlocks = 16;
    constexpr int settleBlocks = 4;
    const double step = juce::MathConstants<double>::twoPi * 1000.0 / sampleRate;

    // Different levels per channel, so a swapped or summed channel shows.
    auto input = [step](int channel, int index)
    { return static_cast<float>((channel == 0 ? 0.5 : 0.25) * std::sin(step * index)); };

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    float maxError = 0.0f;

    for (int block = 0; block < numBlocks; ++block)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample(channel, i, input(channel, block * blockSize + i));

        processor.processBlock(buffer, midi);

        if (block < settleBlocks)
            continue;

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                maxError =
                    std::max(maxError, std::abs(buffer.getSample(channel, i) - input(channel, block * blockSize + i)));
    }

    return maxError;
}

/** Processes silence and lets both message threads run until the host shows the plug-in's own
    bypass as expected (LV2 hands parameter changes back through its atom port); the reading. */
bool pluginBypassReaches(juce::AudioProcessor& processor, int index, bool expected)
{
    auto* bypass = processor.getParameters()[index];
    processUntil(processor, [&] { return (bypass->getValue() > 0.5f) == expected; });
    return bypass->getValue() > 0.5f;
}

TEST_P(HostedPlugin, PassesAudioAndBypassHoldsFromEverySource)
{
    const auto& format = GetParam();
    auto* hostBypass = instance->getBypassParameter();
    ASSERT_NE(hostBypass, nullptr);
    ASSERT_LT(hostBypass->getValue(), 0.5f);
    ASSERT_EQ(instance->getTotalNumInputChannels(), 2);
    ASSERT_EQ(instance->getTotalNumOutputChannels(), 2);

    instance->prepareToPlay(sampleRate, blockSize);
    EXPECT_LT(sineError(*instance), 1.0e-3f);

    // A bell on the test tone, so that processed and dry differ.
    findParameter(*instance, "Mid")->setValueNotifyingHost(0.75f);
    EXPECT_GT(sineError(*instance), 0.1f);

    enum Source
    {
        host,
        plugin
    };
    struct Step
    {
        const char* what;
        Source source;
        float value;
        bool dry;
    };
    // In LV2 the host's switch is the lv2:enabled port and the plug-in's own bypass a separate
    // parameter; each must hold against the other, and the plug-in's follows the switch's moves.
    // In VST3 both are one parameter.
    const Step steps[] = {
        { "the plug-in's own bypass", plugin, 1.0f, true },
        { "the plug-in's own bypass off", plugin, 0.0f, false },
        { "the host's switch off", host, 1.0f, true },
        { "the plug-in's toggle while the host's switch stays off", plugin, 0.0f, false },
        { "the host's switch on", host, 0.0f, false },
        { "the host's switch off again", host, 1.0f, true },
    };

    for (const auto& step : steps)
    {
        auto* parameter = step.source == host ? hostBypass : instance->getParameters()[format.pluginBypassIndex];
        parameter->setValueNotifyingHost(step.value);

        const float error = sineError(*instance);
        if (step.dry)
            EXPECT_LT(error, 1.0e-6f) << step.what;
        else
            EXPECT_GT(error, 0.1f) << step.what;

        EXPECT_EQ(pluginBypassReaches(*instance, format.pluginBypassIndex, step.dry), step.dry) << step.what;
    }

    instance->releaseResources();
}

/** One setting as the render tool takes it and as the host sees its parameter. */
struct PlainSetting
{
    const char* name;
    const char* flag;
    float min;
    float max;
    bool frequency;
    float plain;
};

// Every stage active.
// clang-format off
const PlainSetting renderSettings[] = {
    { "HPF",      "--hpf",      20.0f,  500.0f,  true,  80.0f },
    { "Low",      "--low",      -12.0f, 12.0f,   false, 3.0f },
    { "Mid",      "--mid",      -12.0f, 12.0f,   false, -4.5f },
    { "Mid Freq", "--mid-freq", 200.0f, 8000.0f, true,  2500.0f },
    { "High",     "--high",     -12.0f, 12.0f,   false, 2.0f },
};
// clang-format on

/** The normalised value a host sends for a plain value. */
float hostNormalised(Format format, const PlainSetting& s)
{
    // LV2 gives the host plain ranges only; JUCE's host maps them linearly and the plug-in's
    // wrapper gets the plain value back.
    if (format == Format::lv2)
        return (s.plain - s.min) / (s.max - s.min);

    // VST3 carries the plug-in's own normalisation: frequencies put the geometric mean at mid
    // travel, gains are linear.
    const float skew =
        s.frequency ? std::log(0.5f) / std::log((std::sqrt(s.min * s.max) - s.min) / (s.max - s.min)) : 1.0f;
    return juce::NormalisableRange<float>(s.min, s.max, s.frequency ? 0.1f : 0.01f, skew).convertTo0to1(s.plain);
}

TEST_P(HostedPlugin, RendersLikeTheRenderTool)
{
    constexpr int numBlocks = 24;
    const auto input = qo::tests::TestAudio::makeSignal(2, numBlocks * blockSize, sampleRate, 11);

    instance->prepareToPlay(sampleRate, blockSize);
    juce::StringArray toolArgs{ "in.wav", "out.wav", "--block", juce::String(blockSize) };

    for (const auto& setting : renderSettings)
    {
        auto* parameter = findParameter(*instance, setting.name);
        ASSERT_NE(parameter, nullptr) << setting.name;
        parameter->setValueNotifyingHost(hostNormalised(GetParam().format, setting));
        toolArgs.addArray({ setting.flag, juce::String(setting.plain) });
    }

    // The changes reach the plug-in with the first block, as in the tool, which sets them before it plays.
    juce::AudioBuffer<float> hosted(input);
    juce::MidiBuffer midi;

    for (int block = 0; block < numBlocks; ++block)
    {
        juce::AudioBuffer<float> view(hosted.getArrayOfWritePointers(), 2, block * blockSize, blockSize);
        instance->processBlock(view, midi);
    }

    instance->releaseResources();

    // A random name, so the formats' tests can run in parallel.
    const juce::TemporaryFile scratch;
    const auto dir = scratch.getFile();
    const juce::ScopeGuard removeDir{ [&dir] { dir.deleteRecursively(); } };
    ASSERT_TRUE(dir.createDirectory());
    ASSERT_TRUE(qo::tests::TestAudio::write(dir.getChildFile("in.wav"), input, sampleRate));

    const auto run = qo::tests::ToolProcess::run(fileUnderTest("QOEQ_RENDER_TOOL", QOEQ_RENDER_TOOL), toolArgs, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto rendered = qo::tests::TestAudio::read(dir.getChildFile("out.wav"));
    ASSERT_TRUE(rendered.has_value());

    // Bit for bit: the bundles and the tool run the same compiled plug-in code (its DSP built
    // without fused multiply-adds), on the same grid values from the first block on, in the
    // same 512-sample blocks; neither wrapper splits a block or smooths a value on the way.
    EXPECT_EQ(qo::tests::TestAudio::describeDifference(hosted, rendered->buffer), "")
        << "tool: " << toolArgs.joinIntoString(" ");
    // The comparison means something only if the settings changed the sound.
    EXPECT_NE(qo::tests::TestAudio::describeDifference(hosted, input), "");
}

/** Sets every stage active, as RendersLikeTheRenderTool does. */
void setEveryStage(juce::AudioProcessor& processor, Format format)
{
    for (const auto& setting : renderSettings)
        findParameter(processor, setting.name)->setValueNotifyingHost(hostNormalised(format, setting));
}

/** A stereo test signal: a 1 kHz sine on the left, a quieter 300 Hz one on the right. */
juce::AudioBuffer<float> twoSines(int numSamples)
{
    juce::AudioBuffer<float> signal(2, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        signal.setSample(0, i, 0.5f * float(std::sin(juce::MathConstants<double>::twoPi * 1000.0 * i / sampleRate)));
        signal.setSample(1, i, 0.25f * float(std::sin(juce::MathConstants<double>::twoPi * 300.0 * i / sampleRate)));
    }
    return signal;
}

/** Plays the signal through the processor in host blocks, in place. */
void play(juce::AudioProcessor& processor, juce::AudioBuffer<float>& signal)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < signal.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> view(signal.getArrayOfWritePointers(), signal.getNumChannels(), start,
                                      std::min(blockSize, signal.getNumSamples() - start));
        processor.processBlock(view, midi);
    }
}

bool sameBits(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel, int from)
{
    return std::memcmp(a.getReadPointer(channel, from), b.getReadPointer(channel, from),
                       sizeof(float) * size_t(a.getNumSamples() - from)) == 0;
}

TEST_P(HostedPlugin, BadInputSamplesLeaveNoLastingTrace)
{
    struct BadInput
    {
        const char* what;
        float value;
        int length;
    };
    // Upstream plug-ins and synths do send these; the denormal burst is 100 ms long.
    const BadInput badInputs[] = {
        { "NaN", std::numeric_limits<float>::quiet_NaN(), 1 },
        { "+inf", std::numeric_limits<float>::infinity(), 1 },
        { "-inf", -std::numeric_limits<float>::infinity(), 1 },
        { "3.4e38", 3.4e38f, 1 },
        { "denormal burst", 1.0e-40f, 4800 },
    };
    enum class Chain
    {
        active,
        flat,
        bypassed
    };
    const std::pair<const char*, Chain> chains[] = { { "every stage active", Chain::active },
                                                     { "every gain at 0 dB", Chain::flat },
                                                     { "bypassed", Chain::bypassed } };

    constexpr int numSamples = 144 * blockSize; // 1.5 s
    constexpr int badAt = 12000 + 37;
    constexpr int second = 48000;
    constexpr int fadeEnd = 1440;
    const auto input = twoSines(numSamples);

    // A fresh instance for every run: JUCE's LV2 host makes a new plug-in at every prepare and
    // hands it the host's switch with the first block after a change only.
    const auto start = [&](Chain chain)
    {
        auto fresh = createInstance();
        if (fresh == nullptr)
            return fresh;
        if (chain != Chain::flat)
            setEveryStage(*fresh, GetParam().format);
        fresh->prepareToPlay(sampleRate, blockSize);
        if (chain == Chain::bypassed)
            fresh->getBypassParameter()->setValueNotifyingHost(1.0f);
        return fresh;
    };

    for (const auto& [chainName, chain] : chains)
    {
        auto cleanRun = start(chain);
        ASSERT_NE(cleanRun, nullptr);
        auto clean = input;
        play(*cleanRun, clean);

        for (const auto& bad : badInputs)
        {
            SCOPED_TRACE(std::string(bad.what) + ", " + chainName);
            auto fresh = start(chain);
            ASSERT_NE(fresh, nullptr);

            auto poisoned = input;
            for (int i = 0; i < bad.length; ++i)
                poisoned.setSample(0, badAt + i, i % 2 == 0 ? bad.value : -bad.value);
            const auto poisonedInput = poisoned;
            play(*fresh, poisoned);
            fresh->releaseResources();

            if (chain == Chain::bypassed)
            {
                // The input itself, bad samples and all, once the fade has ended.
                EXPECT_TRUE(sameBits(poisoned, poisonedInput, 0, fadeEnd));
                EXPECT_TRUE(sameBits(poisoned, poisonedInput, 1, fadeEnd));
                continue;
            }

            int nonFinite = 0;
            for (int i = 0; i < numSamples; ++i)
                nonFinite += std::isfinite(poisoned.getSample(0, i)) ? 0 : 1;
            EXPECT_EQ(nonFinite, 0);

            // The other channel never hears of it; this one sounds as a clean run a second later.
            EXPECT_TRUE(sameBits(poisoned, clean, 1, 0));
            float difference = 0.0f;
            for (int i = badAt + bad.length + second; i < numSamples; ++i)
                difference = std::max(difference, std::abs(poisoned.getSample(0, i) - clean.getSample(0, i)));
            EXPECT_LE(difference, 1.0e-6f);
        }
    }
}

TEST_P(HostedPlugin, DeactivatingOrResettingLeavesNoTail)
{
    // JUCE's LV2 host makes a new plug-in instance at every prepare and does not pass reset()
    // on; the plain LV2 host test covers deactivate and activate there.
    const bool resetReachesThePlugin = GetParam().format == Format::vst3;

    for (const bool byReset : { false, true })
    {
        if (byReset && !resetReachesThePlugin)
            continue;
        SCOPED_TRACE(byReset ? "reset" : "deactivate, activate");

        setEveryStage(*instance, GetParam().format);
        findParameter(*instance, "Mid")->setValueNotifyingHost(1.0f);
        instance->prepareToPlay(sampleRate, blockSize);

        juce::AudioBuffer<float> loud(2, 8 * blockSize);
        juce::Random random(5);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < loud.getNumSamples(); ++i)
                loud.setSample(c, i, random.nextFloat() * 1.8f - 0.9f);
        play(*instance, loud);

        if (byReset)
        {
            instance->reset();
        }
        else
        {
            instance->releaseResources();
            instance->prepareToPlay(sampleRate, blockSize);
        }

        juce::AudioBuffer<float> silence(2, 4 * blockSize);
        silence.clear();
        play(*instance, silence);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(silence.getMagnitude(c, 0, silence.getNumSamples()), 0.0f) << "channel " << c;
        instance->releaseResources();
    }
}

TEST_P(HostedPlugin, ANonFiniteParameterValueKeepsTheLastGoodOne)
{
    const auto format = GetParam().format;
    const PlainSetting mid{ "Mid", "--mid", -12.0f, 12.0f, false, 6.0f };
    const auto input = twoSines(32 * blockSize);

    // A second instance hears the same without the NaN.
    auto reference = createInstance();
    ASSERT_NE(reference, nullptr);
    findParameter(*reference, "Mid")->setValueNotifyingHost(hostNormalised(format, mid));
    reference->prepareToPlay(sampleRate, blockSize);
    auto expected = input;
    play(*reference, expected);

    findParameter(*instance, "Mid")->setValueNotifyingHost(hostNormalised(format, mid));
    instance->prepareToPlay(sampleRate, blockSize);
    auto heard = input;
    juce::AudioBuffer<float> start(heard.getArrayOfWritePointers(), 2, 0, 8 * blockSize);
    juce::AudioBuffer<float> rest(heard.getArrayOfWritePointers(), 2, 8 * blockSize, 24 * blockSize);
    play(*instance, start);
    findParameter(*instance, "Mid")->setValueNotifyingHost(std::numeric_limits<float>::quiet_NaN());
    play(*instance, rest);

    EXPECT_TRUE(sameBits(heard, expected, 0, 0));
    EXPECT_TRUE(sameBits(heard, expected, 1, 0));

    // And a good value afterwards still reaches the sound: the 1 kHz sine at half its level.
    findParameter(*instance, "Mid")
        ->setValueNotifyingHost(hostNormalised(format, { "Mid", "", -12.0f, 12.0f, false, -6.0f }));
    auto after = input;
    play(*instance, after);
    bool finite = true;
    for (int i = 0; i < after.getNumSamples(); ++i)
        finite = finite && std::isfinite(after.getSample(0, i));
    EXPECT_TRUE(finite);
    EXPECT_NEAR(after.getMagnitude(0, 16 * blockSize, 16 * blockSize), 0.25f, 0.01f);
    instance->releaseResources();
}

/** A spot of the editor, in its pixels at 100 %, and the colour painted there. */
struct EditorProbe
{
    const char* what;
    int x;
    int y;
    juce::uint32 colour;
};

constexpr int editorWidth = 640;
constexpr int editorHeight = 496;

// clang-format off
const EditorProbe editorProbes[] = {
    { "header",            300,   4, 0xffa0b8d9 },
    { "window background", 610, 400, 0xff9ab4d6 },
    { "curve panel",       100,  90, 0xffc9d3e8 },
    { "mid knob body",     320, 360, 0xff42424c },
    { "bottom bar",        600, 470, 0xffa0b8d9 },
};
// clang-format on

/** The probes a capture of the editor does not match, described; empty when it shows the editor. */
juce::String unmatchedProbes(const juce::Image& shot)
{
    // Room for the knob body's gradient; any other part of the editor is far further away.
    constexpr int tolerance = 6;

    if (shot.getWidth() != editorWidth || shot.getHeight() != editorHeight)
        return "a capture of " + juce::String(shot.getWidth()) + " x " + juce::String(shot.getHeight());

    juce::StringArray unmatched;

    for (const auto& probe : editorProbes)
    {
        const auto expected = juce::Colour(probe.colour);
        const auto actual = shot.getPixelAt(probe.x, probe.y);
        const int difference =
            std::max({ std::abs(actual.getRed() - expected.getRed()), std::abs(actual.getGreen() - expected.getGreen()),
                       std::abs(actual.getBlue() - expected.getBlue()) });
        if (difference > tolerance)
            unmatched.add(juce::String(probe.what) + " at (" + juce::String(probe.x) + ", " + juce::String(probe.y) +
                          ") is " + actual.toDisplayString(false) + ", not " + expected.toDisplayString(false));
    }

    return unmatched.joinIntoString("; ");
}

/** The hosted plug-in with its editor in a window of an X display; ctest runs these under xvfb-run. */
class HostedEditor : public HostedPlugin
{
};

TEST_P(HostedEditor, OpensPaintsAndClosesAgainAndAgain)
{
    constexpr int openings = 3;
    constexpr int shownForMs = 200;
    const qo::tests::HostDisplay screen;
    ASSERT_TRUE(screen.isOpen()) << "no X display: run under xvfb-run, as ctest does";
    const auto artefact = "host-editor-" + juce::String(GetParam().label).toLowerCase();

    // Pictures of failed openings are kept only from the run that failed.
    for (const auto& stale :
         juce::File(QO_TEST_ARTEFACT_DIR).findChildFiles(juce::File::findFiles, false, artefact + "-opening-*.png"))
        stale.deleteFile();

    for (int opening = 1; opening <= openings; ++opening)
    {
        SCOPED_TRACE("opening " + std::to_string(opening));
        std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(instance->getActiveEditor(), editor.get());
        EXPECT_EQ(editor->getWidth(), editorWidth);
        EXPECT_EQ(editor->getHeight(), editorHeight);

        // A window of its own, as a host gives it; the plug-in embeds its own window in it.
        editor->setTopLeftPosition(16, 16);
        editor->addToDesktop(0);
        editor->setVisible(true);
        auto* peer = editor->getPeer();
        ASSERT_NE(peer, nullptr);
        auto* const window = peer->getNativeHandle();

        juce::Image shot;
        int fitted = 0;
        const bool painted = dispatchUntil(
            [&]
            {
                if (GetParam().format == Format::lv2)
                    fitted += screen.fitEmbeddingWindows(window);

                shot = screen.capture(window);
                return shot.isValid() && unmatchedProbes(shot).isEmpty();
            });

        if (shot.isValid() && (opening == 1 || !painted))
        {
            EXPECT_TRUE(saveArtefact(shot, opening == 1 ? artefact : artefact + "-opening-" + juce::String(opening)));
        }

        ASSERT_TRUE(shot.isValid()) << "the window never showed";
        EXPECT_TRUE(painted) << unmatchedProbes(shot) << " (X errors so far: " << qo::tests::HostDisplay::errorCount()
                             << "; host windows fitted: " << fitted << ")";

        // Shown for a moment, as in a session: JUCE 7's window embedding posts calls that hold a
        // raw pointer to itself, and those must run before the editor goes.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(shownForMs);
        editor.reset();
        EXPECT_EQ(instance->getActiveEditor(), nullptr);
        EXPECT_TRUE(dispatchUntil([&] { return !screen.capture(window).isValid(); })) << "the window stayed";
    }

    // The processor outlives its editors and still plays.
    instance->prepareToPlay(sampleRate, blockSize);
    EXPECT_LT(sineError(*instance), 1.0e-3f);
    instance->releaseResources();
}

/** The hosted editor of an instance, in a window of its own at the top left of the screen. */
struct ShownEditor
{
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    void* window = nullptr;
    juce::Point<int> origin;
};

// The header at 100 %: the preset's name with its modified marker between the arrows, and the
// right arrow.
const juce::Rectangle<int> presetNameArea{ 139, 14, 280, 28 };
const juce::Point<int> nextPresetArrow{ 433, 28 };

bool sameImage(const juce::Image& a, const juce::Image& b)
{
    if (!a.isValid() || !b.isValid() || a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

/** Runs xdotool, as a user's hand on the X display; whether it ended well. */
bool xdotool(const juce::StringArray& args)
{
    juce::StringArray command{ "xdotool" };
    command.addArray(args);
    juce::ChildProcess process;
    constexpr int deadlineMs = 20000;
    return process.start(command) && process.waitForProcessToFinish(deadlineMs) && process.getExitCode() == 0;
}

TEST_P(HostedEditor, AReopenedProjectShowsThePresetNameAndMarkerItWasSavedWith)
{
#if JUCE_WINDOWS
    GTEST_SKIP() << "the clicks come from xdotool, which does not reach Wine's windows";
#endif
    const qo::tests::HostDisplay screen;
    ASSERT_TRUE(screen.isOpen()) << "no X display: run under xvfb-run, as ctest does";

    const auto show = [&](juce::AudioPluginInstance& plugin)
    {
        ShownEditor shown;
        shown.editor.reset(plugin.createEditorIfNeeded());
        if (shown.editor == nullptr)
            return shown;
        shown.editor->setTopLeftPosition(16, 16);
        shown.editor->addToDesktop(0);
        shown.editor->setVisible(true);
        auto* peer = shown.editor->getPeer();
        shown.window = peer->getNativeHandle();
        shown.origin = peer->getBounds().getPosition();
        dispatchUntil(
            [&]
            {
                if (GetParam().format == Format::lv2)
                    screen.fitEmbeddingWindows(shown.window);
                const auto shot = screen.capture(shown.window);
                return shot.isValid() && unmatchedProbes(shot).isEmpty();
            });
        return shown;
    };
    // JUCE 7's window embedding posts calls that hold a raw pointer to itself (a resize of the
    // plug-in's window posts one); they must run before the editor goes.
    const auto close = [](ShownEditor& shown)
    {
        qo::test::dispatchFor(300);
        shown.editor.reset();
        qo::test::dispatchFor(200);
    };
    const auto nameShown = [&](const ShownEditor& shown)
    {
        const auto shot = screen.capture(shown.window);
        return shot.isValid() ? shot.getClippedImage(presetNameArea).createCopy() : juce::Image();
    };
    // What the header shows once it has stopped changing and differs from before.
    const auto nameAfterChange = [&](const ShownEditor& shown, const juce::Image& before)
    {
        juce::Image last;
        dispatchUntil(
            [&]
            {
                const auto now = nameShown(shown);
                const bool settled = sameImage(now, last) && !sameImage(now, before);
                last = now;
                if (!settled)
                    qo::test::dispatchFor(300);
                return settled;
            });
        return last;
    };
    const auto clickNextPreset = [&](const ShownEditor& shown)
    {
        const auto at = shown.origin + nextPresetArrow;
        EXPECT_TRUE(xdotool({ "mousemove", "--sync", juce::String(at.x), juce::String(at.y), "click", "1" }));
        // Away from every control, so no hover shows in the pictures.
        EXPECT_TRUE(xdotool({ "mousemove", "--sync", "1500", "1100" }));
    };

    std::vector<juce::Image> shownWhenSaved;
    for (const bool edited : { false, true })
    {
        SCOPED_TRACE(edited ? "edited after loading" : "as loaded");
        auto original = createInstance();
        ASSERT_NE(original, nullptr);
        original->prepareToPlay(sampleRate, blockSize);

        auto shown = show(*original);
        ASSERT_NE(shown.editor, nullptr);
        const auto fresh = nameShown(shown);
        ASSERT_TRUE(fresh.isValid()) << "the window never showed";

        // From no preset the right arrow loads the first factory preset, then "Vocals - Air".
        clickNextPreset(shown);
        const auto first = nameAfterChange(shown, fresh);
        clickNextPreset(shown);
        auto* hpf = findParameter(*original, "HPF");
        ASSERT_TRUE(processUntil(*original, [&] { return hpf->getValue() > 0.05f; })) << "Vocals - Air never loaded";
        auto saved = nameAfterChange(shown, first);

        if (edited)
        {
            findParameter(*original, "High")->setValueNotifyingHost(0.75f);
            processSilence(*original);
            saved = nameAfterChange(shown, saved);
        }
        shownWhenSaved.push_back(saved);

        juce::MemoryBlock project;
        original->getStateInformation(project);
        close(shown);

        // The project reopened: a new instance, its state, then its editor.
        auto reopened = createInstance();
        ASSERT_NE(reopened, nullptr);
        reopened->setStateInformation(project.getData(), static_cast<int>(project.getSize()));
        reopened->prepareToPlay(sampleRate, blockSize);
        processSilence(*reopened);
        auto shownAgain = show(*reopened);
        ASSERT_NE(shownAgain.editor, nullptr);

        juce::Image again;
        const bool same = dispatchUntil(
            [&]
            {
                again = nameShown(shownAgain);
                return sameImage(again, saved);
            });
        EXPECT_TRUE(same) << "the reopened header shows another name or marker (pictures in test-artefacts)";
        if (!same)
        {
            const auto label =
                "host-session-" + juce::String(GetParam().label).toLowerCase() + (edited ? "-edited" : "-loaded");
            (void)saveArtefact(saved, label + "-saved");
            if (again.isValid())
                (void)saveArtefact(again, label + "-reopened");
        }
        close(shownAgain);
    }

    // The two projects differ by the marker alone, which the comparisons above would have seen.
    ASSERT_EQ(shownWhenSaved.size(), 2u);
    EXPECT_FALSE(sameImage(shownWhenSaved[0], shownWhenSaved[1]));
}

/** A window size a host asks for, and how the plug-in must end up drawn. */
struct HostShape
{
    juce::Point<int> asked;
    juce::Point<int> window; // JUCE's VST3 host takes the plug-in's answer; its LV2 host does not ask
    float scale;
    juce::Point<int> offset;
    const char* scaleFileText;
};

TEST_P(HostedEditor, AHostSizedWindowShowsTheWholeEditorAtOneScale)
{
#if JUCE_WINDOWS
    // Under Wine the resized host window keeps the editor at its old size and stale pixels beside
    // it; whether Wine or JUCE's Windows VST3 path is at fault is not known yet.
    GTEST_SKIP() << "host-sized windows are not checked under Wine yet";
#endif
    const qo::tests::HostDisplay screen;
    ASSERT_TRUE(screen.isOpen()) << "no X display: run under xvfb-run, as ctest does";
    const auto scaleFile = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                               .getChildFile("Qo Audio/QoEQ/ui-scale.txt");
    scaleFile.deleteFile();
    const juce::ScopeGuard removeScaleFile{ [&scaleFile] { scaleFile.deleteFile(); } };

    // clang-format off
    const std::vector<HostShape> shapes = GetParam().format == Format::vst3
        ? std::vector<HostShape>{ { { 700, 900 },  { 700, 543 },  700.0f / 640.0f, { 0, 0 },   "" },
                                  { { 1100, 700 }, { 904, 700 },  700.0f / 496.0f, { 0, 0 },   "1.4113" } }
        : std::vector<HostShape>{ { { 700, 900 },  { 700, 900 },  700.0f / 640.0f, { 0, 179 }, "" },
                                  { { 1100, 700 }, { 1100, 700 }, 700.0f / 496.0f, { 98, 0 },  "1.4113" } };
    // clang-format on

    // The mid knob's pointer dot at the lower right, off the body's middle row and column.
    instance->prepareToPlay(sampleRate, blockSize);
    findParameter(*instance, "Mid")->setValueNotifyingHost(1.0f);
    processSilence(*instance);

    std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    editor->setTopLeftPosition(16, 16);
    editor->addToDesktop(0);
    editor->setVisible(true);
    auto* peer = editor->getPeer();
    ASSERT_NE(peer, nullptr);
    auto* const window = peer->getNativeHandle();
    const auto fit = [&]
    {
        if (GetParam().format == Format::lv2)
            screen.fitEmbeddingWindows(window);
    };

    juce::Image shot;
    ASSERT_TRUE(dispatchUntil(
        [&]
        {
            fit();
            shot = screen.capture(window);
            return shot.isValid() && unmatchedProbes(shot).isEmpty();
        }))
        << "never painted at 100 %";
    EXPECT_FALSE(scaleFile.exists()) << "opening chose no size";

    /** Where a spot of the design at 100 % lands in the host's window. */
    const auto placed = [](const HostShape& shape, float x, float y)
    { return (juce::Point<float>(x, y) * shape.scale).roundToInt() + shape.offset; };

    // JUCE's VST3 hosts round the shape-keeping answer differently (JUCE 8: 903 x 700 for 904 x
    // 700): the window may be a pixel off, and the design then fills it at that window's scale.
    std::string lastScaleFileText;
    for (const auto& asked : shapes)
    {
        auto shape = asked;
        const auto label = "asked " + shape.asked.toString().toStdString();
        editor->setSize(shape.asked.x, shape.asked.y);

        juce::StringArray wrong;
        const bool shown = dispatchUntil(
            [&]
            {
                fit();
                shot = screen.capture(window);
                wrong.clear();
                if (!shot.isValid() || std::abs(shot.getWidth() - asked.window.x) > 1 ||
                    std::abs(shot.getHeight() - asked.window.y) > 1)
                {
                    wrong.add("a capture of " + juce::String(shot.getWidth()) + " x " + juce::String(shot.getHeight()));
                    return false;
                }
                if (shot.getWidth() != asked.window.x || shot.getHeight() != asked.window.y)
                    shape.scale = std::min(static_cast<float>(shot.getWidth()) / 640.0f,
                                           static_cast<float>(shot.getHeight()) / 496.0f);
                for (const auto& probe : editorProbes)
                {
                    const auto at = placed(shape, static_cast<float>(probe.x), static_cast<float>(probe.y));
                    const auto actual = shot.getPixelAt(at.x, at.y);
                    const auto expected = juce::Colour(probe.colour);
                    if (std::max({ std::abs(actual.getRed() - expected.getRed()),
                                   std::abs(actual.getGreen() - expected.getGreen()),
                                   std::abs(actual.getBlue() - expected.getBlue()) }) > 6)
                        wrong.add(juce::String(probe.what) + " at " + at.toString() + " is " +
                                  actual.toDisplayString(false));
                }
                return wrong.isEmpty();
            });
        if (shot.isValid())
        {
            EXPECT_TRUE(saveArtefact(shot, "host-editor-" + juce::String(GetParam().label).toLowerCase() + "-" +
                                               juce::String(shape.asked.x) + "x" + juce::String(shape.asked.y)));
        }
        EXPECT_TRUE(shown) << label << ": " << wrong.joinIntoString("; ");

        // The top left of the header, the bottom right of the bottom bar, and round knobs.
        const auto midKnob = juce::Rectangle<int>(placed(shape, 272, 296), placed(shape, 368, 436));
        const auto body = darkRuns(shot, midKnob);
        EXPECT_GT(body.x, 40) << label;
        EXPECT_LE(std::abs(body.x - body.y), 1) << label << ": mid knob body " << body.toString();
        for (const auto corner : { placed(shape, 1, 1), placed(shape, 639, 495) - juce::Point<int>(24, 1) })
            EXPECT_TRUE(shot.getBounds().contains(corner)) << label << ": " << corner.toString() << " off the window";
        lastScaleFileText = *asked.scaleFileText == 0 ? "" : juce::String(shape.scale, 4).toStdString();
    }

    // A size the host gives once the editor has settled is the user's: the last one is kept.
    const bool saved = dispatchUntil(
        [&]
        {
            for (const auto& shape : shapes)
            {
                editor->setSize(shape.asked.x, shape.asked.y);
                juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
            }
            juce::MessageManager::getInstance()->runDispatchLoopUntil(700);
            return scaleFile.loadFileAsString().toStdString() == lastScaleFileText;
        });
    EXPECT_TRUE(saved) << "the scale file holds \"" << scaleFile.loadFileAsString() << "\"";

    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
    editor.reset();
    EXPECT_EQ(scaleFile.loadFileAsString().toStdString(), lastScaleFileText) << "closing changes nothing";
    instance->releaseResources();
}

#if JUCE_WINDOWS
/** The lines of the log that the hosted plug-in's diagnostics keep for this process, in
    %APPDATA%\Qo Audio\diag (the test program points APPDATA at its scratch folder), from line
    `first` on: earlier tests in the process wrote the lines before. */
juce::StringArray diagnosticLog(int first = 0)
{
    const auto folder = juce::File(juce::SystemStats::getEnvironmentVariable("APPDATA", {}))
                            .getChildFile("Qo Audio")
                            .getChildFile("diag");
    auto lines = juce::StringArray::fromLines(
        folder.getChildFile("QoEQ-" + juce::String(_getpid()) + ".log").loadFileAsString());
    lines.removeEmptyStrings(false);
    lines.removeRange(0, first);
    return lines;
}

int countLines(const juce::StringArray& lines, const juce::String& text)
{
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&text](const juce::String& line) { return line.contains(text); }));
}

TEST_P(HostedEditor, AFrozenMessageThreadGivesOneReportWithStacksAndADump)
{
    // The product's watchdog reports a message thread that gave no heartbeat for more than five
    // seconds while an editor is open. The message thread runs this test, so it stays frozen
    // until the report is complete.
    constexpr juce::uint32 reportTimeoutMs =
        240000; // a whole-process dump under Wine on a loaded machine takes minutes
    constexpr int pollMs = 100;
    const juce::String reportEnd = "] !!! Freeze-Daten geschrieben";
    const qo::tests::HostDisplay screen;
    ASSERT_TRUE(screen.isOpen());
    const int earlier = diagnosticLog().size();

    std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    editor->setTopLeftPosition(16, 16);
    editor->addToDesktop(0);
    editor->setVisible(true);
    auto* peer = editor->getPeer();
    ASSERT_NE(peer, nullptr);
    auto* const window = peer->getNativeHandle();
    ASSERT_TRUE(dispatchUntil([&] { return screen.capture(window).isValid(); })) << "the window never showed";
    const auto frozenThread =
        "] --- Stack Thread " +
        juce::String(reinterpret_cast<juce::pointer_sized_int>(juce::Thread::getCurrentThreadId())) + " ---";

    const auto deadline = juce::Time::getMillisecondCounter() + reportTimeoutMs;
    while (countLines(diagnosticLog(earlier), reportEnd) == 0 && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep(pollMs);

    const auto log = diagnosticLog(earlier);
    SCOPED_TRACE("the log:\n" + log.joinIntoString("\n").toStdString());
    EXPECT_EQ(countLines(log, "] editor OPEN  (now 1)"), 1);
    EXPECT_EQ(countLines(log, "] !!! FREEZE DETECTED: UI-Thread seit "), 1);
    EXPECT_GE(countLines(log, "] --- Stack Thread "), 2);
    EXPECT_EQ(countLines(log, frozenThread), 1) << "the frozen message thread's stack";
    EXPECT_GT(countLines(log, " qoeq-host-tests.exe "), 0) << "frames in the test program";
    EXPECT_GT(countLines(log, " QoEQ.vst3 "), 0) << "frames in the plug-in's own threads";
    EXPECT_EQ(countLines(log, reportEnd), 1);

    juce::String dump;
    for (const auto& line : log)
        if (line.contains("] Minidump: "))
            dump = line.fromFirstOccurrenceOf("] Minidump: ", false, false).trim();

    juce::MemoryBlock signature;
    if (const auto stream = juce::File(dump).createInputStream(); dump.isNotEmpty() && stream != nullptr)
        stream->readIntoMemoryBlock(signature, 4);
    EXPECT_EQ(signature.toString(), "MDMP") << "the minidump " << dump;

    // Thawed, the editor closes as usual.
    editor.reset();
    EXPECT_TRUE(dispatchUntil([&] { return countLines(diagnosticLog(earlier), "] editor CLOSE (now 0)") == 1; }));
}
#endif

std::string formatLabel(const testing::TestParamInfo<FormatCase>& info)
{
    return info.param.label;
}

INSTANTIATE_TEST_SUITE_P(Formats, HostedPlugin, testing::ValuesIn(formatCases), formatLabel);
INSTANTIATE_TEST_SUITE_P(Formats, HostedEditor, testing::ValuesIn(formatCases), formatLabel);

} // namespace

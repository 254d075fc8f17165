/*
 * Exercises the EQ processor's preset manager through its public calls. Factory presets come first
 * in a fixed order, user presets are .qopreset files in a per-test folder, and the tests cover
 * loading, deleting and stepping through the combined list, plus the mapping from typed names to
 * stored file names. An Observer counts the change messages, gestures and value changes that a
 * load or save produces, so tests can require that only real changes are sent and that failed
 * operations send nothing. Tests that touch files create a PresetTestFolder before the Processor
 * and check the disk by reading that folder directly. On Linux, one test also watches the folder
 * with inotify to see every name a save creates.
 */
#include "../MessagePump.h"
#include "../PlainValues.h"
#include "PresetTestFolder.h"
#include "core/PresetFile.h"
#include "core/PresetName.h"
#include "plugins/qoeq/Processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#if JUCE_LINUX
#include <sys/inotify.h>
#include <unistd.h>
#endif

using qo::plugins::qoeq::Processor;
using qo::test::plain;
using qo::test::setPlain;

namespace
{
/** Counts change messages, and gestures and value changes as a host would see them. */
struct Observer : juce::ChangeListener, juce::AudioProcessorParameter::Listener
{
    // Registers for change messages and for every parameter, so all counts start at zero here;
    // several tests build a fresh Observer just before the step they measure.
    explicit Observer(Processor& p) : processor(p)
    {
        p.presetManager.addChangeListener(this);
        for (auto* param : p.getParameters())
            param->addListener(this);
    }

    // Unregisters from the same broadcaster and parameters through the stored reference, so each
    // Observer must be destroyed before the Processor it watches.
    ~Observer() override
    {
        processor.presetManager.removeChangeListener(this);
        for (auto* param : processor.getParameters())
            param->removeListener(this);
    }

    // Change messages arrive asynchronously, so any pending one is delivered before reading the
    // count. JUCE merges repeated sends into one callback, so this counts deliveries, not
    // sendChangeMessage calls.
    int broadcasts()
    {
        processor.presetManager.dispatchPendingMessages();
        return changeMessages;
    }

    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++changeMessages; }
    void parameterValueChanged(int, float) override { ++valueChanges; }
    // A load that moves a parameter should give one start and one end; they are counted separately
    // so unbalanced gestures show up.
    void parameterGestureChanged(int, bool starting) override { ++(starting ? gestureStarts : gestureEnds); }

    Processor& processor;
    // Plain counters, read directly by the tests; only changeMessages needs broadcasts() to be
    // current.
    int changeMessages = 0, valueChanges = 0, gestureStarts = 0, gestureEnds = 0;
};

// Expected factory presets in list order, as the plain values plain() reads back after loading
// each one.
const struct FactoryRow
{
    const char* name;
    float hpf, lowGain, midGain, midFreq, highGain;
} factoryTable[] = {
    { "Default", 20, 0, 0, 1000, 0 },
    { "Vocals - Air", 90, 0, -1, 400, 3.5f },
    { "Vocals - Presence", 100, 0, 2.5f, 3000, 1 },
    { "Vocals - De-Mud", 110, -1.5f, -3, 300, 1 },
    { "Vocals - De-Harsh", 90, 0, -2.5f, 3500, 1.5f },
    { "Drums - Kick Body", 20, 3.5f, -3, 400, 2 },
    { "Drums - Snare Crack", 80, 1, 2.5f, 2000, 2 },
    { "Drums - Overhead Sheen", 300, 0, -1.5f, 500, 3 },
    { "Drums - Tom Punch", 40, 3, -2.5f, 600, 1.5f },
    { "Bass - Focus", 30, 1.5f, 2.5f, 700, -1.5f },
    { "Bus - Brighten", 20, 0, 0, 1000, 2 },
    { "Bus - Warmth", 20, 2, 1, 250, -1 },
    { "Master - Tilt Bright", 20, -1.5f, 0, 1000, 1.5f },
    { "Master - Tilt Warm", 20, 1.5f, 0, 1000, -1.5f },
    { "Master - Smile", 20, 1.5f, -1.5f, 800, 1.5f },
    { "Cleanup - Rumble Cut", 40, 0, 0, 1000, 0 },
    { "Cleanup - Mud Cut", 40, -1, -3, 300, 0 },
    { "Creative - Telephone", 350, -12, 6, 1500, -9 },
    { "Creative - Lo-Fi Warm", 20, 3, 1, 500, -6 },
};
} // namespace

TEST(FactoryPresets, ListedFirstInOrderAndDefineTheWholeEq)
{
    PresetTestFolder folder;
    Processor p;
    auto& presets = p.presetManager;
    // 'Aardvark' sorts before every factory name, so finding it at index 19 shows that factory
    // presets come first whatever the user names are.
    ASSERT_TRUE(presets.savePreset("Aardvark"));

    const auto all = presets.getAllPresetNames();
    // 19 factory rows plus the one user preset.
    ASSERT_EQ(all.size(), 20);
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(all[i], factoryTable[i].name);
    EXPECT_EQ(all[19], "Aardvark");

    for (const auto& preset : presets.factoryPresets)
    {
        // Each factory preset sets exactly these five parameters, so bypass is never among them.
        ASSERT_EQ(preset.values.size(), 5u) << preset.name;
        for (const auto& [id, value] : preset.values)
        {
            const auto& range = p.stateManager.parameterFor(id)->getNormalisableRange();
            // A value equal to its snapped value already lies on the parameter's legal grid, so
            // snapping cannot move it when it is loaded.
            EXPECT_FLOAT_EQ(range.snapToLegalValue(value), value) << preset.name << " " << id;
        }
    }

    // Every preset, loaded over settings it uses nowhere, lands on its designed values.
    for (const auto& row : factoryTable)
    {
        for (const char* gain : { "lowGain", "midGain", "highGain" })
            setPlain(p, gain, 11.5f);
        setPlain(p, "hpf", 499.0f);
        setPlain(p, "midFreq", 7000.0f);
        ASSERT_TRUE(presets.loadPreset(row.name)) << row.name;
        EXPECT_NEAR(plain(p, "hpf"), row.hpf, 1e-3f) << row.name;
        EXPECT_NEAR(plain(p, "lowGain"), row.lowGain, 1e-4f) << row.name;
        EXPECT_NEAR(plain(p, "midGain"), row.midGain, 1e-4f) << row.name;
        EXPECT_NEAR(plain(p, "midFreq"), row.midFreq, 1e-3f) << row.name;
        EXPECT_NEAR(plain(p, "highGain"), row.highGain, 1e-4f) << row.name;
    }
}

TEST(FactoryPresets, LoadingSendsOnlyRealChanges)
{
    PresetTestFolder folder;
    Processor p;
    Observer seen(p);

    // A fresh processor already holds the Default values, so nothing moves and no gesture is sent,
    // yet the load is still announced once.
    ASSERT_TRUE(p.presetManager.loadPreset("Default"));
    EXPECT_EQ(seen.valueChanges, 0);
    EXPECT_EQ(seen.gestureStarts, 0);
    EXPECT_EQ(seen.broadcasts(), 1) << "an unchanged load still broadcasts";

    ASSERT_TRUE(p.presetManager.loadPreset("Creative - Telephone"));
    EXPECT_FLOAT_EQ(plain(p, "lowGain"), -12.0f);
    EXPECT_NEAR(plain(p, "hpf"), 350.0f, 1e-3f);
    EXPECT_FLOAT_EQ(plain(p, "midGain"), 6.0f);

    ASSERT_TRUE(p.presetManager.loadPreset("Cleanup - Rumble Cut"));
    for (const char* id : { "lowGain", "midGain", "highGain" })
        EXPECT_FLOAT_EQ(plain(p, id), 0.0f) << id;
    EXPECT_NEAR(plain(p, "midFreq"), 1000.0f, 1e-3f);
    EXPECT_NEAR(plain(p, "hpf"), 40.0f, 1e-3f);

    // Three parameters move, the high-pass stays at 40 Hz: three complete gestures, and nothing
    // dips to its default on the way.
    Observer three(p);
    // From Rumble Cut (40, 0, 0, 1000, 0) to Mud Cut (40, -1, -3, 300, 0): lowGain, midGain and
    // midFreq change, while hpf and highGain stay.
    ASSERT_TRUE(p.presetManager.loadPreset("Cleanup - Mud Cut"));
    EXPECT_EQ(three.gestureStarts, 3);
    EXPECT_EQ(three.gestureEnds, 3);
    EXPECT_EQ(three.valueChanges, 3);

    // From the defaults, two parameters move: exactly two gestures.
    ASSERT_TRUE(p.presetManager.loadPreset("Default"));
    Observer two(p);
    // Default (20, 0, 0, 1000, 0) to Tilt Bright (20, -1.5, 0, 1000, 1.5): only lowGain and
    // highGain differ.
    ASSERT_TRUE(p.presetManager.loadPreset("Master - Tilt Bright"));
    EXPECT_EQ(two.gestureStarts, 2);
    EXPECT_EQ(two.gestureEnds, 2);
    EXPECT_EQ(two.valueChanges, 2);
}

TEST(PresetManager, BypassIsNeverStoredResetOrLoaded)
{
    PresetTestFolder folder;
    Processor p;
    auto& presets = p.presetManager;
    // Bypass is part of the loaded-values snapshot even though presets never carry it.
    EXPECT_EQ(presets.getLoadedValues().count("bypass"), 1u);

    setPlain(p, "bypass", 1.0f);
    setPlain(p, "midGain", 4.0f);
    ASSERT_TRUE(presets.savePreset("With bypass"));
    // The saved file's text must not mention bypass at all, not even as a stored zero or one.
    EXPECT_FALSE(folder.folder.getChildFile("With bypass.qopreset").loadFileAsString().contains("bypass"));

    setPlain(p, "bypass", 0.0f);
    // Loading restores midGain but leaves bypass at the 0 set just before, not the 1 it had when
    // saved.
    ASSERT_TRUE(presets.loadPreset("With bypass"));
    EXPECT_FLOAT_EQ(plain(p, "midGain"), 4.0f);
    EXPECT_EQ(p.bypass->get(), false);

    setPlain(p, "bypass", 1.0f);
    // Factory presets leave bypass alone too, and the snapshot records its live value of 1.
    ASSERT_TRUE(presets.loadPreset("Default"));
    EXPECT_EQ(p.bypass->get(), true);
    EXPECT_FLOAT_EQ(presets.getLoadedValues().at("bypass"), 1.0f);
}

TEST(PresetManager, UserPresetsSortNaturallyAndFactoryNamesWin)
{
    PresetTestFolder folder;
    Processor p;
    auto& presets = p.presetManager;
    Observer seen(p);

    // Saved out of order to show the list's natural, case-insensitive sort: a2 before A10 because
    // 2 is less than 10, then b1.
    for (const char* name : { "b1", "A10", "a2" })
        ASSERT_TRUE(presets.savePreset(name));
    EXPECT_EQ(presets.getUserPresetNames(), juce::StringArray({ "a2", "A10", "b1" }));

    setPlain(p, "lowGain", 7.0f);
    // A user file literally named Default.qopreset is produced by saving under another name and
    // renaming it on disk.
    ASSERT_TRUE(presets.savePreset("Default_user"));
    ASSERT_TRUE(
        folder.folder.getChildFile("Default_user.qopreset").moveFileTo(folder.folder.getChildFile("Default.qopreset")));

    const auto all = presets.getAllPresetNames();
    EXPECT_EQ(all[0], "Default");
    // Searching from index 1 skips the factory row. The user file sits at 22, after the 19 factory
    // rows (0 to 18) and a2, A10 and b1 at 19 to 21.
    EXPECT_EQ(all.indexOf("Default", false, 1), 22) << "after a2, A10 and b1";
    // By name, the factory preset wins over a user file with the same name.
    ASSERT_TRUE(presets.loadPreset("Default"));
    EXPECT_FLOAT_EQ(plain(p, "lowGain"), 0.0f) << "the factory preset is loaded, not the file";

    const int before = seen.broadcasts();
    // Deleting factory names touches no file, not even a user file with that name, and announces
    // nothing.
    presets.deletePreset("Default");
    presets.deletePreset("Vocals - Air");
    EXPECT_TRUE(folder.folder.getChildFile("Default.qopreset").existsAsFile());
    EXPECT_EQ(seen.broadcasts(), before);

    // A real user preset is removed, and exactly one change message follows.
    presets.deletePreset("a2");
    EXPECT_FALSE(folder.folder.getChildFile("a2.qopreset").exists());
    EXPECT_EQ(seen.broadcasts(), before + 1);
}

TEST(PresetManager, SteppingWrapsAndStartsAtTheTop)
{
    PresetTestFolder folder;
    Processor p;
    auto& presets = p.presetManager;

    // With no preset loaded yet, the first step lands on the top row whichever way it goes.
    presets.stepPreset(-1);
    EXPECT_EQ(presets.getCurrentPresetName(), "Default");

    // Stepping back from the first row wraps to the last; with no user presets that is the last
    // factory row.
    presets.stepPreset(-1);
    EXPECT_EQ(presets.getCurrentPresetName(), "Creative - Lo-Fi Warm");
    presets.stepPreset(+1);
    EXPECT_EQ(presets.getCurrentPresetName(), "Default");

    ASSERT_TRUE(presets.savePreset("Mine"));
    ASSERT_TRUE(presets.savePreset("Zed"));
    // Saving made Zed current, and it is the last row, so a forward step wraps to Default.
    presets.stepPreset(+1);
    EXPECT_EQ(presets.getCurrentPresetName(), "Default");

    // A typed name that stores differently becomes current as stored, and steps from its row.
    ASSERT_TRUE(presets.savePreset("a/b"));
    // 'a/b' is stored as 'ab', which sorts before Mine, so the next step goes to Mine.
    EXPECT_EQ(presets.getCurrentPresetName(), "ab");
    presets.stepPreset(+1);
    EXPECT_EQ(presets.getCurrentPresetName(), "Mine");
}

TEST(PresetManager, OverwriteAndFailedWrites)
{
    PresetTestFolder folder;
    Processor p;
    auto& presets = p.presetManager;

    setPlain(p, "highGain", 3.0f);
    ASSERT_TRUE(presets.savePreset("Keep"));
    setPlain(p, "highGain", -5.0f);
    // Saving under an existing name replaces the file, leaving exactly one entry in the folder and
    // no temporaries.
    ASSERT_TRUE(presets.savePreset("Keep"));
    EXPECT_EQ(folder.folder.findChildFiles(juce::File::findFilesAndDirectories, true).size(), 1);
    setPlain(p, "highGain", 0.0f);
    ASSERT_TRUE(presets.loadPreset("Keep"));
    EXPECT_FLOAT_EQ(plain(p, "highGain"), -5.0f);
    const auto kept = folder.folder.getChildFile("Keep.qopreset").loadFileAsString();

    // Created after the good saves, so only what the failed saves and loads send is counted.
    Observer seen(p);
    const auto loaded = presets.getLoadedValues();

    // A folder (not empty, so it cannot simply be removed) where the file must go.
    ASSERT_TRUE(folder.folder.getChildFile("Blocked.qopreset").getChildFile("inside").create());
    // The save fails instead of removing the folder that is in the way.
    EXPECT_FALSE(presets.savePreset("Blocked"));

    // A plain file where the preset folder must go (under a second home).
    const auto realHome = juce::SystemStats::getEnvironmentVariable("HOME", {});
    const auto otherHome = juce::File(realHome).getChildFile("other-home");
    ASSERT_TRUE(otherHome.getChildFile(".config/Qo Audio/QoEQ").createDirectory());
    ASSERT_TRUE(otherHome.getChildFile(".config/Qo Audio/QoEQ/Presets").replaceWithText("not a folder"));
    setenv("HOME", otherHome.getFullPathName().toRawUTF8(), 1);
    const bool savedIntoBlockedFolder = presets.savePreset("Elsewhere");
    // HOME is restored and the temporary tree removed before the result is checked, so later tests
    // see the real environment.
    setenv("HOME", realHome.toRawUTF8(), 1);
    otherHome.deleteRecursively();
    EXPECT_FALSE(savedIntoBlockedFolder);

    // Both failed saves leave the current name, the snapshot, the change count and the earlier
    // file as they were.
    EXPECT_EQ(presets.getCurrentPresetName(), "Keep");
    EXPECT_EQ(presets.getLoadedValues(), loaded);
    EXPECT_EQ(seen.broadcasts(), 0);
    EXPECT_EQ(folder.folder.getChildFile("Keep.qopreset").loadFileAsString(), kept);

    // A missing file or a folder in its place does not load.
    EXPECT_FALSE(presets.loadPreset("Nothing here"));
    EXPECT_FALSE(presets.loadPreset("Blocked"));
    EXPECT_EQ(seen.broadcasts(), 0);
}

TEST(PresetManager, NamesNeverReachOutsideThePresetFolder)
{
    PresetTestFolder folder;
    Processor p;
    auto& presets = p.presetManager;

    // Bait files next to and above the preset folder.
    const auto parent = folder.folder.getParentDirectory();
    // The preset folder must exist before the bait is written. Each bait file must still read
    // 'bait' at the end, showing no save or delete reached it.
    ASSERT_TRUE(folder.folder.createDirectory());
    for (const auto& bait : { parent.getChildFile("x.qopreset"), folder.base.getChildFile("x.qopreset"),
                              parent.getChildFile("b.qopreset") })
        ASSERT_TRUE(bait.replaceWithText("bait"));

    // Slashes, a drive prefix, an over-long name, control characters and an absolute path; each
    // must be cleaned to a file directly inside the preset folder.
    const juce::String names[] = { "a/b", "C:\\x", juce::String::repeatedString("n", 300), "tab\there\x01",
                                   "/etc/passwd" };
    for (const auto& name : names)
    {
        ASSERT_TRUE(presets.savePreset(name)) << name;
        const auto file = qo::core::PresetFile::fileFor(folder.folder, name);
        EXPECT_EQ(file.getParentDirectory(), folder.folder) << name;
        EXPECT_TRUE(file.existsAsFile()) << name;
        // Deleting by the typed name reaches the same stored file that fileFor computed.
        presets.deletePreset(name);
        EXPECT_FALSE(file.exists()) << name;
    }

    EXPECT_EQ(parent.getChildFile("x.qopreset").loadFileAsString(), "bait");
    EXPECT_EQ(folder.base.getChildFile("x.qopreset").loadFileAsString(), "bait");
    EXPECT_EQ(parent.getChildFile("b.qopreset").loadFileAsString(), "bait");
    // Every saved file was deleted again, so the folder is left empty.
    EXPECT_EQ(folder.folder.findChildFiles(juce::File::findFilesAndDirectories, true).size(), 0);

    // Nothing legal left, or a hidden name the list would never show: nothing is written, and
    // nothing called ".qopreset" appears.
    Observer seen(p);
    // These clean to nothing or to a name starting with a dot, and savePreset refuses both without
    // writing or broadcasting.
    for (const char* empty : { "", "///", "?*:|", "../x", "..", ".", "..\\..\\x", ".hidden" })
        EXPECT_FALSE(presets.savePreset(empty)) << empty;
    EXPECT_EQ(folder.folder.findChildFiles(juce::File::findFilesAndDirectories, true).size(), 0);
    EXPECT_EQ(seen.broadcasts(), 0);
}

TEST(PresetManager, SavesThroughHiddenTemporariesAndListsNoHiddenFiles)
{
    PresetTestFolder folder;
    Processor p;
    auto& presets = p.presetManager;
    ASSERT_TRUE(folder.folder.createDirectory());

#if JUCE_LINUX
    // Every name that appears in the folder during a save, as another instance would see them.
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    // IN_CREATE reports files created in the folder and IN_MOVED_TO reports files renamed into it,
    // which together catch temporaries as well as the final name.
    ASSERT_GE(inotify_add_watch(watch, folder.folder.getFullPathName().toRawUTF8(), IN_CREATE | IN_MOVED_TO), 0);
    ASSERT_TRUE(presets.savePreset("Vocal Take"));
    // A second save over the now-existing file covers the overwrite path too.
    ASSERT_TRUE(presets.savePreset("Vocal Take"));

    juce::StringArray appeared;
    // Aligned so the buffer can be read as inotify_event records.
    alignas(inotify_event) char events[8192];
    for (ssize_t n; (n = read(watch, events, sizeof(events))) > 0;)
        for (ssize_t at = 0; at < n;)
        {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->len > 0)
                appeared.add(event->name);
            // Records vary in size: each header is followed by len bytes of padded name, so the
            // next record starts after both.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    close(watch);

    ASSERT_TRUE(appeared.contains("Vocal Take.qopreset")) << appeared.joinIntoString(", ");
    for (const auto& name : appeared)
        EXPECT_TRUE(name == "Vocal Take.qopreset" || name.startsWithChar('.')) << name;
#else
    ASSERT_TRUE(presets.savePreset("Vocal Take"));
#endif

    // What a crash during a save leaves behind is not a preset.
    ASSERT_TRUE(folder.folder.getChildFile(".Vocal Take_temp1a2b3c.qopreset").replaceWithText("<PARAMS/>"));
    EXPECT_EQ(presets.getUserPresetNames(), juce::StringArray({ "Vocal Take" }));
}

TEST(PresetName, StoresTypedNamesAsFileNamesTheListShows)
{
    using qo::core::PresetName;
    // 128 two-byte characters make 256 bytes, above the limit.
    const juce::String a4 = juce::String::repeatedString(juce::CharPointer_UTF8("\xc3\xa4"), 128); // 256 bytes
    // 60 four-byte characters make 240 bytes, also above the limit.
    const juce::String clefs = juce::String::repeatedString(juce::CharPointer_UTF8("\xf0\x9d\x84\x9e"), 60); // 240
    struct Case
    {
        juce::String typed, stored;
        PresetName::Problem problem;
    };
    // Each typed name goes through stored(), then problemWith() on the result. Separators and
    // symbols are dropped, the ends are trimmed, and names that end up empty or starting with a
    // dot are flagged.
    const Case cases[] = {
        { "Drums/Kick", "DrumsKick", PresetName::Problem::none },
        { "  padded \t", "padded", PresetName::Problem::none },
        { "Kick #2, @home; ^up", "Kick 2 home up", PresetName::Problem::none },
        { "Mix *", "Mix", PresetName::Problem::none },
        { "Mix * *", "Mix", PresetName::Problem::none },
        { ".hidden", ".hidden", PresetName::Problem::hidden },
        { ".", ".", PresetName::Problem::hidden },
        { "..", "..", PresetName::Problem::hidden },
        { "../x", "..x", PresetName::Problem::hidden },
        { "/.x", ".x", PresetName::Problem::hidden },
        { "?*:|", "", PresetName::Problem::empty },
        { "   ", "", PresetName::Problem::empty },
        // Cut on bytes at a character boundary: 114 two-byte letters are 228 bytes.
        { a4, a4.substring(0, 114), PresetName::Problem::none },
        { "x" + a4, "x" + a4.substring(0, 114), PresetName::Problem::none },
        { clefs, clefs.substring(0, 57), PresetName::Problem::none },
        { juce::String::repeatedString("n", 300), juce::String::repeatedString("n", 229), PresetName::Problem::none },
        { juce::String::repeatedString("n", 228) + " tail", juce::String::repeatedString("n", 228),
          PresetName::Problem::none },
    };
    // Every stored result must fit within maxBytes, cut at a character boundary. 114 two-byte
    // characters are 228 bytes, and a 115th would make 230. 57 four-byte ones are 228 bytes, and a
    // 58th would make 232. 'x' plus 114 reaches exactly 229. The 228 n's plus ' tail' are cut
    // after the space, and trimming then leaves 228.
    for (const auto& c : cases)
    {
        const auto stored = PresetName::stored(c.typed);
        EXPECT_EQ(stored, c.stored) << c.typed;
        EXPECT_EQ(PresetName::problemWith(stored), c.problem) << c.typed;
        EXPECT_LE(PresetName::utf8Bytes(stored), PresetName::maxBytes) << c.typed;
    }
    // With 300 'n' cut to 229 above, this pins maxBytes at 229.
    EXPECT_EQ(PresetName::maxBytes + 9 + 17, 255);
}

TEST(PresetManager, SavesLongAndNonAsciiNamesUnderTheirStoredNames)
{
    PresetTestFolder folder;
    Processor p;
    auto& presets = p.presetManager;
    const juce::String a4 = juce::String::repeatedString(juce::CharPointer_UTF8("\xc3\xa4"), 128);

    // Long, non-ASCII and separator-containing names each save under stored(typed) and load again
    // by the typed name.
    for (const auto& typed : { a4, juce::String::repeatedString("n", 300), juce::String("Drums/Kick") })
    {
        setPlain(p, "lowGain", 2.5f);
        ASSERT_TRUE(presets.savePreset(typed)) << typed;
        const auto stored = qo::core::PresetName::stored(typed);
        EXPECT_EQ(presets.getCurrentPresetName(), stored);
        EXPECT_TRUE(folder.folder.getChildFile(stored + ".qopreset").existsAsFile()) << stored;
        EXPECT_TRUE(presets.getUserPresetNames().contains(stored));

        setPlain(p, "lowGain", 0.0f);
        ASSERT_TRUE(presets.loadPreset(typed));
        EXPECT_FLOAT_EQ(plain(p, "lowGain"), 2.5f);
    }
}

namespace
{
/** A preset file holding only a low gain, written as a hand or another program would. */
void writePresetFile(const juce::File& file, float lowGain)
{
    // Writes the XML directly rather than through savePreset, so the file can carry a name
    // savePreset would never produce. A failed assertion here returns only from this helper.
    ASSERT_TRUE(
        file.replaceWithText("<PARAMS><PARAM id=\"lowGain\" value=\"" + juce::String(lowGain) + "\"/></PARAMS>"))
        << file.getFullPathName();
}
} // namespace

TEST(PresetManager, EveryListedFileLoadsAndDeletesItself)
{
    // Each file beside the file its name would clean to: loading or deleting the listed preset must
    // reach the listed file, never the other one.
    const juce::String long200 = juce::String::repeatedString("L", 200);
    const juce::String umlauts = juce::String::repeatedString(juce::CharPointer_UTF8("\xc3\xa4"), 100);
    struct Case
    {
        juce::String name;
        bool factoryNamed;
    };
    const Case cases[] = {
        { "Kick #2", false }, { "a,b", false },   { "me@home", false }, { "x;y", false },
        { "up^", false },     { long200, false }, { umlauts, false },   { "Default", true },
    };

    for (const auto& c : cases)
    {
        PresetTestFolder folder;
        Processor p;
        auto& presets = p.presetManager;
        ASSERT_TRUE(folder.folder.createDirectory());

        // own uses the raw name. other uses whatever createLegalFileName makes of it, or the name
        // plus ' other' when that changes nothing, so two distinct files always exist.
        const auto own = folder.folder.getChildFile(c.name + ".qopreset");
        const auto cleaned = juce::File::createLegalFileName(c.name);
        const auto other = folder.folder.getChildFile((cleaned == c.name ? c.name + " other" : cleaned) + ".qopreset");
        writePresetFile(own, 3.0f);
        writePresetFile(other, -4.0f);

        const auto entries = presets.getEntries();
        // The search starts after the 19 factory rows, so the 'Default' case finds the user row,
        // not the factory one.
        const auto row =
            std::find_if(entries.begin() + 19, entries.end(), [&](const auto& e) { return e.name == c.name; });
        ASSERT_NE(row, entries.end()) << c.name;
        EXPECT_EQ(row->file, own) << c.name;
        EXPECT_FALSE(row->isFactory());

        // Loading the entry reads its own file: 3, not the other file's -4.
        ASSERT_TRUE(presets.loadEntry(*row)) << c.name;
        EXPECT_FLOAT_EQ(plain(p, "lowGain"), 3.0f) << c.name;
        EXPECT_EQ(presets.getCurrentPresetName(), c.name);

        // By name, as the render tool and older callers ask: the listed file, or the factory preset.
        setPlain(p, "lowGain", 1.0f);
        ASSERT_TRUE(presets.loadPreset(c.name)) << c.name;
        // By name, a factory name still gives the factory preset, whose lowGain is 0.
        EXPECT_FLOAT_EQ(plain(p, "lowGain"), c.factoryNamed ? 0.0f : 3.0f) << c.name;

        EXPECT_TRUE(presets.deleteEntry(*row)) << c.name;
        EXPECT_FALSE(own.exists()) << c.name;
        EXPECT_TRUE(other.existsAsFile()) << c.name;
        // Only the other file is left.
        EXPECT_EQ(folder.folder.findChildFiles(juce::File::findFiles, false).size(), 1) << c.name;
    }
}

TEST(PresetManager, ListsOnlyNamesThatLoad)
{
    // Names as a download or another system leaves them: bytes that are not UTF-8, control
    // characters. Each is made with the raw bytes, as the file system holds them.
    PresetTestFolder folder;
    Processor p;
    ASSERT_TRUE(folder.folder.createDirectory());
    writePresetFile(folder.folder.getChildFile("Good.qopreset"), 3.0f);

    const char* rawNames[] = { "Bad\xff\xfe.qopreset", "Latin\xe4.qopreset", "Two\nLines.qopreset",
                               "Carriage\rReturn.qopreset", "Tab\tName.qopreset" };
    const auto good = folder.folder.getChildFile("Good.qopreset");
    for (const char* raw : rawNames)
    {
        // The path is built from raw bytes and renamed with ::rename so those exact bytes reach
        // the file system instead of passing through juce::String.
        const auto path = folder.folder.getFullPathName().toStdString() + "/" + raw;
        // Each raw name gets its own copy of Good, made under the same temporary name and then
        // renamed.
        ASSERT_TRUE(good.copyFileTo(juce::File(folder.folder.getChildFile("copy.qopreset"))));
        ASSERT_EQ(::rename(folder.folder.getChildFile("copy.qopreset").getFullPathName().toRawUTF8(), path.c_str()), 0);
    }

    auto& presets = p.presetManager;
    // Files whose names are not UTF-8 or contain control characters are left out; only Good is
    // listed.
    EXPECT_EQ(presets.getUserPresetNames(), juce::StringArray("Good"));

    // Every listed entry must load both as an entry and by its name.
    for (const auto& entry : presets.getEntries())
    {
        setPlain(p, "lowGain", 1.0f);
        EXPECT_TRUE(presets.loadEntry(entry)) << entry.name;
        EXPECT_TRUE(presets.loadPreset(entry.name)) << entry.name;
    }
}

TEST(PresetManager, DeletingByNameRemovesTheListedFile)
{
    PresetTestFolder folder;
    Processor p;
    ASSERT_TRUE(folder.folder.createDirectory());
    writePresetFile(folder.folder.getChildFile("Kick #2.qopreset"), 3.0f);
    writePresetFile(folder.folder.getChildFile("Kick 2.qopreset"), -4.0f);

    // 'Kick #2' would be stored as 'Kick 2', yet deleting it by name removes the listed 'Kick #2'
    // file and keeps 'Kick 2'.
    p.presetManager.deletePreset("Kick #2");
    EXPECT_EQ(p.presetManager.getUserPresetNames(), juce::StringArray({ "Kick 2" }));
}

TEST(PresetManager, SavingOverAnotherTypedNameReplacesTheStoredFile)
{
    PresetTestFolder folder;
    Processor p;
    auto& presets = p.presetManager;

    setPlain(p, "midGain", 2.0f);
    ASSERT_TRUE(presets.savePreset("DrumsKick"));
    // fileForSaving maps a typed name to the file of its stored name; a hidden name gives an empty
    // File.
    EXPECT_EQ(presets.fileForSaving("Drums/Kick"), folder.folder.getChildFile("DrumsKick.qopreset"));
    EXPECT_EQ(presets.fileForSaving(".hidden"), juce::File());

    setPlain(p, "midGain", -6.0f);
    // 'Drums/Kick' is stored as DrumsKick, so this save replaces the first file and no second
    // preset appears.
    ASSERT_TRUE(presets.savePreset("Drums/Kick"));
    EXPECT_EQ(presets.getCurrentPresetName(), "DrumsKick");
    EXPECT_EQ(presets.getUserPresetNames(), juce::StringArray({ "DrumsKick" }));
    setPlain(p, "midGain", 0.0f);
    ASSERT_TRUE(presets.loadPreset("DrumsKick"));
    EXPECT_FLOAT_EQ(plain(p, "midGain"), -6.0f);
}

TEST(PresetManager, SteppingFromAPresetNoLongerListedKeepsItsPlace)
{
    struct Case
    {
        const char* what;
        std::function<void(PresetTestFolder&)> change; // after "m" was loaded
        int delta;
        const char* expected;
    };
    // The list is 19 factory rows, then c, m and z, and a step from a name no longer listed counts
    // from where that name would sort. Renamed to zz, m's place still lies between c and z, so +1
    // gives z. Renamed to a0, the list is a0, c, z, and -2 from m's place passes c to reach a0.
    // With z gone, +1 from the end wraps to Default.
    const Case cases[] = {
        { "deleted, forward", [](PresetTestFolder& f) { f.folder.getChildFile("m.qopreset").deleteFile(); }, +1, "z" },
        { "deleted, back", [](PresetTestFolder& f) { f.folder.getChildFile("m.qopreset").deleteFile(); }, -1, "c" },
        { "renamed on disk, forward",
          [](PresetTestFolder& f)
          { f.folder.getChildFile("m.qopreset").moveFileTo(f.folder.getChildFile("zz.qopreset")); },
          +1, "z" },
        { "renamed on disk, two back",
          [](PresetTestFolder& f)
          { f.folder.getChildFile("m.qopreset").moveFileTo(f.folder.getChildFile("a0.qopreset")); },
          -2, "a0" },
        { "deleted, was last", [](PresetTestFolder& f) { f.folder.getChildFile("z.qopreset").deleteFile(); }, +1,
          "Default" },
    };

    for (const auto& c : cases)
    {
        PresetTestFolder folder;
        Processor p;
        auto& presets = p.presetManager;
        for (const char* name : { "c", "m", "z" })
            ASSERT_TRUE(presets.savePreset(name));
        // The last case starts from z; the others start from m.
        ASSERT_TRUE(presets.loadPreset(juce::String(c.what).startsWith("deleted, was last") ? "z" : "m"));

        c.change(folder);
        presets.stepPreset(c.delta);
        EXPECT_EQ(presets.getCurrentPresetName(), c.expected) << c.what;
    }
}

TEST(HostProgram, DefaultLoadsTheFactoryPresetAsOneUndoStep)
{
    // The host's call comes on the message thread (VST3, an LV2 host with the editor open) or on
    // a thread of its own (an LV2 host applying the preset with the editor closed).
    for (const bool fromHostThread : { false, true })
    {
        PresetTestFolder folder;
        Processor p;
        auto& undo = p.stateManager.undoManager;
        // The starting point: Telephone is loaded, with lowGain at -12 and midFreq at 1500.
        ASSERT_TRUE(p.presetManager.loadPreset("Creative - Telephone"));
        (void)p.stateManager.apvts.copyState();
        // Cleared so the only undo steps are the edit and the program change below.
        undo.clearUndoHistory();

        // The edit is its own transaction, so undo can separate it from the load.
        undo.beginNewTransaction();
        setPlain(p, "midFreq", 2000.0f);

        if (fromHostThread)
        {
            std::atomic<bool> done{ false };
            std::thread host(
                [&]
                {
                    p.setCurrentProgram(0);
                    done = true;
                });
            // The message loop keeps running until the host thread reports done, so work the call
            // passes to the message thread can finish before the join.
            EXPECT_TRUE(qo::test::dispatchUntil([&] { return done.load(); }));
            host.join();
        }
        else
        {
            p.setCurrentProgram(0);
        }

        const auto label = fromHostThread ? "host thread" : "message thread";
        EXPECT_EQ(p.presetManager.getCurrentPresetName(), "Default") << label;
        for (const auto& [id, value] : { std::pair<const char*, float>{ "hpf", 20.0f },
                                         { "lowGain", 0.0f },
                                         { "midGain", 0.0f },
                                         { "midFreq", 1000.0f },
                                         { "highGain", 0.0f } })
            EXPECT_NEAR(plain(p, id), value, 1e-3f) << id << ", " << label;

        // One step takes back the load alone; the one before it, the edit.
        undo.undo();
        EXPECT_NEAR(plain(p, "midFreq"), 2000.0f, 1e-3f) << label;
        EXPECT_FLOAT_EQ(plain(p, "lowGain"), -12.0f) << label;
        EXPECT_EQ(p.presetManager.getCurrentPresetName(), "Creative - Telephone") << label;
        undo.undo();
        EXPECT_NEAR(plain(p, "midFreq"), 1500.0f, 1e-3f) << label;

        // Only the one program exists.
        p.setCurrentProgram(1);
        // Index 1 changes nothing: midFreq keeps Telephone's value of 1500.
        EXPECT_NEAR(plain(p, "midFreq"), 1500.0f, 1e-3f) << label;
    }
}

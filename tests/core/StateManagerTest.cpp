/*
 * Tests how the plugin's StateManager writes and reads the host blob, and how the session's preset
 * reference travels inside it. Helpers set parameters in plain units and flush the parameter tree
 * so that values and undo records land. Snapshots of normalised values plus the editor scale are
 * compared before and after each restore. The StateFormat cases check the blob layout,
 * byte-identical round trips, refusal of unusable or damaged data, dropping single bad values and
 * version migration. The StateManager cases cover gesture undo, A/B slots and the
 * missing-parameter placeholder. The SessionPreset cases check that the PRESET child stays out of
 * the live tree, applies after an older build only with unchanged values, and is ignored when it
 * does not hold up.
 */
#include "core/StateManager.h"
#include "core/ValueTreeBlob.h"
#include "plugins/qoeq/Processor.h"
#include "tests/BareProcessor.h"
#include "tests/core/PresetTestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

using qo::plugins::qoeq::Processor;

namespace
{
// Returns the bytes a host would store for the processor.
juce::MemoryBlock save(Processor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

// Goes through the parameter's own range, so tests can use plain values such as 180 Hz instead of
// normalised ones.
void setPlain(juce::RangedAudioParameter& p, float plain)
{
    p.setValueNotifyingHost(p.convertTo0to1(plain));
}

// The tree takes parameter values (and records them for undo) when it is flushed.
void flush(qo::core::StateManager& state)
{
    (void)state.apvts.copyState();
}

// Holds the normalised value of each parameter in getParameters order, plus the editor scale. The
// comparison is exact, so any drift counts.
struct Snapshot
{
    std::vector<float> values;
    float scale;
    bool operator==(const Snapshot& o) const { return values == o.values && scale == o.scale; }
};

Snapshot snapshot(Processor& p)
{
    Snapshot s{ {}, p.stateManager.editorScale.load() };
    for (auto* param : p.getParameters())
        s.values.push_back(param->getValue());
    return s;
}

void setEverything(Processor& p)
{
    auto& st = p.stateManager;
    setPlain(*st.parameterFor("hpf"), 180.0f);
    setPlain(*st.parameterFor("lowGain"), 4.5f);
    setPlain(*st.parameterFor("midGain"), -6.25f);
    setPlain(*st.parameterFor("midFreq"), 2500.0f);
    setPlain(*st.parameterFor("highGain"), 9.0f);
    setPlain(*st.parameterFor("bypass"), 1.0f);
    st.editorScale = 1.5f;
    flush(st);
}

using qo::test::BareProcessor;

// Built with 2, the version OlderVersionsReachMigration treats as current. It records each
// fromVersion its migrateState hook receives and marks the tree, so the test can see the mark in
// the applied state.
struct MigrationRecorder : qo::core::StateManager
{
    explicit MigrationRecorder(juce::AudioProcessor& p) : StateManager(p, 2, Processor::createParameterLayout()) {}
    void migrateState(juce::ValueTree& state, int fromVersion) override
    {
        migratedFrom.push_back(fromVersion);
        state.setProperty("migrated", true, nullptr);
    }
    std::vector<int> migratedFrom;
};

// Writes a tree in the binary ValueTree format, so tests can build blobs that differ from a real
// save in chosen ways.
juce::MemoryBlock blobOf(const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    tree.writeToStream(out);
    out.flush();
    return block;
}
} // namespace

// A default save must carry stateVersion as an int and editorScale as a double as its first two
// properties. It must also hold six PARAM children with their default plain values.
TEST(StateFormat, FreshBlobHoldsVersionScaleAndDefaults)
{
    Processor p;
    const auto blob = save(p);
    const auto tree = juce::ValueTree::readFromData(blob.getData(), blob.getSize());

    ASSERT_TRUE(tree.hasType("PARAMS"));
    EXPECT_TRUE(tree["stateVersion"].isInt());
    EXPECT_EQ(static_cast<int>(tree["stateVersion"]), 2);
    EXPECT_TRUE(tree["editorScale"].isDouble());
    EXPECT_EQ(static_cast<double>(tree["editorScale"]), 1.0);
    EXPECT_EQ(tree.getPropertyName(0).toString(), "stateVersion");
    EXPECT_EQ(tree.getPropertyName(1).toString(), "editorScale");

    const std::pair<const char*, double> expected[] = { { "hpf", 20 },       { "lowGain", 0 },  { "midGain", 0 },
                                                        { "midFreq", 1000 }, { "highGain", 0 }, { "bypass", 0 } };
    // The children's order is the parameter tree's own business; the preset reference comes last
    // (SessionPreset tests).
    ASSERT_EQ(tree.getNumChildren(), 7);
    EXPECT_TRUE(tree.getChild(6).hasType("PRESET"));
    for (const auto& [id, value] : expected)
    {
        const auto child = tree.getChildWithProperty("id", id);
        ASSERT_TRUE(child.hasType("PARAM")) << id;
        EXPECT_EQ(static_cast<double>(child["value"]), value) << id;
    }

    // A save leaves the live tree as it was.
    EXPECT_FALSE(p.stateManager.apvts.state.hasProperty("stateVersion"));
}

// Restores first into a different instance that has its own undo history, then into the original
// after its values moved. In both cases the snapshot must match, undo must be cleared and a new
// save must give the same bytes.
TEST(StateFormat, RestoreReturnsEverythingAndResavesIdentically)
{
    Processor p;
    setEverything(p);
    const auto first = save(p);
    const auto saved = snapshot(p);

    Processor other;
    setPlain(*other.stateManager.parameterFor("lowGain"), -2.0f);
    flush(other.stateManager);
    ASSERT_TRUE(other.stateManager.undoManager.canUndo());

    other.setStateInformation(first.getData(), int(first.getSize()));

    EXPECT_TRUE(snapshot(other) == saved);
    // A restore starts afresh, so the other instance's lowGain edit can no longer be undone.
    EXPECT_FALSE(other.stateManager.undoManager.canUndo());
    EXPECT_EQ(save(other), first);

    // And in the same instance, after everything moved away.
    setPlain(*p.stateManager.parameterFor("midFreq"), 300.0f);
    p.stateManager.editorScale = 0.75f;
    flush(p.stateManager);
    p.setStateInformation(first.getData(), int(first.getSize()));
    EXPECT_TRUE(snapshot(p) == saved);
    EXPECT_EQ(save(p), first);
}

// The scale comes from the blob when the property is there. When the property is removed, a
// restore resets the scale to 1.0 instead of keeping 1.25.
TEST(StateFormat, EditorScaleComesFromTheBlobOrResets)
{
    Processor p;
    auto tree = p.stateManager.apvts.copyState();

    tree.setProperty("editorScale", 1.25, nullptr);
    auto blob = blobOf(tree);
    p.setStateInformation(blob.getData(), int(blob.getSize()));
    EXPECT_FLOAT_EQ(p.stateManager.editorScale.load(), 1.25f);

    tree.removeProperty("editorScale", nullptr);
    blob = blobOf(tree);
    p.setStateInformation(blob.getData(), int(blob.getSize()));
    EXPECT_FLOAT_EQ(p.stateManager.editorScale.load(), 1.0f);
}

// Each blob here must leave parameters, scale and undo history exactly as they were. The list
// covers a wrong root type, cut-off binary data, XML text and a single zero byte.
TEST(StateFormat, UnusableBlobsChangeNothing)
{
    Processor p;
    setEverything(p);
    setPlain(*p.stateManager.parameterFor("highGain"), -1.0f);
    flush(p.stateManager);
    const auto good = save(p);
    const auto before = snapshot(p);

    auto foreign = p.stateManager.apvts.copyState().createCopy();
    juce::ValueTree renamed("OTHER_PLUGIN");
    renamed.copyPropertiesAndChildrenFrom(foreign, nullptr);

    juce::MemoryBlock xml;
    {
        juce::MemoryOutputStream out(xml, false);
        out << foreign.toXmlString();
    }

    const std::pair<const char*, juce::MemoryBlock> blobs[] = {
        { "foreign root", blobOf(renamed) },
        { "truncated", juce::MemoryBlock(good.getData(), good.getSize() - 7) },
        { "half", juce::MemoryBlock(good.getData(), good.getSize() / 2) },
        { "xml text", xml },
        { "single zero byte", juce::MemoryBlock(1, true) },
    };

    for (const auto& [what, blob] : blobs)
    {
        p.setStateInformation(blob.getData(), int(blob.getSize()));
        EXPECT_TRUE(snapshot(p) == before) << what;
        // Undo being still possible shows that a refused load did not clear the history the way a
        // real restore does.
        EXPECT_TRUE(p.stateManager.undoManager.canUndo()) << what;
    }

    // Null data and sizes of zero or below must be refused in the same way.
    p.setStateInformation(nullptr, 100);
    p.setStateInformation(good.getData(), 0);
    p.setStateInformation(good.getData(), -5);
    EXPECT_TRUE(snapshot(p) == before);
}

// Each case changes one thing in a saved state. A parameter value that is not a usable number is
// dropped on its own while the rest still applies. A scale that is not a finite number falls back
// to 1.0. The number-as-text value and the text version still restore everything.
TEST(StateFormat, BadValuesAreDroppedAloneAndTheNextSaveReadsBack)
{
    // The state a host saved from a processor, then changed in one place.
    Processor source;
    setEverything(source);
    const auto saved = save(source);
    const auto sourceTree = juce::ValueTree::readFromData(saved.getData(), saved.getSize());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    // Names as bytes that are not UTF-8: put into the blob over an ASCII name of the same length.
    const auto withRawName = [&](const char* placeholder, const char* raw)
    {
        // Adds the placeholder property so its name bytes appear in the blob. Raw bytes of the
        // same length then overwrite it, so every length field in the blob stays consistent.
        auto tree = sourceTree.createCopy();
        tree.setProperty(placeholder, 7, nullptr);
        auto blob = blobOf(tree);
        const auto* begin = static_cast<const char*>(blob.getData());
        const auto* at =
            std::search(begin, begin + blob.getSize(), placeholder, placeholder + std::strlen(placeholder));
        // Fails the case when the placeholder is not found, instead of quietly testing an
        // unchanged blob.
        EXPECT_NE(at, begin + blob.getSize());
        if (at != begin + blob.getSize())
            std::memcpy(static_cast<char*>(blob.getData()) + (at - begin), raw, std::strlen(placeholder));
        return blob;
    };
    const auto changed = [&](const std::function<void(juce::ValueTree&)>& change)
    {
        auto tree = sourceTree.createCopy();
        change(tree);
        return blobOf(tree);
    };
    // Returns a change that replaces one PARAM child's value. The id and the value are captured by
    // copy, so the change can run after this call has returned.
    const auto setValue = [](const char* id, const juce::var& v)
    { return [id, v](juce::ValueTree& t) { t.getChildWithProperty("id", id).setProperty("value", v, nullptr); }; };

    const struct
    {
        const char* what;
        juce::MemoryBlock blob;
        const char* keptId; // the parameter that keeps its value; nullptr if all are restored
        float scale;
    } cases[] = {
        { "NaN value", changed(setValue("midGain", nan)), "midGain", 1.5f },
        { "infinite value", changed(setValue("hpf", -inf)), "hpf", 1.5f },
        { "text value", changed(setValue("highGain", "abc")), "highGain", 1.5f },
        { "number as text", changed(setValue("lowGain", " 4.5")), nullptr, 1.5f },
        { "infinite scale", changed([&](auto& t) { t.setProperty("editorScale", inf, nullptr); }), nullptr, 1.0f },
        { "text scale", changed([&](auto& t) { t.setProperty("editorScale", "big", nullptr); }), nullptr, 1.0f },
        { "text version", changed([&](auto& t) { t.setProperty("stateVersion", "two", nullptr); }), nullptr, 1.5f },
        { "NaN in an unknown property", changed([&](auto& t) { t.setProperty("extra", nan, nullptr); }), nullptr,
          1.5f },
        { "NaN under an unknown id",
          changed(
              [&](auto& t)
              {
                  // Adds a PARAM child for an id the layout does not have, holding NaN. The case
                  // expects it to change nothing among the known parameters.
                  juce::ValueTree child("PARAM");
                  child.setProperty("id", "drive", nullptr).setProperty("value", nan, nullptr);
                  t.appendChild(child, nullptr);
              }),
          nullptr, 1.5f },
        { "name decoding to nothing", withRawName("Qa", "\xc0\x80"), nullptr, 1.5f },
        { "name of a lone surrogate", withRawName("Qab", "\xed\xa0\x80"), nullptr, 1.5f },
        { "name of invalid bytes", withRawName("Qab", "\xff\xfe\xfd"), nullptr, 1.5f },
    };

    for (const auto& c : cases)
    {
        // Each case gets a fresh processor set to values that differ from both the defaults and
        // the source, so a kept value can be told apart from a restored one.
        Processor p;
        auto& st = p.stateManager;
        setPlain(*st.parameterFor("hpf"), 300.0f);
        setPlain(*st.parameterFor("lowGain"), -2.0f);
        setPlain(*st.parameterFor("midGain"), 7.0f);
        setPlain(*st.parameterFor("midFreq"), 600.0f);
        setPlain(*st.parameterFor("highGain"), -8.0f);
        flush(st);
        const auto before = snapshot(p);

        p.setStateInformation(c.blob.getData(), int(c.blob.getSize()));

        // The expected state is the source's, with the case's scale. For a dropped value, the one
        // parameter keeps its value from before the restore, found by its index in getParameters.
        auto expected = snapshot(source);
        expected.scale = c.scale;
        if (c.keptId != nullptr)
        {
            const auto index = size_t(st.parameterFor(c.keptId)->getParameterIndex());
            expected.values[index] = before.values[index];
        }
        EXPECT_EQ(snapshot(p).values, expected.values) << c.what;
        EXPECT_EQ(snapshot(p).scale, expected.scale) << c.what;

        // Saved, restored into a new instance and saved again: the same state, the same bytes.
        const auto first = save(p);
        // The new save must decode and must round-trip to the same bytes through another instance,
        // so a dropped value leaves no trace in the next session.
        ASSERT_TRUE(qo::core::ValueTreeBlob::read(first.getData(), first.getSize()).isValid()) << c.what;
        Processor q;
        q.setStateInformation(first.getData(), int(first.getSize()));
        EXPECT_TRUE(snapshot(q) == snapshot(p)) << c.what;
        EXPECT_EQ(save(q), first) << c.what;
    }
}

// Fuzzes restore with three kinds of data: 1500 random blobs of 0 to 299 bytes, every prefix of a
// good blob, and 3000 copies with i % 3 + 1 flipped bits. Whatever applies must leave each
// parameter within 0 to 1 and the scale finite.
TEST(StateFormat, DamagedBlobsAreAppliedWholeOrIgnored)
{
    Processor p;
    setEverything(p);
    const auto good = save(p);
    // A fixed seed makes every failing case repeatable.
    std::mt19937 rng(1234);

    const auto check = [&](const juce::MemoryBlock& blob, const char* kind, int i)
    {
        const auto before = save(p);
        p.setStateInformation(blob.getData(), int(blob.getSize()));

        for (auto* param : p.getParameters())
        {
            const float v = param->getValue();
            ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << kind << " " << i << " " << param->getName(20);
        }
        ASSERT_TRUE(std::isfinite(p.stateManager.editorScale.load())) << kind << " " << i;

        // Only blobs that do not decode to a PARAMS tree are held to leaving the state unchanged.
        // Damaged blobs that still decode may apply.
        const bool decodes = qo::core::ValueTreeBlob::read(blob.getData(), blob.getSize()).hasType("PARAMS");
        if (!decodes)
        {
            ASSERT_EQ(save(p), before) << kind << " " << i;
        }

        // Back to a known state for the next case.
        p.setStateInformation(good.getData(), int(good.getSize()));
    };

    for (int i = 0; i < 1500; ++i)
    {
        juce::MemoryBlock random(size_t(rng() % 300));
        for (size_t b = 0; b < random.getSize(); ++b)
            random[b] = char(rng());
        check(random, "random", i);
    }

    for (int i = 1; i < int(good.getSize()); ++i)
        check(juce::MemoryBlock(good.getData(), size_t(i)), "truncated", i);

    for (int i = 0; i < 3000; ++i)
    {
        juce::MemoryBlock flipped(good);
        for (int f = 0; f <= i % 3; ++f)
        {
            // Picks a bit index over the whole blob. For example, bit 13 flips bit 5 of byte 1.
            const auto bit = rng() % (flipped.getSize() * 8);
            flipped[bit / 8] = char(flipped[bit / 8] ^ (1 << (bit % 8)));
        }
        check(flipped, "flipped", i);
    }
}

// Stands for an older build's blob that holds only lowGain and the scale. Only those two change,
// every other parameter including bypass keeps its value, and the new save writes all six
// parameters again.
TEST(StateFormat, ParametersMissingFromTheBlobKeepTheirValues)
{
    Processor p;
    setEverything(p);
    const auto before = snapshot(p);

    // A blob from an older build: only the low band and the scale.
    Processor older;
    setPlain(*older.stateManager.parameterFor("lowGain"), -3.0f);
    auto tree = older.stateManager.apvts.copyState();
    // Counts down, so removing a child does not shift the children still to be checked.
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (tree.getChild(i)["id"] != juce::var("lowGain"))
            tree.removeChild(i, nullptr);
    ASSERT_EQ(tree.getNumChildren(), 1);
    tree.setProperty("editorScale", 1.5, nullptr);
    const auto blob = blobOf(tree);

    p.setStateInformation(blob.getData(), int(blob.getSize()));

    auto& st = p.stateManager;
    EXPECT_FLOAT_EQ(st.parameterFor("lowGain")->convertFrom0to1(st.parameterFor("lowGain")->getValue()), -3.0f);
    auto after = snapshot(p);
    // Copies lowGain's old value into the new snapshot, so the comparison checks only the other
    // fields.
    after.values[size_t(st.parameterFor("lowGain")->getParameterIndex())] =
        before.values[size_t(st.parameterFor("lowGain")->getParameterIndex())];
    EXPECT_TRUE(after == before);
    EXPECT_EQ(st.parameterFor("bypass")->getValue(), 1.0f);

    // The kept values are saved again.
    const auto again = save(p);
    const auto resaved = juce::ValueTree::readFromData(again.getData(), again.getSize());
    ASSERT_EQ(resaved.getNumChildren(), 7) << "six parameters and the preset reference";
    EXPECT_EQ(static_cast<double>(resaved.getChildWithProperty("id", "midFreq")["value"]), 2500.0);
    EXPECT_EQ(static_cast<double>(resaved.getChildWithProperty("id", "bypass")["value"]), 1.0);
}

// Drives loadState directly on a MigrationRecorder. Version 1 migrates, versions 2 and 3 do not,
// and a blob without stateVersion migrates as version 1.
TEST(StateFormat, OlderVersionsReachMigration)
{
    BareProcessor owner;
    MigrationRecorder state(owner);
    auto tree = state.apvts.copyState();

    tree.setProperty("stateVersion", 1, nullptr);
    auto blob = blobOf(tree);
    state.loadState(blob.getData(), int(blob.getSize()));
    EXPECT_EQ(state.migratedFrom, std::vector<int>{ 1 });
    EXPECT_TRUE(state.apvts.state["migrated"]) << "migration runs before the tree is applied";

    tree.setProperty("stateVersion", 2, nullptr);
    blob = blobOf(tree);
    state.loadState(blob.getData(), int(blob.getSize()));
    tree.setProperty("stateVersion", 3, nullptr);
    blob = blobOf(tree);
    state.loadState(blob.getData(), int(blob.getSize()));
    EXPECT_EQ(state.migratedFrom, std::vector<int>{ 1 });

    tree.removeProperty("stateVersion", nullptr);
    blob = blobOf(tree);
    state.loadState(blob.getData(), int(blob.getSize()));
    EXPECT_EQ(state.migratedFrom, (std::vector<int>{ 1, 1 }));
}

// Inside one transaction with a gesture open, twelve flushed steps from 2.5 to 8.0 must undo in
// one step back to 2.0, and redo to 8.0.
TEST(StateManager, DragUndoesInOneStep)
{
    Processor p;
    auto& st = p.stateManager;
    auto* mid = st.parameterFor("midGain");

    // A separate transaction, so that 2.0 is the state the undo returns to.
    st.undoManager.beginNewTransaction();
    setPlain(*mid, 2.0f);
    flush(st);

    st.undoManager.beginNewTransaction();
    mid->beginChangeGesture();
    for (float v = 2.5f; v <= 8.0f; v += 0.5f)
    {
        setPlain(*mid, v);
        flush(st);
    }
    mid->endChangeGesture();
    EXPECT_FLOAT_EQ(mid->convertFrom0to1(mid->getValue()), 8.0f);

    st.undoManager.undo();
    EXPECT_FLOAT_EQ(mid->convertFrom0to1(mid->getValue()), 2.0f);
    st.undoManager.redo();
    EXPECT_FLOAT_EQ(mid->convertFrom0to1(mid->getValue()), 8.0f);
}

// A first switch to an empty slot keeps the current values and the history. Switching to a filled
// slot recalls its stored values and clears undo. Selecting the active slot again changes nothing.
TEST(StateManager, ABCompare)
{
    Processor p;
    auto& st = p.stateManager;
    auto* low = st.parameterFor("lowGain");
    const auto lowValue = [&] { return low->convertFrom0to1(low->getValue()); };

    setPlain(*low, 3.0f);
    flush(st);

    // First switch to an empty B keeps the values and the history.
    st.selectSlot(1);
    EXPECT_EQ(st.activeSlot, 1);
    EXPECT_FLOAT_EQ(lowValue(), 3.0f);
    EXPECT_TRUE(st.undoManager.canUndo());

    setPlain(*low, -5.0f);
    flush(st);

    // Back to A recalls the values of the switch and clears the history.
    st.selectSlot(0);
    EXPECT_EQ(st.activeSlot, 0);
    EXPECT_FLOAT_EQ(lowValue(), 3.0f);
    EXPECT_FALSE(st.undoManager.canUndo());

    st.selectSlot(0);
    EXPECT_EQ(st.activeSlot, 0);
    EXPECT_FLOAT_EQ(lowValue(), 3.0f);

    st.selectSlot(1);
    EXPECT_FLOAT_EQ(lowValue(), -5.0f);

    // Snapshots are copies: editing B does not reach the stored A.
    setPlain(*low, 7.0f);
    // The flush records 7 in the live tree. Only selectSlot then stores it into B, and A must
    // still read 3 afterwards.
    flush(st);
    st.selectSlot(0);
    EXPECT_FLOAT_EQ(lowValue(), 3.0f);
    st.selectSlot(1);
    EXPECT_FLOAT_EQ(lowValue(), 7.0f);

    // Indices out of range go to the nearest slot, and only there.
    const auto slotLow = [&](int slot)
    { return static_cast<float>(st.slots[slot].getChildWithProperty("id", "lowGain")["value"]); };
    setPlain(*low, 1.0f);
    // -3 goes to slot 0 and, below, 9 goes to slot 1. Each store must leave the other slot as it
    // was.
    st.storeSlot(-3);
    EXPECT_FLOAT_EQ(slotLow(0), 1.0f);
    EXPECT_FLOAT_EQ(slotLow(1), 7.0f);
    setPlain(*low, 2.0f);
    st.storeSlot(9);
    EXPECT_FLOAT_EQ(slotLow(0), 1.0f);
    EXPECT_FLOAT_EQ(slotLow(1), 2.0f);
}

// Any unknown id, the empty one included, returns the same non-null placeholder. The placeholder
// is not added to the processor's six parameters, and known ids return the tree's own parameter.
TEST(StateManager, UnknownIdsShareOneMissingPlaceholder)
{
    Processor p;
    auto& st = p.stateManager;
    auto* a = st.parameterFor("nope");
    auto* b = st.parameterFor("");

    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->getName(100), "Missing");
    EXPECT_EQ(a->getParameterID(), "__missing__");
    EXPECT_EQ(p.getParameters().size(), 6);
    EXPECT_EQ(st.parameterFor("hpf"), st.apvts.getParameter("hpf"));
}

namespace
{
juce::ValueTree treeOf(const juce::MemoryBlock& blob)
{
    return juce::ValueTree::readFromData(blob.getData(), blob.getSize());
}

void restore(Processor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation(blob.getData(), int(blob.getSize()));
}

/** An older build's restore: its parameter tree takes the blob's whole tree, children it does not
    know included, and saves that tree again. */
juce::MemoryBlock throughAnOlderBuild(const juce::MemoryBlock& blob, const std::function<void(Processor&)>& edit)
{
    // Stands in for an older build's restore and save. replaceState takes the whole tree, PRESET
    // child included, an optional edit changes parameters, and the tree is written back without
    // this build's saveState.
    Processor older;
    older.stateManager.apvts.replaceState(qo::core::ValueTreeBlob::read(blob.getData(), blob.getSize()));
    if (edit)
        edit(older);
    juce::MemoryBlock again;
    juce::MemoryOutputStream out(again, false);
    older.stateManager.apvts.copyState().writeToStream(out);
    out.flush();
    return again;
}
} // namespace

// After a factory preset load and a highGain edit, the saved PRESET child must be the last child
// and carry the name and no file. It must hold one VALUE child per loaded parameter with that
// parameter's normalised value.
TEST(SessionPreset, TheReferenceIsOneChildThatOlderBuildsPassOver)
{
    PresetTestFolder folder;
    Processor p;
    ASSERT_TRUE(p.presetManager.loadPreset("Vocals - Air"));
    setPlain(*p.stateManager.parameterFor("highGain"), 6.0f);
    flush(p.stateManager);
    const auto blob = save(p);
    const auto tree = treeOf(blob);

    const auto reference = tree.getChildWithName("PRESET");
    ASSERT_TRUE(reference.isValid());
    EXPECT_EQ(reference, tree.getChild(tree.getNumChildren() - 1));
    EXPECT_EQ(reference["name"].toString(), "Vocals - Air");
    EXPECT_FALSE(reference.hasProperty("file")) << "a factory preset has no file";
    // No "id" or "value": a parameter tree binds children by "id", and older builds check "value".
    EXPECT_FALSE(reference.hasProperty("id"));
    EXPECT_FALSE(reference.hasProperty("value"));
    const auto& loaded = p.presetManager.getLoadedValues();
    ASSERT_EQ(reference.getNumChildren(), (int)loaded.size());
    for (const auto& [id, value] : loaded)
    {
        const auto child = reference.getChildWithProperty("param", id);
        ASSERT_TRUE(child.hasType("VALUE")) << id;
        EXPECT_EQ(static_cast<double>(child["normalised"]), static_cast<double>(value)) << id;
    }

    // An older build takes the parameters and nothing else from it.
    Processor older;
    // An older build's replaceState gives the same parameter values but no current preset name.
    older.stateManager.apvts.replaceState(qo::core::ValueTreeBlob::read(blob.getData(), blob.getSize()));
    EXPECT_TRUE(snapshot(older) == snapshot(p));
    EXPECT_EQ(older.presetManager.getCurrentPresetName(), "");

    // This build keeps it out of the live tree, which user presets are written from.
    Processor restored;
    restore(restored, blob);
    // After a restore, the reference is held outside apvts.state, so a user preset written from
    // the live tree contains no PRESET text.
    EXPECT_FALSE(restored.stateManager.apvts.state.getChildWithName("PRESET").isValid());
    ASSERT_TRUE(restored.presetManager.savePreset("Mine"));
    EXPECT_FALSE(folder.folder.getChildFile("Mine.qopreset").loadFileAsString().contains("PRESET"));
}

// A reference kept by an older build applies only when the parameters still match the values it
// was saved with. When they match, the name and loaded values return. After an edit, the
// parameters apply and q keeps its earlier Bass - Focus reference.
TEST(SessionPreset, AReferenceAnOlderBuildKeptCountsOnlyWithTheValuesItWasSavedWith)
{
    PresetTestFolder folder;
    Processor p;
    ASSERT_TRUE(p.presetManager.loadPreset("Vocals - Air"));
    const auto blob = save(p);

    // Reopened and saved by an older build without a change: still the same preset.
    Processor unchanged;
    restore(unchanged, throughAnOlderBuild(blob, {}));
    EXPECT_EQ(unchanged.presetManager.getCurrentPresetName(), "Vocals - Air");
    EXPECT_EQ(unchanged.presetManager.getLoadedValues(), p.presetManager.getLoadedValues());

    // Values changed there, where no reference followed them: restored as a state without one.
    const auto edited = throughAnOlderBuild(blob, [](Processor& older)
                                            { setPlain(*older.stateManager.parameterFor("lowGain"), -4.0f); });
    Processor q;
    ASSERT_TRUE(q.presetManager.loadPreset("Bass - Focus"));
    const auto before = q.presetManager.getReference();
    restore(q, edited);
    EXPECT_FLOAT_EQ(
        q.stateManager.parameterFor("lowGain")->convertFrom0to1(q.stateManager.parameterFor("lowGain")->getValue()),
        -4.0f);
    EXPECT_EQ(q.presetManager.getCurrentPresetName(), before.name);
    EXPECT_EQ(q.presetManager.getLoadedValues(), before.values);
}

// Each case damages one part of the PRESET child. A bad name or file refuses the whole reference,
// and the earlier one stays. A bad or missing value keeps the reference, with hpf taken as the
// restored value or clamped to 0 or 1.
TEST(SessionPreset, ReferencesThatDoNotHoldUpLeaveTheCurrentOne)
{
    PresetTestFolder folder;
    Processor p;
    ASSERT_TRUE(p.presetManager.loadPreset("Vocals - Air"));
    const auto good = treeOf(save(p));
    const auto hpfLoaded = p.presetManager.getLoadedValues().at("hpf");

    struct Case
    {
        const char* what;
        std::function<void(juce::ValueTree&)> damage;
        bool taken;
        float hpfReference; // what hpf is compared with afterwards, when taken
    };
    // Each helper returns a change bound to its value, which is applied to the reference child
    // only.
    const auto setName = [](juce::var v) { return [v](juce::ValueTree& r) { r.setProperty("name", v, nullptr); }; };
    const auto setFile = [](juce::var v) { return [v](juce::ValueTree& r) { r.setProperty("file", v, nullptr); }; };
    const auto setHpf = [](juce::var v) {
        return [v](juce::ValueTree& r)
        { r.getChildWithProperty("param", "hpf").setProperty("normalised", v, nullptr); };
    };
    // The hpf the restored state sets, which a parameter without a usable value compares with.
    const float hpfNow = p.stateManager.parameterFor("hpf")->convertTo0to1(100.0f);
    // The blob's hpf of 100 must differ clearly from the preset's value; otherwise cases that fall
    // back to hpfNow would pass by chance.
    ASSERT_GT(std::abs(hpfNow - hpfLoaded), 0.01f);

    const Case cases[] = {
        { "as saved", [](juce::ValueTree&) {}, true, hpfLoaded },
        { "name a number", setName(5), false, 0 },
        { "name longer than any file name", setName(juce::String::repeatedString("x", 256)), false, 0 },
        { "file in another folder", setFile("../Vocals - Air.qopreset"), false, 0 },
        { "file a folder path", setFile("a/b.qopreset"), false, 0 },
        { "file hidden", setFile(".Vocals - Air.qopreset"), false, 0 },
        { "file not a preset", setFile("Vocals - Air.txt"), false, 0 },
        { "file a number", setFile(3), false, 0 },
        { "value text", setHpf("0.5"), true, hpfNow },
        { "value not a number", setHpf(std::numeric_limits<double>::quiet_NaN()), true, hpfNow },
        { "value infinite", setHpf(std::numeric_limits<double>::infinity()), true, hpfNow },
        { "value above the range", setHpf(7.0), true, 1.0f },
        { "value below the range", setHpf(-1.0), true, 0.0f },
        { "value missing", [](juce::ValueTree& r) { r.removeChild(r.getChildWithProperty("param", "hpf"), nullptr); },
          true, hpfNow },
        { "value of no parameter",
          [](juce::ValueTree& r) { r.getChildWithProperty("param", "hpf").setProperty("param", "nope", nullptr); },
          true, hpfNow },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto tree = good.createCopy();
        auto reference = tree.getChildWithName("PRESET");
        c.damage(reference);
        // Every blob sets hpf to 100, the plain value that hpfNow normalises.
        tree.getChildWithProperty("id", "hpf").setProperty("value", 100.0, nullptr);

        Processor q;
        ASSERT_TRUE(q.presetManager.loadPreset("Bass - Focus"));
        const auto before = q.presetManager.getReference();
        // Re-stamped as this build would have written it: only the reference is damaged.
        auto bare = tree.createCopy();
        // Removes the reference and writes the blob with saveState, passing the damaged reference
        // separately. The blob then has this build's format everywhere except the reference.
        bare.removeChild(bare.getChildWithName("PRESET"), nullptr);
        q.stateManager.apvts.replaceState(bare);
        juce::MemoryBlock blob;
        q.stateManager.saveState(blob, reference);
        // Sets the Bass - Focus reference again, so the refused cases have a known reference to
        // compare with.
        q.presetManager.setReference(before);
        // An undoable edit, so the test can see the restore clear the history.
        setPlain(*q.stateManager.parameterFor("midGain"), 2.0f);
        flush(q.stateManager);
        ASSERT_TRUE(q.stateManager.undoManager.canUndo());

        restore(q, blob);
        auto* hpf = q.stateManager.parameterFor("hpf");
        // hpf must come from the blob in every case, whatever happens to the reference.
        ASSERT_NEAR(hpf->getValue(), hpfNow, 1.0e-6f) << "the test's own hpf";
        if (c.taken)
        {
            EXPECT_EQ(q.presetManager.getCurrentPresetName(), "Vocals - Air");
            EXPECT_FLOAT_EQ(q.presetManager.getLoadedValues().at("hpf"), c.hpfReference);
        }
        else
        {
            EXPECT_EQ(q.presetManager.getCurrentPresetName(), before.name);
            EXPECT_EQ(q.presetManager.getLoadedValues(), before.values);
        }
        EXPECT_FALSE(q.stateManager.undoManager.canUndo());
    }
}

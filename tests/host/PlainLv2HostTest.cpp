// A plain LV2 host on lilv: instantiates a plug-in from its bundle, connects its ports, runs it
// in chosen blocks with control values and patch:Set messages, and activates and deactivates it,
// as LV2 hosts do and JUCE's LV2 host does not (it makes a new instance at every prepare).
// The same host runs the peer equaliser (lsp-plugins' para_equalizer_x16_stereo) when
// QO_PEER_LV2_PATH names a folder holding its bundle.

#include "tests/SpectrumShare.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The rate handed to lilv_plugin_instantiate and offered again as the parameters:sampleRate
// option; the test signals and the spectrum measure use it too.
constexpr double sampleRate = 48000.0;
// Length of every audio buffer and the value of the maxBlockLength option, so run must never be
// given more samples than this.
constexpr int maxBlock = 4096;
constexpr double pi = 3.141592653589793;

/** One lilv world over the given folders of bundles. */
class World
{
public:
    explicit World(const std::string& path) : world(lilv_world_new())
    {
        // lilv takes the given colon-separated folders as its LV2 path, and it must have them
        // before load_all scans for bundles.
        LilvNode* lv2Path = lilv_new_string(world, path.c_str());
        lilv_world_set_option(world, LILV_OPTION_LV2_PATH, lv2Path);
        lilv_node_free(lv2Path);
        lilv_world_load_all(world);
    }
    ~World() { lilv_world_free(world); }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Returns null when no loaded bundle declares a plug-in with that URI.
    const LilvPlugin* plugin(const char* uri) const
    {
        LilvNode* node = lilv_new_uri(world, uri);
        const LilvPlugin* found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
        lilv_node_free(node);
        return found;
    }

    // Owned here and freed in the destructor, which is why copying is deleted.
    LilvWorld* const world;
};

/** A stereo plug-in instance with every control port at its default. */
class Instance
{
public:
    // The option entries point at the blockLimit, minimumBlock and rate members, and mapData
    // carries this as its handle, so the object must keep one address while the plug-in lives. The
    // options list ends with the zero entry that terminates it.
    Instance(const World& w, const LilvPlugin* plugin) : world(w.world)
    {
        options = { { LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), map(LV2_ATOM__Int),
                      &blockLimit },
                    { LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), map(LV2_ATOM__Int),
                      &minimumBlock },
                    { LV2_OPTIONS_INSTANCE, 0, map(LV2_PARAMETERS__sampleRate), sizeof(float), map(LV2_ATOM__Float),
                      &rate },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        mapFeature = { LV2_URID__map, &mapData };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        // boundedBlockLength tells the plug-in that run is never called with more than
        // maxBlockLength samples, which run's n <= maxBlock rule keeps.
        const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };
        instance = lilv_plugin_instantiate(plugin, sampleRate, features);
        // On failure instance stays null; valid() then reports false, and the destructor skips
        // deactivate and free.
        if (instance == nullptr)
            return;

        // The forge uses the same map as the plug-in, so the URIDs in forged patch:Set messages
        // match the ones the plug-in looked up.
        lv2_atom_forge_init(&forge, &mapData);
        const uint32_t numPorts = lilv_plugin_get_num_ports(plugin);
        std::vector<float> mins(numPorts), maxs(numPorts), defaults(numPorts);
        // lilv writes NaN where a port has no minimum, maximum or default; the control branch
        // turns a missing default into 0.
        lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defaults.data());
        // controls gets its full size before any port is connected, so the &controls[i] pointers
        // handed to the plug-in stay put; growing it afterwards would move them.
        controls.resize(numPorts, 0.0f);
        LilvNode* audio = lilv_new_uri(world, LV2_CORE__AudioPort);
        LilvNode* control = lilv_new_uri(world, LV2_CORE__ControlPort);
        LilvNode* atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
        LilvNode* input = lilv_new_uri(world, LV2_CORE__InputPort);

        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            const bool isInput = lilv_port_is_a(plugin, port, input);
            const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
            if (lilv_port_is_a(plugin, port, audio))
            {
                // Audio ports are split by direction in index order, so audioIn[0] and [1] are the
                // first two input ports, used as left and right. When the outer list grows, the
                // inner vectors move and keep their buffers, so earlier connections still point at
                // live data.
                auto& list = isInput ? audioIn : audioOut;
                list.emplace_back(maxBlock, 0.0f);
                lilv_instance_connect_port(instance, i, list.back().data());
            }
            else if (lilv_port_is_a(plugin, port, control))
            {
                controls[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
                // Only control ports are entered in symbols, which is why setControl refuses the
                // symbol of any other port.
                symbols[symbol] = i;
                lilv_instance_connect_port(instance, i, &controls[i]);
            }
            else if (lilv_port_is_a(plugin, port, atom))
            {
                auto& buffer = isInput ? atomIn : atomOut;
                // 8192 bytes held as uint64_t words, so the buffer has the 8-byte alignment LV2
                // atoms need.
                buffer.assign(8192 / sizeof(uint64_t), 0);
                lilv_instance_connect_port(instance, i, buffer.data());
            }
            else
            {
                // Any other kind of port gets no buffer.
                lilv_instance_connect_port(instance, i, nullptr);
            }
        }
        for (auto* node : { audio, control, atom, input })
            lilv_node_free(node);
    }

    ~Instance()
    {
        if (instance == nullptr)
            return;
        // An active plug-in is deactivated before it is freed, keeping activate and deactivate
        // paired.
        if (active)
            lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Only plug-ins with exactly two audio inputs and two audio outputs count as valid, because
    // run copies exactly two channels each way.
    bool valid() const { return instance != nullptr && audioIn.size() == 2 && audioOut.size() == 2; }

    void activate()
    {
        lilv_instance_activate(instance);
        active = true;
    }

    void deactivate()
    {
        lilv_instance_deactivate(instance);
        active = false;
    }

    bool setControl(const std::string& symbol, float value)
    {
        // The value goes straight into the connected port value and takes effect at the next run;
        // an unknown symbol leaves everything unchanged and returns false.
        const auto found = symbols.find(symbol);
        if (found == symbols.end())
            return false;
        controls[found->second] = value;
        return true;
    }

    /** Sent as a patch:Set with the next run. */
    void setParameter(const std::string& uri, float value) { pending.emplace_back(map(uri.c_str()), value); }

    /** Runs the plug-in over both channels, in place, in one call of n <= maxBlock samples. */
    void run(float* left, float* right, int n)
    {
        // Queued patch:Set messages are forged into the input sequence before the run, so they
        // apply from the first frame of this block.
        writeEvents();
        auto* out = reinterpret_cast<LV2_Atom*>(atomOut.data());
        if (out != nullptr)
        {
            // The output sequence header is reset before every run to a Chunk spanning the
            // buffer's free space, which tells the plug-in how much it may write: 1024 words of 8
            // bytes less the 8-byte header gives 8184.
            out->size = static_cast<uint32_t>(atomOut.size() * sizeof(uint64_t) - sizeof(LV2_Atom));
            out->type = map(LV2_ATOM__Chunk);
        }
        // Samples are copied into the connected buffers instead of connecting the caller's arrays,
        // so left and right can be processed in place and the port pointers never change.
        std::memcpy(audioIn[0].data(), left, sizeof(float) * size_t(n));
        std::memcpy(audioIn[1].data(), right, sizeof(float) * size_t(n));
        lilv_instance_run(instance, static_cast<uint32_t>(n));
        std::memcpy(left, audioOut[0].data(), sizeof(float) * size_t(n));
        std::memcpy(right, audioOut[1].data(), sizeof(float) * size_t(n));
    }

private:
    // Linear search. IDs are 1-based positions in uris, so the first URI mapped gets 1 and 0 is
    // never returned. Each Instance has its own table.
    LV2_URID map(const char* uri)
    {
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }

    // The C entry point for LV2_URID_Map; the handle is the Instance stored in mapData.
    static LV2_URID mapCallback(LV2_URID_Map_Handle handle, const char* uri)
    {
        return static_cast<Instance*>(handle)->map(uri);
    }

    void writeEvents()
    {
        // Without an atom input the pending messages are neither sent nor cleared.
        if (atomIn.empty())
            return;
        // Setting the buffer on every call restarts the forge at its start, overwriting the
        // previous block's sequence.
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(atomIn.data()), atomIn.size() * sizeof(uint64_t));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        for (const auto& [property, value] : pending)
        {
            // Every message is stamped at frame 0 of the block.
            lv2_atom_forge_frame_time(&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object(&forge, &object, 0, map(LV2_PATCH__Set));
            lv2_atom_forge_key(&forge, map(LV2_PATCH__property));
            lv2_atom_forge_urid(&forge, property);
            lv2_atom_forge_key(&forge, map(LV2_PATCH__value));
            lv2_atom_forge_float(&forge, value);
            lv2_atom_forge_pop(&forge, &object);
        }
        lv2_atom_forge_pop(&forge, &sequence);
        // Each message is sent with one run only.
        pending.clear();
    }

    LilvWorld* world;
    LilvInstance* instance = nullptr;
    bool active = false;
    std::vector<std::string> uris;
    LV2_URID_Map mapData{ this, mapCallback };
    int32_t blockLimit = maxBlock;
    int32_t minimumBlock = 1;
    float rate = static_cast<float>(sampleRate);
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature{}, optionsFeature{}, boundedFeature{};
    LV2_Atom_Forge forge{};
    std::vector<std::vector<float>> audioIn, audioOut;
    std::vector<float> controls;
    std::map<std::string, uint32_t> symbols;
    std::vector<uint64_t> atomIn, atomOut;
    std::vector<std::pair<LV2_URID, float>> pending;
};

// Appends ":" and the id to the plug-in URI, so "midGain" becomes the URI followed by ":midGain".
std::string ourParameter(const char* id)
{
    return std::string(QOEQ_LV2_URI) + ":" + id;
}

/** How an equaliser's bell at 1 kHz is set to a gain in dB. */
struct Equaliser
{
    const char* name;
    std::function<void(Instance&)> setUp;
    std::function<void(Instance&, float)> setBellGain;
};

// QoEQ is set through patch:Set messages, so its settings reach the plug-in only with the next
// run.
const Equaliser ours{ "QoEQ", [](Instance& eq) { eq.setParameter(ourParameter("midFreq"), 1000.0f); },
                      [](Instance& eq, float db) { eq.setParameter(ourParameter("midGain"), db); } };

// The peer is set through control ports. Its gain port takes a linear factor, so dB is converted:
// -12 dB gives 10^(-0.6) ≈ 0.251, and +12 dB gives about 3.98.
const Equaliser peer{ "para_equalizer_x16_stereo",
                      [](Instance& eq)
                      {
                          eq.setControl("ft_0", 1.0f); // bell
                          eq.setControl("f_0", 1000.0f);
                          eq.setControl("q_0", 0.7f);
                      },
                      [](Instance& eq, float db) { eq.setControl("g_0", std::pow(10.0f, db / 20.0f)); } };

/** A 1 kHz sine at -6 dBFS in 64-sample blocks, the bell's gain set before block b to gainAt(b);
    the share of the left output's energy above 6 kHz from block firstMeasured on, in dB. */
double zipperDb(const World& world, const char* uri, const Equaliser& eq, int numBlocks, int firstMeasured,
                const std::function<float(int)>& gainAt)
{
    // Each measurement gets a fresh instance, so the two passes share no filter state.
    Instance instance(world, world.plugin(uri));
    EXPECT_TRUE(instance.valid()) << uri;
    if (!instance.valid())
        return 0.0;
    eq.setUp(instance);
    instance.activate();

    constexpr int block = 64;
    std::vector<float> out;
    float left[block], right[block];
    for (int b = 0; b < numBlocks; ++b)
    {
        // The gain is set before each block, so every change lands on a 64-sample boundary.
        eq.setBellGain(instance, gainAt(b));
        for (int i = 0; i < block; ++i)
            left[i] = right[i] = 0.5f * float(std::sin(2.0 * pi * 1000.0 * double(b * block + i) / sampleRate));
        instance.run(left, right, block);
        // Blocks before firstMeasured are dropped and only the left channel is kept.
        if (b >= firstMeasured)
            out.insert(out.end(), left, left + block);
    }
    // With the tone at 1 kHz, what falls above 6 kHz is not the tone itself.
    return qo::test::energyAboveDb(out, sampleRate, 6000.0);
}

struct Zipper
{
    double alternating;
    double ramp;
};

Zipper measureZipper(const World& world, const char* uri, const Equaliser& eq)
{
    // Alternating pass: 1500 blocks, measured from block 500. Ramp pass: 250 steady blocks at -12
    // dB, then 750 steps. Block 250 gets -12 + 24 × 1/750 = -11.968 dB and block 999 gets exactly
    // +12 dB; 750 × 64 = 48000 samples is 1 s.
    constexpr int steady = 250, ramp = 750;
    const Zipper z{ zipperDb(world, uri, eq, 1500, 500, [](int b) { return b % 2 == 0 ? -12.0f : 12.0f; }),
                    zipperDb(world, uri, eq, steady + ramp, steady,
                             [](int b)
                             { return b < steady ? -12.0f : -12.0f + 24.0f * float(b - steady + 1) / float(ramp); }) };
    std::printf("%s: energy above 6 kHz, gain alternating -12/+12 dB every 64 samples %.1f dB, "
                "-12 to +12 dB over 1 s in 64-sample steps %.1f dB\n",
                eq.name, z.alternating, z.ramp);
    return z;
}

std::string ourBundleFolder()
{
    // The folder holding the bundle, plus the LV2 specifications lilv reads port classes from.
    std::string folder = QOEQ_LV2_BUNDLE;
    // Cuts at the last '/', so "/a/b/QoEQ.lv2" becomes "/a/b", and adds ":/usr/lib/lv2" as a
    // second path entry.
    return folder.substr(0, folder.find_last_of('/')) + ":/usr/lib/lv2";
}
} // namespace

TEST(PlainLv2Host, ActivateAfterDeactivateStartsFromSilence)
{
    const World world(ourBundleFolder());
    Instance eq(world, world.plugin(QOEQ_LV2_URI));
    ASSERT_TRUE(eq.valid());
    // Parameters queued before activate reach the plug-in with the first run.
    eq.setParameter(ourParameter("hpf"), 80.0f);
    eq.setParameter(ourParameter("lowGain"), 12.0f);
    eq.setParameter(ourParameter("midGain"), 12.0f);
    eq.setParameter(ourParameter("highGain"), 12.0f);
    eq.activate();

    constexpr int block = 256;
    float left[block], right[block];
    unsigned seed = 1;
    for (int b = 0; b < 40; ++b)
    {
        for (int i = 0; i < block; ++i)
        {
            // A linear congruential step. seed >> 8 keeps 24 bits in 0..2^24-1; dividing by 2^24
            // gives [0, 1), and × 1.8 − 0.9 maps that to [-0.9, 0.9).
            seed = seed * 1664525u + 1013904223u;
            left[i] = right[i] = float(seed >> 8) / float(1 << 24) * 1.8f - 0.9f;
        }
        eq.run(left, right, block);
    }

    // The same instance is stopped and restarted, not replaced.
    eq.deactivate();
    eq.activate();

    float loudest = 0.0f;
    for (int b = 0; b < 20; ++b)
    {
        std::fill(left, left + block, 0.0f);
        std::fill(right, right + block, 0.0f);
        eq.run(left, right, block);
        for (int i = 0; i < block; ++i)
            loudest = std::max({ loudest, std::abs(left[i]), std::abs(right[i]) });
    }
    // Exact zero is required, so any sound carried over from before the restart fails.
    EXPECT_EQ(loudest, 0.0f) << "a fresh start is silent";
}

TEST(PlainLv2Host, GainAutomationMakesNoMoreZipperNoiseThanThePeer)
{
    const World world(ourBundleFolder());
    const Zipper z = measureZipper(world, QOEQ_LV2_URI, ours);
    // The peer's figures on this machine (below); switching at block boundaries gave -17 and -72.
    EXPECT_LT(z.alternating, -30.8);
    EXPECT_LT(z.ramp, -90.4);

    // Our own limits are already checked above; only the comparison with the peer is skipped.
    const char* peerPath = std::getenv("QO_PEER_LV2_PATH");
    if (peerPath == nullptr)
        GTEST_SKIP() << "QO_PEER_LV2_PATH is not set: the peer was not measured";

    // The peer gets its own world over its folder plus the system specifications.
    const World peerWorld(std::string(peerPath) + ":/usr/lib/lv2");
    const Zipper p = measureZipper(peerWorld, "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo", peer);
    EXPECT_LE(z.alternating, p.alternating);
    EXPECT_LE(z.ramp, p.ramp);
}

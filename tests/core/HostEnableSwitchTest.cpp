/*
 * Drives a HostEnableSwitch through scripted sequences of events: blocks, outside changes to the
 * parameter, and message-thread turns. After each event it checks both the switch's bypass state
 * and the bypass parameter's value. Each sequence gets a fresh parameter and switch, and every
 * failure names the sequence and the event index.
 */
#include "core/HostEnableSwitch.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
/** One thing that happens to the switch, and what must hold after it. */
struct Event
{
    // block calls blockArrived, parameter sets the value as a host would, and apply calls
    // applyPending; value matters only for the first two.
    enum Kind
    {
        block,     // a block with the switch on (value 1) or off (0)
        parameter, // someone else sets the parameter to value
        apply      // the message thread's turn
    } kind;
    int value;
    bool bypassed;
    // The parameter lags the switch until an apply. In the first sequence the switch goes off at
    // event 1, but the parameter only turns on at event 2.
    bool parameterBypassed;
};

struct Sequence
{
    const char* name;
    std::vector<Event> events;
};

using E = Event;

// clang-format off
const Sequence sequences[] = {
    { "the switch going off bypasses at once and the parameter follows",
      { { E::block, 1, false, false }, { E::block, 0, true, false }, { E::apply, 0, true, true },
        { E::block, 0, true, true }, { E::block, 1, false, true }, { E::apply, 0, false, false } } },
    { "the parameter holds while the switch stays on",
      { { E::parameter, 1, true, true }, { E::block, 1, true, true }, { E::apply, 0, true, true },
        { E::block, 1, true, true }, { E::parameter, 0, false, false }, { E::block, 1, false, false } } },
    { "the parameter holds while the switch stays off",
      { { E::block, 0, true, false }, { E::apply, 0, true, true }, { E::parameter, 0, false, false },
        { E::block, 0, false, false }, { E::apply, 0, false, false }, { E::block, 0, false, false } } },
    { "a parameter change after an unwritten move wins",
      { { E::parameter, 1, true, true }, { E::block, 1, true, true }, { E::block, 0, true, true },
        { E::block, 1, false, true }, { E::parameter, 0, false, false }, { E::parameter, 1, true, true },
        { E::block, 1, true, true }, { E::apply, 0, true, true } } },
    { "a switch that never moves never writes",
      { { E::block, 1, false, false }, { E::block, 1, false, false }, { E::apply, 0, false, false } } },
};
// clang-format on
} // namespace

TEST(HostEnableSwitch, FollowsTheSwitchOnlyWhenItMoves)
{
    for (const auto& sequence : sequences)
    {
        // Starts unbypassed, which is why a first block with the switch on leaves both checks
        // false.
        juce::AudioParameterBool bypass(juce::ParameterID{ "bypass", 1 }, "Bypass", false);
        qo::core::HostEnableSwitch hostSwitch(bypass);

        for (size_t i = 0; i < sequence.events.size(); ++i)
        {
            const auto& e = sequence.events[i];
            // The two values run opposite ways: 1 on the switch means enabled, so not bypassed,
            // while 1 on the parameter means bypassed.
            if (e.kind == E::block)
                hostSwitch.blockArrived(e.value != 0);
            else if (e.kind == E::parameter)
                bypass.setValueNotifyingHost(static_cast<float>(e.value));
            else
                hostSwitch.applyPending();

            EXPECT_EQ(hostSwitch.isBypassed(), e.bypassed) << sequence.name << ", event " << i;
            EXPECT_EQ(bypass.get(), e.parameterBypassed) << sequence.name << ", event " << i;
        }
    }
}

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace qo::core
{

/** Keeps the bypass parameter in step with a host's enable switch (LV2's "Enabled" port) without
    taking the parameter away from everyone else.

    The switch wins only when it moves; in between, whoever touched the parameter last (the
    editor, automation, a preset, a restored state) holds. The audio thread never writes the
    parameter, since that takes the parameter's listener lock and wakes its listeners; it records
    the move, bypasses at once, and the message thread writes the parameter soon after. */
class HostEnableSwitch : private juce::Timer, private juce::AudioProcessorParameter::Listener
{
public:
    /** How often the message thread writes a recorded move into the parameter. */
    static constexpr int applyPeriodMs = 50;

    /** bypass must outlive this object. Nothing runs until startFollowing(). */
    explicit HostEnableSwitch(juce::AudioProcessorParameter& bypass);
    ~HostEnableSwitch() override;

    /** Message thread: starts writing recorded moves into the parameter. */
    void startFollowing();

    /** Audio thread, once per block: the switch's state for this block (a host that never
        connects the switch reports enabled). Lock-free, allocates nothing. */
    void blockArrived(bool enabled);

    /** Any thread: whether audio is to be bypassed now, counting a move not yet written. */
    bool isBypassed() const;

    /** Message thread (or the thread saving state): writes a recorded move into the parameter.
        The timer calls this; saving state calls it so that the state says what is heard. */
    void applyPending();

private:
    enum class Move
    {
        none,
        bypass,
        engage
    };

    void timerCallback() override;
    void parameterValueChanged(int, float) override;
    void parameterGestureChanged(int, bool) override {}
    bool moveHolds(Move move) const;

    juce::AudioProcessorParameter& bypass;
    std::atomic<Move> pending{ Move::none };
    // Every write to the parameter counts, so a later write wins over a move even when it sets
    // the value the parameter had at the move.
    std::atomic<unsigned> writes{ 0 };
    std::atomic<unsigned> writesAtMove{ 0 };
    bool lastEnabled = true; // audio thread only
};

} // namespace qo::core

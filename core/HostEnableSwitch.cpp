/*
 * Audio-thread switch changes are recorded here, then written into the bypass parameter by the
 * timer or by a state save; a count of parameter writes tells whether the recorded move still
 * rules.
 */
#include "core/HostEnableSwitch.h"

namespace qo::core
{

HostEnableSwitch::HostEnableSwitch(juce::AudioProcessorParameter& bypassParameter) : bypass(bypassParameter)
{
    bypass.addListener(this);
}

HostEnableSwitch::~HostEnableSwitch()
{
    stopTimer();
    bypass.removeListener(this);
}

void HostEnableSwitch::startFollowing()
{
    startTimer(applyPeriodMs);
}

void HostEnableSwitch::parameterValueChanged(int, float)
{
    writes.fetch_add(1);
}

bool HostEnableSwitch::moveHolds(Move move) const
{
    // E.g. a move recorded when writes is 5 holds until an edit makes it 6; from then on the
    // parameter's own value rules again.
    return move != Move::none && writes.load() == writesAtMove.load();
}

void HostEnableSwitch::blockArrived(bool enabled)
{
    // Only a change is a move, so a switch held steady never overrides later edits.
    if (enabled == lastEnabled)
        return;

    lastEnabled = enabled;
    writesAtMove.store(writes.load());
    pending.store(enabled ? Move::engage : Move::bypass);
}

bool HostEnableSwitch::isBypassed() const
{
    const auto move = pending.load();
    return moveHolds(move) ? move == Move::bypass : bypass.getValue() >= 0.5f;
}

void HostEnableSwitch::applyPending()
{
    auto move = pending.load();
    if (move == Move::none)
        return;

    if (moveHolds(move))
    {
        const float value = move == Move::bypass ? 1.0f : 0.0f;
        if (bypass.getValue() != value)
            bypass.setValueNotifyingHost(value);
    }

    // A newer move recorded meanwhile stays for the next call.
    pending.compare_exchange_strong(move, Move::none);
}

void HostEnableSwitch::timerCallback()
{
    applyPending();
}

} // namespace qo::core

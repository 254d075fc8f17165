/*
 * Keeps owner-tagged polls in a vector and runs them all from one timer, which runs only while at
 * least one poll is held: watch starts it, and forget stops it when the last poll goes.
 */
#include "gui/RestWatch.h"

#include <algorithm>

namespace qo::gui
{

RestWatch::~RestWatch()
{
    stopTimer();
}

void RestWatch::watch(const void* owner, std::function<bool()> poll)
{
    forget(owner);
    polls.emplace_back(owner, std::move(poll));
    if (!isTimerRunning())
        startTimer(periodMs);
}

void RestWatch::forget(const void* owner)
{
    polls.erase(std::remove_if(polls.begin(), polls.end(), [owner](const auto& p) { return p.first == owner; }),
                polls.end());
    if (polls.empty())
        stopTimer();
}

bool RestWatch::isWatching(const void* owner) const
{
    return std::any_of(polls.begin(), polls.end(), [owner](const auto& p) { return p.first == owner; });
}

void RestWatch::pollAll()
{
    // A poll may add or remove polls: work on what is there now, and look each up afresh.
    std::vector<const void*> owners;
    for (const auto& p : polls)
        owners.push_back(p.first);

    for (const auto* owner : owners)
    {
        const auto it = std::find_if(polls.begin(), polls.end(), [owner](const auto& p) { return p.first == owner; });
        if (it == polls.end())
            continue;
        // Copied before the call because a poll that forgets itself erases its own entry. Without
        // the copy, that would destroy the function while it is still running.
        const auto poll = it->second;
        if (poll())
            forget(owner);
    }
}

} // namespace qo::gui

#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <utility>
#include <vector>

namespace qo::gui
{

/** One slow timer for whatever rests: a display that polls for changes (a level meter at silence,
    the curve between edits) hands its polling over while nothing moves, instead of running a fast
    timer of its own, so a resting editor wakes once every periodMs for all of them. Shared
    through juce::SharedResourcePointer<RestWatch>. Message thread only. */
class RestWatch : private juce::Timer
{
public:
    static constexpr int periodMs = 200;

    RestWatch() = default;
    ~RestWatch() override;

    /** Calls poll every periodMs until it returns true (something moves again), then forgets it.
        owner identifies the poll; a second poll of the same owner replaces the first. */
    void watch(const void* owner, std::function<bool()> poll);
    /** Forgets owner's poll, if any; a poll may forget itself or others while it runs. */
    void forget(const void* owner);
    bool isWatching(const void* owner) const;

    /** One round of polls, as the timer runs it. */
    void pollAll();

private:
    void timerCallback() override { pollAll(); }

    std::vector<std::pair<const void*, std::function<bool()>>> polls;

    JUCE_DECLARE_NON_COPYABLE(RestWatch)
};

} // namespace qo::gui

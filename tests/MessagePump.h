#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace juce
{
// JUCE's own message-queue step (what its message loop and plug-in wrappers call); available
// without modal loops.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace qo::test
{

/** Runs the message thread's queue until done() holds or timeoutMs pass; whether done() held. */
inline bool pumpMessagesUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    return true;
}

/** Delivers what is already queued (asynchronous updates, change and command messages). */
inline void pumpPendingMessages()
{
    const auto deadline = juce::Time::getMillisecondCounter() + 2000u;
    while (juce::dispatchNextMessageOnSystemQueue(true) && juce::Time::getMillisecondCounter() < deadline)
    {
    }
}

} // namespace qo::test

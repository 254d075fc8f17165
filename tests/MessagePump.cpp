#include "tests/MessagePump.h"

#include <juce_events/juce_events.h>

// JUCE's own step of its message loop, internal to it; runDispatchLoopUntil exists only with modal
// loops.
#if JUCE_MAJOR_VERSION >= 8
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}
#else
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}
#endif

namespace qo::test
{

namespace
{
    constexpr juce::uint32 queuedLimitMs = 2000;
    // Conditions are checked between slices, not after every message: some are costly to check
    // (a photograph of the screen).
    constexpr int conditionSliceMs = 5;
} // namespace

bool dispatchNextMessage()
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::detail::dispatchNextMessageOnSystemQueue(true);
#else
    return juce::dispatchNextMessageOnSystemQueue(true);
#endif
}

bool dispatchUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        dispatchFor(conditionSliceMs);
    }
    return true;
}

void dispatchFor(int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(ms);
    while (juce::Time::getMillisecondCounter() < end)
        if (!dispatchNextMessage())
            juce::Thread::sleep(1);
}

void dispatchQueued()
{
    const auto deadline = juce::Time::getMillisecondCounter() + queuedLimitMs;
    while (dispatchNextMessage() && juce::Time::getMillisecondCounter() < deadline)
    {
    }
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep(1);
    }
    return true;
}

} // namespace qo::test

#pragma once

#include <functional>

namespace qo::test
{

/** The message thread's queue, run by hand one message (or X event) at a time, as JUCE's own
    message loop and the plug-in wrappers run it; this works without modal loops, which the
    plug-in's configuration leaves off. Message thread only. */

/** How long a wait for the message thread may take before it counts as failed: far more than a
    loaded machine needs, so only a fault reaches it. */
constexpr int messageDeadlineMs = 10000;

/** Dispatches one waiting message; false when none was waiting. */
bool dispatchNextMessage();

/** Runs the queue until done() holds or timeoutMs pass; whether done() held. */
bool dispatchUntil(const std::function<bool()>& done, int timeoutMs = messageDeadlineMs);

/** Runs the queue for ms milliseconds, also waiting for what arrives meanwhile (X events, timers). */
void dispatchFor(int ms);

/** Delivers what is queued now and what that queues in turn; gives up after two seconds of
    messages that keep coming. */
void dispatchQueued();

/** Waits on the calling thread, without running its messages, until done() holds or timeoutMs
    pass; whether done() held. For conditions that other threads bring about. Any thread. */
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 30000);

} // namespace qo::test

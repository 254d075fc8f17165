#pragma once

/** Counts heap allocations and lock acquisitions made by the current thread while alive.

    The test program replaces malloc and friends (under a sanitizer: hooks into its allocator) and
    the pthread locking calls, so allocations and locks inside JUCE, the C++ library or the C
    library are seen too, not just `new`. */
class RealtimeGuard
{
public:
    RealtimeGuard();
    ~RealtimeGuard();

    long allocations() const;
    long locks() const;

    RealtimeGuard(const RealtimeGuard&) = delete;
    RealtimeGuard& operator=(const RealtimeGuard&) = delete;
};

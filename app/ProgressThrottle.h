// Decides when a progress window repaints and processes pending events: when the shown
// percent changes, or when 25 ms have passed since it last did. Counters stay exact on
// every call; only the event processing is spared.
#pragma once

#include <algorithm>
#include <cstdint>
#include <time.h>

class ProgressThrottle {
public:
    // True when the window should show `percent` and process events now.
    bool Due(int percent)
    {
        if (percent == lastPercent_ && ++callsSinceClock_ < clockStride_) return false;
        callsSinceClock_ = 0;
        const int64_t now = NowMs();
        // Calls that come within one tick of the clock read it less and less often, at most
        // every 64th call; a slower caller reads it every time.
        clockStride_ = now == lastClockMs_ ? std::min(clockStride_ * 2, kMostStride) : 1;
        lastClockMs_ = now;
        if (percent != lastPercent_ || now - lastUpdateMs_ >= kIntervalMs) {
            lastPercent_ = percent;
            lastUpdateMs_ = now;
            return true;
        }
        return false;
    }

private:
    // The coarse monotonic clock (a few ms of resolution) costs a few nanoseconds a read,
    // which matters when a library steps once per point.
    static int64_t NowMs()
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
        return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }

    static constexpr int64_t kIntervalMs = 25;
    static constexpr int kMostStride = 64;
    int lastPercent_ = -1;
    int64_t lastUpdateMs_ = 0;
    int64_t lastClockMs_ = -1;
    int callsSinceClock_ = 0;
    int clockStride_ = 1;
};

// Decides when a progress window repaints and processes pending events: when the shown
// percent changes, or when 25 ms have passed since it last did. Counters stay exact on
// every call; only the event processing is spared.
#pragma once

#include <chrono>

class ProgressThrottle {
public:
    // True when the window should show `percent` and process events now.
    bool Due(int percent)
    {
        const auto now = std::chrono::steady_clock::now();
        if (percent != lastPercent_ || now - lastUpdate_ >= kInterval) {
            lastPercent_ = percent;
            lastUpdate_ = now;
            return true;
        }
        return false;
    }

private:
    static constexpr std::chrono::milliseconds kInterval{25};
    int lastPercent_ = -1;
    std::chrono::steady_clock::time_point lastUpdate_{};
};

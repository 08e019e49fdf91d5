#pragma once
// Clock: where the frame loop reads real time from. The game runs on RealClock; tests drive a
// ManualClock so every frame lasts exactly as long as the test says.

#include <chrono>

namespace vh {

class Clock {
  public:
    virtual ~Clock() = default;
    // Seconds since an arbitrary fixed point; never decreases.
    virtual double Now() const = 0;
};

// The steady wall clock of the machine.
class RealClock final : public Clock {
  public:
    RealClock() : start_(std::chrono::steady_clock::now()) {}
    double Now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

  private:
    std::chrono::steady_clock::time_point start_;
};

// A clock that moves only when told to. Starts at 0.
class ManualClock final : public Clock {
  public:
    double Now() const override { return now_; }
    // Moves the clock forward by `seconds` (negative values are ignored).
    void Advance(double seconds) {
        if (seconds > 0)
            now_ += seconds;
    }

  private:
    double now_ = 0;
};

}  // namespace vh

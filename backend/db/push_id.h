#pragma once
// Keys for POST: 20 characters, 8 of the millisecond time then 12 random ones, in an alphabet
// whose order matches character order, so keys sort by creation time. Within one millisecond
// the random part is incremented, so keys from one generator never repeat and stay ordered.

#include <cstdint>
#include <mutex>
#include <random>
#include <string>

namespace vh::backend {

class PushIdGenerator {
public:
    PushIdGenerator();
    std::string Next(int64_t nowMs);

private:
    std::mutex mutex_;
    std::mt19937_64 random_;
    int64_t lastTime_ = -1;
    int lastRandom_[12] = {};
};

}  // namespace vh::backend

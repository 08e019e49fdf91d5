#include "backend/db/push_id.h"

namespace vh::backend {
namespace {
const char kAlphabet[] = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
}

PushIdGenerator::PushIdGenerator() : random_(std::random_device{}()) {}

std::string PushIdGenerator::Next(int64_t nowMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (nowMs < lastTime_) nowMs = lastTime_;  // a clock stepping back must not break the order
    bool sameTime = nowMs == lastTime_;
    lastTime_ = nowMs;
    std::string id(20, '-');
    int64_t t = nowMs;
    for (int i = 7; i >= 0; --i) {
        id[static_cast<size_t>(i)] = kAlphabet[t % 64];
        t /= 64;
    }
    if (!sameTime) {
        for (int& r : lastRandom_) r = static_cast<int>(random_() % 64);
    } else {
        int i = 11;
        while (i >= 0 && lastRandom_[i] == 63) lastRandom_[i--] = 0;
        if (i >= 0) ++lastRandom_[i];
    }
    for (int i = 0; i < 12; ++i) id[static_cast<size_t>(8 + i)] = kAlphabet[lastRandom_[i]];
    return id;
}

}  // namespace vh::backend

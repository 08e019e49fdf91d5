/*
 * Slows down and then blocks repeated failed sign-ins per key, using a sliding window of failure
 * times. Callers ask Allowed before an attempt and report the outcome with RecordFailure or
 * RecordSuccess; Allowed itself records nothing. One mutex guards the table.
 */
#include "backend/auth/sign_in_throttle.h"

#include <algorithm>

namespace vh::backend::auth {

void SignInThrottle::Prune(std::deque<std::int64_t>& failures, std::int64_t now) const {
    // Times are appended in order, so the oldest is in front and the loop can stop at the first
    // recent one.
    while (!failures.empty() && failures.front() + limits_.windowMs <= now)
        failures.pop_front();
}

bool SignInThrottle::Allowed(const std::string& key, std::int64_t now) {
    std::lock_guard lock(mutex_);
    auto it = failures_.find(key);
    if (it == failures_.end())
        return true;
    Prune(it->second, now);
    int count = int(it->second.size());
    if (count >= limits_.maxFailures)
        return false;
    if (count >= limits_.slowAfter) {
        // The wait after the last failure doubles: 1 second at slowAfter failures, 8 seconds at
        // three more. The cap of 20 keeps the shift within range.
        int steps = std::min(count - limits_.slowAfter, 20);
        std::int64_t wait = std::int64_t(1000) << steps;
        if (now < it->second.back() + wait)
            return false;
    }
    return true;
}

void SignInThrottle::RecordFailure(const std::string& key, std::int64_t now) {
    std::lock_guard lock(mutex_);
    // Guessing across many addresses must not grow the table without bound: every window,
    // forget the keys whose failures have all aged out.
    if (now >= nextSweep_) {
        for (auto it = failures_.begin(); it != failures_.end();) {
            Prune(it->second, now);
            it = it->second.empty() ? failures_.erase(it) : std::next(it);
        }
        nextSweep_ = now + limits_.windowMs;
    }
    auto& failures = failures_[key];
    Prune(failures, now);
    failures.push_back(now);
    // Only the newest maxFailures matter for the decision.
    while (int(failures.size()) > limits_.maxFailures)
        failures.pop_front();
}

void SignInThrottle::RecordSuccess(const std::string& key) {
    std::lock_guard lock(mutex_);
    failures_.erase(key);
}

void SignInThrottle::ForgetKeysStartingWith(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    // An empty prefix matches every key and clears the table.
    for (auto it = failures_.begin(); it != failures_.end();)
        it = it->first.compare(0, prefix.size(), prefix) == 0 ? failures_.erase(it) : std::next(it);
}

}  // namespace vh::backend::auth

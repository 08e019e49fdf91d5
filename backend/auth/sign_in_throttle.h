#pragma once
// SignInThrottle slows down and then stops password guessing. It counts failed sign-ins per key
// (an account's e-mail together with the client's address, a client's address) within a sliding
// window: from `slowAfter` failures on,
// each further attempt must wait 1, 2, 4, ... seconds after the last failure; at `maxFailures`
// the key is refused until its oldest counted failure leaves the window. A success clears the
// key. Refused attempts are not counted, so waiting always helps.
//
// Times are milliseconds from the service's clock. Kept in memory: a restart forgets it.
// Thread-safe.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vh::backend::auth {

struct ThrottleLimits {
    int slowAfter = 3;
    int maxFailures = 5;
    std::int64_t windowMs = 15 * 60 * 1000;
};

class SignInThrottle {
  public:
    explicit SignInThrottle(ThrottleLimits limits = {}) : limits_(limits) {}

    // False while `key` has to wait.
    bool Allowed(const std::string& key, std::int64_t now);
    void RecordFailure(const std::string& key, std::int64_t now);
    void RecordSuccess(const std::string& key);
    // Forgets every key that starts with `prefix` (all the client addresses of one account).
    void ForgetKeysStartingWith(const std::string& prefix);

  private:
    void Prune(std::deque<std::int64_t>& failures, std::int64_t now) const;

    ThrottleLimits limits_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::deque<std::int64_t>> failures_;
    std::int64_t nextSweep_ = 0;
};

}  // namespace vh::backend::auth

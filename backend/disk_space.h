#pragma once
// The free-disk floor: below it the services take no more writes (database writes answer 503,
// uploads 507), so the disk never fills up under what is already acknowledged. One guard per
// data directory, shared by the services; it asks the file system at most about once a second.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

namespace vh::backend {

class DiskSpaceGuard {
public:
    // `floorBytes` 0: no floor (every write allowed).
    DiskSpaceGuard(std::filesystem::path dir, uint64_t floorBytes);

    // True while the file system holding the directory has at least the floor free; otherwise
    // false with `why` saying so in words a player may read ("The server's disk is full ...").
    // A file system that cannot be asked counts as having room. Thread-safe.
    bool WritesAllowed(std::string* why = nullptr) const;
    uint64_t floorBytes() const { return floorBytes_; }

    // Tests: the free bytes to use instead of the file system's answer (-1: ask it again).
    void SetFreeBytesForTests(int64_t bytes);

private:
    uint64_t FreeBytes() const;

    std::filesystem::path dir_;
    uint64_t floorBytes_;
    std::atomic<int64_t> forced_{-1};
    mutable std::mutex mutex_;
    mutable std::chrono::steady_clock::time_point checkedAt_{};
    mutable uint64_t free_ = UINT64_MAX;
};

}  // namespace vh::backend

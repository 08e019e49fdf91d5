#include "backend/disk_space.h"

#include <sys/statvfs.h>

#include <cerrno>

#include "backend/server_log.h"

namespace vh::backend {
namespace {

// The free bytes of the file system holding `dir`, asked of `dir` or, while it is not made yet
// (a backend constructed before its first start), of the nearest folder above it that exists.
// UINT64_MAX when the file system cannot be asked.
uint64_t AskFileSystem(const std::filesystem::path& dir) {
    std::filesystem::path at = dir.empty() ? std::filesystem::path(".") : dir;
    for (;;) {
        struct statvfs s {};
        if (statvfs(at.c_str(), &s) == 0) return static_cast<uint64_t>(s.f_bavail) * s.f_frsize;
        if (errno != ENOENT && errno != ENOTDIR) return UINT64_MAX;
        std::filesystem::path up = at.parent_path();
        if (up.empty()) up = at.is_absolute() ? at.root_path() : std::filesystem::path(".");
        if (up == at) return UINT64_MAX;
        at = std::move(up);
    }
}

}  // namespace

DiskSpaceGuard::DiskSpaceGuard(std::filesystem::path dir, uint64_t floorBytes)
    : dir_(std::move(dir)), floorBytes_(floorBytes) {}

void DiskSpaceGuard::SetFreeBytesForTests(int64_t bytes) { forced_.store(bytes); }

uint64_t DiskSpaceGuard::FreeBytes() const {
    int64_t forced = forced_.load();
    if (forced >= 0) return static_cast<uint64_t>(forced);
    uint64_t free = 0;
    bool crossed = false;
    {
        std::lock_guard lock(mutex_);
        auto now = std::chrono::steady_clock::now();
        if (now - checkedAt_ >= std::chrono::seconds(1)) {
            // A file system that cannot be asked counts as having room: the floor guards the
            // disk, it does not stop a server whose disk it cannot see.
            uint64_t measured = AskFileSystem(dir_);
            crossed = (measured < floorBytes_) != (free_ < floorBytes_);
            free_ = measured;
            checkedAt_ = now;
        }
        free = free_;
    }
    // Once per crossing, not per refused request: the operator learns why writes are refused
    // and when they are taken again.
    if (crossed && floorBytes_ > 0) {
        if (free < floorBytes_) {
            ServerLog("WARNING: ", (free >> 20), " MiB free on the disk of ", dir_.string(),
                      ", under the ", (floorBytes_ >> 20),
                      " MiB kept free: uploads and database writes are refused until room is made");
        } else {
            ServerLog((free >> 20), " MiB free on the disk of ", dir_.string(),
                      " again: writes are taken again");
        }
    }
    return free;
}

bool DiskSpaceGuard::WritesAllowed(std::string* why) const {
    if (floorBytes_ == 0) return true;
    uint64_t free = FreeBytes();
    if (free >= floorBytes_) return true;
    if (why) {
        *why = "The server's disk is nearly full (" + std::to_string(free >> 20) + " MiB free, " +
               std::to_string(floorBytes_ >> 20) + " MiB kept free): nothing more can be stored until room is made.";
    }
    return false;
}

}  // namespace vh::backend

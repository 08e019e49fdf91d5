#pragma once
// Who may do what in the file store; the same policy as deploy/storage.rules, which a Firebase
// project is configured with (a test runs the same cases through both):
//   Levels/{userId}/...  read by anyone signed in; written and deleted only by userId, files of
//                        at most 10 MiB.
//   anything else        nobody.

#include <cstdint>
#include <optional>
#include <string>

namespace vh::backend {

constexpr uint64_t kMaxObjectBytes = 10u << 20;

struct StorageRequest {
    enum class Op { Read, Write, Delete };
    Op op = Op::Read;
    std::string name;                // object name, "Levels/uid/content/file"
    std::optional<std::string> uid;  // absent when not signed in
    uint64_t size = 0;               // bytes of the new object, for writes
};

bool StorageAllows(const StorageRequest& request);

// Object names the store accepts: 1 to 1024 bytes of valid UTF-8 without control characters,
// made of non-empty "/"-separated segments none of which is "." or "..".
bool IsValidObjectName(const std::string& name);

}  // namespace vh::backend

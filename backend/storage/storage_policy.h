#pragma once
// Who may do what in the file store; the same policy as deploy/storage.rules, which a Firebase
// project is configured with (a test runs the same cases through both):
//   Levels/{userId}/...  read by anyone signed in; written and deleted only by userId, files of
//                        at most 10 MiB.
//   anything else        nobody.
// On top of it, this server's own limit, which Firebase rules cannot express (they see one file,
// never a folder's sum): what one player's folder Levels/{userId}/ holds in all, 50 MiB unless
// configured otherwise. The store counts and checks it with each write (FolderLimit in
// object_store.h).

#include <cstdint>
#include <optional>
#include <string>

namespace vh::backend {

constexpr uint64_t kMaxObjectBytes = 10u << 20;
constexpr uint64_t kDefaultPlayerStorageBytes = 50u << 20;

struct StorageRequest {
    enum class Op { Read, Write, Delete };
    Op op = Op::Read;
    std::string name;                // object name, "Levels/uid/content/file"
    std::optional<std::string> uid;  // absent when not signed in
    uint64_t size = 0;               // bytes of the new object, for writes
};

bool StorageAllows(const StorageRequest& request);

// The folder whose objects make up one player's stored total, "Levels/UID/", for the name of an
// object in it; nothing for other names.
std::optional<std::string> PlayerFolder(const std::string& name);

// Object names the store accepts: 1 to 1024 bytes of valid UTF-8 without control characters,
// made of non-empty "/"-separated segments none of which is "." or "..".
bool IsValidObjectName(const std::string& name);

}  // namespace vh::backend

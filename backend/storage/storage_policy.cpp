#include "backend/storage/storage_policy.h"

#include "backend/utf8.h"

namespace vh::backend {

namespace {

const std::string kLevels = "Levels/";

// The user id of "Levels/UID/REST" with a non-empty UID and REST; nothing for other names.
std::optional<std::string> Owner(const std::string& name) {
    if (name.compare(0, kLevels.size(), kLevels) != 0) return std::nullopt;
    size_t slash = name.find('/', kLevels.size());
    if (slash == std::string::npos || slash == kLevels.size() || slash + 1 >= name.size()) return std::nullopt;
    return name.substr(kLevels.size(), slash - kLevels.size());
}

}  // namespace

bool StorageAllows(const StorageRequest& r) {
    std::optional<std::string> owner = Owner(r.name);
    if (!owner || !r.uid) return false;
    switch (r.op) {
        case StorageRequest::Op::Read:
            return true;
        case StorageRequest::Op::Delete:
            return *r.uid == *owner;
        case StorageRequest::Op::Write:
            return *r.uid == *owner && r.size <= kMaxObjectBytes;
    }
    return false;
}

std::optional<std::string> PlayerFolder(const std::string& name) {
    std::optional<std::string> owner = Owner(name);
    if (!owner) return std::nullopt;
    return kLevels + *owner + "/";
}

bool IsValidObjectName(const std::string& name) {
    if (name.empty() || name.size() > 1024) return false;
    if (!IsValidUtf8(name)) return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    size_t start = 0;
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        std::string segment = name.substr(start, slash - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        start = slash + 1;
    }
    return true;
}

}  // namespace vh::backend

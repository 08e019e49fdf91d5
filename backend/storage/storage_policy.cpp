#include "backend/storage/storage_policy.h"

#include "backend/utf8.h"

namespace vh::backend {

bool StorageAllows(const StorageRequest& r) {
    const std::string prefix = "Levels/";
    if (r.name.compare(0, prefix.size(), prefix) != 0) return false;
    size_t slash = r.name.find('/', prefix.size());
    if (slash == std::string::npos || slash == prefix.size() || slash + 1 >= r.name.size()) return false;
    std::string owner = r.name.substr(prefix.size(), slash - prefix.size());
    if (!r.uid) return false;
    switch (r.op) {
        case StorageRequest::Op::Read:
            return true;
        case StorageRequest::Op::Delete:
            return *r.uid == owner;
        case StorageRequest::Op::Write:
            return *r.uid == owner && r.size <= kMaxObjectBytes;
    }
    return false;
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

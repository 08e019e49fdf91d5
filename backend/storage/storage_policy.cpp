#include "backend/storage/storage_policy.h"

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
    // UTF-8 well-formedness and no control characters.
    for (size_t i = 0; i < name.size();) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7f) return false;
        int extra = c < 0x80 ? 0 : (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : -1;
        if (extra < 0 || (extra == 1 && c < 0xc2)) return false;
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= name.size() || (static_cast<unsigned char>(name[i + k]) & 0xc0) != 0x80) return false;
        }
        i += static_cast<size_t>(extra) + 1;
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

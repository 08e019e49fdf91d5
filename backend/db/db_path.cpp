#include "backend/db/db_path.h"

#include "backend/utf8.h"

namespace vh::backend {

bool IsValidKey(std::string_view key) {
    if (key.empty() || key.size() > kMaxKeyBytes) return false;
    for (unsigned char c : key) {
        if (c < 0x20 || c == 0x7f) return false;
        switch (c) {
            case '.':
            case '$':
            case '#':
            case '[':
            case ']':
            case '/':
                return false;
            default:
                break;
        }
    }
    return IsValidUtf8(key);
}

bool ParseDbPath(std::string_view text, DbPath* out) {
    out->clear();
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t slash = text.find('/', pos);
        if (slash == std::string_view::npos) slash = text.size();
        std::string_view segment = text.substr(pos, slash - pos);
        if (!segment.empty()) {
            if (!IsValidKey(segment)) return false;
            out->emplace_back(segment);
        }
        pos = slash + 1;
    }
    return true;
}

std::string DbPathString(const DbPath& path) {
    if (path.empty()) return "/";
    std::string s;
    for (const auto& key : path) {
        s += '/';
        s += key;
    }
    return s;
}

bool IsPrefixOf(const DbPath& prefix, const DbPath& path) {
    if (prefix.size() > path.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (prefix[i] != path[i]) return false;
    }
    return true;
}

}  // namespace vh::backend

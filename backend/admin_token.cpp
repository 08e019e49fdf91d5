#include "backend/admin_token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "backend/auth/auth_crypto.h"

namespace vh::backend {

bool ReadAdminTokenFile(const std::filesystem::path& file, std::string* token, std::string* error) {
    // The file checked is the file read: opened first, then looked at.
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = "cannot read the admin token file " + file.string();
        return false;
    }
    struct stat st {};
    std::string text;
    bool ok = fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        *error = "the admin token file " + file.string() + " is not a regular file";
        ok = false;
    } else if (ok && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        *error = "the admin token file " + file.string() + " may be read or changed by other users (mode " +
                 mode + "); make it the owner's alone: chmod 600 " + file.string();
        ok = false;
    } else if (ok) {
        char buffer[4096];
        ssize_t n;
        // A token is one short line: more than a few kilobytes is not a token file.
        while (text.size() < 4096 && (n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
    } else {
        *error = "cannot read the admin token file " + file.string();
    }
    close(fd);
    if (!ok) return false;
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
        *error = "cannot read a token from the admin token file " + file.string();
        return false;
    }
    for (unsigned char c : line) {
        if (c <= 0x20 || c == 0x7F) {
            *error = "the admin token in " + file.string() + " holds spaces or control characters";
            return false;
        }
    }
    if (line.size() < kMinAdminTokenBytes) {
        *error = "the admin token in " + file.string() + " is shorter than " +
                 std::to_string(kMinAdminTokenBytes) + " characters";
        return false;
    }
    *token = std::move(line);
    return true;
}

std::string BearerToken(const HttpRequest& request) {
    std::string header = request.Header("authorization");
    static constexpr std::string_view kScheme = "Bearer ";
    if (header.size() <= kScheme.size() || header.compare(0, kScheme.size(), kScheme) != 0) return "";
    return header.substr(kScheme.size());
}

bool IsAdminToken(const std::string& configured, std::string_view given) {
    // Digests have one length, so the comparison's time says nothing about the token's.
    bool same = auth::ConstantTimeEquals(auth::Sha256(configured), auth::Sha256(given));
    return !configured.empty() && same;
}

}  // namespace vh::backend

#include "backend/admin_token.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "backend/auth/auth_crypto.h"

namespace vh::backend {

bool ReadAdminTokenFile(const std::filesystem::path& file, std::string* token, std::string* error) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) {
        *error = "cannot read the admin token file " + file.string();
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = "the admin token file " + file.string() + " is not a regular file";
        return false;
    }
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        *error = "the admin token file " + file.string() + " may be read or changed by other users (mode " +
                 mode + "); make it the owner's alone: chmod 600 " + file.string();
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) {
        *error = "cannot read a token from the admin token file " + file.string();
        return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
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

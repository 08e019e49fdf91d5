#include "engine/io/app_dir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace vh {
namespace {

constexpr const char* kAppFolder = "varnhold";

struct AppDirState {
    std::mutex mutex;
    std::filesystem::path overridden;
};

AppDirState& State() {
    static AppDirState state;
    return state;
}

std::filesystem::path HomeFromPasswordDatabase() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

}  // namespace

std::filesystem::path AppDir::Resolve(const char* xdgDataHome, const char* home) {
    if (xdgDataHome && xdgDataHome[0] == '/')
        return std::filesystem::path(xdgDataHome) / kAppFolder;
    std::filesystem::path base;
    if (home && home[0] != '\0')
        base = home;
    else
        base = HomeFromPasswordDatabase();
    if (base.empty())
        return std::filesystem::absolute("varnhold-data");
    return base / ".local" / "share" / kAppFolder;
}

std::filesystem::path AppDir::Default() {
    return Resolve(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

void AppDir::Set(const std::filesystem::path& dir) {
    std::filesystem::path absolute;
    if (!dir.empty()) {
        std::error_code ec;
        absolute = std::filesystem::absolute(dir, ec);
        if (ec)
            absolute = dir;
    }
    std::lock_guard lock(State().mutex);
    State().overridden = absolute.lexically_normal();
}

std::filesystem::path AppDir::Path() {
    {
        std::lock_guard lock(State().mutex);
        if (!State().overridden.empty())
            return State().overridden;
    }
    return Default();
}

bool AppDir::Ensure(std::string* error) {
    auto dir = Path();
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec))
        return true;
    if (std::filesystem::exists(dir, ec)) {
        if (error)
            *error = dir.string() + " exists and is not a directory";
        return false;
    }
    // Parents get the usual permissions; the data dir itself is private to its owner. The
    // first step that fails gives the reason, before any later call can change errno.
    if (dir.has_parent_path() && !std::filesystem::create_directories(dir.parent_path(), ec) &&
        ec) {
        if (error)
            *error = "cannot create " + dir.parent_path().string() + ": " + ec.message();
        return false;
    }
    if (::mkdir(dir.c_str(), 0700) != 0) {
        const int err = errno;
        // Another process may have made it meanwhile.
        if (err == EEXIST && std::filesystem::is_directory(dir, ec))
            return true;
        if (error)
            *error = "cannot create " + dir.string() + ": " + std::strerror(err);
        return false;
    }
    return true;
}

std::filesystem::path AppDir::File(const std::filesystem::path& relative) {
    return Path() / relative;
}

}  // namespace vh

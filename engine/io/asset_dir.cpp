#include "engine/io/asset_dir.h"

#include <cstdlib>
#include <mutex>

namespace vh {
namespace {

struct AssetState {
    std::mutex mutex;
    std::filesystem::path dir;
};

AssetState& State() {
    static AssetState state;
    return state;
}

std::filesystem::path Search() {
    std::error_code ec;
    if (const char* env = std::getenv("VARNHOLD_ASSET_DIR"); env && env[0])
        return std::filesystem::absolute(env, ec);
    // An installed program's, found from where the program itself is, so a copy of the whole
    // install tree (a package unpacked anywhere) finds its own assets.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto installed = (exe.parent_path() / VARNHOLD_INSTALLED_ASSETS).lexically_normal();
        if (std::filesystem::is_directory(installed, ec))
            return installed;
    }
    // The source tree's, so that a build runs from its build tree whatever the working folder.
    return VARNHOLD_SOURCE_ASSETS;
}

}  // namespace

void AssetDir::Set(const std::filesystem::path& dir) {
    std::error_code ec;
    std::lock_guard lock(State().mutex);
    State().dir = dir.empty() ? dir : std::filesystem::absolute(dir, ec).lexically_normal();
}

std::filesystem::path AssetDir::Path() {
    std::lock_guard lock(State().mutex);
    if (State().dir.empty())
        State().dir = Search();
    return State().dir;
}

std::filesystem::path AssetDir::File(const std::filesystem::path& relative) {
    return Path() / relative;
}

}  // namespace vh

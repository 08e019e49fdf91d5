#pragma once
// AppDir: the application's private data directory. Settings, the player's levels, caches and
// the log file all live under it. It is $XDG_DATA_HOME/varnhold, else ~/.local/share/varnhold,
// unless the command line names another one (--data-dir). The folder is created on demand,
// readable by its owner only, since it holds account details.

#include <filesystem>
#include <string>

namespace vh {

class AppDir {
  public:
    // The default data dir for these environment values (either may be null or empty).
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules require. With neither
    // variable usable it falls back to the account's home from the password database, and to
    // "./varnhold-data" when even that is missing.
    static std::filesystem::path Resolve(const char* xdgDataHome, const char* home);

    // The default data dir for this process's environment.
    static std::filesystem::path Default();

    // Makes `dir` the data dir of this process (the --data-dir option). An empty path restores the
    // default. Does not create it.
    static void Set(const std::filesystem::path& dir);

    // The current data dir (absolute), whether or not it exists yet.
    static std::filesystem::path Path();

    // Creates the data dir (and its parents) when missing. Returns false, with `error` set to a
    // reason, when it cannot be created or is not a directory.
    static bool Ensure(std::string* error = nullptr);

    // Path() / relative, after Ensure(); the sub-folders of `relative` are not created.
    static std::filesystem::path File(const std::filesystem::path& relative);
};

}  // namespace vh

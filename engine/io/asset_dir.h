#pragma once
// AssetDir: the read-only folder of the game's shipped data (object catalogue, localisation
// tables, ground looks, sounds; a fonts folder here wins over the system's DejaVu fonts). It is, in order: the folder set with Set (the --assets option), the
// VARNHOLD_ASSET_DIR environment variable, the installed assets named from the running
// program's folder ("../share/varnhold/assets" from "bin"), and the source tree's assets folder,
// so a build runs from its build tree.

#include <filesystem>

namespace vh {

class AssetDir {
  public:
    // Makes `dir` the asset folder; an empty path goes back to the search above.
    static void Set(const std::filesystem::path& dir);
    // The asset folder (absolute). The search runs once and its result is kept.
    static std::filesystem::path Path();
    // Path() / relative.
    static std::filesystem::path File(const std::filesystem::path& relative);
};

}  // namespace vh

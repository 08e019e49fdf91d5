// varnhold-level: a small tool for level builders and tests.
//   varnhold-level export FOLDER             the level in FOLDER as JSON on stdout
//   varnhold-level import FILE.json FOLDER   writes the level's data files from that JSON
//   varnhold-level check FOLDER              reads everything and says what it found
// Bad input gives a message on stderr and a non-zero exit, and leaves FOLDER untouched.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>

#include "app/level_online_commands.h"
#include "engine/core/log.h"
#include "engine/io/jpeg.h"
#include "level/level_folder.h"
#include "level/object_container.h"
#include "level/level_json.h"

namespace {

using namespace vh;

constexpr int kBadInput = 1;
constexpr int kUsage = 2;

int Usage() {
    std::cerr << "usage: varnhold-level export FOLDER\n"
                 "       varnhold-level import FILE.json FOLDER\n"
                 "       varnhold-level check FOLDER\n";
    return kUsage;
}

std::string FolderPath(const std::string& folder) {
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

int Export(const std::string& folder) {
    LevelContents level;
    std::string error;
    if (!LevelFolder::Load(FolderPath(folder), level, &error)) {
        std::cerr << "varnhold-level: " << error << "\n";
        return kBadInput;
    }
    std::cout << LevelJson::Export(level);
    return 0;
}

int Import(const std::string& file, const std::string& folder) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "varnhold-level: cannot open " << file << "\n";
        return kBadInput;
    }
    std::string text{std::istreambuf_iterator<char>(in), {}};
    LevelContents level;
    std::string error;
    if (!LevelJson::Import(text, level, error)) {
        std::cerr << "varnhold-level: " << file << ": " << error << "\n";
        return kBadInput;
    }
    if (!LevelFolder::Save(FolderPath(folder), level.cells, level.parameters,
                           level.additionalData, &error)) {
        std::cerr << "varnhold-level: " << error << "\n";
        return kBadInput;
    }
    return 0;
}

const char* CategoryName(int32_t c) {
    static const char* names[] = {"Brick", "Metal", "Forest", "Water", "Ice", "Enemy"};
    return c >= 0 && c < 6 ? names[c] : "unknown";
}

int Check(const std::string& folderArg) {
    std::string folder = FolderPath(folderArg);
    LevelContents level;
    std::string error;
    if (!LevelFolder::Load(folder, level, &error)) {
        std::cerr << "varnhold-level: " << error << "\n";
        return kBadInput;
    }
    std::map<std::string, int> kinds;
    level.cells.ForEach([&](const LevelCell&, const ObjectDataPtr& d) { ++kinds[CategoryName(d->categoryID)]; });
    std::cout << LevelFolder::kCellMapFile << ": " << level.cells.size() << " cells";
    const char* sep = " (";
    for (const auto& [name, n] : kinds) {
        std::cout << sep << name << " " << n;
        sep = ", ";
    }
    std::cout << (kinds.empty() ? "" : ")") << "\n";
    // Records a game would skip or clamp: reported, not errors (the file itself is sound).
    const ObjectContainer& catalogue = ObjectContainer::Default();
    level.cells.ForEach([&](const LevelCell& c, const ObjectDataPtr& d) {
        std::string at = "(" + std::to_string(c.x) + ", " + std::to_string(c.z) + ")";
        if (catalogue.Find(d->categoryID, d->itemID) == nullptr) {
            std::cout << "warning: cell " << at << ": category " << d->categoryID << " item "
                      << d->itemID << " is not in the catalogue; it is not placed\n";
        } else if (d->categoryID == 0 &&
                   (d->variationID < 0 ||
                    d->variationID >= static_cast<int32_t>(catalogue.brickVariations.size()))) {
            std::cout << "warning: cell " << at << ": brick variation " << d->variationID
                      << " does not exist; it shows as variation 0\n";
        }
    });
    std::error_code ec;
    if (std::filesystem::exists(folder + LevelFolder::kParametersFile, ec)) {
        size_t lists = 0;
        level.parameters.ForEach([&](const LevelCell&, const std::optional<FloatList>& l) { lists += l.has_value(); });
        std::cout << LevelFolder::kParametersFile << ": " << level.parameters.size()
                  << " spawn points, " << lists << " with a list of floats\n";
    } else {
        std::cout << LevelFolder::kParametersFile << ": absent\n";
    }
    if (std::filesystem::exists(folder + LevelFolder::kAdditionalDataFile, ec)) {
        std::cout << LevelFolder::kAdditionalDataFile << ":";
        level.additionalData.ForEach([&](const std::string& k, const AdditionalValue& v) {
            auto n = v.AsInt32();
            std::cout << " " << k << "=" << (n ? std::to_string(*n) : std::string("(other)"));
        });
        std::cout << "\n";
    } else {
        std::cout << LevelFolder::kAdditionalDataFile << ": absent\n";
    }
    std::string preview = folder + "Preview.jpg";
    if (std::filesystem::exists(preview, ec)) {
        std::ifstream in(preview, std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        JpegDecodeResult jpeg = DecodeJpeg(bytes);
        if (!jpeg.ok()) {
            std::cerr << "varnhold-level: " << preview << ": " << jpeg.error << "\n";
            return kBadInput;
        }
        std::cout << "Preview.jpg: " << jpeg.picture.width() << " x " << jpeg.picture.height() << "\n";
    } else {
        std::cout << "Preview.jpg: absent\n";
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    vh::Log::SetStderr(false);
    if (int status = vh::app::RunOnlineCommand(argc, argv); status >= 0) return status;
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "export" && argc == 3) return Export(argv[2]);
    if (command == "import" && argc == 4) return Import(argv[2], argv[3]);
    if (command == "check" && argc == 3) return Check(argv[2]);
    return Usage();
}

#include "level/level_folder.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "level/content_id_helper.h"
#include "level/folder_update.h"
#include "level/io_helper.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

bool SetError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
    return false;
}

}  // namespace

bool LevelFolder::Save(const std::string& folder, const CellMap& cells,
                       const ParameterMap& parameters, const AdditionalDataMap& additionalData,
                       std::string* error) {
    std::error_code ec;
    bool existed = fs::exists(fs::symlink_status(folder, ec));
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder)) {
        return SetError(error, "cannot create the level folder " + folder + ": " +
                                   (ec ? ec.message() : "not a folder"));
    }
    FolderUpdate update(folder);
    update.Put(kCellMapFile, LevelFileCodec::WriteCellMap(cells));
    if (parameters.empty()) {
        update.Remove(kParametersFile);
    } else {
        update.Put(kParametersFile, LevelFileCodec::WriteParameters(parameters));
    }
    if (additionalData.empty()) {
        update.Remove(kAdditionalDataFile);
    } else {
        update.Put(kAdditionalDataFile, LevelFileCodec::WriteAdditionalData(additionalData));
    }
    if (update.Commit(error))
        return true;
    if (!existed)
        fs::remove(folder, ec);  // a level that was never saved leaves no empty folder
    return false;
}

bool LevelFolder::Load(const std::string& folder, LevelContents& out, std::string* error) {
    FolderUpdate::Sweep(folder);
    fs::path dir(folder);
    auto cells = LevelFileCodec::ReadCellMapFile((dir / kCellMapFile).string());
    if (!cells.ok) return SetError(error, cells.error);
    LevelContents loaded;
    loaded.cells = std::move(cells.value);
    std::string params = (dir / kParametersFile).string();
    if (IOHelper::isLevelFileExists(params)) {
        auto p = LevelFileCodec::ReadParametersFile(params);
        if (!p.ok) return SetError(error, p.error);
        loaded.parameters = std::move(p.value);
    }
    std::string prefs = (dir / kAdditionalDataFile).string();
    if (IOHelper::isLevelFileExists(prefs)) {
        auto p = LevelFileCodec::ReadAdditionalDataFile(prefs);
        if (!p.ok) return SetError(error, p.error);
        loaded.additionalData = std::move(p.value);
    }
    out = std::move(loaded);
    return true;
}

std::vector<std::string> LevelFolder::UploadFileNames(const std::string& folder) {
    FolderUpdate::Sweep(folder);
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        std::error_code fileEc;
        if (!entry.is_regular_file(fileEc) || name == ContentIDHelper::ContentIDFileName ||
            name == IOHelper::levelCompleteFilename || FolderUpdate::IsTemporaryName(name)) {
            continue;
        }
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vh

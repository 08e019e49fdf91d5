#include "editor/editor_autosave.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/log.h"
#include "engine/io/atomic_file.h"
#include "level/io_helper.h"
#include "level/level_data_manager.h"
#include "level/level_folder.h"

namespace vh {

std::string EditorAutosave::Folder() {
    return IOHelper::persistentDataPath() + "/" + kFolderName + "/";
}

bool EditorAutosave::Write(const LevelDataManager& manager, const std::string& levelName) {
    std::string error;
    if (!LevelFolder::Save(Folder(), manager.levelData, manager.objectParametersData,
                           manager.additionalData, &error)) {
        Log::Warning("Autosave failed: " + error);
        return false;
    }
    std::string nameError;
    if (!AtomicFile::Write(Folder() + kNameFile, levelName, &nameError)) {
        Log::Warning("Autosave failed: " + nameError);
        return false;
    }
    return true;
}

bool EditorAutosave::Exists() {
    std::error_code ec;
    return std::filesystem::is_regular_file(Folder() + LevelFolder::kCellMapFile, ec);
}

std::optional<std::string> EditorAutosave::LevelName() {
    if (!Exists())
        return std::nullopt;
    std::ifstream in(Folder() + kNameFile, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    // Only a name the editor could have saved under stands: anything else counts as a new level.
    std::string name = s.str();
    return IOHelper::GetGoodFileName(name) == name ? name : std::string();
}

void EditorAutosave::Remove() {
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
    if (ec)
        Log::Warning("Autosave could not be removed: " + ec.message());
}

}  // namespace vh

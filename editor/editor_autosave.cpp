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

namespace fs = std::filesystem;

std::string EditorAutosave::Root() {
    return IOHelper::persistentDataPath() + "/" + kFolderName + "/";
}

namespace {

// The files of a copy: the level folder's three data files and the name file.
constexpr const char* kCopyFiles[] = {LevelFolder::kCellMapFile, LevelFolder::kParametersFile,
                                      LevelFolder::kAdditionalDataFile, EditorAutosave::kNameFile};

// The folder under `root` of the copy for `levelFor` ("" for the new level); "" for a name no
// level folder can have, so that nothing else reaches the file system.
std::string CopyFolder(const std::string& root, const std::string& levelFor) {
    if (levelFor.empty())
        return root + "New/";
    if (IOHelper::GetGoodFileName(levelFor) != levelFor)
        return "";
    return root + "Levels/" + levelFor + "/";
}

std::string ReadNameFile(const std::string& folder) {
    std::ifstream in(folder + EditorAutosave::kNameFile, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Earlier builds kept one copy, for whichever level was being edited, right in the root: its
// data files and the name of the level it was made from ("" for a new one). It becomes that
// level's own copy, unless the level already has a newer one, so no work is lost on updating.
void AdoptSingleCopy(const std::string& root) {
    std::error_code ec;
    if (!fs::is_regular_file(root + LevelFolder::kCellMapFile, ec))
        return;
    std::string target = CopyFolder(root, ReadNameFile(root));
    if (target.empty())
        target = CopyFolder(root, "");  // a name no folder can have was the new level's
    if (!fs::is_regular_file(target + LevelFolder::kCellMapFile, ec)) {
        fs::create_directories(target, ec);
        for (const char* file : kCopyFiles) {
            std::error_code missing;
            if (!ec && fs::exists(root + file, missing))
                fs::rename(root + file, target + file, ec);
        }
        if (ec) {  // left where it is, to be tried again
            Log::Warning("Autosave of an earlier version could not be kept: " + ec.message());
            return;
        }
        Log::Info("Autosave of an earlier version kept in " + target);
    }
    for (const char* file : kCopyFiles)
        fs::remove(root + file, ec);
}

}  // namespace

std::string EditorAutosave::Folder(const std::string& levelFor) {
    AdoptSingleCopy(Root());
    return CopyFolder(Root(), levelFor);
}

bool EditorAutosave::Write(const LevelDataManager& manager, const std::string& levelFor,
                           const std::string& levelName) {
    const std::string folder = Folder(levelFor);
    if (folder.empty()) {
        Log::Warning("Autosave failed: no copy is kept for the level name " + levelFor);
        return false;
    }
    std::string error;
    if (!LevelFolder::Save(folder, manager.levelData, manager.objectParametersData,
                           manager.additionalData, &error)) {
        Log::Warning("Autosave failed: " + error);
        return false;
    }
    std::string nameError;
    if (!AtomicFile::Write(folder + kNameFile, levelName, &nameError)) {
        Log::Warning("Autosave failed: " + nameError);
        return false;
    }
    return true;
}

bool EditorAutosave::Exists(const std::string& levelFor) {
    const std::string folder = Folder(levelFor);
    std::error_code ec;
    return !folder.empty() && fs::is_regular_file(folder + LevelFolder::kCellMapFile, ec);
}

std::optional<std::string> EditorAutosave::LevelName(const std::string& levelFor) {
    if (!Exists(levelFor))
        return std::nullopt;
    // Only a name the editor could have saved under stands: anything else is the level's own.
    std::string name = ReadNameFile(Folder(levelFor));
    return IOHelper::GetGoodFileName(name) == name ? name : levelFor;
}

void EditorAutosave::Remove(const std::string& levelFor) {
    const std::string folder = Folder(levelFor);
    if (folder.empty())
        return;
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec)
        Log::Warning("Autosave could not be removed: " + ec.message());
}

void EditorAutosave::Move(const std::string& from, const std::string& to) {
    const std::string source = Folder(from), target = Folder(to);
    if (source.empty() || target.empty() || source == target || !Exists(from))
        return;
    Remove(to);
    std::error_code ec;
    fs::create_directories(fs::path(target).parent_path().parent_path(), ec);
    fs::rename(fs::path(source).parent_path(), fs::path(target).parent_path(), ec);
    if (ec)
        Log::Warning("Autosave could not be moved to " + to + ": " + ec.message());
}

}  // namespace vh

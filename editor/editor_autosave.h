#pragma once
// EditorAutosave: the copy of the level being edited that the editor keeps in the data dir, so
// that a crash or a killed game loses at most the last few seconds of work. It lives outside
// the levels and the temporary folder (P + "/EditorAutosave/"), in the level folder format
// (the three data files) plus "level_name.txt", the name of the level it was made from ("" for
// a new one). It never touches a level folder: a saved level's files change only when the maker
// saves. The editor removes it when the level is saved or left without saving, and offers it
// back when it starts and finds one.

#include <optional>
#include <string>

namespace vh {

class LevelDataManager;

class EditorAutosave {
  public:
    static constexpr const char* kFolderName = "EditorAutosave";
    static constexpr const char* kNameFile = "level_name.txt";

    // P + "/EditorAutosave/".
    static std::string Folder();
    // Writes the manager's stores and the level's name (each file replaced atomically). Returns
    // whether it was written; a failure is logged and leaves the previous copy.
    static bool Write(const LevelDataManager& manager, const std::string& levelName);
    // Whether a copy is there to offer (its cell map exists).
    static bool Exists();
    // The name the copy was made under, or none when there is no copy.
    static std::optional<std::string> LevelName();
    static void Remove();
};

}  // namespace vh

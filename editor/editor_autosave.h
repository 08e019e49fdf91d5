#pragma once
// EditorAutosave: the copies of the levels being edited that the editor keeps in the data dir,
// so that a crash or a killed game loses at most the last few seconds of work. They live outside
// the levels and the temporary folder, under P + "/EditorAutosave/": one copy per level, in
// "New/" for the level not saved yet and in "Levels/NAME/" for the saved level NAME, each in the
// level folder format (the three data files) plus "level_name.txt", the name the level had in
// the editor when the copy was written (a new level's name typed before its snapshot). A copy
// belongs to the level it was made for: the editor offers it back only when that level is
// opened, and another level's editing leaves it alone. It never touches a level folder: a saved
// level's files change only when the maker saves. The editor removes a level's copy when the
// level is saved or left without saving.
//
// `levelFor` below is the level's folder name, "" for the new level.

#include <optional>
#include <string>

namespace vh {

class LevelDataManager;

class EditorAutosave {
  public:
    static constexpr const char* kFolderName = "EditorAutosave";
    static constexpr const char* kNameFile = "level_name.txt";

    // P + "/EditorAutosave/".
    static std::string Root();
    // The folder of the copy for `levelFor`; "" for a name no level folder can have.
    static std::string Folder(const std::string& levelFor);
    // Writes the manager's stores and the level's name as the copy for `levelFor` (each file
    // replaced atomically). Returns whether it was written; a failure is logged and leaves the
    // previous copy.
    static bool Write(const LevelDataManager& manager, const std::string& levelFor,
                      const std::string& levelName);
    // Whether `levelFor` has a copy to offer (its cell map exists).
    static bool Exists(const std::string& levelFor);
    // The name the copy was written under, or none when `levelFor` has no copy.
    static std::optional<std::string> LevelName(const std::string& levelFor);
    static void Remove(const std::string& levelFor);
    // The copy of `from` becomes the copy of `to` (a level renamed while it had one); a copy `to`
    // had is replaced. Nothing happens when `from` has none.
    static void Move(const std::string& from, const std::string& to);
};

}  // namespace vh

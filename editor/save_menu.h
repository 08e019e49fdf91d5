#pragma once
// SaveMenu: the editor's save menu: the level's preview (or a camera placeholder that takes the
// maker to the snapshot scene), the level's name and its ground. It fills the name field once
// per editor scene (the name typed before a snapshot, else the level's stored name) and shows
// the ground the level has now. Confirm and cancel belong to the editor (LevelEditor).

#include <string>

#include "engine/io/picture.h"
#include "ui/ui_menu.h"

namespace vh {

class Dropdown;
class Image;
class InputField;
class Text;

class SaveMenu : public BaseMenu {
  public:
    Image* previewImage = nullptr;
    Image* cameraImage = nullptr;
    Text* previewLabel = nullptr;
    InputField* levelNameInput = nullptr;
    Dropdown* groundDropdown = nullptr;
    bool levelNameLoaded = false;
    bool hasPreview = false;

    void Show() override;
    // Shows the picture in place of the placeholder.
    void SetPreview(const Picture& picture);
    // Sets the ground options' texts: "Editor/Ground" + (i + 1), translated.
    void RefreshGroundOptions(int count);
    std::string levelName() const;

    // The name field's check of each character that comes in: `c` when a level's name may
    // hold it (LevelEditor::FilterLevelName keeps it) and the game's fonts can draw it, else 0.
    // Checked before the field's length limit, so the limit counts what is kept.
    static char32_t NameCharacter(char32_t c);
};

}  // namespace vh

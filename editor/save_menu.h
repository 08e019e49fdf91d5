#pragma once
// SaveMenu: the editor's save menu: the level's preview (or a camera placeholder that takes the
// maker to the snapshot scene), the level's name and its ground. It fills the name field once
// per editor scene (the name typed before a snapshot, else the level's stored name) and shows
// the ground the level has now. Confirm and cancel belong to the editor (LevelEditor). Opened
// to leave the editor, its cancel says that it leaves without saving, and a third button goes
// back to editing.

#include <string>

#include "engine/io/picture.h"
#include "ui/ui_menu.h"

namespace vh {

class Dropdown;
class Image;
class Button;
class InputField;
class LocalizedText;
class RectTransform;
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
    Button* cancelButton = nullptr;
    LocalizedText* cancelLabel = nullptr;
    Button* confirmButton = nullptr;
    Button* backButton = nullptr;  // back to editing; shown while the menu was opened to leave
    bool leaving = false;

    // Also asks the editor whether it was opened to leave (LevelEditor::exitAfterSave).
    void Show() override;
    void Hide() override;
    void HideImmediate() override;
    // Labels and lays out the buttons: leaving, cancel reads "Leave without saving" and
    // "Back to editing" appears above it beside Save; otherwise Cancel and Save side by side.
    void SetLeaving(bool leavingEditor);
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

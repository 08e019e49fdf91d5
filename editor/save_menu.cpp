#include "editor/save_menu.h"

#include "editor/level_editor.h"
#include "engine/core/game_object.h"
#include "engine/loc/localization.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/font_cache.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "level/ground_switcher.h"
#include "level/io_helper.h"
#include "ui/game_prefs.h"

namespace vh {

void SaveMenu::Show() {
    BaseMenu::Show();
    if (LevelEditor* e = LevelEditor::Instance; e && e->levelPreview)
        SetPreview(*e->levelPreview);
    if (!levelNameLoaded && levelNameInput) {
        std::string typed = IOHelper::getNewLevelName();
        levelNameInput->SetText(!typed.empty() ? typed : GamePrefs::GetLevelName());
        levelNameLoaded = true;
        IOHelper::ClearNewLevelName();
    }
    if (groundDropdown && GroundSwitcher::Instance)
        groundDropdown->SetValueWithoutNotify(GroundSwitcher::Instance->currentID);
}

void SaveMenu::SetPreview(const Picture& picture) {
    if (previewImage && !picture.empty()) {
        previewImage->sprite =
            UITexture::FromRgb(picture.width(), picture.height(), picture.bytes().data());
        previewImage->color = Color::White();
    }
    if (cameraImage)
        cameraImage->gameObject().SetActive(false);
    if (previewLabel)
        previewLabel->gameObject().SetActive(false);
    hasPreview = true;
}

void SaveMenu::RefreshGroundOptions(int count) {
    if (!groundDropdown)
        return;
    groundDropdown->options.clear();
    for (int i = 0; i < count; ++i)
        groundDropdown->options.push_back(
            Localization::Get("Editor/Ground" + std::to_string(i + 1)));
    groundDropdown->SetValueWithoutNotify(groundDropdown->value());
}

char32_t SaveMenu::NameCharacter(char32_t c) {
    const std::string one = utf8::Encode(std::u32string(1, c));
    const std::string kept = LevelEditor::FilterLevelName(one);
    if (kept.empty() || !FontCache::CanDraw(c))
        return 0;
    return utf8::Decode(kept)[0];
}

std::string SaveMenu::levelName() const {
    return levelNameInput ? levelNameInput->text() : "";
}

}  // namespace vh

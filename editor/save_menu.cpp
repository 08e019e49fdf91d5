#include "editor/save_menu.h"

#include "editor/level_editor.h"
#include "engine/core/game_object.h"
#include "engine/loc/localization.h"
#include "engine/ui/button.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/font_cache.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "level/ground_switcher.h"
#include "level/io_helper.h"
#include "ui/game_prefs.h"
#include "ui/localized_text.h"
#include "ui/ui_editor_notification.h"

namespace vh {

void SaveMenu::Show() {
    BaseMenu::Show();
    LevelEditor* e = LevelEditor::Instance;
    SetLeaving(e && e->exitAfterSave);
    // Toasts about the name or the preview go to the top, clear of the buttons.
    if (UIEditorNotification::Instance)
        UIEditorNotification::Instance->SetAtTop(true);
    if (e && e->levelPreview)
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

void SaveMenu::Hide() {
    BaseMenu::Hide();
    if (UIEditorNotification::Instance)
        UIEditorNotification::Instance->SetAtTop(false);
}

void SaveMenu::HideImmediate() {
    BaseMenu::HideImmediate();
    if (UIEditorNotification::Instance)
        UIEditorNotification::Instance->SetAtTop(false);
}

void SaveMenu::SetLeaving(bool leavingEditor) {
    leaving = leavingEditor;
    auto place = [](Button* b, Vec2 at, Vec2 size) {
        if (!b)
            return;
        auto* rt = b->gameObject().GetComponent<RectTransform>();
        rt->anchoredPosition = at;
        rt->sizeDelta = size;
        if (Transform* label = b->transform().childCount() > 0 ? b->transform().GetChild(0) : nullptr)
            if (auto* lrt = label->gameObject().GetComponent<RectTransform>())
                lrt->sizeDelta = size;
    };
    if (backButton)
        backButton->gameObject().SetActive(leaving);
    if (leaving) {
        place(backButton, {-120, -205}, {220, 60});
        place(confirmButton, {120, -205}, {220, 60});
        place(cancelButton, {0, -280}, {460, 56});
    } else {
        place(cancelButton, {-120, -250}, {220, 64});
        place(confirmButton, {120, -250}, {220, 64});
    }
    if (cancelLabel) {
        cancelLabel->term = leaving ? "Editor/LEAVE_UNSAVED" : "Editor/CANCEL";
        cancelLabel->Refresh();
    }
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

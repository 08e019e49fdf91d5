#include "editor/level_editor.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "editor/editor_autosave.h"
#include "editor/le_camera.h"
#include "editor/save_menu.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/io/settings_store.h"
#include "engine/render/camera.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "level/io_helper.h"
#include "level/level_data_manager.h"
#include "online/cds_auth.h"
#include "online/cds_main.h"
#include "ui/cds_ui_menu_manager.h"
#include "ui/game_prefs.h"
#include "ui/own_levels_menu.h"
#include "ui/scene_loader.h"
#include "ui/sound_managers.h"
#include "ui/ui_editor_notification.h"
#include "ui/ui_menu.h"
#include "ui/ui_notification.h"

// The level editor's flows that leave the painting: save (with its name, snapshot and
// overwrite checks), quick save, play, exit and upload, and the way back from the snapshot scene.

namespace vh {

void LevelEditor::SaveButtonEvent() {
    UISoundManager::Click();
    if (saveMenu)
        saveMenu->Show();
}

bool LevelEditor::IsSaved() const {
    return !levelName.empty() && levelName == levelFolder_ && openError.empty() &&
           IOHelper::isLevelFileExists(levelName, IOHelper::previewFilename,
                                       IOHelper::previewFileExtension, false);
}

void LevelEditor::LoadScene(const char* name) {
    if (SceneLoader::Instance)
        SceneLoader::Instance->Load(name);
}

bool LevelEditor::WriteLevel(const std::string& name) {
    const std::string folder = IOHelper::levelsDirectory() + name;
    std::error_code ec;
    const bool existed = std::filesystem::exists(folder, ec);
    // The copy goes first, so a crash during the save or the battle after it loses nothing.
    AutosaveNow();
    std::string error;
    if (levelDataManager->SaveLevelData(IOHelper::levelsDirectory(), name, true, &error)) {
        openError.clear();
        // Saved: its copy goes, and so does any copy an earlier level of this name left.
        EditorAutosave::Remove(levelFolder_);
        if (name != levelFolder_)
            EditorAutosave::Remove(name);
        levelFolder_ = name;
        dirtySince_ = -1;
        return true;
    }
    Log::Error("Save of " + name + " failed: " + error);
    // A new level's folder that the failed save made is no level: it goes again.
    if (!existed)
        std::filesystem::remove_all(folder, ec);
    Notify("NTF_SAVE_FAILED", 1);
    return false;
}

void LevelEditor::PlayButtonEvent() {
    UISoundManager::Click();
    if (!HasSpawnPoint()) {
        Notify(UIEditorNotification::NTF_NO_ENEMIES, 1);
        PulseSpawnTool();
        return;
    }
    if (IsSaved()) {
        if (WriteLevel(levelName))
            LoadScene(SceneLoader::GAME_SCENE);
        return;
    }
    playAfterSave = true;
    if (saveMenu)
        saveMenu->Show();
}

void LevelEditor::ExitButtonEvent() {
    UISoundManager::Click();
    if (hideSettingsMenu)
        hideSettingsMenu();
    if (IsSaved()) {
        if (WriteLevel(levelName))
            LoadScene(SceneLoader::MENU_SCENE);
        return;
    }
    exitAfterSave = true;
    if (saveMenu)
        saveMenu->Show();
}

std::string LevelEditor::FilterLevelName(std::string_view typed) {
    std::string good = IOHelper::GetGoodFileName(typed);
    // Tabs and line breaks pass the filter as white space but have no place in a folder name.
    for (char& c : good)
        if (c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')
            c = ' ';
    // At most kMaxNameCharacters characters (UTF-8 sequences kept whole).
    size_t chars = 0, i = 0;
    for (; i < good.size(); ++i) {
        if ((static_cast<unsigned char>(good[i]) & 0xC0) != 0x80) {
            if (chars == kMaxNameCharacters)
                break;
            ++chars;
        }
    }
    good.resize(i);
    return good;
}

bool LevelEditor::SaveConfirmButtonEvent() {
    UISoundManager::Click();
    if (!HasSpawnPoint()) {
        Notify(UIEditorNotification::NTF_NO_ENEMIES, 1);
        PulseSpawnTool();
        return false;
    }
    const std::string name = saveMenu ? FilterLevelName(saveMenu->levelName()) : levelName;
    const bool blank = name.find_first_not_of(' ') == std::string::npos;
    if (blank) {
        Notify(UIEditorNotification::NTF_ENTER_LEVEL_NAME, 1);
        if (UIAnimator::Instance && saveMenu && saveMenu->levelNameInput)
            UIAnimator::Instance->FocusAnimation(&saveMenu->levelNameInput->gameObject(), 0.5f);
        return false;
    }
    if (saveMenu && !saveMenu->hasPreview) {
        Notify(UIEditorNotification::NTF_MAKE_SNAPSHOT, 1);
        if (UIAnimator::Instance && saveMenu->previewImage)
            UIAnimator::Instance->FocusAnimation(&saveMenu->previewImage->gameObject(), 0.5f);
        return false;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string old = GamePrefs::GetLevelName();
    const fs::path target = IOHelper::levelsDirectory() + name;
    const bool ownFolder = !old.empty() && old == name;
    if (!ownFolder && fs::exists(target, ec)) {
        // Another level has this name: nothing is written over it.
        Notify("NTF_LEVEL_NAME_TAKEN", 1);
        return false;
    }
    if (!old.empty() && old != name && fs::is_directory(IOHelper::levelsDirectory() + old, ec)) {
        fs::rename(IOHelper::levelsDirectory() + old, target, ec);
        if (ec) {
            Log::Error("Rename of " + old + " to " + name + " failed: " + ec.message());
            Notify("NTF_SAVE_FAILED", 1);
            return false;
        }
        // The copy follows its level, in case the save after the rename fails.
        EditorAutosave::Move(levelFolder_, name);
        levelFolder_ = name;
    }
    GamePrefs::SetLevelName(name);
    levelName = name;
    Log::Info("Save: " + name);
    if (!WriteLevel(name))
        return false;
    if (saveMenu)
        saveMenu->Hide();
    if (playAfterSave)
        LoadScene(SceneLoader::GAME_SCENE);
    else if (exitAfterSave)
        LoadScene(SceneLoader::MENU_SCENE);
    return true;
}

void LevelEditor::SaveCancelButtonEvent() {
    UISoundManager::Click();
    playAfterSave = false;
    if (saveMenu)
        saveMenu->Hide();
    if (exitAfterSave) {
        // Left without saving: the maker chose to drop the changes.
        EditorAutosave::Remove(levelFolder_);
        dirtySince_ = -1;
        LoadScene(SceneLoader::MENU_SCENE);
    }
}

void LevelEditor::SaveBackButtonEvent() {
    UISoundManager::Click();
    playAfterSave = false;
    exitAfterSave = false;
    if (saveMenu)
        saveMenu->Hide();
}

void LevelEditor::UploadButtonEvent() {
    UISoundManager::Click();
    auto pulseSave = [this] {
        if (UIAnimator::Instance && saveButton)
            UIAnimator::Instance->FocusAnimation(saveButton, 0.5f);
    };
    if (!IsSaved()) {
        pulseSave();
        Notify(UIEditorNotification::NTF_SAVE_BEFORE_UPLOAD, 2);
        return;
    }
    if (!IOHelper::isLevelReadyToUpload(levelName)) {
        Notify(UIEditorNotification::NTF_COMPLETE_BEFORE_UPLOAD, 2);
        return;
    }
    if (!HasSpawnPoint()) {
        Notify(UIEditorNotification::NTF_NO_ENEMIES, 1);
        PulseSpawnTool();
        return;
    }
    if (!WriteLevel(levelName))
        return;
    if (!online::CDSMain::Instance) {
        if (UINotification::Instance)
            UINotification::Instance->ShowDatabaseError(-1);
        return;
    }
    // Signed out: the sign-in screens first, over the editor; once signed in the player is back
    // here, with nothing else shown, and presses the same button again. The question comes to a
    // signed-in player only, as what the daily limit leaves depends on the account.
    if (!online::CDSMain::Instance->isLoggedIn()) {
        CDSUIMenuManager* menus = CDSUIMenuManager::Instance;
        if (menus && menus->authMethodSelectionMenu) {
            if (online::CDSAuth::Instance)
                online::CDSAuth::Instance->SetRedirectMenu(nullptr);
            menus->authMethodSelectionMenu->Show();
            return;
        }
    }
    if (!confirmUploadMenu) {
        Log::Error("The editor has no upload question: nothing is uploaded");
        return;
    }
    const std::string name = levelName;
    OwnLevelsMenu::AskToUpload(confirmUploadMenu, name, [name](bool yes) {
        online::CDSMain* cds = online::CDSMain::Instance;
        if (yes && cds)
            cds->UploadContent(IOHelper::levelsDirectory() + name + "/", name,
                               IOHelper::previewFilename);
    });
}

void LevelEditor::LoadSnapshotScene() {
    UISoundManager::Click();
    AutosaveNow();
    std::string error;
    if (!levelDataManager->SaveTempLevel(&error)) {
        Log::Error("The level could not be parked for its snapshot: " + error);
        Notify("NTF_SAVE_FAILED", 1);
        return;
    }
    if (editorCamera) {
        IOHelper::SetVectorPref("le_cam_pos", editorCamera->transform().position());
        SettingsStore::SetFloat("le_cam_size", editorCamera->orthographicSize);
    }
    IOHelper::SaveNewLevelName(saveMenu ? saveMenu->levelName() : levelName);
    // What the save was for (play, leave) holds across the trip.
    SettingsStore::SetInt(kAfterSaveKey, playAfterSave ? 1 : exitAfterSave ? 2 : 0);
    // So does the tool in hand.
    SettingsStore::SetInt(kToolCategoryKey, currentCategoryID);
    SettingsStore::SetInt(kToolItemKey, currentItemID);
    if (saveMenu)
        saveMenu->HideImmediate();
    LoadScene(SceneLoader::SNAPSHOT);
}

void LevelEditor::AfterStart() {
    if (!SettingsStore::HasKey("snapshot"))
        return;
    SettingsStore::DeleteKey("snapshot");
    const int after = SettingsStore::GetInt(kAfterSaveKey, 0);
    SettingsStore::DeleteKey(kAfterSaveKey);
    playAfterSave = after == 1;
    exitAfterSave = after == 2;
    if (SettingsStore::HasKey(kToolCategoryKey)) {
        const int category = SettingsStore::GetInt(kToolCategoryKey, 0);
        const int item = SettingsStore::GetInt(kToolItemKey, 0);
        SettingsStore::DeleteKey(kToolCategoryKey);
        SettingsStore::DeleteKey(kToolItemKey);
        if (category >= 0 && category < static_cast<int>(tools.size()))
            OnSelectionButtonClick(category, std::max(item, 0));
    }
    if (editorCamera) {
        Transform& t = editorCamera->transform();
        t.SetPosition(IOHelper::GetVectorPref("le_cam_pos", t.position()));
        editorCamera->orthographicSize = SettingsStore::GetFloat("le_cam_size", 5);
        if (auto* le = editorCamera->gameObject().GetComponent<LE_Camera>())
            le->targetCameraSize = editorCamera->orthographicSize;
    }
    if (saveMenu)
        saveMenu->Show();
}

void LevelEditor::QuickSave() {
    if (!IsSaved() || (saveMenu && saveMenu->isActive())) {
        SaveButtonEvent();
        return;
    }
    if (!HasSpawnPoint()) {
        Notify(UIEditorNotification::NTF_NO_ENEMIES, 1);
        PulseSpawnTool();
        return;
    }
    if (WriteLevel(levelName))
        Notify("NTF_LEVEL_SAVED", 0);
}

}  // namespace vh

#include "ui/own_levels_menu.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/io/jpeg.h"
#include "engine/loc/localization.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/recycling_list.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_texture.h"
#include "level/io_helper.h"
#include "online/cds_auth.h"
#include "online/cds_helper.h"
#include "online/cds_main.h"
#include "ui/downloaded_levels.h"
#include "ui/game_prefs.h"
#include "ui/scene_loader.h"
#include "ui/sound_managers.h"
#include "ui/ui_editor_notification.h"
#include "ui/ui_notification.h"

namespace vh {
namespace fs = std::filesystem;

namespace {

std::shared_ptr<UITexture> ReadPreview(const std::string& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > (8u << 20))
        return nullptr;
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    JpegDecodeResult r = DecodeJpeg(bytes, 4 << 20);
    if (!r.ok() || r.picture.empty())
        return nullptr;
    return UITexture::FromRgb(r.picture.width(), r.picture.height(), r.picture.bytes().data());
}

void ShowPreview(Image* picture, Image* placeholder, const std::string& file) {
    auto texture = ReadPreview(file);
    if (picture) {
        picture->sprite = texture;
        picture->gameObject().SetActive(texture != nullptr);
    }
    if (placeholder)
        placeholder->gameObject().SetActive(texture == nullptr);
}

std::string PreviewFile(const std::string& folder) {
    return folder + "/" + IOHelper::previewFilename + IOHelper::previewFileExtension;
}

void Bind(Button* b, std::function<void()> f) {
    if (!b)
        return;
    b->onClick.RemoveAllListeners();
    b->onClick.AddListener(std::move(f));
}

void Load(UIMenu* menu, const char* scene) {
    if (SceneLoader::Instance)
        SceneLoader::Instance->Load(scene);
    menu->HideImmediate();
}

}  // namespace

// ---- ConfirmationMenu

void ConfirmationMenu::InitAndShow(const std::string& text, std::function<void(bool)> action) {
    if (headerText)
        headerText->SetText(text);
    if (detailText)
        detailText->SetText("");
    resultAction = std::move(action);
    Show();
}

void ConfirmationMenu::Confirm() {
    UISoundManager::Click();
    if (auto action = resultAction)
        action(true);
    Hide();
}

void ConfirmationMenu::Cancel() {
    UISoundManager::Click();
    if (auto action = resultAction)
        action(false);
    Hide();
}

// ---- CDSOwnContentItem

void CDSOwnContentItem::InitItem(int index) {
    itemID = index;
    if (!menu || index < 0 || index >= static_cast<int>(menu->levelNames.size()))
        return;
    std::string name = menu->levelNames[index];
    if (levelNameText)
        levelNameText->SetText(name);
    OwnLevelsMenu* m = menu;
    Bind(playButton, [m, index] { m->PlayLevel(index); });
    Bind(editButton, [m, index] { m->EditLevel(index); });
    Bind(uploadButton, [m, name] { m->PrepareUploadLevel(name, true); });
    Bind(removeButton, [m, index] { m->PrepareRemoveLevel(index); });
    LoadPreview(IOHelper::levelsDirectory() + name);
}

void CDSOwnContentItem::LoadPreview(const std::string& folder) {
    ShowPreview(previewImage, noPreviewBG, PreviewFile(folder));
}

// ---- OwnLevelsMenu

void OwnLevelsMenu::Show() {
    BaseMenu::Show();
    Time::SetTimeScale(1);
    InitLevelsList();
}

void OwnLevelsMenu::InitLevelsList() {
    // Only folders with a level file: one without has nothing to play or edit.
    levelNames = IOHelper::OwnLevelNames();
    int count = static_cast<int>(levelNames.size());
    if (levelsScrollView) {
        levelsScrollView->SetCellCount(std::min(count, 4));
        levelsScrollView->SetItemCount(count);
    }
    if (noLevelsUI)
        noLevelsUI->SetActive(count == 0);
}

void OwnLevelsMenu::PlayLevel(int index) {
    UISoundManager::Click();
    if (index < 0 || index >= static_cast<int>(levelNames.size()))
        return;
    GamePrefs::SetLevelType(GamePrefs::LevelType::Local);
    GamePrefs::SetLevelList(GamePrefs::LevelList::Own);
    IOHelper::ClearNewLevelName();
    GamePrefs::SetLevelName(levelNames[index]);
    Load(this, SceneLoader::GAME_SCENE);
}

void OwnLevelsMenu::EditLevel(int index) {
    UISoundManager::Click();
    if (index < 0 || index >= static_cast<int>(levelNames.size()))
        return;
    GamePrefs::SetLevelType(GamePrefs::LevelType::Local);
    IOHelper::ClearNewLevelName();
    IOHelper::RemoveTempData();
    GamePrefs::SetLevelName(levelNames[index]);
    Load(this, SceneLoader::LEVEL_EDITOR);
}

void OwnLevelsMenu::CreateNewLevel() {
    UISoundManager::Click();
    GamePrefs::SetLevelType(GamePrefs::LevelType::Local);
    GamePrefs::SetLevelName("");
    IOHelper::ClearNewLevelName();
    IOHelper::RemoveTempData();
    Load(this, SceneLoader::LEVEL_EDITOR);
}

void OwnLevelsMenu::PrepareUploadLevel(const std::string& levelName, bool showAfterLogin) {
    UISoundManager::Click();
    if (!IOHelper::isLevelReadyToUpload(levelName)) {
        if (UIEditorNotification::Instance)
            UIEditorNotification::Instance->Show(UIEditorNotification::NTF_COMPLETE_BEFORE_UPLOAD,
                                                 UIEditorNotification::NotificationType::Neutral);
        return;
    }
    AskToUpload(confirmUploadMenu, levelName, [this, levelName, showAfterLogin](bool yes) {
        if (!yes)
            return;
        online::CDSMain* cds = online::CDSMain::Instance;
        if (cds && cds->isLoggedIn()) {
            cds->UploadContent(IOHelper::levelsDirectory() + levelName + "/", levelName,
                               IOHelper::previewFilename);
            return;
        }
        if (online::CDSAuth::Instance)
            online::CDSAuth::Instance->SetRedirectMenu(showAfterLogin ? this : nullptr);
        Hide();
        if (signInMenu)
            signInMenu->Show();
    });
}

void OwnLevelsMenu::AskToUpload(ConfirmationMenu* dialog, const std::string& levelName,
                                std::function<void(bool)> answer) {
    if (!dialog)
        return;
    std::string text = Localization::Get("Upload level") + "\n" + levelName + " " +
                       Localization::Get("To server") + "?";
    dialog->InitAndShow(text, std::move(answer));
    // The daily limit, before anything is sent.
    online::CDSMain* main = online::CDSMain::Instance;
    if (main && dialog->detailText) {
        Text* detail = dialog->detailText;
        main->StartRoutine(main->GetUploadAllowanceFlow([detail](int64_t left, int64_t wait) {
            std::string line = Localization::Get("UPLOADS_LEFT") + ": " + std::to_string(left);
            if (left == 0)
                line += "\n" + Localization::Get("NEXT_UPLOAD_IN") + " " +
                        UINotification::FormatWait(wait);
            detail->SetText(line);
        }));
    }
}

void OwnLevelsMenu::PrepareRemoveLevel(int index) {
    UISoundManager::Click();
    if (index < 0 || index >= static_cast<int>(levelNames.size()) || !confirmRemoveMenu)
        return;
    std::string name = levelNames[index];
    confirmRemoveMenu->InitAndShow(
        Localization::Get("Remove level") + "\n" + name + "?", [this, name](bool yes) {
            if (!yes)
                return;
            std::error_code ec;
            fs::remove_all(IOHelper::levelsDirectory() + name, ec);
            if (ec)
                Log::Warning("Level ", name, " not removed: ", ec.message());
            InitLevelsList();
        });
}

void OwnLevelsMenu::BackButtonClickEvent() {
    UISoundManager::Click();
    Hide();
    if (onBackButtonPressed)
        onBackButtonPressed();
}

// ---- DownloadedLevelsMenu

void DownloadedLevelsMenu::Show() {
    BaseMenu::Show();
    Time::SetTimeScale(1);
    InitLevelsList();
}

void DownloadedLevelsMenu::InitLevelsList() {
    levels = DownloadedLevels::List();
    int count = static_cast<int>(levels.size());
    if (levelsScrollView) {
        levelsScrollView->SetCellCount(std::min(count, 4));
        levelsScrollView->SetItemCount(count);
    }
    if (noLevelsUI)
        noLevelsUI->SetActive(count == 0);
}

void DownloadedLevelsMenu::PlayLevel(int index) {
    UISoundManager::Click();
    if (index < 0 || index >= static_cast<int>(levels.size()))
        return;
    if (!DownloadedLevels::CopyToTemp(levels[index].contentID)) {
        if (UINotification::Instance)
            UINotification::Instance->ShowDatabaseError(-1);
        return;
    }
    GamePrefs::SetLevelType(GamePrefs::LevelType::Online);
    GamePrefs::SetLevelList(GamePrefs::LevelList::Downloaded);
    online::CDSHelper::SaveTempContent(levels[index]);
    Load(this, SceneLoader::GAME_SCENE);
}

void DownloadedLevelsMenu::RemoveLevel(int index) {
    UISoundManager::Click();
    if (index < 0 || index >= static_cast<int>(levels.size()))
        return;
    DownloadedLevels::Remove(levels[index].contentID);
    InitLevelsList();
}

void DownloadedLevelsMenu::BackButtonClickEvent() {
    UISoundManager::Click();
    Hide();
    if (onBackButtonPressed)
        onBackButtonPressed();
}

}  // namespace vh

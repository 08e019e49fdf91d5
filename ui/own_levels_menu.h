#pragma once
// OwnLevelsMenu: the levels saved on this device, one cell per level folder with its preview and
// play, edit, upload and remove; and the start of a new level. Upload and removal ask first
// (ConfirmationMenu); upload is offered once the level was won in a battle, shows what the daily
// limit leaves before anything is sent, and sends a player who is not signed in to the sign-in
// screens first.
//
// DownloadedLevelsMenu: the levels kept from the online browser, playable with no connection.

#include <functional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/single_instance.h"
#include "online/cds_records.h"
#include "ui/ui_menu.h"

namespace vh {

class Button;
class GameObject;
class Image;
class RecyclingList;
class Text;

// A yes/no question with one pending answer; showing it again replaces the answer's callback.
class ConfirmationMenu : public BaseMenu {
  public:
    Text* headerText = nullptr;
    // A line under the question (the upload limit); may be null.
    Text* detailText = nullptr;
    std::function<void(bool)> resultAction;
    void InitAndShow(const std::string& text, std::function<void(bool)> action);
    void Confirm();
    void Cancel();
};

class OwnLevelsMenu;

class CDSOwnContentItem : public Component {
  public:
    OwnLevelsMenu* menu = nullptr;
    Image* noPreviewBG = nullptr;
    Image* previewImage = nullptr;
    Text* levelNameText = nullptr;
    Button *playButton = nullptr, *editButton = nullptr, *uploadButton = nullptr,
           *removeButton = nullptr;
    int itemID = -1;
    void InitItem(int index);
    void LoadPreview(const std::string& folder);
};

class OwnLevelsMenu : public BaseMenu, public SingleInstance<OwnLevelsMenu> {
  public:
    ConfirmationMenu* confirmRemoveMenu = nullptr;
    ConfirmationMenu* confirmUploadMenu = nullptr;
    RecyclingList* levelsScrollView = nullptr;
    GameObject* noLevelsUI = nullptr;
    // The sign-in method menu, for an upload while signed out.
    UIMenu* signInMenu = nullptr;
    std::function<void()> onBackButtonPressed;
    std::vector<std::string> levelNames;

    void Show() override;
    void InitLevelsList();
    void PlayLevel(int index);
    void EditLevel(int index);
    void CreateNewLevel();
    void PrepareUploadLevel(const std::string& levelName, bool showAfterLogin);
    // The upload question on `dialog`: "Upload level", the level's name, "to the server?", and
    // under it what the daily limit leaves today (with the wait when nothing is left) once the
    // service has told. `answer` gets the player's reply. The editor's upload asks it too.
    static void AskToUpload(ConfirmationMenu* dialog, const std::string& levelName,
                            std::function<void(bool)> answer);
    void PrepareRemoveLevel(int index);
    void BackButtonClickEvent();
};

class DownloadedLevelsMenu : public BaseMenu, public SingleInstance<DownloadedLevelsMenu> {
  public:
    RecyclingList* levelsScrollView = nullptr;
    GameObject* noLevelsUI = nullptr;
    std::function<void()> onBackButtonPressed;
    std::vector<online::CDSContent> levels;

    void Show() override;
    void InitLevelsList();
    void PlayLevel(int index);
    void RemoveLevel(int index);
    void BackButtonClickEvent();
};

}  // namespace vh

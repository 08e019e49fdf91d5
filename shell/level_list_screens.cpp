#include "shell/online_screens.h"

#include <fstream>
#include <iterator>

#include "editor/level_editor.h"
#include "engine/core/game_object.h"
#include "engine/io/jpeg.h"
#include "engine/loc/localization.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/recycling_list.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_builder.h"
#include "engine/ui/ui_texture.h"
#include "level/io_helper.h"
#include "shell/main_menu.h"
#include "shell/menu_style.h"
#include "shell/online_screen_parts.h"
#include "ui/cds_ui_menu_manager.h"
#include "ui/downloaded_levels.h"
#include "ui/own_levels_menu.h"
#include "ui/search_levels_menu.h"

// The own-levels list with its confirmation dialogs, the downloaded list and the editor's upload
// question.

namespace vh::OnlineScreens {

namespace {

ConfirmationMenu* BuildConfirmation(UIBuilder& ui, Transform& parent, const std::string& name) {
    CanvasGroup* panel = ui.Panel(parent, name, MenuStyle::kShade);
    auto* menu = panel->gameObject().AddComponent<ConfirmationMenu>();
    menu->HideImmediate();
    RectTransform* card = MenuStyle::Card(ui, panel->transform(), name + " Card", {600, 400});
    Transform& c = card->transform();
    menu->headerText =
        Plain(ui, c, name + " Text", {0, 90}, {540, 110}, 28, TextAnchor::MiddleCenter);
    menu->headerText->wrap = true;
    menu->detailText =
        Plain(ui, c, name + " Detail", {0, -10}, {540, 70}, 22, TextAnchor::MiddleCenter);
    menu->detailText->wrap = true;
    menu->detailText->color = MenuStyle::kMuted;
    MenuStyle::MenuButton(ui, c, name + " Yes Button", "YES", {-130, -120}, {220, 60})
        ->onClick.AddListener([menu] { menu->Confirm(); });
    MenuStyle::MenuButton(ui, c, name + " No Button", "NO", {130, -120}, {220, 60}, false)
        ->onClick.AddListener([menu] { menu->Cancel(); });
    menu->onEscape = [menu] { menu->Cancel(); };
    return menu;
}

// A list screen: title, a recycling list, the panel for an empty list and a row of buttons.
template <class T>
T* ListScreen(UIBuilder& ui, Transform& parent, const std::string& name, const std::string& title,
              const std::string& emptyTerm, RecyclingList** list, Transform** screen) {
    CanvasGroup* panel = ui.Panel(parent, name, Color::Clear());
    T* menu = panel->gameObject().AddComponent<T>();
    menu->HideImmediate();
    Transform& m = panel->transform();
    *screen = &m;
    MenuStyle::Title(ui, m, name + " Title", title, {0, 320}, 50);
    ScrollRect* view = ui.ScrollView(m, name + " List", {0, 0}, {660, 540});
    *list = view->gameObject().AddComponent<RecyclingList>();
    (*list)->scrollRect = view;
    (*list)->itemHeight = kCellHeight;
    (*list)->spacing = 8;
    Text* none = MenuStyle::Label(ui, m, name + " Empty", emptyTerm, {0, 0}, {560, 120}, 26);
    none->color = MenuStyle::kMuted;
    none->wrap = true;
    menu->noLevelsUI = &none->gameObject();
    return menu;
}

}  // namespace

void BuildLevelLists(UIBuilder& ui, Transform& parent, MainMenu* main, BaseMenu* browserMenu) {
    auto* browser = static_cast<SearchLevelsMenu*>(browserMenu);
    RecyclingList* list = nullptr;
    Transform* m = nullptr;

    // Own levels.
    auto* own = ListScreen<OwnLevelsMenu>(ui, parent, "Own Levels Menu", "MY_LEVELS", "NO_LEVELS",
                                          &list, &m);
    own->levelsScrollView = list;
    list->createCell = [ui, own](Transform& p) mutable {
        Image* bg = ui.Image(p, "Own Level Cell", {0, 0}, {0, kCellHeight}, MenuStyle::kCard);
        Transform& c = bg->transform();
        auto* item = bg->gameObject().AddComponent<CDSOwnContentItem>();
        item->menu = own;
        item->noPreviewBG =
            ui.Image(c, "Own Cell Placeholder", {-232, 0}, {150, 112}, Color::Hex(0x233040));
        item->previewImage = ui.Image(c, "Own Cell Preview", {-232, 0}, {150, 112}, Color::White());
        item->previewImage->preserveAspect = true;
        // The name wraps between its words in the column between the preview and the buttons
        // (a word too long for the column is drawn smaller, and what still does not fit ends
        // with "…"); the four buttons stand two by two, wide enough for the longer Russian
        // labels.
        item->levelNameText = Plain(ui, c, "Own Cell Name", {-76, 0}, {146, 112}, 22);
        item->levelNameText->bold = true;
        item->levelNameText->wrap = true;
        item->levelNameText->minFontSize = 18;
        item->levelNameText->ellipsis = true;
        constexpr Vec2 kButton{148, 50};
        constexpr float kLeft = 80, kRight = 234, kTop = 28, kBottom = -30;
        item->playButton = MenuStyle::MenuButton(ui, c, "Own Cell Play Button", "PLAY",
                                                 {kLeft, kTop}, kButton);
        item->editButton = MenuStyle::MenuButton(ui, c, "Own Cell Edit Button", "EDIT",
                                                 {kLeft, kBottom}, kButton, false);
        item->uploadButton = MenuStyle::MenuButton(ui, c, "Own Cell Upload Button", "UPLOAD",
                                                   {kRight, kTop}, kButton, false);
        item->removeButton = MenuStyle::MenuButton(ui, c, "Own Cell Remove Button", "REMOVE",
                                                   {kRight, kBottom}, kButton, false);
        return &bg->gameObject();
    };
    list->bindCell = [](GameObject& cell, int index) {
        cell.GetComponent<CDSOwnContentItem>()->InitItem(index);
    };
    auto ownBack = [own] { own->BackButtonClickEvent(); };
    MenuStyle::MenuButton(ui, *m, "Own Levels Menu Back Button", "BACK", {-170, -322}, {300, 62},
                          false)
        ->onClick.AddListener(ownBack);
    MenuStyle::MenuButton(ui, *m, "New Level Button", "NEW_LEVEL", {170, -322}, {300, 62})
        ->onClick.AddListener([own] { own->CreateNewLevel(); });
    own->onEscape = ownBack;
    own->onBackButtonPressed = [main] {
        if (main)
            main->Show();
    };
    own->confirmUploadMenu = BuildConfirmation(ui, parent, "Confirm Upload Menu");
    own->confirmRemoveMenu = BuildConfirmation(ui, parent, "Confirm Remove Menu");
    if (CDSUIMenuManager::Instance) {
        own->signInMenu = CDSUIMenuManager::Instance->authMethodSelectionMenu;
        if (browser)
            browser->signInMenu = CDSUIMenuManager::Instance->authMethodSelectionMenu;
    }

    // Downloaded levels.
    auto* kept = ListScreen<DownloadedLevelsMenu>(ui, parent, "Downloaded Levels Menu",
                                                  "DOWNLOADED_LEVELS", "NO_DOWNLOADED", &list, &m);
    kept->levelsScrollView = list;
    list->createCell = [ui](Transform& p) mutable {
        Image* bg = ui.Image(p, "Downloaded Cell", {0, 0}, {0, kCellHeight}, MenuStyle::kCard);
        Transform& c = bg->transform();
        ui.Image(c, "Downloaded Cell Placeholder", {-232, 0}, {150, 112}, Color::Hex(0x233040));
        Image* preview =
            ui.Image(c, "Downloaded Cell Preview", {-232, 0}, {150, 112}, Color::White());
        preview->preserveAspect = true;
        Text* name = Plain(ui, c, "Downloaded Cell Name", {-20, 22}, {260, 40}, 24);
        name->bold = true;
        name->ellipsis = true;
        Plain(ui, c, "Downloaded Cell Author", {-20, -20}, {260, 32}, 20)->color =
            MenuStyle::kMuted;
        MenuStyle::MenuButton(ui, c, "Downloaded Cell Play Button", "PLAY", {238, 28}, {150, 50});
        MenuStyle::MenuButton(ui, c, "Downloaded Cell Remove Button", "REMOVE", {238, -30},
                              {150, 46}, false);
        return &bg->gameObject();
    };
    list->bindCell = [kept](GameObject& cell, int index) {
        if (index < 0 || index >= static_cast<int>(kept->levels.size()))
            return;
        const online::CDSContent& c = kept->levels[index];
        Transform& t = cell.transform();
        auto find = [&t](const char* n) { return t.Find(n); };
        find("Downloaded Cell Name")->gameObject().GetComponent<Text>()->SetText(c.contentName);
        find("Downloaded Cell Author")
            ->gameObject()
            .GetComponent<Text>()
            ->SetText(Localization::Get("BY") + "  " + c.creatorName);
        Image* preview = find("Downloaded Cell Preview")->gameObject().GetComponent<Image>();
        std::string file = DownloadedLevels::FolderOf(c.contentID) + "/" +
                           IOHelper::previewFilename + IOHelper::previewFileExtension;
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        JpegDecodeResult r = DecodeJpeg(bytes, 4 << 20);
        preview->sprite = r.ok() && !r.picture.empty()
                              ? UITexture::FromRgb(r.picture.width(), r.picture.height(),
                                                   r.picture.bytes().data())
                              : nullptr;
        preview->gameObject().SetActive(preview->sprite != nullptr);
        for (const char* n : {"Downloaded Cell Play Button", "Downloaded Cell Remove Button"}) {
            Button* b = find(n)->gameObject().GetComponent<Button>();
            b->onClick.RemoveAllListeners();
            bool play = std::string(n).find("Play") != std::string::npos;
            b->onClick.AddListener([kept, index, play] {
                if (play)
                    kept->PlayLevel(index);
                else
                    kept->RemoveLevel(index);
            });
        }
    };
    auto keptBack = [kept] { kept->BackButtonClickEvent(); };
    MenuStyle::MenuButton(ui, *m, "Downloaded Levels Back Button", "BACK", {0, -322}, {300, 62},
                          false)
        ->onClick.AddListener(keptBack);
    kept->onEscape = keptBack;
    kept->onBackButtonPressed = [browser] {
        if (browser)
            browser->Show();
    };
    if (browser) {
        browser->ownLevelsMenu = own;
        browser->downloadedMenu = kept;
    }
}

void BuildEditorUploadQuestion(UIBuilder& ui, Transform& parent) {
    ConfirmationMenu* question = BuildConfirmation(ui, parent, "Confirm Upload Menu");
    if (LevelEditor::Instance)
        LevelEditor::Instance->confirmUploadMenu = question;
}

}  // namespace vh::OnlineScreens

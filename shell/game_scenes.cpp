#include "shell/game_scenes.h"

#include <cmath>
#include <memory>
#include <string>

#include "editor/editor_scene.h"
#include "editor/snapshot_scene.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/audio_system.h"
#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "engine/ui/toggle.h"
#include "engine/ui/ui_builder.h"
#include "battle/battle_builder.h"
#include "battle/battle_scene.h"
#include "battle/game_controller.h"
#include "battle/winning_run.h"
#include "level/io_helper.h"
#include "engine/core/log.h"
#include "online/cds_helper.h"
#include "shell/battle_menus.h"
#include "shell/block_looks.h"
#include "shell/main_menu.h"
#include "ui/game_prefs.h"
#include "shell/menu_style.h"
#include "shell/online_screens.h"
#include "shell/open_link.h"
#include "shell/review_panel.h"
#include "shell/scene_frame.h"
#include "ui/ad_controller.h"
#include "ui/in_app_review_controller.h"
#include "ui/localized_text.h"
#include "ui/own_levels_menu.h"
#include "ui/sound_managers.h"
#include "ui/ui_editor_notification.h"
#include "ui/ui_menu.h"
#include "ui/ui_notification.h"
#include "varnhold_version.h"

namespace vh {
namespace {

// Leaves the scene for `name` the way every menu does: its menu goes at once, the loader's
// panel comes up.
void Leave(UIMenu* menu, const char* name) {
    UISoundManager::Click();
    if (menu)
        menu->HideImmediate();
    if (SceneLoader::Instance)
        SceneLoader::Instance->Load(name);
}

// Shows the slider's value as a percentage beside it.
class PercentLabel : public Component {
  public:
    Slider* slider = nullptr;
    Text* text = nullptr;

  protected:
    void LateUpdate() override {
        int percent = static_cast<int>(std::lround(slider->value() * 100.0f));
        if (percent != shown_) {
            shown_ = percent;
            text->SetText(std::to_string(percent) + "%");
        }
    }

  private:
    int shown_ = -1;
};

// A label on the left of a settings row.
Text* RowLabel(UIBuilder& ui, Transform& parent, const std::string& name, const std::string& term,
               float y) {
    return MenuStyle::Label(ui, parent, name, term, {-150, y}, {260, 50}, 26,
                            TextAnchor::MiddleLeft);
}

BaseMenu* BuildSettings(UIBuilder& ui, Transform& parent, MainMenu* main) {
    BaseMenu* menu = MenuStyle::Screen(ui, parent, "Settings Menu", MenuStyle::kShade);
    RectTransform* card = MenuStyle::Card(ui, menu->transform(), "Settings Card", {640, 640});
    Transform& c = card->transform();
    MenuStyle::Label(ui, c, "Settings Title", "SETTINGS", {0, 265}, {560, 60}, 40)->bold = true;

    RowLabel(ui, c, "Language Label", "LANGUAGE", 150);
    Dropdown* language =
        ui.Dropdown(c, "Language Dropdown", {"English", "Русский"}, {130, 150}, {280, 52});
    language->onValueChanged.AddListener([main](int v) { main->SetLanguage(v); });
    main->languageDropdown = language;

    RowLabel(ui, c, "Volume Label", "VOLUME", 70);
    Slider* volume = ui.Slider(c, "Volume Slider", {90, 70}, {220, 22}, 0, 1, false);
    volume->onValueChanged.AddListener([main](float v) { main->SetVolume(v); });
    main->volumeSlider = volume;
    Text* percent =
        ui.Label(c, "Volume Value", "", {272, 70}, {76, 50}, 24, TextAnchor::MiddleRight);
    percent->color = MenuStyle::kMuted;
    auto* pl = percent->gameObject().AddComponent<PercentLabel>();
    pl->slider = volume;
    pl->text = percent;

    Toggle* fullscreen = ui.Toggle(c, "Fullscreen Toggle", "", {-70, -10}, {420, 44}, false);
    LocalizedText::Attach(
        fullscreen->gameObject().transform().GetChild(1)->gameObject().GetComponent<Text>(),
        "FULLSCREEN");
    fullscreen->onValueChanged.AddListener([main](bool on) { main->SetFullscreen(on); });
    main->fullscreenToggle = fullscreen;
    Toggle* shadows = ui.Toggle(c, "Shadows Toggle", "", {-70, -80}, {420, 44}, true);
    LocalizedText::Attach(
        shadows->gameObject().transform().GetChild(1)->gameObject().GetComponent<Text>(),
        "SHADOWS");
    shadows->onValueChanged.AddListener([main](bool on) { main->SetShadows(on); });
    main->shadowsToggle = shadows;
    Toggle* joystick = ui.Toggle(c, "Joystick Toggle", "", {-70, -150}, {420, 44}, false);
    LocalizedText::Attach(
        joystick->gameObject().transform().GetChild(1)->gameObject().GetComponent<Text>(),
        "JOYSTICK");
    joystick->onValueChanged.AddListener([](bool on) {
        GamePrefs::SetControlsType(on ? GamePrefs::ControlsType::Joystick
                                      : GamePrefs::ControlsType::Buttons);
    });
    main->joystickToggle = joystick;

    MenuStyle::MenuButton(ui, c, "Settings Close Button", "CLOSE", {0, -240}, {260, 64})
        ->onClick.AddListener([main] { main->SetSettingsVisible(false); });
    menu->onEscape = [main] { main->SetSettingsVisible(false); };
    return menu;
}

void BuildMainMenu(UIBuilder& ui, SceneFrame& f) {
    Transform& root = f.canvas->transform();
    CanvasGroup* panel = ui.Panel(root, "Main Menu", Color::Clear());
    auto* main = panel->gameObject().AddComponent<MainMenu>();
    Transform& m = panel->transform();
    MenuStyle::Title(ui, m, "Game Title", "GAME_TITLE", {0, 255}, 92);
    Text* sub = MenuStyle::Label(ui, m, "Game Subtitle", "GAME_SUBTITLE", {0, 182}, {700, 40}, 26);
    sub->color = MenuStyle::kMuted;
    MenuStyle::MenuButton(ui, m, "Online Levels Button", "ONLINE_LEVELS", {0, 80}, {380, 68})
        ->onClick.AddListener([main] { main->ShowOnlineLevels(); });
    MenuStyle::MenuButton(ui, m, "My Levels Button", "MY_LEVELS", {0, -4}, {380, 68})
        ->onClick.AddListener([main] { main->ShowOwnLevels(); });
    MenuStyle::MenuButton(ui, m, "Settings Button", "SETTINGS", {0, -88}, {380, 68}, false)
        ->onClick.AddListener([main] { main->SetSettingsVisible(true); });
    MenuStyle::MenuButton(ui, m, "Quit Button", "QUIT", {0, -172}, {380, 68}, false)
        ->onClick.AddListener([main] { main->ExitGame(); });
    Text* version = ui.Label(m, "Version Label", std::string("v") + VARNHOLD_VERSION, {0, 0},
                             {200, 30}, 18, TextAnchor::LowerRight);
    auto* vrt = version->gameObject().GetComponent<RectTransform>();
    vrt->SetAnchor({1, 0});
    vrt->pivot = {1, 0};
    vrt->anchoredPosition = {-16, 10};
    version->color = MenuStyle::kMuted;
    main->ShowImmediate();
}

// A scene whose real content is still to come: a card with its name and the way to the menu.
BaseMenu* BuildPlaceholder(UIBuilder& ui, SceneFrame& f, const std::string& name,
                           const std::string& titleTerm, const std::string& textTerm) {
    Transform& root = f.canvas->transform();
    MenuStyle::Backdrop(ui, root);
    BaseMenu* menu = MenuStyle::Screen(ui, root, name, Color::Clear());
    Transform& m = menu->transform();
    MenuStyle::Title(ui, m, name + " Title", titleTerm, {0, 230}, 60);
    RectTransform* card = MenuStyle::Card(ui, m, name + " Card", {640, 260}, {0, 0});
    Text* text =
        MenuStyle::Label(ui, card->transform(), name + " Text", textTerm, {0, 0}, {580, 200}, 26);
    text->wrap = true;
    text->color = MenuStyle::kMuted;
    auto back = [menu] { Leave(menu, SceneLoader::MENU_SCENE); };
    MenuStyle::MenuButton(ui, m, name + " Back Button", "BACK_TO_MENU", {0, -236}, {380, 64})
        ->onClick.AddListener(back);
    menu->onEscape = back;
    menu->ShowImmediate();
    return menu;
}

void Build(Scene& scene, const SceneFrameOptions& options,
           std::vector<SceneStage> (*stages)(const std::shared_ptr<SceneFrame>&)) {
    auto frame = std::make_shared<SceneFrame>(BuildSceneFrame(scene, options));
    frame->assembler->stages = stages(frame);
}

}  // namespace

std::vector<SceneStage> GameScenes::MenuStages(const std::shared_ptr<SceneFrame>& frame) {
    auto state = std::make_shared<MainMenu*>(nullptr);
    return {
        {"backdrop",
         [frame](Scene& s) {
             UIBuilder ui(s);
             MenuStyle::Backdrop(ui, frame->canvas->transform());
         }},
        {"main menu",
         [frame, state](Scene& s) {
             UIBuilder ui(s);
             BuildMainMenu(ui, *frame);
             *state = MainMenu::Instance;
         }},
        {"settings and lists",
         [frame, state](Scene& s) {
             UIBuilder ui(s);
             MainMenu* main = *state;
             Transform& root = frame->canvas->transform();
             BaseMenu* online = OnlineScreens::BuildBrowser(ui, root, *frame, main);
             main->searchLevelsMenu = online;
             main->settingsMenu = BuildSettings(ui, root, main);
             OnlineScreens::BuildAccountScreens(ui, root, *frame->root, main);
             OnlineScreens::BuildLevelLists(ui, root, main, online);
             main->ownLevelsMenu = OwnLevelsMenu::Instance;
         }},
        {"online service", [frame](Scene& s) { OnlineScreens::AddService(s, *frame, true); }},
        {"open link", [](Scene& s) { OpenLink::AddToMenu(s); }},
        {"menu sound",
         [frame](Scene&) {
             auto* sound = frame->root->AddComponent<MenuSoundManager>();
             sound->clickSound = frame->sound->clickSound;
             sound->music = frame->sound->music;
         }},
    };
}

std::vector<SceneStage> GameScenes::GameStages(const std::shared_ptr<SceneFrame>& frame) {
    auto shown = std::make_shared<Battle>();
    return {
        {"battle sounds",
         [frame](Scene& s) {
             GameObject* g = s.CreateGameObject("Battle Sounds");
             auto* m = g->AddComponent<SoundManager>();
             m->winSound = AddSoundSource(*g, "win", 0.9f);
             m->loseSound = AddSoundSource(*g, "lose", 0.9f);
             m->engineOffSound = AddSoundSource(*g, "engine_idle", 0.35f, true);
             m->engineOnSound = AddSoundSource(*g, "engine_move", 0.45f, true);
             m->breakSound = AddSoundSource(*g, "brick_break", 0.8f);
             m->metalSound = AddSoundSource(*g, "metal_1", 0.7f);
             m->bonusAppearSound = AddSoundSource(*g, "bonus_appear", 0.8f);
             m->bonusCollectedSound = AddSoundSource(*g, "bonus_collect", 0.8f);
             m->armorSound = AddSoundSource(*g, "armor", 0.8f);
             for (const char* n : {"shoot_1", "shoot_2"})
                 m->shootSoundClips.push_back(AudioSystem::LoadClip(n));
             for (const char* n : {"explosion_1", "explosion_2"})
                 m->explosionSoundClips.push_back(AudioSystem::LoadClip(n));
             for (const char* n : {"metal_1", "metal_2"})
                 m->metalSoundClips.push_back(AudioSystem::LoadClip(n));
         }},
        {"battle",
         [frame, shown](Scene& s) {
             UIBuilder ui(s);
             BattleOptions o;
             o.levelFolder = GamePrefs::GetLevelName();
             o.onlineLevel = GamePrefs::GetCurrentLevelType() == GamePrefs::LevelType::Online;
             o.fromTempDir = o.onlineLevel;
             const BlockLooks& looks = BlockLooks::Shared();
             o.skins = {looks.brick, looks.metal, looks.forest, looks.water, looks.ice};
             Battle battle = BattleBuilder::Build(s, o);
             *shown = battle;
             if (battle) {
                 if (o.onlineLevel)
                     battle.controller->levelContent = online::CDSHelper::GetTempContent();
                 BattleScene::Dress(s, battle, frame->canvas->transform(),
                                    {BlockLooks::Shared().grounds[0]});
                 BattleMenus::Build(ui, frame->canvas->transform(), battle, true);
                 if (Application* app = Application::Main())
                     AdController::Ensure(app->persistentScene());
                 // The battle runs on the lockstep clock and starts at the end of this frame;
                 // the win of an own level leaves its recording beside the upload marker.
                 WinningRunRecorder::Attach(
                     battle, o.onlineLevel || o.levelFolder.empty()
                                 ? std::string()
                                 : IOHelper::levelsDirectory() + o.levelFolder + "/");
             } else {
                 // The level's files stay as they are; the log holds the reason.
                 Log::Error("The battle cannot start: ", battle.error);
                 BuildPlaceholder(ui, *frame, "Battle Screen", "BATTLE", "LEVEL_UNREADABLE");
             }
             auto* review = frame->root->AddComponent<InAppReviewController>();
             review->service = ReviewPanel::Build(ui, frame->overlay->transform());
         }},
        // The lists the end menu leads back to, and the sign-in screens the browser may need.
        {"level lists",
         [frame, shown](Scene& s) {
             if (!*shown)
                 return;
             UIBuilder ui(s);
             Transform& root = frame->canvas->transform();
             BattleMenus::BuildListBackdrop(ui, root, *shown);
             BaseMenu* browser = OnlineScreens::BuildBrowser(ui, root, *frame, nullptr);
             OnlineScreens::BuildAccountScreens(ui, root, *frame->root, nullptr);
             OnlineScreens::BuildLevelLists(ui, root, nullptr, browser);
         }},
        {"online service", [frame](Scene& s) { OnlineScreens::AddService(s, *frame, false); }},
    };
}

std::vector<SceneStage> GameScenes::EditorStages(const std::shared_ptr<SceneFrame>& frame) {
    auto parts = std::make_shared<EditorSceneParts>();
    parts->canvas = frame->canvas;
    parts->overlay = frame->overlay;
    parts->toast = frame->toast;
    parts->notice = frame->notice;
    std::vector<SceneStage> stages = EditorScene::Stages(parts);
    // The upload button needs the online service, the sign-in screens for a player who is not
    // signed in yet, and its question.
    stages.push_back({"account screens", [frame](Scene& s) {
                          UIBuilder ui(s);
                          OnlineScreens::BuildAccountScreens(ui, frame->canvas->transform(),
                                                             *frame->root, nullptr);
                          OnlineScreens::BuildEditorUploadQuestion(ui, frame->canvas->transform());
                      }});
    stages.push_back(
        {"online service", [frame](Scene& s) { OnlineScreens::AddService(s, *frame, false); }});
    return stages;
}

std::vector<SceneStage> GameScenes::SnapshotStages(const std::shared_ptr<SceneFrame>& frame) {
    auto parts = std::make_shared<EditorSceneParts>();
    parts->canvas = frame->canvas;
    parts->overlay = frame->overlay;
    parts->toast = frame->toast;
    parts->notice = frame->notice;
    return SnapshotScene::Stages(parts);
}

void GameScenes::Register(Application& app) {
    app.RegisterScene(SceneLoader::MENU_SCENE, [](Scene& s) {
        Build(s, {"menu_music", 0.45f}, &GameScenes::MenuStages);
    });
    app.RegisterScene(SceneLoader::GAME_SCENE,
                      [](Scene& s) { Build(s, {}, &GameScenes::GameStages); });
    app.RegisterScene(SceneLoader::LEVEL_EDITOR,
                      [](Scene& s) { Build(s, {}, &GameScenes::EditorStages); });
    app.RegisterScene(SceneLoader::SNAPSHOT,
                      [](Scene& s) { Build(s, {}, &GameScenes::SnapshotStages); });
}

}  // namespace vh

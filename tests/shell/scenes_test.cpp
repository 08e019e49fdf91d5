// The game's scenes run headless: the menu scene's start (language, volume, temporary folder),
// switches through the loading panel, settings that hold across scenes and runs, keyboard
// navigation, and screens that fit every window from a phone held upright to 4K.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "engine/audio/audio_source.h"
#include "engine/audio/audio_system.h"
#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/io/app_dir.h"
#include "engine/io/settings_store.h"
#include "engine/loc/localization.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/image.h"
#include "engine/ui/recycling_list.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "engine/ui/toggle.h"
#include "engine/ui/ui_system.h"
#include "shell/display_settings.h"
#include "shell/game_scenes.h"
#include "shell/main_menu.h"
#include "shell/scene_frame.h"
#include "level/io_helper.h"
#include "level/level_folder.h"
#include "test_files.h"
#include "ui/own_levels_menu.h"
#include "ui/game_prefs.h"
#include "ui/menu_navigator.h"
#include "ui/scene_loader.h"
#include "ui/sound_managers.h"
#include "ui/ui_menu.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

// The system language as the locale variables give it, for one test.
class SystemLocale {
  public:
    explicit SystemLocale(const char* locale) {
        if (const char* old = std::getenv("LC_ALL"))
            old_ = old;
        setenv("LC_ALL", locale, 1);
        unsetenv("LANGUAGE");
    }
    ~SystemLocale() {
        if (old_)
            setenv("LC_ALL", old_->c_str(), 1);
        else
            unsetenv("LC_ALL");
    }

  private:
    std::optional<std::string> old_;
};

class Game : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::MakeTempDir("vh_scenes_");
        AppDir::Set(dir_);
        SettingsStore::Open(dir_ / "settings.sqlite");
        Localization::Clear();
        ASSERT_GT(Localization::LoadFolder(VARNHOLD_SOURCE_DIR "/assets/loc"), 0);
        Input::Reset();
    }
    void TearDown() override {
        app_.reset();
        Input::Reset();
        Localization::Clear();
        SettingsStore::Close();
        AppDir::Set({});
        Time::SetTimeScale(1);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Starts the application on `scene` in a window of `size`.
    void Start(const char* scene = SceneLoader::MENU_SCENE, Vec2 size = {1280, 720}) {
        app_ = std::make_unique<Application>(&clock_);
        GameScenes::Register(*app_);
        size_ = size;
        Application* a = app_.get();
        Vec2* s = &size_;
        app_->AddFrameStartHook([a, s] {
            if (Scene* sc = a->activeScene())
                sc->AddSystem<UISystem>().SetScreenSize(*s);
        });
        UISystem::InstallFrameHook(*app_);
        app_->LoadScene(scene);
        Step();
    }
    void Step(double seconds = 1.0 / 60) {
        clock_.Advance(seconds);
        app_->Step();
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i)
            Step();
    }
    // Steps until the active scene is `name` and its loading panel is gone.
    bool WaitFor(const char* name, int frames = 120) {
        for (int i = 0; i < frames; ++i) {
            Step();
            Scene* s = app_->activeScene();
            if (s->name() == name && SceneLoader::Instance &&
                !SceneLoader::Instance->loadingMenu->isActive() &&
                SceneLoader::Instance->loadingMenu->menuCG->alpha == 0)
                return true;
        }
        return false;
    }
    Scene& scene() { return *app_->activeScene(); }
    GameObject* Find(const char* name) { return scene().Find(name); }
    template <class T>
    T* Get(const char* name) {
        GameObject* g = Find(name);
        return g ? g->GetComponent<T>() : nullptr;
    }
    void Press(const char* name) {
        Button* b = Get<Button>(name);
        ASSERT_NE(b, nullptr) << name;
        b->Press();
    }
    void Key(vh::Key k) {
        Input::InjectKey(k, true);
        Step();
        Input::InjectKey(k, false);
        Step();
    }
    // The object the pointer would hit at the centre of `name`.
    GameObject* TopAt(const char* name) {
        Vec2 at = Find(name)->GetComponent<RectTransform>()->worldRect().center();
        auto hits = scene().GetSystem<UISystem>()->RaycastAll(at);
        return hits.empty() ? nullptr : hits.front().gameObject;
    }
    static bool Inside(GameObject* g, const char* panel) {
        for (Transform* t = &g->transform(); t; t = t->parent())
            if (t->gameObject().name() == panel)
                return true;
        return false;
    }

    fs::path dir_;
    ManualClock clock_;
    std::unique_ptr<Application> app_;
    Vec2 size_;
};

TEST_F(Game, FirstRunPicksTheLanguageFromTheSystemAndALaterChoiceWins) {
    struct Case {
        const char* locale;
        int stored;  // -2: nothing stored
        int expectStored;
        const char* language;
    } cases[] = {
        {"uk_UA.UTF-8", -2, 1, "Russian"}, {"be_BY.UTF-8", -2, 1, "Russian"},
        {"ru_RU.UTF-8", -2, 1, "Russian"}, {"de_DE.UTF-8", -2, 0, "English"},
        {"ru_RU.UTF-8", 0, 0, "English"},  {"de_DE.UTF-8", 1, 1, "Russian"},
        {"ru_RU.UTF-8", 7, 1, "Russian"},  // a hostile value counts as not chosen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " stored " + std::to_string(c.stored));
        SystemLocale locale(c.locale);
        SettingsStore::DeleteAll();
        if (c.stored != -2)
            SettingsStore::SetInt("language", c.stored);
        Localization::SetLanguage("English");
        Start();
        Step();
        EXPECT_EQ(SettingsStore::GetInt("language", -5), c.expectStored);
        EXPECT_EQ(Localization::GetLanguage(), c.language);
        EXPECT_EQ(Get<Dropdown>("Language Dropdown")->value(), c.expectStored);
        EXPECT_EQ(Get<Text>("Settings Button Label")->text(), Localization::Get("SETTINGS"));
        app_.reset();
    }
}

TEST_F(Game, StoredVolumeIsShownAndAppliedAndHoldsInEveryScene) {
    SettingsStore::SetFloat("volume", 0.3f);
    AudioListener::SetVolume(1.0f);
    Start();
    Step();
    EXPECT_FLOAT_EQ(AudioListener::GetVolume(), 0.3f);
    EXPECT_FLOAT_EQ(Get<Slider>("Volume Slider")->value(), 0.3f);
    EXPECT_EQ(Get<Text>("Volume Value")->text(), "30%");

    // A level set in the menu is the level of the next scene.
    Get<Slider>("Volume Slider")->SetValue(0.6f);
    EXPECT_FLOAT_EQ(SettingsStore::GetFloat("volume"), 0.6f);
    AudioListener::SetVolume(1.0f);
    SceneLoader::Instance->Load(SceneLoader::GAME_SCENE);
    ASSERT_TRUE(WaitFor(SceneLoader::GAME_SCENE));
    EXPECT_FLOAT_EQ(AudioListener::GetVolume(), 0.6f);
    // The battle's sound slots are all there.
    SoundManager* sounds = SoundManager::Instance;
    ASSERT_NE(sounds, nullptr);
    for (AudioSource* s :
         {sounds->winSound, sounds->loseSound, sounds->engineOffSound, sounds->engineOnSound,
          sounds->breakSound, sounds->metalSound, sounds->bonusAppearSound,
          sounds->bonusCollectedSound, sounds->armorSound}) {
        ASSERT_NE(s, nullptr);
        EXPECT_NE(s->clip(), nullptr);
    }
    EXPECT_TRUE(sounds->engineOnSound->loop());
    EXPECT_EQ(sounds->shootSoundClips.size(), 2u);
    EXPECT_EQ(sounds->explosionSoundClips.size(), 2u);
    EXPECT_EQ(sounds->metalSoundClips.size(), 2u);
}

// A level whose level file is damaged or gone: the battle screen says, in the player's
// language, that the level could not be read; the log gives the reason; the folder keeps every
// file as it was.
TEST_F(Game, ALevelThatCannotBeReadSaysSoAndKeepsItsFiles) {
    const fs::path folder = fs::path(IOHelper::levelsDirectory()) / "Broken";
    struct Case {
        const char* name;
        std::string levelFile;  // "" : no level file at all
        const char* reason;
    } cases[] = {
        {"truncated", std::string("\x00\x01\x00\x00\x00\xff\xff", 7), "level_data.txt"},
        {"garbage", "this is no level", "level_data.txt"},
        {"missing", "", "level_data.txt"},
    };
    for (const char* language : {"English", "Russian"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(language) + " " + c.name);
            fs::remove_all(folder);
            fs::create_directories(folder);
            if (!c.levelFile.empty())
                test::WriteAll(folder / "level_data.txt", c.levelFile);
            test::WriteAll(folder / "Preview.jpg", "kept picture");
            test::WriteAll(folder / "ready_to_upload", "");
            Localization::SetLanguage(language);
            GamePrefs::SetLevelType(GamePrefs::LevelType::Local);
            GamePrefs::SetLevelName("Broken");
            LogCapture log;
            Start(SceneLoader::GAME_SCENE);
            ASSERT_TRUE(WaitFor(SceneLoader::GAME_SCENE));
            Text* text = Get<Text>("Battle Screen Text");
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->text(), Localization::Get("LEVEL_UNREADABLE"));
            EXPECT_NE(Localization::Get("LEVEL_UNREADABLE"), "LEVEL_UNREADABLE");
            EXPECT_EQ(Localization::GetLanguage(), language);
            EXPECT_TRUE(log.Contains("The battle cannot start: ")) << c.name;
            EXPECT_TRUE(log.Contains(c.reason));
            // Nothing stored is lost.
            EXPECT_EQ(fs::exists(folder / "level_data.txt"), !c.levelFile.empty());
            if (!c.levelFile.empty()) {
                EXPECT_EQ(test::ReadAll(folder / "level_data.txt"), c.levelFile);
            }
            EXPECT_EQ(test::ReadAll(folder / "Preview.jpg"), "kept picture");
            EXPECT_TRUE(fs::exists(folder / "ready_to_upload"));
            app_.reset();
        }
    }
}

TEST_F(Game, WithNothingStoredEverySceneStartsAtFullVolume) {
    AudioListener::SetVolume(0.1f);
    Start(SceneLoader::LEVEL_EDITOR);
    Step();
    EXPECT_FLOAT_EQ(AudioListener::GetVolume(), 1.0f);
}

TEST_F(Game, ASwitchGoesThroughTheLoadingPanelWhichTakesEveryTouch) {
    Start();
    ASSERT_TRUE(WaitFor(SceneLoader::MENU_SCENE));
    Press("My Levels Button");
    Steps(20);
    auto* own = Get<BaseMenu>("Own Levels Menu");
    EXPECT_TRUE(own->isActive());
    EXPECT_FALSE(MainMenu::Instance->isActive());
    Press("New Level Button");
    // The panel is up at once, over everything: a touch anywhere lands on it.
    SceneLoader* loader = SceneLoader::Instance;
    EXPECT_TRUE(loader->isLoading());
    EXPECT_TRUE(loader->loadingMenu->isActive());
    EXPECT_FALSE(own->isActive());
    GameObject* top = TopAt("Own Levels Menu Back Button");
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(Inside(top, "Loading Panel")) << top->name();
    ASSERT_TRUE(WaitFor(SceneLoader::LEVEL_EDITOR));

    // Back to the menu from a paused scene: the time scale is 1 again, and the downloaded
    // level of the last battle is gone from the temporary folder.
    fs::create_directories(dir_ / "TempData" / "TempLevel");
    test::WriteAll(dir_ / "TempData" / "TempLevel" / "level_data.txt", "x");
    Time::SetTimeScale(0);
    Press("Editor Menu Button");
    Steps(20);
    Press("Editor Exit Button");  // a new level: the save menu, whose cancel leaves
    Steps(20);
    Press("Save Cancel Button");
    ASSERT_TRUE(WaitFor(SceneLoader::MENU_SCENE));
    EXPECT_EQ(Time::timeScale(), 1.0f);
    EXPECT_FALSE(fs::exists(dir_ / "TempData" / "TempLevel"));
    EXPECT_TRUE(fs::is_directory(dir_ / "Previews"));
}

TEST_F(Game, SnapshotSceneReturnsToTheEditorOnceThePictureIsTaken) {
    Start(SceneLoader::SNAPSHOT);
    ASSERT_TRUE(WaitFor(SceneLoader::SNAPSHOT));
    Press("Snapshot Capture Button");
    EXPECT_TRUE(WaitFor(SceneLoader::LEVEL_EDITOR));
}

// A switch asked for while the panel still fades out from building the scene keeps it up.
TEST_F(Game, ASwitchDuringThePanelsFadeOutKeepsItUp) {
    Start();
    BaseMenu* panel = SceneLoader::Instance->loadingMenu;
    // The scene's stages share out a time budget per frame, so a slow machine (the sanitizer
    // build) builds over more frames before the panel starts to fade out.
    for (int i = 0; i < 120 && !panel->isTweening; ++i)
        Step();
    ASSERT_TRUE(panel->isTweening);
    SceneLoader::Instance->Load(SceneLoader::GAME_SCENE);
    EXPECT_FALSE(panel->isTweening);
    EXPECT_EQ(panel->menuCG->alpha, 1.0f);
    EXPECT_TRUE(panel->isActive());
    EXPECT_TRUE(WaitFor(SceneLoader::GAME_SCENE));
}

// A scene of slow stages: the bar climbs stage by stage while the panel takes every touch.
TEST_F(Game, TheLoadingBarShowsHowManyStagesAreBuilt) {
    Start();
    int built = 0;
    app_->RegisterScene("Slow", [&built](Scene& s) {
        SceneFrame f = BuildSceneFrame(s);
        f.assembler->frameBudget = 0;
        for (int i = 0; i < 4; ++i)
            f.assembler->stages.push_back({"stage", [&built](Scene&) { ++built; }});
    });
    SceneLoader::Instance->Load("Slow");
    Step();  // the switch happens at the end of this frame
    std::vector<float> fills;
    for (int i = 0; i < 4; ++i) {
        Step();
        fills.push_back(SceneLoader::Instance->progressImage->fillAmount);
        if (i < 3) {
            EXPECT_TRUE(SceneLoader::Instance->loadingMenu->isActive());
        }
    }
    EXPECT_EQ(built, 4);
    EXPECT_EQ(fills, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_FALSE(SceneLoader::Instance->loadingMenu->isActive());
    // An unknown name is refused and leaves the scene usable.
    SceneLoader::Instance->Load("Nowhere");
    Steps(2);
    EXPECT_FALSE(SceneLoader::Instance->isLoading());
    EXPECT_FALSE(SceneLoader::Instance->loadingMenu->isActive());
}

TEST_F(Game, KeysReachEveryControlAndEscClosesTheTopmostMenu) {
    Start();
    ASSERT_TRUE(WaitFor(SceneLoader::MENU_SCENE));
    auto* nav = scene().FindObjectOfType<MenuNavigator>();
    Key(vh::Key::Tab);
    ASSERT_NE(nav->focused(), nullptr);
    EXPECT_EQ(nav->focused()->gameObject().name(), "Online Levels Button");
    Key(vh::Key::Down);
    Key(vh::Key::Down);
    EXPECT_EQ(nav->focused()->gameObject().name(), "Settings Button");
    EXPECT_NE(Find("Settings Button Focus"), nullptr);
    Key(vh::Key::Return);
    Steps(20);
    auto* settings = Get<BaseMenu>("Settings Menu");
    ASSERT_TRUE(settings->isActive());
    EXPECT_EQ(nav->TopMenu(), settings);
    // Opened by a key: its first control is focused, and the ring shows.
    ASSERT_NE(nav->focused(), nullptr);
    EXPECT_EQ(nav->focused()->gameObject().name(), "Language Dropdown");
    EXPECT_TRUE(nav->ringShown());
    Key(vh::Key::Right);
    EXPECT_EQ(Localization::GetLanguage(), "Russian");
    EXPECT_EQ(SettingsStore::GetInt("language"), 1);
    Key(vh::Key::Tab);
    EXPECT_EQ(nav->focused()->gameObject().name(), "Volume Slider");
    Key(vh::Key::Left);
    EXPECT_NEAR(SettingsStore::GetFloat("volume"), 0.9f, 1e-5);
    // Esc closes an open option list first, then the settings.
    Get<Dropdown>("Language Dropdown")->Show();
    Key(vh::Key::Escape);
    EXPECT_FALSE(Get<Dropdown>("Language Dropdown")->isExpanded());
    Steps(20);
    EXPECT_TRUE(settings->isActive());
    Key(vh::Key::Escape);
    Steps(20);
    EXPECT_FALSE(settings->isActive());
    EXPECT_EQ(nav->TopMenu(), MainMenu::Instance);
    // Back on the main menu a control is focused, and Up from there never ends the game at once.
    ASSERT_NE(nav->focused(), nullptr);
    EXPECT_EQ(nav->focused()->gameObject().name(), "Online Levels Button");
    EXPECT_TRUE(nav->ringShown());
    // Esc on the main menu does nothing; its Quit button ends the game.
    Key(vh::Key::Escape);
    EXPECT_TRUE(MainMenu::Instance->isActive());
    EXPECT_FALSE(app_->quitRequested());
    Press("Quit Button");
    EXPECT_TRUE(app_->quitRequested());
}

// The main menu lists its ways top to bottom as the keys walk them, quitting last: the
// account's button stands above Quit, not below it.
TEST_F(Game, TheMainMenuEndsWithQuitBelowTheAccount) {
    Start();
    ASSERT_TRUE(WaitFor(SceneLoader::MENU_SCENE));
    const char* order[] = {"Online Levels Button", "My Levels Button", "Settings Button",
                           "Account Button", "Quit Button"};
    auto* nav = scene().FindObjectOfType<MenuNavigator>();
    float above = 1e9f;
    for (size_t i = 0; i < std::size(order); ++i) {
        SCOPED_TRACE(order[i]);
        Key(i == 0 ? vh::Key::Tab : vh::Key::Down);
        ASSERT_NE(nav->focused(), nullptr);
        EXPECT_EQ(nav->focused()->gameObject().name(), order[i]);
        GameObject* g = Find(order[i]);
        ASSERT_NE(g, nullptr);
        const UIRect r = g->GetComponent<RectTransform>()->worldRect();
        EXPECT_LT(r.max.y, above) << "overlaps or stands above the one before";
        above = r.min.y;
    }
}

// Every control of every menu screen lies wholly inside the window, at any size.
TEST_F(Game, EveryScreenFitsFromAPhoneHeldUprightTo4K) {
    const Vec2 sizes[] = {{480, 800}, {800, 480}, {1280, 720}, {1024, 768}, {3840, 2160}};
    for (const char* sceneName :
         {SceneLoader::MENU_SCENE, SceneLoader::GAME_SCENE, SceneLoader::LEVEL_EDITOR})
        for (int language : {0, 1})
            for (Vec2 size : sizes) {
                SCOPED_TRACE(std::string(sceneName) + " at " + std::to_string(int(size.x)) + " x " +
                             std::to_string(int(size.y)) +
                             (language ? " in Russian" : " in English"));
                SettingsStore::SetInt("language", language);
                Localization::SetLanguage(language ? "Russian" : "English");
                Start(sceneName, size);
                ASSERT_TRUE(WaitFor(sceneName));
                bool menu = std::string(sceneName) == SceneLoader::MENU_SCENE;
                if (menu)
                    for (const char* m : {"Settings Menu", "Online Levels Menu", "Own Levels Menu"})
                        Get<BaseMenu>(m)->ShowImmediate();
                for (const char* m : {"Notice", "Review Panel", "Transfer Screen"})
                    if (Find(m))
                        Get<UIMenu>(m)->ShowImmediate();
                int checked = 0;
                for (Selectable* s : scene().FindObjectsOfType<Selectable>()) {
                    UIRect r = s->gameObject().GetComponent<RectTransform>()->worldRect();
                    EXPECT_GE(r.min.x, 0) << s->gameObject().name();
                    EXPECT_GE(r.min.y, 0) << s->gameObject().name();
                    EXPECT_LE(r.max.x, size.x) << s->gameObject().name();
                    EXPECT_LE(r.max.y, size.y) << s->gameObject().name();
                    ++checked;
                }
                EXPECT_GE(checked, menu ? 12 : 2);
                // Every button's label fits inside the button, in either language.
                for (Button* b : scene().FindObjectsOfType<Button>()) {
                    Text* label = b->gameObject().GetComponentInChildren<Text>();
                    if (!label || label->text().empty())
                        continue;
                    auto* rt = b->gameObject().GetComponent<RectTransform>();
                    EXPECT_LE(label->PreferredSize().x, rt->rect().size().x)
                        << b->gameObject().name();
                }
                // No line of text runs past the window's sides (titles included).
                for (Text* t : scene().FindObjectsOfType<Text>()) {
                    if (t->wrap || t->text().empty())
                        continue;
                    auto* rt = t->gameObject().GetComponent<RectTransform>();
                    float half = t->PreferredSize().x * rt->worldScale().x / 2;
                    float centre = rt->worldRect().center().x;
                    if (t->alignment == TextAnchor::MiddleCenter ||
                        t->alignment == TextAnchor::UpperCenter) {
                        EXPECT_GE(centre - half, 0) << t->gameObject().name();
                        EXPECT_LE(centre + half, size.x) << t->gameObject().name();
                    }
                }
                if (menu) {
                    UIRect title = Find("Game Title")->GetComponent<RectTransform>()->worldRect();
                    EXPECT_GE(title.min.y, 0);
                    EXPECT_LE(title.max.y, size.y);
                }
                app_.reset();
            }
}

// The own-levels row: a preview, the name and four buttons. No two of them cover each other and
// every label fits its button, in a wide window and on a phone held upright, in both languages.
TEST_F(Game, OwnLevelsRowsKeepEveryButtonApartAndItsLabelInside) {
    // Two saved (empty) levels; the list shows only folders with a level file.
    for (const char* name : {"Fort", "Крепость у реки с очень длинным именем"})
        ASSERT_TRUE(LevelFolder::Save(IOHelper::levelsDirectory() + name + "/", {}, {}, {}));
    struct Case {
        Vec2 size;
        int language;
    } cases[] = {{{1280, 720}, 0}, {{1280, 720}, 1}, {{480, 800}, 0}, {{480, 800}, 1}};
    const char* parts[] = {"Own Cell Name", "Own Cell Play Button", "Own Cell Edit Button",
                           "Own Cell Upload Button", "Own Cell Remove Button"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.size.x)) + " x " + std::to_string(int(c.size.y)) +
                     (c.language ? " in Russian" : " in English"));
        Localization::SetLanguage(c.language ? "Russian" : "English");
        SettingsStore::SetInt("language", c.language);
        Start(SceneLoader::MENU_SCENE, c.size);
        ASSERT_TRUE(WaitFor(SceneLoader::MENU_SCENE));
        auto* own = Get<OwnLevelsMenu>("Own Levels Menu");
        ASSERT_NE(own, nullptr);
        own->Show();
        Steps(30);
        ASSERT_EQ(own->levelsScrollView->cells().size(), 2u);
        for (GameObject* cell : own->levelsScrollView->cells()) {
            UIRect rects[5];
            for (int i = 0; i < 5; ++i) {
                Transform* t = cell->transform().Find(parts[i]);
                ASSERT_NE(t, nullptr) << parts[i];
                rects[i] = t->gameObject().GetComponent<RectTransform>()->worldRect();
                UIRect row = cell->GetComponent<RectTransform>()->worldRect();
                EXPECT_TRUE(row.Contains(rects[i].min) && row.Contains(rects[i].max)) << parts[i];
                if (i == 0)
                    continue;
                Text* label = t->gameObject().GetComponentInChildren<Text>();
                ASSERT_NE(label, nullptr);
                ASSERT_FALSE(label->text().empty()) << parts[i];
                // A few units of air on each side, so the label never touches the edges.
                float width = t->gameObject().GetComponent<RectTransform>()->rect().size().x;
                EXPECT_LE(label->PreferredSize().x + 8, width) << parts[i] << ": " << label->text();
            }
            for (int i = 0; i < 5; ++i)
                for (int j = i + 1; j < 5; ++j) {
                    const UIRect& a = rects[i];
                    const UIRect& b = rects[j];
                    bool overlap = a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y &&
                                   b.min.y < a.max.y;
                    EXPECT_FALSE(overlap) << parts[i] << " and " << parts[j];
                }
        }
        app_.reset();
    }
}

TEST_F(Game, AMissingSoundPlaysSilenceWithOneLogLine) {
    Start();
    LogCapture log;
    GameObject* g = scene().CreateGameObject("Sounds");
    AudioSource* a = AddSoundSource(*g, "no_such_clip");
    AudioSource* b = AddSoundSource(*g, "no_such_clip");
    a->Play();
    b->Play();
    Step();
    EXPECT_EQ(log.Count("no_such_clip"), 1);
    EXPECT_EQ(a->clip(), nullptr);
}

}  // namespace
}  // namespace vh

namespace vh {
namespace {

// Without a window the display choices are stored and read back; the settings panel shows them.
TEST_F(Game, DisplayChoicesAreStoredAndShownInTheSettings) {
    Start();
    ASSERT_TRUE(WaitFor(SceneLoader::MENU_SCENE));
    Get<Toggle>("Shadows Toggle")->SetIsOn(false);
    Get<Toggle>("Fullscreen Toggle")->SetIsOn(true);
    EXPECT_FALSE(GamePrefs::GetShadows());
    EXPECT_TRUE(GamePrefs::GetFullscreen());
    EXPECT_TRUE(DisplaySettings::IsFullscreen());
    app_.reset();
    Start();
    ASSERT_TRUE(WaitFor(SceneLoader::MENU_SCENE));
    EXPECT_FALSE(Get<Toggle>("Shadows Toggle")->isOn());
    EXPECT_TRUE(Get<Toggle>("Fullscreen Toggle")->isOn());
    DisplaySettings::SetFullscreen(false);
}

}  // namespace
}  // namespace vh

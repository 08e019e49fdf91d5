// The editor's save, play, exit and snapshot flows in the real scenes, headless on the manual
// clock: real level folders in a temporary data dir, the real settings store, the snapshot
// scene's capture and the trip back. Bad input: refused and colliding names, a damaged level
// file, a save that cannot be written.
#include <gtest/gtest.h>

#include <filesystem>

#include "editor/editor_autosave.h"
#include "editor/level_editor.h"
#include "editor/level_editor_ui.h"
#include "editor/object_params_menu.h"
#include "editor/save_menu.h"
#include "editor/snapshot_scene.h"
#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/io/app_dir.h"
#include "engine/io/jpeg.h"
#include "engine/io/settings_store.h"
#include "engine/loc/localization.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_system.h"
#include "level/io_helper.h"
#include "level/level_data_manager.h"
#include "level/level_folder.h"
#include "shell/game_scenes.h"
#include "test_files.h"
#include "ui/game_prefs.h"
#include "ui/localized_text.h"
#include "ui/scene_loader.h"
#include "ui/ui_editor_notification.h"
#include "ui/ui_menu.h"
#include "ui/ui_notification.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

class EditorFlows : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::MakeTempDir("vh_editor_flows_");
        AppDir::Set(dir_);
        SettingsStore::Open(dir_ / "settings.sqlite");
        SettingsStore::SetInt("first_enemy", 1);  // no hint box over the screens
        Localization::Clear();
        Localization::LoadFolder(VARNHOLD_SOURCE_DIR "/assets/loc");
        Localization::SetLanguage("English");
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
        fs::permissions(dir_, fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }

    void Start(const char* scene = SceneLoader::LEVEL_EDITOR) {
        app_ = std::make_unique<Application>(&clock_);
        GameScenes::Register(*app_);
        Application* a = app_.get();
        app_->AddFrameStartHook([a] {
            if (Scene* sc = a->activeScene())
                sc->AddSystem<UISystem>().SetScreenSize({1280, 720});
        });
        UISystem::InstallFrameHook(*app_);
        app_->LoadScene(scene);
        ASSERT_TRUE(WaitFor(scene));
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) {
            clock_.Advance(1.0 / 60);
            app_->Step();
        }
    }
    bool WaitFor(const char* name, int frames = 240) {
        for (int i = 0; i < frames; ++i) {
            Steps(1);
            Scene* s = app_->activeScene();
            if (s->name() == name && SceneLoader::Instance &&
                !SceneLoader::Instance->loadingMenu->isActive() && LevelEditorReady(name))
                return true;
        }
        return false;
    }
    static bool LevelEditorReady(const char* name) {
        return std::string(name) != SceneLoader::LEVEL_EDITOR || LevelEditor::Instance;
    }
    Scene& scene() { return *app_->activeScene(); }
    LevelEditor& editor() { return *LevelEditor::Instance; }
    SaveMenu& saveMenu() { return *editor().saveMenu; }
    void Press(const char* name) {
        GameObject* g = scene().Find(name);
        ASSERT_NE(g, nullptr) << name;
        g->GetComponent<Button>()->Press();
        Steps(1);
    }
    std::string ToastText() {
        auto* toast = UIEditorNotification::Instance;
        return toast && toast->notificationText ? toast->notificationText->text() : "";
    }
    void PaintSpawnPoint(LevelCell c = {2, 6}) {
        editor().OnSelectionButtonClick(5, 0);
        editor().TouchCell(c, false);
        editor().OnSelectionButtonClick(0, 0);
        editor().TouchCell({c.x + 1, c.z}, false);
    }
    // Takes the preview: the camera control, the capture, back in the editor.
    void TakeSnapshot() {
        editor().LoadSnapshotScene();
        ASSERT_TRUE(WaitFor(SceneLoader::SNAPSHOT));
        Press("Snapshot Capture Button");
        ASSERT_TRUE(WaitFor(SceneLoader::LEVEL_EDITOR));
        Steps(20);
    }
    fs::path Level(const std::string& name) { return dir_ / "Levels" / name; }

    fs::path dir_;
    ManualClock clock_;
    std::unique_ptr<Application> app_;
};

TEST_F(EditorFlows, ANewLevelIsPlayedThroughTheSaveMenuAndItsSnapshot) {
    Start();
    Press("Play Button");  // no spawn point yet
    EXPECT_FALSE(saveMenu().isActive());
    EXPECT_EQ(ToastText(), Localization::Get("NTF_NO_ENEMIES"));
    PaintSpawnPoint();
    Press("Play Button");
    Steps(20);
    ASSERT_TRUE(saveMenu().isActive());
    saveMenu().levelNameInput->SetText("Fort: 1/2");
    EXPECT_EQ(saveMenu().levelName(), "Fort 12");
    EXPECT_FALSE(editor().SaveConfirmButtonEvent());  // no preview
    EXPECT_EQ(ToastText(), Localization::Get("NTF_MAKE_SNAPSHOT"));
    EXPECT_FALSE(fs::exists(Level("Fort 12")));

    TakeSnapshot();
    // Back with the parked level, the picture and the typed name; the parking place is gone.
    EXPECT_TRUE(saveMenu().isActive());
    EXPECT_TRUE(saveMenu().hasPreview);
    EXPECT_EQ(saveMenu().levelName(), "Fort 12");
    EXPECT_TRUE(editor().levelDataManager->ContainsDataInCell({2, 6}));
    EXPECT_FALSE(fs::exists(dir_ / "TempData" / "TempLevel"));
    ASSERT_TRUE(editor().levelPreview);
    EXPECT_EQ(editor().levelPreview->width(), 435);
    EXPECT_EQ(editor().levelPreview->height(), 245);

    EXPECT_TRUE(editor().playAfterSave);  // play was asked before the trip
    ASSERT_TRUE(editor().SaveConfirmButtonEvent());
    EXPECT_EQ(GamePrefs::GetLevelName(), "Fort 12");
    ASSERT_TRUE(fs::exists(Level("Fort 12") / "level_data.txt"));
    std::string bytes = test::ReadAll(Level("Fort 12") / "Preview.jpg");
    auto jpeg = DecodeJpeg({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(jpeg.ok()) << jpeg.error;
    EXPECT_EQ(jpeg.picture.width(), 435);
    EXPECT_EQ(jpeg.picture.height(), 245);
    LevelContents saved;
    ASSERT_TRUE(LevelFolder::Load(Level("Fort 12").string() + "/", saved));
    EXPECT_EQ(saved.cells.size(), 2u);
    EXPECT_TRUE(WaitFor(SceneLoader::GAME_SCENE));
}

TEST_F(EditorFlows, CancelAfterExitLeavesWithoutSavingAndAfterPlayStays) {
    Start();
    PaintSpawnPoint();
    Press("Play Button");
    Steps(20);
    editor().SaveCancelButtonEvent();
    Steps(20);
    EXPECT_EQ(scene().name(), SceneLoader::LEVEL_EDITOR);
    EXPECT_FALSE(editor().playAfterSave);
    editor().ExitButtonEvent();
    Steps(20);
    ASSERT_TRUE(saveMenu().isActive());
    editor().SaveCancelButtonEvent();
    EXPECT_TRUE(WaitFor(SceneLoader::MENU_SCENE));
    EXPECT_FALSE(fs::exists(dir_ / "Levels"));
}

// Opened to leave, the save menu says what its cancel does and offers the way back: back to
// editing (and Esc) keeps the level and the editor; opened to play, it reads Cancel as before.
TEST_F(EditorFlows, TheSaveMenuOfAnExitSaysItLeavesWithoutSavingAndGoesBackToEditing) {
    Start();
    PaintSpawnPoint();
    auto label = [&](const char* button) {
        GameObject* g = scene().Find(button);
        return g ? g->GetComponentInChildren<Text>()->text() : std::string("(no such button)");
    };
    auto shown = [&](const char* button) {
        GameObject* g = scene().Find(button);
        return g && g->activeInHierarchy();
    };
    Press("Play Button");
    Steps(20);
    ASSERT_TRUE(saveMenu().isActive());
    EXPECT_EQ(label("Save Cancel Button"), Localization::Get("Editor/CANCEL"));
    EXPECT_FALSE(shown("Save Back Button"));
    editor().SaveCancelButtonEvent();
    Steps(20);

    editor().ExitButtonEvent();
    Steps(20);
    ASSERT_TRUE(saveMenu().isActive());
    EXPECT_EQ(label("Save Cancel Button"), "Leave without saving");
    ASSERT_TRUE(shown("Save Back Button"));
    EXPECT_EQ(label("Save Back Button"), "Back to editing");
    Press("Save Back Button");
    Steps(20);
    EXPECT_FALSE(saveMenu().isActive());
    EXPECT_EQ(scene().name(), SceneLoader::LEVEL_EDITOR);
    EXPECT_FALSE(editor().exitAfterSave);
    EXPECT_TRUE(editor().levelDataManager->ContainsDataInCell({2, 6}));
    EXPECT_TRUE(editor().hasUnsavedEdits());
    // Esc in the save menu of an exit goes back to editing too.
    editor().ExitButtonEvent();
    Steps(20);
    ASSERT_TRUE(saveMenu().isActive());
    saveMenu().onEscape();
    Steps(20);
    EXPECT_EQ(scene().name(), SceneLoader::LEVEL_EDITOR);
    EXPECT_TRUE(editor().levelDataManager->ContainsDataInCell({2, 6}));
    // In Russian the leaving button says so too, and every button's label fits it.
    Localization::SetLanguage("Russian");
    editor().ExitButtonEvent();
    Steps(20);
    EXPECT_EQ(label("Save Cancel Button"), Localization::Get("Editor/LEAVE_UNSAVED"));
    for (const char* b : {"Save Cancel Button", "Save Back Button", "Save Confirm Button"}) {
        SCOPED_TRACE(b);
        GameObject* g = scene().Find(b);
        ASSERT_NE(g, nullptr);
        EXPECT_LE(g->GetComponentInChildren<Text>()->PreferredSize().x,
                  g->GetComponent<RectTransform>()->rect().size().x);
    }
    Localization::SetLanguage("English");
}

// A toast raised from the save menu stands clear of its buttons.
TEST_F(EditorFlows, ToastsOfTheSaveMenuLeaveItsButtonsFree) {
    Start();
    PaintSpawnPoint();
    editor().ExitButtonEvent();
    Steps(20);
    ASSERT_TRUE(saveMenu().isActive());
    saveMenu().levelNameInput->SetText("");
    EXPECT_FALSE(editor().SaveConfirmButtonEvent());
    Steps(30);
    ASSERT_EQ(ToastText(), Localization::Get("NTF_ENTER_LEVEL_NAME"));
    const UIRect toast =
        UIEditorNotification::Instance->gameObject().GetComponent<RectTransform>()->worldRect();
    for (const char* b : {"Save Cancel Button", "Save Back Button", "Save Confirm Button"}) {
        SCOPED_TRACE(b);
        const UIRect r = scene().Find(b)->GetComponent<RectTransform>()->worldRect();
        const bool apart = r.max.y <= toast.min.y || toast.max.y <= r.min.y ||
                           r.max.x <= toast.min.x || toast.max.x <= r.min.x;
        EXPECT_TRUE(apart);
    }
    // Once the menu is gone the toasts stand at the foot again.
    Press("Save Back Button");
    Steps(20);
    EXPECT_FALSE(UIEditorNotification::Instance->atTop());
}

// The toast of a full level names the limit, in both languages.
TEST_F(EditorFlows, TheSpawnPointLimitsToastSaysTheLimit) {
    Start();
    for (int i = 0; i < editor().maxEnemySpawners; ++i) {
        editor().OnSelectionButtonClick(5, 0);
        editor().TouchCell({-8 + 2 * i, 8}, false);
    }
    ASSERT_EQ(editor().SpawnPointCount(), 10);
    editor().TouchCell({3, 12}, false);
    EXPECT_NE(ToastText().find("10"), std::string::npos) << ToastText();
    EXPECT_EQ(editor().SpawnPointCount(), 10);
    Localization::SetLanguage("Russian");
    EXPECT_NE(LevelEditor::SpawnLimitText(10).find("10"), std::string::npos);
    Localization::SetLanguage("English");
}

// The tool in hand survives the trip to the snapshot scene.
TEST_F(EditorFlows, TheToolInHandIsKeptAcrossThePreview) {
    Start();
    PaintSpawnPoint();
    editor().OnSelectionButtonClick(3, 0);  // water
    Press("Save Button");
    Steps(20);
    TakeSnapshot();
    EXPECT_EQ(editor().currentCategoryID, 3);
    EXPECT_EQ(editor().currentItemID, 0);
    EXPECT_EQ(editor().currentToolType, LevelEditor::ToolType::Draw);
}

// Keys of the editor: Esc opens its menu and closes it; Ctrl+Z does nothing while a screen over
// the editor (the sign-in of an upload) is up.
TEST_F(EditorFlows, EscOpensTheEditorsMenuAndScreensOverTheEditorKeepItsShortcuts) {
    Start();
    auto key = [&](Key k, bool ctrl = false) {
        if (ctrl)
            Input::InjectKey(Key::LeftCtrl, true);
        Input::InjectKey(k, true);
        Steps(1);
        Input::InjectKey(k, false);
        if (ctrl)
            Input::InjectKey(Key::LeftCtrl, false);
        Steps(1);
    };
    BaseMenu* menu = LevelEditorUI::Instance->settingsMenu;
    key(Key::Escape);
    Steps(30);
    ASSERT_TRUE(menu->isActive());
    key(Key::Escape);
    Steps(30);
    EXPECT_FALSE(menu->isActive());

    editor().OnSelectionButtonClick(0, 0);
    editor().TouchCell({3, 6}, false);
    ASSERT_TRUE(editor().history().canUndo());
    GameObject* signIn = scene().Find("Sign In Method Menu");
    ASSERT_NE(signIn, nullptr);
    signIn->GetComponent<UIMenu>()->ShowImmediate();
    Steps(2);
    key(Key::Z, true);
    EXPECT_TRUE(editor().levelDataManager->ContainsDataInCell({3, 6}));
    // Esc belongs to the sign-in screen then, not to the editor's menu.
    key(Key::Escape);
    Steps(30);
    EXPECT_FALSE(menu->isActive());
    signIn->GetComponent<UIMenu>()->HideImmediate();
    Steps(2);
    key(Key::Z, true);
    EXPECT_FALSE(editor().levelDataManager->ContainsDataInCell({3, 6}));
}

// A spawn point's seconds read "s" in English and "с" in Russian; a unit with no translation
// stays as it is.
TEST_F(EditorFlows, ParameterUnitsAreInThePlayersLanguage) {
    EXPECT_EQ(LE_UIParameterSlider::LocalizedUnit(" s"), " s");
    EXPECT_EQ(LE_UIParameterSlider::LocalizedUnit(""), "");
    Localization::SetLanguage("Russian");
    EXPECT_EQ(LE_UIParameterSlider::LocalizedUnit(" s"), " с");
    EXPECT_EQ(LE_UIParameterSlider::LocalizedUnit(" km"), " km");
    Localization::SetLanguage("English");
}

// A saved level: exit and play save it silently (exit even with no spawn point left); a rename
// moves the folder with every file in it.
TEST_F(EditorFlows, SavedLevelsSaveSilentlyAndRenamesMoveTheWholeFolder) {
    CellMap cells;
    cells.Add({3, 7}, std::make_shared<ObjectData>(5, 0));
    ASSERT_TRUE(LevelFolder::Save(Level("Fort").string() + "/", cells, {}, {}));
    test::WriteAll(Level("Fort") / "Preview.jpg", "jpeg");
    test::WriteAll(Level("Fort") / "online_id", "u_Fort");
    IOHelper::SetLevelReadyToUpload("Fort", true);
    GamePrefs::SetLevelName("Fort");
    Start();
    ASSERT_TRUE(editor().IsSaved());
    editor().ToolButtonEvent(6);
    editor().TouchCell({3, 7}, false);  // erase the only spawn point
    editor().ExitButtonEvent();
    ASSERT_TRUE(WaitFor(SceneLoader::MENU_SCENE));
    LevelContents saved;
    ASSERT_TRUE(LevelFolder::Load(Level("Fort").string() + "/", saved));
    EXPECT_TRUE(saved.cells.empty());

    Start();
    PaintSpawnPoint();  // the first placement took the marker away: a won battle again
    IOHelper::SetLevelReadyToUpload("Fort", true);
    editor().SaveButtonEvent();
    Steps(20);
    saveMenu().hasPreview = true;  // the folder's picture was not a JPEG: take it as shown
    saveMenu().levelNameInput->SetText("Fort 2");
    ASSERT_TRUE(editor().SaveConfirmButtonEvent());
    EXPECT_FALSE(fs::exists(Level("Fort")));
    for (const char* f : {"level_data.txt", "online_id", "ready_to_upload", "Preview.jpg"})
        EXPECT_TRUE(fs::exists(Level("Fort 2") / f)) << f;
    EXPECT_EQ(GamePrefs::GetLevelName(), "Fort 2");
}

TEST_F(EditorFlows, ANameTakenByAnotherLevelIsRefusedAndNothingIsWritten) {
    CellMap other;
    other.Add({5, 5}, std::make_shared<ObjectData>(1, 0));
    ASSERT_TRUE(LevelFolder::Save(Level("Keep").string() + "/", other, {}, {}));
    const std::string before = test::ReadAll(Level("Keep") / "level_data.txt");
    Start();
    PaintSpawnPoint();
    editor().SaveButtonEvent();
    Steps(20);
    saveMenu().hasPreview = true;
    for (const char* typed : {"Keep", "   ", ""}) {
        saveMenu().levelNameInput->SetText(typed);
        EXPECT_FALSE(editor().SaveConfirmButtonEvent()) << typed;
    }
    EXPECT_EQ(ToastText(), Localization::Get("NTF_ENTER_LEVEL_NAME"));
    saveMenu().levelNameInput->SetText("Keep");
    editor().SaveConfirmButtonEvent();
    EXPECT_EQ(ToastText(), Localization::Get("NTF_LEVEL_NAME_TAKEN"));
    EXPECT_EQ(test::ReadAll(Level("Keep") / "level_data.txt"), before);
    EXPECT_TRUE(saveMenu().isActive());
    EXPECT_EQ(GamePrefs::GetLevelName(), "");
}

// A new level whose typed name is another level's (typed before the snapshot) is still not
// saved: play opens the save menu, which refuses the name, and the other level stays as it is.
TEST_F(EditorFlows, ANewLevelNamedAfterAnotherBeforeItsSnapshotIsNotSavedOverIt) {
    CellMap other;
    other.Add({5, 5}, std::make_shared<ObjectData>(5, 0));
    ASSERT_TRUE(LevelFolder::Save(Level("Keep").string() + "/", other, {}, {}));
    test::WriteAll(Level("Keep") / "Preview.jpg", "jpeg");
    const std::string before = test::ReadAll(Level("Keep") / "level_data.txt");
    Start();
    PaintSpawnPoint();
    editor().SaveButtonEvent();
    Steps(20);
    saveMenu().levelNameInput->SetText("Keep");
    TakeSnapshot();
    ASSERT_TRUE(saveMenu().isActive());
    editor().SaveCancelButtonEvent();
    Steps(20);
    EXPECT_FALSE(editor().IsSaved());
    editor().PlayButtonEvent();
    Steps(20);
    EXPECT_EQ(scene().name(), SceneLoader::LEVEL_EDITOR);
    EXPECT_TRUE(saveMenu().isActive());
    EXPECT_EQ(test::ReadAll(Level("Keep") / "level_data.txt"), before);
}

TEST_F(EditorFlows, NamesKeepOnlyWhatAFolderNameMayHold) {
    const std::pair<const char*, const char*> cases[] = {
        {"a/b:c", "abc"},          {"..", ""},
        {"../../etc", "etc"},      {"Крепость 1_a-b", "Крепость 1_a-b"},
        {"tab\there", "tab here"}, {"x\\y*?<>|\"", "xy"},
    };
    for (auto [typed, good] : cases)
        EXPECT_EQ(LevelEditor::FilterLevelName(typed), good) << typed;
    std::string longName(60, 'w');
    EXPECT_EQ(LevelEditor::FilterLevelName(longName).size(), LevelEditor::kMaxNameCharacters);
    std::string cyrillic;
    for (int i = 0; i < 50; ++i)
        cyrillic += "ж";
    EXPECT_EQ(LevelEditor::FilterLevelName(cyrillic), cyrillic.substr(0, 2 * 40));
}

// What the name field leaves out does not count against its forty characters: eighty typed
// characters, every other one a slash, keep forty letters (not the twenty a limit applied
// first would leave), and a name set from code is cleaned the same way.
TEST_F(EditorFlows, TheNameFieldDropsWhatANameMayNotHoldBeforeItsLengthLimit) {
    Start();
    PaintSpawnPoint();
    editor().SaveButtonEvent();
    Steps(20);
    InputField* field = saveMenu().levelNameInput;
    std::string typed, kept;
    for (int i = 0; i < 40; ++i) {
        typed += i % 2 ? "ж/" : "a:";
        kept += i % 2 ? "ж" : "a";
    }
    field->SetText("");
    field->ActivateInputField();
    field->Type(typed);
    EXPECT_EQ(field->text(), kept);
    EXPECT_EQ(LevelEditor::FilterLevelName(saveMenu().levelName()), kept);
    field->SetText("Fort*?" + typed);
    EXPECT_EQ(field->text(), utf8::Encode(utf8::Decode("Fort" + kept).substr(0, 40)));
}

// A damaged cell map opens as an empty field with a notice; leaving does not write over it.
TEST_F(EditorFlows, ADamagedLevelOpensEmptyAndIsOnlyWrittenWhenTheMakerSaves) {
    fs::create_directories(Level("Broken"));
    test::WriteAll(Level("Broken") / "level_data.txt", "not a level at all");
    test::WriteAll(Level("Broken") / "Preview.jpg", "jpeg");
    GamePrefs::SetLevelName("Broken");
    Start();
    Steps(2);
    EXPECT_FALSE(editor().openError.empty());
    EXPECT_EQ(ToastText(), Localization::Get("NTF_LEVEL_DAMAGED"));
    EXPECT_FALSE(editor().IsSaved());
    PaintSpawnPoint();
    editor().ExitButtonEvent();
    Steps(20);
    ASSERT_TRUE(saveMenu().isActive());
    editor().SaveCancelButtonEvent();
    ASSERT_TRUE(WaitFor(SceneLoader::MENU_SCENE));
    EXPECT_EQ(test::ReadAll(Level("Broken") / "level_data.txt"), "not a level at all");
}

// A save that cannot be written keeps the earlier save and says so; no scene change.
TEST_F(EditorFlows, ASaveThatCannotBeWrittenLeavesThePreviousLevelIntact) {
    CellMap cells;
    cells.Add({3, 7}, std::make_shared<ObjectData>(5, 0));
    ASSERT_TRUE(LevelFolder::Save(Level("Fort").string() + "/", cells, {}, {}));
    test::WriteAll(Level("Fort") / "Preview.jpg", "jpeg");
    const std::string before = test::ReadAll(Level("Fort") / "level_data.txt");
    GamePrefs::SetLevelName("Fort");
    Start();
    PaintSpawnPoint({-4, 9});
    // The folder's staging place is taken by a file: like a full disk, nothing can be written.
    std::error_code ec;
    fs::remove_all(Level("Fort") / ".staging", ec);
    test::WriteAll(Level("Fort") / ".staging", "in the way");
    editor().PlayButtonEvent();
    Steps(20);
    EXPECT_EQ(scene().name(), SceneLoader::LEVEL_EDITOR);
    EXPECT_EQ(ToastText(), Localization::Get("NTF_SAVE_FAILED"));
    EXPECT_EQ(test::ReadAll(Level("Fort") / "level_data.txt"), before);
}

// The autosave: written within seconds of an edit, outside every level folder; a session that
// ends without exiting (a crash) offers it back; saving or leaving without saving removes it.
TEST_F(EditorFlows, AnUnsavedSessionIsOfferedBackAfterACrashAndGoesOnceSaved) {
    CellMap cells;
    cells.Add({3, 7}, std::make_shared<ObjectData>(5, 0));
    ASSERT_TRUE(LevelFolder::Save(Level("Fort").string() + "/", cells, {}, {}));
    test::WriteAll(Level("Fort") / "Preview.jpg", "jpeg");
    const std::string before = test::ReadAll(Level("Fort") / "level_data.txt");
    GamePrefs::SetLevelName("Fort");
    Start();
    editor().OnSelectionButtonClick(1, 0);
    editor().TouchCell({-3, 4}, false);
    editor().ChooseGround(2);
    EXPECT_FALSE(EditorAutosave::Exists("Fort"));
    Steps(int(editor().autosaveDelay * 60) + 2);
    ASSERT_TRUE(EditorAutosave::Exists("Fort"));
    EXPECT_EQ(EditorAutosave::LevelName("Fort"), "Fort");
    EXPECT_EQ(test::ReadAll(Level("Fort") / "level_data.txt"), before);
    EXPECT_FALSE(fs::exists(Level("Fort") / "Prefs.txt"));

    app_.reset();  // the game ends without leaving the editor
    Start();
    BaseMenu* recover = scene().Find("Recover Menu")->GetComponent<BaseMenu>();
    ASSERT_TRUE(recover->isActive());
    EXPECT_FALSE(editor().levelDataManager->ContainsDataInCell({-3, 4}));
    Press("Recover Restore Button");
    EXPECT_TRUE(editor().levelDataManager->ContainsDataInCell({-3, 4}));
    EXPECT_TRUE(editor().levelDataManager->ContainsDataInCell({3, 7}));
    EXPECT_EQ(editor().levelDataManager->additionalData.Find("Ground")->AsInt32(), 2);
    EXPECT_EQ(editor().levelName, "Fort");
    EXPECT_EQ(test::ReadAll(Level("Fort") / "level_data.txt"), before);
    // Still offered until saved: another crash brings it back again.
    app_.reset();
    Start();
    ASSERT_TRUE(scene().Find("Recover Menu")->GetComponent<BaseMenu>()->isActive());
    Press("Recover Restore Button");
    editor().QuickSave();
    EXPECT_FALSE(EditorAutosave::Exists("Fort"));
    LevelContents saved;
    ASSERT_TRUE(LevelFolder::Load(Level("Fort").string() + "/", saved));
    EXPECT_EQ(saved.cells.size(), 2u);

    // Left without saving: the copy goes, and nothing is offered next time.
    app_.reset();
    GamePrefs::SetLevelName("");
    Start();
    PaintSpawnPoint();
    Steps(int(editor().autosaveDelay * 60) + 2);
    ASSERT_TRUE(EditorAutosave::Exists(""));
    editor().ExitButtonEvent();
    Steps(20);
    editor().SaveCancelButtonEvent();
    ASSERT_TRUE(WaitFor(SceneLoader::MENU_SCENE));
    EXPECT_FALSE(EditorAutosave::Exists(""));
    // Discarding an offered copy removes it too.
    app_.reset();
    Start();
    PaintSpawnPoint();
    Steps(int(editor().autosaveDelay * 60) + 2);
    app_.reset();
    Start();
    Press("Recover Discard Button");
    EXPECT_FALSE(EditorAutosave::Exists(""));
    EXPECT_FALSE(editor().levelDataManager->ContainsDataInCell({2, 6}));
}

// A copy belongs to the level it was made for. With a crash's copy of a new level pending,
// editing another level offers nothing and leaves that copy alone (the other level's edits get
// a copy of their own); the new level offers it back, and a save as a new level takes it away.
TEST_F(EditorFlows, ACopyIsOfferedOnlyForTheLevelItWasMadeFor) {
    CellMap cells;
    cells.Add({3, 7}, std::make_shared<ObjectData>(5, 0));
    ASSERT_TRUE(LevelFolder::Save(Level("Other").string() + "/", cells, {}, {}));
    test::WriteAll(Level("Other") / "Preview.jpg", "jpeg");
    Start();  // the new level
    PaintSpawnPoint({-4, 9});
    Steps(int(editor().autosaveDelay * 60) + 2);
    ASSERT_TRUE(EditorAutosave::Exists(""));
    const std::string newCopy =
        test::ReadAll(fs::path(EditorAutosave::Folder("")) / "level_data.txt");
    app_.reset();  // a crash

    GamePrefs::SetLevelName("Other");  // Edit on the other level
    Start();
    Steps(2);
    EXPECT_FALSE(scene().Find("Recover Menu")->GetComponent<BaseMenu>()->isActive())
        << "the other level was offered the new level's changes";
    EXPECT_FALSE(editor().HasAutosaveToOffer());
    EXPECT_EQ(editor().levelName, "Other");
    EXPECT_TRUE(editor().levelDataManager->ContainsDataInCell({3, 7}));
    EXPECT_FALSE(editor().levelDataManager->ContainsDataInCell({-4, 9}));
    editor().OnSelectionButtonClick(1, 0);
    editor().TouchCell({6, 6}, false);
    Steps(int(editor().autosaveDelay * 60) + 2);
    EXPECT_TRUE(EditorAutosave::Exists("Other"));
    EXPECT_EQ(test::ReadAll(fs::path(EditorAutosave::Folder("")) / "level_data.txt"), newCopy);
    editor().QuickSave();  // saving the other level keeps the new level's copy
    EXPECT_FALSE(EditorAutosave::Exists("Other"));
    ASSERT_TRUE(EditorAutosave::Exists(""));
    app_.reset();

    GamePrefs::SetLevelName("");  // New level
    Start();
    ASSERT_TRUE(scene().Find("Recover Menu")->GetComponent<BaseMenu>()->isActive());
    Press("Recover Restore Button");
    EXPECT_TRUE(editor().levelDataManager->ContainsDataInCell({-4, 9}));
    EXPECT_FALSE(editor().levelDataManager->ContainsDataInCell({3, 7}));
    EXPECT_EQ(editor().levelName, "");
    EXPECT_EQ(GamePrefs::GetLevelName(), "");
    EXPECT_FALSE(editor().IsSaved());
    // Saved as a level of its own, the copy is gone and the other level is as it was saved.
    editor().SaveButtonEvent();
    Steps(20);
    saveMenu().hasPreview = true;
    saveMenu().levelNameInput->SetText("Fresh");
    ASSERT_TRUE(editor().SaveConfirmButtonEvent());
    EXPECT_FALSE(EditorAutosave::Exists(""));
    EXPECT_FALSE(EditorAutosave::Exists("Fresh"));
    LevelContents other;
    ASSERT_TRUE(LevelFolder::Load(Level("Other").string() + "/", other));
    EXPECT_EQ(other.cells.size(), 2u);
}

// Copies live only under names a level folder can have: a level name from a damaged settings
// store never reaches another place, and the new level's copy is apart from a level named so.
TEST_F(EditorFlows, CopiesAreKeptOnlyUnderNamesALevelFolderCanHave) {
    test::WriteAll(dir_ / "outside" / "level_data.txt", "keep");
    for (const char* name : {".", "..", "../outside", "a/b", "a\\b"}) {
        EXPECT_EQ(EditorAutosave::Folder(name), "") << name;
        EXPECT_FALSE(EditorAutosave::Exists(name)) << name;
        EditorAutosave::Remove(name);
    }
    EXPECT_EQ(test::ReadAll(dir_ / "outside" / "level_data.txt"), "keep");
    EXPECT_NE(EditorAutosave::Folder(""), EditorAutosave::Folder("New"));
    EXPECT_NE(EditorAutosave::Folder(""), EditorAutosave::Folder("Levels"));
}

// The single copy an earlier version kept in the autosave folder itself becomes the copy of the
// level it was made from, so updating the game loses no work; a newer copy of that level wins.
TEST_F(EditorFlows, ACopyLeftByAnEarlierVersionIsOfferedForItsLevel) {
    CellMap cells;
    cells.Add({3, 7}, std::make_shared<ObjectData>(5, 0));
    ASSERT_TRUE(LevelFolder::Save(Level("Other").string() + "/", cells, {}, {}));
    test::WriteAll(Level("Other") / "Preview.jpg", "jpeg");
    CellMap changed = cells;
    changed.Add({-4, 9}, std::make_shared<ObjectData>(5, 0));
    ASSERT_TRUE(LevelFolder::Save(EditorAutosave::Root(), changed, {}, {}));
    test::WriteAll(fs::path(EditorAutosave::Root()) / EditorAutosave::kNameFile, "Other");

    EXPECT_FALSE(EditorAutosave::Exists("")) << "it was not the new level's";
    ASSERT_TRUE(EditorAutosave::Exists("Other"));
    EXPECT_FALSE(fs::exists(fs::path(EditorAutosave::Root()) / "level_data.txt"));
    GamePrefs::SetLevelName("Other");
    Start();
    ASSERT_TRUE(scene().Find("Recover Menu")->GetComponent<BaseMenu>()->isActive());
    Press("Recover Restore Button");
    EXPECT_TRUE(editor().levelDataManager->ContainsDataInCell({-4, 9}));
    app_.reset();

    // A copy the level already has is newer than the earlier version's: it stays.
    ASSERT_TRUE(LevelFolder::Save(EditorAutosave::Root(), cells, {}, {}));
    test::WriteAll(fs::path(EditorAutosave::Root()) / EditorAutosave::kNameFile, "Other");
    ASSERT_TRUE(EditorAutosave::Exists("Other"));
    EXPECT_FALSE(fs::exists(fs::path(EditorAutosave::Root()) / "level_data.txt"));
    LevelContents kept;
    ASSERT_TRUE(LevelFolder::Load(EditorAutosave::Folder("Other"), kept));
    EXPECT_EQ(kept.cells.size(), 2u);
}

// A restored copy brings back what the parameter menu stored for a spawn point.
TEST_F(EditorFlows, ARestoredCopyKeepsASpawnPointsParameters) {
    Start();
    PaintSpawnPoint();
    editor().SaveObjectParameters({2, 6}, {7, 2, 3, 1, 1.5f, 0.5f, 1});
    Steps(int(editor().autosaveDelay * 60) + 2);
    ASSERT_TRUE(EditorAutosave::Exists(""));
    app_.reset();
    Start();
    Press("Recover Restore Button");
    auto stored = editor().levelDataManager->GetObjectParameters({2, 6});
    ASSERT_TRUE(stored) << "the spawn point's parameters were not restored";
    EXPECT_EQ(*stored, (std::vector<float>{7, 2, 3, 1, 1.5f, 0.5f, 1}));
    // The menu shows them too.
    ObjectParamsMenu* menu = LevelEditorUI::Instance->objectParamsMenu;
    editor().OnSelectionButtonClick(5, 0);
    editor().TouchCell({2, 6}, false);
    Steps(20);
    ASSERT_TRUE(menu->isActive());
    EXPECT_EQ(menu->uiParamsList[0]->GetValue(), 7.0f);
    EXPECT_EQ(menu->uiParamsList[4]->GetValue(), 1.5f);
}

// A copy that cannot be written is tried again after the next delay, and the edits count as
// unsaved until it is.
TEST_F(EditorFlows, AFailedAutosaveIsTriedAgain) {
    test::WriteAll(dir_ / EditorAutosave::kFolderName, "in the way");  // no folder can be made
    Start();
    PaintSpawnPoint();
    const int delay = int(editor().autosaveDelay * 60) + 2;
    Steps(delay);
    EXPECT_FALSE(EditorAutosave::Exists(""));
    EXPECT_TRUE(editor().hasUnsavedEdits());
    Steps(delay);  // failed again: still waiting for a write
    EXPECT_TRUE(editor().hasUnsavedEdits());
    fs::remove(dir_ / EditorAutosave::kFolderName);
    Steps(delay);  // no new edit: the retry alone writes it
    EXPECT_TRUE(EditorAutosave::Exists(""));
    EXPECT_FALSE(editor().hasUnsavedEdits());
}

TEST_F(EditorFlows, TheParameterMenuShowsAndStoresASpawnPointsValuesAsOneEdit) {
    Start();
    PaintSpawnPoint();
    ObjectParamsMenu* menu = LevelEditorUI::Instance->objectParamsMenu;
    EXPECT_FALSE(menu->isActive());
    editor().OnSelectionButtonClick(5, 0);
    editor().TouchCell({2, 6}, false);  // the same kind: its parameters
    Steps(20);
    ASSERT_TRUE(menu->isActive());
    ASSERT_EQ(menu->uiParamsList.size(), 7u);
    auto* count = dynamic_cast<LE_UIParameterSlider*>(menu->uiParamsList[0]);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->nameText->text(), "Tanks it sends: 4");
    count->valueSlider->SetValue(7.4f);  // whole steps
    EXPECT_EQ(count->GetValue(), 7.0f);
    auto* delay = dynamic_cast<LE_UIParameterSlider*>(menu->uiParamsList[4]);
    delay->valueSlider->SetValue(1.25f);
    EXPECT_EQ(delay->nameText->text(), "Pause between shots: 1.2 s");
    auto* metal = dynamic_cast<LE_UIParameterToggle*>(menu->uiParamsList[6]);
    ASSERT_NE(metal, nullptr);
    metal->SetValue(0.5f);
    EXPECT_FALSE(metal->selectedImage->gameObject().activeSelf());
    metal->ToggleValue();
    EXPECT_EQ(metal->GetValue(), 1.0f);
    EXPECT_TRUE(metal->selectedImage->gameObject().activeSelf());
    const size_t steps = editor().history().undoCount();
    menu->SaveAndClose();
    auto stored = editor().levelDataManager->GetObjectParameters({2, 6});
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 7u);
    EXPECT_EQ((*stored)[0], 7.0f);
    EXPECT_EQ((*stored)[6], 1.0f);
    EXPECT_EQ(editor().history().undoCount(), steps + 1);
    // Reopened, the menu shows the stored values; undo forgets them.
    Steps(20);
    editor().TouchCell({2, 6}, false);
    Steps(20);
    EXPECT_EQ(menu->uiParamsList[0]->GetValue(), 7.0f);
    menu->Hide();
    ASSERT_TRUE(editor().Undo());
    EXPECT_FALSE(editor().levelDataManager->HasObjectParameters({2, 6}));
}

TEST_F(EditorFlows, UploadNeedsASavedLevelWonSinceItsLastChange) {
    Start();
    editor().UploadButtonEvent();
    EXPECT_EQ(ToastText(), Localization::Get("NTF_SAVE_BEFORE_UPLOAD"));
    app_.reset();
    CellMap cells;
    cells.Add({3, 7}, std::make_shared<ObjectData>(1, 0));  // no spawn point
    ASSERT_TRUE(LevelFolder::Save(Level("Fort").string() + "/", cells, {}, {}));
    test::WriteAll(Level("Fort") / "Preview.jpg", "jpeg");
    GamePrefs::SetLevelName("Fort");
    Start();
    editor().UploadButtonEvent();  // not won: said even before the missing spawn point
    EXPECT_EQ(ToastText(), Localization::Get("NTF_COMPLETE_BEFORE_UPLOAD"));
    IOHelper::SetLevelReadyToUpload("Fort", true);
    editor().UploadButtonEvent();
    EXPECT_EQ(ToastText(), Localization::Get("NTF_NO_ENEMIES"));
    // Without the online service the saved level stays as it is and the notice says so.
    editor().OnSelectionButtonClick(5, 0);
    editor().TouchCell({4, 7}, false);
    IOHelper::SetLevelReadyToUpload("Fort", true);
    editor().UploadButtonEvent();
    Steps(20);
    ASSERT_NE(UINotification::Instance, nullptr);
    EXPECT_TRUE(UINotification::Instance->isActive());
    LevelContents saved;
    ASSERT_TRUE(LevelFolder::Load(Level("Fort").string() + "/", saved));
    EXPECT_EQ(saved.cells.size(), 2u);
}

}  // namespace
}  // namespace vh

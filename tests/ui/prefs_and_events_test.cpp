// The settings the shell keeps, read back from a real settings file whatever it holds; the event
// channels between the online service and the screens; the review prompt's counter.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "engine/audio/audio_system.h"
#include "engine/core/log.h"
#include "engine/io/app_dir.h"
#include "engine/io/settings_store.h"
#include "engine/loc/localization.h"
#include "engine/ui/text.h"
#include "online/cds_events.h"
#include "test_files.h"
#include "tests/engine/core/frame_fixture.h"
#include "ui/event_wiring.h"
#include "ui/game_prefs.h"
#include "ui/in_app_review_controller.h"
#include "ui/sound_managers.h"
#include "ui/ui_loading_screen.h"
#include "ui/ui_notification.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::MakeTempDir("vh_prefs_");
        AppDir::Set(dir_);
        SettingsStore::Open(dir_ / "settings.sqlite");
    }
    void TearDown() override {
        SettingsStore::Close();
        AppDir::Set({});
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

TEST_F(StoreTest, AbsentKeysGiveTheirDefaults) {
    EXPECT_EQ(GamePrefs::GetCurrentLevelType(), GamePrefs::LevelType::Local);
    EXPECT_EQ(GamePrefs::GetCurrentCameraType(), GamePrefs::CameraType::ThreeD);
    EXPECT_EQ(GamePrefs::GetLevelName(), "");
    EXPECT_EQ(GamePrefs::GetVolume(), 1.0f);
    EXPECT_EQ(GamePrefs::GetLanguage(), -1);
    EXPECT_EQ(GamePrefs::GetAccountWindow(), 1);
    EXPECT_EQ(GamePrefs::GetReviewSessions(), 0);
    EXPECT_EQ(GamePrefs::GetNpa(), 0);
    EXPECT_FALSE(GamePrefs::GetFullscreen());
    EXPECT_TRUE(GamePrefs::GetShadows());
    GamePrefs::SetLevelType(GamePrefs::LevelType::Online);
    GamePrefs::SetCameraType(GamePrefs::CameraType::TwoD);
    EXPECT_EQ(SettingsStore::GetInt("level_type"), 1);
    EXPECT_EQ(SettingsStore::GetInt("camera_type"), 1);
    EXPECT_EQ(GamePrefs::GetCurrentLevelType(), GamePrefs::LevelType::Online);
}

// Each hostile or stale value reads as the default with one log line, and is gone from the store
// so later reads are quiet; good values next to it stay.
TEST_F(StoreTest, HostileOrStaleValuesGiveTheDefaultWithOneLogLine) {
    fs::create_directories(dir_ / "Levels" / "Fort");
    struct Case {
        const char* name;
        std::function<void()> store;
        std::function<bool()> readsDefault;
        const char* key;
    } cases[] = {
        {"volume above 1", [] { SettingsStore::SetFloat("volume", 1.5f); },
         [] { return GamePrefs::GetVolume() == 1.0f; }, "volume"},
        {"volume below 0", [] { SettingsStore::SetFloat("volume", -0.2f); },
         [] { return GamePrefs::GetVolume() == 1.0f; }, "volume"},
        {"volume infinite",
         [] { SettingsStore::SetFloat("volume", std::numeric_limits<float>::infinity()); },
         [] { return GamePrefs::GetVolume() == 1.0f; }, "volume"},
        {"volume a text", [] { SettingsStore::SetString("volume", "loud"); },
         [] { return GamePrefs::GetVolume() == 1.0f; }, "volume"},
        {"language 7", [] { SettingsStore::SetInt("language", 7); },
         [] { return GamePrefs::GetLanguage() == -1; }, "language"},
        {"language a float", [] { SettingsStore::SetFloat("language", 1.0f); },
         [] { return GamePrefs::GetLanguage() == -1; }, "language"},
        {"level name of a missing folder", [] { SettingsStore::SetString("level_name", "Gone"); },
         [] { return GamePrefs::GetLevelName().empty(); }, "level_name"},
        {"level name out of the folder",
         [] { SettingsStore::SetString("level_name", "../../etc"); },
         [] { return GamePrefs::GetLevelName().empty(); }, "level_name"},
        {"level name an int", [] { SettingsStore::SetInt("level_name", 3); },
         [] { return GamePrefs::GetLevelName().empty(); }, "level_name"},
        {"review counter -2", [] { SettingsStore::SetInt("review_sessions", -2); },
         [] { return GamePrefs::GetReviewSessions() == 0; }, "review_sessions"},
        {"level type 2", [] { SettingsStore::SetInt("level_type", 2); },
         [] { return GamePrefs::GetCurrentLevelType() == GamePrefs::LevelType::Local; },
         "level_type"},
        {"camera type -1", [] { SettingsStore::SetInt("camera_type", -1); },
         [] { return GamePrefs::GetCurrentCameraType() == GamePrefs::CameraType::ThreeD; },
         "camera_type"},
        {"account window 5", [] { SettingsStore::SetInt("account_window", 5); },
         [] { return GamePrefs::GetAccountWindow() == 1; }, "account_window"},
        {"shadows a text", [] { SettingsStore::SetString("shadows", "yes"); },
         [] { return GamePrefs::GetShadows(); }, "shadows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsStore::SetString("CDS_NICKNAME", "Tanker");
        c.store();
        LogCapture log;
        EXPECT_TRUE(c.readsDefault());
        EXPECT_TRUE(c.readsDefault());
        EXPECT_EQ(log.Count(c.key), 1);
        EXPECT_FALSE(SettingsStore::HasKey(c.key));
        EXPECT_EQ(SettingsStore::GetString("CDS_NICKNAME"), "Tanker");
    }
    // Good values read as stored.
    SettingsStore::SetString("level_name", "Fort");
    SettingsStore::SetFloat("volume", 0.3f);
    SettingsStore::SetInt("review_sessions", -1);
    LogCapture quiet;
    EXPECT_EQ(GamePrefs::GetLevelName(), "Fort");
    EXPECT_EQ(GamePrefs::GetVolume(), 0.3f);
    EXPECT_EQ(GamePrefs::GetReviewSessions(), -1);
    EXPECT_EQ(quiet.Count("Setting"), 0);
}

TEST_F(StoreTest, SetVolumeClampsAppliesAndStores) {
    test::Frames f;
    auto* sounds = f.scene->CreateGameObject("Sounds")->AddComponent<UISoundManager>();
    sounds->SetVolume(0.3f);
    EXPECT_FLOAT_EQ(AudioListener::GetVolume(), 0.3f);
    EXPECT_FLOAT_EQ(SettingsStore::GetFloat("volume"), 0.3f);
    sounds->SetVolume(4.0f);
    EXPECT_FLOAT_EQ(SettingsStore::GetFloat("volume"), 1.0f);
    sounds->SetVolume(std::nanf(""));
    EXPECT_FLOAT_EQ(SettingsStore::GetFloat("volume"), 1.0f);
    // A scene without music plays none, and its click still works without a source.
    sounds->PlayClickSound();
    f.Step();
}

TEST_F(StoreTest, ReviewCounterCountsToTheThirdLevelAndStopsForGood) {
    test::Frames f;
    auto* review = f.scene->CreateGameObject("Review")->AddComponent<InAppReviewController>();
    EXPECT_FALSE(review->canShowRequest());
    EXPECT_EQ(SettingsStore::GetInt("review_sessions"), 1);
    EXPECT_FALSE(review->canShowRequest());
    EXPECT_EQ(SettingsStore::GetInt("review_sessions"), 2);
    // With 2 and the default of 3, every call says yes until the prompt is shown.
    EXPECT_TRUE(review->canShowRequest());
    EXPECT_TRUE(review->canShowRequest());
    EXPECT_EQ(SettingsStore::GetInt("review_sessions"), 2);

    struct Service : ReviewService {
        int requests = 0, launches = 0;
        bool ok = true;
        std::function<void()> finish;
        void RequestReviewFlow(std::function<void(bool)> done) override {
            ++requests;
            done(ok);
        }
        void LaunchReviewFlow(std::function<void()> done) override {
            ++launches;
            finish = std::move(done);
        }
    } service;
    review->service = &service;
    review->ShowReviewRequest();
    EXPECT_EQ(SettingsStore::GetInt("review_sessions"), -1);
    f.Step();
    EXPECT_EQ(service.launches, 1);
    service.finish();
    f.Steps(2);
    EXPECT_FALSE(review->IsRoutineRunning("review"));
    // -1: never again, and nothing is stored.
    EXPECT_FALSE(review->canShowRequest());
    EXPECT_EQ(SettingsStore::GetInt("review_sessions"), -1);

    // sessionsBeforeAsk 1: the first level asks. An error of the service ends the flow quietly.
    SettingsStore::DeleteKey("review_sessions");
    review->sessionsBeforeAsk = 1;
    EXPECT_TRUE(review->canShowRequest());
    service.ok = false;
    review->ShowReviewRequest();
    f.Step();
    EXPECT_EQ(service.launches, 1);
    EXPECT_EQ(service.requests, 2);
    EXPECT_EQ(SettingsStore::GetInt("review_sessions"), -1);
}

TEST(EventChannel, RaisesLastRegisteredFirstAndOnlyToEnabledListeners) {
    using online::CDSIntEvent;
    using online::CDSIntEventListener;
    test::Frames f;
    auto channel = std::make_shared<CDSIntEvent>();
    std::vector<std::string> heard;
    std::vector<CDSIntEventListener*> listeners;
    for (const char* name : {"a", "b", "c"}) {
        auto* l = f.scene->CreateGameObject(name)->AddComponent<CDSIntEventListener>();
        l->SetChannel(channel);
        l->Response.AddListener(
            [&heard, name](int x) { heard.push_back(name + std::to_string(x)); });
        listeners.push_back(l);
    }
    // "b" takes itself off while being called; the raise still reaches "a".
    listeners[1]->Response.AddListener([&](int) { listeners[1]->SetEnabled(false); });
    channel->Raise(7);
    EXPECT_EQ(heard, (std::vector<std::string>{"c7", "b7", "a7"}));
    heard.clear();
    channel->Raise(8);
    EXPECT_EQ(heard, (std::vector<std::string>{"c8", "a8"}));
    listeners[2]->gameObject().SetActive(false);
    heard.clear();
    channel->Raise(9);
    EXPECT_EQ(heard, (std::vector<std::string>{"a9"}));
    f.scene->Destroy(&listeners[0]->gameObject());
    f.Step();
    EXPECT_TRUE(channel->listeners.empty());
}

TEST(EventWiring, TheServicesEventsReachTheLoadingScreenAndTheNotice) {
    Localization::Clear();
    ASSERT_TRUE(Localization::LoadFile(VARNHOLD_SOURCE_DIR "/assets/loc/online.tsv"));
    test::Frames f;
    GameObject* g = f.scene->CreateGameObject("Loading");
    auto* loading = g->AddComponent<UILoadingScreen>();
    loading->infoText = f.scene->CreateGameObject("Info", &g->transform())->AddComponent<Text>();
    loading->HideImmediate();
    auto* notice = f.scene->CreateGameObject("Notice")->AddComponent<UINotification>();
    notice->notificationText = f.scene->CreateGameObject("NoticeText")->AddComponent<Text>();
    notice->HideImmediate();

    using online::CDSIntEvent;
    using online::CDSStringEvent;
    ServiceChannels c;
    c.onContentUploadStarted = std::make_shared<CDSStringEvent>();
    c.onContentUploadFinished = std::make_shared<CDSStringEvent>();
    c.onLoginFailed = std::make_shared<CDSIntEvent>();
    c.onDatabaseRequestFailed.push_back(std::make_shared<CDSIntEvent>());
    c.onContentUploadFailed = std::make_shared<CDSStringEvent>();
    c.onUploadNoRoom = std::make_shared<CDSIntEvent>();
    int rows =
        WireServiceEvents(*f.scene->CreateGameObject("Wiring"), c, {loading, notice, nullptr});
    EXPECT_EQ(rows, 9);

    c.onContentUploadStarted->Raise("Fort");
    EXPECT_EQ(loading->infoText->text(),
              Localization::Get("UPLOADING") + " Fort " + Localization::Get("To server"));
    f.Steps(15);
    EXPECT_TRUE(loading->isActive());
    c.onContentUploadFinished->Raise("Fort");
    EXPECT_FALSE(loading->isActive());
    c.onLoginFailed->Raise(12);
    EXPECT_EQ(notice->notificationText->text(), Localization::Get("CDS/WrongPassword"));
    c.onDatabaseRequestFailed[0]->Raise(-1);
    EXPECT_EQ(notice->notificationText->text(), Localization::Get("CDS/DefaultAuthError"));
    // An upload refused for room says whose room is full, over the failure's general notice.
    for (auto [kind, term] : {std::pair{0, "CDS/ServerStorageFull"}, {1, "CDS/OwnStorageFull"}}) {
        c.onContentUploadFailed->Raise("Fort");
        c.onUploadNoRoom->Raise(kind);
        EXPECT_EQ(notice->notificationText->text(), Localization::Get(term));
        EXPECT_NE(Localization::Get(term), term);
    }
    Localization::Clear();
}

}  // namespace
}  // namespace vh

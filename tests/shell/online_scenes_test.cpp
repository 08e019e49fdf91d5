// The game's scenes with their online service: the menu scene checks the backend when it starts
// and restores the sign-in kept from an earlier run; a backend that is down gives the service's
// failure notice instead of a wait. Real embedded backend over loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>

#include "backend/backend.h"
#include "editor/level_editor.h"
#include "engine/core/application.h"
#include "engine/core/clock.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/io/app_dir.h"
#include "engine/io/jpeg.h"
#include "engine/io/settings_store.h"
#include "engine/loc/localization.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/recycling_list.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_system.h"
#include "level/io_helper.h"
#include "level/level_folder.h"
#include "level/object_data.h"
#include "online/backend_config.h"
#include "online/cds_auth.h"
#include "online/cds_main.h"
#include "online/cds_online.h"
#include "online/cds_prefs.h"
#include "online/cds_users_database.h"
#include "shell/game_scenes.h"
#include "test_files.h"
#include "ui/account_menus.h"
#include "ui/downloaded_levels.h"
#include "ui/game_prefs.h"
#include "ui/own_levels_menu.h"
#include "ui/scene_loader.h"
#include "ui/search_levels_menu.h"
#include "ui/ui_editor_notification.h"
#include "ui/ui_loading_screen.h"
#include "ui/ui_notification.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

// A real JPEG preview, as the snapshot scene leaves one.
std::string PreviewJpeg() {
    Picture picture(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            picture.Set(x, y, {static_cast<uint8_t>(x * 4), 90, static_cast<uint8_t>(y * 5)});
    auto jpeg = EncodeJpeg(picture, 80);
    return std::string(jpeg.begin(), jpeg.end());
}

class OnlineScenes : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::MakeTempDir("vh_online_scenes_");
        AppDir::Set(dir_);
        SettingsStore::Open(dir_ / "settings.sqlite");
        Localization::Clear();
        ASSERT_GT(Localization::LoadFolder(VARNHOLD_SOURCE_DIR "/assets/loc"), 0);
    }
    void TearDown() override {
        app_.reset();
        online_.reset();
        Localization::Clear();
        SettingsStore::Close();
        AppDir::Set({});
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // The program's connection, as the game starts it before any window.
    void Connect(const fs::path& configFile = {}) {
        online_ = std::make_unique<online::OnlineConnection>();
        std::string error;
        ASSERT_TRUE(online_->Start(dir_, configFile, &error)) << error;
        online_->service()->connectTimeoutMs = 2000;
        online_->service()->idleTimeoutMs = 2000;
    }
    void OpenMenu() {
        app_ = std::make_unique<Application>(&clock_);
        GameScenes::Register(*app_);
        Application* a = app_.get();
        app_->AddFrameStartHook([a] {
            if (Scene* sc = a->activeScene())
                sc->AddSystem<UISystem>().SetScreenSize({1280, 720});
            online::CDSService::Instance->Pump();
        });
        UISystem::InstallFrameHook(*app_);
        app_->LoadScene(SceneLoader::MENU_SCENE);
    }
    // Steps frames until `done` or `seconds` of real time have passed. The budget is generous,
    // and at least 20 frames run before it can end, so a loaded machine or the sanitizer build
    // gets as many frames as a quiet one would.
    template <class Pred>
    bool StepUntil(Pred done, double seconds = 60) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (int steps = 0; !done(); ++steps) {
            if (steps >= 20 && std::chrono::steady_clock::now() > end)
                return false;
            online::CDSService::Instance->WaitForWork(5);
            clock_.Advance(1.0 / 60);
            app_->Step();
        }
        return true;
    }
    // Ann's account, made and signed in with no address to confirm.
    void RegisterAnn() {
        online::CDSAuth::Instance->emailActivationEnabled = false;
        bool registered = false;
        online::CDSCallbackListener<> r(online::CDSAuth::Instance->onRegistrationCompleted.get(),
                                        [&] { registered = true; });
        online::CDSAuth::Instance->RegisterWithEmail("ann@example.com", "secret-1", "Ann");
        ASSERT_TRUE(StepUntil([&] { return registered; }));
    }
    // The verification link of the newest mail to `email`, followed as the player's browser would.
    bool FollowVerificationLink(const std::string& email = "") {
        std::string link;
        for (const auto& e : fs::directory_iterator(dir_ / "backend" / "outbox")) {
            if (e.path().extension() != ".eml")
                continue;
            std::string mail = test::ReadAll(e.path());
            auto at = mail.find("http://");
            if (at != std::string::npos && mail.find("verifyEmail") != std::string::npos &&
                (email.empty() || mail.find(email) != std::string::npos))
                link = mail.substr(at, mail.find_first_of("\r\n ", at) - at);
        }
        if (link.empty())
            return false;
        net::HttpRequest r;
        r.url = link;
        bool done = false, ok = false;
        app_->activeScene()
            ->Find("Online Service")
            ->GetComponent<online::CDSMain>()
            ->StartRoutine(
                [](online::CDSService* s, net::HttpRequest r, bool* ok, bool* done) -> Routine {
                    net::HttpResponse reply = co_await s->Send(std::move(r));
                    *ok = reply.ok();
                    *done = true;
                }(online::CDSService::Instance, r, &ok, &done));
        EXPECT_TRUE(StepUntil([&] { return done; }));
        EXPECT_TRUE(ok) << link;
        return ok;
    }
    // Confirms the signed-in `email`'s address through its mail and signs in again, so that the
    // session's token says the address is confirmed (reports need that).
    void ConfirmAddress(const std::string& email, const std::string& password) {
        online::CDSAuth* auth = online::CDSAuth::Instance;
        bool sent = false;
        online::CDSCallbackListener<> m(auth->onEmailVerificationSent.get(), [&] { sent = true; });
        auth->SendConfirmationEmail();
        ASSERT_TRUE(StepUntil([&] { return sent; }));
        ASSERT_TRUE(StepUntil([&] { return FollowVerificationLink(email); }, 5));
        auth->SignOut();
        bool in = false;
        online::CDSCallbackListener<> l(auth->onLoginCompleted.get(), [&] { in = true; });
        auth->LoginWithEmail(email, password);
        ASSERT_TRUE(StepUntil([&] { return in; }));
        ASSERT_TRUE(auth->IsEmailVerified());
    }
    static bool NoticeShown() {
        return UINotification::Instance && UINotification::Instance->isActive();
    }

    fs::path dir_;
    ManualClock clock_;
    std::unique_ptr<online::OnlineConnection> online_;
    std::unique_ptr<Application> app_;
};

TEST_F(OnlineScenes, MenuChecksTheEmbeddedBackendAndRestoresTheSignInOfAnEarlierRun) {
    Connect();
    ASSERT_NE(online_->embeddedBackend(), nullptr);
    EXPECT_TRUE(fs::exists(dir_ / "backend"));
    OpenMenu();
    ASSERT_TRUE(StepUntil([] { return online::CDSAuth::Instance != nullptr; }));
    online::CDSAuth::Instance->emailActivationEnabled = false;
    online::CDSAuth::Instance->RegisterWithEmail("ann@example.com", "secret-1", "Ann");
    ASSERT_TRUE(StepUntil([] { return !online::CDSAuth::Instance->getUserID().empty(); }));
    std::string uid = online::CDSAuth::Instance->getUserID();
    StepUntil([] { return false; }, 0.3);
    EXPECT_FALSE(NoticeShown());

    // A new run over the same data dir: the menu's check, then the sign-in restored.
    app_.reset();
    online_.reset();
    Connect();
    OpenMenu();
    ASSERT_TRUE(StepUntil([&] {
        return online::CDSAuth::Instance && online::CDSAuth::Instance->getUserID() == uid;
    })) << "the sign-in was not restored";
    EXPECT_EQ(online::CDSAuth::Instance->getCurrentEmail(), "ann@example.com");
    // Not verified yet: restored, yet not signed in for the menus until the address is.
    EXPECT_FALSE(online::CDSMain::Instance->isLoggedIn());
    EXPECT_FALSE(NoticeShown());
}

TEST_F(OnlineScenes, ABackendThatIsDownGivesTheFailureNoticeAtOnce) {
    // A configuration naming a server nobody answers on.
    test::WriteAll(dir_ / "down.json", R"({"server": "http://127.0.0.1:1"})");
    Connect(dir_ / "down.json");
    EXPECT_EQ(online_->embeddedBackend(), nullptr);
    OpenMenu();
    ASSERT_TRUE(StepUntil(NoticeShown, 5)) << "no notice for a backend that is down";
    EXPECT_FALSE(online::CDSMain::Instance->isLoggedIn());
}

// A signed-in player in the menu scene with levels on the backend.
class Browser : public OnlineScenes {
  protected:
    void SetUp() override {
        OnlineScenes::SetUp();
        ConnectBackend();
        if (HasFatalFailure())
            return;
        OpenMenu();
        ASSERT_TRUE(StepUntil([] { return online::CDSAuth::Instance != nullptr; }));
        RegisterAnn();
    }
    virtual void ConnectBackend() { Connect(); }
    // A level folder as the editor leaves it, with a real JPEG preview.
    std::string MakeLevel(const std::string& name) {
        fs::path folder = dir_ / "src" / name;
        fs::create_directories(folder);
        test::WriteAll(folder / "level_data.txt", std::string(500, '\x01'));
        test::WriteAll(folder / "ObjectParams.txt", "");
        test::WriteAll(folder / "Prefs.txt", "Ground 1");
        test::WriteAll(folder / "Preview.jpg", PreviewJpeg());
        test::WriteAll(folder / "ready_to_upload", "");
        return folder.string() + "/";
    }
    void Upload(const std::string& name) {
        online::CDSMain* main = online::CDSMain::Instance;
        bool done = false;
        online::CDSCallbackListener<const std::string&> f(main->onContentUploadFinished.get(),
                                                          [&](const std::string&) { done = true; });
        main->UploadContent(MakeLevel(name), name, "Preview");
        ASSERT_TRUE(StepUntil([&] { return done; })) << main->lastFailure;
    }
    // Opens the browser and waits for its fade.
    void OpenBrowser() {
        Press("Online Levels Button");
        StepUntil([] { return false; }, 0.3);
    }
    SearchLevelsMenu* Menu() { return SearchLevelsMenu::Instance; }
    void Press(const char* name) {
        GameObject* g = app_->activeScene()->Find(name);
        ASSERT_NE(g, nullptr) << name;
        g->GetComponent<Button>()->Press();
    }
    CDSContentItem* CellOf(int index) {
        for (GameObject* cell : Menu()->levelsScrollView->cells())
            if (auto* item = cell->GetComponent<CDSContentItem>(); item && item->itemID == index)
                return item;
        return nullptr;
    }
};

TEST_F(Browser, ListsShowNewestFirstWithCreatorRatingAndPreviewThenFromTheCache) {
    Upload("Alpha");
    Upload("Beta");
    Press("Online Levels Button");
    // Opening shows the best levels, in the default range.
    ASSERT_TRUE(StepUntil([&] { return Menu()->getLevelsCount() == 2; }));
    EXPECT_EQ(Menu()->currentFromValue, 1);
    EXPECT_EQ(Menu()->currentToValue, 100);

    Press("New Levels Button");
    ASSERT_TRUE(StepUntil([&] { return Menu()->getLevelsCount() == 2; }));
    EXPECT_EQ(Menu()->getContent(0)->contentName, "Beta");
    EXPECT_EQ(Menu()->getContent(1)->contentName, "Alpha");
    EXPECT_FALSE(Menu()->levelsNotFoundUI->activeSelf());
    StepUntil([] { return false; }, 0.1);
    CDSContentItem* first = CellOf(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->levelNameText->text(), "Beta");
    EXPECT_EQ(first->authorNameText->text(), "by  Ann");
    EXPECT_EQ(first->rateCountText->text(), "(0)");
    for (Image* star : first->stars)
        EXPECT_EQ(star->fillAmount, 0);
    // The preview comes in the background and lands in the cache.
    ASSERT_TRUE(StepUntil([&] { return first->previewImage->gameObject().activeSelf(); }));
    EXPECT_TRUE(IOHelper::isPreviewCached(Menu()->getContent(0)->contentID));

    // Bound again (a new result): straight from the cache, no request.
    ASSERT_TRUE(StepUntil([&] { return CellOf(1)->previewImage->gameObject().activeSelf(); }));
    int before = CDSContentItem::previewRequests;
    Press("Best Levels Button");
    ASSERT_TRUE(
        StepUntil([&] { return CellOf(0) && CellOf(0)->previewImage->gameObject().activeSelf(); }));
    EXPECT_EQ(CDSContentItem::previewRequests, before) << "a cached preview was fetched again";

    // A search that finds nothing shows the panel; the next list hides it again. The search is
    // asked for before the answer to the previous list has come: only the last answer counts.
    Press("New Levels Button");
    Menu()->searchInputField->SetText("Zeta");
    Press("Search Button");
    ASSERT_TRUE(StepUntil([&] { return Menu()->levelsNotFoundUI->activeSelf(); }))
        << Menu()->getLevelsCount() << " " << static_cast<int>(Menu()->lastKind);
    EXPECT_EQ(Menu()->getLevelsCount(), 0);
    Press("New Levels Button");
    ASSERT_TRUE(StepUntil([&] { return Menu()->getLevelsCount() == 2; }));
    EXPECT_FALSE(Menu()->levelsNotFoundUI->activeSelf());
    EXPECT_EQ(Menu()->searchInputField->text(), "");
}

TEST_F(Browser, RatingStarsAndCountFollowTheRecord) {
    struct Case {
        int64_t sum, count;
        std::array<float, 5> fill;
        const char* text;
    } cases[] = {
        {0, 0, {0, 0, 0, 0, 0}, "(0)"},
        {17, 5, {1, 1, 1, 0.4f, 0}, "(5)"},
        {25, 5, {1, 1, 1, 1, 1}, "(5)"},
        {1, 2, {0.5f, 0, 0, 0, 0}, "(2)"},
        {5 * 12345, 12345, {1, 1, 1, 1, 1}, "(12,345)"},
        {999, 10, {1, 1, 1, 1, 1}, "(10)"},  // a sum past five stars is capped
    };
    Upload("Alpha");
    OpenBrowser();
    Press("New Levels Button");
    ASSERT_TRUE(StepUntil([&] { return CellOf(0) != nullptr; }));
    CDSContentItem* cell = CellOf(0);
    for (const Case& c : cases) {
        cell->InitRatingUI(c.sum, c.count);
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR(cell->stars[k]->fillAmount, c.fill[k], 1e-5) << c.sum << "/" << c.count;
        EXPECT_EQ(cell->rateCountText->text(), c.text);
    }
}

TEST_F(Browser, RangeFieldsKeepTheirBoundsWhenAFieldIsNotANumber) {
    OpenBrowser();
    Menu()->SetResultBounds(5, 50);
    for (const char* text : {"abc", "", "12x", "99999999999", "-"}) {
        Menu()->fromLevelInputField = nullptr;  // no fields shown: submitting changes nothing
        Menu()->FromPageInputSubmitEvent(text);
        EXPECT_EQ(Menu()->currentFromValue, 5);
        int v = 0;
        EXPECT_FALSE(SearchLevelsMenu::ParseWhole(text, &v)) << text;
    }
    int v = 0;
    EXPECT_TRUE(SearchLevelsMenu::ParseWhole("-7", &v));
    EXPECT_EQ(v, -7);
}

// The browser opens on the best levels, without a button pressed; a later opening keeps the
// list the player last asked for.
TEST_F(Browser, OpensOnTheBestLevels) {
    Upload("Alpha");
    Upload("Beta");
    OpenBrowser();
    ASSERT_TRUE(StepUntil([&] { return Menu()->getLevelsCount() == 2; }));
    EXPECT_EQ(Menu()->lastKind, SearchLevelsMenu::ListKind::Best);
    Press("New Levels Button");
    ASSERT_TRUE(StepUntil([&] { return Menu()->lastKind == SearchLevelsMenu::ListKind::Newest; }));
    Menu()->Hide();
    StepUntil([] { return false; }, 0.3);
    Menu()->Show();
    StepUntil([] { return false; }, 0.5);
    EXPECT_EQ(Menu()->lastKind, SearchLevelsMenu::ListKind::Newest);
}

TEST_F(Browser, OneReportPerPlayerAndLevelAndTheRulesHoldItToo) {
    Upload("Alpha");
    OpenBrowser();
    Press("New Levels Button");
    ASSERT_TRUE(StepUntil([&] { return Menu()->getLevelsCount() == 1; }));
    {
        // Only a confirmed address reports.
        online::CDSContent level = *Menu()->getContent(0);
        std::optional<online::CDSMain::ReportResult> result;
        online::CDSMain::Instance->ReportContent(level, "broken",
                                                 [&](auto r) { result = r; });
        ASSERT_TRUE(StepUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, online::CDSMain::ReportResult::NotVerified);
    }
    ConfirmAddress("ann@example.com", "secret-1");
    Press("New Levels Button");
    ASSERT_TRUE(StepUntil([&] { return Menu()->getLevelsCount() == 1; }));
    online::CDSContent level = *Menu()->getContent(0);
    online::CDSMain* main = online::CDSMain::Instance;
    using R = online::CDSMain::ReportResult;
    auto report = [&](const std::string& reason) {
        std::optional<R> result;
        main->ReportContent(level, reason, [&](R r) { result = r; });
        EXPECT_TRUE(StepUntil([&] { return result.has_value(); }));
        return result.value_or(R::Failed);
    };
    EXPECT_EQ(report("nonsense"), R::Failed);
    EXPECT_EQ(report("broken"), R::Stored);
    EXPECT_EQ(report("spam"), R::AlreadyReported);

    // A client that skips the check is refused by the rules: no second report, no other
    // player's name, no reason outside the list, no level that does not exist.
    online::CDSUsersDatabase* db = main->modules.usersDatabase;
    std::string uid = online::CDSAuth::Instance->getUserID();
    auto write = [&](const std::string& path, nlohmann::json value) {
        bool ok = true, done = false;
        main->StartRoutine([](online::CDSUsersDatabase* d, std::string p, nlohmann::json v,
                              bool* ok, bool* done) -> Routine {
            co_await d->setValueTask(p, v, ok);
            *done = true;
        }(db, path, std::move(value), &ok, &done));
        EXPECT_TRUE(StepUntil([&] { return done; }));
        return ok;
    };
    nlohmann::json good = {{"reason", "spam"}, {"time", {{".sv", "timestamp"}}}};
    EXPECT_FALSE(write("reports/" + level.contentID + "/" + uid, good));
    EXPECT_FALSE(write("reports/" + level.contentID + "/someone-else", good));
    EXPECT_FALSE(write("reports/" + uid + "_nolevel/" + uid, good));
    nlohmann::json bad = {{"reason", "because"}, {"time", {{".sv", "timestamp"}}}};
    EXPECT_FALSE(write("reports/" + level.contentID + "/" + uid, bad));
    EXPECT_FALSE(write("reports/" + level.contentID + "/" + uid, nullptr))
        << "a report was taken back";
}

TEST_F(Browser, PlayingKeepsTheLevelInTheDownloadedListPlayableOfflineUntilRemoved) {
    Upload("Alpha");
    OpenBrowser();
    Press("New Levels Button");
    ASSERT_TRUE(StepUntil([&] { return Menu()->getLevelsCount() == 1; }));
    online::CDSContent level = *Menu()->getContent(0);
    Menu()->PlayLevel(level);
    ASSERT_TRUE(StepUntil([] { return !DownloadedLevels::List().empty(); }));
    auto kept = DownloadedLevels::List();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].contentID, level.contentID);
    EXPECT_EQ(kept[0].creatorName, "Ann");
    std::string folder = DownloadedLevels::FolderOf(level.contentID);
    EXPECT_TRUE(fs::exists(fs::path(folder) / "level_data.txt"));

    // With no backend at all the kept copy still goes to the temporary folder for the game.
    app_.reset();
    online_.reset();
    fs::remove_all(IOHelper::tempDirectory());
    ASSERT_TRUE(DownloadedLevels::CopyToTemp(level.contentID));
    fs::path temp = fs::path(IOHelper::tempDirectory()) / IOHelper::tempLevelName;
    EXPECT_TRUE(fs::exists(temp / "level_data.txt"));
    EXPECT_FALSE(fs::exists(temp / DownloadedLevels::kRecordFile));
    EXPECT_TRUE(DownloadedLevels::Remove(level.contentID));
    EXPECT_TRUE(DownloadedLevels::List().empty());
    // Ids that are not one plain name never reach the file system.
    for (const char* id : {"", ".", "..", "../levels", "a/b", "a\\b"})
        EXPECT_TRUE(DownloadedLevels::FolderOf(id).empty()) << id;
    EXPECT_FALSE(DownloadedLevels::Remove(".."));
}

TEST_F(Browser, OwnLevelsOfferUploadOnlyOnceWonAndShowTheDailyLimitFirst) {
    // Two levels on the device, one of them won.
    for (const char* name : {"Won", "Unwon"}) {
        fs::path folder = fs::path(IOHelper::levelsDirectory()) / name;
        fs::create_directories(folder);
        fs::copy(MakeLevel(name), folder, fs::copy_options::recursive);
    }
    fs::remove(fs::path(IOHelper::levelsDirectory()) / "Unwon" / "ready_to_upload");
    Upload("Earlier");
    Press("My Levels Button");
    StepUntil([] { return false; }, 0.3);
    OwnLevelsMenu* own = OwnLevelsMenu::Instance;
    ASSERT_EQ(own->levelNames.size(), 2u);
    EXPECT_FALSE(own->noLevelsUI->activeSelf());

    own->PrepareUploadLevel("Unwon", true);
    StepUntil([] { return false; }, 0.3);
    EXPECT_FALSE(own->confirmUploadMenu->isActive()) << "a level not won was offered for upload";
    EXPECT_TRUE(UIEditorNotification::Instance->isActive());

    own->PrepareUploadLevel("Won", true);
    ASSERT_TRUE(StepUntil([&] { return !own->confirmUploadMenu->detailText->text().empty(); }));
    EXPECT_EQ(own->confirmUploadMenu->detailText->text(), "Uploads left today: 9");
    EXPECT_NE(own->confirmUploadMenu->headerText->text().find("Won"), std::string::npos);
    own->confirmUploadMenu->Cancel();

    // Removing both, each after its question, leaves the empty panel.
    for (int k = 0; k < 2; ++k) {
        own->PrepareRemoveLevel(0);
        own->confirmRemoveMenu->Confirm();
    }
    EXPECT_TRUE(own->levelNames.empty());
    EXPECT_TRUE(own->noLevelsUI->activeSelf());
    EXPECT_TRUE(fs::is_empty(IOHelper::levelsDirectory()));
}

// The signed-in player of Browser, on a backend of the test's own whose clock can be moved on.
class DailyLimit : public Browser {
  protected:
    void ConnectBackend() override {
        backend::BackendConfig config;
        config.dataDir = dir_ / "backend";
        config.port = 0;
        config.apiKey = online::BackendConfig().apiKey;
        config.databaseClockOffsetMs = &clockOffsetMs_;
        backend_ = std::make_unique<backend::Backend>(config);
        std::string error;
        ASSERT_TRUE(backend_->Start(&error)) << error;
        online_ = std::make_unique<online::OnlineConnection>();
        online_->Start(dir_, online::BackendConfig::ForServer(backend_->baseUrl()));
        online_->service()->connectTimeoutMs = 2000;
        online_->service()->idleTimeoutMs = 2000;
    }
    void TearDown() override {
        app_.reset();
        online_.reset();
        backend_.reset();
        Browser::TearDown();
    }
    // The question's line once the service has told what the day leaves.
    std::string AllowanceShownFor(const std::string& level) {
        OwnLevelsMenu* own = OwnLevelsMenu::Instance;
        own->PrepareUploadLevel(level, true);
        EXPECT_TRUE(StepUntil([&] {
            return own->confirmUploadMenu->isActive() &&
                   !own->confirmUploadMenu->detailText->text().empty();
        }));
        return own->confirmUploadMenu->detailText->text();
    }
    std::atomic<int64_t> clockOffsetMs_{0};
    std::unique_ptr<backend::Backend> backend_;
};

// At the daily limit the question says nothing is left and how long to wait; once a day has
// passed since the last upload, the whole limit is there again and the upload goes through.
TEST_F(DailyLimit, TheOwnLevelsQuestionShowsTheWaitAtTheLimitAndTheWholeLimitADayLater) {
    online::CDSAuth::Instance->LoginWithEmail("ann@example.com", "secret-1");
    ASSERT_TRUE(StepUntil([] { return online::CDSMain::Instance->isLoggedIn(); }));
    for (int k = 0; k < 10; ++k)
        Upload("L" + std::to_string(k));
    fs::path folder = fs::path(IOHelper::levelsDirectory()) / "Won";
    fs::create_directories(folder);
    fs::copy(MakeLevel("Won"), folder, fs::copy_options::recursive);
    Press("My Levels Button");
    StepUntil([] { return false; }, 0.3);
    ASSERT_NE(OwnLevelsMenu::Instance, nullptr);

    const std::string atLimit = AllowanceShownFor("Won");
    const std::string head = "Uploads left today: 0\nThe next one is possible in ";
    ASSERT_EQ(atLimit.rfind(head, 0), 0u) << atLimit;
    // The wait of a day just begun (the uploads took some seconds of it).
    bool dayAhead = false;
    for (int64_t w = 86400 - 600; w < 86400 && !dayAhead; ++w)
        dayAhead = atLimit == head + UINotification::FormatWait(w);
    EXPECT_TRUE(dayAhead) << atLimit;
    OwnLevelsMenu::Instance->confirmUploadMenu->Cancel();

    clockOffsetMs_ = (86400 + 60) * 1000;
    EXPECT_EQ(AllowanceShownFor("Won"), "Uploads left today: 10");
    bool uploaded = false;
    online::CDSCallbackListener<const std::string&> f(
        online::CDSMain::Instance->onContentUploadFinished.get(),
        [&](const std::string&) { uploaded = true; });
    OwnLevelsMenu::Instance->confirmUploadMenu->Confirm();
    EXPECT_TRUE(StepUntil([&] { return uploaded; })) << online::CDSMain::Instance->lastFailure;
}

TEST_F(Browser, ALevelReportedByFivePlayersIsLeftOutOfTheLists) {
    Upload("Alpha");
    Upload("Beta");
    OpenBrowser();
    Press("New Levels Button");
    ASSERT_TRUE(StepUntil([&] { return Menu()->getLevelsCount() == 2; }));
    online::CDSContent beta = *Menu()->getContent(0);
    ASSERT_EQ(beta.contentName, "Beta");
    online::CDSMain* main = online::CDSMain::Instance;
    online::CDSAuth* auth = online::CDSAuth::Instance;
    using R = online::CDSMain::ReportResult;
    for (int k = 0; k < online::CDSMain::kHideReportCount; ++k) {
        // Each report by another player.
        auth->SignOut();
        bool registered = false;
        online::CDSCallbackListener<> r(auth->onRegistrationCompleted.get(),
                                        [&] { registered = true; });
        auth->RegisterWithEmail("p" + std::to_string(k) + "@example.com", "secret-1", "");
        ASSERT_TRUE(StepUntil([&] { return registered; }));
        ConfirmAddress("p" + std::to_string(k) + "@example.com", "secret-1");
        std::optional<R> result;
        main->ReportContent(beta, "spam", [&](R got) { result = got; });
        ASSERT_TRUE(StepUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, R::Stored);
        Press("New Levels Button");
        int expect = k + 1 < online::CDSMain::kHideReportCount ? 2 : 1;
        ASSERT_TRUE(StepUntil([&] { return Menu()->getLevelsCount() == expect; }))
            << "after report " << k + 1;
    }
    EXPECT_EQ(Menu()->getContent(0)->contentName, "Alpha");
}

// A record as the database might hold it.
online::CDSContent Record(int64_t index, std::string name, int64_t rank, int64_t sum, int64_t count) {
    online::CDSContent c;
    c.indexNumber = index;
    c.contentID = "u_" + std::to_string(index);
    c.contentName = std::move(name);
    c.creatorName = "Ann";
    c.rank = rank;
    c.rating = sum;
    c.ratingCount = count;
    return c;
}

std::vector<std::string> Names(const SearchLevelsMenu* menu) {
    std::vector<std::string> names;
    for (const auto& c : menu->contentList)
        names.push_back(c.contentName);
    return names;
}

TEST_F(Browser, TheSortSelectorOrdersTheShownResultAndTheRangePicksItsPlaces) {
    OpenBrowser();
    Dropdown* sort = Menu()->sortByDropdown;
    ASSERT_NE(sort, nullptr);
    ASSERT_EQ(sort->options.size(), 4u);
    EXPECT_EQ(sort->options[0], "Best first");
    // The best and newest lists set the selector to their own order.
    Press("New Levels Button");
    EXPECT_EQ(sort->value(), 1);
    Press("Best Levels Button");
    EXPECT_EQ(sort->value(), 0);
    StepUntil([] { return false; }, 0.3);

    // As the service answers the best list: ascending rank.
    Menu()->OnSearchFinished({Record(3, "delta", -2, 2, 2), Record(1, "Bravo", 1, 9, 3),
                              Record(4, "alpha", 4, 4, 1), Record(2, "Charlie", 7, 20, 4)});
    using V = std::vector<std::string>;
    EXPECT_EQ(Names(Menu()), (V{"Charlie", "alpha", "Bravo", "delta"}));
    // Each choice orders what is shown at once, with no request.
    struct Case {
        int option;
        V order;
    } cases[] = {
        {1, {"alpha", "delta", "Charlie", "Bravo"}},  // newest first
        {2, {"Charlie", "alpha", "Bravo", "delta"}},  // 5, 4 (one rating), 3, 1 stars
        {3, {"alpha", "Bravo", "Charlie", "delta"}},  // by name, letter case aside
        {0, {"Charlie", "alpha", "Bravo", "delta"}},
    };
    for (const Case& c : cases) {
        sort->SetValue(c.option);
        EXPECT_EQ(Names(Menu()), c.order) << c.option;
    }

    // Places 2 to 3 of that order; a range typed backwards is the same; place 0 is place 1.
    struct Range {
        const char *from, *to;
        int storedFrom, storedTo;
        V shown;
    } ranges[] = {
        {"2", "3", 2, 3, {"alpha", "Bravo"}},
        {"3", "2", 2, 3, {"alpha", "Bravo"}},
        {"0", "1", 1, 1, {"Charlie"}},
        {"4", "2147483647", 4, 2147483647, {"delta"}},
        {"x", "3", 4, 2147483647, {"delta"}},  // not a number: nothing changes
        {"2", "99999999999", 4, 2147483647, {"delta"}},  // past 32 bits: not a number either
        {"\x01\x1b[2J", "\xff", 4, 2147483647, {"delta"}},
        {"-5", "2", 1, 2, {"Charlie", "alpha"}},
        {"9", "12", 9, 12, {}},
    };
    for (const Range& r : ranges) {
        Menu()->fromLevelInputField->SetText(r.from);
        Menu()->toLevelInputField->SetText(r.to);
        Menu()->ToPageInputSubmitEvent(r.to);
        EXPECT_EQ(Menu()->currentFromValue, r.storedFrom) << r.from << " " << r.to;
        EXPECT_EQ(Menu()->currentToValue, r.storedTo) << r.from << " " << r.to;
        EXPECT_EQ(Menu()->fromLevelInputField->text(), std::to_string(r.storedFrom));
        EXPECT_EQ(Names(Menu()), r.shown) << r.from << " " << r.to;
    }
    EXPECT_TRUE(Menu()->levelsNotFoundUI->activeSelf());
    // Opened again: the whole result, 1 to 100.
    Menu()->HideImmediate();
    Menu()->Show();
    EXPECT_EQ(Menu()->fromLevelInputField->text(), "1");
    EXPECT_EQ(Menu()->toLevelInputField->text(), "100");
    EXPECT_EQ(Names(Menu()).size(), 4u);
    EXPECT_FALSE(Menu()->levelsNotFoundUI->activeSelf());

    // Equal averages: the level more players rated comes first, whatever the service's order.
    Menu()->OnSearchFinished({Record(5, "Few", 0, 8, 2), Record(6, "Many", 0, 24, 6), Record(7, "One", 0, 4, 1)});
    sort->SetValue(2);
    EXPECT_EQ(Names(Menu()), (V{"Many", "Few", "One"}));

    // Records with hostile fields sort and show: a megabyte of name, control characters, bytes
    // that are not UTF-8, statistics far out of range.
    Menu()->OnSearchFinished({Record(1, std::string(1 << 20, 'z'), INT64_MAX, INT64_MAX, 1),
                              Record(-5, "\x01\x1b[2J\xff\xfe", INT64_MIN, -7, -3),
                              Record(INT64_MAX, "", 0, 5, 0)});
    for (int option : {0, 1, 2, 3}) {
        sort->SetValue(option);
        ASSERT_EQ(Menu()->getLevelsCount(), 3);
    }
    StepUntil([] { return false; }, 0.3);
    EXPECT_NE(CellOf(0), nullptr);
    Press("New Levels Button");
    EXPECT_TRUE(StepUntil([&] { return Menu()->getLevelsCount() == 0; }));
}

TEST_F(Browser, ATappedPreviewGrowsToTheMiddleAndBackAndTapsMeanwhileDoNothing) {
    Upload("Alpha");
    OpenBrowser();
    Press("New Levels Button");
    ASSERT_TRUE(StepUntil([&] { return CellOf(0) && CellOf(0)->previewImage->gameObject().activeSelf(); }));
    PreviewZoomer* zoom = Menu()->previewZoomer;
    ASSERT_NE(zoom, nullptr);
    EXPECT_FALSE(zoom->isShown());
    RectTransform& picture = zoom->zoomImage->rectTransform();
    Image* preview = CellOf(0)->previewImage;
    Vec2 start = preview->rectTransform().position();

    preview->gameObject().GetComponent<Button>()->Press();
    EXPECT_TRUE(zoom->isShown());
    EXPECT_TRUE(zoom->isZooming);
    EXPECT_EQ(zoom->zoomImage->sprite, preview->sprite);
    EXPECT_NEAR(picture.position().x, start.x, 1);
    EXPECT_NEAR(picture.position().y, start.y, 1);
    // A quarter of a second of frames: half way.
    for (int frame = 0; frame < 15; ++frame) {
        clock_.Advance(1.0 / 60);
        app_->Step();
    }
    ASSERT_TRUE(zoom->isZooming);
    Vec2 half = picture.size();
    EXPECT_GT(half.x, 150);
    // Taps while it moves: another preview, the shade.
    Menu()->OnLevelPreviewZoomIn(preview);
    zoom->ZoomOut();
    EXPECT_TRUE(zoom->isZooming);
    ASSERT_TRUE(StepUntil([&] { return !zoom->isZooming; }, 20));
    EXPECT_GT(picture.size().x, half.x);
    EXPECT_NEAR(picture.size().x, 150 * zoom->reachedFactor(), 0.5);
    EXPECT_NEAR(zoom->reachedFactor(), 5, 0.01);  // 1280 x 720 has room for five times
    EXPECT_NEAR(picture.anchoredPosition.x, 0, 0.01);
    EXPECT_NEAR(picture.anchoredPosition.y, 0, 0.01);

    // A tap on the shade takes it back where it came from, then the browser is there again.
    zoom->blockMenu->gameObject().GetComponent<Button>()->Press();
    EXPECT_TRUE(zoom->isZooming);
    ASSERT_TRUE(StepUntil([&] { return !zoom->isZooming; }, 20));
    EXPECT_FALSE(zoom->isShown());
    EXPECT_NEAR(picture.position().x, start.x, 1);
    EXPECT_NEAR(picture.size().x, 150, 0.5);

    // A cell without a picture (a preview that never came) enlarges nothing.
    preview->sprite = nullptr;
    Menu()->OnLevelPreviewZoomIn(preview);
    EXPECT_FALSE(zoom->isShown());
}

TEST_F(Browser, HostilePreviewsAndSearchTextsLeaveTheScreenUsable) {
    // A preview that is not a JPEG, and one far past the size a preview may have.
    Upload("Alpha");
    online::CDSMain* main = online::CDSMain::Instance;
    for (auto [name, body] :
         {std::pair<std::string, std::string>{"Text", "<html>no picture</html>"},
          {"Huge", "\xff\xd8\xff" + std::string(3 << 20, 'x')}}) {
        std::string folder = MakeLevel(name);
        test::WriteAll(fs::path(folder) / "Preview.jpg", body);
        bool done = false;
        online::CDSCallbackListener<const std::string&> f(main->onContentUploadFinished.get(),
                                                          [&](const std::string&) { done = true; });
        main->UploadContent(folder, name, "Preview");
        ASSERT_TRUE(StepUntil([&] { return done; })) << main->lastFailure;
    }
    OpenBrowser();
    Press("New Levels Button");
    ASSERT_TRUE(StepUntil([&] { return Menu()->getLevelsCount() == 3; }));
    StepUntil([] { return false; }, 1.5);
    for (int i = 0; i < 2; ++i) {
        CDSContentItem* cell = CellOf(i);
        ASSERT_NE(cell, nullptr);
        EXPECT_FALSE(cell->previewImage->gameObject().activeSelf()) << i;
        EXPECT_TRUE(cell->noPreviewBG->gameObject().activeSelf()) << i;
        EXPECT_FALSE(IOHelper::isPreviewCached(Menu()->getContent(i)->contentID)) << i;
    }
    EXPECT_TRUE(CellOf(2)->previewImage->gameObject().activeSelf());

    // Search texts of any script and length, with control characters and key characters.
    for (std::string text : {std::string("\x01\x02\t/.$#[]?&=%"), std::string(5000, 'a'),
                             std::string("Ледяная"), std::string("\xff\xfe")}) {
        Menu()->searchInputField->SetTextWithoutNotify(text);
        Menu()->StartSearch();
        StepUntil([] { return false; }, 0.5);
        if (UINotification::Instance->isActive())
            UINotification::Instance->HideImmediate();
    }
    Press("New Levels Button");
    EXPECT_TRUE(StepUntil([&] { return Menu()->getLevelsCount() == 3; }))
        << "the browser is not usable after hostile searches";
}

TEST(AccountChecks, FirstBrokenRuleWinsAndTextsAreTakenAsTyped) {
    using K = online::CDSMessages::EventType;
    struct Case {
        const char *email, *password, *retyped;
        std::optional<K> login, registration, reset;
    } cases[] = {
        {"", "", "", K::MissingEmail, K::MissingEmail, K::MissingEmail},
        {"ann@example", "x", "x", K::InvalidEmail, K::InvalidEmail, K::InvalidEmail},
        {"ann.example.com", "x", "x", K::InvalidEmail, K::InvalidEmail, K::InvalidEmail},
        {"ann@example.com", "", "", K::MissingPassword, K::MissingPassword, std::nullopt},
        {"ann@example.com", "secret", "secreT", std::nullopt, K::PasswordMismatch, std::nullopt},
        {"ann@example.com", "secret ", "secret", std::nullopt, K::PasswordMismatch, std::nullopt},
        {"ann@example.com", "secret", "secret", std::nullopt, std::nullopt, std::nullopt},
        {" ann@example.com", "p", "p", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.email) + " / " + c.password + " / " + c.retyped);
        EXPECT_EQ(LoginWithEmailMenu::Check(c.email, c.password), c.login);
        EXPECT_EQ(RegistrationMenu::Check(c.email, c.password, c.retyped), c.registration);
        EXPECT_EQ(ResetPasswordMenu::Check(c.email), c.reset);
    }
}

class AccountScreens : public OnlineScenes {
  protected:
    void SetUp() override {
        OnlineScenes::SetUp();
        Connect();
        OpenMenu();
        ASSERT_TRUE(StepUntil([] { return online::CDSAuth::Instance != nullptr; }));
        StepUntil([] { return false; }, 0.3);
    }
    template <class T>
    T* Get(const char* name) {
        GameObject* g = app_->activeScene()->Find(name);
        return g ? g->GetComponent<T>() : nullptr;
    }
    void Press(const char* name) {
        Button* b = Get<Button>(name);
        ASSERT_NE(b, nullptr) << name;
        b->Press();
        StepUntil([] { return false; }, 0.3);
    }
    bool Shown(const char* name) {
        GameObject* g = app_->activeScene()->Find(name);
        return g && g->GetComponent<CanvasGroup>()->blocksRaycasts;
    }
};

TEST_F(AccountScreens, RegistrationRefusesBadInputThenWaitsForTheVerifiedAddress) {
    Press("Account Button");
    EXPECT_TRUE(Shown("Sign In Method Menu"));
    Press("Create Account Button");
    ASSERT_TRUE(Shown("Registration Menu"));
    // Both passwords empty: a missing password, not a mismatch; nothing is sent.
    Get<InputField>("Registration Email Input")->SetText("ann@example.com");
    Press("Registration Submit Button");
    EXPECT_TRUE(UINotification::Instance->isActive());
    EXPECT_EQ(UINotification::Instance->notificationText->text(),
              Localization::Get("CDS/MissingPassword"));
    EXPECT_FALSE(online::CDSService::Instance->currentUser().has_value());
    UINotification::Instance->HideImmediate();

    // An empty nickname is sent (the default one is then used).
    Get<InputField>("Registration Password Input")->SetText("secret-1");
    Get<InputField>("Registration Password Retype Input")->SetText("secret-1");
    Press("Registration Submit Button");
    ASSERT_TRUE(StepUntil([&] { return Shown("Email Verification Menu"); }));
    auto* resend = Get<Button>("Resend Email Button");
    EXPECT_FALSE(resend->interactable);
    EXPECT_NE(Get<Text>("Email Verification Text")->text().find("ann@example.com"),
              std::string::npos);
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            clock_.Advance(1.0 / 60);
            app_->Step();
        }
    };
    frames(4 * 60);
    EXPECT_FALSE(resend->interactable) << "usable before 5 s";
    frames(60 + 10);
    EXPECT_TRUE(resend->interactable) << "the resend button stays unusable after 5 s";
    EXPECT_FALSE(online::CDSMain::Instance->isLoggedIn());

    // The link followed elsewhere: the watch sees it, the registration completes.
    ASSERT_TRUE(FollowVerificationLink());
    ASSERT_TRUE(StepUntil([&] { return !Shown("Email Verification Menu"); }, 15));
    EXPECT_FALSE(Shown("Registration Menu"));
    ASSERT_TRUE(StepUntil([] { return online::CDSMain::Instance->isLoggedIn(); }));
    // Back where the sign-in was asked for, with the account window.
    EXPECT_TRUE(StepUntil([&] { return Shown("Account Window") && Shown("Main Menu"); }, 20));
    EXPECT_FALSE(online::CDSPrefs::GetNickname().empty());
}

TEST_F(AccountScreens, NicknameSubmitRestoresAnEmptyTextAndSendsOnlyAChange) {
    online::CDSPrefs::SetNickname("Ann");
    auto* settings = Get<AccountSettingsMenu>("Account Settings Menu");
    ASSERT_NE(settings, nullptr);
    settings->Show();
    auto* field = Get<InputField>("Account Nickname Input");
    EXPECT_EQ(field->text(), "Ann");
    bool started = false;
    online::CDSCallbackListener<> l(online::CDSAuth::Instance->onUpdateProfileStarted.get(),
                                    [&] { started = true; });
    field->SetTextWithoutNotify("");
    settings->ChangeNicknameSubmitInput("");
    EXPECT_EQ(field->text(), "Ann");
    settings->ChangeNicknameSubmitInput("Ann");
    StepUntil([] { return false; }, 0.2);
    EXPECT_FALSE(started);
    settings->ChangeNicknameSubmitInput("Anna");
    EXPECT_EQ(online::CDSPrefs::GetNickname(), "Anna");
}

// Close keeps a new name typed without Enter (as Enter does); an emptied field keeps the old.
TEST_F(AccountScreens, CloseAppliesANewNicknameTypedWithoutEnter) {
    online::CDSPrefs::SetNickname("Ann");
    auto* settings = Get<AccountSettingsMenu>("Account Settings Menu");
    ASSERT_NE(settings, nullptr);
    settings->Show();
    StepUntil([] { return false; }, 0.3);
    bool started = false;
    online::CDSCallbackListener<> l(online::CDSAuth::Instance->onUpdateProfileStarted.get(),
                                    [&] { started = true; });
    Get<InputField>("Account Nickname Input")->SetText("Annabel");
    Press("Account Settings Close Button");
    EXPECT_FALSE(Shown("Account Settings Menu"));
    EXPECT_EQ(online::CDSPrefs::GetNickname(), "Annabel");
    EXPECT_TRUE(started);
    settings->Show();
    StepUntil([] { return false; }, 0.3);
    Get<InputField>("Account Nickname Input")->SetText("");
    Press("Account Settings Close Button");
    EXPECT_EQ(online::CDSPrefs::GetNickname(), "Annabel");
}

// The corner's rank caption follows a language picked while it is shown.
TEST_F(AccountScreens, TheCornersRankFollowsALanguageSwitch) {
    auto* window = UIAccountWindow::Instance;
    ASSERT_NE(window, nullptr);
    window->OnLoggedIn();
    StepUntil([] { return false; }, 0.3);
    Localization::SetLanguage("Russian");
    StepUntil([] { return false; }, 0.1);
    EXPECT_EQ(window->rankText->text().rfind(Localization::Get("RANK") + ":", 0), 0u)
        << window->rankText->text();
    Localization::SetLanguage("English");
}

TEST_F(AccountScreens, TheAccountWindowOpensCollapsedAfterARestartWhenItWasCollapsed) {
    auto* window = UIAccountWindow::Instance;
    ASSERT_NE(window, nullptr);
    window->OnLoggedIn();
    EXPECT_TRUE(window->rootObject->activeSelf());
    window->ToggleWindowVisibility();
    EXPECT_FALSE(window->rootObject->activeSelf());
    app_.reset();
    OpenMenu();
    StepUntil([] { return UIAccountWindow::Instance != nullptr; });
    UIAccountWindow::Instance->OnLoggedIn();
    EXPECT_FALSE(UIAccountWindow::Instance->rootObject->activeSelf());
    EXPECT_EQ(UIAccountWindow::Instance->showHideButtonIcon->text(), "+");
}

// A player with an account who is signed out, in the menu scene.
class SignedOut : public AccountScreens {
  protected:
    void SetUp() override {
        AccountScreens::SetUp();
        RegisterAnn();
        online::CDSAuth::Instance->SignOut();
        ASSERT_TRUE(StepUntil([] { return !online::CDSMain::Instance->isLoggedIn(); }));
        StepUntil([] { return false; }, 0.3);
    }
    // Signs in through the sign-in method menu and the e-mail sign-in menu, as the player does.
    void SignInThroughTheMenus() {
        ASSERT_TRUE(Shown("Sign In Method Menu"));
        online::CDSAuth::Instance->emailActivationEnabled = false;
        Press("Sign In Email Button");
        ASSERT_TRUE(Shown("Email Sign In Menu"));
        Get<InputField>("Sign In Email Input")->SetText("ann@example.com");
        Get<InputField>("Sign In Password Input")->SetText("secret-1");
        Press("Sign In Submit Button");
        ASSERT_TRUE(StepUntil([] { return online::CDSMain::Instance->isLoggedIn(); }));
        StepUntil([] { return false; }, 0.4);
        EXPECT_FALSE(Shown("Email Sign In Menu"));
        EXPECT_FALSE(Shown("Sign In Method Menu"));
    }
};

// Every list of the browser asks a signed-out player to sign in instead of failing; the
// invitation leads to the sign-in screens and back to the browser, which then lists.
TEST_F(SignedOut, TheBrowserInvitesToSignInAndComesBackSignedIn) {
    Press("Online Levels Button");
    ASSERT_TRUE(Shown("Online Levels Menu"));
    GameObject* invitation = SearchLevelsMenu::Instance->signInInvitation;
    ASSERT_NE(invitation, nullptr);
    EXPECT_TRUE(invitation->activeInHierarchy());
    for (const char* button :
         {"Best Levels Button", "New Levels Button", "Search Button", "Random Level Button"}) {
        SCOPED_TRACE(button);
        Press(button);
        StepUntil([] { return false; }, 0.3);
        EXPECT_FALSE(NoticeShown()) << UINotification::Instance->notificationText->text();
        EXPECT_TRUE(invitation->activeInHierarchy());
        EXPECT_FALSE(SearchLevelsMenu::Instance->levelsNotFoundUI->activeSelf());
    }
    EXPECT_NE(Get<Text>("Browser Sign In Text")->text().find("Sign in"), std::string::npos);

    Press("Browser Sign In Button");
    EXPECT_FALSE(Shown("Online Levels Menu"));
    EXPECT_EQ(online::CDSAuth::Instance->redirectMenu, SearchLevelsMenu::Instance);
    SignInThroughTheMenus();
    EXPECT_TRUE(Shown("Online Levels Menu"));
    EXPECT_FALSE(invitation->activeInHierarchy());
    Press("New Levels Button");
    EXPECT_TRUE(StepUntil([] {
        SearchLevelsMenu* m = SearchLevelsMenu::Instance;
        return m->getLevelsCount() > 0 || m->levelsNotFoundUI->activeSelf();
    })) << "the list was not asked for";
    EXPECT_FALSE(NoticeShown());
}

// The editor's upload while signed out: the sign-in screens over the editor, nothing sent;
// after the sign-in the player is back in the editor, and the same button asks the own-levels
// list's question with what the day leaves: no sends nothing, yes uploads.
TEST_F(SignedOut, TheEditorsUploadSignsInFirstThenAsksThenUploadsFromTheEditor) {
    SettingsStore::SetInt("first_enemy", 1);  // no hint box over the editor
    CellMap cells;
    cells.Add({3, 7}, std::make_shared<ObjectData>(5, 0));
    std::string folder = IOHelper::levelsDirectory() + "Fort/";
    ASSERT_TRUE(LevelFolder::Save(folder, cells, {}, {}));
    test::WriteAll(folder + "Preview.jpg", PreviewJpeg());
    IOHelper::SetLevelReadyToUpload("Fort", true);
    GamePrefs::SetLevelName("Fort");
    SceneLoader::Instance->Load(SceneLoader::LEVEL_EDITOR);
    ASSERT_TRUE(StepUntil([] {
        return LevelEditor::Instance && online::CDSMain::Instance && SceneLoader::Instance &&
               !SceneLoader::Instance->loadingMenu->isActive();
    }));
    ASSERT_TRUE(LevelEditor::Instance->IsSaved());
    int started = 0;
    online::CDSCallbackListener<const std::string&> s(
        online::CDSMain::Instance->onContentUploadStarted.get(),
        [&](const std::string&) { ++started; });

    Press("Editor Menu Button");
    Press("Upload Button");
    EXPECT_TRUE(Shown("Sign In Method Menu"));
    EXPECT_EQ(online::CDSAuth::Instance->redirectMenu, nullptr);
    EXPECT_EQ(started, 0);
    EXPECT_FALSE(NoticeShown()) << UINotification::Instance->notificationText->text();
    SignInThroughTheMenus();
    EXPECT_EQ(app_->activeScene()->name(), SceneLoader::LEVEL_EDITOR);
    EXPECT_EQ(OwnLevelsMenu::Instance, nullptr);

    bool uploaded = false;
    std::string name;
    online::CDSCallbackListener<const std::string&> f(
        online::CDSMain::Instance->onContentUploadFinished.get(), [&](const std::string& n) {
            uploaded = true;
            name = n;
        });
    ConfirmationMenu* question = LevelEditor::Instance->confirmUploadMenu;
    ASSERT_NE(question, nullptr);
    EXPECT_FALSE(Shown("Confirm Upload Menu"));
    Press("Editor Menu Button");
    Press("Upload Button");
    ASSERT_TRUE(Shown("Confirm Upload Menu"));
    EXPECT_EQ(question->headerText->text(), "Upload level\nFort to the server?");
    ASSERT_TRUE(StepUntil([&] { return !question->detailText->text().empty(); }));
    EXPECT_EQ(question->detailText->text(), "Uploads left today: 10");
    Press("Confirm Upload Menu No Button");
    EXPECT_FALSE(Shown("Confirm Upload Menu"));
    StepUntil([] { return false; }, 0.5);
    EXPECT_EQ(started, 0) << "the answer no sent the level";
    EXPECT_EQ(app_->activeScene()->name(), SceneLoader::LEVEL_EDITOR);

    Press("Editor Menu Button");
    Press("Upload Button");
    ASSERT_TRUE(Shown("Confirm Upload Menu"));
    EXPECT_EQ(started, 0) << "sent before the answer";
    Press("Confirm Upload Menu Yes Button");
    ASSERT_TRUE(StepUntil([&] { return uploaded; })) << online::CDSMain::Instance->lastFailure;
    EXPECT_EQ(started, 1);
    EXPECT_EQ(name, "Fort");
}

// The game's service run as a server of its own, stopped and started again on its port: the
// service going down and coming back under a player who is signed in.
class ServiceDown : public AccountScreens {
  protected:
    void SetUp() override {
        OnlineScenes::SetUp();
        StartService();
        test::WriteAll(dir_ / "online.json", "{\"server\": \"" + server_->baseUrl() + "\"}");
        Connect(dir_ / "online.json");
        OpenMenu();
        ASSERT_TRUE(StepUntil([] { return online::CDSAuth::Instance != nullptr; }));
        StepUntil([] { return false; }, 0.3);
    }
    void TearDown() override {
        OnlineScenes::TearDown();
        server_.reset();
    }
    void StartService() {
        backend::BackendConfig config;
        config.dataDir = dir_ / "backend";
        config.port = port_;
        config.apiKey = online::BackendConfig().apiKey;
        server_ = std::make_unique<backend::Backend>(config);
        std::string error;
        ASSERT_TRUE(server_->Start(&error)) << error;
        port_ = server_->port();
    }
    void StopService() { server_.reset(); }
    // Ann's account with its address confirmed, signed in and shown in the corner.
    void SignInAnn() {
        RegisterAnn();
        ConfirmAddress("ann@example.com", "secret-1");
        ASSERT_TRUE(StepUntil([&] { return Shown("Account Window"); }));
    }
    // The program starts again over the same data dir, the service down or up.
    void Restart() {
        app_.reset();
        online_.reset();
        Connect(dir_ / "online.json");
        OpenMenu();
    }
    std::string Notice() const { return UINotification::Instance->notificationText->text(); }
    std::string CornerName() {
        return Get<Text>("Account Window Name") ? Get<Text>("Account Window Name")->text() : "";
    }
    static std::string Unreachable() { return Localization::Get("CDS/ServiceUnreachable"); }

    std::unique_ptr<backend::Backend> server_;
    uint16_t port_ = 0;
};

// Signed in on an earlier run, the service down at this start: the notice says the service
// cannot be reached (and not the generic failure), the corner keeps the name, the browser lists
// nothing but offers no sign-in, and an upload is told unreachable instead of sending the player
// to the sign-in screens. Once the service is back the check completes by itself and the player
// is still signed in; the browser then lists.
TEST_F(ServiceDown, ASignedInPlayerStaysSignedInWhileTheServiceIsDownAndCarriesOnWhenItReturns) {
    SignInAnn();
    std::string uid = online::CDSAuth::Instance->getUserID();
    StopService();
    Restart();
    ASSERT_TRUE(StepUntil(NoticeShown, 10)) << "no notice for a service that is down";
    EXPECT_EQ(Notice(), Unreachable());
    EXPECT_NE(Notice(), Localization::Get("CDS/DefaultAuthError"));
    EXPECT_TRUE(online::CDSMain::Instance->isLoggedIn());
    EXPECT_EQ(online::CDSAuth::Instance->getUserID(), uid);
    EXPECT_TRUE(StepUntil([&] { return Shown("Account Window"); }, 5));
    EXPECT_EQ(CornerName(), "Ann");
    UINotification::Instance->HideImmediate();

    // The browser: no invitation to sign in; its list is told unreachable.
    Press("Online Levels Button");
    ASSERT_TRUE(Shown("Online Levels Menu"));
    EXPECT_FALSE(SearchLevelsMenu::Instance->signInInvitation->activeInHierarchy());
    Press("New Levels Button");
    ASSERT_TRUE(StepUntil(NoticeShown, 10));
    EXPECT_EQ(Notice(), Unreachable());
    EXPECT_FALSE(SearchLevelsMenu::Instance->signInInvitation->activeInHierarchy());
    EXPECT_FALSE(Shown("Sign In Method Menu"));
    UINotification::Instance->HideImmediate();

    // Upload, Yes: the notice, never the sign-in screens; nothing is left waiting.
    fs::path folder = fs::path(IOHelper::levelsDirectory()) / "Hill";
    fs::create_directories(folder);
    for (const char* f : {"level_data.txt", "ObjectParams.txt", "Prefs.txt", "ready_to_upload"})
        test::WriteAll(folder / f, "x");
    test::WriteAll(folder / "Preview.jpg", PreviewJpeg());
    Press("Create Level Button");
    OwnLevelsMenu* own = OwnLevelsMenu::Instance;
    ASSERT_NE(own, nullptr);
    own->PrepareUploadLevel("Hill", true);
    StepUntil([] { return false; }, 0.3);
    ASSERT_TRUE(own->confirmUploadMenu->isActive());
    own->confirmUploadMenu->Confirm();
    ASSERT_TRUE(StepUntil(NoticeShown, 10));
    EXPECT_EQ(Notice(), Unreachable());
    StepUntil([] { return false; }, 0.5);
    EXPECT_EQ(Notice(), Unreachable()) << "replaced by another notice";
    EXPECT_FALSE(Shown("Sign In Method Menu"));
    EXPECT_FALSE(Shown("Email Sign In Menu"));
    EXPECT_FALSE(UILoadingScreen::Instance->isActive());
    UINotification::Instance->HideImmediate();

    // The service is back: the start-up check finds it, the session holds, the lists come.
    StartService();
    ASSERT_TRUE(StepUntil([&] { return online::CDSService::Instance->confirmedUid == uid; }, 90))
        << "the service was not asked again";
    EXPECT_TRUE(online::CDSMain::Instance->isLoggedIn());
    EXPECT_FALSE(Shown("Sign In Method Menu"));
    own->BackButtonClickEvent();
    StepUntil([] { return false; }, 0.3);
    Press("Online Levels Button");
    Press("New Levels Button");
    EXPECT_TRUE(StepUntil([] {
        SearchLevelsMenu* m = SearchLevelsMenu::Instance;
        return m->getLevelsCount() > 0 || m->levelsNotFoundUI->activeSelf();
    })) << "the list was not answered once the service was back";
    EXPECT_FALSE(NoticeShown()) << Notice();
}

// Right after a start with a kept session, before the service has answered, Account opens the
// player's account screen: the corner and the button never disagree on who is signed in.
TEST_F(ServiceDown, AccountRightAfterAStartWithAKeptSessionOpensTheAccountScreen) {
    SignInAnn();
    for (bool up : {true, false}) {
        SCOPED_TRACE(up ? "the service up" : "the service down");
        if (!up)
            StopService();
        Restart();
        StepUntil([] { return false; }, 0.1);
        Press("Account Button");
        StepUntil([] { return false; }, 0.3);
        EXPECT_TRUE(Shown("Account Settings Menu"));
        EXPECT_FALSE(Shown("Sign In Method Menu"));
        if (UINotification::Instance)
            UINotification::Instance->HideImmediate();
    }
}

// A new account registered while another is signed in: the corner never names the account
// before; once the new address is confirmed it names the new one, and after a restart (with the
// service down, even) the new account is still signed in.
TEST_F(ServiceDown, ANewAccountReplacesTheCornersNameAndItsConfirmedAddressSurvivesARestart) {
    SignInAnn();
    EXPECT_EQ(CornerName(), "Ann");
    std::string bob;
    {
        online::CDSAuth* auth = online::CDSAuth::Instance;
        auth->emailActivationEnabled = true;
        bool made = false;
        online::CDSCallbackListener<> r(auth->onRegistrationCompleted.get(), [&] { made = true; });
        auth->RegisterWithEmail("bob@example.com", "secret-2", "Bob");
        bool annSeen = false;
        ASSERT_TRUE(StepUntil([&] {
            annSeen =
                annSeen || (Get<CanvasGroup>("Account Window")->alpha > 0 && CornerName() == "Ann");
            return made && Shown("Email Verification Menu");
        }));
        EXPECT_FALSE(annSeen) << "the corner named the account before while registering";
        EXPECT_FALSE(online::CDSMain::Instance->isLoggedIn()) << "still signed in as Ann";
        ASSERT_TRUE(FollowVerificationLink("bob@example.com"));
        ASSERT_TRUE(StepUntil([] { return online::CDSMain::Instance->isLoggedIn(); }, 15));
        ASSERT_TRUE(StepUntil([&] { return Shown("Account Window"); }));
        EXPECT_EQ(CornerName(), "Bob");
        bob = online::CDSAuth::Instance->getUserID();
    }  // the listener goes before the scene it listens to

    for (bool down : {false, true}) {
        SCOPED_TRACE(down ? "service down" : "service up");
        if (down)
            StopService();
        Restart();
        ASSERT_TRUE(StepUntil(
            [] { return online::CDSMain::Instance && online::CDSMain::Instance->isLoggedIn(); },
            10))
            << "signed out by the restart";
        EXPECT_EQ(online::CDSAuth::Instance->getUserID(), bob);
        ASSERT_TRUE(StepUntil([&] { return Shown("Account Window"); }, 5));
        EXPECT_EQ(CornerName(), "Bob");
        EXPECT_FALSE(Shown("Sign In Method Menu"));
    }
}

}  // namespace
}  // namespace vh

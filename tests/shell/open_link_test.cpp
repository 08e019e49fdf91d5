// A shared level opened from a web link: the link's reading, the command line that hands it
// over, and the menu scene that downloads the level over a real embedded backend.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "backend/backend.h"
#include "engine/core/application.h"
#include "engine/core/clock.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/io/app_dir.h"
#include "engine/io/jpeg.h"
#include "engine/io/settings_store.h"
#include "engine/loc/localization.h"
#include "engine/ui/recycling_list.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_system.h"
#include "level/io_helper.h"
#include "online/cds_auth.h"
#include "online/cds_main.h"
#include "online/cds_online.h"
#include "shell/command_line.h"
#include "shell/game_scenes.h"
#include "shell/main_menu.h"
#include "shell/open_link.h"
#include "test_files.h"
#include "ui/cds_ui_menu_manager.h"
#include "ui/downloaded_levels.h"
#include "ui/own_levels_menu.h"
#include "ui/scene_loader.h"
#include "ui/ui_notification.h"

namespace vh {
namespace {

namespace fs = std::filesystem;
using OpenLink::ParseLevelLink;

// Checks links to shared levels at three depths: parsing alone, the command line that picks a link
// out of its arguments, and the real menu scene stepped against an embedded backend. The scene
// tests publish a level as Ann, store a link with SetPending, load the menu scene and step until
// the flow on the "Open Link" object reaches the state they expect. They then compare that state,
// the notice, the visible menu and the downloaded levels. The pending link, settings, localization
// and online singletons are global, so the fixture builds them in a fixed order and clears them
// after each test.
const std::string kUid = "Zx81AbCdEfGhIjKlMnOpQrStUv01";  // an account id as the backend makes

// Every row compares the whole optional, so an accepted link must also yield the exact decoded id.
// The two parts of an id follow different rules: "a_x-y_z" passes because the hyphen and second
// underscore fall in the name, while "a-b_C" is refused because the hyphen falls in the creator's
// part.
TEST(LevelLink, OnlyOneContentIdAfterTheSchemeAndLevelIsTaken) {
    struct Case {
        std::string link;
        std::optional<std::string> id;  // nothing: refused
    };
    const std::string base = "varnhold://level/";
    // Decoding happens exactly once: "a_B%2520" becomes "a_B%20" and stays so, where a second pass
    // would give a trailing space. In the last row the name alone has kMaxLinkBytes bytes, so with
    // the 17 bytes of the base and the 2 of "a_" the link is 19 bytes over its limit.
    const std::vector<Case> cases = {
        // As the gallery writes them: unreserved characters kept, the rest %XX.
        {base + kUid + "_Alpha", kUid + "_Alpha"},
        {base + "maker3_Rated%20Map", "maker3_Rated Map"},
        {base + "a_x-y_z", "a_x-y_z"},
        {base + "a_%D0%9A%D1%80%D0%B5%D0%BF%D0%BE%D1%81%D1%82%D1%8C", "a_Крепость"},
        {base + "a_%d0%9a", "a_К"},
        {"VARNHOLD://level/a_B", "a_B"},  // a scheme in any case
        // Wrong scheme or shape.
        {"", std::nullopt},
        {"varnhold://", std::nullopt},
        {"varnhold://level/", std::nullopt},
        {"varnhold://level", std::nullopt},
        {"varnhold:level/a_B", std::nullopt},
        {"varnhold:/level/a_B", std::nullopt},
        {"varnhold://LEVEL/a_B", std::nullopt},
        {"varnhold://levels/a_B", std::nullopt},
        {"varnhold://user@level/a_B", std::nullopt},
        {"https://level/a_B", std::nullopt},
        {"http://127.0.0.1:9000/gallery/level/a_B", std::nullopt},
        {"varnhold-x://level/a_B", std::nullopt},
        {" varnhold://level/a_B", std::nullopt},
        {"varnhold://level/a_B ", std::nullopt},
        // Extra path, query, fragment.
        {base + "a_B/", std::nullopt},
        {base + "a_B/files", std::nullopt},
        {base + "/a_B", std::nullopt},
        {base + "a_B?x=1", std::nullopt},
        {base + "a_B#top", std::nullopt},
        {base + "a_B;x", std::nullopt},
        // Percent-encoding that is broken, or hides what the id may not hold.
        {base + "a_B%", std::nullopt},
        {base + "a_B%2", std::nullopt},
        {base + "a_B%zz", std::nullopt},
        {base + "a_B%2Fc", std::nullopt},
        {base + "a_%2E%2E", std::nullopt},
        {base + "..%2F..%2Fsettings", std::nullopt},
        {base + "a_B%00", std::nullopt},
        {base + "a_B%0A", std::nullopt},
        {base + "a_B%09C", std::nullopt},
        {base + "a_B%2520", "a_B%20"},               // encoded twice: "%" in the name
        {base + "a_%C0%AF", std::nullopt},          // an overlong "/"
        {base + "a_%D0", std::nullopt},             // a cut UTF-8 sequence
        {base + "a_%ED%A0%80", std::nullopt},       // a UTF-16 surrogate
        {base + "a_%3Cscript%3E", "a_<script>"},  // a name an upload may carry
        {base + "a_Tom%27s%20Fort", "a_Tom's Fort"},
        {base + "a_%23", std::nullopt},
        {base + "a_B.json", std::nullopt},
        {base + "a_B%24", std::nullopt},
        {base + "a_%5Bb%5D", std::nullopt},
        // Raw characters a link escapes.
        {base + "a_Rated Map", std::nullopt},
        {base + "a_Крепость", std::nullopt},
        {base + "a_B\\c", std::nullopt},
        {base + "a_\"B\"", std::nullopt},
        // Not a content id.
        {base + "Alpha", std::nullopt},
        {base + "_Alpha", std::nullopt},
        {base + "a_", std::nullopt},
        {base + "a_%20%20", std::nullopt},
        {base + "a-b_C", std::nullopt},
        {base + "%D0%9A_C", std::nullopt},
        {base + "a%20b_C", std::nullopt},
        // Over-long.
        {base + std::string(OpenLink::kMaxCreatorIdBytes + 1, 'a') + "_B", std::nullopt},
        {base + "a_" + std::string(OpenLink::kMaxNameBytes + 1, 'b'), std::nullopt},
        {base + "a_" + std::string(OpenLink::kMaxLinkBytes, 'b'), std::nullopt},
    };
    for (const Case& c : cases) {
        // The cut to 80 bytes keeps the over-long rows from flooding a failure message.
        SCOPED_TRACE(c.link.substr(0, 80));
        EXPECT_EQ(ParseLevelLink(c.link), c.id);
    }
    // The longest of each part passes.
    std::string longest =
        std::string(OpenLink::kMaxCreatorIdBytes, 'a') + "_" + std::string(OpenLink::kMaxNameBytes, 'b');
    // Both parts are at their limit at once, so this also requires kMaxLinkBytes to leave room for
    // the base, the underscore and the two longest parts together.
    EXPECT_EQ(ParseLevelLink(base + longest), longest);
}

// "--open" takes whatever argument follows it, even "--setup-only", and counts as no link when
// nothing follows. An argument standing alone is taken as a link by its "varnhold:" scheme, so
// "varnhold:nonsense" is passed on while an https address is an unexpected argument.
TEST(LevelLink, TheCommandLineTakesTheLinkWithOpenOrAloneAndOnlyOne) {
    struct Case {
        std::vector<const char*> args;
        std::optional<std::string> link;
        // Only a part of the expected message; the loop searches for it inside the reported error.
        const char* error;  // "" when none
    };
    const std::vector<Case> cases = {
        {{"--open", "varnhold://level/a_B"}, "varnhold://level/a_B", ""},
        {{"--open=varnhold://level/a_B"}, "varnhold://level/a_B", ""},
        {{"varnhold://level/a_B"}, "varnhold://level/a_B", ""},
        {{"VARNHOLD://level/a_B", "--setup-only"}, "VARNHOLD://level/a_B", ""},
        // A bad link is the game's to tell about, not an error of the command line.
        {{"--open", "https://example.org/"}, "https://example.org/", ""},
        {{"varnhold:nonsense"}, "varnhold:nonsense", ""},
        // A desktop's "--open %u" with no link.
        {{"--open"}, std::nullopt, ""},
        {{"--setup-only", "--open"}, std::nullopt, ""},
        {{"--open", "--setup-only"}, "--setup-only", ""},
        {{"https://example.org/"}, std::nullopt, "unexpected argument 'https://example.org/'"},
        {{"level/a_B"}, std::nullopt, "unexpected argument"},
        {{"--open", "varnhold://level/a_B", "varnhold://level/a_C"}, std::nullopt,
         "only one link"},
        {{"--open=varnhold://level/a_B", "--open", "x"}, std::nullopt, "only one link"},
    };
    for (const Case& c : cases) {
        // The program's name fills the first place, as in the arguments of main, so the row's own
        // arguments begin at index 1.
        std::vector<const char*> argv = {"varnhold"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args[0]);
        CommandLine line = CommandLine::Parse(static_cast<int>(argv.size()), argv.data());
        // A row that expects an error checks the message only; the link is left unchecked because
        // the loop moves on here.
        if (*c.error) {
            EXPECT_NE(line.error.find(c.error), std::string::npos) << line.error;
            continue;
        }
        EXPECT_EQ(line.error, "");
        EXPECT_EQ(line.openLink, c.link);
    }
    EXPECT_NE(CommandLine::Help({"Menu"}).find("--open LINK"), std::string::npos);
}

// A real JPEG preview, as the snapshot scene leaves one.
std::string PreviewJpeg() {
    Picture picture(64, 48);
    // The gradient stays within a byte: x * 4 peaks at 63 * 4 = 252 and y * 5 at 47 * 5 = 235, so
    // neither cast wraps.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            picture.Set(x, y, {static_cast<uint8_t>(x * 4), 90, static_cast<uint8_t>(y * 5)});
    auto jpeg = EncodeJpeg(picture, 80);
    return std::string(jpeg.begin(), jpeg.end());
}

// The menu scene over the embedded backend, with Ann signed in and her address confirmed, so
// her sign-in is kept for the next start as a player's is.
class OpenLinkScene : public ::testing::Test {
  protected:
    void SetUp() override {
        // Everything a test writes, from settings to the backend's outbox, goes under this folder,
        // so it must be set as the application folder before anything opens a file.
        dir_ = test::MakeTempDir("vh_open_link_");
        AppDir::Set(dir_);
        SettingsStore::Open(dir_ / "settings.sqlite");
        Localization::Clear();
        ASSERT_GT(Localization::LoadFolder(VARNHOLD_SOURCE_DIR "/assets/loc"), 0);
        online_ = std::make_unique<online::OnlineConnection>();
        std::string error;
        // A fatal failure in SetUp makes gtest skip the test's body, so no test runs without a
        // backend.
        ASSERT_TRUE(online_->Start(dir_, {}, &error)) << error;
        online_->service()->connectTimeoutMs = 2000;
        online_->service()->idleTimeoutMs = 2000;
        // The application reads its time from clock_, which moves only when StepUntil advances it.
        app_ = std::make_unique<Application>(&clock_);
        GameScenes::Register(*app_);
        Application* a = app_.get();
        // Runs at the start of every frame, so a newly loaded scene gets the upright 480 x 800
        // screen without the test having to set it. The hook captures the plain pointer because
        // the application itself holds the hook.
        app_->AddFrameStartHook([a] {
            if (Scene* sc = a->activeScene())
                sc->AddSystem<UISystem>().SetScreenSize({480, 800});
            online::CDSService::Instance->Pump();
        });
        UISystem::InstallFrameHook(*app_);
        app_->LoadScene(SceneLoader::MENU_SCENE);
        // The sign-in object appears only once the menu scene is running, and RegisterAnn uses the
        // pointer unchecked, so this wait has to succeed first.
        ASSERT_TRUE(StepUntil([] { return online::CDSAuth::Instance != nullptr; }));
        RegisterAnn();
    }
    void TearDown() override {
        // A test that fails before the menu has taken its link would otherwise hand that link to
        // the next test.
        OpenLink::TakePending();
        // The application goes before the connection because its frame hook calls the online
        // service; after this line no frame can run against a service that is gone.
        app_.reset();
        online_.reset();
        Localization::Clear();
        SettingsStore::Close();
        AppDir::Set({});
        // With an error code given, remove_all reports a failure instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Two clocks are at work: the deadline is in real time, since the backend answers in real
    // time, while the game advances 1/60 s per step however long the step took. The condition is
    // tested before the first step, so one already met costs nothing. A condition that is never
    // true turns this into a plain wait, whose false result callers ignore.
    template <class Pred>
    bool StepUntil(Pred done, double seconds = 60) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (int steps = 0; !done(); ++steps) {
            // At least 20 steps run even when the deadline has passed, so a slow machine still
            // gets 20 / 60 = 1/3 s of game time for fades and callbacks.
            if (steps >= 20 && std::chrono::steady_clock::now() > end)
                return false;
            // Waiting briefly for online work keeps the loop from spinning while the backend
            // prepares its answer.
            online::CDSService::Instance->WaitForWork(5);
            clock_.Advance(1.0 / 60);
            app_->Step();
        }
        return true;
    }
    void RegisterAnn() {
        online::CDSAuth* auth = online::CDSAuth::Instance;
        auth->emailActivationEnabled = false;
        // Declared before the listeners, so these flags outlive the lambdas that write to them by
        // reference.
        bool registered = false, sent = false, in = false;
        // The listener is attached before the request is made, so a quick answer cannot be missed;
        // the mail and login steps below follow the same order.
        online::CDSCallbackListener<> r(auth->onRegistrationCompleted.get(),
                                        [&] { registered = true; });
        auth->RegisterWithEmail("ann@example.com", "secret-1", "Ann");
        ASSERT_TRUE(StepUntil([&] { return registered; }));
        online::CDSCallbackListener<> m(auth->onEmailVerificationSent.get(), [&] { sent = true; });
        auth->SendConfirmationEmail();
        ASSERT_TRUE(StepUntil([&] { return sent; }));
        ASSERT_TRUE(FollowVerificationLink());
        // The verification link is followed by a plain HTTP request, outside CDSAuth, so Ann signs
        // out and in again before her confirmed state is checked.
        auth->SignOut();
        online::CDSCallbackListener<> l(auth->onLoginCompleted.get(), [&] { in = true; });
        auth->LoginWithEmail("ann@example.com", "secret-1");
        ASSERT_TRUE(StepUntil([&] { return in; }));
        ASSERT_TRUE(auth->IsEmailVerified());
    }
    // The verification link of the newest mail, followed as the player's browser would.
    bool FollowVerificationLink() {
        std::string link;
        for (const auto& e : fs::directory_iterator(dir_ / "backend" / "outbox")) {
            std::string mail = test::ReadAll(e.path());
            auto at = mail.find("http://");
            if (at != std::string::npos && mail.find("verifyEmail") != std::string::npos)
                link = mail.substr(at, mail.find_first_of("\r\n ", at) - at);
        }
        if (link.empty())
            return false;
        net::HttpRequest r;
        r.url = link;
        bool done = false, ok = false;
        // The lambda captures nothing and takes all it needs as parameters: a coroutine copies its
        // parameters into its own frame, whereas captures would live in the temporary lambda,
        // which is gone after this statement while the request is still under way.
        online::CDSMain::Instance->StartRoutine(
            [](online::CDSService* s, net::HttpRequest r, bool* ok, bool* done) -> Routine {
                net::HttpResponse reply = co_await s->Send(std::move(r));
                *ok = reply.ok();
                *done = true;
            }(online::CDSService::Instance, r, &ok, &done));
        // The order of the operands matters: ok is read only after the wait has seen done, which
        // the routine sets last.
        return StepUntil([&] { return done; }) && ok;
    }
    // Publishes a level folder as the editor leaves it; its content id.
    std::string Publish(const std::string& name) {
        fs::path folder = dir_ / "src" / name;
        fs::create_directories(folder);
        // 500 equal bytes stand in for level data; the download test compares the kept file with
        // the same string, so a cut or altered transfer would show.
        test::WriteAll(folder / "level_data.txt", std::string(500, '\x01'));
        test::WriteAll(folder / "ObjectParams.txt", "");
        test::WriteAll(folder / "Prefs.txt", "Ground 1");
        test::WriteAll(folder / "Preview.jpg", PreviewJpeg());
        test::WriteAll(folder / "ready_to_upload", "");
        online::CDSMain* main = online::CDSMain::Instance;
        bool done = false;
        online::CDSCallbackListener<const std::string&> f(
            main->onContentUploadFinished.get(), [&](const std::string&) { done = true; });
        main->UploadContent(folder.string() + "/", name, "Preview");
        // EXPECT is used because the fatal ASSERT macros work only in functions returning void.
        // After a timeout the method still returns the last upload id, so a caller that needs a
        // valid one checks it.
        EXPECT_TRUE(StepUntil([&] { return done; })) << main->lastFailure;
        return main->lastUploadContentID;
    }
    // A new start of the menu with `link` from the command line; the flow once it has ended.
    OpenLink::OpenLinkFlow* StartWith(const std::string& link) {
        // The link must be stored before the scene loads, because the menu scene takes it as it
        // starts.
        OpenLink::SetPending(link);
        app_->LoadScene(SceneLoader::MENU_SCENE);
        OpenLink::OpenLinkFlow* flow = nullptr;
        using S = OpenLink::OpenLinkFlow::State;
        // The flow is looked up afresh on each pass, as its object exists only once the menu scene
        // has created it. Waiting, Downloading and SigningIn count as still running, so a link
        // that stops at the sign-in menu would use up the whole wait here.
        bool ended = StepUntil([&] {
            GameObject* g = app_->activeScene()->Find("Open Link");
            flow = g ? g->GetComponent<OpenLink::OpenLinkFlow>() : nullptr;
            return flow && flow->state != S::Waiting && flow->state != S::Downloading &&
                   flow->state != S::SigningIn;
        });
        EXPECT_TRUE(ended) << "the link's flow did not end";
        // The notice's or the list's fade.
        StepUntil([] { return false; }, 0.5);
        // TakePending also clears what it returns, so this both proves that the menu consumed the
        // link and leaves nothing for a later start.
        EXPECT_FALSE(OpenLink::TakePending().has_value()) << "the link was not taken";
        return ended ? flow : nullptr;
    }
    // A hidden or missing notice gives an empty string, so one comparison tells both whether a
    // notice shows and what it says.
    static std::string NoticeText() {
        UINotification* n = UINotification::Instance;
        return n && n->isActive() && n->notificationText ? n->notificationText->text() : "";
    }
    static bool MainMenuShown() { return MainMenu::Instance && MainMenu::Instance->isActive(); }

    fs::path dir_;
    // Declared before app_, which keeps its address, so the clock is destroyed after the
    // application.
    ManualClock clock_;
    std::unique_ptr<online::OnlineConnection> online_;
    std::unique_ptr<Application> app_;
};

TEST_F(OpenLinkScene, AGalleryLinkDownloadsTheLevelIntoTheDownloadedListReadyToPlay) {
    std::string id = Publish("Green Hill");
    ASSERT_FALSE(id.empty());
    // Publishing alone must not add to the downloaded list; otherwise the single entry found later
    // would prove nothing about the link.
    ASSERT_TRUE(DownloadedLevels::List().empty());
    // The id as the gallery's link spells it.
    std::string encoded = id.substr(0, id.find(' ')) + "%20Hill";
    using S = OpenLink::OpenLinkFlow::State;
    // The name has a space so that the link needs decoding: an id ending in "_Green Hill" is sent
    // as "_Green%20Hill", and the flow's contentID must equal the original again.
    OpenLink::OpenLinkFlow* flow = StartWith("varnhold://level/" + encoded);
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->state, S::Opened);
    EXPECT_EQ(flow->contentID, id);
    auto kept = DownloadedLevels::List();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].contentID, id);
    EXPECT_EQ(kept[0].contentName, "Green Hill");
    EXPECT_EQ(kept[0].creatorName, "Ann");
    fs::path folder = DownloadedLevels::FolderOf(id);
    for (const char* file : {"level_data.txt", "ObjectParams.txt", "Prefs.txt", "Preview.jpg"})
        EXPECT_TRUE(fs::exists(folder / file)) << file;
    EXPECT_EQ(test::ReadAll(folder / "level_data.txt"), std::string(500, '\x01'));
    // The downloaded list is what shows, with the level in it; no notice.
    ASSERT_NE(DownloadedLevelsMenu::Instance, nullptr);
    EXPECT_TRUE(DownloadedLevelsMenu::Instance->isActive());
    EXPECT_FALSE(MainMenuShown());
    ASSERT_EQ(DownloadedLevelsMenu::Instance->levels.size(), 1u);
    EXPECT_EQ(DownloadedLevelsMenu::Instance->levels[0].contentID, id);
    EXPECT_EQ(NoticeText(), "");
    // Ready to play: the kept copy goes to the game's temporary folder.
    ASSERT_TRUE(DownloadedLevels::CopyToTemp(id));
    EXPECT_TRUE(fs::exists(fs::path(IOHelper::tempDirectory()) / IOHelper::tempLevelName /
                           "level_data.txt"));

    // The next start has no link: the menu as usual.
    app_->LoadScene(SceneLoader::MENU_SCENE);
    StepUntil([] { return false; }, 0.5);
    EXPECT_EQ(app_->activeScene()->Find("Open Link"), nullptr);
    EXPECT_TRUE(MainMenuShown());
}

TEST_F(OpenLinkScene, AnUnknownOrRemovedLevelGivesTheNoticeAndTheMenuStays) {
    std::string id = Publish("Alpha");
    std::string uid = online::CDSAuth::Instance->getUserID();
    // Removed by its creator.
    std::vector<online::CDSContent> list;
    online::CDSMain::Instance->GetContentList(online::SearchOptions::NewContent, 100, "", -1, -1,
                                              [&](const auto& got) { list = got; });
    // An empty answer does not end the wait, so passing it guarantees that list[0] exists for the
    // removal below.
    ASSERT_TRUE(StepUntil([&] { return !list.empty(); }));
    {
        bool removed = false;
        online::CDSCallbackListener<const std::string&> r(
            online::CDSMain::Instance->onContentRemoveFinished.get(),
            [&](const std::string&) { removed = true; });
        online::CDSMain::Instance->RemoveContent(list[0]);
        ASSERT_TRUE(StepUntil([&] { return removed; }));
    }

    // An id that never existed and one that was removed must look the same to the player, so both
    // go through the same checks in both languages.
    for (const std::string& gone : {uid + "_Nothing", id}) {
        SCOPED_TRACE(gone);
        for (const char* language : {"English", "Russian"}) {
            Localization::SetLanguage(language);
            OpenLink::OpenLinkFlow* flow = StartWith("varnhold://level/" + gone);
            ASSERT_NE(flow, nullptr);
            EXPECT_EQ(flow->state, OpenLink::OpenLinkFlow::State::NotShared);
            EXPECT_EQ(NoticeText(), Localization::Get(OpenLink::kNotSharedTerm));
            EXPECT_TRUE(MainMenuShown());
        }
    }
    Localization::SetLanguage("English");
    // Shows that the term has a real translation; without this, the notice checks above could pass
    // by comparing the bare term with itself.
    EXPECT_NE(Localization::Get(OpenLink::kNotSharedTerm), OpenLink::kNotSharedTerm);
    EXPECT_TRUE(DownloadedLevels::List().empty());
}

TEST_F(OpenLinkScene, ABadLinkGivesTheNoticeAndDownloadsNothing) {
    std::string id = Publish("Alpha");
    // A link around a real id, each wrong in its own way.
    for (const std::string& link :
         {"https://example.org/level/" + id, "varnhold://level/" + id + "/", "varnhold://level/" + id + "?x",
          std::string("varnhold://level/..%2F..%2Fsettings.sqlite"), std::string("varnhold:")}) {
        SCOPED_TRACE(link);
        // The temporary folder is emptied before each link, so the check at the end of the round
        // speaks for this link alone.
        fs::remove_all(IOHelper::tempDirectory());
        OpenLink::OpenLinkFlow* flow = StartWith(link);
        ASSERT_NE(flow, nullptr);
        EXPECT_EQ(flow->state, OpenLink::OpenLinkFlow::State::BadLink);
        EXPECT_EQ(NoticeText(), Localization::Get(OpenLink::kBadLinkTerm));
        EXPECT_TRUE(MainMenuShown());
        EXPECT_TRUE(DownloadedLevels::List().empty());
        EXPECT_FALSE(fs::exists(fs::path(IOHelper::tempDirectory()) / IOHelper::tempLevelName));
    }
    std::string english = Localization::Get(OpenLink::kBadLinkTerm);
    Localization::SetLanguage("Russian");
    // A text that differs from the English one shows that the Russian table has its own entry for
    // this notice.
    EXPECT_NE(Localization::Get(OpenLink::kBadLinkTerm), english);
    Localization::SetLanguage("English");
}

TEST_F(OpenLinkScene, APlayerNotSignedInIsAskedToSignInAndTheLevelComesAfter) {
    std::string id = Publish("Alpha");
    online::CDSAuth::Instance->SignOut();
    // StartWith is not used here because it treats SigningIn as unfinished and would wait on,
    // while this test has to stop in exactly that state.
    OpenLink::SetPending("varnhold://level/" + id);
    app_->LoadScene(SceneLoader::MENU_SCENE);
    using S = OpenLink::OpenLinkFlow::State;
    // Searches the active scene on every call, so no pointer is kept from one scene to the next;
    // it gives null until the object exists.
    auto flow = [this] {
        GameObject* g = app_->activeScene()->Find("Open Link");
        return g ? g->GetComponent<OpenLink::OpenLinkFlow>() : nullptr;
    };
    ASSERT_TRUE(StepUntil([&] { return flow() && flow()->state == S::SigningIn; }));
    StepUntil([] { return false; }, 0.5);
    EXPECT_EQ(NoticeText(), Localization::Get(OpenLink::kSignInTerm));
    ASSERT_NE(CDSUIMenuManager::Instance, nullptr);
    EXPECT_TRUE(CDSUIMenuManager::Instance->authMethodSelectionMenu->isActive());
    EXPECT_TRUE(DownloadedLevels::List().empty());

    // Signing in is all the test does here: the link is not given again, so reaching Opened shows
    // that the waiting flow kept it and went on by itself.
    online::CDSAuth::Instance->LoginWithEmail("ann@example.com", "secret-1");
    ASSERT_TRUE(StepUntil([&] { return flow()->state == S::Opened; }));
    ASSERT_EQ(DownloadedLevels::List().size(), 1u);
    EXPECT_EQ(DownloadedLevels::List()[0].contentID, id);
    StepUntil([] { return false; }, 0.5);
    EXPECT_TRUE(DownloadedLevelsMenu::Instance->isActive());
    // The sign-in menu must have given way to the downloaded list, not stayed open along with it.
    EXPECT_FALSE(CDSUIMenuManager::Instance->authMethodSelectionMenu->isActive());
}

}  // namespace
}  // namespace vh

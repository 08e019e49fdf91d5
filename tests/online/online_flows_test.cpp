// The online flows against a real embedded backend over loopback, under the rules it ships:
// accounts, publishing a level, re-publishing it, downloading, rating, removing, and the
// lists and search the browser shows.

#include <sys/stat.h>

#include "backend/rules/default_rules.h"
#include "level/content_id_helper.h"
#include "online/cds_prefs.h"
#include "online_test_support.h"

namespace vh::online::testing {
namespace {

class OnlineFlowsTest : public OnlineFixture {
  protected:
    void SetUp() override {
        OnlineFixture::SetUp();
        StartBackend();
    }
};

TEST_F(OnlineFlowsTest, RegistrationCreatesTheUserRecordAndASecondSignInOnlyRefreshesNameAndEmail) {
    Player& p = AddPlayer();
    SignUp(p, "ann@example.com", "Ann");
    json user = Read(p, "users/" + p.uid());
    EXPECT_EQ(user,
              json::parse(R"({"username":"Ann","email":"ann@example.com","totalContent":0,"rank":0,
        "todayContent":0,"lastUploadTime":-1,"dailyUploadLimit":10})"));
    EXPECT_EQ(CDSPrefs::GetNickname(), "Ann");
    EXPECT_EQ(CDSPrefs::GetEmail(), "ann@example.com");

    // One counted upload: the count moves only with a new level.
    EXPECT_FALSE(Write(p, "users/" + p.uid() + "/todayContent", 1));
    ASSERT_TRUE(Upload(p, MakeLevelFolder("First"), "First"));
    Player& again = AddPlayer();
    int completed = 0;
    CDSCallbackListener<> done(again.m.auth->onLoginCompleted.get(), [&] { ++completed; });
    ASSERT_TRUE(
        RunFlow(again.m.auth, again.m.auth->LoginWithEmailFlow("ann@example.com", "secret-1")));
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(again.uid(), p.uid());
    user = Read(again, "users/" + p.uid());
    EXPECT_EQ(user["todayContent"], 1) << "an existing record is never replaced by the defaults";
    EXPECT_EQ(user["username"], "Ann");
}

TEST_F(OnlineFlowsTest, SignInFailuresCarryTheAuthErrorNumbers) {
    Player& p = AddPlayer();
    SignUp(p, "bob@example.com", "Bob");
    struct Case {
        const char* email;
        const char* password;
        int code;
    } cases[] = {
        {"bob@example.com", "wrong-password", 12},
        {"nobody@example.com", "secret-1", 14},
        {"not-an-address", "secret-1", 11},
        {"", "secret-1", 11},
    };
    for (const auto& c : cases) {
        Player& q = AddPlayer();
        std::vector<int> codes;
        CDSCallbackListener<int> failed(q.m.auth->onLoginFailed.get(),
                                        [&](int code) { codes.push_back(code); });
        ASSERT_TRUE(RunFlow(q.m.auth, q.m.auth->LoginWithEmailFlow(c.email, c.password)));
        ASSERT_EQ(codes.size(), 1u) << c.email;
        if (std::string(c.email).empty())
            EXPECT_TRUE(codes[0] == 37 || codes[0] == 11) << codes[0];
        else
            EXPECT_EQ(codes[0], c.code) << c.email;
        EXPECT_TRUE(q.uid().empty());
    }
    Player& r = AddPlayer();
    std::vector<int> codes;
    CDSCallbackListener<int> failed(r.m.auth->onRegistrationFailed.get(),
                                    [&](int code) { codes.push_back(code); });
    ASSERT_TRUE(RunFlow(r.m.auth, r.m.auth->RegisterWithEmailFlow("weak@example.com", "123", "")));
    ASSERT_EQ(codes, std::vector<int>{23});
    // A failed registration still keeps what was typed.
    EXPECT_EQ(CDSPrefs::GetEmail(), "weak@example.com");
    EXPECT_EQ(CDSPrefs::GetNickname(), CDSHelper::getDefaultNickname());
}

TEST_F(OnlineFlowsTest, TheSessionIsKeptInAnOwnerOnlyFileAndRestoredOnTheNextRun) {
    std::filesystem::path data = dir_ / "player";
    LogCapture log;
    std::string uid;
    {
        Player& p = AddPlayer(config_, data);
        SignUp(p, "cat@example.com", "Cat");
        uid = p.uid();
        std::filesystem::path file = data / CDSService::kSessionFileName;
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        json saved = json::parse(test::ReadAll(file));
        EXPECT_EQ(saved["uid"], uid);
        EXPECT_FALSE(saved.contains("idToken")) << "the short-lived token is not kept";
        std::string refresh = saved["refreshToken"];
        for (const auto& line : log.Lines())
            EXPECT_EQ(line.find(refresh), std::string::npos) << line;
        players_.clear();
    }
    // The next run: a new connection over the same data dir.
    Player& next = AddPlayer(config_, data);
    ASSERT_TRUE(RunFlow(next.m.auth, next.m.auth->RestoreSavedSessionFlow()));
    EXPECT_EQ(next.uid(), uid);
    EXPECT_EQ(next.m.auth->getCurrentEmail(), "cat@example.com");
    // The restored account can write its own record.
    EXPECT_TRUE(Write(next, "users/" + uid + "/username", "Cat2"));

    // Signing out forgets the session.
    next.m.auth->SignOut();
    EXPECT_TRUE(next.uid().empty());
    EXPECT_FALSE(std::filesystem::exists(data / CDSService::kSessionFileName));
}

TEST_F(OnlineFlowsTest, RenameWithPropagationReachesTheUserRecordAndEveryOwnLevel) {
    Player& p = AddPlayer();
    SignUp(p, "dan@example.com", "Dan");
    ASSERT_TRUE(Upload(p, MakeLevelFolder("Alpha"), "Alpha"));
    ASSERT_TRUE(Upload(p, MakeLevelFolder("Beta"), "Beta"));
    int started = 0, completed = 0;
    CDSCallbackListener<> s(p.m.auth->onUpdateProfileStarted.get(), [&] { ++started; });
    CDSCallbackListener<> c(p.m.auth->onUpdateProfileCompleted.get(), [&] { ++completed; });
    ASSERT_TRUE(RunFlow(p.m.auth, p.m.auth->ChangeUsernameFlow("Daniel", true)));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(Read(p, "users/" + p.uid() + "/username"), "Daniel");
    for (const auto& level : List(p, SearchOptions::OwnContent))
        EXPECT_EQ(level.creatorName, "Daniel");
    EXPECT_EQ(p.service->currentUser()->displayName, "Daniel");

    // Without propagation only the account's display name changes, and no event comes.
    ASSERT_TRUE(RunFlow(p.m.auth, p.m.auth->ChangeUsernameFlow("D", false)));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(Read(p, "users/" + p.uid() + "/username"), "Daniel");
}

TEST_F(OnlineFlowsTest, AFirstUploadPublishesTheLevelAndARepeatUpdatesTheSameRecord) {
    Player& p = AddPlayer();
    SignUp(p, "eve@example.com", "Eve");
    std::string folder = MakeLevelFolder("Castle");
    std::vector<float> progress;
    CDSCallbackListener<float> prog(p.m.main->onContentUploadProgressChanged.get(),
                                    [&](float f) { progress.push_back(f); });
    ASSERT_TRUE(Upload(p, folder, "Castle"));
    std::string id = p.uid() + "_Castle";
    EXPECT_EQ(ContentIDHelper::getContentID(folder), id);
    json record = Read(p, "content/List/" + id);
    std::string base = "Levels/" + p.uid() + "/" + id + "/";
    EXPECT_EQ(record["indexNumber"], 1);
    EXPECT_EQ(record["creatorID"], p.uid());
    EXPECT_EQ(record["creatorName"], "Eve");
    EXPECT_EQ(record["filePathes"], json::array({base + "ObjectParams.txt", base + "Prefs.txt",
                                                 base + "level_data.txt"}));
    EXPECT_EQ(record["previewPath"], base + "Preview.jpg");
    EXPECT_EQ(Read(p, "content/total_count"), 1);
    EXPECT_EQ(Read(p, "content/ids"), json::array({1}));
    EXPECT_EQ(Read(p, "content/available_count"), 1);
    json user = Read(p, "users/" + p.uid());
    EXPECT_EQ(user["totalContent"], 1);
    EXPECT_EQ(user["todayContent"], 1);
    EXPECT_GT(user["lastUploadTime"].get<int64_t>(), 0);
    ASSERT_FALSE(progress.empty());
    // Four of six files go up (the markers stay home): the total tops out at 4/6.
    EXPECT_NEAR(progress.back(), 4.0f / 6.0f, 1e-4);
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i], progress[i - 1]);

    // Rated once, then re-uploaded under another name: same record, same index and statistics.
    Player& fan = AddPlayer();
    SignUp(fan, "fan@example.com", "Fan");
    CDSContent content = *CDSContent::FromJson(record);
    ASSERT_TRUE(RunFlow(fan.m.main, fan.m.main->RateContentFlow(content, 4, nullptr)));
    ASSERT_TRUE(Upload(p, folder, "Castle Two"));
    record = Read(p, "content/List/" + id);
    EXPECT_EQ(record["contentName"], "Castle Two");
    EXPECT_EQ(record["indexNumber"], 1);
    EXPECT_EQ(record["rating"], 4);
    EXPECT_EQ(record["ratingCount"], 1);
    EXPECT_EQ(record["creatorName"], "Eve");
    EXPECT_EQ(Read(p, "content/total_count"), 1);
    EXPECT_EQ(Read(p, "users/" + p.uid() + "/totalContent"), 1) << "a re-upload counts nothing";
}

// A level first published without a preview (one from before previews were asked for, or
// whose picture went missing) gets one with its next upload: the record then names it, and the
// level's files stay as they were listed.
TEST_F(OnlineFlowsTest, AReUploadThatAddsAPreviewNamesItInTheRecord) {
    Player& p = AddPlayer();
    SignUp(p, "ida@example.com", "Ida");
    std::string folder = MakeLevelFolder("Keep");
    std::filesystem::remove(folder + "Preview.jpg");
    ASSERT_TRUE(Upload(p, folder, "Keep"));
    std::string id = p.uid() + "_Keep";
    std::string base = "Levels/" + p.uid() + "/" + id + "/";
    json record = Read(p, "content/List/" + id);
    EXPECT_EQ(record["previewPath"], "");
    const json files = record["filePathes"];
    ASSERT_EQ(files.size(), 3u);

    test::WriteAll(folder + "Preview.jpg", std::string(3000, '\x7f'));
    ASSERT_TRUE(Upload(p, folder, "Keep"));
    record = Read(p, "content/List/" + id);
    EXPECT_EQ(record["previewPath"], base + "Preview.jpg");
    EXPECT_EQ(record["filePathes"], files);
    EXPECT_EQ(record["indexNumber"], 1);
    EXPECT_EQ(Read(p, "content/total_count"), 1);
}

TEST_F(OnlineFlowsTest, DownloadFetchesTheLevelFilesIntoTheFolderAndCallsBackBeforeTheFinishEvent) {
    Player& p = AddPlayer();
    SignUp(p, "fay@example.com", "Fay");
    std::string folder = MakeLevelFolder("Moat", 50000);
    ASSERT_TRUE(Upload(p, folder, "Moat"));
    Player& q = AddPlayer();
    SignUp(q, "gus@example.com", "Gus");
    std::vector<CDSContent> list = List(q, SearchOptions::NewContent);
    ASSERT_EQ(list.size(), 1u);
    std::filesystem::path temp = dir_ / "TempData" / "TempLevel";
    std::vector<std::string> order;
    float last = 0;
    CDSCallbackListener<const std::string&> fin(
        q.m.main->onContentDownloadFinished.get(),
        [&](const std::string& n) { order.push_back("finished " + n); });
    CDSCallbackListener<float> prog(q.m.main->onContentDownloadProgressChanged.get(),
                                    [&](float f) { last = f; });
    ASSERT_TRUE(RunFlow(q.m.main, q.m.main->DownloadContentFlow(list[0], temp.string() + "/", [&] {
        order.push_back("callback");
    })));
    EXPECT_EQ(order, (std::vector<std::string>{"callback", "finished Moat"}));
    EXPECT_FLOAT_EQ(last, 1.0f);
    for (const char* f : {"level_data.txt", "ObjectParams.txt", "Prefs.txt"})
        EXPECT_EQ(test::ReadAll(temp / f), test::ReadAll(std::filesystem::path(folder) / f)) << f;
    EXPECT_FALSE(std::filesystem::exists(temp / "Preview.jpg"))
        << "the preview comes from the cache";
    EXPECT_FALSE(std::filesystem::exists(dir_ / "TempData" / "TempLevel.download"));
}

TEST_F(OnlineFlowsTest, RatingsMoveTheLevelsStatisticsAndTheCreatorsRank) {
    Player& maker = AddPlayer();
    SignUp(maker, "hal@example.com", "Hal");
    ASSERT_TRUE(Upload(maker, MakeLevelFolder("Fort"), "Fort"));
    CDSContent level = List(maker, SearchOptions::OwnContent).at(0);
    Player& fan = AddPlayer();
    SignUp(fan, "ida@example.com", "Ida");
    std::string rec = "content/List/" + level.contentID;
    struct Step {
        int score, sum, count, rank, creatorRank;
    } steps[] = {{5, 5, 1, 2, 2}, {1, 1, 1, -2, 0}, {3, 3, 1, 0, 2}, {3, 3, 1, 0, 2}};
    for (const auto& s : steps) {
        int callbacks = 0;
        ASSERT_TRUE(
            RunFlow(fan.m.main, fan.m.main->RateContentFlow(level, s.score, [&] { ++callbacks; })));
        EXPECT_EQ(callbacks, 1);
        json r = Read(fan, rec);
        EXPECT_EQ(r["rating"], s.sum) << s.score;
        EXPECT_EQ(r["ratingCount"], s.count) << s.score;
        EXPECT_EQ(r["rank"], s.rank) << s.score;
        EXPECT_EQ(Read(fan, "users/" + maker.uid() + "/rank"), s.creatorRank) << s.score;
        EXPECT_EQ(Read(fan, "ratings/" + level.contentID + "/" + fan.uid() + "/rating"), s.score);
    }
    // Out-of-range scores are refused before anything is written.
    int failed = 0;
    CDSCallbackListener<> f(fan.m.main->onRateContentFailed.get(), [&] { ++failed; });
    ASSERT_TRUE(RunFlow(fan.m.main, fan.m.main->RateContentFlow(level, 6, nullptr)));
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(Read(fan, rec)["rating"], 3);

    ASSERT_TRUE(RunFlow(maker.m.main, maker.m.main->RefreshUserStatsFlow()));
    EXPECT_EQ(CDSPrefs::GetRank(), 2);
    EXPECT_EQ(CDSPrefs::GetContentUploadedCount(), 1);
}

TEST_F(OnlineFlowsTest, RemovalTakesTheRecordIndexRatingsAndFilesAndNumbersAreNeverReused) {
    Player& p = AddPlayer();
    SignUp(p, "jo@example.com", "Jo");
    ASSERT_TRUE(Upload(p, MakeLevelFolder("Gone"), "Gone"));
    CDSContent level = List(p, SearchOptions::OwnContent).at(0);
    Player& q = AddPlayer();
    SignUp(q, "kim@example.com", "Kim");
    ASSERT_TRUE(RunFlow(q.m.main, q.m.main->RateContentFlow(level, 5, nullptr)));
    int finished = 0;
    int storageFailures = 0;
    CDSCallbackListener<const std::string&> fin(p.m.main->onContentRemoveFinished.get(),
                                                [&](const std::string&) { ++finished; });
    CDSCallbackListener<int> sf(p.m.storage->onStorageRequestFailed.get(),
                                [&](int) { ++storageFailures; });
    ASSERT_TRUE(RunFlow(p.m.main, p.m.main->RemoveContentFlow(level)));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(storageFailures, 0);
    EXPECT_TRUE(Read(p, "content/List/" + level.contentID).is_null());
    EXPECT_TRUE(Read(p, "content/ids").is_null());
    EXPECT_EQ(Read(p, "content/available_count"), 0);
    EXPECT_TRUE(Read(q, "ratings/" + level.contentID + "/" + q.uid()).is_null())
        << "the scores go with the record";
    EXPECT_EQ(Read(p, "content/total_count"), 1);
    // The files are gone from the store: a download of them fails.
    bool ok = true;
    ASSERT_TRUE(RunFlow(
        q.m.storage,
        q.m.storage->DownloadFileTask(level.filePathes[0], (dir_ / "x").string(), nullptr, &ok)));
    EXPECT_FALSE(ok);

    ASSERT_TRUE(Upload(p, MakeLevelFolder("Next"), "Next"));
    EXPECT_EQ(List(p, SearchOptions::OwnContent).at(0).indexNumber, 2);
    EXPECT_EQ(Read(p, "content/ids"), json::array({2}));
}

TEST_F(OnlineFlowsTest, ListsAreOrderedOnTheClientAndSearchIsAPrefixMatch) {
    Player& p = AddPlayer();
    SignUp(p, "lee@example.com", "Lee");
    for (const char* name : {"Bridge", "Brick Wall", "Apple", "brick lower"})
        ASSERT_TRUE(Upload(p, MakeLevelFolder(name), name));
    Player& q = AddPlayer();
    SignUp(q, "max@example.com", "Max");
    // Ranks: Apple 2, Bridge -2, Brick Wall 0 (rated 3), brick lower unrated.
    auto levels = List(q, SearchOptions::NewContent);
    ASSERT_EQ(levels.size(), 4u);
    std::vector<int64_t> idx;
    for (const auto& l : levels)
        idx.push_back(l.indexNumber);
    EXPECT_EQ(idx, (std::vector<int64_t>{1, 2, 3, 4}));
    std::map<std::string, CDSContent> byName;
    for (const auto& l : levels)
        byName[l.contentName] = l;
    ASSERT_TRUE(RunFlow(q.m.main, q.m.main->RateContentFlow(byName["Apple"], 5, nullptr)));
    ASSERT_TRUE(RunFlow(q.m.main, q.m.main->RateContentFlow(byName["Bridge"], 1, nullptr)));
    auto top = List(q, SearchOptions::TopContent, "", 3);
    std::vector<std::string> names;
    for (const auto& l : top)
        names.push_back(l.contentName);
    // The highest three in ascending order; ties by key.
    EXPECT_EQ(names, (std::vector<std::string>{"Brick Wall", "brick lower", "Apple"}));
    names.clear();
    for (const auto& l : List(q, SearchOptions::None, "Bri"))
        names.push_back(l.contentName);
    EXPECT_EQ(names, (std::vector<std::string>{"Brick Wall", "Bridge"})) << "letter case counts";
    EXPECT_TRUE(List(q, SearchOptions::OwnContent).empty());
    EXPECT_EQ(List(p, SearchOptions::OwnContent, "zzz").size(), 4u)
        << "own content ignores the text";

    // The random pick finds one of them.
    std::optional<CDSContent> pick;
    ASSERT_TRUE(
        RunFlow(q.m.main, q.m.main->GetRandomContentFlow([&](const CDSContent& c) { pick = c; })));
    ASSERT_TRUE(pick);
    EXPECT_TRUE(byName.count(pick->contentName));
}

TEST_F(OnlineFlowsTest, AnEmptyListStillFinishesAndARandomPickOfNothingDeliversNothing) {
    Player& p = AddPlayer();
    SignUp(p, "ned@example.com", "Ned");
    std::vector<std::string> events;
    CDSCallbackListener<> s(p.m.main->onGetContentInfoFinished.get(),
                            [&] { events.push_back("finished"); });
    bool called = false;
    ASSERT_TRUE(RunFlow(
        p.m.main, p.m.main->GetContentListFlow(
                      SearchOptions::TopContent, 100, "", [&](const std::vector<CDSContent>& l) {
                          events.push_back("list " + std::to_string(l.size()));
                      })));
    EXPECT_EQ(events, (std::vector<std::string>{"finished", "list 0"}));
    ASSERT_TRUE(RunFlow(p.m.main,
                        p.m.main->GetRandomContentFlow([&](const CDSContent&) { called = true; })));
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace vh::online::testing

namespace vh::online::testing {
namespace {

// The link in the newest mail of the backend's outbox.
std::string LinkInLastMail(const std::filesystem::path& outbox) {
    std::vector<std::filesystem::path> mails;
    for (const auto& e : std::filesystem::directory_iterator(outbox))
        mails.push_back(e.path());
    std::sort(mails.begin(), mails.end());
    if (mails.empty())
        return "";
    std::string text = test::ReadAll(mails.back());
    size_t at = text.find("http://");
    return at == std::string::npos ? "" : text.substr(at, text.find_first_of("\r\n ", at) - at);
}

TEST_F(OnlineFlowsTest, AnUnverifiedAccountCompletesItsSignInOnlyOnceTheAddressIsConfirmed) {
    Player& p = AddPlayer();
    p.m.auth->emailActivationEnabled = true;
    int completed = 0, sent = 0;
    CDSCallbackListener<> done(p.m.auth->onLoginCompleted.get(), [&] { ++completed; });
    CDSCallbackListener<> mail(p.m.auth->onEmailVerificationSent.get(), [&] { ++sent; });
    ASSERT_TRUE(
        RunFlow(p.m.auth, p.m.auth->RegisterWithEmailFlow("val@example.com", "secret-1", "Val")));
    EXPECT_EQ(sent, 1);
    Player& q = AddPlayer();
    q.m.auth->emailActivationEnabled = true;
    CDSCallbackListener<> qDone(q.m.auth->onLoginCompleted.get(), [&] { ++completed; });
    CDSCallbackListener<> qMail(q.m.auth->onEmailVerificationSent.get(), [&] { ++sent; });
    q.m.auth->InitAuth();
    ASSERT_TRUE(RunFlow(q.m.auth, q.m.auth->LoginWithEmailFlow("val@example.com", "secret-1")));
    EXPECT_EQ(completed, 0) << "withheld until the address is confirmed";
    EXPECT_EQ(sent, 2);
    EXPECT_FALSE(q.m.auth->IsEmailVerified());

    std::string link = LinkInLastMail(dir_ / "backend" / "outbox");
    ASSERT_NE(link.find("mode=verifyEmail"), std::string::npos) << link;
    backend::testing::Client browser(backend_->baseUrl());
    auto page = browser.Get(link.substr(backend_->baseUrl().size()));
    ASSERT_EQ(page.status, 200) << link << "\n" << page.body.substr(0, 400);
    // The verification screen reloads the account; the state evaluation then completes it.
    q.m.auth->ReloadUser();
    ASSERT_TRUE(StepWhile([&] { return q.m.auth->IsRoutineRunning("auth"); }));
    EXPECT_TRUE(q.m.auth->IsEmailVerified());
    EXPECT_EQ(completed, 1);

    int reset = 0;
    CDSCallbackListener<> r(q.m.auth->onResetPasswordCompleted.get(), [&] { ++reset; });
    ASSERT_TRUE(RunFlow(q.m.auth, q.m.auth->ResetPasswordFlow("val@example.com")));
    EXPECT_EQ(reset, 1);
    EXPECT_NE(LinkInLastMail(dir_ / "backend" / "outbox").find("mode=resetPassword"),
              std::string::npos);
}

TEST_F(OnlineFlowsTest, TheStartUpCheckPassesAndHandsOverToTheSignInRestore) {
    Player& p = AddPlayer();
    std::vector<std::string> events;
    CDSCallbackListener<> ok(p.m.initialization->onInitializationCompleted.get(),
                             [&] { events.push_back("ready"); });
    LogCapture log;
    ASSERT_TRUE(RunFlow(p.m.initialization, p.m.initialization->CheckBackend()));
    EXPECT_EQ(events, std::vector<std::string>{"ready"});
    EXPECT_TRUE(log.Contains("Firebase initialized"));
    EXPECT_TRUE(log.Contains("INIT")) << "the sign-in restore answers the completed check";
}

}  // namespace
}  // namespace vh::online::testing

namespace vh::online::testing {
namespace {

TEST_F(OnlineFlowsTest, ALongNicknameInAnyScriptIsCutToWhatTheRulesTakeAndTheLevelStillGoesOnline) {
    Player& p = AddPlayer();
    std::string name;
    for (int i = 0; i < 150; ++i)
        name += "\xd0\x96";  // 150 characters, 300 bytes
    SignUp(p, "zed@example.com", name);
    json user = Read(p, "users/" + p.uid());
    ASSERT_TRUE(user.is_object()) << "the record was written";
    std::string stored = user["username"];
    EXPECT_EQ(stored, name.substr(0, 200));
    ASSERT_TRUE(Upload(p, MakeLevelFolder("Long"), "Long"));
    EXPECT_EQ(List(p, SearchOptions::OwnContent).at(0).creatorName, stored);
}

}  // namespace
}  // namespace vh::online::testing

namespace vh::online::testing {
namespace {

// Records stored before the counters were held by the rules: a pool written whole by the old
// transactions, ratings without a move of the creator's rank next to them, reports without a
// count. Under today's rules every one of them is still listed, downloaded, rated and removed.
TEST_F(OnlineFlowsTest, LevelsStoredByTheEarlierClientStayUsable) {
    StartBackend(R"({"rules": {".read": "auth != null", ".write": "auth != null",
      "content": {"List": {".indexOn": ["creatorID", "indexNumber", "rank", "contentName"]},
                  "ids": {".indexOn": ".value"}}}})");
    Player& ann = AddPlayer();
    SignUp(ann, "ann@example.com", "Ann");
    Player& old = AddPlayer();
    SignUp(old, "old@example.com", "Old");
    for (const char* name : {"Keep", "Drop", "Rated"})
        ASSERT_TRUE(Upload(ann, MakeLevelFolder(name), name));
    std::string keep = ann.uid() + "_Keep", drop = ann.uid() + "_Drop", rated = ann.uid() + "_Rated";
    // The earlier client's shapes: the pool as one list, a rating of 4 counted by transactions,
    // two reports and no count of them, no moves.
    ASSERT_TRUE(Write(ann, "content/ids", json::array({1, 2, 3})));
    ASSERT_TRUE(Write(ann, "moves", nullptr));
    ASSERT_TRUE(Write(old, "ratings/" + rated + "/" + old.uid() + "/rating", 4));
    ASSERT_TRUE(Write(old, "content/List/" + rated + "/rating", 4));
    ASSERT_TRUE(Write(old, "content/List/" + rated + "/ratingCount", 1));
    ASSERT_TRUE(Write(old, "content/List/" + rated + "/rank", 1));
    ASSERT_TRUE(Write(old, "users/" + ann.uid() + "/rank", 1));
    ASSERT_TRUE(Write(old, "reports/" + keep + "/" + old.uid(),
                      json{{"reason", "spam"}, {"time", 1000}}));

    players_.clear();
    backend_.reset();
    StartBackend();
    Player& a = AddPlayer();
    ASSERT_TRUE(RunFlow(a.m.auth, a.m.auth->LoginWithEmailFlow("ann@example.com", "secret-1")));
    Player& b = AddPlayer();
    ASSERT_TRUE(RunFlow(b.m.auth, b.m.auth->LoginWithEmailFlow("old@example.com", "secret-1")));
    Player& c = AddPlayer();
    SignUp(c, "cid@example.com", "Cid");

    std::vector<CDSContent> listed = List(c, SearchOptions::NewContent);
    ASSERT_EQ(listed.size(), 3u);
    std::filesystem::path temp = dir_ / "downloaded";
    std::filesystem::create_directories(temp);
    bool downloaded = false;
    ASSERT_TRUE(RunFlow(c.m.main, c.m.main->DownloadContentFlow(listed[0], temp.string() + "/",
                                                                [&] { downloaded = true; })));
    EXPECT_TRUE(downloaded);
    EXPECT_TRUE(std::filesystem::exists(temp / "level_data.txt"));

    // A new score and a changed old one both count against the stored statistics.
    CDSContent r = List(c, SearchOptions::None, "Rated").at(0);
    ASSERT_TRUE(RunFlow(c.m.main, c.m.main->RateContentFlow(r, 5, nullptr)));
    ASSERT_TRUE(RunFlow(b.m.main, b.m.main->RateContentFlow(r, 2, nullptr)));
    json stats = Read(c, "content/List/" + rated);
    EXPECT_EQ(stats["rating"], 7);
    EXPECT_EQ(stats["ratingCount"], 2);
    EXPECT_EQ(stats["rank"], 1);  // +1 stored, +2 for the 5, -2 for the 4 turned 2
    EXPECT_EQ(Read(c, "users/" + a.uid() + "/rank"), 1);

    // Removing a level from the list the old client wrote keeps the pool whole.
    CDSContent d = List(a, SearchOptions::None, "Drop").at(0);
    ASSERT_TRUE(RunFlow(a.m.main, a.m.main->RemoveContentFlow(d)));
    std::vector<int64_t> pool = CDSContentDatabase::IdsFromValue(Read(c, "content/ids"));
    std::sort(pool.begin(), pool.end());
    EXPECT_EQ(pool, (std::vector<int64_t>{1, 3}));
    EXPECT_EQ(Read(c, "content/available_count"), 2);
    // And the next level is counted on top of the stored counters.
    ASSERT_TRUE(Upload(a, MakeLevelFolder("After"), "After"));
    EXPECT_EQ(Read(a, "users/" + a.uid() + "/totalContent"), 4);
    EXPECT_EQ(Read(c, "content/total_count"), 4);
}

}  // namespace
}  // namespace vh::online::testing

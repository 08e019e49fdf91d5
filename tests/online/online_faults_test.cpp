// How the online flows fail: a server that answers garbage or stops half way, a write the rules
// refuse in the middle of an upload, hostile records in the database, the daily quota, and
// ten players publishing and rating at once.

#include <condition_variable>
#include <mutex>
#include <set>

#include "backend/rules/default_rules.h"
#include "level/content_id_helper.h"
#include "online/cds_messages.h"
#include "online/cds_prefs.h"
#include "online_test_support.h"
#include "scripted_http_server.h"

namespace vh::online::testing {
namespace {

using test::ScriptedHttpServer;
using Clock = std::chrono::steady_clock;

// Rules that let any signed-in player write anything, with the indexes the lists need: for
// records no client of ours would write.
const char* kLooseRules = R"({"rules": {".read": "auth != null", ".write": "auth != null",
  "content": {"List": {".indexOn": ["creatorID", "indexNumber", "rank", "contentName"]}}}})";

// The client under test is the real one; the server gives back, byte for byte, what a test has set
// for a path. No database or rules stand behind it, so any state these tests check is on the
// device: events, codes and files.
class OnlineHostileServerTest : public OnlineFixture {
  protected:
    // A player who believes they are signed in, talking to the scripted server.
    Player& Fake() {
        // No sign-up takes place: the account is put straight into the service. The expiry is one
        // hour ahead (3,600,000 ms), so the token counts as current for the length of a test and
        // requests go out with it rather than waiting for a refresh.
        Player& p = AddPlayer(BackendConfig::ForServer(server_.baseUrl()));
        CDSAccount a;
        a.uid = "u";
        a.idToken = "token";
        a.refreshToken = "refresh";
        a.idTokenExpiresAtMs = CDSService::NowMs() + 3600000;
        p.service->SetCurrentUser(a);
        return p;
    }
    // gtest builds a new fixture object for every test, so answers set in one test do not reach
    // the next. Within a test an answer stays in force until Set replaces it, which lets one reply
    // serve many retries.
    ScriptedHttpServer server_;
};

// Each case must end in exactly one failure code, with neither the finished event nor the result
// callback, so a caller waiting on the flow learns of the failure once and gets no half-read list.
TEST_F(OnlineHostileServerTest, GarbageAnswersToAListEndInTheFailureEventWithinTheTimeLimits) {
    Player& p = Fake();
    // The codes fall into three groups: -999 for a complete 200 answer whose body does not parse
    // as JSON, -10 for a 500, and -24 for a body that ends or stalls before its 5000 promised
    // bytes. The flag after the answer's text is true only for the stalled case, where the
    // connection is held open instead of closed.
    struct Case {
        const char* name;
        ScriptedHttpServer::Reply reply;
        int code;
    } cases[] = {
        {"html",
         {ScriptedHttpServer::Answer(200, "text/html",
                                     "<html><body>Sign in to the hotel wifi</body></html>"),
          false},
         -999},
        {"truncated",
         {ScriptedHttpServer::Answer(200, "application/json", R"({"u_A":{"contentID":"u_A","cont)"),
          false},
         -999},
        {"500",
         {ScriptedHttpServer::Answer(500, "application/json", R"({"error":"internal"})"), false},
         -10},
        {"dropped", {"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n{\"u_A\":", false}, -24},
        {"stalled", {"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n{", true}, -24},
        {"not json at all",
         {ScriptedHttpServer::Answer(200, "application/json", "\x01\x02garbage"), false},
         -999},
    };
    // One player goes through all the cases, so a flow must also leave the client fit for the next
    // request. The counters and listeners live inside the loop body, so each case starts from zero
    // and hears only its own events.
    for (auto& c : cases) {
        server_.Set("/content/List.json", c.reply);
        std::vector<int> codes;
        int finished = 0, delivered = 0;
        CDSCallbackListener<int> failed(p.m.content->onDatabaseRequestFailed.get(),
                                        [&](int code) { codes.push_back(code); });
        CDSCallbackListener<> fin(p.m.main->onGetContentInfoFinished.get(), [&] { ++finished; });
        auto start = Clock::now();
        // An assertion, not an expectation: a flow still running after 10 seconds would go on into
        // the next case and mix its events with that one's.
        ASSERT_TRUE(RunFlow(
            p.m.main,
            p.m.main->GetContentListFlow(SearchOptions::NewContent, 100, "",
                                         [&](const std::vector<CDSContent>&) { ++delivered; }),
            10))
            << c.name;
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 10.0) << c.name;
        // Comparing the whole vector checks the number of reports as well as the code: a failure
        // told twice would give two entries and fail here.
        EXPECT_EQ(codes, std::vector<int>{c.code}) << c.name;
        EXPECT_EQ(finished, 0) << c.name;
        EXPECT_EQ(delivered, 0) << c.name;
    }
}

// The first file arrives whole and the second breaks off, so there is already a finished file to
// clean up when the download fails. A test with one broken file would not show whether earlier
// ones are removed.
TEST_F(OnlineHostileServerTest, ADownloadDroppedHalfWayLeavesNothingInTheTemporaryFolder) {
    Player& p = Fake();
    std::string store = "/v0/b/varnhold-local.appspot.com/o/";
    // The object's name is a single segment of the store's URL, so its slashes have to be encoded.
    // The path set here must match the client's request exactly or the scripted answer is not
    // used.
    server_.Set(
        store + net::UrlEncode("Levels/u/u_A/level_data.txt"),
        {ScriptedHttpServer::Answer(200, "application/octet-stream", std::string(20000, 'd')),
         false});
    // The header promises 90000 bytes and 1000 follow before the connection closes. Without the
    // length the early end could pass for the end of the file.
    server_.Set(
        store + net::UrlEncode("Levels/u/u_A/Prefs.txt"),
        {"HTTP/1.1 200 OK\r\nContent-Length: 90000\r\n\r\n" + std::string(1000, 'p'), false});
    CDSContent level;
    level.contentID = "u_A";
    level.creatorID = "u";
    level.contentName = "A";
    level.filePathes = {"Levels/u/u_A/level_data.txt", "Levels/u/u_A/Prefs.txt"};
    std::filesystem::path temp = dir_ / "TempData" / "TempLevel";
    int failed = 0, finished = 0, callbacks = 0, storageFailures = 0;
    CDSCallbackListener<const std::string&> f(p.m.main->onContentDownloadFailed.get(),
                                              [&](const std::string&) { ++failed; });
    CDSCallbackListener<const std::string&> g(p.m.main->onContentDownloadFinished.get(),
                                              [&](const std::string&) { ++finished; });
    CDSCallbackListener<int> s(p.m.storage->onStorageRequestFailed.get(),
                               [&](int) { ++storageFailures; });
    // The folder is given with a trailing slash here and without one in the cancel test below.
    // Both expect the same two places to be empty afterwards: the folder itself and its sibling
    // ending in ".download".
    ASSERT_TRUE(RunFlow(
        p.m.main, p.m.main->DownloadContentFlow(level, temp.string() + "/", [&] { ++callbacks; }),
        15));
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(callbacks, 0) << "no game starts on half a level";
    // The broken file gives one storage failure, and the flow turns it into one failure of the
    // whole level. The two events come from different modules, so each is counted by itself.
    EXPECT_EQ(storageFailures, 1);
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "TempData" / "TempLevel.download"));
    EXPECT_FALSE(p.m.main->lastFailure.empty());
}

// Cancelling has the same outcome as a failed download: one failure event and no files left,
// neither in the target folder nor in the ".download" one beside it.
TEST_F(OnlineHostileServerTest, ACancelledDownloadEndsAtOnceAndKeepsNothing) {
    Player& p = Fake();
    std::string store = "/v0/b/varnhold-local.appspot.com/o/";
    // The server sends 70000 of 900000 bytes, about 8 percent, and then holds the connection open.
    // The transfer therefore cannot finish by itself while the test is looking at it.
    server_.Set(
        store + net::UrlEncode("Levels/u/u_A/level_data.txt"),
        {"HTTP/1.1 200 OK\r\nContent-Length: 900000\r\n\r\n" + std::string(70000, 'd'), true});
    CDSContent level;
    level.contentID = "u_A";
    level.creatorID = "u";
    level.contentName = "A";
    level.filePathes = {"Levels/u/u_A/level_data.txt"};
    std::filesystem::path temp = dir_ / "TempData" / "TempLevel";
    int failed = 0;
    float progress = 0;
    CDSCallbackListener<const std::string&> f(p.m.main->onContentDownloadFailed.get(),
                                              [&](const std::string&) { ++failed; });
    CDSCallbackListener<float> prog(p.m.main->onContentDownloadProgressChanged.get(),
                                    [&](float x) { progress = x; });
    // The flow is started and not run to its end, because the test has to act while it is in
    // progress. The returned id is what later tells whether it is still running.
    RoutineId id =
        p.m.main->StartRoutine(p.m.main->DownloadContentFlow(level, temp.string(), nullptr));
    // Some bytes arrive (progress moves), then the player gives up.
    ASSERT_TRUE(StepWhile([&] { return progress == 0; }, 5));
    // These two bounds show that the cancel meets a transfer under way: past 0 some bytes have
    // come, and below 1 the file is not complete.
    EXPECT_GT(progress, 0.0f);
    EXPECT_LT(progress, 1.0f);
    auto start = Clock::now();
    // CancelTransfer asks for the end, and the flow still has to be stepped until it has cleaned
    // up and raised its event. Checking the folders right after this call would be too early.
    p.m.main->CancelTransfer();
    ASSERT_TRUE(StepWhile([&] { return p.m.main->IsRoutineRunning(id); }, 5));
    // The limit is tighter than the 5 seconds allowed to the stepping above. As the server sends
    // nothing more, the quick end has to come from the cancel.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 3.0);
    EXPECT_EQ(failed, 1);
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "TempData" / "TempLevel.download"));
}

// Every conditional write is answered with 412, as if another client had changed the counter just
// before. The transaction has to stop trying, report -8 once and leave its success callback
// uncalled.
TEST_F(OnlineHostileServerTest, ATransactionThatAlwaysConflictsGivesUpAfterTwentyFiveTries) {
    Player& p = Fake();
    // A method in front of the path gives GET and PUT different answers for the same address. The
    // read returns the value 1 with an ETag, which is what the first conditional write needs.
    server_.Set(
        "GET /content/total_count.json",
        {"HTTP/1.1 200 OK\r\nETag: first\r\nContent-Length: 1\r\nConnection: close\r\n\r\n1",
         false});
    // The 412 carries the current value, 7, and a new ETag. A client can therefore compute its
    // next try from the refusal itself, without reading again.
    server_.Set("PUT /content/total_count.json",
                {"HTTP/1.1 412 Precondition Failed\r\nETag: again\r\nContent-Length: "
                 "1\r\nConnection: close\r\n\r\n7",
                 false});
    std::vector<int> codes;
    CDSCallbackListener<int> failed(p.m.content->onDatabaseRequestFailed.get(),
                                    [&](int code) { codes.push_back(code); });
    // Both flags start at the opposite of what is expected, or would stay silent otherwise: ok is
    // true, so the false checked below can only have been written by the transaction.
    bool committed = false, ok = true;
    ASSERT_TRUE(RunFlow(p.m.content,
                        p.m.content->runTransactionTask(
                            "content/total_count",
                            [](const json& v) -> json { return v.get<int64_t>() + 1; },
                            [&](const DataSnapshot&) { committed = true; }, &ok)));
    EXPECT_EQ(codes, std::vector<int>{-8});
    // One read and then one write for each try: with 25 tries, 26 requests. A client that read
    // again after every conflict would make many more and fail here.
    EXPECT_EQ(server_.requests(), 1 + CDSDatabase::kMaxTransactionTries);
    EXPECT_FALSE(committed);
    EXPECT_FALSE(ok);
}

// A backend nobody answers for: the failure is told at once, and only once, while the check
// goes on asking, each time after a longer wait. A check told not to retry ends with it.
TEST_F(OnlineHostileServerTest, AnUnreachableBackendFailsTheStartUpCheckAtOnceAndKeepsAsking) {
    // Port 1 on the local machine normally has no listener, so connections are refused right away
    // and the test need not wait for a timeout.
    Player& p = AddPlayer(BackendConfig::ForServer("http://127.0.0.1:1"));
    // The first wait is cut to a tenth of a second so that several tries, each after a longer
    // wait, fit into the limits below.
    p.m.initialization->firstRetrySeconds = 0.1f;
    int failed = 0, completed = 0;
    CDSCallbackListener<> f(p.m.initialization->onInitializationFailed.get(), [&] { ++failed; });
    CDSCallbackListener<> c(p.m.initialization->onInitializationCompleted.get(),
                            [&] { ++completed; });
    // The capture has to exist before the check starts, because the line looked for is written
    // during the first attempt.
    LogCapture log;
    RoutineId check = p.m.initialization->StartRoutine(p.m.initialization->CheckBackend());
    ASSERT_TRUE(StepWhile([&] { return failed == 0; }, 10));
    // The failure event belongs to the very first attempt: the check does not save it up until it
    // has tried several times.
    EXPECT_EQ(p.m.initialization->attempts, 1);
    EXPECT_TRUE(log.Contains("Could not resolve all Firebase dependencies: "));
    EXPECT_TRUE(p.service->unreachable());
    // Three more attempts go by while the failure count stays at 1, and the routine is still alive
    // afterwards. That separates asking again from reporting again.
    ASSERT_TRUE(StepWhile([&] { return p.m.initialization->attempts < 4; }, 20));
    EXPECT_EQ(failed, 1) << "told once, not at every try";
    EXPECT_EQ(completed, 0);
    EXPECT_TRUE(p.m.initialization->IsRoutineRunning(check));
    // While nobody answers this check has no end of its own, so it is stopped before the test goes
    // on to the other players.
    p.m.initialization->StopAllRoutines();

    Player& once = AddPlayer(BackendConfig::ForServer("http://127.0.0.1:1"));
    // With retrying off the check ends after its failure. RunFlow needs that: it waits for the end
    // of the routine, which the retrying check above does not reach.
    once.m.initialization->retryUntilAnswered = false;
    int onceFailed = 0;
    CDSCallbackListener<> o(once.m.initialization->onInitializationFailed.get(),
                            [&] { ++onceFailed; });
    ASSERT_TRUE(RunFlow(once.m.initialization, once.m.initialization->CheckBackend(), 10));
    EXPECT_EQ(onceFailed, 1);

    // The scripted server answers HTML where a database should be: an answer, not a network
    // failure.
    Player& q = Fake();
    q.m.initialization->retryUntilAnswered = false;
    // This is the address the start-up check asks, the root of the database. The status is 200, so
    // the body alone has to show that no database is there.
    server_.Set("/.json", {ScriptedHttpServer::Answer(200, "text/html", "<html></html>"), false});
    int qFailed = 0;
    CDSCallbackListener<> g(q.m.initialization->onInitializationFailed.get(), [&] { ++qFailed; });
    ASSERT_TRUE(RunFlow(q.m.initialization, q.m.initialization->CheckBackend(), 10));
    EXPECT_EQ(qFailed, 1);
    // The failure event is the same as for a dead port, and unreachable() is what tells the two
    // apart: true there, false here, because something did answer.
    EXPECT_FALSE(q.service->unreachable());
}

// The error numbers of each module tell a server that gave no answer from one that refused.
TEST_F(OnlineHostileServerTest, EveryModuleTellsNoAnswerFromARefusal) {
    server_.Set("/content/List.json",
                {ScriptedHttpServer::Answer(403, "application/json", R"({"error":"no"})"), false});
    server_.Set("/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword",
                {ScriptedHttpServer::Answer(400, "application/json",
                                            R"({"error":{"message":"INVALID_PASSWORD"}})"),
                 false});
    // Each row gives one backend and the code expected from each of the three modules for it. The
    // first row is a dead port; the second is the scripted server, whose 403 must become -3 and
    // whose INVALID_PASSWORD must become 12.
    struct Case {
        const char* what;
        BackendConfig config;
        int database, auth, storage;
    } cases[] = {
        {"no server", BackendConfig::ForServer("http://127.0.0.1:1"),
         CDSHelper::kDatabaseNetworkError, CDSHelper::kAuthNetworkError,
         CDSHelper::kStorageNetworkError},
        {"refusals", BackendConfig::ForServer(server_.baseUrl()), -3, 12, CDSStorage::kNotFound},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Player& p = AddPlayer(c.config);
        CDSAccount a;
        a.uid = "u";
        a.idToken = "token";
        a.refreshToken = "refresh";
        a.idTokenExpiresAtMs = CDSService::NowMs() + 3600000;
        // The account is set before any request, so the list request is made as a signed-in player
        // and the codes depend on the server's answer, not on a missing sign-in.
        p.service->SetCurrentUser(a);
        std::vector<int> db, auth, store;
        CDSCallbackListener<int> d(p.m.content->onDatabaseRequestFailed.get(),
                                   [&](int code) { db.push_back(code); });
        CDSCallbackListener<int> l(p.m.auth->onLoginFailed.get(),
                                   [&](int code) { auth.push_back(code); });
        CDSCallbackListener<int> s(p.m.storage->onStorageRequestFailed.get(),
                                   [&](int code) { store.push_back(code); });
        ASSERT_TRUE(RunFlow(
            p.m.main, p.m.main->GetContentListFlow(SearchOptions::NewContent, 10, "", nullptr)));
        ASSERT_TRUE(RunFlow(p.m.auth, p.m.auth->LoginWithEmailFlow("a@example.com", "pw-123")));
        bool ok = true;
        // No answer was set for this storage path, and the refusals row expects kNotFound for it.
        // The file name is a throwaway in the test's own folder.
        ASSERT_TRUE(RunFlow(
            p.m.storage,
            p.m.storage->DownloadFileTask("Levels/u/u_A/x", (dir_ / "x").string(), nullptr, &ok)));
        EXPECT_EQ(db, std::vector<int>{c.database});
        EXPECT_EQ(auth, std::vector<int>{c.auth});
        EXPECT_EQ(store, std::vector<int>{c.storage});
        // Within a row the three codes must agree: all network failures for the dead port, none
        // for the refusals. The auth code of the row decides which of the two is expected.
        for (int code : {c.database, c.auth, c.storage})
            EXPECT_EQ(CDSHelper::isNetworkFailure(code), c.auth == CDSHelper::kAuthNetworkError)
                << code;
        // The literal 19 has to equal kAuthNetworkError, used just above. If the constant changed
        // alone, the dead-port row would expect the wrong-password text here.
        EXPECT_EQ(
            CDSMessages::Default().GetAuthError(c.auth),
            CDSMessages::Default().Get(c.auth == 19 ? CDSMessages::EventType::ServiceUnreachable
                                                    : CDSMessages::EventType::WrongPassword));
    }
}

// These tests run against a real backend. Each starts its own instead of leaving it to the
// fixture, because the rules, the port or the way of starting differ from test to test.
class OnlineFaultTest : public OnlineFixture {};

// Rates both levels, but not the player's own (0 = leave that one out).
Routine RateBoth(CDSMain* main, CDSContent first, CDSContent second, int a, int b) {
    // The levels are taken by value, so the coroutine keeps its own copies between steps. main is
    // a plain pointer and has to outlive the routine.
    if (a)
        co_await main->RateContentFlow(first, a, nullptr);
    // The second rating starts after the first has ended, so one player's two ratings do not
    // overlap. The overlap wanted by the test below comes from running this routine for many
    // players at once.
    if (b)
        co_await main->RateContentFlow(second, b, nullptr);
}

TEST_F(OnlineFaultTest, ARefusedRecordIsReportedAsAFailureAndTakesNoNumberOrCount) {
    // The rules are the shipped ones changed to refuse level records, so the upload gets as far as
    // its last step before it fails.
    StartBackend(RulesRefusingRecords(backend::kDefaultDatabaseRules));
    Player& p = AddPlayer();
    SignUp(p, "oli@example.com", "Oli");
    int finished = 0, failed = 0;
    CDSCallbackListener<const std::string&> f(p.m.main->onContentUploadFinished.get(),
                                              [&](const std::string&) { ++finished; });
    CDSCallbackListener<const std::string&> g(p.m.main->onContentUploadFailed.get(),
                                              [&](const std::string&) { ++failed; });
    ASSERT_TRUE(
        RunFlow(p.m.main, p.m.main->UploadContentFlow(MakeLevelFolder("Lost"), "Lost", "Preview")));
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(failed, 1);
    // The text shows where the upload failed. A refusal at an earlier step would also count as one
    // failure, but with another message.
    EXPECT_NE(p.m.main->lastFailure.find("record was not written"), std::string::npos)
        << p.m.main->lastFailure;
    // The record and what it moves are one update: refused together.
    EXPECT_TRUE(Read(p, "content/List/" + p.uid() + "_Lost").is_null());
    EXPECT_TRUE(Read(p, "content/total_count").is_null());
    EXPECT_TRUE(Read(p, "content/ids").is_null());
    // This is 0 and not null because the player's own entry exists from sign-up, while the counter
    // and the list of numbers come into being with the first published level.
    EXPECT_EQ(Read(p, "users/" + p.uid() + "/totalContent"), 0)
        << "nothing counted for a level that is not online";
}

// A score the server refuses after the previous one was read: the failure is raised, no
// callback comes, and the level's statistics and its creator's rank stay as they were.
TEST_F(OnlineFaultTest, ARefusedRatingLeavesTheStatisticsAsTheyWere) {
    json rules = json::parse(backend::kDefaultDatabaseRules);
    // The index operator of the JSON library adds a missing key without complaint, so this path
    // has to match the shipped rules' spelling, or the refusal lands on a branch that covers
    // nothing. Grants in these rules also pass down from parents, so the false works only while no
    // node above grants the write.
    rules["rules"]["ratings"]["$contentID"]["$uid"][".write"] = false;
    StartBackend(rules.dump());
    Player& maker = AddPlayer();
    SignUp(maker, "mo@example.com", "Mo");
    ASSERT_TRUE(Upload(maker, MakeLevelFolder("Kept"), "Kept"));
    // at() throws on an empty list, which gtest reports as a failure of this test, where an index
    // past the end would be undefined behaviour.
    CDSContent level = List(maker, SearchOptions::OwnContent).at(0);
    Player& rater = AddPlayer();
    SignUp(rater, "ray@example.com", "Ray");
    int failed = 0, finished = 0;
    bool called = false;
    CDSCallbackListener<> f(rater.m.main->onRateContentFailed.get(), [&] { ++failed; });
    CDSCallbackListener<> g(rater.m.main->onRateContentFinished.get(), [&] { ++finished; });
    // A score of 5 would raise the rank by 2, since a rating counts as its score minus 3. A score
    // of 3 would leave the rank at 0 even if it had leaked through, and the checks below would
    // prove less.
    ASSERT_TRUE(RunFlow(rater.m.main, rater.m.main->RateContentFlow(level, 5, [&] { called = true; })));
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(finished, 0);
    EXPECT_FALSE(called);
    json record = Read(rater, "content/List/" + level.contentID);
    EXPECT_EQ(record["rating"], 0);
    EXPECT_EQ(record["ratingCount"], 0);
    EXPECT_EQ(record["rank"], 0);
    // The creator's rank is kept apart from the level's, under the maker's user entry, so it needs
    // a check of its own.
    EXPECT_EQ(Read(rater, "users/" + maker.uid() + "/rank"), 0);
}

TEST_F(OnlineFaultTest, AFileTheStoreRefusesStopsTheUploadBeforeAnyNumberOrRecord) {
    StartBackend();
    Player& p = AddPlayer();
    SignUp(p, "pam@example.com", "Pam");
    std::string folder = MakeLevelFolder("Huge");
    // 11 << 20 is 11,534,336 bytes. That is too much for one file but far below the 50 MiB a
    // player may keep in all, so the refusal is about this file's size.
    test::WriteAll(std::filesystem::path(folder) / "level_data.txt", std::string(11 << 20, 'h'));
    int failed = 0;
    CDSCallbackListener<const std::string&> g(p.m.main->onContentUploadFailed.get(),
                                              [&](const std::string&) { ++failed; });
    ASSERT_TRUE(RunFlow(p.m.main, p.m.main->UploadContentFlow(folder, "Huge", "Preview")));
    EXPECT_EQ(failed, 1);
    // Files go up before the number is taken and the record is written. A refused file therefore
    // leaves no gap in the numbering and no record that points at missing files.
    EXPECT_TRUE(Read(p, "content/total_count").is_null());
    EXPECT_TRUE(Read(p, "content/List/" + p.uid() + "_Huge").is_null());
}

// The store's refusals for room reach the player as what they are: the server's disk below its
// floor, or the player's own files at their total.
TEST_F(OnlineFaultTest, AnUploadWithoutRoomSaysWhoseRoomIsFull) {
    StartBackend();
    Player& p = AddPlayer();
    SignUp(p, "ria@example.com", "Ria");
    std::vector<int> noRoom;
    // The event's argument says whose room is full: 0 for the server's disk, 1 for the player's
    // own total. Both kinds are gathered in one list so that their order can be checked too.
    CDSCallbackListener<int> n(p.m.main->onUploadNoRoom.get(), [&](int k) { noRoom.push_back(k); });
    int failed = 0;
    CDSCallbackListener<const std::string&> g(p.m.main->onContentUploadFailed.get(),
                                              [&](const std::string&) { ++failed; });
    // The store is made to believe that one byte is free. The setting holds until it is changed,
    // so it has to be taken back before the next part, or that upload would again report 0 instead
    // of 1.
    backend_->diskSpace().SetFreeBytesForTests(1);
    ASSERT_TRUE(RunFlow(p.m.main, p.m.main->UploadContentFlow(MakeLevelFolder("Full"), "Full", "Preview")));
    EXPECT_EQ(noRoom, std::vector<int>{0});
    EXPECT_EQ(p.m.storage->lastFailureCode, CDSStorage::kServerFull);
    backend_->diskSpace().SetFreeBytesForTests(-1);

    // Nine files of 6 MiB are more than the 50 MiB one player may keep.
    std::string folder = MakeLevelFolder("Big");
    // Eight of these make 48 MiB and would still fit; the ninth brings the sum to 54. Each file
    // has to stay under the limit for a single file as well, or the upload would fail for the
    // reason tested further down.
    for (int i = 0; i < 9; ++i)
        test::WriteAll(std::filesystem::path(folder) / ("part" + std::to_string(i) + ".bytes"),
                       std::string(6 << 20, 'b'));
    ASSERT_TRUE(RunFlow(p.m.main, p.m.main->UploadContentFlow(folder, "Big", "Preview"), 60));
    // The extra parentheses are needed: the macro would otherwise take the comma inside the braces
    // as the end of its argument.
    EXPECT_EQ(noRoom, (std::vector<int>{0, 1}));
    EXPECT_EQ(failed, 2);
    EXPECT_TRUE(Read(p, "content/total_count").is_null());

    // Another failure says nothing of room.
    std::string huge = MakeLevelFolder("Huge");
    test::WriteAll(std::filesystem::path(huge) / "level_data.txt", std::string(11 << 20, 'h'));
    ASSERT_TRUE(RunFlow(p.m.main, p.m.main->UploadContentFlow(huge, "Huge", "Preview")));
    // An oversized file is also refused by the store, yet the list stays at two entries. Room is
    // mentioned for the two full cases and not for every refusal.
    EXPECT_EQ(noRoom.size(), 2u);
}

TEST_F(OnlineFaultTest, NamesThatCannotBeKeysAreRefusedBeforeAnythingIsStored) {
    StartBackend();
    Player& p = AddPlayer();
    SignUp(p, "quin@example.com", "Quin");
    // A dot and a slash cannot stand in a database key, an empty name gives no key of its own, and
    // 201 letters is the case of a name that is too long.
    for (std::string name : std::vector<std::string>{"a.b", "x/y", "", std::string(201, 'n')}) {
        // The folder is named after the length of the level's name, since a name such as "x/y"
        // could not be one folder. "a.b" and "x/y" both give "bad3", so the first must leave
        // nothing behind that would disturb the second.
        std::string folder = MakeLevelFolder("bad" + std::to_string(name.size()));
        int failed = 0;
        CDSCallbackListener<const std::string&> g(p.m.main->onContentUploadFailed.get(),
                                                  [&](const std::string&) { ++failed; });
        ASSERT_TRUE(RunFlow(p.m.main, p.m.main->UploadContentFlow(folder, name, "Preview")));
        EXPECT_EQ(failed, 1) << name;
        // The id is kept in the level's folder. Finding none shows that the name was refused
        // before the folder was marked as published.
        EXPECT_FALSE(ContentIDHelper::isContentIDExists(folder)) << name;
    }
    EXPECT_TRUE(Read(p, "content/total_count").is_null());
}

TEST_F(OnlineFaultTest, HostileRecordsAreLeftOutOfListsAndNeverFollowed) {
    // The shipped rules would refuse these records at the door. With the loose ones they get into
    // the database, and the client has to sort them out when it reads the list.
    StartBackend(kLooseRules);
    Player& p = AddPlayer();
    SignUp(p, "ray@example.com", "Ray");
    ASSERT_TRUE(Upload(p, MakeLevelFolder("Fine"), "Fine"));
    std::string uid = p.uid();
    // This makes a record that is right in every field. Each hostile one below changes a single
    // thing, so when it is left out of the list, that one change is the reason.
    auto record = [&](const std::string& name) {
        return json{
            {"indexNumber", 5},
            {"contentID", uid + "_" + name},
            {"contentName", name},
            {"creatorID", uid},
            {"creatorName", "Ray"},
            {"filePathes", json::array({"Levels/" + uid + "/" + uid + "_" + name + "/a.txt"})},
            {"previewPath", ""}};
    };
    json huge = record("Huge");
    // 10 << 20 is 10,485,760 characters, so one record alone makes the list's answer over ten
    // megabytes long.
    huge["contentName"] = std::string(10 << 20, 'x');
    json outside = record("Outside");
    // The path starts with the player's own folder, so a check of the beginning alone would accept
    // it. The ".." parts then climb out of it.
    outside["filePathes"] = json::array({"Levels/" + uid + "/../../../home/x/.bashrc"});
    json negative = record("Negative");
    negative["indexNumber"] = -3;
    json typed = record("Typed");
    typed["rating"] = "lots";
    json foreign = record("Foreign");
    // The id still begins with the player's uid while the creator is somebody else, so the two
    // fields contradict each other.
    foreign["creatorID"] = "someone-else";
    // The loop goes over pointers because a list of the JSON values themselves would copy each
    // one, the ten-megabyte name included.
    for (auto* r : {&huge, &outside, &negative, &typed, &foreign})
        ASSERT_TRUE(Write(p, "content/List/" + (*r)["contentID"].get<std::string>(), *r));
    // The entry is a plain number where an object is expected, so reading any field from it has to
    // be guarded first.
    ASSERT_TRUE(Write(p, "content/List/" + uid + "_Scalar", 42));
    auto levels = List(p, SearchOptions::NewContent);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0].contentName, "Fine");
    // Apart from the foreign record, the hostile objects carry this player's uid as creator.
    // Asking for the player's own levels matches them on the server, so they have to be dropped on
    // the client here too.
    EXPECT_EQ(List(p, SearchOptions::OwnContent).size(), 1u);
}

TEST_F(OnlineFaultTest, TheEleventhUploadWaitsForTheWindowOnTheServersClockAndThenGoesThrough) {
    StartBackend();
    Player& p = AddPlayer();
    SignUp(p, "sam@example.com", "Sam");
    std::string uid = p.uid();
    // Ten is the daily limit, so the last of these uses it up. Each upload has its own folder and
    // name, which makes them ten new levels.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(Upload(p, MakeLevelFolder("L" + std::to_string(i)), "L" + std::to_string(i)));
    EXPECT_EQ(Read(p, "users/" + uid + "/todayContent"), 10);
    std::vector<int> waits;
    CDSCallbackListener<int> limit(p.m.main->onUploadLimitReached.get(),
                                   [&](int s) { waits.push_back(s); });
    EXPECT_FALSE(Upload(p, MakeLevelFolder("L10"), "L10"));
    ASSERT_EQ(waits.size(), 1u);
    // The full wait is a day, 86400 seconds, less whatever has passed since the last upload. The
    // 120 seconds of slack keep a slow machine from failing the test.
    EXPECT_GT(waits[0], 86400 - 120);
    EXPECT_LE(waits[0], 86400);
    // The message shown to the player must hold the same wait as the event, in readable form, so
    // the two cannot contradict each other.
    EXPECT_NE(p.m.main->lastFailure.find(CDSHelper::secondsToTimeFormat(waits[0])),
              std::string::npos)
        << p.m.main->lastFailure;
    EXPECT_EQ(Read(p, "content/total_count"), 10) << "nothing stored for a refused upload";

    // An hour after the last upload by the server's clock, 23 hours remain.
    serverClockOffsetMs_ = 3600 * 1000;
    waits.clear();
    // Only the server's clock has been moved. A client reckoning with its own clock would still
    // give nearly 86400 here, where 82800 is expected.
    EXPECT_FALSE(Upload(p, MakeLevelFolder("L10"), "L10"));
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_NEAR(waits[0], 86400 - 3600, 120);

    // Once the window is over the count starts again.
    serverClockOffsetMs_ = 86400 * 1000 + 60000;
    // The offset is counted from the real time and replaces the earlier one: 86460 seconds, one
    // minute past the window.
    EXPECT_TRUE(Upload(p, MakeLevelFolder("L10"), "L10"));
    // The daily count starts again with this upload while the total goes on: 1 today, 11 in all.
    EXPECT_EQ(Read(p, "users/" + uid + "/todayContent"), 1);
    EXPECT_EQ(Read(p, "users/" + uid + "/totalContent"), 11);
}

TEST_F(OnlineFaultTest, AnEleventhRecordWrittenPastTheQuotaCheckIsRefusedByTheShippedRules) {
    StartBackend();
    Player& p = AddPlayer();
    SignUp(p, "tess@example.com", "Tess");
    std::string uid = p.uid();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(Upload(p, MakeLevelFolder("T" + std::to_string(i)), "T" + std::to_string(i)));
    EXPECT_EQ(Read(p, "users/" + uid + "/todayContent"), 10);
    std::vector<int> waits;
    CDSCallbackListener<int> limit(p.m.main->onUploadLimitReached.get(),
                                   [&](int s) { waits.push_back(s); });
    // This first attempt goes the normal way and is stopped by the client's own check. It shows
    // that the quota is used up before the check is left out below.
    EXPECT_FALSE(Upload(p, MakeLevelFolder("T10"), "T10"));
    EXPECT_EQ(waits.size(), 1u);

    // A client that skips the check and writes the record with everything it moves.
    std::string id = uid + "_T10";
    bool written = true;
    // The publishing step is called directly, without the quota check or the upload of files that
    // come before it in the normal flow. What refuses the write now is the server's rules.
    ASSERT_TRUE(RunFlow(p.m.content, p.m.content->PublishNewContentCoroutine(
                                         id, "T10", {"Levels/" + uid + "/" + id + "/level_data.txt"},
                                         "", nullptr, &written)));
    EXPECT_FALSE(written);
    // The record and the counter belong to one update, so both must be unchanged: no record, and a
    // count still at 10.
    EXPECT_TRUE(Read(p, "content/List/" + id).is_null());
    EXPECT_EQ(Read(p, "content/total_count"), 10);
    // Nor does it start the count again, date its uploads back or raise its limit.
    EXPECT_FALSE(Write(p, "users/" + uid + "/todayContent", 0));
    // The time written is one minute more than a day ago. If it were accepted, the window would
    // count as over and the limit would begin anew.
    EXPECT_FALSE(
        Write(p, "users/" + uid + "/lastUploadTime", CDSService::NowMs() - 86400 * 1000 - 60000));
    EXPECT_FALSE(Write(p, "users/" + uid + "/dailyUploadLimit", 11));
    // The entry is read again after the refused writes, so the check covers the stored values and
    // not just the answers to the writes.
    json user = Read(p, "users/" + uid);
    EXPECT_EQ(user["todayContent"], 10);
    EXPECT_EQ(user["dailyUploadLimit"], 10);
}

TEST_F(OnlineFaultTest, TenPlayersPublishingAndRatingAtOnceKeepEveryNumberAndEveryScore) {
    StartBackend();
    std::vector<Player*> players;
    for (int i = 0; i < 10; ++i) {
        // Pointers to the players are kept while more are added, so the fixture's container has to
        // leave existing players where they are when it grows.
        players.push_back(&AddPlayer());
        SignUp(*players.back(), "p" + std::to_string(i) + "@example.com", "P" + std::to_string(i));
    }
    // The first two publish first, so the others have something to rate while they publish.
    ASSERT_TRUE(Upload(*players[0], MakeLevelFolder("First"), "First"));
    ASSERT_TRUE(Upload(*players[1], MakeLevelFolder("Second"), "Second"));
    CDSContent first = List(*players[0], SearchOptions::OwnContent).at(0);
    CDSContent second = List(*players[1], SearchOptions::OwnContent).at(0);
    // A routine id is asked about at the component that started it, so each is kept with its
    // owner. Uploads run on main and ratings on another component.
    std::vector<std::pair<Component*, RoutineId>> running;
    int expectedFirst = 0, expectedSecond = 0, expectedRankFirst = 0;
    for (int i = 0; i < 10; ++i) {
        Player& p = *players[i];
        // Eight players publish, which with the first two makes ten levels. All ten also start a
        // rating routine, so 18 routines run together.
        if (i >= 2)
            running.emplace_back(p.m.main, p.m.main->StartRoutine(p.m.main->UploadContentFlow(
                                               MakeLevelFolder("Level" + std::to_string(i)),
                                               "Level" + std::to_string(i), "Preview")));
        // Nobody rates their own level.
        int a = i == 0 ? 0 : i % 5 + 1, b = i == 1 ? 0 : (i + 2) % 5 + 1;
        // For players 1 to 9 the first level's scores are 2, 3, 4, 5, 1, 2, 3, 4, 5, which add up
        // to 29. The second level gets 3, 5, 1, 2, 3, 4, 5, 1, 2, which makes 26.
        expectedFirst += a;
        expectedSecond += b;
        // A score moves the rank by its distance from 3, so the first level ends at 29 - 9 * 3 =
        // 2. The condition keeps player 0, who does not rate, from counting as -3.
        expectedRankFirst += a ? a - 3 : 0;
        running.emplace_back(p.m.ratings,
                             p.m.ratings->StartRoutine(RateBoth(p.m.main, first, second, a, b)));
    }
    // Nothing waits for one routine before stepping the others. Their reads and writes therefore
    // interleave, and the shared counters meet real conflicts.
    ASSERT_TRUE(StepWhile(
        [&] {
            for (auto& [c, id] : running)
                if (c->IsRoutineRunning(id))
                    return true;
            return false;
        },
        120));
    Player& any = *players[5];
    EXPECT_EQ(Read(any, "content/total_count"), 10);
    // The order in which the uploads commit is not fixed, so the numbers are sorted before they
    // are compared. A lost update would show as a number missing or taken twice.
    std::vector<int64_t> ids = CDSContentDatabase::IdsFromValue(Read(any, "content/ids"));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // A set drops duplicates, so ten entries mean that ten listed levels each carry a number of
    // their own.
    std::set<int64_t> indexes;
    for (const auto& l : List(any, SearchOptions::NewContent))
        indexes.insert(l.indexNumber);
    EXPECT_EQ(indexes.size(), 10u);
    json f = Read(any, "content/List/" + first.contentID);
    // Nine and not ten, because a level's creator does not rate it. A lost update between raters
    // would lower this count or the sum below it.
    EXPECT_EQ(f["ratingCount"], 9);
    EXPECT_EQ(f["rating"], expectedFirst);
    EXPECT_EQ(f["rank"], expectedRankFirst);
    json s = Read(any, "content/List/" + second.contentID);
    EXPECT_EQ(s["ratingCount"], 9);
    EXPECT_EQ(s["rating"], expectedSecond);
}

// The game's own backend finishing its start beside the menu: the start-up check waits for it
// and passes; once its start fails (a damaged key found only in the background) the check fails
// with the backend's reason, not as a mere network error.
TEST_F(OnlineFaultTest, TheStartUpCheckWaitsForABackendStartingBesideTheGameAndGivesItsFailure) {
    // Both cases use the same folder, so their order matters: the first run needs it new, and the
    // second damages the key in what the first has left there.
    std::filesystem::path data = dir_ / "game";
    struct Case {
        const char* what;
        bool damagedKey;
    } cases[] = {{"a new data dir", false}, {"a damaged key", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.damagedKey)
            test::WriteAll(data / "backend" / "dev-idp-key.pem", "not a key");
        // Declared before the connection, whose backend thread reports into it, so it outlives
        // that thread.
        std::string reported;
        std::mutex reportedMutex;
        std::condition_variable reportedChanged;
        OnlineConnection connection;
        connection.keepSession = false;
        connection.startInBackground = true;
        connection.onBackgroundStartFailed = [&](const std::string& failure) {
            {
                // The inner block releases the mutex before the notification, so a woken waiter
                // can take it at once.
                std::lock_guard lock(reportedMutex);
                reported = failure;
            }
            reportedChanged.notify_all();
        };
        std::string error;
        // With the background start this returns before the backend is ready. It succeeds even
        // with the damaged key, whose failure comes out later through the callback and the check.
        ASSERT_TRUE(connection.Start(data, "", &error)) << error;
        Player& p = AddPlayer(connection.service()->config());
        // The game's time limit: a slow machine may take a second or two over the new keys.
        p.service->idleTimeoutMs = 20000;
        // The check asks here for the backend's own reason, so it can tell a failed start from one
        // still in progress. The callback refers to the connection, which must therefore outlive
        // the player.
        p.m.initialization->startFailure = [&] { return connection.backgroundStartFailure(); };
        int completed = 0, failed = 0;
        CDSCallbackListener<> ok(p.m.initialization->onInitializationCompleted.get(),
                                 [&] { ++completed; });
        CDSCallbackListener<> notOk(p.m.initialization->onInitializationFailed.get(),
                                    [&] { ++failed; });
        LogCapture log;
        ASSERT_TRUE(RunFlow(p.m.initialization, p.m.initialization->CheckBackend(), 20));
        EXPECT_EQ(completed, c.damagedKey ? 0 : 1);
        EXPECT_EQ(failed, c.damagedKey ? 1 : 0);
        if (c.damagedKey) {
            EXPECT_NE(connection.backgroundStartFailure().find("dev-idp-key.pem"),
                      std::string::npos)
                << connection.backgroundStartFailure();
            // The log has to hold the very text the connection gives, so the cause is still there
            // when only the log is at hand.
            EXPECT_TRUE(log.Contains("EmbeddedBackendFailed (" +
                                     connection.backgroundStartFailure() + ")"));
            // The backend's thread reports the failure after it starts turning requests away, so
            // the flow may be over before the report arrives: wait for it.
            std::unique_lock lock(reportedMutex);
            // The predicate covers a report that came before the wait began: the notification
            // would be gone, but the text is there. The lock stays held for the comparison after
            // it.
            ASSERT_TRUE(reportedChanged.wait_for(lock, std::chrono::seconds(60),
                                                 [&] { return !reported.empty(); }))
                << "the failure was never reported";
            EXPECT_EQ(reported, connection.backgroundStartFailure());
        }
        // The players go before the connection, which ends with this pass of the loop. Their
        // start-up check holds a reference to it.
        players_.clear();
    }
}

// The embedded backend keeps its port from run to run, so links it mailed on an earlier run
// (confirming an address) still open; a taken port or a damaged port file gives a free one.
TEST_F(OnlineFaultTest, TheEmbeddedBackendTakesThePortOfItsLastRun) {
    const std::filesystem::path data = dir_ / "game";
    // The connection is local, so the backend has stopped and freed its port when this returns.
    // The port comes back through a pointer because gtest's ASSERT macros need a function that
    // returns void.
    auto run = [&](uint16_t* port) {
        OnlineConnection connection;
        connection.keepSession = false;
        std::string error;
        ASSERT_TRUE(connection.Start(data, "", &error)) << error;
        ASSERT_NE(connection.embeddedBackend(), nullptr);
        *port = connection.embeddedBackend()->port();
        EXPECT_EQ(connection.service()->config().databaseUrl.find(std::to_string(*port)) !=
                      std::string::npos,
                  true);
    };
    uint16_t first = 0, second = 0;
    run(&first);
    run(&second);
    EXPECT_EQ(second, first) << "the next run took another port";
    EXPECT_EQ(ReadEmbeddedPort(data / kEmbeddedPortFileName), first);

    {
        ScriptedHttpServer other;  // another program holds the kept port
        // The port follows the last colon; the first one belongs to "http:".
        const uint16_t taken = static_cast<uint16_t>(
            std::stoi(other.baseUrl().substr(other.baseUrl().rfind(':') + 1)));
        // Writing the taken port into the file makes it look like the port of the last run. The
        // backend then tries it while the other server is still listening.
        test::WriteAll(data / kEmbeddedPortFileName, std::to_string(taken));
        uint16_t moved = 0;
        run(&moved);
        EXPECT_NE(moved, taken);
        // The new port replaces the taken one in the file, so the run after this one starts from a
        // port that worked.
        EXPECT_EQ(ReadEmbeddedPort(data / kEmbeddedPortFileName), moved);
    }
    // The numbers too large for 16 bits matter most: cut down, 70000 would become 4464 and 99999
    // would become 34463, both believable ports. They have to be rejected before any conversion.
    for (const char* damaged : {"", "http", "80", "99999", "-1", "1234567", "70000"}) {
        SCOPED_TRACE(damaged);
        test::WriteAll(data / kEmbeddedPortFileName, damaged);
        // Zero means that there is no usable port in the file, and the run below then has to find
        // a free one.
        EXPECT_EQ(ReadEmbeddedPort(data / kEmbeddedPortFileName), 0);
        uint16_t port = 0;
        run(&port);
        EXPECT_NE(port, 0);
    }
}

// A player signed in on an earlier run whose service is down at the next start: signed in at
// once from the kept session, the check told failed once and asking again; when the service
// is back the check completes, the session is confirmed with it, and nothing signs the player
// out or in a second time.
TEST_F(OnlineFaultTest, AKeptSignInHoldsWhileTheServiceIsDownAndIsConfirmedWhenItReturns) {
    StartBackend();
    std::filesystem::path data = dir_ / "device";
    std::string uid;
    {
        // This first run signs in and leaves its session in the data folder. The uid is copied out
        // because clearing the players destroys p.
        Player& p = AddPlayer(config_, data);
        SignUpConfirmed(p, "kim@example.com", "Kim");
        uid = p.uid();
        players_.clear();
    }
    // The port is noted before the backend goes, because the second player keeps the old address
    // and can find the service again only there.
    uint16_t port = backend_->port();
    backend_.reset();

    Player& p = AddPlayer(config_, data);
    p.m.initialization->firstRetrySeconds = 0.2f;
    int completed = 0, failed = 0, signedIn = 0, signedOut = 0;
    CDSCallbackListener<> c(p.m.initialization->onInitializationCompleted.get(),
                            [&] { ++completed; });
    CDSCallbackListener<> f(p.m.initialization->onInitializationFailed.get(), [&] { ++failed; });
    // All listeners are in place before the check starts, since the sign-in from the kept session
    // is raised while it runs.
    CDSCallbackListener<> in(p.m.auth->onLoginCompleted.get(), [&] { ++signedIn; });
    CDSCallbackListener<> out(p.m.auth->onSignedOut.get(), [&] { ++signedOut; });
    std::vector<int> dbCodes;
    CDSCallbackListener<int> d(p.m.users->onDatabaseRequestFailed.get(),
                               [&](int code) { dbCodes.push_back(code); });
    p.m.initialization->StartRoutine(p.m.initialization->CheckBackend());
    ASSERT_TRUE(StepWhile([&] { return failed == 0; }, 10));
    EXPECT_EQ(signedIn, 1) << "the kept sign-in holds without the service";
    EXPECT_TRUE(p.m.main->isLoggedIn());
    EXPECT_EQ(p.uid(), uid);
    EXPECT_EQ(p.service->currentUser()->displayName, "Kim");
    // The statistics could not be read: told as no answer, the stored ones kept.
    ASSERT_TRUE(StepWhile([&] { return dbCodes.empty(); }, 10));
    for (int code : dbCodes)
        EXPECT_TRUE(CDSHelper::isNetworkFailure(code)) << code;
    // Attempts go on while both counts stay as they are, so the outage is neither told twice nor
    // taken for a success.
    ASSERT_TRUE(StepWhile([&] { return p.m.initialization->attempts < 3; }, 20));
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(completed, 0);

    StartBackend("", port);
    ASSERT_TRUE(StepWhile([&] { return completed == 0; }, 60)) << "the check never came back";
    // Completing the check and confirming the session are separate steps. The player counts as
    // signed in all along; this waits until the service itself has accepted the session.
    ASSERT_TRUE(StepWhile([&] { return p.service->confirmedUid != uid; }, 20));
    // The auth routine is allowed to finish before the events are counted, so that a second
    // sign-in or a late sign-out would still be seen.
    StepWhile([&] { return p.m.auth->IsRoutineRunning("auth"); }, 10);
    EXPECT_EQ(signedIn, 1);
    EXPECT_EQ(signedOut, 0);
    EXPECT_TRUE(p.m.main->isLoggedIn());
    // The name is stored under the player's own entry, so an accepted write shows that the
    // confirmed session has rights on the server, not just on the device.
    EXPECT_TRUE(Write(p, "users/" + uid + "/username", "Kim"));
}

// Only the service's refusal of a kept session signs the player out: an answer that is an error
// of the server, or none at all, keeps it for a later try.
TEST_F(OnlineHostileServerTest, OnlyARefusedSessionIsForgottenAtTheNextStart) {
    std::string token = "/securetoken.googleapis.com/v1/token";
    // The kept flag decides every check below: with it the player stays signed in and the file
    // remains, without it both are gone.
    struct Case {
        const char* what;
        ScriptedHttpServer::Reply reply;
        bool kept;
    } cases[] = {
        {"server error", {ScriptedHttpServer::Answer(503, "text/plain", "starting"), false}, true},
        {"cut off", {"HTTP/1.1 200 OK\r\nContent-Length: 900\r\n\r\n{", false}, true},
        {"refused",
         {ScriptedHttpServer::Answer(400, "application/json",
                                     R"({"error":{"message":"INVALID_REFRESH_TOKEN"}})"),
          false},
         false},
        {"revoked",
         {ScriptedHttpServer::Answer(400, "application/json",
                                     R"({"error":{"message":"TOKEN_EXPIRED"}})"),
          false},
         false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::path data = dir_ / c.what;
        std::filesystem::create_directories(data);
        // The session is written by hand, since the scripted server signs nobody in. It holds a
        // refresh token and no id token, so restoring it leads to a request to the token address
        // above.
        test::WriteAll(data / CDSService::kSessionFileName,
                       R"({"uid":"u","email":"u@example.com","displayName":"Una",)"
                       R"("emailVerified":true,"refreshToken":"refresh"})");
        server_.Set(token, c.reply);
        Player& p = AddPlayer(BackendConfig::ForServer(server_.baseUrl()), data);
        int signedIn = 0, signedOut = 0;
        CDSCallbackListener<> in(p.m.auth->onLoginCompleted.get(), [&] { ++signedIn; });
        CDSCallbackListener<> out(p.m.auth->onSignedOut.get(), [&] { ++signedOut; });
        ASSERT_TRUE(RunFlow(p.m.auth, p.m.auth->RestoreSavedSessionFlow(), 15));
        // The sign-in event comes in all four cases, even for a refused session: the stored one is
        // taken up first, and the server's answer then decides whether a sign-out follows.
        EXPECT_EQ(signedIn, 1);
        EXPECT_EQ(signedOut, c.kept ? 0 : 1);
        EXPECT_EQ(p.m.main->isLoggedIn(), c.kept);
        EXPECT_EQ(p.uid(), c.kept ? "u" : "");
        EXPECT_EQ(std::filesystem::exists(data / CDSService::kSessionFileName), c.kept);
        // The player is destroyed before the next case, which works with its own folder and a new
        // answer at the same address.
        players_.clear();
    }
}

// The server dies while a level's files go up: the upload fails as "no answer", nothing of the
// level is online when the service is back, the folder on the device is as it was, and the
// same upload then goes through.
TEST_F(OnlineFaultTest, AnUploadCutOffByTheServersDeathIsToldAsUnreachableAndLeavesNothingBroken) {
    StartBackend();
    Player& p = AddPlayer();
    SignUp(p, "cut@example.com", "Cut");
    // Six megabytes make the upload long enough to report progress between its start and its end,
    // which is where the server has to be stopped.
    std::string folder = MakeLevelFolder("Cut", 6 << 20);
    std::map<std::string, std::string> before;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        before[e.path().filename().string()] = test::ReadAll(e.path());
    uint16_t port = backend_->port();
    int failed = 0, finished = 0;
    bool stopped = false;
    CDSCallbackListener<float> progress(p.m.main->onContentUploadProgressChanged.get(),
                                        [&](float x) {
                                            // Stop is called from inside a progress event, so it
                                            // falls in the middle of the transfer whatever the
                                            // speed of the machine. The flag keeps later events
                                            // from stopping the server again.
                                            if (!stopped && x > 0 && x < 1) {
                                                stopped = true;
                                                backend_->Stop();
                                            }
                                        });
    CDSCallbackListener<const std::string&> f(p.m.main->onContentUploadFailed.get(),
                                              [&](const std::string&) { ++failed; });
    CDSCallbackListener<const std::string&> g(p.m.main->onContentUploadFinished.get(),
                                              [&](const std::string&) { ++finished; });
    ASSERT_TRUE(RunFlow(p.m.main, p.m.main->UploadContentFlow(folder, "Cut", "Preview"), 60));
    // Without this check a very fast upload could end before any progress event in between, and
    // the test would no longer be about a dying server.
    ASSERT_TRUE(stopped) << "the upload ended before the server could be stopped";
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(finished, 0);
    // A plain failure would not be enough: this flag lets the player be told that the service is
    // gone, not that the level was refused.
    EXPECT_TRUE(p.m.main->lastFailureUnreachable) << p.m.main->lastFailure;
    for (const auto& [name, bytes] : before)
        EXPECT_EQ(test::ReadAll(std::filesystem::path(folder) / name), bytes) << name;

    // The old backend is destroyed first, which frees the port for the new one. The player still
    // holds the old address, so it has to be the same port.
    backend_.reset();
    StartBackend("", port);
    EXPECT_TRUE(Read(p, "content/List/" + p.uid() + "_Cut").is_null());
    EXPECT_TRUE(List(p, SearchOptions::NewContent).empty());
    // The same folder and name are used again, so anything left over from the broken attempt, on
    // the device or on the server, would get in the way here.
    EXPECT_TRUE(Upload(p, folder, "Cut"));
    // The flag was true after the broken upload, so this shows that a new upload resets it.
    EXPECT_FALSE(p.m.main->lastFailureUnreachable);
    ASSERT_EQ(List(p, SearchOptions::NewContent).size(), 1u);
}

}  // namespace
}  // namespace vh::online::testing

// The pieces of the online service that need no server: event channels, helpers, settings
// keys, messages, the backend configuration file, records read from hostile JSON, and the
// client-side ordering of query results.

#include <tuple>
#include <gtest/gtest.h>

#include "engine/io/settings_store.h"
#include "engine/loc/localization.h"
#include "online/backend_config.h"
#include "online/cds_events.h"
#include "online/cds_helper.h"
#include "online/cds_messages.h"
#include "online/cds_prefs.h"
#include "online/cds_records.h"
#include "online/data_snapshot.h"

namespace vh::online {
namespace {

using nlohmann::json;

TEST(CDSChannelTest, RaisesLastRegisteredFirstAndSurvivesUnregisteringDuringARaise) {
    CDSIntEvent channel;
    channel.Raise(1);  // nobody listens: nothing happens
    std::vector<std::string> calls;
    CDSCallbackListener<int> a(&channel, [&](int x) { calls.push_back("a" + std::to_string(x)); });
    std::unique_ptr<CDSCallbackListener<int>> b;
    b = std::make_unique<CDSCallbackListener<int>>(&channel, [&](int x) {
        calls.push_back("b" + std::to_string(x));
        channel.UnregisterListener(b.get());
    });
    channel.Raise(7);
    EXPECT_EQ(calls, (std::vector<std::string>{"b7", "a7"}));
    calls.clear();
    channel.Raise(8);
    EXPECT_EQ(calls, (std::vector<std::string>{"a8"}));

    // Twice registered, twice called; one removal removes one.
    CDSEvent e;
    int n = 0;
    CDSCallbackListener<> l(&e, [&] { ++n; });
    e.RegisterListener(&l);
    e.Raise();
    EXPECT_EQ(n, 2);
    e.UnregisterListener(&l);
    e.Raise();
    EXPECT_EQ(n, 3);
}

TEST(CDSHelperTest, SmallRules) {
    EXPECT_TRUE(CDSHelper::isValidEmail(".@"));
    EXPECT_FALSE(CDSHelper::isValidEmail("a@b"));
    EXPECT_EQ(CDSHelper::secondsToTimeFormat(125), "00h:02m");
    EXPECT_EQ(CDSHelper::secondsToTimeFormat(86400 + 60), "00h:01m");
    EXPECT_EQ(CDSHelper::secondsToTimeFormat(0), "00h:00m");
    EXPECT_EQ(CDSHelper::secondsToTimeFormat(86400 - 3600), "23h:00m");
    // The wait until a day has passed since the last upload, from server milliseconds: a wait
    // begun within the same second shows 23h:59m, not the whole day the format drops.
    const int64_t day = 86400000, t = 1767225600123;
    for (auto [last, now, wait] : std::vector<std::tuple<int64_t, int64_t, int64_t>>{
             {t, t + 84, 86399}, {t, t, 86399}, {t, t + 3600000, 82800}, {t, t + 3600001, 82800},
             {t, t + day - 1, 1}, {t, t + day, 0}, {t, t + 2 * day, 0}}) {
        EXPECT_EQ(CDSHelper::SecondsUntilDayPassed(last, now), wait) << now - last;
    }
    EXPECT_EQ(CDSHelper::secondsToTimeFormat(CDSHelper::SecondsUntilDayPassed(t, t + 84)), "23h:59m");
    for (auto [score, rank] :
         std::vector<std::pair<int, int>>{{0, 0}, {1, -2}, {3, 0}, {5, 2}, {6, 0}, {-3, 0}})
        EXPECT_EQ(CDSHelper::ratingToRank(score), rank) << score;
    EXPECT_EQ(CDSHelper::msToSeconds(-1), 0);
    EXPECT_EQ(CDSHelper::msToSeconds(999), 0);
    EXPECT_EQ(CDSHelper::msToSeconds(1000), 1);
    EXPECT_FLOAT_EQ(CDSHelper::getAverageRating(7, 0), 0.0f);
    EXPECT_FLOAT_EQ(CDSHelper::getAverageRating(7, 2), 3.5f);
    EXPECT_EQ(CDSHelper::getCreatorID("uid_level_one"), "uid");
    EXPECT_EQ(ClipUtf8("\xd0\x96\xd0\x96\xd0\x96", 2), "\xd0\x96\xd0\x96");
    // Never half a character, and never over the limit in any unit a rule may count.
    EXPECT_EQ(ClipForDatabase("\xd0\x96\xd0\x96\xd0\x96", 5), "\xd0\x96\xd0\x96");
    EXPECT_EQ(ClipForDatabase("ab\xf0\x9f\x98\x80", 5), "ab");
    EXPECT_EQ(ClipForDatabase("abc", 3), "abc");
}

TEST(CDSPrefsTest, NicknameFallsBackToTheStableDeviceNameAndNumbersAreDecimalText) {
    SettingsStore::DeleteAll();
    CDSHelper::SetDeviceIdForTests("device-a");
    std::string name = CDSPrefs::GetNickname();
    EXPECT_EQ(name.rfind("P-", 0), 0u);
    EXPECT_EQ(CDSPrefs::GetNickname(), name);
    CDSPrefs::SetNickname("");
    EXPECT_EQ(SettingsStore::GetString("CDS_NICKNAME"), name);
    CDSPrefs::SetRank(-5);
    EXPECT_EQ(SettingsStore::GetString("CDS_RANK"), "-5");
    CDSPrefs::SetContentUploadedCount(12);
    EXPECT_EQ(SettingsStore::GetString("CDS_COUNTENT_COUNT"), "12");
    SettingsStore::SetString("CDS_RANK", "garbage");
    EXPECT_EQ(CDSPrefs::GetRank(), 0);
    EXPECT_FALSE(CDSHelper::GetTempContent());
    CDSContent c;
    c.contentID = "u_L";
    c.creatorID = "u";
    c.contentName = "L";
    CDSHelper::SaveTempContent(c);
    ASSERT_TRUE(CDSHelper::GetTempContent());
    EXPECT_EQ(CDSHelper::GetTempContent()->contentName, "L");
    SettingsStore::DeleteAll();
    CDSHelper::SetDeviceIdForTests("");
}

TEST(CDSMessagesTest, AuthErrorsMapToTheirKindsAndUnknownsToTheDefault) {
    CDSMessages m = CDSMessages::Default();
    EXPECT_EQ(CDSMessages::AuthErrorKind(12), CDSMessages::EventType::WrongPassword);
    EXPECT_EQ(CDSMessages::AuthErrorKind(-1), CDSMessages::EventType::DefaultAuthError);
    EXPECT_EQ(CDSMessages::AuthErrorKind(1), CDSMessages::EventType::DefaultAuthError);
    EXPECT_EQ(m.Get(99), "");
    CDSMessages empty;
    EXPECT_EQ(empty.Get(CDSMessages::EventType::WrongPassword), "");
    // One entry per kind.
    for (int k = 0; k <= 12; ++k)
        EXPECT_NE(m.Get(k), "") << k;
}

TEST(BackendConfigTest, TheThreeShapesAndClearRefusals) {
    std::string error;
    auto project = BackendConfig::Parse(
        R"({"apiKey":"K","databaseURL":"https://p-default-rtdb.firebaseio.com/","storageBucket":"p.appspot.com"})",
        &error);
    ASSERT_TRUE(project) << error;
    EXPECT_FALSE(project->embedded);
    EXPECT_EQ(project->databaseUrl, "https://p-default-rtdb.firebaseio.com");
    EXPECT_EQ(project->filesUrl, "https://firebasestorage.googleapis.com/v0/b/p.appspot.com");
    EXPECT_EQ(project->accountsUrl, "https://identitytoolkit.googleapis.com/v1");

    auto server = BackendConfig::Parse(R"({"server":"http://10.0.0.2:9000"})", &error);
    ASSERT_TRUE(server) << error;
    EXPECT_EQ(server->databaseNamespace, "varnhold-local-default-rtdb");
    EXPECT_EQ(server->filesUrl, "http://10.0.0.2:9000/v0/b/varnhold-local.appspot.com");

    auto each = BackendConfig::Parse(
        R"({"apiKey":"K","accounts":"http://127.0.0.1:9099/identitytoolkit.googleapis.com/v1",
        "token":"http://127.0.0.1:9099/securetoken.googleapis.com/v1","database":"http://127.0.0.1:9000",
        "files":"http://127.0.0.1:9199/v0/b/p.appspot.com","databaseNamespace":"p"})",
        &error);
    ASSERT_TRUE(each) << error;
    EXPECT_EQ(each->databaseNamespace, "p");
    EXPECT_FALSE(each->google.configured()) << "no Google sign-in unless one is named";

    auto google = BackendConfig::Parse(
        R"({"server":"http://10.0.0.2:9000","google":{"issuer":"https://accounts.google.com/",
        "clientId":"n.apps.googleusercontent.com","clientSecret":"s","browser":"firefox --new-window"}})",
        &error);
    ASSERT_TRUE(google) << error;
    EXPECT_TRUE(google->google.configured());
    EXPECT_EQ(google->google.issuer, "https://accounts.google.com");
    EXPECT_EQ(google->google.clientSecret, "s");
    EXPECT_EQ(google->google.browser, "firefox --new-window");

    struct Bad {
        const char* text;
        const char* says;
    } bad[] = {
        {"[1]", "not a JSON object"},
        {"{oops", "not a JSON object"},
        {R"({"databaseURL":"https://x","storageBucket":"b"})", "\"apiKey\" is missing"},
        {R"({"apiKey":"K","databaseURL":"ftp://x","storageBucket":"b"})",
         "not an http or https address"},
        {R"({"apiKey":"K","databaseURL":"https://x"})", "\"storageBucket\" is missing"},
        {R"({"apiKey":"K","databaseURL":"https://x","storageBucket":"a/b"})", "not a bucket name"},
        {R"({"apiKey":"K","accounts":"http://a","token":"http://b","database":"http://c"})",
         "\"files\" is missing"},
        {R"({"server":"file:///etc"})", "not an http or https address"},
        {R"({"server":"http://x?auth=1"})", "not an http or https address"},
        {R"({"apiKey":7,"server":"http://x"})", "must be a non-empty text"},
        {R"({"server":"http://x","google":"https://accounts.google.com"})", "must be an object"},
        {R"({"server":"http://x","google":{"issuer":"ftp://g","clientId":"c"}})",
         "\"google.issuer\" is not an http or https address"},
        {R"({"server":"http://x","google":{"issuer":"https://g"}})", "needs both"},
        {R"({"server":"http://x","google":{"issuer":"https://g","clientId":""}})",
         "\"google.clientId\" must be a non-empty text"},
        {R"({"server":"http://x","google":{"issuer":"https://g","clientId":"c","secret":"s"}})",
         "\"google.secret\" is not a setting"},
    };
    for (const auto& b : bad) {
        error.clear();
        EXPECT_FALSE(BackendConfig::Parse(b.text, &error)) << b.text;
        EXPECT_NE(error.find(b.says), std::string::npos) << b.text << " -> " << error;
    }
    EXPECT_FALSE(BackendConfig::Load("/nonexistent/online.json", &error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
}

TEST(CDSRecordsTest, ReadsDefaultsAndRefusesHostileRecords) {
    auto c = CDSContent::FromJson(
        json::parse(R"({"contentID":"u_A","creatorID":"u","contentName":"A","extra":1})"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->indexNumber, 0);
    EXPECT_TRUE(c->filePathes.empty());
    EXPECT_EQ(c->ToJson().begin().key(), "indexNumber");
    auto u = CDSUser::FromJson(json::parse(R"({"username":"n","email":"e"})"));
    ASSERT_TRUE(u);
    EXPECT_EQ(u->dailyUploadLimit, 10);
    EXPECT_EQ(u->lastUploadTime, -1);

    json good = json::parse(R"({"indexNumber":3,"contentID":"u_A","creatorID":"u","contentName":"A",
        "creatorName":"N","filePathes":["Levels/u/u_A/level_data.txt"],"previewPath":"Levels/u/u_A/Preview.jpg"})");
    ASSERT_TRUE(CDSContent::FromJson(good));
    std::vector<std::pair<std::string, json>> hostile = {
        {"contentName", std::string(10 << 20, 'x')},
        {"creatorName", std::string(201, 'y')},
        {"indexNumber", -1},
        {"indexNumber", "3"},
        {"indexNumber", 2.5},
        {"contentName", 5},
        {"filePathes", json::array({"Levels/other/u_A/a.txt"})},
        {"filePathes", json::array({"Levels/u/../../etc/passwd"})},
        {"filePathes", json::array({"/etc/passwd"})},
        {"filePathes", json::array({"Levels/u/u_A/"})},
        {"filePathes", "Levels/u/u_A/a.txt"},
        {"filePathes", json::array({7})},
        {"previewPath", "Levels/v/u_A/Preview.jpg"},
        {"contentID", "v_A"},
        {"ratingCount", -4},
        {"indexNumber", 1e38},
        {"rank", -1e300},
    };
    for (const auto& [key, value] : hostile) {
        json r = good;
        r[key] = value;
        std::string why;
        EXPECT_FALSE(CDSContent::FromJson(r, &why)) << key << " " << value.dump().substr(0, 40);
        EXPECT_FALSE(why.empty());
    }
    EXPECT_FALSE(CDSContent::FromJsonText("{\"contentID\":\"u_A\""));
    EXPECT_FALSE(CDSContent::FromJson(json::array()));
    EXPECT_FALSE(CDSUser::FromJson(json::parse(R"({"todayContent":"ten"})")));
}

TEST(DataSnapshotTest, QueryResultsAreSortedOnTheClientAndCutToTheLimit) {
    json value = json::parse(
        R"({"b":{"rank":2},"a":{"rank":2},"c":{"rank":-1},"d":{},"e":{"rank":"x"},"f":{"rank":true}})");
    DatabaseQuery q{"content/List", "rank", {}, {}, {}, 0};
    std::vector<std::string> keys;
    for (const auto& c : DataSnapshot::FromQuery(q, value).children())
        keys.push_back(c.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"d", "f", "c", "a", "b", "e"}));
    q.limitToLast = 2;
    keys.clear();
    for (const auto& c : DataSnapshot::FromQuery(q, value).children())
        keys.push_back(c.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "e"}));
    // Keys: 32-bit integers first, numerically; lists read as objects keyed by position.
    DatabaseQuery k{"content/ids", "$key", {}, {}, {}, 0};
    keys.clear();
    for (const auto& c :
         DataSnapshot::FromQuery(k, json::parse(R"({"10":1,"9":2,"a":3,"-1":4})")).children())
        keys.push_back(c.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"-1", "9", "10", "a"}));
    DataSnapshot list("ids", json::array({5, nullptr, 7}));
    EXPECT_EQ(list.childrenCount(), 2u);
    EXPECT_EQ(list.Child("2").AsLong(), 7);
    EXPECT_FALSE(list.Child("1").exists());
    EXPECT_EQ(q.ToQueryString(), "orderBy=%22rank%22&limitToLast=2");
    DatabaseQuery s{"content/List", "contentName", {}, json("a+b"), json("a+b\xEF\xA3\xBF"), 0};
    EXPECT_EQ(s.ToQueryString(),
              "orderBy=%22contentName%22&startAt=%22a%2Bb%22&endAt=%22a%2Bb%EF%A3%BF%22");
}

}  // namespace
}  // namespace vh::online

// The web gallery over real loopback HTTP, on a backend that holds the sample levels (published
// through the services and their rules) and levels the operator wrote: the lists in the game's
// order with paging, the search, a level's and a creator's page, the .zip, what is hidden and
// what is gone, the escaping of hostile names, the headers, and that no page shows what only a
// player themselves may read.

#include <regex>
#include <set>

#include "backend/backend_test_support.h"
#include "backend/gallery/gallery_service.h"
#include "backend/gallery/zip_writer.h"

namespace vh::backend::testing {
namespace {

namespace fs = std::filesystem;
using vh::test::ReadAll;
const char* kToken = "gallery-operator-token-0123456789";
const std::string kAdmin = std::string("Authorization: Bearer ") + kToken;
const char* kBucket = "varnhold-local.appspot.com";
// What only the players themselves and the operator may read: none of it may show.
const char* kSecretMail = "secret-mail-4711@example.com";
const char* kSecretCounter = "918273";
const char* kReporter = "reporterUid0042";

struct ZipFile {
    std::string name, data;
    uint32_t crc = 0;
};

uint32_t Le(const std::string& s, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

// The stored entries of a zip, read through its central directory.
std::vector<ZipFile> ReadZip(const std::string& zip) {
    std::vector<ZipFile> files;
    size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos || end + 22 > zip.size()) return files;
    size_t count = Le(zip, end + 10, 2), at = Le(zip, end + 16, 4);
    for (size_t i = 0; i < count && at + 46 <= zip.size(); ++i) {
        EXPECT_EQ(Le(zip, at, 4), 0x02014b50u);
        EXPECT_EQ(Le(zip, at + 10, 2), 0u) << "stored";
        ZipFile f;
        f.crc = Le(zip, at + 16, 4);
        size_t size = Le(zip, at + 20, 4), nameLen = Le(zip, at + 28, 2);
        size_t local = Le(zip, at + 42, 4);
        f.name = zip.substr(at + 46, nameLen);
        size_t localName = Le(zip, local + 26, 2), localExtra = Le(zip, local + 28, 2);
        f.data = zip.substr(local + 30 + localName + localExtra, size);
        files.push_back(f);
        at += 46 + nameLen + Le(zip, at + 30, 2) + Le(zip, at + 32, 2);
    }
    return files;
}

// The level ids a list page links to, in order, each once.
std::vector<std::string> ListedIds(const std::string& html) {
    std::vector<std::string> ids;
    std::regex link("<a class=\"name\" href=\"/gallery/level/([^\"?]+)");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), link); it != std::sregex_iterator(); ++it) {
        ids.push_back((*it)[1]);
    }
    return ids;
}

class GalleryTest : public BackendFixture {
  protected:
    void Configure(BackendConfig& config) override {
        config.adminToken = kToken;
        // The samples are published by a real account, with the accounts service's own tokens.
        config.tokenVerifier = nullptr;
        config.sampleLevelsDir = fs::path(VARNHOLD_SOURCE_DIR) / "assets/levels/samples";
        if (gallery_) config.pages = gallery::MakeGallery;
    }
    void SetUp() override {
        BackendFixture::SetUp();
        StartBackend();
        samples_ = fs::path(VARNHOLD_SOURCE_DIR) / "assets/levels/samples/River Crossing";
    }

    void Upload(const std::string& name, const std::string& data) {
        Reply r = client().Post(std::string("/v0/b/") + kBucket + "/o?uploadType=media&name=" + Client::Escape(name), data,
                                {kAdmin, "Content-Type: application/octet-stream"});
        ASSERT_EQ(r.status, 200) << r.body;
    }
    void Write(const std::string& path, const json& value) {
        Reply r = client().Put(path + ".json", value.dump(), {kAdmin});
        ASSERT_EQ(r.status, 200) << path << ": " << r.body;
    }
    void Remove(const std::string& path) {
        Reply r = client().Delete(path + ".json", {kAdmin});
        ASSERT_EQ(r.status, 200) << r.body;
    }
    // A player with a private e-mail and counters beside the public name and rank.
    void AddPlayer(const std::string& uid, const std::string& name, int64_t rank) {
        Write("/users/" + uid, {{"username", name},
                                {"email", kSecretMail},
                                {"rank", rank},
                                {"totalContent", std::stoll(kSecretCounter)},
                                {"todayContent", std::stoll(kSecretCounter)},
                                {"dailyUploadLimit", std::stoll(kSecretCounter)},
                                {"lastUploadTime", std::stoll(kSecretCounter)}});
    }
    // The River Crossing files under the player's folder, once per player.
    std::vector<std::string> FilesOf(const std::string& uid) {
        std::vector<std::string> paths;
        for (const char* f : {"level_data.txt", "ObjectParams.txt", "Prefs.txt", "Preview.jpg"}) {
            std::string path = "Levels/" + uid + "/shared/" + f;
            if (!uploaded_.count(path)) {
                Upload(path, ReadAll(samples_ / f));
                uploaded_.insert(path);
            }
            paths.push_back(path);
        }
        return paths;
    }
    json Record(const std::string& uid, const std::string& creator, const std::string& name, int64_t index,
                int64_t rank, int64_t rating = 0, int64_t count = 0) {
        auto files = FilesOf(uid);
        return {{"indexNumber", index}, {"contentID", uid + "_" + name}, {"contentName", name},
                {"creatorID", uid},     {"creatorName", creator},        {"filePathes", files},
                {"previewPath", files.back()}, {"rating", rating},        {"ratingCount", count},
                {"rank", rank}};
    }
    std::string AddLevel(const std::string& uid, const std::string& creator, const std::string& name, int64_t index,
                         int64_t rank, int64_t rating = 0, int64_t count = 0) {
        Write("/content/List/" + Client::Escape(uid + "_" + name), Record(uid, creator, name, index, rank, rating, count));
        return uid + "_" + name;
    }
    static std::string Href(const std::string& id) { return "/gallery/level/" + gallery::PercentEncode(id); }
    static std::string Ids(const std::vector<std::string>& ids) {
        std::string out;
        for (const auto& i : ids) out += i + " ";
        return out;
    }

    bool gallery_ = true;
    fs::path samples_;
    std::set<std::string> uploaded_;
};

TEST_F(GalleryTest, ListsFollowTheGamesOrderAHundredAPage) {
    AddPlayer("maker1", "Maker One", 7);
    json batch = json::object();
    for (int i = 1; i <= 205; ++i) {
        std::string name = "Map " + std::to_string(1000 + i);
        // Ranks fall as index numbers rise, so the two orders differ.
        batch["content/List/maker1_" + name] = Record("maker1", "Maker One", name, 100 + i, 1000 - i);
    }
    ASSERT_EQ(client().Patch("/.json?auth=x", batch.dump()).status, 401);  // a client without a token may not
    ASSERT_EQ(client().Send("PATCH", "/.json", batch.dump(), {kAdmin}).status, 200);

    Reply best1 = client().Get("/gallery/");
    ASSERT_EQ(best1.status, 200);
    auto ids = ListedIds(best1.body);
    ASSERT_EQ(ids.size(), 100u);
    EXPECT_EQ(ids.front(), gallery::PercentEncode("maker1_Map 1001"));  // the highest rank
    EXPECT_EQ(ids.back(), gallery::PercentEncode("maker1_Map 1100"));
    EXPECT_NE(best1.body.find("rel=\"next\" href=\"/gallery/?page=2\""), std::string::npos);
    EXPECT_EQ(best1.body.find("rel=\"prev\""), std::string::npos);
    auto best3 = ListedIds(client().Get("/gallery/?page=3").body);
    // 205 of ours and the 6 samples (rank 0): the last page holds the rest.
    ASSERT_EQ(best3.size(), 11u) << Ids(best3);
    EXPECT_EQ(best3.front(), gallery::PercentEncode("maker1_Map 1201"));
    EXPECT_EQ(ListedIds(client().Get("/gallery/?page=4").body).size(), 0u);

    auto new1 = ListedIds(client().Get("/gallery/new").body);
    ASSERT_EQ(new1.size(), 100u);
    EXPECT_EQ(new1.front(), gallery::PercentEncode("maker1_Map 1205"));  // the highest index number
    auto new2 = ListedIds(client().Get("/gallery/new?page=2").body);
    ASSERT_EQ(new2.size(), 100u);
    EXPECT_EQ(new2.front(), gallery::PercentEncode("maker1_Map 1105"));
    // A page number that is no number is the first page.
    for (const char* bad : {"0", "-1", "x", "99999999999999999999", "2x"}) {
        EXPECT_EQ(ListedIds(client().Get(std::string("/gallery/new?page=") + bad).body), new1) << bad;
    }
}

TEST_F(GalleryTest, SearchFindsAnyPartOfANameInAnyCase) {
    AddPlayer("maker2", "Maker Two", 0);
    AddLevel("maker2", "Maker Two", "Крепость у реки", 50, 1);
    AddLevel("maker2", "Maker Two", "Old FORTRESS", 51, 1);
    struct Case {
        std::string q;
        std::set<std::string> want;
    };
    std::vector<Case> cases = {
        {"ossing", {"River Crossing"}},           // not only a prefix
        {"fortress", {"Iron Fortress", "Old FORTRESS"}},
        {"КРЕП", {"Крепость у реки"}},            // Cyrillic, another case
        {"у РЕК", {"Крепость у реки"}},
        {"nothing like it", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        Reply r = client().Get("/gallery/search?q=" + Client::Escape(c.q));
        ASSERT_EQ(r.status, 200) << c.q;
        std::set<std::string> names;
        std::regex name("<a class=\"name\" href=\"[^\"]+\">([^<]*)</a>");
        for (auto it = std::sregex_iterator(r.body.begin(), r.body.end(), name); it != std::sregex_iterator(); ++it) {
            names.insert((*it)[1]);
        }
        EXPECT_EQ(names, c.want) << c.q;
    }
    // A very long query is cut, not refused.
    EXPECT_EQ(client().Get("/gallery/search?q=" + std::string(5000, 'a')).status, 200);
}

TEST_F(GalleryTest, LevelPageTellsItsFactsAndTheZipHoldsTheGamesFiles) {
    AddPlayer("maker3", "Maker Three", 42);
    std::string id = AddLevel("maker3", "Maker Three", "Rated Map", 60, 9, 9, 2);
    Reply page = client().Get(Href(id));
    ASSERT_EQ(page.status, 200) << page.body;
    for (const char* want : {"<h1>Rated Map</h1>", "4.5", "(2 ratings)", "13 &times; 14 cells",
                             "Brick, Metal, Forest, Water, Enemies", "href=\"/gallery/creator/maker3\">Maker Three</a>",
                             "href=\"varnhold://level/maker3_Rated%20Map\"", "/gallery/level/maker3_Rated%20Map/level.zip",
                             "src=\"/gallery/level/maker3_Rated%20Map/preview.jpg\""}) {
        EXPECT_NE(page.body.find(want), std::string::npos) << want;
    }
    EXPECT_TRUE(std::regex_search(page.body, std::regex("<dt>Uploaded</dt><dd>[0-9]+ [A-Z][a-z]+ 20[0-9][0-9]</dd>")));

    Reply zip = client().Get(Href(id) + "/level.zip");
    ASSERT_EQ(zip.status, 200);
    EXPECT_EQ(zip.Header("content-type"), "application/zip");
    EXPECT_NE(zip.Header("content-disposition").find("attachment"), std::string::npos);
    auto files = ReadZip(zip.body);
    // What the game's download keeps: every file of the level but its preview, by its own name.
    std::map<std::string, std::string> got, want;
    for (const auto& f : files) {
        got[f.name] = f.data;
        EXPECT_EQ(f.crc, gallery::Crc32(f.data)) << f.name;
    }
    for (const char* f : {"level_data.txt", "ObjectParams.txt", "Prefs.txt"}) want[f] = ReadAll(samples_ / f);
    EXPECT_EQ(got, want);

    // A sample level, published through the services, reads the same way.
    Reply creator = client().Get("/gallery/");
    auto ids = ListedIds(creator.body);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(client().Get("/gallery/level/" + ids.back()).status, 200);
    EXPECT_EQ(ReadZip(client().Get("/gallery/level/" + ids.back() + "/level.zip").body).size(), 3u);

    for (const char* missing : {"/gallery/level/nobody_Nothing", "/gallery/level/", "/gallery/level/a%2Fb",
                                "/gallery/level/maker3_Rated%20Map/other", "/gallery/nowhere"}) {
        EXPECT_EQ(client().Get(missing).status, 404) << missing;
    }
}

TEST_F(GalleryTest, CreatorPageShowsRankAndLevels) {
    AddPlayer("maker4", "Maker Four", 31);
    AddLevel("maker4", "Maker Four", "First of Four", 70, 0);
    AddLevel("maker4", "Maker Four", "Second of Four", 71, 0);
    Reply r = client().Get("/gallery/creator/maker4");
    ASSERT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("<h1>Maker Four</h1>"), std::string::npos);
    EXPECT_NE(r.body.find("<dt>Rank</dt><dd>31</dd>"), std::string::npos);
    EXPECT_NE(r.body.find("<dt>Levels uploaded</dt><dd>2</dd>"), std::string::npos);
    auto ids = ListedIds(r.body);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], gallery::PercentEncode("maker4_Second of Four"));  // newest first
    EXPECT_EQ(client().Get("/gallery/creator/nobodyAtAll").status, 404);
}

TEST_F(GalleryTest, ReportedLevelsTheGameHidesAreHiddenAndATakenDownLevelIsGoneAtOnce) {
    AddPlayer("maker5", "Maker Five", 0);
    std::string shown = AddLevel("maker5", "Maker Five", "Quite Reported", 80, 5);
    std::string hidden = AddLevel("maker5", "Maker Five", "Much Reported", 81, 5);
    Write("/reportCount/" + Client::Escape(shown), 4);
    Write("/reportCount/" + Client::Escape(hidden), 5);
    Write("/reports/" + Client::Escape(hidden) + "/" + kReporter, {{"reason", "spam"}, {"time", 1}});
    for (const char* list : {"/gallery/", "/gallery/new", "/gallery/search?q=reported", "/gallery/creator/maker5"}) {
        auto ids = ListedIds(client().Get(list).body);
        std::set<std::string> set(ids.begin(), ids.end());
        EXPECT_TRUE(set.count(gallery::PercentEncode(shown))) << list;
        EXPECT_FALSE(set.count(gallery::PercentEncode(hidden))) << list;
    }
    EXPECT_EQ(client().Get(Href(hidden)).status, 404);
    EXPECT_EQ(client().Get(Href(hidden) + "/preview.jpg").status, 404);
    EXPECT_EQ(client().Get(Href(hidden) + "/level.zip").status, 404);

    ASSERT_EQ(client().Get(Href(shown)).status, 200);
    Reply preview = client().Get(Href(shown) + "/preview.jpg");
    ASSERT_EQ(preview.status, 200);
    Remove("/content/List/" + Client::Escape(shown));
    EXPECT_EQ(client().Get(Href(shown)).status, 404);
    EXPECT_EQ(client().Get(Href(shown) + "/preview.jpg", {"If-None-Match: " + preview.Header("etag")}).status, 404);
    EXPECT_EQ(client().Get(Href(shown) + "/level.zip").status, 404);
    auto ids = ListedIds(client().Get("/gallery/new").body);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), gallery::PercentEncode(shown)), 0);
}

TEST_F(GalleryTest, EveryStoredTextIsEscaped) {
    const std::vector<std::string> hostile = {
        // Names hold no "/", ".", "$", "#", "[" or "]": the database keys they become cannot.
        "<script>alert(1)<\\script >", "\"><img src=x onerror=alert(2)>", "' onmouseover='alert(3)",
        "&lt;b&gt; & <b>", "javascript:alert(4)", "`x` <!-- -->",
    };
    for (size_t i = 0; i < hostile.size(); ++i) {
        std::string uid = "hostile" + std::to_string(i);
        AddPlayer(uid, hostile[i], 0);
        AddLevel(uid, hostile[i], hostile[i], 90 + static_cast<int64_t>(i), 0);
    }
    std::vector<std::string> pages = {"/gallery/", "/gallery/new", "/gallery/search?q=" + Client::Escape("<")};
    for (size_t i = 0; i < hostile.size(); ++i) {
        std::string uid = "hostile" + std::to_string(i);
        pages.push_back(Href(uid + "_" + hostile[i]));
        pages.push_back("/gallery/creator/" + uid);
        pages.push_back("/gallery/search?q=" + Client::Escape(hostile[i]));
    }
    for (const auto& p : pages) {
        Reply r = client().Get(p);
        ASSERT_EQ(r.status, 200) << p;
        for (const char* raw : {"<script", "<img src=x", "' onmouseover", "<b>", "<!-- -->", "`x`"}) {
            EXPECT_EQ(r.body.find(raw), std::string::npos) << p << " shows " << raw;
        }
    }
    Reply level = client().Get(Href(std::string("hostile0_") + hostile[0]));
    EXPECT_NE(level.body.find("<h1>&lt;script&gt;alert(1)&lt;\\script &gt;</h1>"), std::string::npos);
    EXPECT_NE(level.body.find("varnhold://level/hostile0_%3Cscript%3Ealert%281%29%3C%5Cscript%20%3E"), std::string::npos);
    Reply search = client().Get("/gallery/search?q=" + Client::Escape("\"><img src=x onerror=alert(2)>"));
    EXPECT_NE(search.body.find("value=\"&quot;&gt;&lt;img src=x onerror=alert(2)&gt;\""), std::string::npos);
}

TEST_F(GalleryTest, HeadersAllowOnlyTheServersOwnResourcesAndPreviewsRevalidate) {
    AddPlayer("maker6", "Maker Six", 0);
    std::string id = AddLevel("maker6", "Maker Six", "Headers", 100, 0);
    for (const std::string& p : {std::string("/gallery/"), Href(id), Href(id) + "/preview.jpg", std::string("/gallery/style.css"),
                                 std::string("/gallery/level/none_None")}) {
        Reply r = client().Get(p);
        std::string csp = r.Header("content-security-policy");
        EXPECT_NE(csp.find("default-src 'none'"), std::string::npos) << p;
        EXPECT_NE(csp.find("img-src 'self'"), std::string::npos) << p;
        EXPECT_NE(csp.find("style-src 'self'"), std::string::npos) << p;
        EXPECT_EQ(csp.find("script-src"), std::string::npos) << p;
        EXPECT_EQ(r.Header("x-content-type-options"), "nosniff") << p;
        EXPECT_EQ(r.Header("set-cookie"), "") << p;
        EXPECT_FALSE(r.Header("cache-control").empty()) << p;
    }
    Reply preview = client().Get(Href(id) + "/preview.jpg");
    ASSERT_EQ(preview.status, 200);
    EXPECT_EQ(preview.Header("content-type"), "image/jpeg");
    EXPECT_EQ(preview.body, ReadAll(samples_ / "Preview.jpg"));
    std::string etag = preview.Header("etag");
    ASSERT_FALSE(etag.empty());
    Reply again = client().Get(Href(id) + "/preview.jpg", {"If-None-Match: " + etag});
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.body.empty());
    // A new preview is a new tag.
    Upload("Levels/maker6/shared/Preview.jpg", "other picture bytes");
    EXPECT_EQ(client().Get(Href(id) + "/preview.jpg", {"If-None-Match: " + etag}).status, 200);

    Reply page = client().Get("/gallery/");
    EXPECT_EQ(page.Header("cache-control"), "no-cache");
    EXPECT_NE(page.Header("vary").find("Accept-Language"), std::string::npos);
    EXPECT_EQ(client().Get("/gallery/", {"If-None-Match: " + page.Header("etag")}).status, 304);
    EXPECT_EQ(client().Post("/gallery/", "x").status, 405);
}

TEST_F(GalleryTest, LanguageFollowsAcceptLanguageWithASwitch) {
    struct Case {
        std::string target, accept, lang;
    };
    std::vector<Case> cases = {
        {"/gallery/", "", "en"},
        {"/gallery/", "ru-RU,ru;q=0.9,en;q=0.8", "ru"},
        {"/gallery/", "de-DE,en;q=0.5,ru;q=0.4", "en"},
        {"/gallery/", "en;q=0.3, ru;q=0.7", "ru"},
        {"/gallery/?lang=en", "ru", "en"},
        {"/gallery/new?lang=ru", "en", "ru"},
    };
    for (const auto& c : cases) {
        Reply r = client().Get(c.target, {"Accept-Language: " + c.accept});
        EXPECT_NE(r.body.find("<html lang=\"" + c.lang + "\">"), std::string::npos) << c.target << " " << c.accept;
        EXPECT_EQ(r.Header("content-language"), c.lang);
    }
    Reply ru = client().Get("/gallery/new?lang=ru");
    EXPECT_NE(ru.body.find("Новые"), std::string::npos);
    EXPECT_NE(ru.body.find("href=\"/gallery/new?lang=en\""), std::string::npos);  // the switch
    EXPECT_NE(ru.body.find("href=\"/gallery/?lang=ru\""), std::string::npos);      // links keep the choice
}

TEST_F(GalleryTest, NoPageShowsWhatOnlyAPlayerMayRead) {
    AddPlayer("maker7", "Maker Seven", 3);
    std::string id = AddLevel("maker7", "Maker Seven", "Private Check", 110, 0);
    Write("/reportCount/" + Client::Escape(id), 1);
    Write("/reports/" + Client::Escape(id) + "/" + kReporter, {{"reason", "other"}, {"time", 1}});
    Write("/moves/maker7", {{"contentID", id}});
    for (const std::string& p : {std::string("/gallery/"), std::string("/gallery/new"), Href(id),
                                 std::string("/gallery/creator/maker7"), std::string("/gallery/search?q=check")}) {
        Reply r = client().Get(p);
        for (const char* secret : {kSecretMail, kSecretCounter, kReporter, "@example.com", "moves"}) {
            EXPECT_EQ(r.body.find(secret), std::string::npos) << p << " shows " << secret;
        }
    }
    // A reporter is nobody the gallery knows.
    EXPECT_EQ(client().Get(std::string("/gallery/creator/") + kReporter).status, 404);
}

class GalleryOffTest : public GalleryTest {
  protected:
    void SetUp() override {
        gallery_ = false;
        GalleryTest::SetUp();
    }
};

TEST_F(GalleryOffTest, WithoutTheGalleryItsPathsAreNotFound) {
    for (const char* p : {"/gallery/", "/gallery/new", "/gallery/style.css"}) {
        EXPECT_EQ(client().Get(p).status, 404) << p;
    }
    // The services go on as before.
    EXPECT_EQ(client().Get("/content/total_count.json", {kAdmin}).Json(), 6);
}

}  // namespace
}  // namespace vh::backend::testing

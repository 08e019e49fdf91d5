// The file store over real HTTP: uploads in both forms, byte-exact downloads with ranges and
// download tokens, metadata, listing, deletion, the refusals of the storage policy, the headers
// downloads are served with, and each player's stored total.

#include <random>
#include <thread>

#include "backend/backend_test_support.h"
#include "backend/sqlite/sqlite_connection.h"

namespace vh::backend::testing {
namespace {

class StorageRestTest : public BackendFixture {
protected:
    void SetUp() override {
        BackendFixture::SetUp();
        StartBackend();
        bucket_ = backend_->storageBucket();
    }
    std::string O(const std::string& name = "") const {
        return "/v0/b/" + bucket_ + "/o" + (name.empty() ? "" : "/" + Client::Escape(name));
    }
    static std::vector<std::string> As(const std::string& uid) {
        return {"Authorization: Firebase test:" + uid};
    }
    static std::string RandomBytes(size_t n, unsigned seed) {
        std::mt19937 g(seed);
        std::string s(n, '\0');
        for (auto& c : s) c = static_cast<char>(g() & 0xff);
        return s;
    }
    Reply Upload(const std::string& name, const std::string& data, const std::string& uid,
                 const std::string& type = "application/octet-stream") {
        auto headers = As(uid);
        headers.push_back("Content-Type: " + type);
        return client().Post(O() + "?uploadType=media&name=" + Client::Escape(name), data, headers);
    }
    std::string bucket_;
};

TEST_F(StorageRestTest, BinaryFilesRoundTripByteForByte) {
    struct Case {
        std::string name;
        size_t size;
    } cases[] = {
        {"Levels/alice/alice_Castle/LevelData.bytes", 0},
        {"Levels/alice/alice_Castle/SpawnData.bytes", 1},
        {"Levels/alice/alice_Castle/Preview.jpg", 300000},
        {"Levels/alice/alice_Castle/Big Level ünïcode.bytes", 10u << 20},
    };
    unsigned seed = 1;
    for (const auto& c : cases) {
        std::string data = RandomBytes(c.size, seed++);
        Reply up = Upload(c.name, data, "alice");
        ASSERT_EQ(up.status, 200) << c.name << ": " << up.body.substr(0, 200);
        json meta = up.Json();
        EXPECT_EQ(meta["name"], c.name);
        EXPECT_EQ(meta["bucket"], bucket_);
        EXPECT_EQ(meta["size"], std::to_string(c.size));
        ASSERT_TRUE(meta["downloadTokens"].is_string());

        Reply down = client().Get(O(c.name) + "?alt=media", As("bob"));
        EXPECT_EQ(down.status, 200);
        EXPECT_TRUE(down.body == data) << c.name << " differs after the round trip";
        // The download URL works without signing in, by its token.
        Reply byToken = client().Get(O(c.name) + "?alt=media&token=" + meta["downloadTokens"].get<std::string>());
        EXPECT_EQ(byToken.status, 200);
        EXPECT_TRUE(byToken.body == data);
        EXPECT_EQ(client().Get(O(c.name) + "?alt=media&token=wrong").status, 401);
        Reply info = client().Get(O(c.name), As("bob"));
        EXPECT_EQ(info.Json()["md5Hash"], meta["md5Hash"]);
    }
}

TEST_F(StorageRestTest, MultipartUploadCarriesMetadata) {
    std::string data = RandomBytes(5000, 9);
    data += "\r\n--xyz";  // a lookalike of the boundary inside the data, not at a line start
    std::string boundary = "vh-boundary-42";
    std::string body = "--" + boundary + "\r\nContent-Type: application/json; charset=utf-8\r\n\r\n" +
                       R"({"name": "Levels/alice/a_b/file.bytes", "contentType": "application/x-level", "metadata": {"k": "v"}})" +
                       "\r\n--" + boundary + "\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n--" +
                       boundary + "--\r\n";
    auto headers = As("alice");
    headers.push_back("Content-Type: multipart/related; boundary=" + boundary);
    headers.push_back("X-Goog-Upload-Protocol: multipart");
    Reply up = client().Post(O(), body, headers);
    ASSERT_EQ(up.status, 200) << up.body;
    EXPECT_EQ(up.Json()["contentType"], "application/x-level");
    EXPECT_EQ(up.Json()["metadata"]["k"], "v");
    Reply down = client().Get(O("Levels/alice/a_b/file.bytes") + "?alt=media", As("alice"));
    EXPECT_TRUE(down.body == data);
    EXPECT_EQ(down.Header("content-type"), "application/x-level");

    auto bad = headers;
    Reply broken = client().Post(O(), "--" + boundary + "\r\n\r\n{}", bad);
    EXPECT_EQ(broken.status, 400);
}

TEST_F(StorageRestTest, RangesReturnTheRequestedBytes) {
    std::string data = RandomBytes(1000, 3);
    ASSERT_EQ(Upload("Levels/alice/r/x.bin", data, "alice").status, 200);
    struct Case {
        const char* range;
        int status;
        size_t first, count;
    } cases[] = {
        {"bytes=0-9", 206, 0, 10},      {"bytes=990-", 206, 990, 10}, {"bytes=-5", 206, 995, 5},
        {"bytes=500-5000", 206, 500, 500}, {"bytes=1000-", 416, 0, 0}, {"bytes=9-3", 416, 0, 0},
        {"bytes=a-b", 416, 0, 0},
    };
    for (const auto& c : cases) {
        auto headers = As("bob");
        headers.push_back(std::string("Range: ") + c.range);
        Reply r = client().Get(O("Levels/alice/r/x.bin") + "?alt=media", headers);
        EXPECT_EQ(r.status, c.status) << c.range;
        if (c.status == 206) {
            EXPECT_TRUE(r.body == data.substr(c.first, c.count)) << c.range;
            EXPECT_EQ(r.Header("content-range"), "bytes " + std::to_string(c.first) + "-" +
                                                     std::to_string(c.first + c.count - 1) + "/1000");
        }
    }
}

TEST_F(StorageRestTest, ListsByPrefixAndDeletes) {
    for (const char* name : {"Levels/alice/a_1/x", "Levels/alice/a_1/y", "Levels/alice/a_2/z", "Levels/bob/b_1/w"}) {
        ASSERT_EQ(Upload(name, "data", std::string(name).substr(7, std::string(name).find('/', 7) - 7)).status, 200);
    }
    json list = client().Get(O() + "?prefix=" + Client::Escape("Levels/alice/") + "&delimiter=%2F", As("bob")).Json();
    EXPECT_EQ(list["prefixes"], json::array({"Levels/alice/a_1/", "Levels/alice/a_2/"}));
    EXPECT_EQ(list["items"], json::array());
    json files = client().Get(O() + "?prefix=" + Client::Escape("Levels/alice/a_1/"), As("bob")).Json();
    ASSERT_EQ(files["items"].size(), 2u);
    EXPECT_EQ(files["items"][0]["name"], "Levels/alice/a_1/x");
    json page = client().Get(O() + "?prefix=Levels&maxResults=3", As("bob")).Json();
    EXPECT_EQ(page["items"].size(), 3u);
    ASSERT_TRUE(page.contains("nextPageToken"));
    json rest = client().Get(O() + "?prefix=Levels&pageToken=" + Client::Escape(page["nextPageToken"]), As("bob")).Json();
    EXPECT_EQ(rest["items"], json::array({{{"name", "Levels/bob/b_1/w"}, {"bucket", bucket_}}}));

    EXPECT_EQ(client().Delete(O("Levels/alice/a_1/x"), As("bob")).status, 403);
    EXPECT_EQ(client().Delete(O("Levels/alice/a_1/x"), As("alice")).status, 204);
    EXPECT_EQ(client().Get(O("Levels/alice/a_1/x"), As("alice")).status, 404);
    EXPECT_EQ(client().Delete(O("Levels/alice/a_1/x"), As("alice")).status, 404);
    // A folder name is not an object: deleting it fails and leaves the files.
    EXPECT_EQ(client().Delete(O("Levels/alice/a_2"), As("alice")).status, 404);
    EXPECT_EQ(client().Get(O("Levels/alice/a_2/z"), As("alice")).status, 200);
}

TEST_F(StorageRestTest, RefusesWhatThePolicyForbidsAndHostileNames) {
    struct Case {
        std::string name;
        const char* uid;
        int status;
    } cases[] = {
        {"Levels/alice/a_1/f", "", 401},
        {"Levels/alice/a_1/f", "bob", 403},
        {"Levels/bob/../alice/f", "bob", 400},
        {"Levels/bob/./f", "bob", 400},
        {"Levels/bob//f", "bob", 400},
        {"/etc/passwd", "bob", 400},
        {"Levels/bob/f\x01", "bob", 400},
        {"Levels/bob/\xff\xfe", "bob", 400},
        {std::string("Levels/bob/") + std::string(1100, 'x'), "bob", 400},
        {"Other/bob/f", "bob", 403},
        {"Levels/bob", "bob", 403},
        {"Levels/bob/f", "bob", 200},
    };
    for (const auto& c : cases) {
        Reply r = Upload(c.name, "x", c.uid);
        EXPECT_EQ(r.status, c.status) << c.name.substr(0, 60) << " as '" << c.uid << "': " << r.body;
    }
    EXPECT_EQ(client().Get(O("Levels/bob/f")).status, 401);
    EXPECT_EQ(client().Get(O() + "?prefix=Levels").status, 401);
    EXPECT_EQ(Upload("Levels/bob/big", std::string((10u << 20) + 1, 'b'), "bob").status, 413);
    EXPECT_EQ(client().Get(O("Levels/bob/big"), As("bob")).status, 404);
    auto bad = As("bob");
    bad[0] = "Authorization: Firebase nonsense";
    EXPECT_EQ(client().Get(O("Levels/bob/f"), bad).status, 401);
    auto bearer = As("bob");
    bearer[0] = "Authorization: Bearer test:bob";
    EXPECT_EQ(client().Get(O("Levels/bob/f") + "?alt=media", bearer).body, "x");
    // Nothing refused was stored.
    json all = client().Get(O() + "?prefix=", As("bob")).Json();
    EXPECT_EQ(all["items"].size(), 1u);
}

TEST_F(StorageRestTest, NamesAreUpTo1024BytesOfWellFormedUtf8) {
    const std::string base = "Levels/bob/";
    struct Case {
        std::string name;
        int status;
    } cases[] = {
        {base + std::string(1024 - base.size(), 'x'), 200},
        {base + std::string(1025 - base.size(), 'y'), 400},
        // A two-byte character that ends at byte 1024, and one that would end at byte 1025.
        {base + std::string(1022 - base.size(), 'z') + "\xC3\xA4", 200},
        {base + std::string(1023 - base.size(), 'w') + "\xC3\xA4", 400},
        // An overlong '/', a surrogate, a code point above U+10FFFF, a cut character.
        {base + "a\xC0\xAF", 400},
        {base + "\xE0\x80\xAF", 400},
        {base + "\xED\xA0\x80", 400},
        {base + "\xF4\x90\x80\x80", 400},
        {base + "ab\xC3", 400},
    };
    for (const auto& c : cases) {
        Reply r = Upload(c.name, "x", "bob");
        EXPECT_EQ(r.status, c.status) << c.name.size() << " bytes: " << r.body.substr(0, 200);
    }
    // The stored names are listed, and a listing cut mid-character is refused, not broken.
    json all = client().Get(O() + "?prefix=" + Client::Escape(base), As("bob")).Json();
    EXPECT_EQ(all["items"].size(), 2u);
    EXPECT_EQ(client().Get(O() + "?prefix=" + Client::Escape(base + "\xC3"), As("bob")).status, 400);
    EXPECT_EQ(client().Get(O() + "?prefix=Levels&delimiter=%A4", As("bob")).status, 400);
}

TEST_F(StorageRestTest, NameAndPrefixAreFormEncoded) {
    auto headers = As("bob");
    // '+' in the query is a space, "%2B" a plus.
    ASSERT_EQ(client().Post(O() + "?uploadType=media&name=Levels/bob/My+Level", "a", headers).status, 200);
    ASSERT_EQ(client().Post(O() + "?uploadType=media&name=Levels/bob/1%2B1", "b", headers).status, 200);
    EXPECT_EQ(client().Get(O("Levels/bob/My Level") + "?alt=media", headers).body, "a");
    EXPECT_EQ(client().Get(O("Levels/bob/1+1") + "?alt=media", headers).body, "b");
    json spaced = client().Get(O() + "?prefix=Levels/bob/My+", headers).Json();
    EXPECT_EQ(spaced["items"], json::array({{{"name", "Levels/bob/My Level"}, {"bucket", bucket_}}}));
    json plus = client().Get(O() + "?prefix=Levels/bob/1%2B", headers).Json();
    EXPECT_EQ(plus["items"], json::array({{{"name", "Levels/bob/1+1"}, {"bucket", bucket_}}}));
}

TEST_F(StorageRestTest, DownloadsAreNeverSniffedAndOnlyPicturesAreShownInline) {
    struct Case {
        std::string type;
        const char* disposition;
    } cases[] = {
        {"text/html", "attachment"},
        {"text/html; charset=utf-8", "attachment"},
        {"image/svg+xml", "attachment"},
        {"application/octet-stream", "attachment"},
        {"application/xhtml+xml", "attachment"},
        {"image/jpeg", "inline"},
        {"image/png", "inline"},
        {"IMAGE/GIF", "inline"},
        {"image/webp; q=1", "inline"},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string name = "Levels/alice/alice_P/file" + std::to_string(n++);
        Reply up = Upload(name, "<html><script>alert(1)</script></html>", "alice", c.type);
        ASSERT_EQ(up.status, 200) << c.type << ": " << up.body;
        std::string token = up.Json()["downloadTokens"].get<std::string>();
        // The download URL without signing in, and a signed-in download.
        for (const Reply& r : {client().Get(O(name) + "?alt=media&token=" + token),
                               client().Get(O(name) + "?alt=media", As("bob"))}) {
            EXPECT_EQ(r.status, 200) << c.type;
            EXPECT_EQ(r.Header("content-type"), c.type);
            EXPECT_EQ(r.Header("x-content-type-options"), "nosniff") << c.type;
            EXPECT_EQ(r.Header("content-disposition"),
                      std::string(c.disposition) + "; filename*=utf-8''" + name.substr(name.rfind('/') + 1))
                << c.type;
        }
    }
}

TEST_F(StorageRestTest, ContentTypesThatCouldBecomeHeadersAreRefused) {
    json types[] = {"text/html\r\nSet-Cookie: a=b", "text/html\nX: y", std::string("a\0b", 3),
                    std::string(201, 't'), "text/caf\u00e9", 5, json::array({"text/html"})};
    for (const json& type : types) {
        std::string boundary = "vh-type";
        std::string body = "--" + boundary + "\r\nContent-Type: application/json\r\n\r\n" +
                           json{{"name", "Levels/alice/a/f"}, {"contentType", type}}.dump() + "\r\n--" + boundary +
                           "\r\nContent-Type: text/plain\r\n\r\nhello\r\n--" + boundary + "--\r\n";
        auto headers = As("alice");
        headers.push_back("Content-Type: multipart/related; boundary=" + boundary);
        Reply r = client().Post(O() + "?uploadType=multipart", body, headers);
        EXPECT_EQ(r.status, 400) << type.dump() << ": " << r.body;
        EXPECT_EQ(r.Json()["error"]["message"], "Invalid content type.") << type.dump();
    }
    EXPECT_EQ(client().Get(O("Levels/alice/a/f"), As("alice")).status, 404);
}

constexpr const char* kOperatorToken = "operator-0123456789abcdef";

// Players who may store 1 MiB each, and the operator's token.
class PlayerTotalTest : public StorageRestTest {
protected:
    static constexpr size_t kLimit = 1u << 20;
    static constexpr size_t kKiB = 1024;
    void Configure(BackendConfig& config) override {
        config.storagePerPlayerBytes = kLimit;
        config.adminToken = kOperatorToken;
    }
    // What a file without custom metadata takes in its player's total: its bytes and its name,
    // and "{}", the empty metadata as stored.
    static size_t Counted(const std::string& name, size_t bytes) { return bytes + name.size() + 2; }
    std::string Download(const std::string& name) {
        Reply r = client().Get(O(name) + "?alt=media", As("bob"));
        return r.status == 200 ? r.body : "(" + std::to_string(r.status) + ")";
    }
    static void ExpectTotalReached(const Reply& r) {
        EXPECT_EQ(r.status, 403) << r.body;
        json j = r.Json();
        EXPECT_EQ(j["error"]["code"], 403) << r.body;
        EXPECT_NE(r.body.find("storage total is reached: their files may take 1.0 MiB in all"), std::string::npos)
            << r.body;
    }
};

TEST_F(PlayerTotalTest, AFullPlayerIsRefusedUntilTheyMakeRoomAndNobodyElseIsAffected) {
    // Players whose ids begin like alice's, stored first: none of it may count as hers.
    for (const char* uid : {"alic", "alice0", "alice.b", "alice-b"}) {
        ASSERT_EQ(Upload("Levels/" + std::string(uid) + "/f", RandomBytes(kKiB, 1), uid).status, 200) << uid;
    }
    const std::string level = "Levels/alice/alice_L/LevelData.bytes";
    const std::string spawn = "Levels/alice/alice_L/SpawnData.bytes";
    const std::string preview = "Levels/alice/alice_L/Preview.jpg";
    std::string first = RandomBytes(400 * kKiB, 2);
    ASSERT_EQ(Upload(level, first, "alice").status, 200);
    // Exactly up to the limit fits.
    ASSERT_EQ(Upload(spawn, RandomBytes(kLimit - Counted(level, first.size()) - Counted(spawn, 0), 3), "alice").status,
              200);

    // At the limit nothing more fits, in this bucket or any other, and nothing is stored.
    ExpectTotalReached(Upload(preview, "", "alice"));
    auto headers = As("alice");
    ExpectTotalReached(client().Post("/v0/b/elsewhere.appspot.com/o?uploadType=media&name=" + Client::Escape(preview),
                                     "x", headers));
    EXPECT_EQ(client().Get(O(preview), As("alice")).status, 404);
    // Other players still store their files.
    EXPECT_EQ(Upload("Levels/bob/bob_L/LevelData.bytes", RandomBytes(900 * kKiB, 4), "bob").status, 200);

    // A level re-uploaded at the same size always fits; a larger one does not and leaves the old.
    std::string second = RandomBytes(first.size(), 5);
    ASSERT_EQ(Upload(level, second, "alice").status, 200);
    EXPECT_TRUE(Download(level) == second);
    ExpectTotalReached(Upload(level, RandomBytes(first.size() + 1, 6), "alice"));
    EXPECT_TRUE(Download(level) == second);
    // A smaller one frees the difference at once, and so does a deletion.
    std::string third = RandomBytes(first.size() - 100 * kKiB, 7);
    ASSERT_EQ(Upload(level, third, "alice").status, 200);
    EXPECT_EQ(Upload(preview, RandomBytes(100 * kKiB - Counted(preview, 0), 8), "alice").status, 200);
    ExpectTotalReached(Upload(preview + "2", "", "alice"));
    ASSERT_EQ(client().Delete(O(spawn), As("alice")).status, 204);
    EXPECT_EQ(Upload(preview + "2", RandomBytes(500 * kKiB, 9), "alice").status, 200);
    EXPECT_TRUE(Download(level) == third);

    // The operator's token is not held to a player's total.
    EXPECT_EQ(client().Post(O() + "?uploadType=media&name=" + Client::Escape(spawn), RandomBytes(900 * kKiB, 10),
                            {std::string("Authorization: Bearer ") + kOperatorToken})
                  .status,
              200);
    // Nor is anything outside a player's folder allowed by it for anyone else.
    for (const char* name : {"Levels/bob/x", "Other/alice/x", "Levels/alice/../bob/x", "Levels/alice"}) {
        Reply r = Upload(name, "x", "alice");
        EXPECT_TRUE(r.status == 400 || r.status == 403) << name << ": " << r.status;
    }
}

TEST_F(PlayerTotalTest, NamesAndMetadataCountSoEmptyFilesCannotFillTheDisk) {
    auto multipart = [&](const std::string& name, const std::string& metadataText) {
        std::string boundary = "vh-total";
        std::string body = "--" + boundary + "\r\nContent-Type: application/json\r\n\r\n" +
                           json{{"name", name}, {"metadata", {{"note", metadataText}}}}.dump() + "\r\n--" +
                           boundary + "\r\nContent-Type: application/octet-stream\r\n\r\n\r\n--" + boundary +
                           "--\r\n";
        auto headers = As("alice");
        headers.push_back("Content-Type: multipart/related; boundary=" + boundary);
        return client().Post(O() + "?uploadType=multipart", body, headers);
    };
    std::string note(600 * kKiB, 'm');
    ASSERT_EQ(multipart("Levels/alice/a/one", note).status, 200);
    ExpectTotalReached(multipart("Levels/alice/a/two", note));
    // Empty files with the longest names run into the total too.
    std::string longName = "Levels/alice/" + std::string(1000, 'n');
    int stored = 0;
    for (int i = 0; i < 1000; ++i) {
        Reply r = Upload(longName + std::to_string(i), "", "alice");
        if (r.status != 200) {
            ExpectTotalReached(r);
            break;
        }
        ++stored;
    }
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, 1000);
}

TEST_F(PlayerTotalTest, UploadsAtTheSameTimeCannotTogetherGoOverTheTotal) {
    // Each takes a little over a quarter of the limit: three fit, a fourth never.
    constexpr int kUploads = 8;
    std::vector<long> status(kUploads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kUploads; ++i) {
        threads.emplace_back([&, i] {
            Client own(backend_->baseUrl());
            status[i] = own.Post(O() + "?uploadType=media&name=" + Client::Escape("Levels/alice/a/f" + std::to_string(i)),
                                 RandomBytes(kLimit / 4 + 100, static_cast<unsigned>(i)), As("alice"))
                            .status;
        });
    }
    for (auto& t : threads) t.join();
    int stored = 0;
    for (long s : status) {
        EXPECT_TRUE(s == 200 || s == 403) << s;
        stored += s == 200;
    }
    EXPECT_EQ(stored, 3);
    EXPECT_EQ(client().Get(O() + "?prefix=Levels/alice/", As("alice")).Json()["items"].size(), 3u);
}

TEST_F(PlayerTotalTest, FilesOfADataDirectoryFromBeforeTheTotalAreServedAndCounted) {
    // The directory as an earlier version left it: the objects table without the index on names,
    // and a file that version stored as it was uploaded.
    client_.reset();
    backend_.reset();
    const std::string name = "Levels/alice/alice_Old/page.html";
    std::string old = RandomBytes(900 * kKiB, 11);
    // It took any text as a content type, even one that would add a header to a download.
    const std::string note = "Levels/bob/bob_Old/note";
    {
        SqliteConnection db;
        std::string e;
        ASSERT_TRUE(db.Open(dir_ / "data" / "backend.sqlite", false, &e)) << e;
        ASSERT_TRUE(db.Exec("DROP INDEX objects_by_name", &e)) << e;
        struct Row {
            std::string name, type, token, data;
        } rows[] = {{name, "text/html", "old-token", old}, {note, "text/html\r\nSet-Cookie: a=b", "note-token", "hi"}};
        for (const Row& row : rows) {
            SqliteStatement put = db.Prepare(
                "INSERT INTO objects(bucket, name, generation, content_type, size, md5, token, created, updated, "
                "metadata, data) VALUES(?, ?, 1000, ?, ?, 'md5', ?, 1, 1, '{}', ?)",
                &e);
            ASSERT_TRUE(put.valid()) << e;
            put.Bind(1, bucket_);
            put.Bind(2, row.name);
            put.Bind(3, row.type);
            put.Bind(4, static_cast<int64_t>(row.data.size()));
            put.Bind(5, row.token);
            put.BindBlob(6, row.data);
            bool done = false;
            put.Step(&done);
            ASSERT_TRUE(done) << db.LastError();
        }
    }
    StartBackend();
    Reply byToken = client().Get(O(name) + "?alt=media&token=old-token");
    EXPECT_EQ(byToken.status, 200);
    EXPECT_TRUE(byToken.body == old);
    EXPECT_EQ(byToken.Header("content-disposition").rfind("attachment;", 0), 0u) << byToken.Header("content-disposition");
    EXPECT_EQ(byToken.Header("x-content-type-options"), "nosniff");
    EXPECT_EQ(client().Get(O(name), As("bob")).Json()["size"], std::to_string(old.size()));
    Reply noted = client().Get(O(note) + "?alt=media&token=note-token");
    EXPECT_EQ(noted.body, "hi");
    EXPECT_EQ(noted.Header("content-type"), "application/octet-stream");
    EXPECT_EQ(noted.Header("set-cookie"), "");

    ExpectTotalReached(Upload("Levels/alice/alice_New/LevelData.bytes", RandomBytes(200 * kKiB, 12), "alice"));
    ASSERT_EQ(client().Delete(O(name), As("alice")).status, 204);
    EXPECT_EQ(Upload("Levels/alice/alice_New/LevelData.bytes", RandomBytes(200 * kKiB, 12), "alice").status, 200);
    // A restart finds the index in place and keeps what is stored.
    RestartBackend();
    EXPECT_EQ(client().Get(O("Levels/alice/alice_New/LevelData.bytes"), As("bob")).status, 200);
}

}  // namespace
}  // namespace vh::backend::testing

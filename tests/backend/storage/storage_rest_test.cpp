// The file store over real HTTP: uploads in both forms, byte-exact downloads with ranges and
// download tokens, metadata, listing, deletion, and the refusals of the storage policy.

#include <random>

#include "backend/backend_test_support.h"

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
    Reply Upload(const std::string& name, const std::string& data, const std::string& uid) {
        auto headers = As(uid);
        headers.push_back("Content-Type: application/octet-stream");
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

}  // namespace
}  // namespace vh::backend::testing

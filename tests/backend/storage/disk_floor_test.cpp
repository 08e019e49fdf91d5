// The free-disk floor over real HTTP: below it every form of upload is refused with 507 in the
// file store's error format and nothing stored changes, while downloads, listings and deletes go
// on; back above it uploads are taken again. Database writes share the floor (503). A floor of 0
// refuses nothing. The disk's free space is simulated through the backend's guard.

#include "backend/backend_test_support.h"

namespace vh::backend::testing {
namespace {

constexpr const char* kOperator = "operator-0123456789abcdef";

class DiskFloorTest : public BackendFixture {
protected:
    void SetUp() override {
        BackendFixture::SetUp();
        StartBackend();
        bucket_ = backend_->storageBucket();
    }
    void Configure(BackendConfig& config) override {
        config.adminToken = kOperator;
        if (floor_) config.minFreeDiskBytes = *floor_;
    }
    std::string O(const std::string& name = "") const {
        return "/v0/b/" + bucket_ + "/o" + (name.empty() ? "" : "/" + Client::Escape(name));
    }
    static std::vector<std::string> As(const std::string& uid) { return {"Authorization: Firebase test:" + uid}; }
    Reply Upload(const std::string& name, const std::string& data, const std::string& uid) {
        auto headers = As(uid);
        headers.push_back("Content-Type: application/octet-stream");
        return client().Post(O() + "?uploadType=media&name=" + Client::Escape(name), data, headers);
    }
    // Everything the store holds, as the operator lists it, with each object's generation and
    // bytes: what a refused upload must leave as it was.
    std::string Everything() {
        std::string all;
        json list = client().Get(O() + "?prefix=", {std::string("Authorization: Bearer ") + kOperator}).Json();
        for (const auto& item : list["items"]) {
            std::string name = item["name"];
            json meta = client().Get(O(name), As("reader")).Json();
            all += name + " " + meta.value("generation", "?") + " " + client().Get(O(name) + "?alt=media", As("reader")).body + "\n";
        }
        return all;
    }

    std::optional<uint64_t> floor_;
    std::string bucket_;
};

TEST_F(DiskFloorTest, BelowTheFloorUploadsAre507AndNothingChangesButDownloadsAndDeletesGoOn) {
    DiskSpaceGuard& disk = backend_->diskSpace();
    const uint64_t floor = disk.floorBytes();
    ASSERT_GT(floor, 0u) << "the in-process backend keeps a floor by default";
    ASSERT_EQ(Upload("Levels/alice/a_1/LevelData.bytes", "kept", "alice").status, 200);
    ASSERT_EQ(Upload("Levels/alice/a_1/Preview.jpg", "preview", "alice").status, 200);
    const std::string before = Everything();

    disk.SetFreeBytesForTests(static_cast<int64_t>(floor) - 1);
    const std::string boundary = "vh-floor";
    const std::string multipart =
        "--" + boundary + "\r\nContent-Type: application/json\r\n\r\n" +
        R"({"name": "Levels/alice/a_2/LevelData.bytes"})" + "\r\n--" + boundary +
        "\r\nContent-Type: application/octet-stream\r\n\r\nnew\r\n--" + boundary + "--\r\n";
    struct Case {
        const char* what;
        std::string target;
        std::string body;
        std::vector<std::string> headers;
        int status;
    } cases[] = {
        {"a new file", O() + "?uploadType=media&name=" + Client::Escape("Levels/alice/a_2/LevelData.bytes"), "new",
         As("alice"), 507},
        {"a replaced file", O() + "?name=" + Client::Escape("Levels/alice/a_1/LevelData.bytes"), "replaced",
         As("alice"), 507},
        {"the name in the path", O("Levels/alice/a_2/SpawnData.bytes"), "new", As("alice"), 507},
        {"a multipart upload", O(), multipart,
         {"Authorization: Firebase test:alice", "Content-Type: multipart/related; boundary=" + boundary,
          "X-Goog-Upload-Protocol: multipart"},
         507},
        // Refused before its body is looked at: a malformed one gets 507, not 400.
        {"a malformed multipart upload", O() + "?uploadType=multipart", "--x\r\n\r\n{}",
         {"Authorization: Firebase test:alice", "Content-Type: multipart/related; boundary=x"}, 507},
        {"a body near the largest", O() + "?name=" + Client::Escape("Levels/alice/a_3/Big.bytes"),
         std::string(9u << 20, 'b'), As("alice"), 507},
        {"the operator's", O() + "?name=Samples%2Fx", "op", {std::string("Authorization: Bearer ") + kOperator}, 507},
        // Strangers learn nothing of the disk: the policy refuses them as ever.
        {"nobody signed in", O() + "?name=" + Client::Escape("Levels/alice/a_2/x"), "anon", {}, 401},
    };
    for (const auto& c : cases) {
        Reply r = client().Post(c.target, c.body, c.headers);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        if (c.status != 507) continue;
        json j = r.Json();
        EXPECT_EQ(j["error"]["code"], 507) << c.what << ": " << r.body;
        std::string message = j["error"].value("message", "");
        EXPECT_NE(message.find("disk is nearly full"), std::string::npos) << c.what << ": " << message;
        EXPECT_NE(message.find(std::to_string(floor >> 20) + " MiB kept free"), std::string::npos) << message;
    }
    EXPECT_EQ(Everything(), before) << "a refused upload changed the store";

    // Reading and making room go on.
    Reply down = client().Get(O("Levels/alice/a_1/LevelData.bytes") + "?alt=media", As("bob"));
    EXPECT_EQ(down.status, 200);
    EXPECT_EQ(down.body, "kept");
    EXPECT_EQ(client().Delete(O("Levels/alice/a_1/Preview.jpg"), As("alice")).status, 204);
    EXPECT_EQ(client().Get(O("Levels/alice/a_1/Preview.jpg"), As("alice")).status, 404);

    // At the floor exactly there is room again.
    disk.SetFreeBytesForTests(static_cast<int64_t>(floor));
    Reply up = Upload("Levels/alice/a_2/LevelData.bytes", "new", "alice");
    EXPECT_EQ(up.status, 200) << up.body;
    EXPECT_EQ(client().Get(O("Levels/alice/a_2/LevelData.bytes") + "?alt=media", As("bob")).body, "new");
}

// The database shares the guard: below the floor a write answers 503 in the database's format
// and the stored value stays, reads go on.
TEST_F(DiskFloorTest, BelowTheFloorDatabaseWritesAre503AndTheValueStays) {
    const std::vector<std::string> op = {std::string("Authorization: Bearer ") + kOperator};
    ASSERT_EQ(client().Put("/floor/value.json", "1", op).status, 200);
    backend_->diskSpace().SetFreeBytesForTests(0);
    Reply r = client().Put("/floor/value.json", "2", op);
    EXPECT_EQ(r.status, 503) << r.body;
    json refusal = r.Json();
    std::string message = refusal.is_object() ? refusal.value("error", "") : "";
    EXPECT_NE(message.find("disk is nearly full"), std::string::npos) << r.body;
    Reply read = client().Get("/floor/value.json", op);
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.Json(), 1) << read.body;
    backend_->diskSpace().SetFreeBytesForTests(static_cast<int64_t>(backend_->diskSpace().floorBytes()));
    EXPECT_EQ(client().Put("/floor/value.json", "2", op).status, 200);
}

TEST_F(DiskFloorTest, AFloorOfZeroRefusesNothing) {
    floor_ = 0;
    RestartBackend();
    backend_->diskSpace().SetFreeBytesForTests(0);
    Reply up = Upload("Levels/alice/a_1/LevelData.bytes", "data", "alice");
    EXPECT_EQ(up.status, 200) << up.body;
}

}  // namespace
}  // namespace vh::backend::testing

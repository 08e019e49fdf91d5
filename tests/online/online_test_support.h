#pragma once
// What the online tests share: an embedded backend on a free loopback port (real accounts,
// real rules unless a test gives its own), a headless Application on a manual clock, and
// "players": each its own connection and set of online modules, as ten devices would be.
// RunFlow steps frames until a flow has ended, pumping the network in between.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backend/backend.h"
#include "backend/backend_test_support.h"
#include "engine/core/application.h"
#include "engine/core/clock.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/io/settings_store.h"
#include "online/cds_auth.h"
#include "online/cds_content_database.h"
#include "online/cds_content_rating_database.h"
#include "online/cds_initialization.h"
#include "online/cds_main.h"
#include "online/cds_online.h"
#include "online/cds_storage.h"
#include "online/cds_users_database.h"
#include "test_files.h"

namespace vh::online::testing {

using nlohmann::json;

struct Player {
    std::unique_ptr<CDSService> service;
    GameObject* object = nullptr;
    CDSModules m;
    std::string uid() const { return m.auth->getUserID(); }
};

class OnlineFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::MakeTempDir("vh-online-");
        SettingsStore::DeleteAll();
        CDSHelper::SetDeviceIdForTests("test-device");
        app_ = std::make_unique<Application>(&clock_);
        app_->RegisterScene("Menu", [](Scene&) {});
        app_->LoadScene("Menu");
    }
    void TearDown() override {
        // The scene goes first, as in the game, where the connection outlives every scene.
        app_.reset();
        players_.clear();
        backend_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        SettingsStore::DeleteAll();
    }

    // Starts the backend; `rules` (a rules file's text) replaces the shipped database rules.
    // `port` 0 takes a free one; a backend started again on the port of one stopped is the
    // service coming back.
    void StartBackend(const std::string& rules = "", uint16_t port = 0) {
        backend::BackendConfig config;
        config.dataDir = dir_ / "backend";
        config.port = port;
        config.workerThreads = 4;
        config.apiKey = BackendConfig().apiKey;
        config.databaseClockOffsetMs = &serverClockOffsetMs_;
        if (!rules.empty()) {
            test::WriteAll(dir_ / "rules.json", rules);
            config.databaseRulesFile = dir_ / "rules.json";
        }
        backend_ = std::make_unique<backend::Backend>(config);
        std::string error;
        ASSERT_TRUE(backend_->Start(&error)) << error;
        config_ = BackendConfig::ForServer(backend_->baseUrl());
    }

    // A new player on their own connection; `dataDir` keeps their session (empty: none).
    Player& AddPlayer(const BackendConfig& config, const std::filesystem::path& dataDir = {}) {
        auto p = std::make_unique<Player>();
        p->service = std::make_unique<CDSService>(config, dataDir);
        p->service->connectTimeoutMs = 3000;
        p->service->idleTimeoutMs = 2000;
        p->object =
            app_->activeScene()->CreateGameObject("Online" + std::to_string(players_.size()));
        p->m = AddOnlineModules(*p->object, p->service.get());
        p->m.initialization->checkOnStart = false;
        p->m.auth->emailActivationEnabled = false;
        players_.push_back(std::move(p));
        return *players_.back();
    }
    Player& AddPlayer() { return AddPlayer(config_); }

    // Steps frames until every routine of `owner` started by `start` has ended.
    bool RunFlow(Component* owner, Routine flow, double limitSeconds = 30) {
        RoutineId id = owner->StartRoutine(std::move(flow));
        return StepWhile([&] { return owner->IsRoutineRunning(id); }, limitSeconds);
    }
    template <class Pred>
    bool StepWhile(Pred busy, double limitSeconds = 30) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
        while (busy()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            bool any = false;
            for (auto& p : players_)
                any = p->service->http().pending() > 0 || any;
            if (any && !players_.empty())
                players_.front()->service->WaitForWork(5);
            clock_.Advance(0.016);
            app_->Step();
        }
        return true;
    }

    // The link in the newest mail of the backend's outbox that holds `kind` ("verifyEmail").
    std::string LinkInMail(const std::string& kind) {
        std::vector<std::filesystem::path> mails;
        for (const auto& e : std::filesystem::directory_iterator(dir_ / "backend" / "outbox"))
            mails.push_back(e.path());
        std::sort(mails.begin(), mails.end());
        for (auto it = mails.rbegin(); it != mails.rend(); ++it) {
            std::string text = test::ReadAll(*it);
            size_t at = text.find("http://");
            if (at != std::string::npos && text.find(kind) != std::string::npos)
                return text.substr(at, text.find_first_of("\r\n ", at) - at);
        }
        return "";
    }
    // Signs a new account up on `p` and confirms its address through the mailed link, as the
    // player's browser would.
    void SignUpConfirmed(Player& p, const std::string& email, const std::string& nickname) {
        SignUp(p, email, nickname);
        ASSERT_TRUE(RunFlow(p.m.auth, p.m.auth->SendConfirmationEmailFlow()));
        std::string link = LinkInMail("verifyEmail");
        ASSERT_FALSE(link.empty());
        backend::testing::Client browser(backend_->baseUrl());
        ASSERT_EQ(browser.Get(link.substr(backend_->baseUrl().size())).status, 200) << link;
        bool ok = false;
        ASSERT_TRUE(RunFlow(p.m.auth, p.m.auth->ReloadUserFlow(&ok)));
        ASSERT_TRUE(ok && p.m.auth->IsEmailVerified());
    }

    // Signs a new account up (and in) on `p`.
    void SignUp(Player& p, const std::string& email, const std::string& nickname = "",
                const std::string& password = "secret-1") {
        ASSERT_TRUE(RunFlow(p.m.auth, p.m.auth->RegisterWithEmailFlow(email, password, nickname)));
        ASSERT_FALSE(p.uid().empty()) << "sign-up of " << email << " failed";
    }

    // The database value at `path`, read by `p` (signed in).
    json Read(Player& p, const std::string& path) {
        json out;
        bool ok = false;
        EXPECT_TRUE(
            RunFlow(p.m.users, p.m.users->getDataSnapshotValueTask(
                                   path, [&](const DataSnapshot& s) { out = s.value(); }, &ok)));
        EXPECT_TRUE(ok) << "read of " << path;
        return out;
    }
    bool Write(Player& p, const std::string& path, const json& value) {
        bool ok = false;
        EXPECT_TRUE(RunFlow(p.m.users, p.m.users->setValueTask(path, value, &ok)));
        return ok;
    }

    // A level folder as the editor saves it: three data files, the preview and the markers.
    std::string MakeLevelFolder(const std::string& name, size_t dataBytes = 2000) {
        std::filesystem::path folder = dir_ / "levels" / name;
        std::filesystem::create_directories(folder);
        std::string data(dataBytes, '\0');
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>((i * 31 + name.size()) % 256);
        test::WriteAll(folder / "level_data.txt", data);
        test::WriteAll(folder / "ObjectParams.txt", "params of " + name);
        test::WriteAll(folder / "Prefs.txt", "Ground 1");
        test::WriteAll(folder / "Preview.jpg", std::string(3000, '\x7f'));
        test::WriteAll(folder / "ready_to_upload", "");
        return folder.string() + "/";
    }

    // Uploads and waits; true when the level was announced as uploaded.
    bool Upload(Player& p, const std::string& folder, const std::string& name) {
        bool finished = false, failed = false;
        CDSCallbackListener<const std::string&> f(p.m.main->onContentUploadFinished.get(),
                                                  [&](const std::string&) { finished = true; });
        CDSCallbackListener<const std::string&> g(p.m.main->onContentUploadFailed.get(),
                                                  [&](const std::string&) { failed = true; });
        EXPECT_TRUE(RunFlow(p.m.main, p.m.main->UploadContentFlow(folder, name, "Preview")));
        EXPECT_NE(finished, failed) << p.m.main->lastFailure;
        return finished;
    }

    std::vector<CDSContent> List(Player& p, SearchOptions option, const std::string& text = "",
                                 int amount = CDSContentDatabase::MAX_RESULTS) {
        std::vector<CDSContent> out;
        EXPECT_TRUE(RunFlow(p.m.main, p.m.main->GetContentListFlow(
                                          option, amount, text,
                                          [&](const std::vector<CDSContent>& l) { out = l; })));
        return out;
    }

    std::filesystem::path dir_;
    // Moves the database's clock: the server's time as the client and the rules see it.
    std::atomic<int64_t> serverClockOffsetMs_{0};
    ManualClock clock_;
    std::unique_ptr<Application> app_;
    std::unique_ptr<backend::Backend> backend_;
    BackendConfig config_;
    std::vector<std::unique_ptr<Player>> players_;
};

// The shipped rules with every content record write refused: a record write fails mid-upload.
inline std::string RulesRefusingRecords(const std::string& shipped) {
    json rules = json::parse(shipped);
    rules["rules"]["content"]["List"]["$contentID"][".write"] = false;
    return rules.dump();
}

}  // namespace vh::online::testing

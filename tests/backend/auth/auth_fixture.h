#pragma once
// A fresh accounts service in a temporary data dir, with a hand-driven clock and a cheap scrypt
// cost so tests stay fast. Requests go straight to Handle.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/auth/auth_service.h"
#include "backend/auth/token_signer.h"
#include "test_files.h"

namespace vh::backend::test {

using nlohmann::json;

using vh::test::MakeTempDir;
using vh::test::ReadAll;

struct Answer {
    int status = 0;
    json body;
    std::string text;
    std::string message() const {
        return body.is_object() && body.contains("error") ? body["error"].value("message", "") : "";
    }
};

class AuthFixture : public ::testing::Test {
  protected:
    static constexpr const char* kKey = "test-api-key";
    static constexpr std::int64_t kStart = 1'800'000'000'000;  // ms

    void SetUp() override {
        dir_ = MakeTempDir(std::string("varnhold_auth_") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_");
        // Making an RSA key takes a good part of a second; one per test program is enough.
        struct SharedKey {
            std::filesystem::path dir = MakeTempDir("varnhold_auth_shared_key_");
            SharedKey() {
                std::string error;
                EXPECT_TRUE(auth::TokenSigner::LoadOrCreate(dir / "key.pem", &error)) << error;
            }
            ~SharedKey() { std::filesystem::remove_all(dir); }
        };
        static const SharedKey key;
        std::filesystem::copy_file(key.dir / "key.pem", dir_ / "auth-signing-key.pem");
        Start();
    }
    void TearDown() override {
        service_.reset();
        std::filesystem::remove_all(dir_);
    }

    AuthConfig Config() {
        AuthConfig config;
        config.dataDir = dir_;
        config.projectId = "varnhold-test";
        config.apiKey = kKey;
        config.publicBaseUrl = "http://127.0.0.1:9000/";
        config.scrypt = {10, 8, 1};
        config.signUpsPerMinute = signUpsPerMinute_;
        config.clock = [this] { return now_.load(); };
        config.log = [this](std::string_view line) {
            std::lock_guard lock(logMutex_);
            log_.emplace_back(line);
        };
        return config;
    }

    void Start() {
        service_.reset();
        std::string error;
        service_ = MakeAuthService(Config(), &error);
        ASSERT_TRUE(service_) << error;
    }

    void Advance(std::int64_t ms) { now_ += ms; }

    static Answer ToAnswer(const HttpResponse& response) {
        Answer a;
        a.status = response.status;
        a.text = response.body;
        a.body = json::parse(response.body, nullptr, false);
        return a;
    }

    HttpRequest Request(const std::string& method, const std::string& path, const std::string& body,
                        const std::string& key = kKey) {
        HttpRequest request;
        request.method = method;
        request.path = path;
        request.target = path;
        if (!key.empty())
            request.query.emplace("key", key);
        request.body = body;
        request.remoteAddress = remote_;
        return request;
    }

    Answer Call(const std::string& op, const json& body, const std::string& key = kKey) {
        return ToAnswer(service_->Handle(Request(
            "POST", "/identitytoolkit.googleapis.com/v1/accounts:" + op, body.dump(), key)));
    }

    Answer RefreshForm(const std::string& form, const std::string& key = kKey) {
        HttpRequest request = Request("POST", "/securetoken.googleapis.com/v1/token", form, key);
        request.headers["content-type"] = "application/x-www-form-urlencoded";
        return ToAnswer(service_->Handle(request));
    }

    // Signs up and returns the answer, failing the test on an error.
    json SignUp(const std::string& email, const std::string& password = "secret-1") {
        Answer a =
            Call("signUp", {{"email", email}, {"password", password}, {"returnSecureToken", true}});
        EXPECT_EQ(a.status, 200) << a.text;
        return a.body;
    }

    std::vector<std::filesystem::path> Outbox() {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir_ / "outbox", ec)) {
            if (entry.path().extension() == ".eml")
                files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    // The action link in the newest mail, split into path and decoded query.
    HttpRequest LinkInNewestMail() {
        auto files = Outbox();
        HttpRequest request;
        if (files.empty()) {
            ADD_FAILURE() << "no mail in the outbox";
            return request;
        }
        std::string text = ReadAll(files.back());
        std::size_t start = text.find("http://127.0.0.1:9000/");
        if (start == std::string::npos) {
            ADD_FAILURE() << "no link in " << text;
            return request;
        }
        std::size_t end = text.find("\r\n", start);
        std::string link = text.substr(start, end - start);
        std::string target = link.substr(std::string("http://127.0.0.1:9000").size());
        request.method = "GET";
        request.target = target;
        std::size_t q = target.find('?');
        request.path = target.substr(0, q);
        std::string query = target.substr(q + 1);
        std::size_t pos = 0;
        while (pos <= query.size()) {
            std::size_t amp = query.find('&', pos);
            if (amp == std::string::npos)
                amp = query.size();
            std::string pair = query.substr(pos, amp - pos);
            std::size_t eq = pair.find('=');
            // Our codes and keys are URL-safe, so no decoding is needed here.
            request.query.emplace(pair.substr(0, eq), pair.substr(eq + 1));
            pos = amp + 1;
        }
        request.remoteAddress = remote_;
        return request;
    }

    std::vector<std::string> LogLines() {
        std::lock_guard lock(logMutex_);
        return log_;
    }

    std::filesystem::path dir_;
    std::atomic<std::int64_t> now_{kStart};
    std::string remote_ = "10.0.0.1";
    // Tests make many accounts from one address at one moment; the limit's own test lowers it.
    int signUpsPerMinute_ = 1000;
    std::unique_ptr<AuthService> service_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

}  // namespace vh::backend::test

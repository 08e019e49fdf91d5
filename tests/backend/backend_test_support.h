#pragma once
// What the backend tests share: a small HTTP client on libcurl, a token verifier whose tokens
// the tests mint themselves ("test:UID"), and a fixture that runs a Backend on a free loopback
// port over a fresh data directory.

#include <curl/curl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backend/backend.h"
#include "test_files.h"

namespace vh::backend::testing {

using nlohmann::json;

struct Reply {
    long status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // lower-case names
    json Json() const { return json::parse(body, nullptr, false); }
    std::string Header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
};

// One keep-alive connection's worth of client; not thread safe (one per thread).
class Client {
public:
    explicit Client(std::string base) : base_(std::move(base)), curl_(curl_easy_init()) {}
    ~Client() { curl_easy_cleanup(curl_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    Reply Send(const std::string& method, const std::string& target, const std::string& body = "",
               const std::vector<std::string>& headers = {}) {
        Reply reply;
        curl_easy_reset(curl_);
        std::string url = base_;
        for (char c : target) url += c == ' ' ? std::string("%20") : std::string(1, c);
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 60L);
        if (method == "GET") {
            curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
        } else if (method == "DELETE" && body.empty()) {
            curl_easy_setopt(curl_, CURLOPT_NOBODY, 0L);
        } else {
            curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        }
        curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_slist* list = nullptr;
        list = curl_slist_append(list, "Expect:");
        for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Client::OnBody);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply.body);
        curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &Client::OnHeader);
        curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &reply.headers);
        CURLcode rc = curl_easy_perform(curl_);
        curl_slist_free_all(list);
        if (rc != CURLE_OK) {
            reply.status = -1;
            reply.body = curl_easy_strerror(rc);
            return reply;
        }
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &reply.status);
        return reply;
    }

    Reply Get(const std::string& t, const std::vector<std::string>& h = {}) { return Send("GET", t, "", h); }
    Reply Put(const std::string& t, const std::string& b, const std::vector<std::string>& h = {}) {
        return Send("PUT", t, b, h);
    }
    Reply Patch(const std::string& t, const std::string& b) { return Send("PATCH", t, b); }
    Reply Post(const std::string& t, const std::string& b, const std::vector<std::string>& h = {}) {
        return Send("POST", t, b, h);
    }
    Reply Delete(const std::string& t, const std::vector<std::string>& h = {}) { return Send("DELETE", t, "", h); }

    static std::string Escape(const std::string& s) {
        char* e = curl_easy_escape(nullptr, s.data(), static_cast<int>(s.size()));
        std::string out(e);
        curl_free(e);
        return out;
    }

private:
    static size_t OnBody(char* data, size_t size, size_t n, void* out) {
        static_cast<std::string*>(out)->append(data, size * n);
        return size * n;
    }
    static size_t OnHeader(char* data, size_t size, size_t n, void* out) {
        std::string line(data, size * n);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
            (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
        }
        return size * n;
    }

    std::string base_;
    CURL* curl_;
};

// Tokens are "test:UID"; "unverified:UID" is one of an account whose address is not confirmed;
// "expired:UID" is a token that has run out.
class TestVerifier : public TokenVerifier {
public:
    std::optional<json> Verify(const std::string& token, std::string* error) const override {
        if (token.rfind("test:", 0) == 0 && token.size() > 5) {
            std::string uid = token.substr(5);
            return json{{"sub", uid}, {"user_id", uid}, {"email", uid + "@example.com"}, {"email_verified", true}};
        }
        const std::string unverified = "unverified:";
        if (token.rfind(unverified, 0) == 0 && token.size() > unverified.size()) {
            std::string uid = token.substr(unverified.size());
            return json{{"sub", uid}, {"user_id", uid}, {"email", uid + "@example.com"}, {"email_verified", false}};
        }
        *error = token.rfind("expired:", 0) == 0 ? "TOKEN_EXPIRED" : "INVALID_ID_TOKEN";
        return std::nullopt;
    }
};

using vh::test::MakeTempDir;
using vh::test::WriteAll;

// A running backend over its own data directory, removed at the end.
class BackendFixture : public ::testing::Test {
protected:
    void SetUp() override { dir_ = MakeTempDir("vh-backend-"); }
    void TearDown() override {
        backend_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Starts the backend; `rules` replaces the built-in database rules when not empty.
    void StartBackend(const std::string& rules = "") {
        BackendConfig config;
        config.dataDir = dir_ / "data";
        config.port = 0;
        config.tokenVerifier = &verifier_;
        config.workerThreads = 8;
        if (!rules.empty()) {
            WriteAll(dir_ / "rules.json", rules);
            config.databaseRulesFile = dir_ / "rules.json";
        }
        Configure(config);
        backend_ = std::make_unique<Backend>(config);
        std::string error;
        ASSERT_TRUE(backend_->Start(&error)) << error;
        client_ = std::make_unique<Client>(backend_->baseUrl());
    }
    void RestartBackend(const std::string& rules = "") {
        client_.reset();
        backend_.reset();
        StartBackend(rules);
    }
    // Changes the configuration StartBackend uses (a fixture's own limits).
    virtual void Configure(BackendConfig& config) { (void)config; }
    Client& client() { return *client_; }
    // "/path.json?auth=test:UID" (no token for an empty uid), with extra query text.
    static std::string Db(const std::string& path, const std::string& uid, const std::string& query = "") {
        std::string t = path + ".json";
        std::string q = uid.empty() ? "" : "auth=test:" + uid;
        if (!query.empty()) q += (q.empty() ? "" : "&") + query;
        return q.empty() ? t : t + "?" + q;
    }

    std::filesystem::path dir_;
    TestVerifier verifier_;
    std::unique_ptr<Backend> backend_;
    std::unique_ptr<Client> client_;
};

inline const char* kOpenRules = R"({"rules": {".read": true, ".write": true,
  "scores": {".indexOn": ".value"}, "items": {".indexOn": ["v", "a/b"]}}})";

}  // namespace vh::backend::testing

#include "online/cds_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/core/application.h"
#include "engine/core/log.h"

namespace vh::online {

bool WriteOwnerOnlyFile(const std::filesystem::path& file, const std::string& text,
                        std::string* error) {
    std::filesystem::path temp = file;
    temp += ".tmp";
    ::unlink(temp.c_str());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot create " + temp.string();
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    bool ok = done == text.size() && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        *error = "cannot write " + file.string();
        return false;
    }
    return true;
}

CDSService::CDSService(BackendConfig config, std::filesystem::path dataDir)
    : config_(std::move(config)),
      dataDir_(std::move(dataDir)),
      http_(std::make_unique<net::HttpClient>()) {
    Instance = this;
    if (Application* app = Application::Main())
        frameHook_ = app->AddFrameStartHook([this] { http_->Pump(); });
}

CDSService::~CDSService() {
    if (frameHook_)
        if (Application* app = Application::Main())
            app->RemoveFrameStartHook(frameHook_);
    http_.reset();
    if (Instance == this)
        Instance = nullptr;
}

int64_t CDSService::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Task<net::HttpResponse> CDSService::Send(net::HttpRequest request,
                                         net::HttpClient::ProgressCallback progress,
                                         net::HttpRequestId* id) {
    request.connectTimeoutMs = connectTimeoutMs;
    request.idleTimeoutMs = idleTimeoutMs;
    TaskSource<net::HttpResponse> source;
    Task<net::HttpResponse> task = source.GetTask();
    std::weak_ptr<const int> alive = lifetime_;
    net::HttpRequestId sent = http_->Send(
        std::move(request),
        [this, alive, source](net::HttpResponse r) mutable {
            if (!alive.expired()) {
                if (r.unreachable)
                    unreachable_ = true;
                else if (r.transportOk())
                    unreachable_ = false;
            }
            source.SetResult(std::move(r));
        },
        std::move(progress));
    if (id)
        *id = sent;
    return task;
}

void CDSService::SetCurrentUser(CDSAccount account) {
    user_ = std::move(account);
    SaveSession();
    if (onAuthStateChanged)
        onAuthStateChanged();
}

void CDSService::UpdateCurrentUser(const std::function<void(CDSAccount&)>& change) {
    if (!user_)
        return;
    CDSAccount before = *user_;
    change(*user_);
    // The short-lived token is not kept: only what the file holds is written again.
    if (user_->refreshToken != before.refreshToken || user_->email != before.email ||
        user_->displayName != before.displayName || user_->emailVerified != before.emailVerified)
        SaveSession();
}

void CDSService::SignOut() {
    user_.reset();
    if (!dataDir_.empty()) {
        std::error_code ec;
        std::filesystem::remove(dataDir_ / kSessionFileName, ec);
    }
    if (onAuthStateChanged)
        onAuthStateChanged();
}

void CDSService::SaveSession() const {
    if (dataDir_.empty() || !user_)
        return;
    nlohmann::json j{{"uid", user_->uid},
                     {"email", user_->email},
                     {"displayName", user_->displayName},
                     {"emailVerified", user_->emailVerified},
                     {"refreshToken", user_->refreshToken}};
    std::string error;
    std::error_code ec;
    std::filesystem::create_directories(dataDir_, ec);
    if (!WriteOwnerOnlyFile(dataDir_ / kSessionFileName, j.dump(), &error))
        Log::Warning("Session not kept: ", error);
}

std::optional<CDSAccount> CDSService::LoadSavedSession() const {
    if (dataDir_.empty())
        return std::nullopt;
    std::ifstream in(dataDir_ / kSessionFileName, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
    if (!j.is_object() || !j.value("uid", nlohmann::json()).is_string() ||
        !j.value("refreshToken", nlohmann::json()).is_string())
        return std::nullopt;
    CDSAccount a;
    a.uid = j["uid"].get<std::string>();
    a.refreshToken = j["refreshToken"].get<std::string>();
    if (j.contains("email") && j["email"].is_string())
        a.email = j["email"].get<std::string>();
    if (j.contains("displayName") && j["displayName"].is_string())
        a.displayName = ClipForDatabase(j["displayName"].get<std::string>(), 200);
    a.emailVerified = j.contains("emailVerified") && j["emailVerified"].is_boolean() &&
                      j["emailVerified"].get<bool>();
    if (a.uid.empty() || a.refreshToken.empty())
        return std::nullopt;
    return a;
}

std::string CDSService::AccountsUrl(const std::string& op) const {
    return config_.accountsUrl + "/accounts:" + op + "?key=" + net::UrlEncode(config_.apiKey);
}

std::string CDSService::TokenUrl() const {
    return config_.tokenUrl + "/token?key=" + net::UrlEncode(config_.apiKey);
}

std::string CDSService::DatabaseUrl(const std::string& path, const std::string& idToken,
                                    const std::string& query) const {
    std::string url = config_.databaseUrl;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            url += "/" + net::UrlEncode(path.substr(start, end - start));
        start = end + 1;
    }
    if (url == config_.databaseUrl)
        url += "/";
    url += ".json";
    std::string q;
    auto add = [&](const std::string& part) {
        if (part.empty())
            return;
        q += (q.empty() ? "?" : "&") + part;
    };
    if (!config_.databaseNamespace.empty())
        add("ns=" + net::UrlEncode(config_.databaseNamespace));
    if (!idToken.empty())
        add("auth=" + net::UrlEncode(idToken));
    add(query);
    return url + q;
}

std::string CDSService::FilesUrl(const std::string& objectName) const {
    std::string url = config_.filesUrl + "/o";
    if (!objectName.empty())
        url += "/" + net::UrlEncode(objectName);
    return url;
}

namespace {

// Why a refresh of the ID token failed: 19 no answer; a refusal of the kept session by the
// token service (17 invalid, 18 revoked, 14 account gone, 5 disabled); 1 anything else (a
// server error, an answer that is not the token service's), which a later try may mend.
CDSFailure RefreshFailure(const net::HttpResponse& reply, const nlohmann::json& j) {
    if (reply.unreachable)
        return {CDSHelper::kAuthNetworkError, reply.error};
    if (!reply.transportOk())
        return {1, reply.error};
    std::string message;
    if (j.is_object() && j.contains("error") && j["error"].is_object() &&
        j["error"].value("message", nlohmann::json()).is_string())
        message = j["error"]["message"].get<std::string>();
    message = message.substr(0, message.find(' '));
    if (reply.status >= 400 && reply.status < 500) {
        if (message == "TOKEN_EXPIRED")
            return {18, "the session was revoked"};
        if (message == "USER_NOT_FOUND")
            return {14, "the account is gone"};
        if (message == "USER_DISABLED")
            return {5, "the account is disabled"};
        if (message == "INVALID_REFRESH_TOKEN" || reply.status == 400 || reply.status == 401 ||
            reply.status == 403)
            return {17, "the session could not be renewed"};
    }
    return {1, "the token service answered " + std::to_string(reply.status)};
}

}  // namespace

Routine CDSService::GetIdToken(std::string* token, std::optional<CDSFailure>* failure) {
    token->clear();
    if (!user_) {
        *failure = CDSFailure{-1, "nobody is signed in"};
        co_return;
    }
    if (!user_->idToken.empty() && user_->idTokenExpiresAtMs > NowMs() + 60000) {
        *token = user_->idToken;
        co_return;
    }
    std::string uid = user_->uid;
    net::HttpRequest r;
    r.method = "POST";
    r.url = TokenUrl();
    r.headers = {"Content-Type: application/x-www-form-urlencoded"};
    r.body = "grant_type=refresh_token&refresh_token=" + net::UrlEncode(user_->refreshToken);
    net::HttpResponse reply = co_await Send(std::move(r));
    nlohmann::json j = nlohmann::json::parse(reply.body, nullptr, false);
    if (!reply.ok() || !j.is_object() || !j.value("id_token", nlohmann::json()).is_string()) {
        *failure = RefreshFailure(reply, j);
        co_return;
    }
    if (!user_ || user_->uid != uid) {
        *failure = CDSFailure{-1, "the account changed meanwhile"};
        co_return;
    }
    int64_t expires = 3600;
    if (j.contains("expires_in")) {
        const auto& e = j["expires_in"];
        if (e.is_string())
            expires = std::atoll(e.get<std::string>().c_str());
        else if (e.is_number_integer())
            expires = e.get<int64_t>();
    }
    // A hostile answer must not overflow the expiry time.
    expires = std::clamp<int64_t>(expires, 0, 86400);
    UpdateCurrentUser([&](CDSAccount& a) {
        a.idToken = j["id_token"].get<std::string>();
        if (j.contains("refresh_token") && j["refresh_token"].is_string())
            a.refreshToken = j["refresh_token"].get<std::string>();
        a.idTokenExpiresAtMs = NowMs() + expires * 1000;
    });
    *token = user_->idToken;
}

}  // namespace vh::online

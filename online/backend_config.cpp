#include "online/backend_config.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace vh::online {

namespace {

std::string TrimSlash(std::string url) {
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

}  // namespace

bool IsServiceAddress(const std::string& url) {
    std::string rest;
    if (url.rfind("https://", 0) == 0)
        rest = url.substr(8);
    else if (url.rfind("http://", 0) == 0)
        rest = url.substr(7);
    else
        return false;
    if (rest.empty() || rest[0] == '/' || rest[0] == ':')
        return false;
    for (unsigned char c : url)
        if (c <= ' ' || c == '?' || c == '#' || c == '\\' || c >= 0x7f)
            return false;
    return true;
}

BackendConfig BackendConfig::ForServer(const std::string& baseUrl, const std::string& projectId) {
    std::string b = TrimSlash(baseUrl);
    BackendConfig c;
    c.embedded = false;
    c.apiKey = "varnhold-local";
    c.accountsUrl = b + "/identitytoolkit.googleapis.com/v1";
    c.tokenUrl = b + "/securetoken.googleapis.com/v1";
    c.databaseUrl = b;
    c.databaseNamespace = projectId + "-default-rtdb";
    c.filesUrl = b + "/v0/b/" + projectId + ".appspot.com";
    return c;
}

BackendConfig BackendConfig::ForFirebase(const std::string& apiKey, const std::string& databaseUrl,
                                         const std::string& storageBucket) {
    BackendConfig c;
    c.embedded = false;
    c.apiKey = apiKey;
    c.accountsUrl = "https://identitytoolkit.googleapis.com/v1";
    c.tokenUrl = "https://securetoken.googleapis.com/v1";
    c.databaseUrl = TrimSlash(databaseUrl);
    c.filesUrl = "https://firebasestorage.googleapis.com/v0/b/" + storageBucket;
    return c;
}

namespace {

// The services' addresses, in one of the three shapes.
std::optional<BackendConfig> ParseServices(const nlohmann::json& j, std::string* error) {
    auto str = [&](const char* key, std::string* out) -> bool {
        auto it = j.find(key);
        if (it == j.end())
            return false;
        if (!it->is_string() || it->get<std::string>().empty()) {
            *error = std::string("\"") + key + "\" must be a non-empty text";
            out->clear();
            return true;
        }
        *out = it->get<std::string>();
        return true;
    };
    auto address = [&](const char* key, std::string* out) -> bool {
        if (!str(key, out)) {
            if (error->empty())
                *error = std::string("\"") + key + "\" is missing";
            return false;
        }
        if (out->empty())
            return false;
        if (!IsServiceAddress(*out)) {
            *error = std::string("\"") + key + "\" is not an http or https address: " + *out;
            return false;
        }
        *out = TrimSlash(*out);
        return true;
    };
    error->clear();
    BackendConfig c;
    std::string value;
    if (j.contains("server")) {
        std::string server, project = "varnhold-local";
        if (!address("server", &server))
            return std::nullopt;
        if (str("projectId", &project) && project.empty())
            return std::nullopt;
        c = BackendConfig::ForServer(server, project);
        if (str("apiKey", &value)) {
            if (value.empty())
                return std::nullopt;
            c.apiKey = value;
        }
        return c;
    }
    std::string apiKey;
    if (!str("apiKey", &apiKey)) {
        *error = "\"apiKey\" is missing";
        return std::nullopt;
    }
    if (apiKey.empty())
        return std::nullopt;
    if (j.contains("databaseURL") || j.contains("storageBucket")) {
        std::string db, bucket;
        if (!address("databaseURL", &db))
            return std::nullopt;
        if (!str("storageBucket", &bucket)) {
            *error = "\"storageBucket\" is missing";
            return std::nullopt;
        }
        if (bucket.empty())
            return std::nullopt;
        if (bucket.rfind("gs://", 0) == 0)
            bucket = bucket.substr(5);
        if (bucket.find_first_of("/?#% ") != std::string::npos) {
            *error = "\"storageBucket\" is not a bucket name: " + bucket;
            return std::nullopt;
        }
        return BackendConfig::ForFirebase(apiKey, db, bucket);
    }
    c.embedded = false;
    c.apiKey = apiKey;
    if (!address("accounts", &c.accountsUrl) || !address("token", &c.tokenUrl) ||
        !address("database", &c.databaseUrl) || !address("files", &c.filesUrl))
        return std::nullopt;
    if (str("databaseNamespace", &value)) {
        if (value.empty())
            return std::nullopt;
        c.databaseNamespace = value;
    }
    return c;
}

// The "google" member: {"issuer": URL, "clientId": ID, "clientSecret": S, "browser": CMD}.
bool ParseGoogle(const nlohmann::json& j, GoogleSignInSettings* out, std::string* error) {
    auto it = j.find("google");
    if (it == j.end())
        return true;
    if (!it->is_object()) {
        *error = "\"google\" must be an object";
        return false;
    }
    for (auto& [key, value] : it->items()) {
        if (!value.is_string() || value.get<std::string>().empty()) {
            *error = "\"google." + key + "\" must be a non-empty text";
            return false;
        }
        std::string text = value.get<std::string>();
        if (key == "issuer") {
            if (!IsServiceAddress(text)) {
                *error = "\"google.issuer\" is not an http or https address: " + text;
                return false;
            }
            out->issuer = TrimSlash(text);
        } else if (key == "clientId") {
            out->clientId = text;
        } else if (key == "clientSecret") {
            out->clientSecret = text;
        } else if (key == "browser") {
            out->browser = text;
        } else {
            *error = "\"google." + key + "\" is not a setting of the Google sign-in";
            return false;
        }
    }
    if (out->issuer.empty() != out->clientId.empty()) {
        *error = "\"google\" needs both \"issuer\" and \"clientId\"";
        return false;
    }
    return true;
}

}  // namespace

std::optional<BackendConfig> BackendConfig::Parse(const std::string& text, std::string* error) {
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) {
        *error = "the online configuration is not a JSON object";
        return std::nullopt;
    }
    auto c = ParseServices(j, error);
    if (!c || !ParseGoogle(j, &c->google, error))
        return std::nullopt;
    return c;
}

GoogleSignInSettings GoogleSignInSettings::DevProviderOf(const std::string& serverBaseUrl) {
    GoogleSignInSettings s;
    s.issuer = TrimSlash(serverBaseUrl) + "/__/devidp";
    s.clientId = "varnhold-desktop";
    return s;
}

std::optional<BackendConfig> BackendConfig::Load(const std::filesystem::path& file,
                                                 std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        *error = "cannot read the online configuration " + file.string();
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    auto c = Parse(text.str(), error);
    if (!c)
        *error = file.string() + ": " + *error;
    return c;
}

}  // namespace vh::online

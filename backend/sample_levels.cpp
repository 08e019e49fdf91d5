#include "backend/sample_levels.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/auth/auth_crypto.h"
#include "backend/server_log.h"

namespace vh::backend {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Files of a level folder that stay on the machine it was made on (its online id and its
// completion marker), by name without extension, as the game's upload leaves them out.
bool IsLocalOnly(const fs::path& file) {
    std::string stem = file.stem().string();
    return stem == "online_id" || stem == "ready_to_upload";
}

// Names the database takes as part of a key, as the game's publishing does.
bool PublishableName(const std::string& name) {
    if (name.empty() || name.size() > 200) return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f || c == '.' || c == '$' || c == '#' || c == '[' || c == ']' || c == '/')
            return false;
    }
    return true;
}

HttpRequest Request(const std::string& method, const std::string& path) {
    HttpRequest r;
    r.method = method;
    r.path = path;
    r.target = path;
    r.remoteAddress = "127.0.0.1";
    return r;
}

class Publisher {
public:
    explicit Publisher(const SampleServices& s) : s_(s) {}

    bool SignUp(std::string* error) {
        HttpRequest r = Request("POST", "/identitytoolkit.googleapis.com/v1/accounts:signUp");
        r.query.emplace("key", s_.apiKey.empty() ? "varnhold-samples" : s_.apiKey);
        r.headers["content-type"] = "application/json";
        // Drawn here and never kept: the account publishes the samples and nobody signs in as it.
        r.body = json{{"email", kSampleCreatorEmail},
                      {"password", auth::RandomToken(32)},
                      {"displayName", kSampleCreatorName},
                      {"returnSecureToken", true}}
                     .dump();
        HttpResponse a = s_.auth->Handle(r);
        json j = json::parse(a.body, nullptr, false);
        if (a.status != 200 || !j.is_object() || !j.contains("localId") || !j.contains("idToken")) {
            *error = "the sample levels' account could not be made (" + std::to_string(a.status) + ")";
            return false;
        }
        uid_ = j["localId"].get<std::string>();
        token_ = j["idToken"].get<std::string>();
        return Put("users/" + uid_, json{{"username", kSampleCreatorName},
                                         {"email", kSampleCreatorEmail},
                                         {"totalContent", 0},
                                         {"rank", 0},
                                         {"todayContent", 0},
                                         {"lastUploadTime", -1},
                                         {"dailyUploadLimit", 10}},
                   error);
    }

    bool Put(const std::string& path, const json& value, std::string* error) {
        return Write("PUT", path, value, error);
    }

    bool Write(const std::string& method, const std::string& path, const json& value,
               std::string* error) {
        HttpRequest r = Request(method, "/" + path + ".json");
        r.query.emplace("auth", token_);
        r.body = value.dump();
        HttpResponse a = s_.database->Handle(r);
        if (a.status != 200) {
            *error = "the sample levels' " + (path.empty() ? std::string("records") : path) +
                     " were not stored (" + std::to_string(a.status) + ")";
            return false;
        }
        return true;
    }

    bool Upload(const std::string& name, const std::string& bytes, std::string* error) {
        HttpRequest r = Request("POST", "/v0/b/" + s_.bucket + "/o");
        r.query.emplace("name", name);
        r.headers["authorization"] = "Firebase " + token_;
        r.headers["content-type"] = "application/octet-stream";
        r.body = bytes;
        HttpResponse a = s_.storage->Handle(r);
        if (a.status != 200) {
            *error = "the sample file " + name + " was not stored (" + std::to_string(a.status) + ")";
            return false;
        }
        return true;
    }

    // One level folder as a new level with index number `index`.
    bool Publish(const fs::path& folder, int64_t index, std::string* error) {
        std::string name = folder.filename().string();
        std::string contentID = uid_ + "_" + name;
        std::string remote = "Levels/" + uid_ + "/" + contentID + "/";
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec)) {
            if (e.is_regular_file(ec) && !IsLocalOnly(e.path())) files.push_back(e.path());
        }
        std::sort(files.begin(), files.end());
        json paths = json::array();
        std::string preview;
        for (const auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            std::string file = f.filename().string();
            if (!Upload(remote + file, bytes.str(), error)) return false;
            if (f.stem() == "Preview") {
                preview = remote + file;
            } else {
                paths.push_back(remote + file);
            }
        }
        // A new database: the level takes the next index number and the next place in the
        // random pick's pool, and its upload is counted, all in one update as the rules ask.
        std::string position = std::to_string(index - 1);
        json update = {{"content/List/" + contentID, json{{"indexNumber", index},
                                                          {"contentID", contentID},
                                                          {"contentName", name},
                                                          {"creatorID", uid_},
                                                          {"creatorName", kSampleCreatorName},
                                                          {"filePathes", paths},
                                                          {"previewPath", preview},
                                                          {"rating", 0},
                                                          {"ratingCount", 0},
                                                          {"rank", 0}}},
                       {"content/total_count", index},
                       {"content/ids/" + position, index},
                       {"content/available_count", index},
                       {"users/" + uid_ + "/totalContent", index},
                       {"users/" + uid_ + "/todayContent", index},
                       {"users/" + uid_ + "/lastUploadTime", json{{".sv", "timestamp"}}},
                       {"moves/" + uid_, Move(contentID, index)},
                       {"ratings/" + contentID, nullptr}};
        return Write("PATCH", "", update, error);
    }

    const std::string& uid() const { return uid_; }

    // What the update is about: the new level, and the pool's first free position it takes
    // (`end`) after the one before it (`last`, none for the first).
    static json Move(const std::string& contentID, int64_t index) {
        json move = {{"contentID", contentID},
                     {"position", std::to_string(index - 1)},
                     {"end", std::to_string(index - 1)}};
        if (index > 1) move["last"] = std::to_string(index - 2);
        return move;
    }

private:
    const SampleServices& s_;
    std::string uid_;
    std::string token_;
};

}  // namespace

bool AddSampleLevels(const fs::path& dir, const SampleServices& services, std::string* error) {
    std::error_code ec;
    std::vector<fs::path> folders;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        std::string name = e.path().filename().string();
        bool level = e.is_directory(ec) && fs::exists(e.path() / "level_data.txt", ec);
        if (level && PublishableName(name)) {
            folders.push_back(e.path());
        } else {
            ServerLog("Sample levels: ", e.path().string(), " is not a level folder; left out");
        }
    }
    if (folders.empty()) {
        ServerLog("Sample levels: none found in ", dir.string());
        return true;
    }
    std::sort(folders.begin(), folders.end());
    Publisher publisher(services);
    if (!publisher.SignUp(error)) return false;
    int64_t index = 0;
    for (const auto& folder : folders) {
        if (!publisher.Publish(folder, ++index, error)) return false;
    }
    ServerLog("Sample levels: ", index, " published by ", kSampleCreatorName, " (", publisher.uid(), ")");
    return true;
}

}  // namespace vh::backend

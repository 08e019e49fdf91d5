#include "online/cds_records.h"

#include "online/cds_helper.h"

namespace vh::online {

namespace {

size_t Utf8Chars(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

bool Fail(std::string* error, const std::string& why) {
    if (error)
        *error = why;
    return false;
}

bool ReadInt(const nlohmann::json& j, const char* key, int64_t* out, std::string* error) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return true;
    if (it->is_number_integer() || it->is_number_unsigned()) {
        if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
            return Fail(error, std::string(key) + " is out of range");
        *out = it->get<int64_t>();
        return true;
    }
    // Whole numbers written as doubles (2.0) are numbers all the same.
    if (it->is_number_float()) {
        double d = it->get<double>();
        // Range first: casting a double beyond int64 is undefined.
        if (d > -9.2e18 && d < 9.2e18 && d == static_cast<double>(static_cast<int64_t>(d))) {
            *out = static_cast<int64_t>(d);
            return true;
        }
    }
    return Fail(error, std::string(key) + " is not an integer");
}

bool ReadText(const nlohmann::json& j, const char* key, std::string* out, size_t maxChars,
              std::string* error) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return true;
    if (!it->is_string())
        return Fail(error, std::string(key) + " is not a text");
    const auto& s = it->get_ref<const std::string&>();
    if (s.size() > maxChars * 4 || Utf8Chars(s) > maxChars)
        return Fail(error, std::string(key) + " is too long");
    *out = s;
    return true;
}

}  // namespace

bool IsLevelStoragePath(const std::string& path, const std::string& creatorID) {
    std::string prefix = "Levels/" + creatorID + "/";
    if (creatorID.empty() || path.size() > 1024 || path.rfind(prefix, 0) != 0)
        return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string seg = path.substr(start, end - start);
        if (seg.empty() || seg == "." || seg == "..")
            return false;
        start = end + 1;
    }
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f || c == '\\' || c == ':')
            return false;
    return true;
}

nlohmann::ordered_json CDSContent::ToJson() const {
    nlohmann::ordered_json j;
    j["indexNumber"] = indexNumber;
    j["contentID"] = contentID;
    j["contentName"] = contentName;
    j["creatorID"] = creatorID;
    j["creatorName"] = creatorName;
    j["filePathes"] = filePathes;
    j["previewPath"] = previewPath;
    j["rating"] = rating;
    j["ratingCount"] = ratingCount;
    j["rank"] = rank;
    return j;
}

std::optional<CDSContent> CDSContent::FromJson(const nlohmann::json& j, std::string* error) {
    if (!j.is_object()) {
        Fail(error, "the record is not an object");
        return std::nullopt;
    }
    CDSContent c;
    if (!ReadInt(j, "indexNumber", &c.indexNumber, error) ||
        !ReadText(j, "contentID", &c.contentID, 1024, error) ||
        !ReadText(j, "contentName", &c.contentName, kMaxNameChars, error) ||
        !ReadText(j, "creatorID", &c.creatorID, 256, error) ||
        !ReadText(j, "creatorName", &c.creatorName, kMaxNameChars, error) ||
        !ReadText(j, "previewPath", &c.previewPath, 1024, error) ||
        !ReadInt(j, "rating", &c.rating, error) ||
        !ReadInt(j, "ratingCount", &c.ratingCount, error) || !ReadInt(j, "rank", &c.rank, error))
        return std::nullopt;
    if (c.indexNumber < 0) {
        Fail(error, "indexNumber is negative");
        return std::nullopt;
    }
    if (c.ratingCount < 0 || c.rating < 0) {
        Fail(error, "the rating statistics are negative");
        return std::nullopt;
    }
    if (c.contentID.empty() || c.creatorID.empty() ||
        c.contentID.rfind(c.creatorID + "_", 0) != 0) {
        Fail(error, "the content id does not belong to its creator");
        return std::nullopt;
    }
    auto paths = j.find("filePathes");
    if (paths != j.end() && !paths->is_null()) {
        // The database hands a list back as an object when it has gaps.
        std::vector<nlohmann::json> items;
        if (paths->is_array()) {
            for (const auto& p : *paths)
                items.push_back(p);
        } else if (paths->is_object()) {
            for (const auto& [k, p] : paths->items())
                items.push_back(p);
        } else {
            Fail(error, "filePathes is not a list");
            return std::nullopt;
        }
        if (items.size() > 64) {
            Fail(error, "filePathes has too many entries");
            return std::nullopt;
        }
        for (const auto& p : items) {
            if (p.is_null())
                continue;
            if (!p.is_string() || !IsLevelStoragePath(p.get<std::string>(), c.creatorID)) {
                Fail(error, "a file path lies outside the creator's level folder");
                return std::nullopt;
            }
            c.filePathes.push_back(p.get<std::string>());
        }
    }
    if (!c.previewPath.empty() && !IsLevelStoragePath(c.previewPath, c.creatorID)) {
        Fail(error, "the preview path lies outside the creator's level folder");
        return std::nullopt;
    }
    return c;
}

std::optional<CDSContent> CDSContent::FromJsonText(const std::string& text, std::string* error) {
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        Fail(error, "the record is not JSON");
        return std::nullopt;
    }
    return FromJson(j, error);
}

nlohmann::ordered_json CDSUser::ToJson() const {
    nlohmann::ordered_json j;
    j["username"] = username;
    j["email"] = email;
    j["totalContent"] = totalContent;
    j["rank"] = rank;
    j["todayContent"] = todayContent;
    j["lastUploadTime"] = lastUploadTime;
    j["dailyUploadLimit"] = dailyUploadLimit;
    return j;
}

std::optional<CDSUser> CDSUser::FromJson(const nlohmann::json& j, std::string* error) {
    if (!j.is_object()) {
        Fail(error, "the record is not an object");
        return std::nullopt;
    }
    CDSUser u;
    if (!ReadText(j, "username", &u.username, kMaxNameChars, error) ||
        !ReadText(j, "email", &u.email, kMaxEmailChars, error) ||
        !ReadInt(j, "totalContent", &u.totalContent, error) ||
        !ReadInt(j, "rank", &u.rank, error) ||
        !ReadInt(j, "todayContent", &u.todayContent, error) ||
        !ReadInt(j, "lastUploadTime", &u.lastUploadTime, error) ||
        !ReadInt(j, "dailyUploadLimit", &u.dailyUploadLimit, error))
        return std::nullopt;
    return u;
}

}  // namespace vh::online

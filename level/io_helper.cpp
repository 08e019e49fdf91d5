#include "level/io_helper.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/core/log.h"
#include "engine/io/app_dir.h"
#include "engine/io/atomic_file.h"
#include "engine/io/settings_store.h"
#include "level/folder_update.h"
#include "level/level_file_codec.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

std::optional<std::time_t> gNowForTests;

std::time_t Now() { return gNowForTests ? *gNowForTests : std::time(nullptr); }

std::time_t AddDays(std::time_t t, int days) {
    std::tm tm{};
    localtime_r(&t, &tm);
    tm.tm_mday += days;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// A file is there only when it is a regular file (or a link to one): a folder of that name is not.
bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::string RatingsPath() { return IOHelper::persistentDataPath() + "/" + IOHelper::ratingsFileName; }

// The file's lines without their line ends ("\n" or "\r\n"); a final line end adds no line.
// A missing file has no lines; one that is there but cannot be read (a folder of that name, no
// permission, a read error) gives false with the reason.
bool ReadLines(const std::string& path, std::vector<std::string>& lines, std::string& error) {
    lines.clear();
    std::error_code ec;
    auto st = fs::status(path, ec);
    if (st.type() == fs::file_type::not_found)
        return true;
    if (ec) {
        error = "cannot read " + path + ": " + ec.message();
        return false;
    }
    if (!fs::is_regular_file(st)) {
        error = "cannot read " + path + ": it is not a file";
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!LevelFileCodec::ReadWholeFile(path, bytes, error))
        return false;
    std::string text(bytes.begin(), bytes.end());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return true;
}

// int.TryParse-like: optional white space and sign around decimal digits; anything else is 0.
int ParseRating(const std::string& s) {
    const char* begin = s.c_str();
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return 0;
    while (*end == ' ' || *end == '\t') ++end;
    return *end == '\0' ? static_cast<int>(v) : 0;
}

bool IsPlainFileName(std::string_view id) {
    if (id.empty() || id == "." || id == "..") return false;
    for (char c : id) {
        if (c == '/' || c == '\\' || c == '\0') return false;
    }
    return true;
}

}  // namespace

std::string IOHelper::persistentDataPath() {
    std::string p = AppDir::Path().string();
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}
std::string IOHelper::tempDirectory() { return persistentDataPath() + "/TempData/"; }
std::string IOHelper::levelsDirectory() { return persistentDataPath() + "/Levels/"; }
std::string IOHelper::cacheDirectory() { return persistentDataPath() + "/Previews/"; }

std::string IOHelper::getLevelFilePath(std::string_view folderName, std::string_view filename,
                                       std::string_view extension, bool fromTempDir) {
    return (fromTempDir ? tempDirectory() : levelsDirectory()) + std::string(folderName) + "/" +
           std::string(filename) + std::string(extension);
}

bool IOHelper::isLevelFileExists(std::string_view folderName, std::string_view filename,
                                 std::string_view extension, bool fromTempDir) {
    if (filename.empty()) return false;
    return Exists(getLevelFilePath(folderName, filename, extension, fromTempDir));
}

bool IOHelper::isLevelFileExists(std::string_view path) {
    return !path.empty() && Exists(std::string(path));
}

std::string IOHelper::GetGoodFileName(std::string_view s) {
    std::string out;
    int32_t i = 0;
    const int32_t length = static_cast<int32_t>(s.size());
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(s.data());
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) continue;  // not UTF-8
        int8_t type = u_charType(c);
        bool keep = type == U_UPPERCASE_LETTER || type == U_LOWERCASE_LETTER ||
                    type == U_TITLECASE_LETTER || type == U_MODIFIER_LETTER ||
                    type == U_OTHER_LETTER || type == U_NON_SPACING_MARK ||
                    type == U_DECIMAL_DIGIT_NUMBER || type == U_CONNECTOR_PUNCTUATION ||
                    u_isUWhiteSpace(c) || c == '-';
        if (keep) out.append(s.substr(start, i - start));
    }
    return out;
}

void IOHelper::SetVectorPref(std::string_view prefsName, Vec3 v) {
    std::string n(prefsName);
    SettingsStore::SetFloat(n + "x", v.x);
    SettingsStore::SetFloat(n + "y", v.y);
    SettingsStore::SetFloat(n + "z", v.z);
}

Vec3 IOHelper::GetVectorPref(std::string_view prefsName, Vec3 defValue) {
    std::string n(prefsName);
    if (!SettingsStore::HasKey(n + "x")) return defValue;
    return {SettingsStore::GetFloat(n + "x"), SettingsStore::GetFloat(n + "y"),
            SettingsStore::GetFloat(n + "z")};
}

void IOHelper::RemoveTempData() {
    std::error_code ec;
    fs::remove_all(tempDirectory() + tempLevelName, ec);
    if (ec) Log::Warning("Failed to remove the temporary level: ", ec.message());
}

void IOHelper::SaveLevelRating(std::string_view levelID, int rating) {
    if (levelID.find_first_of("\r\n") != std::string_view::npos) {
        Log::Warning("Rating not saved: the level id holds a line break");
        return;
    }
    std::string path = RatingsPath();
    std::vector<std::string> lines;
    std::string error;
    // Rewriting a file that could not be read would lose every earlier rating.
    if (!ReadLines(path, lines, error)) {
        Log::Warning("Rating not saved: ", error);
        return;
    }
    std::string value = std::to_string(rating);
    size_t i = 0;
    while (i < lines.size() && lines[i] != levelID) ++i;
    if (i == lines.size()) {
        lines.emplace_back(levelID);
        lines.push_back(value);
    } else if (i + 1 == lines.size()) {
        lines.push_back(value);  // the id had no rating line yet
    } else {
        lines[i + 1] = value;
    }
    std::string text;
    for (const auto& l : lines)
        text += l + "\n";
    if (!AtomicFile::Write(path, text, &error)) Log::Warning("Rating not saved: ", error);
}

int IOHelper::getSavedLevelRating(std::string_view levelID) {
    std::string path = RatingsPath();
    std::vector<std::string> lines;
    std::string error;
    if (!ReadLines(path, lines, error)) {
        Log::Warning("Ratings not read: ", error);
        return -1;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != levelID) continue;
        if (i + 1 == lines.size()) return -1;
        return ParseRating(lines[i + 1]);
    }
    return -1;
}

void IOHelper::SaveNewLevelName(std::string_view levelName) {
    SettingsStore::SetString(newLevelNameKey, levelName);
}
std::string IOHelper::getNewLevelName() { return SettingsStore::GetString(newLevelNameKey, ""); }
void IOHelper::ClearNewLevelName() { SettingsStore::SetString(newLevelNameKey, ""); }

bool IOHelper::HoldsLevelFile(std::string_view folder) {
    if (folder.empty()) return false;
    std::string path(folder);
    if (path.back() != '/') path += '/';
    return Exists(path + mainFilename + dataFileExtension);
}

std::vector<std::string> IOHelper::OwnLevelNames() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(levelsDirectory(), ec)) {
        std::error_code entryEc;
        if (!e.is_directory(entryEc)) continue;
        FolderUpdate::Sweep(e.path());
        std::string name = e.path().filename().string();
        if (!HoldsLevelFile(e.path().string())) {
            Log::Warning("Levels/", name, " holds no ", mainFilename, dataFileExtension,
                         "; it is not listed");
            continue;
        }
        names.push_back(std::move(name));
    }
    return names;
}

bool IOHelper::isLevelReadyToUpload(std::string_view levelName) {
    return Exists(levelsDirectory() + std::string(levelName) + "/" + levelCompleteFilename);
}

void IOHelper::SetLevelReadyToUpload(std::string_view levelName, bool isReady) {
    if (levelName.empty()) return;  // would name the levels folder itself
    std::string folder = levelsDirectory() + std::string(levelName) + "/";
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return;
    if (isReady) {
        std::string error;
        if (!FolderUpdate::WriteFile(folder, levelCompleteFilename, {}, &error)) {
            Log::Warning("Failed to mark the level ready: ", error);
        }
    } else {
        // A change of the level takes the win's recording with the marker.
        FolderUpdate update(folder);
        update.Remove(levelCompleteFilename);
        update.Remove(winningRunFilename);
        update.Commit();
    }
}

bool IOHelper::isPreviewCached(std::string_view contentID) {
    return IsPlainFileName(contentID) && Exists(getCachedPreviewPath(contentID));
}

std::string IOHelper::getCachedPreviewPath(std::string_view contentID) {
    return cacheDirectory() + std::string(contentID) + previewFileExtension;
}

void IOHelper::TryCachePreview(std::string_view contentID,
                               std::span<const uint8_t> previewBytes) {
    if (!IsPlainFileName(contentID)) {
        Log::Warning("Failed to save preview: the content id is not a plain file name");
        return;
    }
    std::string error;
    if (!AtomicFile::Write(getCachedPreviewPath(contentID), previewBytes, &error)) {
        Log::Warning("Failed to save preview: ", error);
    }
}

std::string IOHelper::FormatLocalTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &tm);
    return buffer;
}

std::optional<std::time_t> IOHelper::ParseLocalTime(std::string_view text) {
    std::string s(text);
    std::tm tm{};
    const char* end = strptime(s.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
    if (end == nullptr || *end != '\0') return std::nullopt;
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return t;
}

void IOHelper::SetNowForTests(std::optional<std::time_t> now) { gNowForTests = now; }

void IOHelper::InitCacheDirectory() {
    std::string dir = cacheDirectory();
    std::error_code ec;
    std::time_t now = Now();
    std::string next = FormatLocalTime(AddDays(now, kCacheDays));
    if (SettingsStore::HasKey(clearCacheTimeKey) && fs::is_directory(dir, ec)) {
        std::string stored = SettingsStore::GetString(clearCacheTimeKey);
        std::optional<std::time_t> due = ParseLocalTime(stored);
        if (!due) {
            Log::Warning("Unreadable clear_cache_time \"", stored, "\"; next clear in ",
                         kCacheDays, " days");
            SettingsStore::SetString(clearCacheTimeKey, next);
            return;
        }
        if (now <= *due) return;
        SettingsStore::SetString(clearCacheTimeKey, next);
        for (const auto& entry : fs::directory_iterator(dir, ec)) {
            std::error_code fileEc;
            if (entry.is_regular_file(fileEc)) fs::remove(entry.path(), fileEc);
        }
        return;
    }
    fs::create_directories(dir, ec);
    if (ec) Log::Warning("Failed to create the preview cache: ", ec.message());
    SettingsStore::SetString(clearCacheTimeKey, next);
}

}  // namespace vh

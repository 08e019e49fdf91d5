#include "online/cds_helper.h"

#include <algorithm>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/io/settings_store.h"
#include "online/cds_records.h"

namespace vh::online {

namespace {

std::string gDeviceIdForTests;

// The machine's identifier: systemd's machine id, else the host name.
std::string DeviceId() {
    if (!gDeviceIdForTests.empty())
        return gDeviceIdForTests;
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(file);
        std::string id;
        if (in && std::getline(in, id) && !id.empty())
            return id;
    }
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0 && host[0])
        return host;
    return "varnhold";
}

}  // namespace

std::string ClipUtf8(std::string_view text, size_t maxChars) {
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == maxChars)
                return std::string(text.substr(0, i));
            ++chars;
        }
    }
    return std::string(text);
}

std::string ClipForDatabase(std::string_view text, size_t maxLength) {
    if (text.size() <= maxLength)
        return std::string(text);
    size_t end = maxLength;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}

bool CDSHelper::isValidEmail(std::string_view email) {
    return email.find('@') != std::string_view::npos && email.find('.') != std::string_view::npos;
}

std::string CDSHelper::getDefaultNickname() {
    // FNV-1a: stable across runs and builds, unlike std::hash.
    uint32_t h = 2166136261u;
    for (unsigned char c : DeviceId()) {
        h ^= c;
        h *= 16777619u;
    }
    return "P-" + std::to_string(static_cast<int32_t>(h));
}

bool CDSHelper::isDirectoryPath(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

std::string CDSHelper::getCreatorID(std::string_view contentID) {
    return std::string(contentID.substr(0, contentID.find('_')));
}

int64_t CDSHelper::SecondsUntilDayPassed(int64_t lastMs, int64_t nowMs) {
    int64_t left = lastMs + SECONDS_IN_DAY * 1000 - nowMs;
    if (left <= 0)
        return 0;
    return std::min<int64_t>((left + 999) / 1000, SECONDS_IN_DAY - 1);
}

int64_t CDSHelper::ratingToRank(int64_t rating) {
    return rating >= 1 && rating <= 5 ? rating - 3 : 0;
}

float CDSHelper::getAverageRating(int64_t ratingSum, int64_t ratingCount) {
    return ratingCount == 0 ? 0.0f
                            : static_cast<float>(static_cast<double>(ratingSum) /
                                                 static_cast<double>(ratingCount));
}

std::string CDSHelper::secondsToTimeFormat(int64_t seconds) {
    if (seconds < 0)
        seconds = 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lldh:%02lldm", static_cast<long long>(seconds / 3600 % 24),
                  static_cast<long long>(seconds / 60 % 60));
    return buf;
}

void CDSHelper::SaveTempContent(const CDSContent& content) {
    SettingsStore::SetString(contentPrefKey, content.ToJsonText());
}

std::optional<CDSContent> CDSHelper::GetTempContent() {
    std::string text = SettingsStore::GetString(contentPrefKey, "");
    if (text.empty())
        return std::nullopt;
    return CDSContent::FromJsonText(text);
}

void CDSHelper::SetDeviceIdForTests(std::string id) {
    gDeviceIdForTests = std::move(id);
}

}  // namespace vh::online

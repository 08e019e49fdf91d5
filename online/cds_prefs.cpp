#include "online/cds_prefs.h"

#include <charconv>

#include "engine/io/settings_store.h"
#include "online/cds_helper.h"

namespace vh::online {

namespace {

int64_t ParseLong(const std::string& text) {
    int64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() && p == text.data() + text.size() ? v : 0;
}

}  // namespace

void CDSPrefs::SetNickname(std::string_view name) {
    SettingsStore::SetString(nicknamePrefKey,
                             name.empty() ? CDSHelper::getDefaultNickname() : std::string(name));
}

std::string CDSPrefs::GetNickname() {
    std::string name = SettingsStore::GetString(nicknamePrefKey);
    return name.empty() ? CDSHelper::getDefaultNickname() : name;
}

void CDSPrefs::SetEmail(std::string_view email) {
    SettingsStore::SetString(emailPrefKey, email);
}
std::string CDSPrefs::GetEmail() {
    return SettingsStore::GetString(emailPrefKey, "");
}
void CDSPrefs::SetRank(int64_t rank) {
    SettingsStore::SetString(rankPrefKey, std::to_string(rank));
}
int64_t CDSPrefs::GetRank() {
    return ParseLong(SettingsStore::GetString(rankPrefKey, "0"));
}
void CDSPrefs::SetContentUploadedCount(int64_t count) {
    SettingsStore::SetString(contentCountPrefKey, std::to_string(count));
}
int64_t CDSPrefs::GetContentUploadedCount() {
    return ParseLong(SettingsStore::GetString(contentCountPrefKey, "0"));
}
void CDSPrefs::SetSignInMethod(SignInMethod method) {
    SettingsStore::SetInt(signInMethodPrefKey, static_cast<int>(method));
}
CDSPrefs::SignInMethod CDSPrefs::GetSignInMethod() {
    int v = SettingsStore::GetInt(signInMethodPrefKey, 0);
    return v == 1 ? SignInMethod::Google : v == 2 ? SignInMethod::Apple : SignInMethod::Email;
}

}  // namespace vh::online

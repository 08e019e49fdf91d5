#include "engine/io/settings_store.h"

#include <memory>
#include <mutex>

#include "engine/io/app_dir.h"

namespace vh {
namespace {

struct StoreState {
    std::mutex mutex;
    std::unique_ptr<SettingsFile> file;
};

StoreState& State() {
    static StoreState state;
    return state;
}

}  // namespace

bool SettingsStore::Open(const std::filesystem::path& file) {
    auto opened = std::make_unique<SettingsFile>(file);
    bool persistent = opened->persistent();
    std::lock_guard lock(State().mutex);
    State().file = std::move(opened);
    return persistent;
}

bool SettingsStore::OpenInAppDir() {
    return Open(AppDir::File(kFileName));
}

void SettingsStore::Close() {
    std::lock_guard lock(State().mutex);
    State().file.reset();
}

SettingsFile& SettingsStore::Current() {
    std::lock_guard lock(State().mutex);
    if (!State().file)
        State().file = std::make_unique<SettingsFile>(std::filesystem::path{});
    return *State().file;
}

int SettingsStore::GetInt(std::string_view key, int defaultValue) {
    return Current().GetInt(key, defaultValue);
}
float SettingsStore::GetFloat(std::string_view key, float defaultValue) {
    return Current().GetFloat(key, defaultValue);
}
std::string SettingsStore::GetString(std::string_view key, std::string_view defaultValue) {
    return Current().GetString(key, defaultValue);
}
bool SettingsStore::SetInt(std::string_view key, int value) {
    return Current().SetInt(key, value);
}
bool SettingsStore::SetFloat(std::string_view key, float value) {
    return Current().SetFloat(key, value);
}
bool SettingsStore::SetString(std::string_view key, std::string_view value) {
    return Current().SetString(key, value);
}
bool SettingsStore::HasKey(std::string_view key) {
    return Current().HasKey(key);
}
bool SettingsStore::DeleteKey(std::string_view key) {
    return Current().DeleteKey(key);
}
bool SettingsStore::DeleteAll() {
    return Current().DeleteAll();
}

}  // namespace vh

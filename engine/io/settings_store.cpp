/*
 * Forwards the static settings calls to one process-wide store held through a shared pointer. Each
 * forwarding call copies that pointer under a mutex and then works on the store without that
 * mutex, so a replaced store stays alive until the last call using it returns. When no store is
 * set, the next call that needs one creates it in memory.
 */
#include "engine/io/settings_store.h"

#include <memory>
#include <mutex>

#include "engine/io/app_dir.h"

namespace vh {
namespace {

struct StoreState {
    std::mutex mutex;
    std::shared_ptr<SettingsFile> file;
};

StoreState& State() {
    static StoreState state;
    return state;
}

// The store as it is now; a call that races an Open or Close finishes on the store it began with.
std::shared_ptr<SettingsFile> Shared() {
    std::lock_guard lock(State().mutex);
    if (!State().file)
        State().file = std::make_shared<SettingsFile>(std::filesystem::path{});
    return State().file;
}

}  // namespace

bool SettingsStore::Open(const std::filesystem::path& file) {
    // Built before the lock is taken, so other threads keep using the old store while the file is
    // being opened.
    auto opened = std::make_shared<SettingsFile>(file);
    // Read before the move below, which leaves `opened` null.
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

// The pointer copy is gone once this returns, so the result lives on through the pointer held in
// State.
SettingsFile& SettingsStore::Current() {
    return *Shared();
}

int SettingsStore::GetInt(std::string_view key, int defaultValue) {
    return Shared()->GetInt(key, defaultValue);
}
float SettingsStore::GetFloat(std::string_view key, float defaultValue) {
    return Shared()->GetFloat(key, defaultValue);
}
std::string SettingsStore::GetString(std::string_view key, std::string_view defaultValue) {
    return Shared()->GetString(key, defaultValue);
}
bool SettingsStore::SetInt(std::string_view key, int value) {
    return Shared()->SetInt(key, value);
}
bool SettingsStore::SetFloat(std::string_view key, float value) {
    return Shared()->SetFloat(key, value);
}
bool SettingsStore::SetString(std::string_view key, std::string_view value) {
    return Shared()->SetString(key, value);
}
bool SettingsStore::HasKey(std::string_view key) {
    return Shared()->HasKey(key);
}
bool SettingsStore::DeleteKey(std::string_view key) {
    return Shared()->DeleteKey(key);
}
bool SettingsStore::DeleteAll() {
    return Shared()->DeleteAll();
}

}  // namespace vh

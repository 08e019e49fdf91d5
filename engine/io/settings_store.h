#pragma once
// SettingsStore: the game's persisted key/value settings, reached through static calls from any
// scene ("volume", "level_name", account values...). It forwards to the process's SettingsFile,
// by default "settings.sqlite" in the app data dir; see SettingsFile for typing, durability and
// the handling of unreadable files.
//
// Until Open is called (logic tests, tools) the calls use a store kept in memory.

#include <filesystem>
#include <string>
#include <string_view>

#include "engine/io/settings_file.h"

namespace vh {

class SettingsStore {
  public:
    static constexpr const char* kFileName = "settings.sqlite";

    // Makes the store in `file` the process's store (closing the previous one). Never fails: an
    // unusable file gives a fresh or an in-memory store, with a logged warning. Returns whether the
    // store persists.
    static bool Open(const std::filesystem::path& file);
    // Opens kFileName in the app data dir (which must already exist).
    static bool OpenInAppDir();
    // Goes back to an empty store in memory.
    static void Close();
    // The process's store; valid until the next Open or Close. The static calls below may run on
    // any thread, also while another opens or closes the store.
    static SettingsFile& Current();

    static int GetInt(std::string_view key, int defaultValue = 0);
    static float GetFloat(std::string_view key, float defaultValue = 0.0f);
    static std::string GetString(std::string_view key, std::string_view defaultValue = {});
    static bool SetInt(std::string_view key, int value);
    static bool SetFloat(std::string_view key, float value);
    static bool SetString(std::string_view key, std::string_view value);
    static bool HasKey(std::string_view key);
    static bool DeleteKey(std::string_view key);
    static bool DeleteAll();
};

}  // namespace vh

#include "shell/app_services.h"

#include <filesystem>

#include "engine/audio/audio_system.h"
#include "engine/core/log.h"
#include "engine/io/app_dir.h"
#include "engine/io/asset_dir.h"
#include "engine/io/settings_store.h"
#include "engine/loc/localization.h"
#include "varnhold_version.h"

namespace vh {
namespace {

void RotateLog(const std::filesystem::path& file) {
    std::error_code ec;
    auto size = std::filesystem::file_size(file, ec);
    if (ec || size <= static_cast<std::uintmax_t>(AppServices::kLogRotateBytes))
        return;
    std::filesystem::path old = file;
    old += ".1";
    std::filesystem::rename(file, old, ec);
}

}  // namespace

bool AppServices::Start(const CommandLine& line, std::string* error) {
    if (line.logLevel)
        Log::SetLevel(*line.logLevel);
    if (!line.assetDir.empty())
        AssetDir::Set(line.assetDir);
    AppDir::Set(line.dataDir);
    std::string reason;
    if (!AppDir::Ensure(&reason)) {
        if (error)
            *error = "cannot use the data dir: " + reason;
        return false;
    }

    auto logFile = AppDir::File(kLogFile);
    RotateLog(logFile);
    bool logOpen = Log::OpenFile(logFile);
    Log::Info("Varnhold ", VARNHOLD_VERSION, " starting; data dir ", AppDir::Path().string());
    if (!logOpen)
        Log::Warning("Log file ", logFile.string(), " cannot be opened; logging to stderr only");

    if (!SettingsStore::OpenInAppDir())
        Log::Warning("Settings will not be kept after this run");

    auto tables = AssetDir::File("loc");
    if (Localization::LoadFolder(tables) == 0)
        Log::Warning("No localisation tables in ", tables.string(), "; texts show their terms");

    // No sound device is no reason to stop: the game then runs silent.
    AudioSystem::Open();
    return true;
}

void AppServices::Stop() {
    AudioSystem::Close();
    SettingsStore::Close();
    Log::Info("Varnhold stopped");
    Log::CloseFile();
}

}  // namespace vh

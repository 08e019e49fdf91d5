#include "shell/app_services.h"

#include <filesystem>
#include <memory>

#include "engine/audio/audio_system.h"
#include "engine/core/log.h"
#include "engine/io/app_dir.h"
#include "engine/io/asset_dir.h"
#include "engine/io/settings_store.h"
#include "engine/loc/localization.h"
#include "online/cds_online.h"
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

std::unique_ptr<online::OnlineConnection> gOnline;
std::string gOnlineFailure;

// A backend that does not start is no reason to stop either: the levels on this machine stay
// playable, and the menu's check tells the player why sharing is not there.
void StartOnline(const CommandLine& line) {
    gOnline = std::make_unique<online::OnlineConnection>();
    gOnlineFailure.clear();
    // The setting "online_samples" = 0 keeps a new embedded backend empty, as --no-samples does.
    if (!line.noSamples && SettingsStore::GetInt("online_samples", 1) != 0)
        gOnline->sampleLevelsDir = AssetDir::File("levels/samples");
    // A new data dir's backend makes its keys and publishes the samples while the menu draws.
    gOnline->startInBackground = true;
    gOnline->onBackgroundStartFailed = [](const std::string& failure) {
        Log::Error("Online service not started: ", failure);
    };
    if (!gOnline->Start(AppDir::Path(), line.onlineConfig, &gOnlineFailure)) {
        if (gOnlineFailure.empty())
            gOnlineFailure = "the backend did not start";
        Log::Error("Online service not started: ", gOnlineFailure);
        // An address nobody answers on: every request fails at once with the network error.
        gOnline = std::make_unique<online::OnlineConnection>();
        gOnline->Start(AppDir::Path(), online::BackendConfig::ForServer("http://127.0.0.1:9", ""));
        return;
    }
    Log::Info("Online service: ", gOnline->embeddedBackend() ? "embedded backend at " : "",
              gOnline->service()->config().databaseUrl);
}

}  // namespace

std::string AppServices::OnlineStartFailure() {
    if (gOnlineFailure.empty() && gOnline)
        return gOnline->backgroundStartFailure();
    return gOnlineFailure;
}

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
    Log::Info("Assets from ", AssetDir::Path().string());
    if (!logOpen)
        Log::Warning("Log file ", logFile.string(), " cannot be opened; logging to stderr only");

    if (!SettingsStore::OpenInAppDir())
        Log::Warning("Settings will not be kept after this run");

    auto tables = AssetDir::File("loc");
    if (Localization::LoadFolder(tables) == 0)
        Log::Warning("No localisation tables in ", tables.string(), "; texts show their terms");

    // No sound device is no reason to stop: the game then runs silent.
    AudioSystem::Open();
    if (!line.setupOnly)
        StartOnline(line);
    return true;
}

void AppServices::Stop() {
    gOnline.reset();
    AudioSystem::Close();
    SettingsStore::Close();
    Log::Info("Varnhold stopped");
    Log::CloseFile();
}

}  // namespace vh

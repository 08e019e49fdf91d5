#pragma once
// CommandLine: the options of the `varnhold` executable, parsed into plain fields. Each option is
// one row of the table in command_line.cpp (name, value name, help line, how it fills the
// fields), so adding an option touches that row and one field here.
//
// Options are written "--name value" or "--name=value". Anything not in the table is an error;
// the caller prints `error` and exits with status 2.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/log.h"

namespace vh {

struct CommandLine {
    // The scene a window opens on when --scene is not given: the showcase, until the main menu
    // exists.
    static constexpr const char* kDefaultScene = "Menu";

    bool help = false;
    bool version = false;
    // Prepare the data dir, log and settings, then exit without opening a window.
    bool setupOnly = false;
    std::filesystem::path dataDir;   // empty: the default app data dir
    std::filesystem::path assetDir;  // empty: the default asset folder; else an existing folder
    std::optional<LogLevel> logLevel;
    // Open a window on this scene (e.g. "showcase"); empty: kDefaultScene. Parse does not know
    // the scenes: the caller checks the name before anything starts.
    std::string scene;
    std::filesystem::path screenshot;  // save the last frame as PNG when the run ends
    int frames = 0;                    // stop after this many frames (0: run until closed)
    int width = 1280, height = 720;    // window size
    std::string camera;                // the showcase's cameras: split, chase or top
    std::filesystem::path script;      // play this automation script in the window (with scene)
    bool listControls = false;         // print the names of the scene's controls, then exit
    // The backend to share levels through; empty: DATA/online.json, else the embedded one.
    std::filesystem::path onlineConfig;
    // A new embedded backend starts with no levels instead of the sample levels.
    bool noSamples = false;
    // The link to open once the menu is up (--open LINK, or a varnhold: link given alone, as a
    // desktop's scheme handler passes it). Taken as given: the game reads it and tells the player
    // when it is not a level link. "--open" with nothing after it (a desktop's start with no
    // link) opens nothing.
    std::optional<std::string> openLink;

    // Set when the arguments are not understood; the fields above are then unreliable.
    std::string error;

    static CommandLine Parse(int argc, const char* const* argv);
    // The usage text listing every option, with the scenes a window can open (`scenes`) and
    // the default data dir of this environment.
    static std::string Help(const std::vector<std::string>& scenes);
};

}  // namespace vh

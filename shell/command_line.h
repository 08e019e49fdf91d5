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

#include "engine/core/log.h"

namespace vh {

struct CommandLine {
    bool help = false;
    bool version = false;
    // Prepare the data dir, log and settings, then exit without opening a window.
    bool setupOnly = false;
    std::filesystem::path dataDir;   // empty: the default app data dir
    std::filesystem::path assetDir;  // empty: the default asset folder
    std::optional<LogLevel> logLevel;
    // Open a window on this scene (e.g. "showcase").
    std::string scene;
    std::filesystem::path screenshot;  // save the last frame as PNG
    int frames = 0;                    // stop after this many frames (0: run until closed)
    int width = 1280, height = 720;    // window size
    std::string camera;                // the showcase's cameras: split, chase or top
    std::filesystem::path script;      // play this automation script in the window (with scene)

    // Set when the arguments are not understood; the fields above are then unreliable.
    std::string error;

    static CommandLine Parse(int argc, const char* const* argv);
    // The usage text listing every option.
    static std::string Help();
};

}  // namespace vh

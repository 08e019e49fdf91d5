#pragma once
// AppServices: brings up, in order, what every scene relies on: the app data dir, the log file
// (DATA/logs/varnhold.log), the settings store, the localisation table and audio; and takes them
// down again; then the online service (the backend named by --online-config or DATA/online.json,
// else the embedded backend started in-process on loopback over DATA/backend; it takes its port at
// once and finishes starting beside the first frames, requests waiting for it). Only a data dir that
// cannot be created stops the start; every other service runs on without its file (a logged
// warning) so the game always starts.

#include <string>

#include "shell/command_line.h"

namespace vh {

class AppServices {
  public:
    static constexpr const char* kLogFile = "logs/varnhold.log";
    // A log file past this size at start is kept as varnhold.log.1 and a new one begun.
    static constexpr long long kLogRotateBytes = 4 << 20;

    // Returns false, with `error` set, when the data dir cannot be created.
    static bool Start(const CommandLine& line, std::string* error);
    static void Stop();

    // Why the online service could not start ("" when it runs or is still starting); the menu's
    // backend check then fails with this reason, so the player gets the service's failure notice.
    static std::string OnlineStartFailure();
};

}  // namespace vh

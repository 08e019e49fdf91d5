#pragma once
// ScriptSession: an automation script (--script) played in the game window. Load reads and
// checks the whole script before anything opens, so a malformed one fails at once; Start hooks
// its runner into the application; AfterFrame takes the script's screenshots from the window's
// frame once it is drawn. docs/scripts.md describes the language.

#include <filesystem>
#include <memory>
#include <string>

#include "engine/automation/script_runner.h"

namespace vh {

class Application;

class ScriptSession {
  public:
    ScriptSession();
    ~ScriptSession();

    // False with `error` ("FILE:LINE: reason") when the script cannot be read or parsed; the
    // process then exits with ScriptRunner::kExitBadScript.
    bool Load(const std::filesystem::path& file, std::string* error);
    // Starts playing at the next frame. Call before UISystem::InstallFrameHook.
    void Start(Application& app);
    // After the frame is drawn, before it is shown.
    void AfterFrame();
    // Ends the run and gives the process exit status: 0 for a finished script, the runner's
    // failure status, or kExitStepFailed when the loop stopped first (window closed, --frames).
    // Call it before the application goes: the runner's hook is removed here.
    int Finish();

  private:
    std::filesystem::path file_;
    std::vector<ScriptStep> steps_;
    std::unique_ptr<ScriptRunner> runner_;
};

}  // namespace vh

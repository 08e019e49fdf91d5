#pragma once
// RunSceneWindow: opens the game window and runs one named scene in it until the window is
// closed, SIGTERM or SIGINT arrives, a script ends, or --frames frames have run; then saves
// --screenshot, whichever way the run ended. With --frames the game runs on a steady 1/60 s
// per frame, so screenshots are the same on every machine. With --script the script plays on
// the scene and ends the run (docs/scripts.md). With --list-controls one frame runs in a hidden
// window and the names of the scene's controls are printed.
//
// RegisterScenes is the one place the window's scenes are registered, so the list that --help
// shows and that --scene is checked against (SceneNames) is always the window's own.

#include <functional>
#include <string>
#include <vector>

namespace vh {

class Application;
struct CommandLine;

// Registers every scene the game window can open on `app`, set up for `line` (--camera).
void RegisterScenes(Application& app, const CommandLine& line);
// The names of the scenes RegisterScenes registers, sorted. Builds none of them.
std::vector<std::string> SceneNames();

// Returns the process exit status: 0, 1 when the window or the screenshot failed, 2 for an
// unknown scene, or a script's status (ScriptRunner::kExitBadScript, kExitStepFailed). A stop
// signal ends the run like closing the window does. `onApplication`, when given, is called once
// the scenes are registered, before the first one loads (test programs hook fixtures in there).
int RunSceneWindow(const CommandLine& line,
                   const std::function<void(Application&)>& onApplication = {});

}  // namespace vh

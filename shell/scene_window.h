#pragma once
// RunSceneWindow: opens the game window and runs one named scene in it until the window is
// closed, or for --frames frames (then saves --screenshot). With --frames the game runs on a
// steady 1/60 s per frame, so screenshots are the same on every machine. With --script the
// script plays on the scene and ends the run (docs/scripts.md).

namespace vh {

struct CommandLine;

// Returns the process exit status: 0, 1 when the window or the screenshot failed, 2 for an
// unknown scene, or a script's status (ScriptRunner::kExitBadScript, kExitStepFailed).
int RunSceneWindow(const CommandLine& line);

}  // namespace vh

#pragma once
// ScriptRunner: plays a parsed script against the running game. It runs at the start of every
// frame and feeds pointer, key and text events through Input::Inject*, the same path the
// window's events take, so a script exercises what a player's hands would. Controls are found
// by name in the active scene, then in the persistent one, looked up afresh at every step, so
// a script goes on across scene loads.
//
// Timing: a step that injects input ends the frame; the UI sees the events in the same frame
// (the runner's hook comes before the UI's, see Install), and the next step starts one frame
// after the last event was delivered, so whatever the UI did in reply (a scene load requested
// by a click) has happened by then. Waits that are already met take no frame. Hold and drag
// last real (unscaled) seconds, `wait` game seconds, `wait-real` and wait-until timeouts real
// seconds, all as the application's clock measures them.
//
// A control is shown when it is active, the canvas groups above it leave it visible (opacity
// above 0) and let the pointer through, its centre is on the screen, and the topmost UI hit at
// its centre is the control or something inside it: it would catch a click there. Clicking,
// pressing, holding or dragging a control that is not shown fails the run.
//
// The pointer of a step is the lowest id not held by a `press` (0, the mouse, when none is),
// so held presses and further clicks act as separate fingers. Main thread only.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/automation/script.h"
#include "engine/core/math.h"

namespace vh {

class Application;
class GameObject;

class ScriptRunner {
  public:
    enum class State { Running, Succeeded, Failed };
    // Process exit statuses: a script that cannot be read or parsed, and a step that failed
    // (unknown or hidden control, timed-out wait, screenshot not saved).
    static constexpr int kExitBadScript = 3;
    static constexpr int kExitStepFailed = 4;

    // Saves the frame just drawn as a PNG file; returns an empty string or the reason it failed.
    using ScreenshotSaver = std::function<std::string(const std::string& file)>;

    // `scriptName` prefixes messages ("menu.txt:4: ..."). `app` must outlive the runner.
    ScriptRunner(Application& app, std::vector<ScriptStep> steps, std::string scriptName);
    ~ScriptRunner();
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    // Adds the runner's frame-start hook. Install it before UISystem::InstallFrameHook so that a
    // step's events reach the UI in the frame they are injected.
    void Install();
    // Without a saver, a screenshot step fails the run.
    void SetScreenshotSaver(ScreenshotSaver saver) { saver_ = std::move(saver); }
    // The host calls this once per frame after the frame is drawn and before it is shown: a
    // screenshot step saves the picture here.
    void AfterFrame();

    // Up to `count` of `names` nearest to `name`, nearest first, each once: names holding every
    // word of `name` come first, then fewer edits (ignoring case) win. For the message about a
    // control that does not exist.
    static std::vector<std::string> NearestNames(const std::string& name,
                                                 const std::vector<std::string>& names,
                                                 size_t count = 3);

    State state() const { return state_; }
    bool finished() const { return state_ != State::Running; }
    // The failure, "NAME:LINE: reason"; empty unless the run failed.
    const std::string& error() const { return error_; }
    // 0 once the script succeeded, kExitStepFailed after a failure (1 while it still runs).
    int exitCode() const;
    // The line of the step being run, 0 when none.
    int currentLine() const;

  private:
    struct Target {
        GameObject* object = nullptr;
        Vec2 centre;
        std::string whyNot;    // empty when shown
        bool unknown = false;  // no object of that name at all
    };

    void OnFrameStart();
    // Runs the current step for this frame; true when it is done and the next may start now.
    bool RunStep(const ScriptStep& step);
    Target Find(const std::string& name, bool mustBeShown) const;
    bool Shown(const ScriptStep& step, Target& target);
    // whyNot, with the nearest control names when there is no control of that name.
    std::string Explain(const std::string& name, const Target& target) const;
    GameObject* Focused() const;
    int FreePointer() const;
    // Puts a free pointer down at `at` (hovering first when it is the mouse); returns its id.
    int PointerDown(Vec2 at) const;
    void Fail(const ScriptStep& step, const std::string& message);
    void Succeed();

    Application& app_;
    std::vector<ScriptStep> steps_;
    std::string scriptName_;
    ScreenshotSaver saver_;
    int hook_ = 0;
    State state_ = State::Running;
    std::string error_;
    size_t index_ = 0;
    // Progress of the current step.
    int phase_ = 0;
    double started_ = 0;
    int pointer_ = 0;
    Vec2 from_, to_;
    GameObject* focusTarget_ = nullptr;  // only compared, never dereferenced
    bool screenshotDue_ = false;
    // Pointers held by `press`, by control name.
    std::map<std::string, std::pair<int, Vec2>> held_;
};

}  // namespace vh

#pragma once
// Application: the frame loop and the scenes. Scenes are registered by name with a builder
// that composes them in code; LoadScene replaces the active scene with a fresh build. One
// extra "Persistent" scene is never unloaded: objects that must survive scene switches are
// created there.
//
// One frame (Step):
//   posted main-thread work -> frame-start hooks (input) -> Start of new components ->
//   fixed steps (0.02 s of game time each: FixedUpdate, then SceneSystem::FixedStep, where
//   physics and triggers run; none while the time scale is 0; at most maxFixedSteps) ->
//   Update -> routines -> LateUpdate -> PostLateUpdate (tweens) -> Render ->
//   end-of-frame destruction -> a requested scene switch.
// The persistent scene takes each phase before the active scene.
//
// Real time comes from a Clock: the machine's by default, a ManualClock in tests, so that a
// test decides how long each frame lasts. One Application at a time; main thread only,
// except Post.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/scene.h"

namespace vh {

// The progress of a scene switch requested by Application::LoadScene.
class SceneLoad {
  public:
    SceneLoad() : state_(std::make_shared<State>()) {}
    bool isDone() const { return state_->done; }
    // 0 until the new scene is in place, then 1.
    float progress() const { return state_->done ? 1.0f : 0.0f; }
    // True when the name was not registered (the load is done and nothing changed).
    bool failed() const { return state_->failed; }
    const std::string& sceneName() const { return state_->name; }

  private:
    friend class Application;
    struct State {
        std::string name;
        bool done = false;
        bool failed = false;
    };
    std::shared_ptr<State> state_;
};

class Application {
  public:
    using SceneBuilder = std::function<void(Scene&)>;

    // `clock` must outlive the application; nullptr uses the machine's clock. Resets Time.
    explicit Application(Clock* clock = nullptr);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    // Unloads the active scene, then the persistent one.
    ~Application();

    // The running application, or nullptr.
    static Application* Main();

    void RegisterScene(std::string name, SceneBuilder builder);
    bool HasScene(const std::string& name) const;
    // The registered scene names, sorted.
    std::vector<std::string> SceneNames() const;
    // Destroys the active scene and builds `name` in its place: at once when called outside a
    // frame, at the end of the current frame when called during one. An unknown name is
    // logged and changes nothing.
    SceneLoad LoadScene(const std::string& name);

    // The active scene; nullptr before the first load.
    Scene* activeScene() const { return active_.get(); }
    Scene& persistentScene() { return *persistent_; }

    // Runs one frame, its real length measured on the clock since the previous Step.
    void Step();
    // Steps until Quit(), pacing frames to the target frame rate.
    void Run();
    void Quit() { quit_ = true; }
    bool quitRequested() const { return quit_; }
    // Frames per second that Run aims for; 0 runs as fast as it can.
    void SetTargetFrameRate(int fps) { targetFrameRate_ = fps > 0 ? fps : 0; }
    int targetFrameRate() const { return targetFrameRate_; }
    // The most fixed steps one frame runs; the game time beyond them is dropped, so a slow
    // machine slows the game down instead of falling ever further behind. Default 10.
    void SetMaxFixedStepsPerFrame(int steps) { maxFixedSteps_ = steps > 0 ? steps : 1; }
    int maxFixedStepsPerFrame() const { return maxFixedSteps_; }
    bool inFrame() const { return inFrame_; }

    // Queues `work` to run on the main thread at the start of the next frame. Any thread.
    void Post(std::function<void()> work);
    // Calls `hook` at the start of every frame, after posted work (input polling). In lockstep
    // it is called once per Step, before the Step's frames (and on a Step that only draws),
    // unless `everyLockstepFrame`: then at the start of each of the frames instead.
    int AddFrameStartHook(std::function<void()> hook, bool everyLockstepFrame = false);
    void RemoveFrameStartHook(int id);
    // Calls `hook` at the end of every frame, after its destructions, before a scene switch.
    int AddFrameEndHook(std::function<void()> hook);
    void RemoveFrameEndHook(int id);

    // Lockstep: while `frameSeconds` is above 0, every frame lasts exactly that long, whatever
    // the clock says: each Step turns the real time since the previous one into whole frames of
    // that length (at most maxFixedStepsPerFrame; time beyond them is dropped) and runs each
    // of them whole, hooks to destructions, drawing only after the last. A Step too early for a
    // whole frame only draws. So a battle on screen runs the same frames as one run headless on
    // a clock advanced by that much a frame. 0 returns to frames of the clock's length.
    void SetLockstep(double frameSeconds);
    double lockstep() const { return lockstep_; }
    // Called between two lockstep frames of one Step, which see no new input: the input system
    // clears what lasts a single frame (keys pressed, text typed) there.
    void SetBetweenLockstepFrames(std::function<void()> hook) {
        betweenLockstepFrames_ = std::move(hook);
    }

  private:
    void SwitchScene();
    void RunPosted();
    // One frame of `real` seconds; `render` draws it.
    void Frame(double real, bool render, bool stepHooks);
    void RunStartHooks(bool stepHooks, bool frameHooks);

    std::unique_ptr<Clock> ownedClock_;
    Clock* clock_;
    double lastNow_ = 0;
    double accumulator_ = 0;
    std::map<std::string, SceneBuilder> builders_;
    std::unique_ptr<Scene> persistent_;
    std::unique_ptr<Scene> active_;
    std::string pendingScene_;
    std::vector<SceneLoad> pendingLoads_;
    struct StartHook {
        int id;
        std::function<void()> hook;
        bool everyLockstepFrame;
    };
    std::vector<StartHook> hooks_;
    std::vector<std::pair<int, std::function<void()>>> endHooks_;
    int nextHook_ = 1;
    double lockstep_ = 0;
    double lockAccumulator_ = 0;
    std::mutex postMutex_;
    std::vector<std::function<void()>> posted_;
    int targetFrameRate_ = 0;
    int maxFixedSteps_ = 10;
    std::function<void()> betweenLockstepFrames_;
    bool inFrame_ = false;
    bool switching_ = false;
    bool quit_ = false;
};

}  // namespace vh

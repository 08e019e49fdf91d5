#pragma once
// Time: the frame's clocks as every component reads them. Two clocks run side by side: game
// time, scaled by timeScale (0 freezes it and the fixed steps), and real time. The frame loop
// (Application) writes these values; everything else only reads them, on the main thread.
//
// Inside FixedUpdate and SceneSystem::FixedStep, deltaTime() reads the fixed step (0.02 s) and
// time() reads the game time of that fixed step.

#include <cstdint>

namespace vh {

class Application;

class Time {
  public:
    // Seconds of game time since the previous frame (the fixed step inside a fixed step).
    // Scaled by timeScale and capped at maximumDeltaTime().
    static float deltaTime();
    // Real seconds since the previous frame, unaffected by the time scale.
    static float unscaledDeltaTime();
    // The game-time length of one fixed step: 0.02 s.
    static float fixedDeltaTime();
    // Game time since the application started (the fixed step's time inside a fixed step).
    static double time();
    // Real time since the application started.
    static double unscaledTime();
    static double realtimeSinceStartup() { return unscaledTime(); }
    // Frames completed and in progress: 1 during the first frame.
    static int64_t frameCount();
    // True while fixed steps run.
    static bool inFixedTimeStep();

    // 1 is real speed, 0 stops game time. Negative values are taken as 0.
    static float timeScale();
    static void SetTimeScale(float scale);

    // The longest game-time frame: a frame that took longer (a hitch, a breakpoint) advances
    // game time by this much only, which also bounds the fixed steps it runs. Default 1/3 s.
    static float maximumDeltaTime();
    static void SetMaximumDeltaTime(float seconds);

  private:
    friend class Application;
    struct State {
        float deltaTime = 0;
        float unscaledDeltaTime = 0;
        float fixedDeltaTime = 0.02f;
        float timeScale = 1;
        float maximumDeltaTime = 1.0f / 3.0f;
        double time = 0;
        double fixedTime = 0;
        double unscaledTime = 0;
        int64_t frameCount = 0;
        bool inFixedStep = false;
    };
    static State& state();
};

}  // namespace vh

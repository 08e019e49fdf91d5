#pragma once
// BattleRunner: plays one level folder as a battle on a fixed clock: every frame is 0.02 s and
// runs one fixed step while the battle runs, the controls of each frame come from an inputs file
// (or from the player, when shown), and every 50th frame folds the battle's state into a
// digest. The same build, level, seed and controls give the same digest, headless or shown.
//
// The battle ends at its win or loss menu, when it is left, or at the time limit. The waits on
// real time (the delays before the menus, the continue countdown, the ad card's seconds) run on
// the same clock, 0.02 s a frame. The continue offer runs out unless the controls hold
// "continue" while it is shown: then the tip card is watched (it needs no connection) and the
// battle goes on with three lives. The result is one JSON line:
//   {"outcome": "win", "score": 1200, "gameSeconds": 41.36, "steps": 2168, "digest": "..."}

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "battle/battle_builder.h"
#include "battle/battle_inputs.h"

namespace vh {

class Application;
class Scene;

struct BattleRunOptions {
    std::string folder;  // the level folder
    uint64_t seed = 1;
    BattleInputs inputs;  // the controls, when not played live
    double maxSeconds = 600;
    // The tank level the player starts at (a recording names the one it was made with).
    int startUpgrade = 0;
    // Shown runs: called once the application exists, before the battle is built (a window's
    // UI hooks itself in here), and before every frame (window events).
    std::function<void(Application&)> onApplication;
    std::function<void()> beforeFrame;
    // Shown runs: called after the last frame, while the application still exists.
    std::function<void()> beforeTeardown;
    BlockSkins skins;  // shown runs: the textured blocks
    // Shown runs: dresses the built battle (cameras, screen); called once after the build.
    std::function<void(Scene&, Battle&)> dress;
    // Shown runs: the controls of this frame from the player, overriding `inputs`.
    std::function<BattleControls(int64_t step)> live;
    // Shown runs: called after each frame (draw, present, pace); returns false to leave.
    std::function<bool(Application&, int64_t step)> afterFrame;
};

struct BattleResult {
    std::string outcome;  // "win", "loss", "timeout", "exit"
    int score = 0;
    double gameSeconds = 0;
    int64_t steps = 0;
    std::string digest;
    std::vector<uint64_t> checks;  // the running digest after frame 50, 100, ...
    BattleInputs played;  // the controls as played, for --record
    std::string Json() const;
};

class BattleRunner {
  public:
    static constexpr int kDigestEvery = 50;
    // Plays the battle; false with `error` when the level cannot be read.
    static bool Play(const BattleRunOptions& options, BattleResult* result, std::string* error);
    // The menus a battle ends with, as far as a dressed screen did not bring them: the continue
    // offer (logic only, wired to the controller), the ad card, and an ad controller showing
    // the tip card, which needs no connection.
    static void AddClosingMenus(Scene& scene, Battle& battle);
    // The hex SHA-256 of a level folder's data files, the level's content digest.
    static std::string ContentDigest(const std::string& folder);
};

}  // namespace vh

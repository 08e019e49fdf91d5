#pragma once
// WinningRun: the recording of the battle that won a level in the editor's Play, kept in the
// level folder as "winning_run.txt" beside "ready_to_upload" and shared with the level. It
// holds what a headless replay needs to play the same battle again (the seed, the tank level
// the player started with, the controls of every frame) and what the replay must meet: the
// battle-rules version of the build that made it, the level's content digest, the outcome, the
// frames played, the score, and the running battle digest at every 50th frame, so a replay
// that parts from the recording can say at which frame.
//
//   varnhold winning run 1
//   rules 1
//   level 3f2a...            (the content digest of the level's data files)
//   seed 1234
//   upgrade 0
//   outcome win
//   steps 2168
//   score 1200
//   digest d3f86f057f465857
//   check 50 8b1e...         (one per 50th frame, the running digest)
//   inputs
//   0 up                     (the battle inputs format, to the end of the file)
//
// The file comes from outside (a download, anyone's disk): reading refuses anything it cannot
// trust with "winning_run.txt:LINE: reason", within bounded time and memory (a size cap, an
// hour of frames at most, checks only where the digest is taken).
//
// WinningRunRecorder: the shown battle's side of it. It runs the battle on the lockstep clock
// (every frame 0.02 s, one fixed step each, as the headless runner does), seeds the battle's
// random sequence, feeds the player's controls to the tank from the frame's start, folds the
// digest at every 50th frame end, and at a win of the player's own level writes the recording.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "battle/battle_inputs.h"
#include "battle/battle_digest.h"
#include "engine/core/component.h"

namespace vh {

struct Battle;
class ContinueMenu;

struct WinningRun {
    // The battle rules this build plays: raised whenever a change makes an earlier build's
    // battle play differently (how tanks, bullets or blocks behave, the enemies' choices).
    static constexpr int kBattleRulesVersion = 1;
    static constexpr int kFormat = 1;
    static constexpr const char* kFileName = "winning_run.txt";
    static constexpr size_t kMaxFileBytes = 1 << 20;
    static constexpr int64_t kMaxSteps = 3600 * 50;  // an hour of frames

    int rules = kBattleRulesVersion;
    std::string level;  // the content digest
    uint64_t seed = 1;
    int upgrade = 0;
    std::string outcome = "win";
    int64_t steps = 0;
    int score = 0;
    std::string digest;
    std::vector<uint64_t> checks;  // the running digest after frame 50, 100, ...
    BattleInputs inputs;

    std::string Write() const;
    // Reads `in` (at most kMaxFileBytes); nothing with "NAME:LINE: reason" when it cannot.
    static std::optional<WinningRun> Parse(std::istream& in, const std::string& name,
                                           std::string* error);
    static std::optional<WinningRun> Load(const std::string& path, std::string* error);
};

struct RunCheck {
    enum class Verdict {
        Reproduced,   // the replay wins as recorded, frame for frame
        Parted,       // the replay parts from the recording (step, expected, got)
        OlderRules,   // recorded with an older version: not checked
        NewerRules,   // recorded with a newer version: not checked
        NoRecording,  // the level has none
        Unreadable,   // the recording cannot be read, or the level cannot be played
    };
    Verdict verdict = Verdict::NoRecording;
    int64_t step = 0;          // Parted: the first frame whose digest differs
    std::string expected, got;  // Parted: the digests there
    std::string message;       // one line for the player or the operator
    // Whether the check refuses the level (an older or newer recording does not).
    bool refuses() const {
        return verdict == Verdict::Parted || verdict == Verdict::Unreadable;
    }
};

class WinningRunCheck {
  public:
    // Replays the recording of `folder` (or `run`, when given) headless against the folder's
    // own files. One replay at a time per process: it runs an application of its own.
    static RunCheck Verify(const std::string& folder);
    static RunCheck Verify(const std::string& folder, const WinningRun& run);
    // Plays `folder` headless with `seed` and `inputs`; the recording of the battle when it is
    // won, else nothing with the outcome in `error`. (What the tools and tests record with.)
    static std::optional<WinningRun> Record(const std::string& folder, uint64_t seed,
                                            const BattleInputs& inputs, std::string* error);
    // The path of the folder's recording.
    static std::string PathIn(const std::string& folder);
};

class WinningRunRecorder : public Component {
  public:
    // Installs the recorder on `battle` in the running application and starts the battle at
    // the end of the current frame. `ownLevel`: the level folder whose win is recorded ("" for
    // none: the battle is still played on the lockstep clock, recorded in memory only).
    static WinningRunRecorder* Attach(Battle& battle, const std::string& ownLevelFolder);

    std::string folder;  // ends in "/"
    uint64_t seed = 1;
    int64_t step() const { return step_; }
    const BattleInputs& played() const { return played_; }
    // Called after the recording was written (or failed to be: `ok` false).
    std::function<void(bool ok)> onWritten;

  protected:
    void OnDestroy() override;

  private:
    void FrameStart();
    void FrameEnd();
    void WriteRun();
    Battle* battle_ = nullptr;
    BattleControls controls_;
    BattleInputs played_;
    BattleDigest digest_;
    std::vector<uint64_t> checks_;
    int64_t step_ = 0;
    int upgrade_ = 0;
    bool started_ = false, won_ = false, done_ = false, adTaken_ = false;
    int startHook_ = 0, endHook_ = 0;
    std::string level_;
};

}  // namespace vh

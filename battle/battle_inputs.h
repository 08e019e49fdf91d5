#pragma once
// BattleInputs: the controls of a battle as text, for replays, tests and bug reports. One line
// per change: the step number (the runner's frames of 0.02 s, counted from 0), then the
// controls held from that step on ("up", "down", "left", "right", "fire", "pause", and
// "continue", which takes the continue offer while it is shown), or nothing for none. "#" starts a comment; blank lines are allowed. Steps must rise from line to line.
//
//   # varnhold battle inputs
//   0 up
//   40 up fire
//   90
//
// Parsing refuses a file it cannot trust with "FILE:LINE: reason" and reads no further.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "battle/control_button.h"

namespace vh {

struct InputChange {
    int64_t step = 0;
    BattleControls controls;
    bool operator==(const InputChange&) const = default;
};

class BattleInputs {
  public:
    static constexpr size_t kMaxLineLength = 4096;
    static constexpr int64_t kMaxStep = int64_t{1} << 40;

    std::vector<InputChange> changes;

    // Reads `in`; `name` names the source in errors. On failure returns nothing and sets
    // `error` to "NAME:LINE: reason".
    static std::optional<BattleInputs> Parse(std::istream& in, const std::string& name,
                                             std::string* error);
    static std::optional<BattleInputs> Load(const std::string& path, std::string* error);

    // The controls held at `step`.
    BattleControls At(int64_t step) const;
    // Adds a change at `step` when the controls differ from the last change.
    void Record(int64_t step, BattleControls controls);
    // The text form, after `header` (lines written as comments).
    std::string Write(const std::vector<std::string>& header) const;
    static std::string ControlsText(BattleControls c);
};

}  // namespace vh

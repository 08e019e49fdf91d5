#pragma once
// GamePad: the first game controller plugged in, read through SDL2's game controller API (any
// pad SDL knows maps to the same layout). Read() opens a pad when one appears and closes it when
// it goes; without a pad, or before SDL's video is up, it reports nothing held. The stick counts
// past a dead zone of a third of its travel, so a resting thumb does not drive. Main thread.

#include "engine/core/math.h"

namespace vh {

struct GamePadState {
    bool connected = false;
    Vec2 stick;  // left stick or pad, -1..1 each, x right, y up (already past the dead zone)
    bool a = false, b = false, start = false, back = false;
};

class GamePad {
  public:
    static GamePadState Read();
};

}  // namespace vh

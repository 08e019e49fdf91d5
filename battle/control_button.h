#pragma once
// ControlButton: one on-screen hold button of the battle (a direction or fire). isPressed is true
// while a pointer holds it, or while a key or pad button stands in for it. BattleControls: the
// controls the battle reads in one fixed step, whatever fed them (buttons, keys, a pad, a
// recorded inputs file).

#include <cstdint>

namespace vh {

struct ControlButton {
    bool isPressed = false;
};

struct BattleControls {
    // kContinue: take the continue offer (watch the ad) while it is shown.
    enum Bit : uint32_t {
        kUp = 1,
        kDown = 2,
        kLeft = 4,
        kRight = 8,
        kFire = 16,
        kPause = 32,
        kContinue = 64
    };
    uint32_t bits = 0;

    bool Has(Bit b) const { return (bits & b) != 0; }
    bool operator==(const BattleControls&) const = default;
};

}  // namespace vh

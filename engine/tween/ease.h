#pragma once
// Ease: the shape of a tween's progress over its duration, mapping elapsed fraction t in
// [0, 1] to progress in [0, 1] with Evaluate(e, 0) = 0 and Evaluate(e, 1) = 1.

#include <cmath>

#include "engine/core/math.h"

namespace vh {

enum class Ease {
    Linear,
    SineInOut,  // slow start, slow end: -(cos(pi t) - 1) / 2
};

inline float Evaluate(Ease ease, float t) {
    t = Clamp01(t);
    switch (ease) {
        case Ease::SineInOut:
            return -(std::cos(kPi * t) - 1.0f) * 0.5f;
        case Ease::Linear:
            break;
    }
    return t;
}

}  // namespace vh

#include "battle/bonus.h"

#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"

namespace vh {

void Bonus::Start() {
    baseY_ = transform().position().y;
    scene().Destroy(&gameObject(), lifeTime);
}

void Bonus::Update() {
    age_ += Time::deltaTime();
    // Sine in and out between the spot and `offset` above it.
    float phase = duration > 0 ? age_ / (duration * 0.5f) : 0;
    float t = 0.5f - 0.5f * std::cos(phase * 3.14159265f);
    Vec3 p = transform().position();
    transform().SetPosition(Vec3(p.x, baseY_ + offset * t, p.z));
}

}  // namespace vh

/*
 * Moves a camera object after its target, either from behind with eased heading and height or from
 * above with eased x and z. SetTarget jumps into place, Step eases on from there, and LateUpdate
 * only feeds Step the frame's duration. Without a target a step leaves the camera where it is.
 */
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/render/chase_camera_rig.h"
#include "engine/render/top_camera_rig.h"

namespace vh {

namespace {
// Measured from +z towards +x: a forward of (1, 0, 0) gives atan2(1, 0), 90 degrees. Place undoes
// it with sin for x and cos for z.
float Yaw(const Transform& t) {
    Vec3 f = t.forward();
    return std::atan2(f.x, f.z) * kRad2Deg;
}
}  // namespace

void ChaseCameraRig::Place(const Transform& t, float yaw, float h) {
    float rad = yaw * kDeg2Rad;
    Vec3 heading{std::sin(rad), 0, std::cos(rad)};
    Vec3 p = t.position() - heading * distance;
    p.y = h;
    transform().SetPosition(p);
    transform().LookAt(t.position() + lookOffset + heading * lookAhead);
}

void ChaseCameraRig::SetTarget(GameObject* target) {
    target_ = target;
    if (!target)
        return;
    // Jump: no damping on the first step.
    Transform& t = target->transform();
    heading_ = Yaw(t);
    Place(t, heading_, t.position().y + height);
}

void ChaseCameraRig::Step(float dt) {
    GameObject* target = target_.get();
    if (!target)
        return;
    Transform& t = target->transform();
    float wantedYaw = Yaw(t);
    float wantedHeight = t.position().y + height;
    // The rig keeps its heading: looking ahead, the camera's own forward no longer tells it.
    heading_ = LerpAngle(heading_, wantedYaw, rotationDamping * dt);
    // Height eases from where the camera stands now; x and z have no easing of their own and keep
    // the full distance from the target.
    float h = Lerp(transform().position().y, wantedHeight, heightDamping * dt);
    Place(t, heading_, h);
}

void ChaseCameraRig::LateUpdate() {
    Step(Time::deltaTime());
}

Vec3 TopCameraRig::Wanted() const {
    Vec3 p = target_->transform().position();
    // A minimum above the maximum switches off the limit on that axis. The y parts of minXZ and
    // maxXZ bound world z.
    if (minXZ.x <= maxXZ.x)
        p.x = Clamp(p.x, minXZ.x, maxXZ.x);
    if (minXZ.y <= maxXZ.y)
        p.z = Clamp(p.z, minXZ.y, maxXZ.y);
    return {p.x, transform().position().y, p.z};
}

void TopCameraRig::SetTarget(GameObject* target) {
    target_ = target;
    if (target)
        transform().SetPosition(Wanted());
}

void TopCameraRig::Step(float dt) {
    if (!target_.get())
        return;
    transform().SetPosition(Lerp(transform().position(), Wanted(), followSpeed * dt));
}

void TopCameraRig::LateUpdate() {
    Step(Time::deltaTime());
}

}  // namespace vh

#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/render/chase_camera_rig.h"
#include "engine/render/top_camera_rig.h"

namespace vh {

namespace {
float Yaw(const Transform& t) {
    Vec3 f = t.forward();
    return std::atan2(f.x, f.z) * kRad2Deg;
}
}  // namespace

void ChaseCameraRig::SetTarget(GameObject* target) {
    target_ = target;
    if (!target)
        return;
    // Jump: no damping on the first step.
    Transform& t = target->transform();
    float yaw = Yaw(t) * kDeg2Rad;
    Vec3 behind{std::sin(yaw) * distance, 0, std::cos(yaw) * distance};
    Vec3 p = t.position() - behind;
    p.y = t.position().y + height;
    transform().SetPosition(p);
    transform().LookAt(t.position() + lookOffset);
}

void ChaseCameraRig::Step(float dt) {
    GameObject* target = target_.get();
    if (!target)
        return;
    Transform& t = target->transform();
    float wantedYaw = Yaw(t);
    float wantedHeight = t.position().y + height;
    float yaw = LerpAngle(Yaw(transform()), wantedYaw, rotationDamping * dt);
    float h = Lerp(transform().position().y, wantedHeight, heightDamping * dt);
    float rad = yaw * kDeg2Rad;
    Vec3 p = t.position() - Vec3{std::sin(rad) * distance, 0, std::cos(rad) * distance};
    p.y = h;
    transform().SetPosition(p);
    transform().LookAt(t.position() + lookOffset);
}

void ChaseCameraRig::LateUpdate() {
    Step(Time::deltaTime());
}

Vec3 TopCameraRig::Wanted() const {
    Vec3 p = target_->transform().position();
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

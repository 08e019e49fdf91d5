#include "engine/core/transform.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/core/log.h"

namespace vh {
namespace {

// Undoing a zero scale has no answer; the axis collapses to 0 rather than to infinity.
float SafeDivide(float a, float b) {
    return std::fabs(b) < 1e-12f ? 0.0f : a / b;
}

}  // namespace

Transform::~Transform() {
    if (watcher_)
        watcher_->TransformGone(*this);
}

void Transform::Changed() {
    dirty_ = true;
    ++version_;
    ++anyVersion_;
    if (watcher_)
        watcher_->PoseChanged(*this);
    for (Transform* c : children_)
        c->Changed();
}

void Transform::Update() const {
    if (!dirty_)
        return;
    Mat4 local = Mat4::TRS(localPosition_, localRotation_, localScale_);
    if (parent_) {
        parent_->Update();
        world_ = parent_->world_ * local;
        worldRotation_ = (parent_->worldRotation_ * localRotation_).Normalized();
        worldScale_ = Scale(parent_->worldScale_, localScale_);
    } else {
        world_ = local;
        worldRotation_ = localRotation_;
        worldScale_ = localScale_;
    }
    dirty_ = false;
}

Vec3 Transform::position() const {
    Update();
    return {world_.m[12], world_.m[13], world_.m[14]};
}

void Transform::SetPosition(Vec3 world) {
    localPosition_ = parent_ ? parent_->InverseTransformPoint(world) : world;
    Changed();
}

Quat Transform::rotation() const {
    Update();
    return worldRotation_;
}

void Transform::SetRotation(Quat world) {
    localRotation_ =
        parent_ ? (parent_->rotation().Inverse() * world).Normalized() : world.Normalized();
    Changed();
}

Vec3 Transform::lossyScale() const {
    Update();
    return worldScale_;
}

void Transform::SetLocalPosition(Vec3 p) {
    localPosition_ = p;
    Changed();
}

void Transform::SetLocalRotation(Quat q) {
    localRotation_ = q.Normalized();
    Changed();
}

void Transform::SetLocalScale(Vec3 s) {
    localScale_ = s;
    Changed();
}

void Transform::SetLocalPositionAndRotation(Vec3 p, Quat q) {
    localPosition_ = p;
    localRotation_ = q.Normalized();
    Changed();
}

void Transform::SetPositionAndRotation(Vec3 p, Quat q) {
    if (parent_) {
        localPosition_ = parent_->InverseTransformPoint(p);
        localRotation_ = (parent_->rotation().Inverse() * q).Normalized();
    } else {
        localPosition_ = p;
        localRotation_ = q.Normalized();
    }
    Changed();
}

void Transform::LookAt(Vec3 worldTarget, Vec3 worldUp) {
    Vec3 dir = worldTarget - position();
    if (dir.SqrMagnitude() < 1e-10f)
        return;
    SetRotation(Quat::LookRotation(dir, worldUp));
}

void Transform::Translate(Vec3 delta, Space space) {
    SetPosition(position() + (space == Space::Self ? rotation() * delta : delta));
}

void Transform::Rotate(Vec3 eulerDegrees, Space space) {
    Quat turn = Quat::Euler(eulerDegrees);
    if (space == Space::Self) {
        SetLocalRotation(localRotation_ * turn);
    } else {
        SetRotation(turn * rotation());
    }
}

void Transform::Rotate(Vec3 axis, float degrees, Space space) {
    Quat turn = Quat::AngleAxis(degrees, axis);
    if (space == Space::Self) {
        SetLocalRotation(localRotation_ * turn);
    } else {
        SetRotation(turn * rotation());
    }
}

bool Transform::SetParent(Transform* parent, bool worldPositionStays) {
    if (parent == parent_)
        return true;
    if (owner_->IsDestroyed())
        return false;
    if (parent) {
        if (&parent->gameObject().scene() != &owner_->scene()) {
            Log::Warning("'", owner_->name(), "' cannot join a parent in another scene");
            return false;
        }
        if (parent->IsChildOf(*this)) {
            Log::Warning("'", owner_->name(), "' cannot become a child of its own descendant");
            return false;
        }
        if (parent->gameObject().IsDestroyed())
            return false;
    }
    Vec3 wp = position();
    Quat wr = rotation();
    Vec3 ws = lossyScale();
    Detach();
    parent_ = parent;
    if (parent)
        parent->children_.push_back(this);
    if (worldPositionStays) {
        if (parent) {
            localPosition_ = parent->InverseTransformPoint(wp);
            localRotation_ = (parent->rotation().Inverse() * wr).Normalized();
            Vec3 ps = parent->lossyScale();
            localScale_ = {SafeDivide(ws.x, ps.x), SafeDivide(ws.y, ps.y), SafeDivide(ws.z, ps.z)};
        } else {
            localPosition_ = wp;
            localRotation_ = wr;
            localScale_ = ws;
        }
    }
    Changed();
    owner_->RefreshActive();
    return true;
}

void Transform::Detach() {
    if (!parent_)
        return;
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    parent_ = nullptr;
}

std::shared_ptr<const bool> Transform::lifeToken() const {
    return owner_->lifeToken();
}

Transform& Transform::root() {
    Transform* t = this;
    while (t->parent_)
        t = t->parent_;
    return *t;
}

Transform* Transform::GetChild(int index) const {
    if (index < 0 || index >= childCount())
        return nullptr;
    return children_[static_cast<size_t>(index)];
}

Transform* Transform::Find(std::string_view path) const {
    const Transform* at = this;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        const Transform* next = nullptr;
        for (Transform* c : at->children_) {
            if (c->owner_->name() == part) {
                next = c;
                break;
            }
        }
        if (!next)
            return nullptr;
        at = next;
    }
    return at == this ? nullptr : const_cast<Transform*>(at);
}

bool Transform::IsChildOf(const Transform& other) const {
    for (const Transform* t = this; t; t = t->parent_)
        if (t == &other)
            return true;
    return false;
}

int Transform::GetSiblingIndex() const {
    if (!parent_)
        return 0;
    const auto& s = parent_->children_;
    return static_cast<int>(std::find(s.begin(), s.end(), this) - s.begin());
}

void Transform::SetSiblingIndex(int index) {
    if (!parent_)
        return;
    auto& s = parent_->children_;
    s.erase(std::find(s.begin(), s.end(), this));
    index = std::clamp(index, 0, static_cast<int>(s.size()));
    s.insert(s.begin() + index, this);
}

const Mat4& Transform::localToWorldMatrix() const {
    Update();
    return world_;
}

Vec3 Transform::InverseTransformPoint(Vec3 world) const {
    Vec3 p = parent_ ? parent_->InverseTransformPoint(world) : world;
    p = localRotation_.Inverse() * (p - localPosition_);
    return {SafeDivide(p.x, localScale_.x), SafeDivide(p.y, localScale_.y),
            SafeDivide(p.z, localScale_.z)};
}

}  // namespace vh

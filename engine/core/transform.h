#pragma once
// Transform: where an object is. Every GameObject has exactly one. It keeps a local pose
// (position, rotation, scale relative to the parent) and derives the world pose from the chain
// of parents. World units: one per grid cell, x across, z up the field, y height; forward is
// +z, right +x, up +y.
//
// The world pose is cached; version() changes whenever this transform's world pose changes,
// including through a parent, so the physics and render mirrors can re-sync only what moved.
// Main thread only.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/core/math.h"

namespace vh {

class GameObject;

enum class Space { World, Self };

class Transform {
  public:
    // One watcher may follow a transform (the physics of its scene does, for the objects with
    // colliders, so that it re-syncs only those): it hears of every change of the world pose
    // (also through a parent) and of the object's layer, after it happened, and of the
    // transform's end.
    class Watcher {
      public:
        virtual void PoseChanged(Transform& t) = 0;
        virtual void LayerChanged(Transform& t) = 0;
        virtual void TransformGone(Transform& t) = 0;

      protected:
        ~Watcher() = default;
    };

    explicit Transform(GameObject& owner) : owner_(&owner) {}
    ~Transform();
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    GameObject& gameObject() const { return *owner_; }

    // World pose.
    Vec3 position() const;
    void SetPosition(Vec3 world);
    Quat rotation() const;
    void SetRotation(Quat world);
    // World rotation as Euler angles in degrees (z, then x, then y), each in [0, 360).
    Vec3 eulerAngles() const { return rotation().EulerAngles(); }
    void SetEulerAngles(Vec3 degrees) { SetRotation(Quat::Euler(degrees)); }
    // The world scale, ignoring the skew that rotated non-uniform parents would add.
    Vec3 lossyScale() const;

    // Local pose, relative to the parent (the world when there is none).
    Vec3 localPosition() const { return localPosition_; }
    void SetLocalPosition(Vec3 p);
    Quat localRotation() const { return localRotation_; }
    void SetLocalRotation(Quat q);
    Vec3 localEulerAngles() const { return localRotation_.EulerAngles(); }
    void SetLocalEulerAngles(Vec3 degrees) { SetLocalRotation(Quat::Euler(degrees)); }
    Vec3 localScale() const { return localScale_; }
    void SetLocalScale(Vec3 s);
    void SetLocalPositionAndRotation(Vec3 p, Quat q);
    void SetPositionAndRotation(Vec3 p, Quat q);

    // Unit axes of the world rotation.
    Vec3 forward() const { return rotation() * Vec3::Forward(); }
    Vec3 right() const { return rotation() * Vec3::Right(); }
    Vec3 up() const { return rotation() * Vec3::Up(); }
    // Turns so that forward points at `worldTarget` and up is as close to `worldUp` as it can
    // be. A target at the transform's own position leaves the rotation alone.
    void LookAt(Vec3 worldTarget, Vec3 worldUp = Vec3::Up());
    // Moves by `delta`, given in this transform's own axes (Space::Self) or in world axes.
    void Translate(Vec3 delta, Space space = Space::Self);
    // Turns by Euler angles in degrees, about this transform's own axes or the world's.
    void Rotate(Vec3 eulerDegrees, Space space = Space::Self);
    void Rotate(Vec3 axis, float degrees, Space space = Space::Self);

    // Hierarchy. The parent must belong to the same scene. With worldPositionStays the world
    // pose is kept and the local pose recomputed; otherwise the local pose is kept. Returns
    // false (and changes nothing) for a parent that would make a cycle or lives in another
    // scene. Changing the parent can change whether the object is active in the hierarchy.
    Transform* parent() const { return parent_; }
    bool SetParent(Transform* parent, bool worldPositionStays = true);
    Transform& root();
    int childCount() const { return static_cast<int>(children_.size()); }
    Transform* GetChild(int index) const;
    // A child by name, or a path of names separated by '/' ("Turret/Barrel"); nullptr if none.
    Transform* Find(std::string_view path) const;
    // True when `other` is this transform or one of its ancestors.
    bool IsChildOf(const Transform& other) const;
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsLastSibling() { SetSiblingIndex(1 << 30); }
    void SetAsFirstSibling() { SetSiblingIndex(0); }

    // Matrices and conversions between this transform's space and the world.
    const Mat4& localToWorldMatrix() const;
    Mat4 worldToLocalMatrix() const { return localToWorldMatrix().Inverse(); }
    Vec3 TransformPoint(Vec3 local) const { return localToWorldMatrix().MultiplyPoint(local); }
    Vec3 InverseTransformPoint(Vec3 world) const;
    // Directions: rotation only (no scale).
    Vec3 TransformDirection(Vec3 local) const { return rotation() * local; }
    Vec3 InverseTransformDirection(Vec3 world) const { return rotation().Inverse() * world; }
    // Vectors: rotation and scale.
    Vec3 TransformVector(Vec3 local) const { return localToWorldMatrix().MultiplyVector(local); }

    // Its object's token, so that a Ref<Transform> notices the object's destruction.
    std::shared_ptr<const bool> lifeToken() const;

    // Changes whenever the world pose changes (starts at 1).
    uint64_t version() const { return version_; }
    // Changes whenever any transform's world pose changes, so a mirror can tell at a glance
    // that nothing moved since it last looked.
    static uint64_t anyVersion() { return anyVersion_; }

    Watcher* watcher() const { return watcher_; }
    void SetWatcher(Watcher* w) { watcher_ = w; }

  private:
    friend class GameObject;
    friend class Scene;
    void Changed();
    void Update() const;
    void Detach();

    GameObject* owner_;
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
    Vec3 localPosition_;
    Quat localRotation_;
    Vec3 localScale_ = Vec3::One();
    uint64_t version_ = 1;
    static inline uint64_t anyVersion_ = 1;
    Watcher* watcher_ = nullptr;
    mutable bool dirty_ = true;
    mutable Mat4 world_;
    mutable Quat worldRotation_;
    mutable Vec3 worldScale_ = Vec3::One();
};

}  // namespace vh

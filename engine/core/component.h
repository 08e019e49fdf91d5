#pragma once
// Component: a piece of behaviour attached to a GameObject. Derive from it and override the
// hooks you need; the scene calls them on the main thread:
//
//   Awake        once, right after the component is added (the object's other components
//                added before it are there; set up references and register singletons here)
//   OnEnable     each time it becomes enabled and its object active in the hierarchy (right
//                after Awake when both already hold)
//   Start        once, before its first FixedUpdate or Update, as soon as it is enabled and
//                active; a component added during a frame starts in the next one
//   FixedUpdate  every fixed step (0.02 s of game time; none while the time scale is 0)
//   Update       every frame; LateUpdate after every Update and the routines of the frame
//   OnDisable    each time it stops being enabled-and-active, and before OnDestroy
//   OnDestroy    once, at the end of the frame in which it or its object was destroyed
//
// A component is created by GameObject::AddComponent, which owns it; never delete it. Its
// constructor runs before it is attached: use Awake for anything that needs gameObject().
// Once destroyed (IsDestroyed()) it receives no more hooks; the object stays readable until
// the end of the frame.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/routine.h"

namespace vh {

class GameObject;
class Transform;
class Scene;
class Collider;  // engine/physics

class Component {
  public:
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    virtual ~Component();

    GameObject& gameObject() const { return *gameObject_; }
    Transform& transform() const;
    Scene& scene() const;

    bool enabled() const { return enabled_; }
    // Enabling or disabling calls OnEnable/OnDisable when the object is active.
    void SetEnabled(bool enabled);
    // Enabled and its object active in the hierarchy, and not destroyed.
    bool isActiveAndEnabled() const;
    bool IsDestroyed() const { return destroyed_; }

    // Routines owned by this component. Starting runs the routine at once up to its first
    // wait. A routine cannot start while the object is inactive (the call logs a warning and
    // returns an empty id). Routines end when the component or its object is destroyed or the
    // object is deactivated; disabling the component alone does not stop them.
    RoutineId StartRoutine(Routine routine) {
        return StartRoutine(std::string(), std::move(routine));
    }
    RoutineId StartRoutine(std::string name, Routine routine);
    // Stops every running routine of this component started under `name`.
    void StopRoutine(std::string_view name);
    void StopRoutine(RoutineId id);
    void StopAllRoutines();
    bool IsRoutineRunning(std::string_view name) const;
    bool IsRoutineRunning(RoutineId id) const;

  protected:
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    // Component's own FixedUpdate, Update and LateUpdate do nothing but note that they ran: the
    // scene then stops visiting this component in that pass (so an override must not call them).
    virtual void FixedUpdate() { noHook_ |= kNoFixedUpdate; }
    virtual void Update() { noHook_ |= kNoUpdate; }
    virtual void LateUpdate() { noHook_ |= kNoLateUpdate; }
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

  public:
    // Trigger contacts, reported by the physics world during its fixed step: `other` is the
    // collider that entered, stays in, or left a trigger on this object (or this object's
    // collider touched a trigger).
    virtual void OnTriggerEnter(Collider& other) {}
    virtual void OnTriggerStay(Collider& other) {}
    virtual void OnTriggerExit(Collider& other) {}

    // A token that expires when the component is destroyed; see Ref<T>.
    std::shared_ptr<const bool> lifeToken() const;

  private:
    friend class GameObject;
    friend class Scene;
    friend class RoutineRunner;

    GameObject* gameObject_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool destroyed_ = false;         // Destroy was called (or its object's)
    bool destroyedAlone_ = false;    // Destroy was called on the component itself
    bool enabledCalled_ = false;     // OnEnable ran and OnDisable has not yet
    bool queuedForRemoval_ = false;  // in the scene's end-of-frame list
    // The scene's passes, as bits: FixedUpdate, Update, LateUpdate.
    static constexpr uint8_t kNoFixedUpdate = 1, kNoUpdate = 2, kNoLateUpdate = 4;
    uint8_t noHook_ = 0;  // passes whose hook is Component's empty one
    uint8_t listed_ = 0;  // passes whose list holds this component
    int routineCount_ = 0;
    int startIndex_ = -1;  // place in the scene's queue of components to start
    uint64_t seq_ = 0;     // registration order in the scene; 0 before and once removed
    mutable std::shared_ptr<bool> life_;
};

}  // namespace vh

#pragma once
// SceneSystem: a service that lives as long as one scene and takes part in its frame: the
// physics world, the renderer's view of the scene, the tweens. Added with Scene::AddSystem and
// owned by the scene; systems run in the order they were added and are destroyed, in reverse
// order, after every object of the scene is gone.
//
// Each frame: FixedStep (per fixed step, after every component's FixedUpdate) -> Update (after
// every component's Update) -> LateUpdate (after every component's LateUpdate) ->
// PostLateUpdate (tweens) -> Render -> end-of-frame destruction, which reports each removed
// object and component before it is freed.

namespace vh {

class Scene;
class GameObject;
class Component;

class SceneSystem {
  public:
    virtual ~SceneSystem() = default;

    Scene& scene() const { return *scene_; }

    // One fixed step of `dt` seconds of game time (Time::deltaTime() reads the same value).
    virtual void FixedStep(float dt) {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void PostLateUpdate() {}
    virtual void Render() {}
    // Called once per removed object, after its components' OnDestroy, while it is still valid.
    virtual void OnGameObjectDestroyed(GameObject& object) {}
    // Called once per removed component (also when its object is removed), after its OnDestroy.
    virtual void OnComponentDestroyed(Component& component) {}
    // Called as soon as a component (or its object) is destroyed, before the end of the frame
    // in which it leaves, so that a system stops using it at once.
    virtual void OnComponentMarkedDestroyed(Component& component) {}

  private:
    friend class Scene;
    Scene* scene_ = nullptr;
};

}  // namespace vh

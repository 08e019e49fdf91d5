#pragma once
// GameObject: a thing in a scene. It has a name, a tag (a text the game compares, "Untagged"
// by default), a layer (0 to 31, used by physics masks and cameras), an active flag, one
// Transform and any number of components. Objects form a tree through their transforms; an
// object is active in the hierarchy when it and all its ancestors are active.
//
// Objects are created by Scene::CreateGameObject and owned by their scene. Destroying one
// (Scene::Destroy) marks it and its children at once (IsDestroyed(), no further updates, not
// found by the Find calls) and removes them at the end of the frame, so pointers stay valid
// until then. Hold a Ref<GameObject> to keep a reference across frames. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/component_cast.h"
#include "engine/core/single_instance.h"
#include "engine/core/transform.h"

namespace vh {

class Scene;

class GameObject {
  public:
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;
    ~GameObject();

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    const std::string& tag() const { return tag_; }
    void SetTag(std::string tag);
    bool CompareTag(std::string_view tag) const { return tag_ == tag; }
    int layer() const { return layer_; }
    // Layers outside 0..31 are refused (logged, layer unchanged).
    void SetLayer(int layer);

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    // Turning an object off calls OnDisable on the enabled components of it and of every
    // descendant that was active, and ends their routines; turning it on calls OnEnable.
    void SetActive(bool active);
    bool IsDestroyed() const { return destroyed_; }

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }
    Scene& scene() const { return *scene_; }

    // Creates a T attached to this object, calls its Awake and, when it is enabled and the
    // object active, its OnEnable. Returns nullptr on a destroyed object. If T (or a base) is
    // a SingleInstance, T::Instance names the new component before Awake runs.
    template <class T, class... A>
    T* AddComponent(A&&... args) {
        static_assert(std::is_base_of_v<Component, T>, "T must derive from Component");
        if (destroyed_)
            return nullptr;
        auto owned = std::make_unique<T>(std::forward<A>(args)...);
        T* c = owned.get();
        if constexpr (requires { T::RegisterInstance(c); })
            T::RegisterInstance(c);
        Attach(std::move(owned));
        return c;
    }

    // The first component of type T (or derived from it). A component destroyed on its own is
    // no longer found; the components of a destroyed object are, until it is removed at the
    // end of the frame (so that OnDestroy hooks still reach their siblings); check
    // IsDestroyed() on the object where that matters.
    template <class T>
    T* GetComponent() const {
        for (const auto& c : components_) {
            if (c->destroyedAlone_)
                continue;
            if (auto* t = ComponentCast<T>(c.get()))
                return t;
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (const auto& c : components_) {
            if (c->destroyedAlone_)
                continue;
            if (auto* t = ComponentCast<T>(c.get()))
                out.push_back(t);
        }
        return out;
    }
    // Searches this object, then its descendants depth first. Inactive objects are skipped
    // unless includeInactive.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy_)
            return nullptr;
        if (T* t = GetComponent<T>())
            return t;
        for (int i = 0; i < transform_.childCount(); ++i) {
            if (T* t =
                    transform_.GetChild(i)->gameObject().GetComponentInChildren<T>(includeInactive))
                return t;
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        CollectInChildren(out, includeInactive);
        return out;
    }
    // Searches this object, then its ancestors. Inactive objects are skipped unless
    // includeInactive.
    template <class T>
    T* GetComponentInParent(bool includeInactive = false) const {
        for (const Transform* t = &transform_; t; t = t->parent()) {
            const GameObject& g = t->gameObject();
            if (!includeInactive && !g.activeInHierarchy_)
                continue;
            if (T* c = g.GetComponent<T>())
                return c;
        }
        return nullptr;
    }

    // A token that expires when the object is destroyed; see Ref<T>.
    std::shared_ptr<const bool> lifeToken() const;

  private:
    friend class Scene;
    friend class Transform;
    friend class Component;

    GameObject(Scene& scene, std::string name);
    void Attach(std::unique_ptr<Component> c);
    // Recomputes activeInHierarchy for this subtree, calling OnEnable/OnDisable where it flips.
    void RefreshActive();
    template <class T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
        if (!includeInactive && !activeInHierarchy_)
            return;
        for (const auto& c : components_) {
            if (c->destroyedAlone_)
                continue;
            if (auto* t = ComponentCast<T>(c.get()))
                out.push_back(t);
        }
        for (int i = 0; i < transform_.childCount(); ++i)
            transform_.GetChild(i)->gameObject().CollectInChildren(out, includeInactive);
    }

    Scene* scene_;
    std::string name_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    bool destroyed_ = false;
    bool queuedForRemoval_ = false;  // in the scene's end-of-frame list
    bool removing_ = false;          // being removed right now
    int sceneIndex_ = -1;  // place in the scene's list of objects
    uint64_t seq_ = 0;     // creation order in the scene; 0 once removed
    int tagSlot_ = -1;     // place in the scene's list of objects with its tag
    Transform transform_;
    std::vector<std::unique_ptr<Component>> components_;
    mutable std::shared_ptr<bool> life_;
};

}  // namespace vh

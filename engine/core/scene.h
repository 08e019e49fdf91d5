#pragma once
// Scene: one world of objects ("Menu", "Game", "LevelEditor", "Snapshot"), built by its
// registered builder (Application::RegisterScene) and destroyed as a whole when another scene
// is loaded. It owns its objects, their components and routines, and its scene systems, and
// runs their part of each frame (see Application::Step for the order).
//
// Destruction is deferred: Destroy marks the object (and its children) or the component at
// once, so it is skipped by every later hook and search, and removes it at the end of the
// frame after OnDisable/OnDestroy. Destroying during any hook, including an Update that
// destroys others and itself, is safe. Main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/ref.h"
#include "engine/core/scene_system.h"

namespace vh {

class Application;
class RoutineRunner;

class Scene {
  public:
    explicit Scene(std::string name, Application* application = nullptr);
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    // Destroys every object (OnDisable, OnDestroy), ends every routine, then the systems.
    ~Scene();

    const std::string& name() const { return name_; }
    // The application running this scene; nullptr for a scene made on its own.
    Application* application() const { return application_; }

    // A new active, empty object at the origin (or at the parent's origin), last among its
    // siblings. A destroyed parent is ignored.
    GameObject* CreateGameObject(std::string name = "GameObject", Transform* parent = nullptr);

    // Deferred destruction of an object with all its children, or of one component.
    // Destroying something already destroyed, or nullptr, does nothing.
    void Destroy(GameObject* object);
    void Destroy(Component* component);
    // Destroys `object` once `seconds` of game time have passed.
    void Destroy(GameObject* object, float seconds);

    // Searches over active, not destroyed objects, in creation order.
    GameObject* FindWithTag(std::string_view tag) const;
    std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag) const;
    GameObject* Find(std::string_view name) const;
    // Objects without a parent, not destroyed (active or not), in creation order.
    std::vector<GameObject*> RootObjects() const;
    // The first (or every) component of type T on active objects, in creation order.
    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const {
        for (const auto& o : objects_) {
            if (!Searchable(o.get(), includeInactive))
                continue;
            if (T* t = o->GetComponent<T>())
                return t;
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
        std::vector<T*> out;
        for (const auto& o : objects_) {
            if (!Searchable(o.get(), includeInactive))
                continue;
            for (T* t : o->GetComponents<T>())
                out.push_back(t);
        }
        return out;
    }
    // Live (not destroyed) objects.
    int objectCount() const { return liveObjects_; }

    // Scene systems: one per type; AddSystem returns the existing one if there is one.
    template <class T, class... A>
    T& AddSystem(A&&... args) {
        static_assert(std::is_base_of_v<SceneSystem, T>, "T must derive from SceneSystem");
        if (T* existing = GetSystem<T>())
            return *existing;
        auto owned = std::make_unique<T>(std::forward<A>(args)...);
        T& ref = *owned;
        ref.scene_ = this;
        systems_.push_back({std::type_index(typeid(T)), std::move(owned)});
        return ref;
    }
    template <class T>
    T* GetSystem() const {
        for (const auto& s : systems_)
            if (s.type == std::type_index(typeid(T)))
                return static_cast<T*>(s.system.get());
        for (const auto& s : systems_)
            if (auto* t = dynamic_cast<T*>(s.system.get()))
                return t;
        return nullptr;
    }

    RoutineRunner& routines() { return *routines_; }

    // The frame's phases, in order; Application::Step calls them.
    void RunStarts();
    void RunFixedStep(float dt);
    void RunUpdate();
    void RunRoutines();
    void RunLateUpdate();
    void RunPostLateUpdate();
    void RunRender();
    // Removes everything destroyed this frame (and what their OnDestroy destroyed in turn).
    void ProcessDestroys();

  private:
    friend class GameObject;
    friend class Component;
    struct SystemSlot {
        std::type_index type;
        std::unique_ptr<SceneSystem> system;
    };
    struct Delayed {
        Ref<GameObject> object;
        double due;
    };

    static bool Searchable(const GameObject* o, bool includeInactive) {
        return o && !o->IsDestroyed() && (includeInactive || o->activeInHierarchy());
    }
    void Register(Component& c);
    void MarkDestroyed(GameObject& o);
    void RemoveObjects(std::vector<GameObject*> roots);
    void RemoveComponent(Component& c);
    void ForgetComponent(Component& c);
    template <class Hook>
    void ForEachRunning(Hook hook);

    std::string name_;
    Application* application_;
    std::vector<std::unique_ptr<GameObject>> objects_;
    std::vector<Component*> components_;  // update order; nulls removed at the end of a frame
    std::vector<Component*> startQueue_;
    std::vector<GameObject*> pendingObjects_;
    std::vector<Component*> pendingComponents_;
    std::vector<Delayed> delayed_;
    std::vector<SystemSlot> systems_;
    std::unique_ptr<RoutineRunner> routines_;
    int liveObjects_ = 0;
    bool holes_ = false;
    bool tearingDown_ = false;
};

}  // namespace vh

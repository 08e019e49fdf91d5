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

#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>

#include "engine/core/component_cast.h"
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

    // Searches over active, not destroyed objects, in creation order. The tag and type searches
    // read registries the scene keeps as objects, tags and components come and go, so their
    // cost follows what they find, not the number of objects in the scene.
    GameObject* FindWithTag(std::string_view tag) const;
    std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag) const;
    GameObject* Find(std::string_view name) const;
    // Objects without a parent, not destroyed (active or not), in creation order.
    std::vector<GameObject*> RootObjects() const;
    // The first (or every) component of type T on active objects, in creation order (of the
    // objects, then of the components on each).
    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const {
        for (const auto& [key, c] : TypeIndexOf<T>().members)
            if (!c->destroyedAlone_ && Searchable(c->gameObject_, includeInactive))
                return ComponentCast<T>(c);
        return nullptr;
    }
    template <class T>
    std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
        std::vector<T*> out;
        for (const auto& [key, c] : TypeIndexOf<T>().members)
            if (!c->destroyedAlone_ && Searchable(c->gameObject_, includeInactive))
                out.push_back(ComponentCast<T>(c));
        return out;
    }
    // The same searches walking every object, as the registries must answer; for checks.
    template <class T>
    std::vector<T*> ScanObjectsOfType(bool includeInactive = false) const {
        std::vector<T*> out;
        for (const auto& o : objects_) {
            if (!Searchable(o.get(), includeInactive))
                continue;
            for (T* t : o->GetComponents<T>())
                out.push_back(t);
        }
        return out;
    }
    std::vector<GameObject*> ScanGameObjectsWithTag(std::string_view tag) const;
    // Live (not destroyed) objects.
    int objectCount() const { return liveObjects_; }
    // Components the frame's FixedUpdate, Update and LateUpdate passes still visit: those
    // enabled on active objects, less the ones found to have no such hook of their own (a
    // component whose hook is Component's empty one leaves that pass the first time it runs).
    int fixedUpdateListSize() const { return static_cast<int>(hooks_[kFixedHook].size()); }
    int updateListSize() const { return static_cast<int>(hooks_[kUpdateHook].size()); }
    int lateUpdateListSize() const { return static_cast<int>(hooks_[kLateHook].size()); }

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
    // The per-pass lists, by Component::Hook.
    static constexpr int kFixedHook = 0, kUpdateHook = 1, kLateHook = 2, kHookCount = 3;

    // The components of one type T (and its derived types), by object then component order.
    using MemberKey = std::pair<uint64_t, uint64_t>;  // object's and component's sequence
    struct TypeIndex {
        virtual ~TypeIndex() = default;
        virtual bool Matches(Component* c) const = 0;
        std::map<MemberKey, Component*> members;
    };
    template <class T>
    struct TypeIndexFor final : TypeIndex {
        bool Matches(Component* c) const override { return ComponentCast<T>(c) != nullptr; }
    };
    static size_t NextTypeSlot();
    template <class T>
    static size_t TypeSlot() {
        static const size_t slot = NextTypeSlot();
        return slot;
    }
    template <class T>
    const TypeIndex& TypeIndexOf() const {
        const size_t slot = TypeSlot<T>();
        if (slot >= typeIndexes_.size())
            typeIndexes_.resize(slot + 1);
        if (!typeIndexes_[slot]) {
            typeIndexes_[slot] = std::make_unique<TypeIndexFor<T>>();
            FillTypeIndex(*typeIndexes_[slot]);
        }
        return *typeIndexes_[slot];
    }
    void FillTypeIndex(TypeIndex& index) const;
    static MemberKey KeyOf(const Component& c);

    struct TagHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    // The objects of one tag by creation order; a removed one leaves a null (its sequence
    // stays, so the list can still be searched) until the list is closed up.
    struct TagList {
        std::vector<std::pair<uint64_t, GameObject*>> entries;
        size_t holes = 0;
    };
    void Retag(GameObject& o, const std::string& before);
    void AddTagged(GameObject& o);
    void RemoveTagged(GameObject& o, const std::string& tag);

    void Register(Component& c);
    // Puts the component into (or takes it out of) the per-pass lists as its state says.
    void SyncHooks(Component& c);
    void Unlist(Component& c, int hook);
    void MarkDestroyed(GameObject& o);
    void RemoveObjects(std::vector<GameObject*> roots);
    void RemoveComponent(Component& c);
    void ForgetComponent(Component& c);
    void ForgetObject(GameObject& o);
    template <class Hook>
    void ForEachRunning(int list, Hook hook);

    std::string name_;
    Application* application_;
    std::vector<std::unique_ptr<GameObject>> objects_;  // creation order; nulls compacted away
    size_t objectHoles_ = 0;
    uint64_t nextObjectSeq_ = 1;
    uint64_t nextComponentSeq_ = 1;
    // The components each pass visits, by registration order (the order of the passes).
    std::map<uint64_t, Component*> hooks_[kHookCount];
    uint64_t hookEdits_ = 0;  // bumped by every change of the lists
    mutable std::vector<std::unique_ptr<TypeIndex>> typeIndexes_;
    // Tagged objects (every tag but "Untagged") by creation order.
    std::unordered_map<std::string, TagList, TagHash, std::equal_to<>> tags_;
    std::vector<Component*> startQueue_;  // nulls are components removed before they started
    std::vector<GameObject*> pendingObjects_;
    std::vector<Component*> pendingComponents_;
    std::vector<Delayed> delayed_;
    std::vector<SystemSlot> systems_;
    std::unique_ptr<RoutineRunner> routines_;
    int liveObjects_ = 0;
    bool tearingDown_ = false;
};

}  // namespace vh

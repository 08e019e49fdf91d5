/*
 * Carries a scene's objects and components through their frame phases and removes them in two
 * steps. New components wait in startQueue_ until RunStarts, after which the running hooks reach
 * them in creation order, followed by the scene systems. Destroying marks things at once and
 * queues them; ProcessDestroys later runs the closing hooks, frees the memory and closes the gaps.
 * Until then removed slots are only set to null, so that sceneIndex_ stays a valid position in
 * objects_ or components_ and loops by index can go on while hooks change the scene.
 */
#include "engine/core/scene.h"

#include <algorithm>
#include <exception>

#include "engine/core/log.h"
#include "engine/core/routine_runner.h"
#include "engine/core/time.h"

namespace vh {
namespace {

// Writes through the shared flag instead of dropping the pointer, so that other holders of the
// flag see the change.
void Expire(const std::shared_ptr<bool>& life) {
    if (life)
        *life = false;
}

// Blanks matches rather than erasing them, which keeps the remaining positions unchanged.
template <class T>
void NullOut(std::vector<T*>& list, T* item) {
    for (auto& p : list)
        if (p == item)
            p = nullptr;
}

// An exception escaping one component's hook is logged and goes no further, so one faulty
// behaviour cannot stop the frame for every other object.
template <class F>
void Guarded(Component& c, const char* hook, F&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        Log::Error(hook, " of '", c.gameObject().name(), "' failed: ", e.what());
    } catch (...) {
        Log::Error(hook, " of '", c.gameObject().name(), "' failed");
    }
}

}  // namespace

Scene::Scene(std::string name, Application* application)
    : name_(std::move(name)),
      application_(application),
      routines_(std::make_unique<RoutineRunner>()) {}

Scene::~Scene() {
    tearingDown_ = true;
    // OnDestroy may create or destroy more objects; a few passes settle it.
    for (int pass = 0; pass < 16; ++pass) {
        // Destroying the roots is enough, since marking and removal both descend to the children.
        for (const auto& o : objects_)
            if (o && !o->transform().parent())
                Destroy(o.get());
        if (pendingObjects_.empty() && pendingComponents_.empty())
            break;
        ProcessDestroys();
    }
    routines_->Clear();
    // Systems go in reverse order of their addition, so a later one can still rely on an earlier
    // one while it is being destroyed.
    while (!systems_.empty())
        systems_.pop_back();
    // Anything still here was created by a destructor above; free it without hooks.
    objects_.clear();
}

GameObject* Scene::CreateGameObject(std::string name, Transform* parent) {
    auto owned = std::unique_ptr<GameObject>(new GameObject(*this, std::move(name)));
    GameObject* o = owned.get();
    // The position in objects_ lets removal find the slot without a search; ProcessDestroys
    // renumbers it after closing gaps.
    o->sceneIndex_ = static_cast<int>(objects_.size());
    objects_.push_back(std::move(owned));
    ++liveObjects_;
    // A parent that belongs to another scene is also passed over, leaving the new object a root.
    if (parent && !parent->gameObject().IsDestroyed() && &parent->gameObject().scene() == this)
        o->transform().SetParent(parent, false);
    return o;
}

void Scene::Register(Component& c) {
    c.sceneIndex_ = static_cast<int>(components_.size());
    components_.push_back(&c);
    startQueue_.push_back(&c);
}

void Scene::MarkDestroyed(GameObject& o) {
    // Keeps liveObjects_ right when a child is destroyed before its parent: with 5 live objects
    // the child brings it to 4, and the parent, skipping that child, to 3.
    if (o.destroyed_)
        return;
    o.destroyed_ = true;
    --liveObjects_;
    Expire(o.life_);
    for (auto& c : o.components_) {
        c->destroyed_ = true;
        Expire(c->life_);
        routines_->StopAll(*c);
    }
    for (Transform* child : o.transform_.children_)
        MarkDestroyed(child->gameObject());
}

void Scene::Destroy(GameObject* object) {
    if (!object || object->destroyed_)
        return;
    if (&object->scene() != this) {
        object->scene().Destroy(object);
        return;
    }
    MarkDestroyed(*object);
    object->queuedForRemoval_ = true;
    // The queue holds just the top object; RemoveObjects collects its children when their turn
    // comes.
    pendingObjects_.push_back(object);
}

void Scene::Destroy(Component* component) {
    if (!component || component->destroyed_)
        return;
    if (&component->scene() != this) {
        component->scene().Destroy(component);
        return;
    }
    component->destroyed_ = true;
    component->destroyedAlone_ = true;
    Expire(component->life_);
    routines_->StopAll(*component);
    component->queuedForRemoval_ = true;
    pendingComponents_.push_back(component);
}

void Scene::Destroy(GameObject* object, float seconds) {
    if (!object || object->destroyed_)
        return;
    // Written as a negation so that NaN, like zero or a negative delay, destroys at once.
    if (!(seconds > 0)) {
        Destroy(object);
        return;
    }
    if (&object->scene() != this) {
        object->scene().Destroy(object, seconds);
        return;
    }
    // Holds a Ref because the object may be gone before its time. The due time is absolute: a
    // delay of 2.5 s requested at 10 s of game time falls due at 12.5 s.
    delayed_.push_back({Ref<GameObject>(object), Time::time() + seconds});
}

GameObject* Scene::FindWithTag(std::string_view tag) const {
    for (const auto& o : objects_)
        if (Searchable(o.get(), false) && o->tag() == tag)
            return o.get();
    return nullptr;
}

std::vector<GameObject*> Scene::FindGameObjectsWithTag(std::string_view tag) const {
    std::vector<GameObject*> out;
    for (const auto& o : objects_)
        if (Searchable(o.get(), false) && o->tag() == tag)
            out.push_back(o.get());
    return out;
}

GameObject* Scene::Find(std::string_view name) const {
    for (const auto& o : objects_)
        if (Searchable(o.get(), false) && o->name() == name)
            return o.get();
    return nullptr;
}

std::vector<GameObject*> Scene::RootObjects() const {
    std::vector<GameObject*> out;
    for (const auto& o : objects_)
        if (o && !o->destroyed_ && !o->transform().parent())
            out.push_back(o.get());
    return out;
}

void Scene::RunStarts() {
    // A Start may add components, which the next pass picks up in the same call. The limit of 8
    // keeps a chain of Starts that each add another component from holding up the frame; what is
    // left stays queued.
    for (int pass = 0; pass < 8 && !startQueue_.empty(); ++pass) {
        std::vector<Component*> batch;
        batch.swap(startQueue_);
        std::vector<Component*> waiting;
        bool started = false;
        for (Component* c : batch) {
            if (!c || c->destroyed_)
                continue;
            if (!c->isActiveAndEnabled()) {
                // Inactive or disabled components stay queued, so their Start runs in the first
                // RunStarts that finds them active.
                waiting.push_back(c);
                continue;
            }
            // Set before the call: a Start that throws is logged and not repeated, and the
            // component still receives its later hooks.
            c->started_ = true;
            started = true;
            Guarded(*c, "Start", [c] { c->Start(); });
        }
        // Components added by those Starts queue behind the ones still waiting.
        waiting.insert(waiting.end(), startQueue_.begin(), startQueue_.end());
        startQueue_.swap(waiting);
        // Those left are all inactive, or were queued without a Start running, so another pass now
        // would gain nothing.
        if (!started)
            break;
    }
}

template <class Hook>
void Scene::ForEachRunning(Hook hook) {
    // Components added meanwhile are not started yet; they wait for the next frame.
    const size_t n = components_.size();
    // Indexing survives the reallocation that a hook causes by adding components. The state is
    // read just before each call, so a component disabled or destroyed by an earlier one in this
    // phase is skipped.
    for (size_t i = 0; i < n; ++i) {
        Component* c = components_[i];
        if (c && c->started_ && !c->destroyed_ && c->enabled_ && c->gameObject_->activeInHierarchy_)
            hook(*c);
    }
}

void Scene::RunFixedStep(float dt) {
    // Starts run here as well as in RunUpdate, so that a component has had its Start before its
    // first FixedUpdate.
    RunStarts();
    ForEachRunning([](Component& c) { Guarded(c, "FixedUpdate", [&c] { c.FixedUpdate(); }); });
    for (size_t i = 0; i < systems_.size(); ++i)
        systems_[i].system->FixedStep(dt);
}

void Scene::RunUpdate() {
    RunStarts();
    ForEachRunning([](Component& c) { Guarded(c, "Update", [&c] { c.Update(); }); });
    for (size_t i = 0; i < systems_.size(); ++i)
        systems_[i].system->Update();
}

void Scene::RunRoutines() {
    routines_->Tick();
}

void Scene::RunLateUpdate() {
    // No RunStarts here: a component added during Update gets no LateUpdate until a later
    // RunStarts has started it.
    ForEachRunning([](Component& c) { Guarded(c, "LateUpdate", [&c] { c.LateUpdate(); }); });
    for (size_t i = 0; i < systems_.size(); ++i)
        systems_[i].system->LateUpdate();
}

void Scene::RunPostLateUpdate() {
    for (size_t i = 0; i < systems_.size(); ++i)
        systems_[i].system->PostLateUpdate();
}

void Scene::RunRender() {
    for (size_t i = 0; i < systems_.size(); ++i)
        systems_[i].system->Render();
}

void Scene::ForgetComponent(Component& c) {
    if (c.sceneIndex_ >= 0) {
        components_[static_cast<size_t>(c.sceneIndex_)] = nullptr;
        c.sceneIndex_ = -1;
        holes_ = true;
    }
    // RunStarts sets started_ as it takes a component off the queue, so a started one need not be
    // searched for.
    if (!c.started_)
        std::erase(startQueue_, &c);
    // A component destroyed by a hook can still be queued when its whole object goes; a pointer
    // left there would dangle in the next pass.
    if (c.queuedForRemoval_)
        NullOut(pendingComponents_, &c);
}

void Scene::RemoveComponent(Component& c) {
    GameObject& o = *c.gameObject_;
    // RemoveObjects has already taken charge of this object and its components.
    if (o.removing_)
        return;
    routines_->StopAll(c);
    if (c.enabledCalled_) {
        // Cleared first, so that OnDisable is not called a second time if the hook leads back
        // here.
        c.enabledCalled_ = false;
        c.OnDisable();
    }
    c.OnDestroy();
    // Repeated because OnDisable or OnDestroy may have started new routines that point to this
    // component.
    routines_->StopAll(c);
    // Systems hear of it after its own hooks but before it is freed, so they can still read it
    // while dropping their references.
    for (size_t i = 0; i < systems_.size(); ++i)
        systems_[i].system->OnComponentDestroyed(c);
    ForgetComponent(c);
    auto& list = o.components_;
    // Removes the object's owning pointer, so this must remain the last use of the component.
    list.erase(
        std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == &c; }));
}

void Scene::RemoveObjects(std::vector<GameObject*> roots) {
    std::vector<GameObject*> all;
    // Each tree in turn, parents before children: first every OnDisable of the tree, then
    // every OnDestroy; the memory goes after all the trees are through.
    auto collect = [&](auto& self, GameObject* o) -> void {
        if (o->removing_)
            return;
        // Marked while collecting, so an object is listed once even if both it and its parent were
        // queued: with the child queued first, the parent's walk skips it.
        o->removing_ = true;
        all.push_back(o);
        for (Transform* child : o->transform_.children_)
            self(self, &child->gameObject());
    };
    for (GameObject* r : roots) {
        if (!r || r->removing_)
            continue;
        const size_t first = all.size();
        collect(collect, r);
        for (size_t k = first; k < all.size(); ++k) {
            GameObject* o = all[k];
            // The component count is read again each turn because a hook may add components to the
            // object.
            for (size_t i = 0; i < o->components_.size(); ++i) {
                Component& c = *o->components_[i];
                routines_->StopAll(c);
                if (c.enabledCalled_) {
                    c.enabledCalled_ = false;
                    c.OnDisable();
                }
            }
        }
        for (size_t k = first; k < all.size(); ++k) {
            GameObject* o = all[k];
            for (size_t i = 0; i < o->components_.size(); ++i)
                o->components_[i]->OnDestroy();
        }
        for (size_t k = first; k < all.size(); ++k) {
            GameObject* o = all[k];
            for (size_t i = 0; i < o->components_.size(); ++i) {
                Component& c = *o->components_[i];
                // OnDestroy may have started routines since the first StopAll; they must end
                // before their owner is freed.
                routines_->StopAll(c);
                for (size_t s = 0; s < systems_.size(); ++s)
                    systems_[s].system->OnComponentDestroyed(c);
            }
            for (size_t s = 0; s < systems_.size(); ++s)
                systems_[s].system->OnGameObjectDestroyed(*o);
        }
    }

    for (GameObject* o : all) {
        Transform* p = o->transform_.parent_;
        // Only a surviving parent needs its child list corrected. This waits until all trees are
        // collected, because a parent may belong to a tree queued after its child's.
        if (p && !p->owner_->removing_)
            o->transform_.Detach();
    }
    // Children first; a destructor never looks at its relatives.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        GameObject* o = *it;
        // Must come before the reset below, which frees the components together with their object.
        for (auto& c : o->components_)
            ForgetComponent(*c);
        if (o->queuedForRemoval_)
            NullOut(pendingObjects_, o);
        // Empties the slot instead of erasing it, since the other objects' sceneIndex_ values
        // still refer to the present layout.
        objects_[static_cast<size_t>(o->sceneIndex_)].reset();
        holes_ = true;
    }
}

void Scene::ProcessDestroys() {
    if (!delayed_.empty()) {
        const double now = Time::time();
        // Due objects are gathered first and destroyed after the erase: Destroy can end routines
        // whose locals' destructors schedule more delayed destruction, which would alter delayed_
        // while it is being walked.
        std::vector<GameObject*> due;
        std::erase_if(delayed_, [&](const Delayed& d) {
            GameObject* o = d.object.get();
            if (!o)
                return true;
            // The slack absorbs rounding in summed frame times: an object due at 1 s goes when the
            // clock reads 0.9999999.
            if (now + 1e-6 < d.due)
                return false;
            due.push_back(o);
            return true;
        });
        for (GameObject* o : due)
            Destroy(o);
    }
    // Each pass works on swapped-out lists, so whatever the closing hooks destroy lands in fresh
    // ones for the next pass. The limit of 64 stops an endless chain of destruction from hanging
    // the frame.
    for (int pass = 0; pass < 64; ++pass) {
        if (pendingComponents_.empty() && pendingObjects_.empty())
            break;
        std::vector<Component*> comps;
        comps.swap(pendingComponents_);
        for (size_t i = 0; i < comps.size(); ++i) {
            if (Component* c = comps[i]) {
                // The pointer has left pendingComponents_ with the swap, so ForgetComponent need
                // not look for it there.
                c->queuedForRemoval_ = false;
                RemoveComponent(*c);
            }
        }
        std::vector<GameObject*> objs;
        objs.swap(pendingObjects_);
        RemoveObjects(std::move(objs));
    }
    if (!pendingComponents_.empty() || !pendingObjects_.empty())
        Log::Warning("Scene '", name_, "': destruction still cascading; the rest goes next frame");
    if (holes_) {
        // Gaps are closed once the removal passes are over. Erasing keeps the relative order, so
        // hooks and searches still follow creation order; an entry at position 2 behind one gap
        // moves to 1 and is renumbered to match.
        std::erase(components_, nullptr);
        for (size_t i = 0; i < components_.size(); ++i)
            components_[i]->sceneIndex_ = static_cast<int>(i);
        std::erase_if(objects_, [](const auto& o) { return o == nullptr; });
        for (size_t i = 0; i < objects_.size(); ++i)
            objects_[i]->sceneIndex_ = static_cast<int>(i);
        holes_ = false;
    }
}

}  // namespace vh

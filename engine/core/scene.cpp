/*
 * Carries a scene's objects and components through their frames, from creation to removal. Objects
 * sit in creation order, while side lists by hook, type and tag spare the frame loop and the
 * searches a full scan. Destruction has two stages: marking expires references and unlists hooks
 * at once, and ProcessDestroys later runs the closing hooks and frees the memory. Until then plain
 * pointers held by a running loop stay valid. Sequence numbers give the order of the side lists,
 * and 0 means not registered.
 */
#include "engine/core/scene.h"

#include <algorithm>
#include <exception>

#include "engine/core/log.h"
#include "engine/core/routine_runner.h"
#include "engine/core/time.h"

namespace vh {
namespace {

// Clears the shared flag while the memory is still there, so holders of the token learn of the
// destruction before the object is freed.
void Expire(const std::shared_ptr<bool>& life) {
    if (life)
        *life = false;
}

// Leaves a null in place of the item, so the other entries keep their positions; readers of these
// lists skip nulls.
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
        // Destroying the roots is enough, as marking goes down to the children. Objects already
        // marked are ignored, so later passes pick up just the new ones.
        for (const auto& o : objects_)
            if (o && !o->transform().parent())
                Destroy(o.get());
        if (pendingObjects_.empty() && pendingComponents_.empty())
            break;
        ProcessDestroys();
    }
    routines_->Clear();
    // Taken from the back one at a time, so a system's destructor can still rely on those that
    // come before it in the list.
    while (!systems_.empty())
        systems_.pop_back();
    // Anything still here was created by a destructor above; free it without hooks.
    objects_.clear();
}

GameObject* Scene::CreateGameObject(std::string name, Transform* parent) {
    auto owned = std::unique_ptr<GameObject>(new GameObject(*this, std::move(name)));
    GameObject* o = owned.get();
    // The slot lets removal find the object without a search and changes when the list is closed
    // up. The sequence number stays fixed while the object is registered and records its creation
    // order.
    o->sceneIndex_ = static_cast<int>(objects_.size());
    o->seq_ = nextObjectSeq_++;
    objects_.push_back(std::move(owned));
    ++liveObjects_;
    // A parent that is destroyed or belongs to another scene is ignored, and the new object
    // becomes a root.
    if (parent && !parent->gameObject().IsDestroyed() && &parent->gameObject().scene() == this)
        o->transform().SetParent(parent, false);
    return o;
}

// One counter serves all scenes, so a slot number stands for the same thing in each of them.
size_t Scene::NextTypeSlot() {
    static size_t next = 0;
    return next++;
}

// The object's number comes first, so members follow object creation and then the order of
// components: (2, 9) sorts before (3, 4). Both numbers must still be set when the key is built.
Scene::MemberKey Scene::KeyOf(const Component& c) {
    return {c.gameObject_->seq_, c.seq_};
}

// Objects are walked in creation order, so keys normally arrive ascending and the hint at the end
// makes each insertion cheap. A component without a number is left out; Register adds it later.
void Scene::FillTypeIndex(TypeIndex& index) const {
    for (const auto& o : objects_) {
        if (!o)
            continue;
        for (const auto& c : o->components_)
            if (c->seq_ != 0 && index.Matches(c.get()))
                index.members.emplace_hint(index.members.end(), KeyOf(*c), c.get());
    }
}

// The sequence number must come first, because the type indexes and the hook lists are keyed by
// it. A null index is skipped.
void Scene::Register(Component& c) {
    c.seq_ = nextComponentSeq_++;
    c.startIndex_ = static_cast<int>(startQueue_.size());
    startQueue_.push_back(&c);
    for (auto& index : typeIndexes_)
        if (index && index->Matches(&c))
            index->members.emplace(KeyOf(c), &c);
    SyncHooks(c);
}

// Does nothing when the component is not in the list, so callers need not check. The edit count
// tells a walk in ForEachRunning that its iterator may be stale.
void Scene::Unlist(Component& c, int hook) {
    const uint8_t bit = static_cast<uint8_t>(1u << hook);
    if (!(c.listed_ & bit))
        return;
    hooks_[hook].erase(c.seq_);
    c.listed_ = static_cast<uint8_t>(c.listed_ & ~bit);
    ++hookEdits_;
}

// Brings the hook lists in line with the component's state, so it has to run after a change to the
// destroyed, enabled or active flags. Hook number 2 uses bit 4 of the masks; a bit in noHook_
// keeps the component out of that list for good or until it is cleared.
void Scene::SyncHooks(Component& c) {
    if (c.seq_ == 0)
        return;
    const bool running = !c.destroyed_ && c.enabled_ && c.gameObject_->activeInHierarchy_;
    for (int hook = 0; hook < kHookCount; ++hook) {
        const uint8_t bit = static_cast<uint8_t>(1u << hook);
        const bool want = running && !(c.noHook_ & bit);
        if (want == bool(c.listed_ & bit))
            continue;
        if (want) {
            auto& list = hooks_[hook];
            // A new component has the highest number and goes to the end. One that was enabled
            // again needs a lookup to get back to its old place in registration order.
            list.emplace_hint(list.empty() || list.rbegin()->first < c.seq_ ? list.end()
                                                                            : list.lower_bound(c.seq_),
                              c.seq_, &c);
            c.listed_ = static_cast<uint8_t>(c.listed_ | bit);
            ++hookEdits_;
        } else {
            Unlist(c, hook);
        }
    }
}

void Scene::AddTagged(GameObject& o) {
    TagList& list = tags_[o.tag_];
    auto& e = list.entries;
    if (e.empty() || e.back().first < o.seq_) {
        o.tagSlot_ = static_cast<int>(e.size());
        e.emplace_back(o.seq_, &o);
        return;
    }
    // An older object takes a tag: it goes to its place by creation order.
    auto at = std::lower_bound(e.begin(), e.end(), o.seq_,
                               [](const auto& entry, uint64_t seq) { return entry.first < seq; });
    const size_t from = static_cast<size_t>(at - e.begin());
    e.insert(at, {o.seq_, &o});
    // Entries behind the insertion moved up by one. With 2, 5 and 9 listed, object 6 takes slot 2
    // and the slot stored in object 9 becomes 3.
    for (size_t i = from; i < e.size(); ++i)
        if (e[i].second)
            e[i].second->tagSlot_ = static_cast<int>(i);
}

// The tag is passed in because Retag calls this when the object already carries its new one.
void Scene::RemoveTagged(GameObject& o, const std::string& tag) {
    auto it = tags_.find(tag);
    if (it == tags_.end() || o.tagSlot_ < 0)
        return;
    TagList& list = it->second;
    auto& e = list.entries;
    const auto slot = static_cast<size_t>(o.tagSlot_);
    o.tagSlot_ = -1;
    if (slot >= e.size() || e[slot].second != &o)
        return;
    // The entry keeps its sequence number, so the binary search in AddTagged still works across
    // holes.
    e[slot].second = nullptr;
    // Closing up waits until twice the holes reach the size plus 32: a list of 100 does it at 66
    // holes. A list shorter than 32 cannot get there and keeps its holes, which bounds the waste
    // and avoids constant renumbering.
    if (++list.holes * 2 < e.size() + 32)
        return;
    std::erase_if(e, [](const auto& entry) { return entry.second == nullptr; });
    list.holes = 0;
    if (e.empty()) {
        tags_.erase(it);
        return;
    }
    for (size_t i = 0; i < e.size(); ++i)
        e[i].second->tagSlot_ = static_cast<int>(i);
}

void Scene::Retag(GameObject& o, const std::string& before) {
    if (o.removing_ || o.seq_ == 0)
        return;
    // "Untagged" has no list of its own; searches for it scan the objects instead.
    if (before != "Untagged")
        RemoveTagged(o, before);
    if (o.tag_ != "Untagged")
        AddTagged(o);
}

// Marks the whole subtree at once but frees nothing. The early return keeps liveObjects_ from
// being lowered twice for an object destroyed before its parent.
void Scene::MarkDestroyed(GameObject& o) {
    if (o.destroyed_)
        return;
    o.destroyed_ = true;
    --liveObjects_;
    Expire(o.life_);
    for (auto& c : o.components_) {
        c->destroyed_ = true;
        Expire(c->life_);
        routines_->StopAll(*c);
        // Works as a removal here, because destroyed_ is already set and the component no longer
        // counts as running.
        SyncHooks(*c);
        for (size_t i = 0; i < systems_.size(); ++i)
            systems_[i].system->OnComponentMarkedDestroyed(*c);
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
    // Only the top object is queued; RemoveObjects gathers its children itself.
    object->queuedForRemoval_ = true;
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
    // Set here and not in MarkDestroyed, so it tells a component destroyed by itself from one that
    // goes with its object.
    component->destroyedAlone_ = true;
    Expire(component->life_);
    SyncHooks(*component);
    for (size_t i = 0; i < systems_.size(); ++i)
        systems_[i].system->OnComponentMarkedDestroyed(*component);
    routines_->StopAll(*component);
    component->queuedForRemoval_ = true;
    pendingComponents_.push_back(component);
}

void Scene::Destroy(GameObject* object, float seconds) {
    if (!object || object->destroyed_)
        return;
    // Written as a negation so that NaN, like zero and negative delays, destroys at once.
    if (!(seconds > 0)) {
        Destroy(object);
        return;
    }
    if (&object->scene() != this) {
        object->scene().Destroy(object, seconds);
        return;
    }
    // The due time is on the game clock: 2.5 seconds asked at 10 falls due at 12.5. The Ref lets
    // the entry lapse if the object is destroyed earlier.
    delayed_.push_back({Ref<GameObject>(object), Time::time() + seconds});
}

GameObject* Scene::FindWithTag(std::string_view tag) const {
    if (tag == "Untagged") {
        for (const auto& o : objects_)
            if (Searchable(o.get(), false) && o->tag() == tag)
                return o.get();
        return nullptr;
    }
    auto it = tags_.find(tag);
    if (it == tags_.end())
        return nullptr;
    // Entries are in creation order, so the oldest match wins. Holes are passed on as null, which
    // Searchable has to refuse.
    for (const auto& [seq, o] : it->second.entries)
        if (Searchable(o, false))
            return o;
    return nullptr;
}

std::vector<GameObject*> Scene::FindGameObjectsWithTag(std::string_view tag) const {
    if (tag == "Untagged")
        return ScanGameObjectsWithTag(tag);
    std::vector<GameObject*> out;
    auto it = tags_.find(tag);
    if (it == tags_.end())
        return out;
    out.reserve(it->second.entries.size() - it->second.holes);
    for (const auto& [seq, o] : it->second.entries)
        if (Searchable(o, false))
            out.push_back(o);
    return out;
}

std::vector<GameObject*> Scene::ScanGameObjectsWithTag(std::string_view tag) const {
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

// Repeats so that components added by a Start get their own Start in the same call, up to 8
// passes; a longer chain goes on at the next call.
void Scene::RunStarts() {
    for (int pass = 0; pass < 8 && !startQueue_.empty(); ++pass) {
        std::vector<Component*> batch;
        // The queue is emptied into a local batch because a Start may register components, which
        // would grow the vector being walked.
        batch.swap(startQueue_);
        std::vector<Component*> waiting;
        bool started = false;
        for (Component* c : batch) {
            if (!c)
                continue;
            c->startIndex_ = -1;
            if (c->destroyed_)
                continue;
            if (!c->isActiveAndEnabled()) {
                waiting.push_back(c);
                continue;
            }
            // Set before the call, so a Start that throws is not tried again.
            c->started_ = true;
            started = true;
            Guarded(*c, "Start", [c] { c->Start(); });
        }
        // Components added by those Starts queue behind the ones still waiting.
        waiting.insert(waiting.end(), startQueue_.begin(), startQueue_.end());
        startQueue_.swap(waiting);
        for (size_t i = 0; i < startQueue_.size(); ++i)
            if (startQueue_[i])
                startQueue_[i]->startIndex_ = static_cast<int>(i);
        // Nothing started means no new components were queued by a Start, and the ones left are
        // waiting to become active; another pass would find the same.
        if (!started)
            break;
    }
}

template <class Hook>
void Scene::ForEachRunning(int list, Hook hook) {
    // In registration order, as the components were added. Components added meanwhile are not
    // started yet; they wait for the next frame. A hook may enable, disable, add or destroy
    // components, this one included: the walk then finds its place again by sequence.
    auto& hooks = hooks_[list];
    // Components registered during the walk get this number or a higher one, so the loop ends
    // before them.
    const uint64_t limit = nextComponentSeq_;
    const uint8_t bit = static_cast<uint8_t>(1u << list);
    for (auto it = hooks.begin(); it != hooks.end() && it->first < limit;) {
        const uint64_t seq = it->first;
        Component* c = it->second;
        // Being listed is not enough: a component still waiting for its Start is in the list too.
        if (!(c->started_ && !c->destroyed_ && c->enabled_ &&
              c->gameObject_->activeInHierarchy_)) {
            ++it;
            continue;
        }
        const uint64_t edits = hookEdits_;
        hook(*c);
        // Component's own empty hook ran: this component has none of its own for this pass.
        if (c->noHook_ & bit)
            Unlist(*c, list);
        // If the hook of number 5 removes number 6, the count has changed and upper_bound(5) lands
        // on 7, where the old iterator could point at an erased node. The count covers all hook
        // lists, so an edit elsewhere costs just a lookup.
        it = edits == hookEdits_ ? std::next(it) : hooks.upper_bound(seq);
    }
}

void Scene::RunFixedStep(float dt) {
    // Starts run first, so a component's Start comes before its first FixedUpdate even when the
    // step precedes Update.
    RunStarts();
    ForEachRunning(kFixedHook,
                   [](Component& c) { Guarded(c, "FixedUpdate", [&c] { c.FixedUpdate(); }); });
    for (size_t i = 0; i < systems_.size(); ++i)
        systems_[i].system->FixedStep(dt);
}

void Scene::RunUpdate() {
    RunStarts();
    ForEachRunning(kUpdateHook, [](Component& c) { Guarded(c, "Update", [&c] { c.Update(); }); });
    for (size_t i = 0; i < systems_.size(); ++i)
        systems_[i].system->Update();
}

void Scene::RunRoutines() {
    routines_->Tick();
}

// No Starts run here: a component added during Update is passed over until a later RunStarts has
// reached it.
void Scene::RunLateUpdate() {
    ForEachRunning(kLateHook,
                   [](Component& c) { Guarded(c, "LateUpdate", [&c] { c.LateUpdate(); }); });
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

// Takes the component out of every list that holds a plain pointer to it, and must run before it
// is freed. A second call does nothing, as the number is then 0.
void Scene::ForgetComponent(Component& c) {
    if (c.seq_ == 0)
        return;
    for (int hook = 0; hook < kHookCount; ++hook)
        Unlist(c, hook);
    if (!typeIndexes_.empty()) {
        // Built before seq_ is cleared, or the entry could not be found.
        const MemberKey key = KeyOf(c);
        for (auto& index : typeIndexes_)
            if (index)
                index->members.erase(key);
    }
    c.seq_ = 0;
    if (c.startIndex_ >= 0) {
        const auto i = static_cast<size_t>(c.startIndex_);
        if (i < startQueue_.size() && startQueue_[i] == &c)
            startQueue_[i] = nullptr;
        else
            std::replace(startQueue_.begin(), startQueue_.end(), &c, static_cast<Component*>(nullptr));
        c.startIndex_ = -1;
    }
    if (c.queuedForRemoval_)
        NullOut(pendingComponents_, &c);
}

void Scene::ForgetObject(GameObject& o) {
    if (o.tag_ != "Untagged")
        RemoveTagged(o, o.tag_);
    o.seq_ = 0;
}

void Scene::RemoveComponent(Component& c) {
    GameObject& o = *c.gameObject_;
    // The object is already being taken down, and RemoveObjects runs the hooks of its components.
    if (o.removing_)
        return;
    routines_->StopAll(c);
    if (c.enabledCalled_) {
        c.enabledCalled_ = false;
        c.OnDisable();
    }
    c.OnDestroy();
    // Stopped a second time because OnDisable or OnDestroy may have started a routine, which would
    // outlive its owner.
    routines_->StopAll(c);
    for (size_t i = 0; i < systems_.size(); ++i)
        systems_[i].system->OnComponentDestroyed(c);
    ForgetComponent(c);
    auto& list = o.components_;
    // This frees the component, so c must not be used afterwards.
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
        o->removing_ = true;
        all.push_back(o);
        for (Transform* child : o->transform_.children_)
            self(self, &child->gameObject());
    };
    for (GameObject* r : roots) {
        if (!r || r->removing_)
            continue;
        // Marks where this tree begins in the shared list. With root A holding B, then root C, the
        // list is A, B, C and first is 0, then 2.
        const size_t first = all.size();
        collect(collect, r);
        for (size_t k = first; k < all.size(); ++k) {
            GameObject* o = all[k];
            // Walked by index, since a hook may add components and make the vector reallocate.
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
        // A parent that is going too needs no detaching; a surviving one must not keep a pointer
        // to the freed child.
        if (p && !p->owner_->removing_)
            o->transform_.Detach();
    }
    // Children first; a destructor never looks at its relatives.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        GameObject* o = *it;
        // Components go before the object, because their keys use the object's seq_, which
        // ForgetObject sets to 0.
        for (auto& c : o->components_)
            ForgetComponent(*c);
        if (o->queuedForRemoval_)
            NullOut(pendingObjects_, o);
        ForgetObject(*o);
        // Frees the object but leaves its slot empty, so the sceneIndex_ of the others stays valid
        // until ProcessDestroys closes the gaps.
        objects_[static_cast<size_t>(o->sceneIndex_)].reset();
        ++objectHoles_;
    }
}

void Scene::ProcessDestroys() {
    if (!delayed_.empty()) {
        const double now = Time::time();
        std::vector<GameObject*> due;
        std::erase_if(delayed_, [&](const Delayed& d) {
            GameObject* o = d.object.get();
            if (!o)
                return true;
            // The small margin absorbs rounding: an entry due at 12.5 already goes at 12.4999995.
            if (now + 1e-6 < d.due)
                return false;
            due.push_back(o);
            return true;
        });
        // Done after the sweep, because Destroy calls into the systems, which may change delayed_.
        // Nothing has been freed yet, so the pointers hold, and an object already marked along
        // with its parent is ignored.
        for (GameObject* o : due)
            Destroy(o);
    }
    // Closing hooks may destroy more, which lands in the emptied queues for the next pass. The cap
    // keeps hooks that go on creating and destroying from holding the frame forever.
    for (int pass = 0; pass < 64; ++pass) {
        if (pendingComponents_.empty() && pendingObjects_.empty())
            break;
        std::vector<Component*> comps;
        comps.swap(pendingComponents_);
        for (size_t i = 0; i < comps.size(); ++i) {
            if (Component* c = comps[i]) {
                // It has left the pending list, so ForgetComponent need not search for it there.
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
    // The removed objects' slots are closed up, in order, once they are a good part of the
    // list: the cost of a removal stays constant however many objects remain.
    if (objectHoles_ > 0 && objectHoles_ * 4 >= objects_.size()) {
        std::erase_if(objects_, [](const auto& o) { return o == nullptr; });
        for (size_t i = 0; i < objects_.size(); ++i)
            objects_[i]->sceneIndex_ = static_cast<int>(i);
        objectHoles_ = 0;
    }
}

}  // namespace vh

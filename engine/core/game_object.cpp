#include "engine/core/game_object.h"

#include "engine/core/log.h"
#include "engine/core/routine_runner.h"
#include "engine/core/scene.h"

namespace vh {

GameObject::GameObject(Scene& scene, std::string name)
    : scene_(&scene), name_(std::move(name)), transform_(*this) {}

GameObject::~GameObject() {
    // Newest first, so a component can still reach the ones it was added after.
    while (!components_.empty())
        components_.pop_back();
}

void GameObject::SetLayer(int layer) {
    if (layer < 0 || layer > 31) {
        Log::Warning("Layer ", layer, " refused for '", name_, "': layers are 0 to 31");
        return;
    }
    if (layer == layer_)
        return;
    layer_ = layer;
    if (Transform::Watcher* w = transform_.watcher())
        w->LayerChanged(transform_);
}

void GameObject::SetTag(std::string tag) {
    if (tag == tag_)
        return;
    std::string before = std::move(tag_);
    tag_ = std::move(tag);
    scene_->Retag(*this, before);
}

std::shared_ptr<const bool> GameObject::lifeToken() const {
    if (!life_)
        life_ = std::make_shared<bool>(!destroyed_);
    return life_;
}

void GameObject::SetActive(bool active) {
    if (activeSelf_ == active || removing_)
        return;
    activeSelf_ = active;
    RefreshActive();
}

void GameObject::RefreshActive() {
    const Transform* p = transform_.parent();
    bool now = activeSelf_ && (!p || p->gameObject().activeInHierarchy_);
    if (now == activeInHierarchy_)
        return;
    activeInHierarchy_ = now;
    for (auto& c : components_)
        scene_->SyncHooks(*c);
    // Hooks may add components or move children: walk what was there when this began.
    const size_t n = components_.size();
    for (size_t i = 0; i < n && i < components_.size(); ++i) {
        Component& c = *components_[i];
        if (c.destroyed_ || !c.awoken_)
            continue;
        if (now) {
            if (c.enabled_ && !c.enabledCalled_ && activeInHierarchy_) {
                c.enabledCalled_ = true;
                c.OnEnable();
            }
        } else {
            scene_->routines().StopAll(c);
            if (c.enabledCalled_) {
                c.enabledCalled_ = false;
                c.OnDisable();
            }
        }
    }
    std::vector<Transform*> children = transform_.children_;
    for (Transform* child : children) {
        if (child->parent_ == &transform_)
            child->gameObject().RefreshActive();
    }
}

void GameObject::Attach(std::unique_ptr<Component> owned) {
    Component& c = *owned;
    c.gameObject_ = this;
    components_.push_back(std::move(owned));
    scene_->Register(c);
    c.awoken_ = true;
    c.Awake();
    if (!c.destroyed_ && c.enabled_ && activeInHierarchy_ && !c.enabledCalled_) {
        c.enabledCalled_ = true;
        c.OnEnable();
    }
}

}  // namespace vh

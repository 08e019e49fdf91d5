#pragma once
// TweenSystem: the scene system that advances a scene's tweens after every LateUpdate. Added
// to a scene on its first tween; game code uses Tweens, not this class.

#include <memory>
#include <vector>

#include "engine/core/scene_system.h"
#include "engine/tween/tween.h"

namespace vh {

namespace detail {
struct TweenState {
    GameObject* owner = nullptr;  // nullptr for plain numbers
    std::shared_ptr<const bool> ownerAlive;
    const void* target = nullptr;
    std::function<void(float)> apply;  // eased progress 0..1 -> the property
    double duration = 0;
    double elapsed = 0;
    Ease ease = Ease::Linear;
    TweenLoop loop = TweenLoop::Once;
    bool realTime = false;
    bool done = false;
    std::function<void()> onComplete;

    bool OwnerGone() const { return owner && (!ownerAlive || !*ownerAlive); }
    // The progress (before easing) after `elapsed` seconds, and whether the tween is over.
    float Position(bool* finished) const;
};
}  // namespace detail

class TweenSystem : public SceneSystem {
  public:
    TweenSystem();
    ~TweenSystem() override;

    Tween Add(std::shared_ptr<detail::TweenState> state);
    // Kills matching tweens; returns how many.
    int Kill(const GameObject* owner, const void* target, bool complete);
    bool Has(const GameObject* owner, const void* target) const;
    int count() const;

    void PostLateUpdate() override;
    void OnGameObjectDestroyed(GameObject& object) override;

    // Every tween system alive, for the searches by target.
    static const std::vector<TweenSystem*>& All();
    static void Finish(detail::TweenState& s, bool complete);

  private:
    std::vector<std::shared_ptr<detail::TweenState>> tweens_;
};

}  // namespace vh

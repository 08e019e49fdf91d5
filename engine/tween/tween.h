#pragma once
// Tweens: values that glide from where they are to a target over a duration: an object's
// position or scale, an opacity (any float reached through a getter and a setter), or a plain
// number. Each tween belongs to a scene (its TweenSystem) and advances once per frame after
// every LateUpdate, on game time (stops while the time scale is 0) or on real time.
//
//   Tweens::Scale(t, {1, 1, 1}, 0.2f).SetRealTime().OnComplete([] { ... });
//   Tweens::MoveY(t, y + 0.5f, 1.0f).SetEase(Ease::SineInOut).SetLoop(TweenLoop::Forever);
//
// The start value is read when the tween is created. Loops: Once (to the target), PingPong
// (to the target and back once; the duration is per leg, so it takes twice as long) and
// Forever (back and forth endlessly, never completing). A tween stops silently, without its
// completion callback, when its owner object is destroyed. Main thread only.

#include <functional>
#include <memory>

#include "engine/core/math.h"
#include "engine/tween/ease.h"

namespace vh {

class GameObject;
class Scene;
class Transform;

enum class TweenLoop { Once, PingPong, Forever };

namespace detail {
struct TweenState;
}

// A handle on one tween; its setters are meant to be chained right after creation. A handle
// of a finished or killed tween does nothing.
class Tween {
  public:
    Tween() = default;
    Tween& SetEase(Ease ease);
    Tween& SetLoop(TweenLoop loop);
    // Real time: runs at the same speed whatever the time scale, also while it is 0.
    Tween& SetRealTime(bool realTime = true);
    // Called once when the tween reaches its end (never for Forever, nor after a silent stop).
    Tween& OnComplete(std::function<void()> callback);
    // True until the tween completes or is killed.
    bool IsActive() const;
    // Stops the tween; with `complete` it first jumps to its end value and completes.
    void Kill(bool complete = false);

  private:
    friend class Tweens;
    friend class TweenSystem;
    explicit Tween(std::shared_ptr<detail::TweenState> s) : state_(std::move(s)) {}
    std::weak_ptr<detail::TweenState> state_;
};

class Tweens {
  public:
    // World position of `t` to `to`.
    static Tween Move(Transform& t, Vec3 to, float duration);
    // World height (y) of `t` to `y`, leaving x and z free to change meanwhile.
    static Tween MoveY(Transform& t, float y, float duration);
    static Tween LocalMove(Transform& t, Vec3 to, float duration);
    // Local scale of `t` to `to`.
    static Tween Scale(Transform& t, Vec3 to, float duration);
    // Any float property of a component of `owner` (an opacity, a fill amount): `get` is read
    // once for the start value, `set` receives each new value. `target` names the property's
    // holder for KillTarget/IsTweening (a CanvasGroup, say); the tween also stops with `owner`.
    static Tween Float(GameObject& owner, const void* target, std::function<float()> get,
                       std::function<void(float)> set, float to, float duration);
    // A float field of a component of `owner` (CanvasGroup::alpha, say), read for the start
    // value and written each frame. `target` defaults to the field itself.
    static Tween Float(GameObject& owner, float& field, float to, float duration,
                       const void* target = nullptr);
    // A plain number from `from` to `to`, reported to `onUpdate` each frame; lives in `scene`.
    static Tween Value(Scene& scene, float from, float to, float duration,
                       std::function<void(float)> onUpdate);

    // Stops every tween whose owner is `object` (its transform's tweens and every Float
    // tween given that owner); returns how many. With `complete` each first completes.
    static int KillAll(GameObject& object, bool complete = false);
    // Stops every tween whose target is `target` (a Transform for its tweens, the holder
    // given to Float).
    static int KillTarget(const void* target, bool complete = false);
    static bool IsTweening(const GameObject& object);
    static bool IsTweening(const void* target);
};

}  // namespace vh

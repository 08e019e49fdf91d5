/*
 * Animates values over time. The Tweens functions record a start value and wrap the write in a
 * closure that takes progress; Start stores it as shared state in the scene's TweenSystem and
 * returns a weak handle. Once per frame PostLateUpdate advances the elapsed time, turns it into a
 * position, eases that and calls the closure. Ending a tween only sets its done flag; the state
 * leaves the list at the end of PostLateUpdate, so callbacks may start or kill tweens while a loop
 * runs.
 */
#include "engine/tween/tween.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/tween/tween_system.h"

namespace vh {
namespace {

// Lists the live systems of all scenes, so that a target can be searched for without knowing its
// scene.
std::vector<TweenSystem*>& Systems() {
    static std::vector<TweenSystem*> all;
    return all;
}

Vec3 LerpUnclamped(Vec3 a, Vec3 b, float t) {
    return a + (b - a) * t;
}

Tween Start(Scene& scene, GameObject* owner, const void* target, std::function<void(float)> apply,
            float duration) {
    // Nothing is applied here: even a tween of zero duration first writes its value in
    // PostLateUpdate, or when it is killed with complete set.
    auto s = std::make_shared<detail::TweenState>();
    s->owner = owner;
    if (owner)
        s->ownerAlive = owner->lifeToken();
    s->target = target;
    s->apply = std::move(apply);
    s->duration = duration > 0 ? duration : 0;
    return scene.AddSystem<TweenSystem>().Add(std::move(s));
}

// Registers both the object as owner and the transform as target, so either one finds the tween
// later.
Tween TransformTween(Transform& t, std::function<void(float)> apply, float duration) {
    GameObject& o = t.gameObject();
    return Start(o.scene(), &o, &t, std::move(apply), duration);
}

}  // namespace

float detail::TweenState::Position(bool* finished) const {
    *finished = false;
    // Handled apart to avoid dividing by zero. Once jumps to the end, PingPong finishes at the
    // start value, and Forever rests at the start without finishing.
    if (duration <= 0) {
        if (loop == TweenLoop::Once) {
            *finished = true;
            return 1;
        }
        *finished = loop == TweenLoop::PingPong;
        return 0;
    }
    const double legs = elapsed / duration;  // 0..1 out, 1..2 back
    switch (loop) {
        case TweenLoop::Once:
            if (legs >= 1)
                *finished = true;
            return static_cast<float>(std::min(legs, 1.0));
        case TweenLoop::PingPong:
            if (legs >= 2) {
                *finished = true;
                return 0;
            }
            // With a duration of 2, an elapsed time of 3 gives 1.5 legs and so position 0.5,
            // halfway back.
            return static_cast<float>(legs <= 1 ? legs : 2 - legs);
        case TweenLoop::Forever: {
            // The remainder folds any elapsed time into one out-and-back trip: 2.5 legs become
            // 0.5.
            double phase = std::fmod(legs, 2.0);
            return static_cast<float>(phase <= 1 ? phase : 2 - phase);
        }
    }
    return 0;
}

// --- Tween handle ---

Tween& Tween::SetEase(Ease ease) {
    // Once the system has dropped the state the lock fails, and this and the other setters do
    // nothing but return the handle for chaining.
    if (auto s = state_.lock())
        s->ease = ease;
    return *this;
}
Tween& Tween::SetLoop(TweenLoop loop) {
    if (auto s = state_.lock())
        s->loop = loop;
    return *this;
}
Tween& Tween::SetRealTime(bool realTime) {
    if (auto s = state_.lock())
        s->realTime = realTime;
    return *this;
}
Tween& Tween::OnComplete(std::function<void()> callback) {
    if (auto s = state_.lock())
        s->onComplete = std::move(callback);
    return *this;
}
bool Tween::IsActive() const {
    auto s = state_.lock();
    return s && !s->done;
}
void Tween::Kill(bool complete) {
    if (auto s = state_.lock())
        TweenSystem::Finish(*s, complete);
}

// --- Tweens ---

Tween Tweens::Move(Transform& t, Vec3 to, float duration) {
    // The start is read now, not on the first frame, so a move made in between is overwritten.
    Vec3 from = t.position();
    return TransformTween(
        t, [&t, from, to](float p) { t.SetPosition(LerpUnclamped(from, to, p)); }, duration);
}

Tween Tweens::MoveY(Transform& t, float y, float duration) {
    float from = t.position().y;
    return TransformTween(
        t,
        [&t, from, y](float p) {
            // Reads the position afresh on each step, so that other code can move x and z
            // meanwhile. From 2 to 6, progress 0.25 gives y = 3.
            Vec3 now = t.position();
            now.y = from + (y - from) * p;
            t.SetPosition(now);
        },
        duration);
}

Tween Tweens::LocalMove(Transform& t, Vec3 to, float duration) {
    Vec3 from = t.localPosition();
    return TransformTween(
        t, [&t, from, to](float p) { t.SetLocalPosition(LerpUnclamped(from, to, p)); }, duration);
}

Tween Tweens::Scale(Transform& t, Vec3 to, float duration) {
    Vec3 from = t.localScale();
    return TransformTween(
        t, [&t, from, to](float p) { t.SetLocalScale(LerpUnclamped(from, to, p)); }, duration);
}

Tween Tweens::Float(GameObject& owner, const void* target, std::function<float()> get,
                    std::function<void(float)> set, float to, float duration) {
    // The getter runs only this once; without one the tween starts from 0.
    float from = get ? get() : 0.0f;
    return Start(
        owner.scene(), &owner, target,
        [set = std::move(set), from, to](float p) {
            if (set)
                set(from + (to - from) * p);
        },
        duration);
}

Tween Tweens::Float(GameObject& owner, float& field, float to, float duration, const void* target) {
    // The field is written through this pointer, so it must stay in place while the tween runs.
    // Its address is also the default target.
    float* f = &field;
    return Float(
        owner, target ? target : f, [f] { return *f; }, [f](float v) { *f = v; }, to, duration);
}

Tween Tweens::Value(Scene& scene, float from, float to, float duration,
                    std::function<void(float)> onUpdate) {
    // With neither owner nor target, KillAll and KillTarget cannot match this tween; it is stopped
    // through its handle.
    return Start(
        scene, nullptr, nullptr,
        [f = std::move(onUpdate), from, to](float p) {
            if (f)
                f(from + (to - from) * p);
        },
        duration);
}

int Tweens::KillAll(GameObject& object, bool complete) {
    TweenSystem* s = object.scene().GetSystem<TweenSystem>();
    return s ? s->Kill(&object, nullptr, complete) : 0;
}

int Tweens::KillTarget(const void* target, bool complete) {
    if (!target)
        return 0;
    int n = 0;
    // Works on a copy because a completion callback may start a tween in a scene without a system,
    // which changes the shared list.
    std::vector<TweenSystem*> systems = TweenSystem::All();
    for (TweenSystem* s : systems)
        n += s->Kill(nullptr, target, complete);
    return n;
}

bool Tweens::IsTweening(const GameObject& object) {
    TweenSystem* s = object.scene().GetSystem<TweenSystem>();
    return s && s->Has(&object, nullptr);
}

bool Tweens::IsTweening(const void* target) {
    if (!target)
        return false;
    for (TweenSystem* s : TweenSystem::All())
        if (s->Has(nullptr, target))
            return true;
    return false;
}

// --- TweenSystem ---

TweenSystem::TweenSystem() {
    Systems().push_back(this);
}

TweenSystem::~TweenSystem() {
    // Handles must read as inactive even if someone still holds a state.
    for (auto& t : tweens_)
        t->done = true;
    std::erase(Systems(), this);
}

const std::vector<TweenSystem*>& TweenSystem::All() {
    return Systems();
}

Tween TweenSystem::Add(std::shared_ptr<detail::TweenState> state) {
    // The handle is made first, as the move below empties the pointer.
    Tween handle(state);
    tweens_.push_back(std::move(state));
    return handle;
}

void TweenSystem::Finish(detail::TweenState& s, bool complete) {
    if (s.done)
        return;
    // Set before any callback runs, so that a nested Kill of the same tween returns at once and
    // completion happens only once.
    s.done = true;
    if (!complete || s.OwnerGone())
        return;
    // The end value: the target, or the start again for a ping-pong.
    s.apply(Evaluate(s.ease, s.loop == TweenLoop::PingPong ? 0.0f : 1.0f));
    if (s.onComplete) {
        // Run from a local, so the function stays alive if it sets a new callback on its own
        // tween.
        auto callback = std::move(s.onComplete);
        callback();
    }
}

int TweenSystem::Kill(const GameObject* owner, const void* target, bool complete) {
    int n = 0;
    // Tweens added by completion callbacks lie beyond this count and are not killed.
    const size_t count = tweens_.size();
    for (size_t i = 0; i < count && i < tweens_.size(); ++i) {
        // Holds the state itself, because a callback that adds a tween may reallocate the list.
        std::shared_ptr<detail::TweenState> t = tweens_[i];
        if (t->done)
            continue;
        // Either match is enough, and a null argument matches nothing.
        if ((owner && t->owner == owner) || (target && t->target == target)) {
            Finish(*t, complete);
            ++n;
        }
    }
    return n;
}

bool TweenSystem::Has(const GameObject* owner, const void* target) const {
    return std::any_of(tweens_.begin(), tweens_.end(), [&](const auto& t) {
        return !t->done && !t->OwnerGone() &&
               ((owner && t->owner == owner) || (target && t->target == target));
    });
}

int TweenSystem::count() const {
    return static_cast<int>(
        std::count_if(tweens_.begin(), tweens_.end(), [](const auto& t) { return !t->done; }));
}

void TweenSystem::PostLateUpdate() {
    const double gameDt = Time::deltaTime();
    const double realDt = Time::unscaledDeltaTime();
    // Tweens started by completion callbacks begin with the next frame.
    const size_t n = tweens_.size();
    for (size_t i = 0; i < n; ++i) {
        std::shared_ptr<detail::TweenState> t = tweens_[i];
        if (t->done)
            continue;
        if (t->OwnerGone()) {
            t->done = true;
            continue;
        }
        t->elapsed += t->realTime ? realDt : gameDt;
        bool finished = false;
        float p = t->Position(&finished);
        t->apply(Evaluate(t->ease, p));
        // The apply call may itself have killed the tween, in which case its callback must not run
        // here.
        if (finished && !t->done) {
            t->done = true;
            if (t->onComplete) {
                auto callback = std::move(t->onComplete);
                callback();
            }
        }
    }
    // The list shrinks only here, after the loop, so the indices above stay valid.
    std::erase_if(tweens_, [](const auto& t) { return t->done; });
}

// Only marks the tweens, since this may happen inside the update loop; no end value is applied and
// no completion callback runs.
void TweenSystem::OnGameObjectDestroyed(GameObject& object) {
    for (auto& t : tweens_)
        if (t->owner == &object)
            t->done = true;
}

}  // namespace vh

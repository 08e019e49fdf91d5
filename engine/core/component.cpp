#include "engine/core/component.h"

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/routine_runner.h"
#include "engine/core/scene.h"

namespace vh {

Component::~Component() = default;

Transform& Component::transform() const {
    return gameObject_->transform();
}
Scene& Component::scene() const {
    return gameObject_->scene();
}

bool Component::isActiveAndEnabled() const {
    return enabled_ && !destroyed_ && gameObject_ && gameObject_->activeInHierarchy();
}

void Component::SetEnabled(bool enabled) {
    if (enabled_ == enabled || destroyed_)
        return;
    enabled_ = enabled;
    if (!gameObject_)
        return;
    scene().SyncHooks(*this);
    if (!gameObject_->activeInHierarchy())
        return;
    if (enabled && !enabledCalled_) {
        enabledCalled_ = true;
        OnEnable();
    } else if (!enabled && enabledCalled_) {
        enabledCalled_ = false;
        OnDisable();
    }
}

std::shared_ptr<const bool> Component::lifeToken() const {
    if (!life_)
        life_ = std::make_shared<bool>(!destroyed_);
    return life_;
}

RoutineId Component::StartRoutine(std::string name, Routine routine) {
    if (destroyed_ || !gameObject_ || !gameObject_->activeInHierarchy()) {
        Log::Warning("Routine '", name, "' not started: '",
                     gameObject_ ? gameObject_->name() : std::string("?"),
                     "' is inactive or destroyed");
        return {};
    }
    return scene().routines().Start(*this, std::move(name), std::move(routine));
}

void Component::StopRoutine(std::string_view name) {
    scene().routines().Stop(*this, name);
}
void Component::StopRoutine(RoutineId id) {
    scene().routines().Stop(*this, id);
}
void Component::StopAllRoutines() {
    scene().routines().StopAll(*this);
}
bool Component::IsRoutineRunning(std::string_view name) const {
    return scene().routines().IsRunning(*this, name);
}
bool Component::IsRoutineRunning(RoutineId id) const {
    return scene().routines().IsRunning(*this, id);
}

}  // namespace vh

#include "engine/core/time.h"

namespace vh {

Time::State& Time::state() {
    static State s;
    return s;
}

float Time::deltaTime() {
    const State& s = state();
    return s.inFixedStep ? s.fixedDeltaTime : s.deltaTime;
}
float Time::unscaledDeltaTime() {
    return state().unscaledDeltaTime;
}
float Time::fixedDeltaTime() {
    return state().fixedDeltaTime;
}
double Time::time() {
    const State& s = state();
    return s.inFixedStep ? s.fixedTime : s.time;
}
double Time::unscaledTime() {
    return state().unscaledTime;
}
int64_t Time::frameCount() {
    return state().frameCount;
}
bool Time::inFixedTimeStep() {
    return state().inFixedStep;
}
float Time::timeScale() {
    return state().timeScale;
}
void Time::SetTimeScale(float scale) {
    state().timeScale = scale > 0 ? scale : 0.0f;
}
float Time::maximumDeltaTime() {
    return state().maximumDeltaTime;
}
void Time::SetMaximumDeltaTime(float seconds) {
    if (seconds > 0)
        state().maximumDeltaTime = seconds;
}

}  // namespace vh

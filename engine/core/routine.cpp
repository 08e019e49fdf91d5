/*
 * Turns an awaited wait into a record that can be polled once per frame. The await_transform
 * overloads work out a deadline or carry a predicate, the awaiter stores that through Set along
 * with the suspended coroutine's handle, and Ready decides from the record whether the handle may
 * be resumed. Deadlines are absolute clock readings taken when the co_await is evaluated, so
 * nothing is counted down.
 */
#include "engine/core/routine.h"

#include "engine/core/time.h"

namespace vh {
namespace detail {

// Guards the comparison of accumulated float frame times against a deadline, so that ten
// frames of 0.1 s satisfy a wait of 1 s.
constexpr double kTimeSlack = 1e-6;

bool RoutineWait::Ready() const {
    if (!leaf || kind == Kind::None)
        return false;
    // Set stamped the frame of suspension: a wait begun in frame 7 is first considered in frame 8,
    // even one of zero seconds.
    if (Time::frameCount() <= frame)
        return false;
    switch (kind) {
        case Kind::GameTime:
            return Time::time() + kTimeSlack >= until;
        case Kind::RealTime:
            return Time::unscaledTime() + kTimeSlack >= until;
        case Kind::Frame:
            return true;
        case Kind::Predicate:
            // An empty predicate suspends in await_ready but passes here, so it costs one frame.
            return !predicate || predicate();
        case Kind::Task:
            return task && task->done;
        case Kind::None:
            break;
    }
    return false;
}

// Wipes what the previous wait left behind. The awaiters fill in until, predicate or task after
// this call; done earlier, their values would be lost.
void RoutineWait::Set(Kind k, std::coroutine_handle<> h) {
    kind = k;
    leaf = h;
    frame = Time::frameCount();
    until = 0;
    predicate = nullptr;
    task.reset();
}

void RoutineWait::Clear() {
    kind = Kind::None;
    leaf = {};
    predicate = nullptr;
    task.reset();
}

}  // namespace detail

using Kind = detail::RoutineWait::Kind;

Routine::promise_type::WaitAwaiter Routine::promise_type::await_transform(WaitForSeconds w) {
    return {wait, Kind::GameTime, Time::time() + w.seconds, nullptr};
}
Routine::promise_type::WaitAwaiter Routine::promise_type::await_transform(
    WaitForSecondsRealtime w) {
    return {wait, Kind::RealTime, Time::unscaledTime() + w.seconds, nullptr};
}
Routine::promise_type::WaitAwaiter Routine::promise_type::await_transform(NextFrame) {
    return {wait, Kind::Frame, 0, nullptr};
}
Routine::promise_type::WaitAwaiter Routine::promise_type::await_transform(WaitUntil w) {
    return {wait, Kind::Predicate, 0, std::move(w.predicate)};
}

}  // namespace vh

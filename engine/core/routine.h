#pragma once
// Routine: a cooperative step-by-step behaviour written as a C++20 coroutine and owned by a
// component (Component::StartRoutine). It runs on the main thread, between Update and
// LateUpdate, and only ever pauses at a co_await:
//
//   Routine Blink(Renderer* r) {
//       for (;;) {
//           co_await WaitForSeconds{0.5f};          // game time: stands still at time scale 0
//           r->SetVisible(!r->visible());
//           co_await WaitForSecondsRealtime{0.1f};  // real time
//           co_await NextFrame{};                   // the next frame
//           co_await WaitUntil{[&] { return ready; }};
//           int n = co_await someTask;              // a Task<int> completed later
//           co_await OtherRoutine();                // runs a nested routine to its end
//       }
//   }
//
// Starting a routine runs it at once up to its first wait. A wait that is not already
// satisfied ends no earlier than the next frame. A routine ends when its body returns, when it
// is stopped, or when its owner component or object is destroyed or deactivated; its frame is
// then destroyed (locals' destructors run) and it is never resumed again. An exception that
// escapes a routine ends that routine and is logged; it never reaches other components.
//
// Only the waits above may be awaited inside a routine: anything else could resume it outside
// the frame loop.
//
// Write routines as member or free functions taking their inputs by value or pointer. A
// coroutine lambda keeps its captures in the lambda object, not in the routine's frame: call
// only a lambda that outlives the routine (a named local or member), never a temporary one.

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "engine/core/task.h"

namespace vh {

// Waits `seconds` of game time (scaled; frozen while the time scale is 0).
struct WaitForSeconds {
    float seconds = 0;
};
// Waits `seconds` of real time, whatever the time scale.
struct WaitForSecondsRealtime {
    float seconds = 0;
};
// Waits for the next frame.
struct NextFrame {};
// Waits until `predicate` returns true; checked once per frame (and at once when awaited).
struct WaitUntil {
    std::function<bool()> predicate;
};

namespace detail {

// What the innermost running routine of one started routine waits for.
struct RoutineWait {
    enum class Kind { None, GameTime, RealTime, Frame, Predicate, Task };
    Kind kind = Kind::None;
    double until = 0;
    int64_t frame = 0;
    std::function<bool()> predicate;
    std::shared_ptr<TaskStateBase> task;
    std::coroutine_handle<> leaf;  // the coroutine to resume when the wait is over

    bool Ready() const;
    void Set(Kind k, std::coroutine_handle<> h);
    void Clear();
};

}  // namespace detail

class Routine {
  public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct promise_type {
        detail::RoutineWait* wait = nullptr;   // shared by the whole nest of routines
        std::coroutine_handle<> continuation;  // the routine awaiting this one, if any
        std::exception_ptr error;

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        auto final_suspend() noexcept {
            struct Final {
                bool await_ready() noexcept { return false; }
                std::coroutine_handle<> await_suspend(Handle h) noexcept {
                    auto next = h.promise().continuation;
                    return next ? next : std::noop_coroutine();
                }
                void await_resume() noexcept {}
            };
            return Final{};
        }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }

        struct WaitAwaiter {
            detail::RoutineWait* wait;
            detail::RoutineWait::Kind kind;
            double until;
            std::function<bool()> predicate;
            bool await_ready() const {
                return kind == detail::RoutineWait::Kind::Predicate && predicate && predicate();
            }
            void await_suspend(std::coroutine_handle<> h) {
                wait->Set(kind, h);
                wait->until = until;
                wait->predicate = std::move(predicate);
            }
            void await_resume() const {}
        };
        WaitAwaiter await_transform(WaitForSeconds w);
        WaitAwaiter await_transform(WaitForSecondsRealtime w);
        WaitAwaiter await_transform(NextFrame);
        WaitAwaiter await_transform(WaitUntil w);

        template <class T>
        auto await_transform(const Task<T>& task) {
            struct TaskAwaiter {
                detail::RoutineWait* wait;
                std::shared_ptr<detail::TaskState<T>> state;
                bool await_ready() const { return state && state->done; }
                // An empty Task never completes: the routine waits until it is stopped.
                void await_suspend(std::coroutine_handle<> h) {
                    wait->Set(detail::RoutineWait::Kind::Task, h);
                    wait->task = state;
                }
                T await_resume() const {
                    if constexpr (!std::is_void_v<T>)
                        return *state->value;
                }
            };
            return TaskAwaiter{wait, task.state()};
        }
        template <class T>
        auto await_transform(Task<T>&& task) {
            return await_transform(static_cast<const Task<T>&>(task));
        }
        Routine& await_transform(Routine& r) { return r; }
        Routine&& await_transform(Routine&& r) { return std::move(r); }
    };

    Routine() = default;
    Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            Reset();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    bool valid() const { return static_cast<bool>(handle_); }
    bool done() const { return !handle_ || handle_.done(); }

    // Awaiting a routine inside another runs it to its end before the outer one goes on.
    bool await_ready() const noexcept { return !handle_ || handle_.done(); }
    std::coroutine_handle<> await_suspend(Handle outer) noexcept {
        handle_.promise().wait = outer.promise().wait;
        handle_.promise().continuation = outer;
        return handle_;
    }
    void await_resume() const {
        if (handle_ && handle_.promise().error)
            std::rethrow_exception(handle_.promise().error);
    }

    // For the routine runner.
    Handle handle() const { return handle_; }

  private:
    explicit Routine(Handle h) : handle_(h) {}
    void Reset() {
        if (handle_)
            handle_.destroy();
        handle_ = {};
    }
    Handle handle_;
};

// Identifies one started routine; 0 names none.
struct RoutineId {
    uint64_t value = 0;
    explicit operator bool() const { return value != 0; }
    bool operator==(const RoutineId&) const = default;
};

}  // namespace vh

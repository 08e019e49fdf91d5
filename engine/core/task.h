#pragma once
// Task<T>: a value that arrives later, such as the reply of a backend request. The side that
// produces the value holds a TaskSource<T> and calls SetResult once, on the main thread (work
// finished on another thread is handed over with Application::Post first). Routines wait for it
// with `T value = co_await task;`; anyone else may poll IsDone()/Result().
//
// A task that never completes keeps its waiting routine suspended until the routine is stopped
// or its owner destroyed; nothing leaks, since both sides only share a reference-counted state.

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace vh {

namespace detail {
struct TaskStateBase {
    virtual ~TaskStateBase() = default;
    bool done = false;
};
template <class T>
struct TaskState : TaskStateBase {
    std::optional<T> value;
};
template <>
struct TaskState<void> : TaskStateBase {};
}  // namespace detail

template <class T>
class TaskSource;

template <class T = void>
class Task {
  public:
    Task() = default;
    // True once the source has delivered the result.
    bool IsDone() const { return state_ && state_->done; }
    // The delivered value; call only when IsDone().
    template <class U = T>
    requires(!std::is_void_v<U>) const U& Result() const { return *state_->value; }
    bool valid() const { return state_ != nullptr; }

    // For the routine machinery.
    const std::shared_ptr<detail::TaskState<T>>& state() const { return state_; }

  private:
    friend class TaskSource<T>;
    explicit Task(std::shared_ptr<detail::TaskState<T>> s) : state_(std::move(s)) {}
    std::shared_ptr<detail::TaskState<T>> state_;
};

template <class T = void>
class TaskSource {
  public:
    TaskSource() : state_(std::make_shared<detail::TaskState<T>>()) {}
    Task<T> GetTask() const { return Task<T>(state_); }
    bool IsDone() const { return state_->done; }

    // Delivers the value; a second call is ignored, so a late duplicate completion cannot
    // overwrite what a waiter already read. Main thread only.
    template <class U = T>
    requires(!std::is_void_v<T>) void SetResult(U&& value) {
        if (state_->done)
            return;
        state_->value.emplace(std::forward<U>(value));
        state_->done = true;
    }
    void SetResult() requires(std::is_void_v<T>) { state_->done = true; }

  private:
    std::shared_ptr<detail::TaskState<T>> state_;
};

// The name the online flows use for "a backend reply a routine waits for".
template <class T = void>
using YieldTask = Task<T>;

}  // namespace vh

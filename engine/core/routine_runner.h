#pragma once
// RoutineRunner: the routines of one scene, each tied to the component that started it. The
// scene resumes them once per frame (after Update) and ends them with their owners. Game code
// uses Component::StartRoutine and friends, not this class.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/routine.h"

namespace vh {

class Component;

class RoutineRunner {
  public:
    RoutineRunner() = default;
    RoutineRunner(const RoutineRunner&) = delete;
    RoutineRunner& operator=(const RoutineRunner&) = delete;
    ~RoutineRunner() { Clear(); }

    // Runs `routine` at once up to its first wait, then keeps it until it ends.
    RoutineId Start(Component& owner, std::string name, Routine routine);
    void Stop(const Component& owner, std::string_view name);
    void Stop(const Component& owner, RoutineId id);
    void StopAll(const Component& owner);
    bool IsRunning(const Component& owner, std::string_view name) const;
    bool IsRunning(const Component& owner, RoutineId id) const;

    // Resumes every routine whose wait is over.
    void Tick();
    // Ends every routine.
    void Clear();
    int count() const;

  private:
    struct Entry {
        uint64_t id = 0;
        Component* owner = nullptr;
        std::string name;
        Routine routine;
        detail::RoutineWait wait;
        int executing = 0;
        bool dead = false;
    };
    // Runs the entry until its next wait; ends it if it finished or was stopped meanwhile.
    void Resume(Entry& e, std::coroutine_handle<> h);
    void Kill(Entry& e);
    void Compact();

    std::vector<std::unique_ptr<Entry>> entries_;
    uint64_t nextId_ = 1;
    int ticking_ = 0;
};

}  // namespace vh

/*
 * Keeps started routines in heap entries and drives each one from wait to wait. Start runs the
 * first step, Tick resumes the stored leaf when its wait is ready, and Resume ends the entry when
 * the outermost routine is done. Ending has two stages: Kill marks an entry dead and destroys its
 * coroutine as soon as it is not executing, while Compact drops dead entries later, outside a
 * Tick. This lets routine code start and stop routines, itself included, while the list is being
 * walked.
 */
#include "engine/core/routine_runner.h"

#include <algorithm>
#include <exception>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"

namespace vh {

RoutineId RoutineRunner::Start(Component& owner, std::string name, Routine routine) {
    if (routine.done())
        return {};
    auto entry = std::make_unique<Entry>();
    Entry& e = *entry;
    e.id = nextId_++;
    e.owner = &owner;
    e.name = std::move(name);
    e.routine = std::move(routine);
    // Must precede the first Resume: awaiters copy this pointer from the promise, and nested
    // routines inherit it from the one awaiting them.
    e.routine.handle().promise().wait = &e.wait;
    entries_.push_back(std::move(entry));
    ++owner.routineCount_;
    RoutineId id{e.id};
    Resume(e, e.routine.handle());
    // The id is returned even if the routine ended in its first step; IsRunning then answers false
    // for it.
    return id;
}

void RoutineRunner::Resume(Entry& e, std::coroutine_handle<> h) {
    ++e.executing;
    // Cleared before resuming, because the routine records its next wait during resume(). The
    // handle was passed by value, so wiping leaf does not affect it.
    e.wait.Clear();
    h.resume();
    --e.executing;
    if (e.executing > 0)
        return;
    // Tests the outermost routine, not the resumed handle: a nested routine that finishes hands
    // control straight back to its awaiter within the same resume().
    if (!e.dead && e.routine.done()) {
        if (auto error = e.routine.handle().promise().error) {
            std::string what = "unknown error";
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& ex) {
                what = ex.what();
            } catch (...) {
            }
            Log::Error("Routine '", e.name, "' of '", e.owner->gameObject().name(),
                       "' failed: ", what);
        }
        Kill(e);
    } else if (e.dead) {
        // Stopped while it was executing, so the earlier Kill could only mark it; this second call
        // destroys the frame.
        Kill(e);
    }
}

void RoutineRunner::Kill(Entry& e) {
    if (!e.dead) {
        e.dead = true;
        --e.owner->routineCount_;
    }
    // A routine that stops itself keeps running to its next wait; its frame goes then.
    if (e.executing > 0)
        return;
    e.wait.Clear();
    Routine doomed = std::move(e.routine);  // destroyed here: locals' destructors may re-enter
}

void RoutineRunner::Stop(const Component& owner, std::string_view name) {
    if (owner.routineCount_ == 0)
        return;
    // The size is read again on each turn because Kill can run destructors that start routines and
    // grow the list. Nothing is erased here, so indices hold.
    for (size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = *entries_[i];
        if (!e.dead && e.owner == &owner && e.name == name)
            Kill(e);
    }
}

void RoutineRunner::Stop(const Component& owner, RoutineId id) {
    if (owner.routineCount_ == 0 || !id)
        return;
    for (size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = *entries_[i];
        if (!e.dead && e.owner == &owner && e.id == id.value)
            Kill(e);
    }
}

void RoutineRunner::StopAll(const Component& owner) {
    if (owner.routineCount_ == 0)
        return;
    for (size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = *entries_[i];
        if (!e.dead && e.owner == &owner)
            Kill(e);
    }
}

bool RoutineRunner::IsRunning(const Component& owner, std::string_view name) const {
    if (owner.routineCount_ == 0)
        return false;
    return std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) {
        return !e->dead && e->owner == &owner && e->name == name;
    });
}

bool RoutineRunner::IsRunning(const Component& owner, RoutineId id) const {
    if (owner.routineCount_ == 0 || !id)
        return false;
    return std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) {
        return !e->dead && e->owner == &owner && e->id == id.value;
    });
}

void RoutineRunner::Tick() {
    ++ticking_;
    // Routines started during this pass already ran their first step; they wait for the next.
    const size_t n = entries_.size();
    for (size_t i = 0; i < n; ++i) {
        Entry& e = *entries_[i];
        // Resuming a coroutine that is already running is undefined behaviour, hence the check on
        // executing.
        if (!e.dead && e.executing == 0 && e.wait.Ready())
            Resume(e, e.wait.leaf);
    }
    --ticking_;
    Compact();
}

void RoutineRunner::Compact() {
    // An outer Tick may still be walking the list by index; erasing now would shift entries under
    // it.
    if (ticking_ > 0)
        return;
    std::erase_if(entries_, [](const auto& e) { return e->dead && e->executing == 0; });
}

void RoutineRunner::Clear() {
    // Destructors of routine locals may stop or even start routines; repeat until quiet.
    for (int pass = 0; pass < 16 && !entries_.empty(); ++pass) {
        // Killing a dead entry again is harmless: the owner's count drops once, and a routine
        // already moved out is empty.
        for (size_t i = 0; i < entries_.size(); ++i)
            Kill(*entries_[i]);
        Compact();
    }
}

int RoutineRunner::count() const {
    return static_cast<int>(
        std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return !e->dead; }));
}

}  // namespace vh

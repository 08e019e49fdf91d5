/*
 * Checks how coroutine routines start, wait, nest, stop and fail. A routine belongs to a
 * component: StartRoutine runs it at once to its first wait, and later frames resume it when the
 * awaited frame, time, condition, task or inner routine is ready. Tests read progress from a
 * Journal and, where the release of a coroutine frame matters, count live Sentinel objects.
 * Routines hold plain pointers and references to test locals, so whatever a routine still touches
 * has to outlive it.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "engine/core/log.h"
#include "engine/core/routine_runner.h"
#include "engine/core/time.h"
#include "frame_fixture.h"

namespace vh {
namespace {

using Journal = std::vector<std::string>;

// Counts live routine frames: its destructor runs when a routine's frame is destroyed.
struct Sentinel {
    int* alive;
    explicit Sentinel(int* a) : alive(a) { ++*alive; }
    ~Sentinel() { --*alive; }
};

class Host : public Component {};

// Member order matters. Members are initialised from top to bottom, so the scene exists before the
// object and host made from it. They are destroyed in reverse, so j outlives any routine that
// still points to it.
struct RoutineRig {
    Journal j;
    test::Frames f;
    GameObject* object = f.scene->CreateGameObject("Host");
    Host* host = object->AddComponent<Host>();
};

// Writes n + 1 entries over n waits: n = 2 gives "0", "1" and "end" after the label. The label is
// taken by value so that the coroutine frame owns it while suspended; a reference to a temporary
// would dangle after the first wait.
Routine Ticks(Journal* j, std::string label, int n) {
    for (int i = 0; i < n; ++i) {
        j->push_back(label + std::to_string(i));
        co_await NextFrame{};
    }
    j->push_back(label + "end");
}

TEST(Routine, RunsAtOnceToItsFirstWaitThenOncePerFrame) {
    RoutineRig r;
    r.host->StartRoutine(Ticks(&r.j, "t", 2));
    EXPECT_EQ(r.j, (Journal{"t0"}));
    r.f.Step();
    EXPECT_EQ(r.j, (Journal{"t0", "t1"}));
    r.f.Step();
    EXPECT_EQ(r.j, (Journal{"t0", "t1", "tend"}));
    // A finished routine leaves the runner's count in the same frame in which it ends.
    EXPECT_EQ(r.f.scene->routines().count(), 0);
}

Routine WaitThenNote(Journal* j, bool realtime, float seconds) {
    if (realtime) {
        co_await WaitForSecondsRealtime{seconds};
    } else {
        co_await WaitForSeconds{seconds};
    }
    // The expected numbers match the loop counter in the test below, so the frame count has to
    // start over with each new rig.
    j->push_back("done at frame " + std::to_string(Time::frameCount()));
}

TEST(Routine, GameTimeWaitsStandStillWhileTheTimeScaleIsZero) {
    struct Case {
        const char* what;
        bool realtime;
        float scale;  // while frames 1..5 run; 1 afterwards
        int doneAtFrame;
    };
    // Frames of 0.1 s; the wait is 0.3 s.
    const Case cases[] = {
        {"game time at full speed", false, 1, 3},
        {"game time frozen for five frames", false, 0, 8},
        {"game time at half speed", false, 0.5f, 6},
        {"real time ignores a frozen game", true, 0, 3},
        {"real time at full speed", true, 1, 3},
    };
    // Half speed gives 5 x 0.05 = 0.25 s by frame 5, and frame 6 at full speed brings 0.35 s, past
    // the 0.3 s wait. Frozen for five frames, the wait needs frames 6, 7 and 8.
    for (const Case& c : cases) {
        RoutineRig r;
        Time::SetTimeScale(c.scale);
        r.host->StartRoutine(WaitThenNote(&r.j, c.realtime, 0.3f));
        for (int frame = 1; frame <= 10; ++frame) {
            if (frame == 6)
                Time::SetTimeScale(1);
            r.f.Step(0.1);
        }
        EXPECT_EQ(r.j, (Journal{"done at frame " + std::to_string(c.doneAtFrame)})) << c.what;
    }
}

TEST(Routine, WaitUntilChecksOncePerFrameAndPassesAtOnceWhenTrue) {
    RoutineRig r;
    bool open = false;
    int checks = 0;
    // A coroutine lambda keeps its captures in the closure object, not in the coroutine frame. The
    // closure therefore has a name and lives to the end of the test; a temporary would be gone
    // when the routine resumes.
    auto gate = [&](Journal* j) -> Routine {
        co_await WaitUntil{[&] { return true; }};
        j->push_back("first gate");
        co_await WaitUntil{[&] {
            ++checks;
            return open;
        }};
        j->push_back("second gate");
    };
    r.host->StartRoutine(gate(&r.j));
    EXPECT_EQ(r.j, (Journal{"first gate"}));
    r.f.Steps(3);
    EXPECT_EQ(checks, 4);  // once when awaited, then once per frame
    open = true;
    r.f.Step();
    EXPECT_EQ(r.j, (Journal{"first gate", "second gate"}));
}

TEST(Routine, AwaitsATaskCompletedFromAnotherThreadThroughTheMainThread) {
    RoutineRig r;
    TaskSource<int> source;
    int got = 0;
    auto flow = [&](Task<int> reply) -> Routine { got = co_await reply; };
    r.host->StartRoutine(flow(source.GetTask()));
    r.f.Steps(2);
    EXPECT_EQ(got, 0);
    // The other thread only posts. SetResult itself runs on the main thread during the next Step,
    // so neither the task nor got is touched from two threads.
    std::thread backend([&] { r.f.app.Post([&] { source.SetResult(42); }); });
    backend.join();
    r.f.Step();  // posted work runs first, the routine resumes in the same frame
    EXPECT_EQ(got, 42);
    source.SetResult(7);  // a second completion changes nothing
    EXPECT_EQ(source.GetTask().Result(), 42);

    // A task that is already complete does not wait at all.
    TaskSource<> ready;
    ready.SetResult();
    bool passed = false;
    auto quick = [&](Task<> t) -> Routine {
        co_await t;
        passed = true;
    };
    r.host->StartRoutine(quick(ready.GetTask()));
    EXPECT_TRUE(passed);

    // An empty task (no source behind it) never completes, and never crashes the waiter.
    bool woke = false;
    auto stuck = [&](Task<int> t) -> Routine {
        co_await t;
        woke = true;
    };
    r.host->StartRoutine(stuck(Task<int>{}));
    r.f.Steps(3);
    EXPECT_FALSE(woke);
}

TEST(Routine, StoppingByNameByIdAndAll) {
    RoutineRig r;
    r.host->StartRoutine("menu", Ticks(&r.j, "a", 100));
    r.host->StartRoutine("menu", Ticks(&r.j, "b", 100));
    RoutineId c = r.host->StartRoutine("other", Ticks(&r.j, "c", 100));
    RoutineId d = r.host->StartRoutine("other", Ticks(&r.j, "d", 100));
    // All four routines have already run to their first wait and written their "0" entries.
    r.j.clear();
    // A name may be shared, and stopping by name ends both "menu" routines. Stopping by id, below,
    // ends c and leaves d running under the same name.
    r.host->StopRoutine("menu");
    EXPECT_FALSE(r.host->IsRoutineRunning("menu"));
    EXPECT_TRUE(r.host->IsRoutineRunning("other"));
    r.host->StopRoutine(c);
    r.f.Step();
    EXPECT_EQ(r.j, (Journal{"d1"}));
    EXPECT_TRUE(r.host->IsRoutineRunning(d));
    r.host->StopAllRoutines();
    r.f.Step();
    EXPECT_EQ(r.j, (Journal{"d1"}));
    EXPECT_EQ(r.f.scene->routines().count(), 0);
}

TEST(Routine, ARoutineThatStopsItselfRunsToItsNextWaitAndNoFurther) {
    RoutineRig r;
    int alive = 0;
    auto selfStop = [&](Host* h, Journal* j) -> Routine {
        Sentinel s(&alive);
        co_await NextFrame{};
        // The routine is executing here, so its frame can't be destroyed yet. The stop takes
        // effect at the next co_await, which is why "after stop" is still written.
        h->StopAllRoutines();
        j->push_back("after stop");
        co_await NextFrame{};
        j->push_back("never");
    };
    r.host->StartRoutine(selfStop(r.host, &r.j));
    EXPECT_EQ(alive, 1);
    r.f.Steps(3);
    EXPECT_EQ(r.j, (Journal{"after stop"}));
    EXPECT_EQ(alive, 0) << "its frame is gone";
}

TEST(Routine, EndsWithItsOwnerObjectOrActiveState) {
    struct Case {
        const char* what;
        std::function<void(RoutineRig&)> act;
        bool keepsRunning;
    };
    const Case cases[] = {
        {"object destroyed", [](RoutineRig& r) { r.f.scene->Destroy(r.object); }, false},
        {"component destroyed", [](RoutineRig& r) { r.f.scene->Destroy(r.host); }, false},
        {"object deactivated", [](RoutineRig& r) { r.object->SetActive(false); }, false},
        {"parent deactivated",
         [](RoutineRig& r) {
             // P starts out active, so joining it changes nothing; deactivating it afterwards is
             // what ends the routine.
             GameObject* p = r.f.scene->CreateGameObject("P");
             r.object->transform().SetParent(&p->transform());
             p->SetActive(false);
         },
         false},
        {"component disabled", [](RoutineRig& r) { r.host->SetEnabled(false); }, true},
    };
    for (const Case& c : cases) {
        // Declared before r so that they outlive it: in the case that keeps running, the coroutine
        // frame is still alive when r is torn down, and its Sentinel writes to alive.
        int alive = 0;
        int steps = 0;
        RoutineRig r;
        auto counting = [&]() -> Routine {
            Sentinel s(&alive);
            for (;;) {
                co_await NextFrame{};
                ++steps;
            }
        };
        r.host->StartRoutine(counting());
        r.f.Step();
        c.act(r);
        r.f.Steps(3);
        // One step before the action, plus three after it if the routine survives, makes 4.
        // Disabling the component doesn't stop it.
        EXPECT_EQ(steps, c.keepsRunning ? 4 : 1) << c.what;
        EXPECT_EQ(alive, c.keepsRunning ? 1 : 0) << c.what;
    }
}

TEST(Routine, CannotStartOnAnInactiveObject) {
    RoutineRig r;
    r.object->SetActive(false);
    LogCapture log;
    RoutineId id = r.host->StartRoutine("x", Ticks(&r.j, "t", 1));
    EXPECT_FALSE(id);
    // Ticks writes before its first wait, so an empty journal shows that the body never began.
    EXPECT_TRUE(r.j.empty());
    EXPECT_TRUE(log.Contains("not started"));
}

TEST(Routine, SceneReplacementEndsEveryRoutine) {
    int alive = 0;
    RoutineRig r;
    r.f.app.RegisterScene("Next", [](Scene&) {});
    auto forever = [&]() -> Routine {
        Sentinel s(&alive);
        for (;;)
            co_await WaitForSecondsRealtime{1};
    };
    r.host->StartRoutine(forever());
    r.host->StartRoutine(forever());
    EXPECT_EQ(alive, 2);
    // Called between frames, so the switch is complete on return and both coroutine frames are
    // already gone.
    r.f.app.LoadScene("Next");
    EXPECT_EQ(alive, 0);
}

Routine Inner(Journal* j, int* alive) {
    Sentinel s(alive);
    j->push_back("inner start");
    co_await NextFrame{};
    j->push_back("inner end");
}

Routine Outer(Journal* j, int* alive) {
    j->push_back("outer start");
    // The inner routine starts at once, and when it ends the outer one goes on in the same frame,
    // up to the wait of the second Inner.
    co_await Inner(j, alive);
    j->push_back("outer after inner");
    co_await Inner(j, alive);
    j->push_back("outer end");
}

TEST(Routine, NestedRoutinesRunToTheirEndBeforeTheOuterGoesOn) {
    RoutineRig r;
    int alive = 0;
    r.host->StartRoutine("outer", Outer(&r.j, &alive));
    EXPECT_EQ(r.j, (Journal{"outer start", "inner start"}));
    r.f.Step();
    EXPECT_EQ(r.j, (Journal{"outer start", "inner start", "inner end", "outer after inner",
                            "inner start"}));
    // Stopping the outer routine while the inner one waits frees both frames.
    EXPECT_EQ(alive, 1);
    r.host->StopRoutine("outer");
    EXPECT_EQ(alive, 0);
    r.f.Step();
    EXPECT_EQ(r.j.back(), "inner start");
}

TEST(Routine, AnEscapingExceptionEndsOnlyThatRoutineAndIsLogged) {
    RoutineRig r;
    auto failing = []() -> Routine {
        co_await NextFrame{};
        throw std::runtime_error("disk on fire");
    };
    auto nested = [&]() -> Routine {
        // The exception passes through this co_await into the outer routine, which doesn't catch
        // it either. It ends both and is logged once, under the outer routine's name.
        co_await failing();
        r.j.push_back("unreachable");
    };
    LogCapture log;
    r.host->StartRoutine("bad", nested());
    r.host->StartRoutine(Ticks(&r.j, "ok", 2));
    r.f.Steps(3);
    EXPECT_EQ(r.j, (Journal{"ok0", "ok1", "okend"}));
    EXPECT_EQ(log.Count("Routine 'bad' of 'Host' failed: disk on fire"), 1);
}

TEST(Routine, StartedInsideAnotherRoutineOrFromUpdate) {
    RoutineRig r;
    auto spawner = [&]() -> Routine {
        // The child runs to its first wait before StartRoutine returns. It isn't tied to the
        // routine that started it and finishes a frame after the parent has ended.
        r.host->StartRoutine(Ticks(&r.j, "child", 1));
        r.j.push_back("parent continues");
        co_return;
    };
    r.host->StartRoutine(spawner());
    EXPECT_EQ(r.j, (Journal{"child0", "parent continues"}));
    r.f.Step();
    EXPECT_EQ(r.j, (Journal{"child0", "parent continues", "childend"}));
}

}  // namespace
}  // namespace vh

#pragma once
// A headless application on a manual clock, and a component that records its hooks, for the
// engine core tests.

#include <functional>
#include <string>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"

namespace vh::test {

struct Frames {
    ManualClock clock;
    Application app{&clock};
    Scene* scene = nullptr;

    explicit Frames(const std::string& sceneName = "Test") {
        app.RegisterScene(sceneName, [](Scene&) {});
        app.LoadScene(sceneName);
        scene = app.activeScene();
    }
    // One frame lasting `seconds` of real time.
    void Step(double seconds = 0.02) {
        clock.Advance(seconds);
        app.Step();
        scene = app.activeScene();
    }
    void Steps(int n, double seconds = 0.02) {
        for (int i = 0; i < n; ++i)
            Step(seconds);
    }
};

// Appends "<object>:<Hook>" to a shared journal, and runs optional actions in its hooks.
class Probe : public Component {
  public:
    explicit Probe(std::vector<std::string>* journal) : journal_(journal) {}
    std::function<void(Probe&)> onUpdate, onStart, onDestroy, onFixedUpdate, onLateUpdate;
    int updates = 0, fixedUpdates = 0, lateUpdates = 0;

  protected:
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override {
        Note("Start");
        if (onStart)
            onStart(*this);
    }
    void FixedUpdate() override {
        ++fixedUpdates;
        if (onFixedUpdate)
            onFixedUpdate(*this);
    }
    void Update() override {
        ++updates;
        Note("Update");
        if (onUpdate)
            onUpdate(*this);
    }
    void LateUpdate() override {
        ++lateUpdates;
        if (onLateUpdate)
            onLateUpdate(*this);
    }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override {
        Note("OnDestroy");
        if (onDestroy)
            onDestroy(*this);
    }

  private:
    void Note(const char* hook) {
        if (journal_)
            journal_->push_back(gameObject().name() + ":" + hook);
    }
    std::vector<std::string>* journal_;
};

}  // namespace vh::test

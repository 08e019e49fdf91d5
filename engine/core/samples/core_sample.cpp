// A tour of the engine core: a scene with a blinking beacon (a routine on game time), a
// watchdog (a routine on real time) and a pause that freezes game time, stepped on a manual
// clock so the output is the same on every run. Not part of the library; build it by hand:
//   g++ -std=c++20 -I. engine/core/samples/core_sample.cpp build/libvarnhold_engine.a -o sample
#include <cstdio>

#include "engine/core/application.h"
#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/single_instance.h"
#include "engine/core/time.h"

namespace {

class Beacon : public vh::Component, public vh::SingleInstance<Beacon> {
  public:
    bool lit = false;

  protected:
    void Start() override { StartRoutine("blink", Blink()); }

  private:
    vh::Routine Blink() {
        for (;;) {
            co_await vh::WaitForSeconds{0.5f};
            lit = !lit;
            std::printf("%5.2f s game, %5.2f s real: beacon %s\n", vh::Time::time(),
                        vh::Time::unscaledTime(), lit ? "on" : "off");
        }
    }
};

class Watchdog : public vh::Component {
  protected:
    void Start() override { StartRoutine(Watch()); }

  private:
    vh::Routine Watch() {
        co_await vh::WaitForSecondsRealtime{1.0f};
        std::printf("watchdog: one real second, pausing the game\n");
        vh::Time::SetTimeScale(0);
        co_await vh::WaitForSecondsRealtime{1.0f};
        std::printf("watchdog: resuming\n");
        vh::Time::SetTimeScale(1);
    }
};

}  // namespace

int main() {
    vh::ManualClock clock;
    vh::Application app(&clock);
    app.RegisterScene("Sample", [](vh::Scene& s) {
        s.CreateGameObject("Beacon")->AddComponent<Beacon>();
        s.CreateGameObject("Watchdog")->AddComponent<Watchdog>();
    });
    app.LoadScene("Sample");
    for (int frame = 0; frame < 30; ++frame) {
        clock.Advance(0.1);
        app.Step();
    }
    std::printf("beacon is %s\n", Beacon::Instance && Beacon::Instance->lit ? "on" : "off");
}

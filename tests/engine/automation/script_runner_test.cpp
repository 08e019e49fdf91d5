// Scripts played against a small headless UI on the manual clock, through the same input path as
// the window's events.
#include "engine/automation/script_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/event_handlers.h"
#include "engine/ui/hold_button.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_builder.h"
#include "engine/ui/ui_system.h"

namespace vh {
namespace {

// What happened in the scene, read by the tests.
struct Seen {
    int fireFrames = 0;  // frames the hold button was pressed
    int spaceDowns = 0;
    int backClicks = 0;
};
Seen g_seen;

// Counts per frame what a test cannot see afterwards, and shows "Later Button" one second of
// game time after the scene starts.
class Probe : public Component {
  public:
    HoldButton* fire = nullptr;
    GameObject* later = nullptr;

  protected:
    void Start() override { started_ = Time::time(); }
    void Update() override {
        if (fire && fire->isPressed)
            ++g_seen.fireFrames;
        if (Input::GetKeyDown(Key::Space))
            ++g_seen.spaceDowns;
        if (later && !later->activeSelf() && Time::time() - started_ >= 1.0)
            later->SetActive(true);
    }

  private:
    double started_ = 0;
};

void BuildMenu(Scene& scene) {
    scene.AddSystem<UISystem>().SetScreenSize({1280, 720});
    UIBuilder ui(scene);
    Canvas* canvas = ui.Canvas("Canvas");
    Transform& root = canvas->transform();
    Text* count = ui.Label(root, "Count Label", "0", {0, 300}, {200, 50});
    Button* add = ui.Button(root, "Count Button", "Add", {-400, 200}, {200, 60});
    add->onClick.AddListener(
        [count] { count->SetText(std::to_string(std::stoi(count->text()) + 1)); });
    Button* next = ui.Button(root, "Next Button", "Next", {-400, 100}, {200, 60});
    next->onClick.AddListener([] { Application::Main()->LoadScene("Second"); });
    HoldButton* fire = ui.HoldButton(root, "Fire", "Fire", {400, 200}, {120, 120});
    ui.Slider(root, "Volume", {0, 0}, {200, 30}, 0, 10, true);
    ui.InputField(root, "Name Field", "Name", {0, -100}, {300, 50});
    ui.InputField(root, "Other Field", "Other", {0, -200}, {300, 50});
    ui.Dropdown(root, "Colour", {"Green", "Sand", "Snow"}, {400, -100}, {200, 40});

    auto* hidden = ui.Element(root, "Hidden Group", {400, -300}, {100, 40})
                       ->gameObject()
                       .AddComponent<CanvasGroup>();
    hidden->alpha = 0;
    ui.Button(hidden->transform(), "Ghost Button", "Ghost", {0, 0}, {100, 40});
    auto* through = ui.Element(root, "Through Group", {200, -300}, {100, 40})
                        ->gameObject()
                        .AddComponent<CanvasGroup>();
    through->blocksRaycasts = false;
    ui.Button(through->transform(), "Airy Button", "Airy", {0, 0}, {100, 40});

    ui.Button(root, "Covered Button", "Covered", {-400, -300}, {100, 40});
    ui.Image(root, "Cover", {-400, -300}, {150, 80}, Color(0, 0, 0));
    ui.Button(root, "Far Button", "Far", {2000, 0}, {100, 40});
    ui.Label(root, "Plain Label", "text only", {-400, 0}, {200, 40});

    Button* later = ui.Button(root, "Later Button", "Later", {400, 0}, {100, 40});
    later->gameObject().SetActive(false);

    auto* probe = canvas->gameObject().AddComponent<Probe>();
    probe->fire = fire;
    probe->later = &later->gameObject();
}

void BuildSecond(Scene& scene) {
    scene.AddSystem<UISystem>().SetScreenSize({1280, 720});
    UIBuilder ui(scene);
    Canvas* canvas = ui.Canvas("Canvas");
    Button* back = ui.Button(canvas->transform(), "Back Button", "Back", {0, 0}, {200, 60});
    back->onClick.AddListener([] { ++g_seen.backClicks; });
}

class ScriptRun : public ::testing::Test {
  protected:
    void SetUp() override {
        g_seen = {};
        Input::Reset();
        app_.RegisterScene("Menu", BuildMenu);
        app_.RegisterScene("Second", BuildSecond);
        app_.LoadScene("Menu");
    }
    void TearDown() override { Input::Reset(); }

    // Plays `text` until it ends (or a frame budget runs out); frames last 1/60 s.
    ScriptRunner& Play(const std::string& text, bool withSaver = true) {
        ScriptParseResult parsed = Script::Parse(text);
        EXPECT_TRUE(parsed.ok()) << parsed.error;
        runner_ = std::make_unique<ScriptRunner>(app_, parsed.steps, "walk.txt");
        if (withSaver)
            runner_->SetScreenshotSaver([this](const std::string& file) -> std::string {
                shots_.push_back(file + " " + Label("Count Label"));
                return file == "bad.png" ? "cannot write bad.png" : "";
            });
        // The runner's hook goes first so that the UI sees a step's events in the same frame.
        if (uiHook_)
            app_.RemoveFrameStartHook(uiHook_);
        runner_->Install();
        uiHook_ = UISystem::InstallFrameHook(app_);
        for (frames_ = 0; frames_ < 3000 && !runner_->finished(); ++frames_) {
            clock_.Advance(1.0 / 60);
            app_.Step();
            runner_->AfterFrame();
        }
        EXPECT_TRUE(runner_->finished());
        EXPECT_TRUE(app_.quitRequested());
        return *runner_;
    }
    template <class T>
    T* Get(const std::string& name) {
        GameObject* o = app_.activeScene()->Find(name);
        return o ? o->GetComponent<T>() : nullptr;
    }
    std::string Label(const std::string& name) { return Get<Text>(name)->text(); }

    ManualClock clock_;
    Application app_{&clock_};
    std::unique_ptr<ScriptRunner> runner_;
    std::vector<std::string> shots_;
    int frames_ = 0;
    int uiHook_ = 0;
};

TEST_F(ScriptRun, ClicksReachTheButtonOnceEach) {
    ScriptRunner& r =
        Play("click \"Count Button\"\nclick \"Count Button\"\nclick \"Count Button\"\n");
    EXPECT_EQ(r.state(), ScriptRunner::State::Succeeded);
    EXPECT_EQ(r.exitCode(), 0);
    EXPECT_EQ(Label("Count Label"), "3");
}

TEST_F(ScriptRun, GoesOnInTheSceneAClickLoads) {
    ScriptRunner& r = Play("click \"Next Button\"\nclick \"Back Button\"\nclick \"Back Button\"\n");
    EXPECT_EQ(r.state(), ScriptRunner::State::Succeeded) << r.error();
    EXPECT_EQ(app_.activeScene()->name(), "Second");
    EXPECT_EQ(g_seen.backClicks, 2);
}

// Each failure names the script line and says what was wrong; the steps before it have run.
TEST_F(ScriptRun, FailsOnControlsItCannotUse) {
    struct Case {
        const char* step;
        const char* reason;
    } cases[] = {
        {"click Nope", "click: no control named 'Nope' in scene 'Menu'"},
        {"click \"Ghost Button\"", "'Ghost Button' is not shown: its opacity is 0"},
        {"press \"Airy Button\"",
         "'Airy Button' is not shown: a canvas group above it lets the pointer through"},
        {"hold \"Covered Button\" 1", "'Covered Button' is covered by 'Cover' at its centre"},
        {"drag \"Later Button\" 10 0", "'Later Button' is inactive"},
        {"click \"Far Button\"", "its centre is off the screen"},
        {"click \"Plain Label\"", "'Plain Label' does not catch the pointer"},
        {"drag Volume to Nope", "no control named 'Nope'"},
        {"release Fire", "'Fire' is not pressed"},
        {"press Fire\npress Fire", "'Fire' is already pressed"},
        {"type hello", "nothing has the keyboard focus"},
        {"type Fire hello", "'Fire' did not take the keyboard focus"},
        {"wait-until Nope 0.5",
         "timed out after 0.5 s waiting for 'Nope' to be shown (no control named"},
        {"wait-until \"Ghost Button\" 0",
         "timed out after 0 s waiting for 'Ghost Button' to be shown ("},
        {"screenshot bad.png", "screenshot: cannot write bad.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        TearDown();
        SetUp();
        shots_.clear();
        LogCapture log;
        Log::SetStderr(false);
        ScriptRunner& r = Play(std::string("# first\nclick \"Count Button\"\n") + c.step +
                               "\nclick \"Count Button\"");
        Log::SetStderr(true);
        EXPECT_EQ(r.state(), ScriptRunner::State::Failed);
        EXPECT_EQ(r.exitCode(), ScriptRunner::kExitStepFailed);
        EXPECT_EQ(r.error().rfind("walk.txt:", 0), 0u) << r.error();
        EXPECT_NE(r.error().find(c.reason), std::string::npos) << r.error();
        // The failing step is on line 3 or, after a first press, 4; the last click never ran.
        EXPECT_TRUE(r.error().find(":3: ") != std::string::npos ||
                    r.error().find(":4: ") != std::string::npos)
            << r.error();
        EXPECT_EQ(Label("Count Label"), "1");
        EXPECT_TRUE(log.Contains(r.error()));
    }
}

// A name that matches no control is answered with the names that come nearest: those holding
// all its words first, then the fewest edits, ignoring case.
TEST(NearestNames, WholeWordsFirstThenFewestEdits) {
    const std::vector<std::string> demo = {
        "Volume Slider", "Volume Slider Handle Area", "Volume Slider Handle", "Status Label",
        "Greet Button",  "Greet Button Label",        "Greet Button",         "Fire Button"};
    struct Case {
        const char* name;
        std::vector<std::string> nearest;
    } cases[] = {
        {"Volume Handle", {"Volume Slider Handle", "Volume Slider Handle Area", "Volume Slider"}},
        {"greet buton", {"Greet Button", "Greet Button Label", "Fire Button"}},
        {"STATUS LABEL", {"Status Label", "Greet Button Label", "Volume Slider"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScriptRunner::NearestNames(c.name, demo), c.nearest);
    }
    EXPECT_EQ(ScriptRunner::NearestNames("Greet", demo, 1),
              std::vector<std::string>{"Greet Button"});
    EXPECT_TRUE(ScriptRunner::NearestNames("Greet", {}).empty());
}

TEST_F(ScriptRun, AnUnknownControlIsAnsweredWithTheNearestNames) {
    struct Case {
        const char* step;
        const char* message;
    } cases[] = {
        {"click \"Count Buton\"",
         "walk.txt:1: click: no control named 'Count Buton' in scene 'Menu'; the nearest names "
         "are 'Count Button', 'Count Label', 'Count Button Label'"},
        // Inactive controls are named too: they may be shown later.
        {"wait-until Later 0",
         "walk.txt:1: wait-until: timed out after 0 s waiting for 'Later' to be shown (no control "
         "named 'Later' in scene 'Menu'; the nearest names are 'Later Button', 'Later Button "
         "Label', "},
        {"drag Volume to \"Volume Handel\"", "the nearest names are 'Volume Handle', "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        TearDown();
        SetUp();
        Log::SetStderr(false);
        ScriptRunner& r = Play(c.step);
        Log::SetStderr(true);
        EXPECT_EQ(r.state(), ScriptRunner::State::Failed);
        EXPECT_NE(r.error().find(c.message), std::string::npos) << r.error();
    }
}

TEST_F(ScriptRun, ScreenshotNeedsAWindow) {
    Log::SetStderr(false);
    ScriptRunner& r = Play("screenshot a.png", false);
    Log::SetStderr(true);
    EXPECT_NE(r.error().find("walk.txt:1: screenshot: there is no window"), std::string::npos)
        << r.error();
}

TEST_F(ScriptRun, WaitUntilFollowsAControlThatShowsUpLater) {
    ScriptRunner& r = Play("wait-until \"Later Button\" 5\nclick \"Later Button\"");
    EXPECT_EQ(r.state(), ScriptRunner::State::Succeeded) << r.error();
    EXPECT_GE(Time::time(), 1.0);
    EXPECT_LT(Time::time(), 1.2);
}

TEST_F(ScriptRun, WaitsCountGameAndRealTime) {
    ScriptRunner& r = Play("wait 0.5\nwait-real 0.25");
    EXPECT_EQ(r.state(), ScriptRunner::State::Succeeded);
    EXPECT_NEAR(Time::unscaledTime(), 0.75, 2.0 / 60);
    EXPECT_EQ(r.currentLine(), 0);
}

TEST_F(ScriptRun, WaitRealRunsWhileTheGameIsPaused) {
    Time::SetTimeScale(0);
    ScriptRunner& r = Play("wait-real 0.5");
    Time::SetTimeScale(1);
    EXPECT_EQ(r.state(), ScriptRunner::State::Succeeded);
    EXPECT_DOUBLE_EQ(Time::time(), 0);
}

TEST_F(ScriptRun, HoldKeepsTheButtonDownForItsSeconds) {
    ScriptRunner& r = Play("hold Fire 0.5\nwait 0.2");
    EXPECT_EQ(r.state(), ScriptRunner::State::Succeeded);
    // 0.5 s at 60 frames per second, give or take the frame the press lands in.
    EXPECT_GE(g_seen.fireFrames, 29);
    EXPECT_LE(g_seen.fireFrames, 31);
    EXPECT_FALSE(Get<HoldButton>("Fire")->isPressed);
}

// A held press is one finger; a click meanwhile is another, and the press survives it.
TEST_F(ScriptRun, PressHoldsWhileOtherStepsUseAnotherPointer) {
    ScriptRunner& r =
        Play("press Fire\nclick \"Count Button\"\nclick \"Count Button\"\nrelease Fire\nwait 0.1");
    EXPECT_EQ(r.state(), ScriptRunner::State::Succeeded) << r.error();
    EXPECT_EQ(Label("Count Label"), "2");
    // Down through both clicks (two frames each), up at the release.
    EXPECT_GE(g_seen.fireFrames, 4);
    EXPECT_LE(g_seen.fireFrames, 6);
    EXPECT_FALSE(Get<HoldButton>("Fire")->isPressed);
}

TEST_F(ScriptRun, DragMovesASliderToWhereThePointerEnds) {
    // From the centre (5 of 0..10) by 60 of its 200 pixels: 8.
    ScriptRunner& r = Play("drag Volume 60 0 0.2");
    EXPECT_EQ(r.state(), ScriptRunner::State::Succeeded);
    EXPECT_FLOAT_EQ(Get<Slider>("Volume")->value(), 8);
    Play("drag Volume to \"Count Button\"");
    EXPECT_FLOAT_EQ(Get<Slider>("Volume")->value(), 0);
}

TEST_F(ScriptRun, TypesIntoTheFieldItClicksAndKeysEditIt) {
    ScriptRunner& r = Play(
        "type \"Name Field\" \"\xd0\x90\xd0\xb4\xd0\xb0 Lovelace\"\n"
        "key backspace\n"
        "type \"!\"\n"
        "type \"Other Field\" x\n"
        "key space");
    EXPECT_EQ(r.state(), ScriptRunner::State::Succeeded) << r.error();
    EXPECT_EQ(Get<InputField>("Name Field")->text(), "\xd0\x90\xd0\xb4\xd0\xb0 Lovelac!");
    EXPECT_EQ(Get<InputField>("Other Field")->text(), "x");
    EXPECT_EQ(g_seen.spaceDowns, 1);
}

// The open list's items are named after the dropdown, so a script can choose one.
TEST_F(ScriptRun, PicksADropdownOptionByItsDerivedName) {
    ScriptRunner& r = Play("click Colour\nwait-until \"Colour Item 2\" 1\nclick \"Colour Item 2\"");
    EXPECT_EQ(r.state(), ScriptRunner::State::Succeeded) << r.error();
    EXPECT_EQ(Get<Dropdown>("Colour")->value(), 2);
    EXPECT_FALSE(Get<Dropdown>("Colour")->isExpanded());
}

// Every object that reacts to the pointer or the keyboard, in every control the builder makes
// (a dropdown with its list open too), has a name of its own that says which control it is.
TEST(ControlNames, EveryInteractiveObjectTheBuilderMakesIsNamedAfterItsControl) {
    ManualClock clock;
    Application app(&clock);
    app.RegisterScene("All", [](Scene& scene) {
        scene.AddSystem<UISystem>();
        UIBuilder ui(scene);
        Transform& root = ui.Canvas("Canvas")->transform();
        ui.Button(root, "Play", "Play", {0, 0}, {100, 40});
        ui.HoldButton(root, "Fire", "Fire", {0, 60}, {100, 40});
        ui.Slider(root, "Volume", {0, 120}, {100, 20}, 0, 1, false);
        ui.Toggle(root, "Sound", "Sound", {0, 180}, {100, 30}, true);
        ui.Dropdown(root, "Colour", {"A", "B"}, {0, 240}, {100, 30})->Show();
        ui.InputField(root, "Name", "Name", {0, 300}, {100, 30})->ActivateInputField();
        ui.ScrollView(root, "Levels", {300, 0}, {200, 300});
    });
    app.LoadScene("All");
    clock.Advance(1.0 / 60);
    app.Step();
    const std::vector<std::string> controls = {"Play",   "Fire", "Volume", "Sound",
                                               "Colour", "Name", "Levels"};
    std::vector<std::string> seen;
    for (Component* c : app.activeScene()->FindObjectsOfType<Component>(true)) {
        bool reacts = dynamic_cast<IPointerDownHandler*>(c) ||
                      dynamic_cast<IPointerClickHandler*>(c) || dynamic_cast<IDragHandler*>(c) ||
                      dynamic_cast<IScrollHandler*>(c) || dynamic_cast<ISelectHandler*>(c);
        if (!reacts)
            continue;
        const std::string& name = c->gameObject().name();
        bool derived = false;
        for (const std::string& control : controls)
            derived = derived || name == control || name.rfind(control + " ", 0) == 0;
        EXPECT_TRUE(derived) << "'" << name << "' is not named after its control";
        if (std::find(seen.begin(), seen.end(), name) == seen.end())
            seen.push_back(name);
    }
    // One object per name: the controls, the scroll view's bar, the open list's blocker and items.
    for (const char* expected :
         {"Play", "Fire", "Volume", "Sound", "Colour", "Name", "Levels", "Levels Scrollbar",
          "Colour Blocker", "Colour Item 0", "Colour Item 1"})
        EXPECT_NE(std::find(seen.begin(), seen.end(), expected), seen.end()) << expected;
    std::vector<RectTransform*> all = app.activeScene()->FindObjectsOfType<RectTransform>(true);
    for (const std::string& name : seen)
        EXPECT_EQ(std::count_if(all.begin(), all.end(),
                                [&](RectTransform* rt) { return rt->gameObject().name() == name; }),
                  1)
            << "more than one object is named '" << name << "'";
}

TEST_F(ScriptRun, ScreenshotsAreTakenAfterTheFrameShowsEarlierSteps) {
    ScriptRunner& r = Play(
        "click \"Count Button\"\nscreenshot one.png\nclick \"Count Button\"\nscreenshot two.png");
    EXPECT_EQ(r.state(), ScriptRunner::State::Succeeded);
    EXPECT_EQ(shots_, (std::vector<std::string>{"one.png 1", "two.png 2"}));
}

TEST_F(ScriptRun, QuitEndsTheRunAndSkipsTheRest) {
    ScriptRunner& r = Play("click \"Count Button\"\nquit\nclick Nope");
    EXPECT_EQ(r.state(), ScriptRunner::State::Succeeded);
    EXPECT_EQ(Label("Count Label"), "1");
}

}  // namespace
}  // namespace vh

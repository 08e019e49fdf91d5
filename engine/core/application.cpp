#include "engine/core/application.h"

#include <cmath>
#include <thread>

#include "engine/core/log.h"
#include "engine/core/time.h"

namespace vh {
namespace {

Application* g_main = nullptr;
// Float frame lengths add up a hair short of whole steps (five frames of 0.004 s are not
// quite 0.02 s); a step is taken when this close.
constexpr double kStepSlack = 1e-7;

}  // namespace

Application::Application(Clock* clock) : clock_(clock) {
    if (!clock_) {
        ownedClock_ = std::make_unique<RealClock>();
        clock_ = ownedClock_.get();
    }
    if (g_main)
        Log::Warning("A second Application replaces the first as Main()");
    g_main = this;
    Time::state() = Time::State{};
    lastNow_ = clock_->Now();
    persistent_ = std::make_unique<Scene>("Persistent", this);
}

Application::~Application() {
    active_.reset();
    persistent_.reset();
    if (g_main == this)
        g_main = nullptr;
}

Application* Application::Main() {
    return g_main;
}

void Application::RegisterScene(std::string name, SceneBuilder builder) {
    builders_[std::move(name)] = std::move(builder);
}

bool Application::HasScene(const std::string& name) const {
    return builders_.count(name) > 0;
}

std::vector<std::string> Application::SceneNames() const {
    std::vector<std::string> names;
    for (const auto& entry : builders_)
        names.push_back(entry.first);
    return names;
}

SceneLoad Application::LoadScene(const std::string& name) {
    SceneLoad load;
    load.state_->name = name;
    if (!HasScene(name)) {
        Log::Error("Scene '", name, "' is not registered");
        load.state_->done = true;
        load.state_->failed = true;
        return load;
    }
    pendingScene_ = name;
    pendingLoads_.push_back(load);
    if (!inFrame_)
        SwitchScene();
    return load;
}

void Application::SwitchScene() {
    if (pendingScene_.empty())
        return;
    std::string name = std::move(pendingScene_);
    pendingScene_.clear();
    std::vector<SceneLoad> loads = std::move(pendingLoads_);
    pendingLoads_.clear();
    // The old scene is gone (its OnDestroy hooks have run) before the new one is built.
    active_.reset();
    active_ = std::make_unique<Scene>(name, this);
    auto it = builders_.find(name);
    if (it != builders_.end())
        it->second(*active_);
    for (SceneLoad& l : loads)
        l.state_->done = true;
}

void Application::Post(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(postMutex_);
    posted_.push_back(std::move(work));
}

void Application::RunPosted() {
    std::vector<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        work.swap(posted_);
    }
    for (auto& w : work)
        w();
}

int Application::AddFrameStartHook(std::function<void()> hook, bool everyLockstepFrame) {
    int id = nextHook_++;
    hooks_.push_back({id, std::move(hook), everyLockstepFrame});
    return id;
}

void Application::RemoveFrameStartHook(int id) {
    std::erase_if(hooks_, [id](const StartHook& h) { return h.id == id; });
}

void Application::RunStartHooks(bool stepHooks, bool frameHooks) {
    if (stepHooks)
        RunPosted();
    for (size_t i = 0; i < hooks_.size(); ++i)
        if (hooks_[i].everyLockstepFrame ? frameHooks : stepHooks)
            hooks_[i].hook();
}

int Application::AddFrameEndHook(std::function<void()> hook) {
    int id = nextHook_++;
    endHooks_.emplace_back(id, std::move(hook));
    return id;
}

void Application::RemoveFrameEndHook(int id) {
    std::erase_if(endHooks_, [id](const auto& h) { return h.first == id; });
}

void Application::SetLockstep(double frameSeconds) {
    lockstep_ = frameSeconds > 0 ? frameSeconds : 0;
    lockAccumulator_ = 0;
    accumulator_ = 0;
}

void Application::Step() {
    const double now = clock_->Now();
    double real = now - lastNow_;
    lastNow_ = now;
    if (!(real > 0))
        real = 0;
    if (lockstep_ <= 0) {
        Frame(real, true, true);
        return;
    }
    lockAccumulator_ += real;
    int frames = static_cast<int>(std::floor((lockAccumulator_ + kStepSlack) / lockstep_));
    if (frames > maxFixedSteps_) {
        frames = maxFixedSteps_;
        lockAccumulator_ = 0;
    } else {
        lockAccumulator_ = std::max(0.0, lockAccumulator_ - frames * lockstep_);
    }
    if (frames == 0) {
        // Too early for a whole frame: the last one is drawn again.
        inFrame_ = true;
        auto render = [](Scene& s) { s.RunRender(); };
        render(*persistent_);
        if (active_)
            render(*active_);
        inFrame_ = false;
        SwitchScene();
        return;
    }
    // Input and posted work once for the Step, before its first frame: events that came while
    // no frame ran wait for the next one, so none is lost. The frames after the first see no
    // new events (a key pressed is pressed in one frame only).
    inFrame_ = true;
    RunStartHooks(true, false);
    inFrame_ = false;
    for (int i = 0; i < frames; ++i) {
        const double length = lockstep_;
        if (i > 0 && betweenLockstepFrames_)
            betweenLockstepFrames_();
        Frame(length, i + 1 == frames, false);
        if (lockstep_ <= 0)
            break;  // turned off by this frame (the battle's scene was left)
    }
}

void Application::Frame(double real, bool render, bool stepHooks) {
    Time::State& t = Time::state();
    t.unscaledDeltaTime = static_cast<float>(real);
    t.unscaledTime += real;
    ++t.frameCount;
    const double game = std::min(real, static_cast<double>(t.maximumDeltaTime)) * t.timeScale;
    t.deltaTime = static_cast<float>(game);
    t.time += game;

    inFrame_ = true;
    RunStartHooks(stepHooks, true);

    auto each = [this](auto phase) {
        phase(*persistent_);
        if (active_)
            phase(*active_);
    };
    each([](Scene& s) { s.RunStarts(); });

    const double fixed = t.fixedDeltaTime;
    accumulator_ += game;
    int steps = 0;
    while (accumulator_ + kStepSlack >= fixed) {
        if (steps == maxFixedSteps_) {
            accumulator_ = std::fmod(accumulator_, fixed);
            break;
        }
        accumulator_ = std::max(0.0, accumulator_ - fixed);
        t.fixedTime += fixed;
        t.inFixedStep = true;
        each([&](Scene& s) { s.RunFixedStep(static_cast<float>(fixed)); });
        t.inFixedStep = false;
        ++steps;
    }
    // Fixed time never runs ahead of frame time, nor lags behind it by more than the backlog.
    if (t.fixedTime > t.time)
        t.fixedTime = t.time;

    each([](Scene& s) { s.RunUpdate(); });
    each([](Scene& s) { s.RunRoutines(); });
    each([](Scene& s) { s.RunLateUpdate(); });
    each([](Scene& s) { s.RunPostLateUpdate(); });
    if (render)
        each([](Scene& s) { s.RunRender(); });
    each([](Scene& s) { s.ProcessDestroys(); });
    for (size_t i = 0; i < endHooks_.size(); ++i)
        endHooks_[i].second();
    inFrame_ = false;
    SwitchScene();
}

void Application::Run() {
    while (!quit_) {
        const double begin = clock_->Now();
        Step();
        if (targetFrameRate_ > 0 && clock_ == ownedClock_.get()) {
            const double left = 1.0 / targetFrameRate_ - (clock_->Now() - begin);
            if (left > 0)
                std::this_thread::sleep_for(std::chrono::duration<double>(left));
        }
    }
}

}  // namespace vh

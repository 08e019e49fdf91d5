#include "ui/scene_loader.h"

#include <chrono>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/ui/image.h"
#include "ui/ui_menu.h"

namespace vh {

void SceneLoader::Awake() {
    Time::SetTimeScale(1.0f);
}

void SceneLoader::Load(const std::string& sceneName) {
    // The panel takes every touch from here on; a second request (two clicks in one frame)
    // changes nothing.
    if (loading_)
        return;
    if (loadingMenu) {
        // A fade-out still running (the scene was only just built) would take the panel away.
        if (loadingMenu->isTweening) {
            loadingMenu->StopAllRoutines();
            loadingMenu->isTweening = false;
        }
        loadingMenu->ShowImmediate();
    }
    if (progressImage)
        progressImage->fillAmount = 0.0f;
    loading_ = true;
    StartRoutine("load", LoadRoutine(sceneName));
}

Routine SceneLoader::LoadRoutine(std::string sceneName) {
    Application* app = Application::Main();
    if (!app) {
        loading_ = false;
        co_return;
    }
    // Outside a frame the application would switch at once, ending this routine while it runs;
    // from inside one the switch waits for the frame's end.
    if (!app->inFrame())
        co_await NextFrame{};
    SceneLoad load = app->LoadScene(sceneName);
    while (!load.isDone()) {
        if (progressImage)
            progressImage->fillAmount = load.progress();
        co_await NextFrame{};
    }
    // Only a refused name gets here: a real switch ends this routine with its scene.
    if (load.failed()) {
        Log::Error("Scene '", sceneName, "' is not one of the game's scenes");
        if (loadingMenu)
            loadingMenu->HideImmediate();
    }
    loading_ = false;
}

void LoadSceneByName::LoadLevel() {
    if (Application* app = Application::Main())
        app->LoadScene(SceneName);
}

float SceneAssembler::progress() const {
    float total = 0, done = 0;
    for (size_t i = 0; i < stages.size(); ++i) {
        total += stages[i].weight;
        if (i < next_)
            done += stages[i].weight;
    }
    return total > 0 ? done / total : 1.0f;
}

void SceneAssembler::Update() {
    if (finished_)
        return;
    auto start = std::chrono::steady_clock::now();
    while (!done()) {
        const SceneStage& stage = stages[next_];
        if (stage.build)
            stage.build(scene());
        ++next_;
        std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        if (spent.count() >= frameBudget)
            break;
    }
    SceneLoader* loader = SceneLoader::Instance;
    if (loader && loader->progressImage)
        loader->progressImage->fillAmount = progress();
    if (!done())
        return;
    finished_ = true;
    // The panel goes first: what runs next may put it straight back up for another switch.
    if (loader && loader->loadingMenu)
        loader->loadingMenu->Hide();
    if (onAssembled)
        onAssembled();
}

}  // namespace vh

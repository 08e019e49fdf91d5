#include "shell/battle_command_line.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <SDL.h>

#include <memory>

#include "battle/battle_runner.h"
#include "battle/battle_scene.h"
#include "battle/game_controller.h"
#include "battle/stuck_watch.h"
#include "battle/ui_controller.h"
#include "engine/core/application.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/io/asset_dir.h"
#include "engine/io/atomic_file.h"
#include "engine/loc/localization.h"
#include "engine/platform/window.h"
#include "engine/render/color.h"
#include "engine/render/gl_renderer.h"
#include "engine/render/renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_builder.h"
#include "shell/battle_menus.h"
#include "shell/block_looks.h"
#include "shell/window_ui.h"
#include "varnhold_version.h"

namespace vh {
namespace {

struct Args {
    std::string folder, inputs, record;
    uint64_t seed = 1;
    bool headless = false;
    double maxSeconds = 600;
    double watchStuck = 0;  // 0: no watch
};

bool Parse(int argc, const char* const* argv, Args* a, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i], value;
        bool hasValue = false;
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        auto take = [&](const char* what) {
            if (hasValue)
                return true;
            if (i + 1 >= argc) {
                *error = arg + " needs " + what;
                return false;
            }
            value = argv[++i];
            return true;
        };
        if (arg == "--headless") {
            a->headless = true;
        } else if (arg == "--battle") {
            if (!take("a level folder"))
                return false;
            a->folder = value;
        } else if (arg == "--inputs") {
            if (!take("a file"))
                return false;
            a->inputs = value;
        } else if (arg == "--record") {
            if (!take("a file"))
                return false;
            a->record = value;
        } else if (arg == "--seed") {
            if (!take("a number"))
                return false;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), a->seed);
            if (ec != std::errc() || end != value.data() + value.size()) {
                *error = "--seed takes a whole number from 0 up, not \"" + value + "\"";
                return false;
            }
        } else if (arg == "--max-seconds" || arg == "--watch-stuck") {
            if (!take("a number of seconds"))
                return false;
            char* end = nullptr;
            double s = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || !std::isfinite(s) || s <= 0 || s > 1e6) {
                *error = arg + " takes seconds above 0 (at most 1000000), not \"" + value + "\"";
                return false;
            }
            (arg == "--max-seconds" ? a->maxSeconds : a->watchStuck) = s;
        } else {
            *error = "unknown option " + arg + " for a battle";
            return false;
        }
    }
    if (a->folder.empty()) {
        *error = "--battle needs a level folder";
        return false;
    }
    return true;
}

// The player's controls of this frame: the buttons, keys and pad, and the pause as it stands.
BattleControls LiveControls(const Battle& shown) {
    if (!shown.screen)
        return {};
    BattleControls c = shown.screen->HeldControls();
    if (shown.controller && shown.controller->isPaused())
        c.bits |= BattleControls::kPause;
    return c;
}

}  // namespace

bool BattleCommandLine::Wants(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--battle") == 0 || std::strncmp(argv[i], "--battle=", 9) == 0)
            return true;
    return false;
}

int BattleCommandLine::Run(int argc, const char* const* argv) {
    Args a;
    std::string error;
    if (!Parse(argc, argv, &a, &error)) {
        std::fprintf(stderr, "varnhold: %s\n", error.c_str());
        return 2;
    }
    BattleRunOptions o;
    o.folder = a.folder;
    o.seed = a.seed;
    o.maxSeconds = a.maxSeconds;
    if (!a.inputs.empty()) {
        auto inputs = BattleInputs::Load(a.inputs, &error);
        if (!inputs) {
            std::fprintf(stderr, "varnhold: %s\n", error.c_str());
            return 2;
        }
        o.inputs = std::move(*inputs);
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(a.folder, ec)) {
        std::fprintf(stderr, "varnhold: %s is not a level folder\n", a.folder.c_str());
        return 3;
    }
    // Shown: a window, the battle's cameras and screen, frames paced to 50 a second.
    std::unique_ptr<Window> window;
    std::unique_ptr<WindowUI> ui;
    Battle shown;
    if (!a.headless) {
        window = std::make_unique<Window>(WindowOptions{});
        if (!window->ok()) {
            std::fprintf(stderr, "varnhold: cannot open the window: %s\n", window->error().c_str());
            return 1;
        }
        o.onApplication = [&](Application& app) { ui = std::make_unique<WindowUI>(*window, app); };
        o.beforeTeardown = [&] { ui.reset(); };
        const BlockLooks& looks = BlockLooks::Shared();
        o.skins = {looks.brick, looks.metal, looks.forest, looks.water, looks.ice};
        o.dress = [&](Scene& s, Battle& b) {
            Canvas* canvas = Canvas::Create(s, "Battle Canvas");
            BattleScene::Dress(s, b, canvas->transform(), {looks.grounds[0]});
            UIBuilder builder(s);
            BattleMenus::Build(builder, canvas->transform(), b, false);
            shown = b;
        };
        if (a.inputs.empty())
            o.live = [&](int64_t) { return LiveControls(shown); };
        o.beforeFrame = [&] { window->PollEvents([&](const SDL_Event& e) { ui->Handle(e); }); };
        o.afterFrame = [&window, &ui, last = SDL_GetPerformanceCounter(),
                        frequency = SDL_GetPerformanceFrequency()](Application&, int64_t) mutable {
            Renderer& r = window->renderer();
            if (!r.frameOpen()) {
                r.BeginFrame(window->width(), window->height());
                PassSetup clear;
                clear.view.pixelRect = {0, 0, float(window->width()), float(window->height())};
                clear.background = Color::Black();
                r.BeginPass(clear);
                r.EndPass();
            }
            ui->Draw();
            r.EndFrame();
            window->Present();
            double spent = double(SDL_GetPerformanceCounter() - last) / double(frequency);
            if (spent < 0.02)
                SDL_Delay(static_cast<Uint32>((0.02 - spent) * 1000.0));
            last = SDL_GetPerformanceCounter();
            return !window->quitRequested();
        };
        // The menus' texts in the player's language.
        Localization::LoadFolder(AssetDir::File("loc"));
    }
    // The stuck-enemy watch looks at the battle after every frame, shown or headless.
    std::unique_ptr<StuckWatch> watch;
    if (a.watchStuck > 0) {
        watch = std::make_unique<StuckWatch>(a.watchStuck);
        o.afterFrame = [&watch, shownFrame = std::move(o.afterFrame)](Application& app,
                                                                      int64_t step) {
            if (Scene* s = app.activeScene())
                watch->Observe(*s, Time::time());
            return shownFrame ? shownFrame(app, step) : true;
        };
    }
    BattleResult result;
    if (!BattleRunner::Play(o, &result, &error)) {
        std::fprintf(stderr, "varnhold: cannot read the level in %s: %s\n", a.folder.c_str(),
                     error.c_str());
        return 3;
    }
    if (!a.record.empty()) {
        std::string text = result.played.Write(
            {"varnhold battle inputs", "level " + BattleRunner::ContentDigest(a.folder),
             "seed " + std::to_string(a.seed), "version " VARNHOLD_VERSION});
        std::string why;
        if (!AtomicFile::Write(a.record, text, &why))
            std::fprintf(stderr, "varnhold: cannot write %s: %s\n", a.record.c_str(), why.c_str());
    }
    if (watch) {
        std::fputs(watch->Report().c_str(), stderr);
        std::fflush(stderr);
    }
    std::printf("%s\n", result.Json().c_str());
    std::fflush(stdout);
    return 0;
}

}  // namespace vh

#pragma once
// A battle scene for the drawn looks tests: the level of a folder built and dressed as the game
// shows it, stepped frame by frame on a manual clock, with pictures of the window saved (and
// copied to VARNHOLD_SCREENSHOT_DIR when it is set, which is how docs/screenshots is made).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "battle/battle_builder.h"
#include "battle/battle_scene.h"
#include "battle/game_controller.h"
#include "engine/core/application.h"
#include "engine/core/clock.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/io/png.h"
#include "engine/platform/window.h"
#include "engine/render/camera.h"
#include "engine/render/graphics.h"
#include "engine/ui/canvas.h"
#include "shell/block_looks.h"

namespace vh::testing {

// A battle scene of the level in `levelDirectory`, dressed as the game shows it; `extra` adds
// objects before the battle starts.
struct LooksBattle {
    ManualClock clock;
    Application app{&clock};
    Battle battle;

    LooksBattle(const std::string& levelDirectory, const std::function<void(Scene&)>& extra) {
        app.RegisterScene("Game", [&, levelDirectory, extra](Scene& s) {
            BattleOptions o;
            o.levelDirectory = levelDirectory;
            o.useStoredUpgrade = false;
            const BlockLooks& looks = BlockLooks::Shared();
            o.skins = {looks.brick, looks.metal, looks.forest, looks.water, looks.ice};
            battle = BattleBuilder::Build(s, o);
            ASSERT_TRUE(battle) << battle.error;
            Canvas* canvas = Canvas::Create(s, "Battle Canvas");
            BattleScene::Dress(s, battle, canvas->transform(), {looks.grounds[0]});
            if (extra)
                extra(s);
            battle.controller->StartBattle();
        });
        app.LoadScene("Game");
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            clock.Advance(0.02);
            app.Step();
            Graphics::renderer().EndFrame();
        }
    }
    // Puts camera `id` on (0 the chase camera, 1 the top one), whichever the settings chose.
    void UseCamera(int id) {
        if (battle.controller->currentCameraID != id)
            battle.controller->SwitchCamera();
    }
    Camera* CurrentCamera() {
        return battle.controller->getCurrentCamera()->GetComponent<Camera>();
    }
};

inline Picture Shot(Window* w) {
    return Screen::Capture({0, 0, float(w->width()), float(w->height())});
}

inline void Save(const std::filesystem::path& dir, const Picture& p, const char* name) {
    ASSERT_TRUE(WritePng(dir / name, p));
    if (const char* out = std::getenv("VARNHOLD_SCREENSHOT_DIR"))
        std::filesystem::copy_file(dir / name, std::filesystem::path(out) / name,
                                   std::filesystem::copy_options::overwrite_existing);
}

}  // namespace vh::testing

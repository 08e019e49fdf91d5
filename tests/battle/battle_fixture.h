#pragma once
// A battle on the manual clock: a level folder written by the test into a temporary data dir,
// the real game scene's battle pieces (physics, templates, pools), frames of exactly one fixed
// step each, and the player's controls set by the test.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "battle/battle_builder.h"
#include "battle/control_button.h"
#include "battle/game_controller.h"
#include "battle/player_controller.h"
#include "battle/ui_controller.h"
#include "engine/core/application.h"
#include "engine/core/clock.h"
#include "engine/core/time.h"
#include "engine/io/app_dir.h"
#include "engine/io/settings_store.h"
#include "level/io_helper.h"
#include "level/level_dictionary.h"
#include "level/level_folder.h"
#include "test_files.h"
#include "ui/game_prefs.h"

namespace vh::test {

struct Cell {
    int x, z;
    int category;  // ObjectType
    int variation = 0;
};

class BattleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = MakeTempDir("varnhold-battle-");
        AppDir::Set(dir_);
        SettingsStore::Close();
    }
    void TearDown() override {
        app_.reset();
        SettingsStore::Close();
        AppDir::Set({});
        std::filesystem::remove_all(dir_);
    }

  public:
    struct Params {
        int x, z;
        std::vector<float> values;
    };
    static void SaveLevel(const std::string& name, const std::vector<Cell>& cells,
                          const std::vector<Params>& params = {}) {
        CellMap map;
        for (const Cell& c : cells)
            map.Add({c.x, c.z}, std::make_shared<ObjectData>(c.category, 0, c.variation));
        ParameterMap values;
        for (const Params& p : params)
            values.Set({p.x, p.z}, FloatList::Of(p.values));
        ASSERT_TRUE(LevelFolder::Save(IOHelper::levelsDirectory() + name + "/", map, values, {}));
    }

    // Builds the battle of level `name`; `setup` runs after the build and before the battle
    // starts (place enemies there).
    void Start(const std::string& name, std::function<void(Scene&)> setup = {}) {
        app_.reset();
        app_ = std::make_unique<Application>(&clock_);
        app_->RegisterScene("Game", [this, name, setup](Scene& s) {
            BattleOptions o;
            o.levelFolder = name;
            o.controls = &controls;
            o.onlineLevel = onlineLevel;
            o.skins = skins;
            battle = BattleBuilder::Build(s, o);
            ASSERT_TRUE(battle) << battle.error;
            if (setup)
                setup(s);
            battle.controller->StartBattle();
        });
        app_->LoadScene("Game");
        Step();  // Start of every component
    }
    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            clock_.Advance(0.02);
            app_->Step();
        }
    }
    void Seconds(double s) { Step(static_cast<int>(s * 50.0 + 0.5)); }
    // Steps until `done()` holds, for at most `seconds` of the clock (frames of 0.02 s, which run
    // while the game is paused too). Past the deadline it adds a failure naming `what` and
    // returns false, so a wait that is never met fails the test instead of hanging it:
    //   ASSERT_TRUE(StepUntil([&] { return menu->isActive(); }, 10, "the offer"));
    template <class Done>
    bool StepUntil(Done done, double seconds, const char* what) {
        const int frames = static_cast<int>(seconds * 50.0 + 0.5);
        for (int i = 0; i < frames; ++i) {
            if (done())
                return true;
            Step();
        }
        if (done())
            return true;
        ADD_FAILURE() << "still waiting for " << what << " after " << seconds << " s";
        return false;
    }
    void Hold(uint32_t bits) { controls.bits = bits; }
    Scene& scene() { return *app_->activeScene(); }
    PlayerController& player() { return *battle.player; }
    GameController& gc() { return *battle.controller; }

    BattleControls controls;
    bool onlineLevel = false;  // the next Start plays the level as a downloaded one
    BlockSkins skins;          // the blocks' looks in the next Start (none: plain colours)
    Battle battle;
    ManualClock clock_;
    std::unique_ptr<Application> app_;
    std::filesystem::path dir_;
};

}  // namespace vh::test

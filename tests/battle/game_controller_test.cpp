// The battle controller on the manual clock: bonus timers, pause, the end of the battle.
#include "battle_fixture.h"

#include <functional>

#include "battle/bullet.h"
#include "battle/enemy_tank.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "level/level_data_manager.h"

namespace vh::test {
namespace {

using B = BattleControls;
using State = GameController::GameState;

class ControllerTest : public BattleTest {
  protected:
    std::string BarrierTags() {
        std::string tags;
        for (const auto& e : gc().levelDataManager->defaultLevelObjects) {
            GameObject* o = gc().levelDataManager->getCellObject(e.position);
            tags += o ? o->tag() : "-";
            tags += " ";
        }
        return tags;
    }
    std::vector<std::string> events;
    void Listen() {
        gc().onBattleEvent = [this](const std::string& e) { events.push_back(e); };
    }
};

TEST_F(ControllerTest, ASecondShovelTurnsTheBaseBackToBrickWhenTheFirstEnds) {
    SaveLevel("open", {});
    Start("open");
    const std::string brick = "Brick Brick Brick Brick Brick ",
                      metal = "Metal Metal Metal Metal Metal ";
    EXPECT_EQ(BarrierTags(), brick);
    gc().GetBonus(Bonus::Type::Shovel);
    Step();
    EXPECT_EQ(BarrierTags(), metal);
    Seconds(10);
    gc().GetBonus(Bonus::Type::Shovel);
    Step();
    Seconds(10.1);  // 20 s after the first
    EXPECT_EQ(BarrierTags(), brick) << "the first timer's end, the second still running";
    Seconds(10);
    EXPECT_EQ(BarrierTags(), brick) << "rebuilt in brick again by the second";
    EXPECT_EQ(gc().score, 1000);
}

TEST_F(ControllerTest, EachClockReleasesTheEnemiesWhenItEnds) {
    SaveLevel("open", {});
    EnemyTank* e = nullptr;
    Start("open", [&](Scene& s) { e = BattleBuilder::SpawnEnemyTank(s, {3, 10}, 1); });
    gc().GetBonus(Bonus::Type::Clock);
    EXPECT_TRUE(e->isPaused);
    EXPECT_TRUE(gc().clockBonusEnabled);
    Seconds(5);
    gc().GetBonus(Bonus::Type::Clock);
    Seconds(5.1);
    EXPECT_FALSE(e->isPaused) << "the first Clock's end releases them";
    EXPECT_FALSE(gc().clockBonusEnabled);
    e->SetPaused(true);  // as if frozen again in between
    Seconds(5);
    EXPECT_FALSE(e->isPaused) << "and the second's end again";
}

TEST_F(ControllerTest, ABombKillsEnemiesOfTenLivesOrFewerAndHurtsTheRest) {
    SaveLevel("open", {});
    EnemyTank *weak = nullptr, *strong = nullptr, *ten = nullptr;
    Start("open", [&](Scene& s) {
        weak = BattleBuilder::SpawnEnemyTank(s, {3, 10}, 1);
        ten = BattleBuilder::SpawnEnemyTank(s, {0, 10}, 10);
        strong = BattleBuilder::SpawnEnemyTank(s, {-3, 10}, 14);
    });
    EXPECT_EQ(gc().enemiesLeft, 3);
    gc().GetBonus(Bonus::Type::Bomb);
    EXPECT_FALSE(weak->isAlive);
    EXPECT_FALSE(ten->isAlive);
    EXPECT_TRUE(strong->isAlive);
    EXPECT_EQ(strong->lives, 4);
    EXPECT_EQ(gc().enemiesLeft, 1);
    EXPECT_EQ(gc().score, 500 + 200);
    EXPECT_EQ(battle.screen->enemies(), 1);
}

TEST_F(ControllerTest, PlayerBonusesRaiseLevelsLivesAndShield) {
    SaveLevel("open", {});
    Start("open");
    gc().GetBonus(Bonus::Type::Pistol);
    EXPECT_EQ(player().currentUpgrade, 3);
    gc().GetBonus(Bonus::Type::Star);
    EXPECT_EQ(player().currentUpgrade, 3) << "no level above the top";
    EXPECT_EQ(SettingsStore::GetInt("upgrade", 0), 3);
    gc().GetBonus(Bonus::Type::Life);
    EXPECT_EQ(battle.screen->lives(), 4);
    gc().GetBonus(Bonus::Type::Shield);
    Seconds(4);
    gc().GetBonus(Bonus::Type::Shield);
    Seconds(6.1);
    EXPECT_FALSE(player().shieldEnabled) << "the first shield's end switches it off";
    // Touching a pickup collects it.
    BattleBuilder::SpawnBonus(scene(), {-2, 2}, Bonus::Type::Life);
    Hold(B::kUp);
    Seconds(1);
    EXPECT_EQ(player().lives, 5);
    EXPECT_EQ(gc().score, 6 * 500);
}

TEST_F(ControllerTest, PauseStopsGameTimeBulletsAndTimers) {
    SaveLevel("open", {});
    Start("open");
    gc().GetBonus(Bonus::Type::Shield);
    Hold(B::kFire);
    Step();
    Hold(0);
    Bullet* b = nullptr;
    for (Bullet* x : scene().FindObjectsOfType<Bullet>())
        if (x->isAlive)
            b = x;
    ASSERT_NE(b, nullptr);
    gc().SetPaused(true);
    EXPECT_TRUE(gc().isPaused());
    Vec3 at = b->transform().position();
    Vec3 tank = player().transform().position();
    Hold(B::kUp | B::kFire);
    Seconds(30);
    EXPECT_EQ(b->transform().position(), at);
    EXPECT_EQ(player().transform().position(), tank);
    EXPECT_TRUE(player().shieldEnabled) << "10 s of game time have not passed";
    gc().SetPaused(false);
    Hold(0);
    Seconds(10.1);
    EXPECT_FALSE(player().shieldEnabled);
}

TEST_F(ControllerTest, TheFirstWinOfAnOwnLevelMarksItReadyToUploadOnce) {
    SaveLevel("mine", {});
    EnemyTank* e = nullptr;
    Start("mine", [&](Scene& s) { e = BattleBuilder::SpawnEnemyTank(s, {3, 10}, 1); });
    Listen();
    EXPECT_FALSE(IOHelper::isLevelReadyToUpload("mine"));
    e->Hurt(1);
    EXPECT_EQ(gc().gameState, State::LevelComplete);
    Seconds(1);
    EXPECT_FALSE(IOHelper::isLevelReadyToUpload("mine")) << "only once the end menu shows";
    Seconds(1.1);
    EXPECT_TRUE(IOHelper::isLevelReadyToUpload("mine"));
    EXPECT_EQ(events, std::vector<std::string>{"win"});
    EXPECT_EQ(Time::timeScale(), 0.0f);
}

TEST_F(ControllerTest, TheLastEnemyDownWhileTheLastLifeIsLostWinsTheBattle) {
    SaveLevel("open", {});
    EnemyTank* e = nullptr;
    Start("open", [&](Scene& s) { e = BattleBuilder::SpawnEnemyTank(s, {3, 10}, 1); });
    Listen();
    // Either order: the tank's last life goes while its bullet is still on the way, or after.
    player().lives = 1;
    player().Hurt();
    Seconds(1);
    e->Hurt(1);
    Seconds(2.1);
    EXPECT_EQ(events, std::vector<std::string>{"win"});
    EXPECT_EQ(gc().gameState, State::LevelComplete);
}

TEST_F(ControllerTest, AnyLossBeforeTheWinMenuTurnsTheWinIntoALoss) {
    struct Case {
        const char* name;
        std::function<void(GameController&, PlayerController&)> lose;
        std::vector<std::string> events;
    } cases[] = {
        {"the base hit", [](GameController& gc, PlayerController&) { gc.OnBaseDestroyed(); },
         {"loss"}},
        {"the last life lost",
         [](GameController&, PlayerController& p) {
             p.lives = 1;
             p.Hurt();
         },
         {"continue"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveLevel("mine", {});
        EnemyTank* e = nullptr;
        Start("mine", [&](Scene& s) { e = BattleBuilder::SpawnEnemyTank(s, {3, 10}, 1); });
        Listen();
        events.clear();
        e->Hurt(1);
        Seconds(1);
        c.lose(gc(), player());
        Seconds(3);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(gc().gameState, State::GameOver);
        EXPECT_FALSE(IOHelper::isLevelReadyToUpload("mine"));
    }
}

TEST_F(ControllerTest, ExitsResetTheTimeScaleAndEndTheBattle) {
    SaveLevel("open", {});
    Start("open");
    Listen();
    gc().SetPaused(true);
    gc().ExitToMenu();
    EXPECT_EQ(Time::timeScale(), 1.0f);
    EXPECT_EQ(gc().gameState, State::GameOver);
    EXPECT_EQ(events, std::vector<std::string>{"exit"});
}

TEST_F(ControllerTest, TheCameraSwitchCyclesAndIsStored) {
    SaveLevel("open", {});
    Start("open");
    EXPECT_EQ(gc().currentCameraID, 0);
    gc().SwitchCamera();
    EXPECT_EQ(gc().currentCameraID, 1);
    EXPECT_EQ(battle.screen->cameraType(), "2D");
    EXPECT_EQ(GamePrefs::GetCurrentCameraType(), GamePrefs::CameraType::TwoD);
    Start("open");
    EXPECT_EQ(gc().currentCameraID, 1) << "the next battle starts with the stored camera";
    gc().SwitchCamera();
    EXPECT_EQ(gc().currentCameraID, 0);
}

}  // namespace
}  // namespace vh::test

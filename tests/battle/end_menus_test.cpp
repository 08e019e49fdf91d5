// The continue offer, the end menu's rating row and the rewarded-ad controller on the manual
// clock: the countdown and its decline, watching the ad, the rules for the star row, the stars
// from the ratings file, the ad fallback and its cancel.
#include "battle_fixture.h"

#include "battle/battle_runner.h"
#include "battle/continue_menu.h"
#include "battle/game_end_menu.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/loc/localization.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_builder.h"
#include "online/cds_main.h"
#include "ui/ad_card.h"
#include "ui/ad_controller.h"

namespace vh::test {
namespace {

using State = GameController::GameState;

class EndMenus : public BattleTest {
  protected:
    // A battle whose tank is on its last life, with the closing menus a headless battle has,
    // the countdown's texts, and an end menu that records how it was shown.
    void StartLastLife() {
        SaveLevel("open", {});
        Start("open", [this](Scene& s) {
            BattleBuilder::SpawnEnemyTank(s, {4, 10}, 1);
            BattleRunner::AddClosingMenus(s, battle);
            UIBuilder ui(s);
            Canvas* canvas = Canvas::Create(s, "Canvas");
            menu = dynamic_cast<ContinueMenu*>(battle.screen->continueMenu);
            menu->counterText = ui.Label(canvas->transform(), "Counter", "", {0, 0}, {100, 50}, 20);
            menu->infoText = ui.Label(canvas->transform(), "Info", "", {0, 0}, {100, 50}, 20);
            battle.screen->showEndMenu = [this](bool won) {
                endMenus.push_back({won, Time::realtimeSinceStartup()});
            };
        });
        player().lives = 1;
    }
    // Loses the last life and runs to the moment the offer is shown; false (a failure) when it
    // is not shown within 10 s, so callers stop there: ASSERT_TRUE(LoseAndWaitForTheOffer()).
    [[nodiscard]] bool LoseAndWaitForTheOffer() {
        player().Hurt();
        if (!StepUntil([this] { return menu->isActive(); }, 10, "the continue offer"))
            return false;
        shownAt = Time::realtimeSinceStartup();
        return true;
    }
    struct EndShown {
        bool won;
        double at;
    };
    ContinueMenu* menu = nullptr;
    std::vector<EndShown> endMenus;
    double shownAt = 0;
};

TEST_F(EndMenus, WithNoInputTheOfferCountsNineToZeroThenTheLossMenuFollows) {
    StartLastLife();
    ASSERT_TRUE(LoseAndWaitForTheOffer());
    EXPECT_EQ(Time::timeScale(), 0.0f) << "the battle is frozen under the offer";
    std::vector<std::string> seen;
    double offered = Time::realtimeSinceStartup();
    while (menu->canContinue && Time::realtimeSinceStartup() - offered < 15) {
        std::string t = menu->counterText->text();
        if (seen.empty() || seen.back() != t)
            seen.push_back(t);
        Step();
    }
    double withdrawn = Time::realtimeSinceStartup() - offered;
    EXPECT_EQ(seen, (std::vector<std::string>{"9", "8", "7", "6", "5", "4", "3", "2", "1", "0"}));
    EXPECT_NEAR(withdrawn, 10.0, 0.3) << "one second after 0";
    EXPECT_TRUE(endMenus.empty());
    Seconds(0.25);
    EXPECT_TRUE(endMenus.empty()) << "the loss menu waits 0.3 s";
    Seconds(0.1);
    ASSERT_EQ(endMenus.size(), 1u);
    EXPECT_FALSE(endMenus[0].won);
    EXPECT_FALSE(menu->isActive());
}

TEST_F(EndMenus, WatchingAtThreeStopsTheCountShowsLoadingAndTheRewardResumesWithThreeLives) {
    StartLastLife();
    ASSERT_TRUE(LoseAndWaitForTheOffer());
    ASSERT_TRUE(StepUntil([this] { return menu->counter() <= 3; }, 12, "the count to reach 3"));
    menu->WatchAdButtonEvent();
    EXPECT_EQ(menu->counterText->text(), "");
    EXPECT_EQ(menu->infoText->text(), Localization::Get("Loading"));
    EXPECT_FALSE(menu->menuCG->interactable) << "no touches while the ad runs";
    ASSERT_TRUE(AdCard::Instance->presenting()) << "the tip card is shown";
    Seconds(2);
    EXPECT_EQ(menu->counter(), 3) << "the countdown stopped";
    EXPECT_EQ(menu->counterText->text(), "");
    EXPECT_EQ(gc().gameState, State::GameOver);
    Seconds(3.2);
    EXPECT_FALSE(AdCard::Instance->presenting());
    EXPECT_EQ(gc().gameState, State::Playing);
    EXPECT_EQ(player().lives, 3);
    EXPECT_EQ(Time::timeScale(), 1.0f);
    EXPECT_FALSE(menu->isActive());
    Seconds(1.5);
    EXPECT_TRUE(player().isAlive) << "a fresh tank";
    EXPECT_TRUE(endMenus.empty());
    // A second loss of every life goes to the loss menu with no offer.
    Seconds(3.1);
    player().lives = 1;
    player().Hurt();
    Seconds(2.1);
    ASSERT_EQ(endMenus.size(), 1u);
    EXPECT_FALSE(endMenus[0].won);
    EXPECT_FALSE(menu->isActive());
}

TEST_F(EndMenus, WatchingAfterDecliningDoesNothing) {
    StartLastLife();
    ASSERT_TRUE(LoseAndWaitForTheOffer());
    menu->CancelButtonEvent();
    EXPECT_FALSE(menu->canContinue);
    menu->WatchAdButtonEvent();
    EXPECT_FALSE(AdCard::Instance->presenting());
    EXPECT_FALSE(menu->waitingForAd());
    Seconds(6);
    EXPECT_EQ(gc().gameState, State::GameOver);
    ASSERT_EQ(endMenus.size(), 1u) << "one loss menu";
    EXPECT_FALSE(endMenus[0].won);
}

TEST_F(EndMenus, AnAdThatFailsDeclinesTheOffer) {
    StartLastLife();
    // Without a card neither provider has anything to show.
    scene().Destroy(&AdCard::Instance->gameObject());
    Step();
    ASSERT_TRUE(LoseAndWaitForTheOffer());
    menu->WatchAdButtonEvent();
    EXPECT_FALSE(menu->canContinue);
    Seconds(0.4);
    ASSERT_EQ(endMenus.size(), 1u);
    EXPECT_FALSE(endMenus[0].won);
}

TEST_F(EndMenus, TheRatingRowFollowsTheLevelThePlayerAndTheSignIn) {
    online::CDSContent other;
    other.contentID = "u2_Fort";
    other.creatorID = "u2";
    online::CDSContent own = other;
    own.creatorID = "u1";
    using Row = GameEndMenu::Row;
    struct Case {
        const char* what;
        bool online, signedIn;
        std::optional<online::CDSContent> content;
        Row row;
    } cases[] = {
        {"a local level", false, true, std::nullopt, {false, false}},
        {"a local level, signed out", false, false, std::nullopt, {false, false}},
        {"an online level of the player's own", true, true, own, {false, false}},
        {"an online level, signed out", true, false, other, {false, true}},
        {"an online level of another player", true, true, other, {true, false}},
        // A level kept in the downloaded list plays as an online one, with its record.
        {"a downloaded level, signed in", true, true, other, {true, false}},
        {"an online level without its record", true, true, std::nullopt, {false, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GameEndMenu::RatingRow(c.online, c.signedIn, c.content, "u1"), c.row) << c.what;
}

TEST_F(EndMenus, AnOnlineLevelRatedFourEarlierShowsFourLitStars) {
    SaveLevel("open", {});
    Start("open");
    GameObject* host = scene().CreateGameObject("Service");
    host->AddComponent<online::CDSMain>()->SetLoggedIn(true);
    online::CDSContent level;
    level.contentID = "u2_Fort";
    level.creatorID = "u2";
    gc().levelContent = level;
    GamePrefs::SetLevelType(GamePrefs::LevelType::Online);
    IOHelper::SaveLevelRating("u2_Fort", 4);
    GameObject* g = scene().CreateGameObject("End Menu");
    auto* end = g->AddComponent<GameEndMenu>();
    std::array<GameObject*, 5> starObjects{};
    for (int k = 0; k < 5; ++k) {
        starObjects[k] = scene().CreateGameObject("Star");
        end->stars[k] = starObjects[k]->AddComponent<Image>();
    }
    end->rateTab = scene().CreateGameObject("Rate");
    end->loginInfoTab = scene().CreateGameObject("Login");
    end->Show(true);
    EXPECT_TRUE(end->rateTab->activeSelf());
    EXPECT_FALSE(end->loginInfoTab->activeSelf());
    EXPECT_EQ(end->litStars(), 4);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(end->stars[k]->color, k < 4 ? end->fillStarColor : end->defaultStarColor) << k;
    // Signed out, the invitation stands in for the stars.
    online::CDSMain::Instance->SetLoggedIn(false);
    end->Show(false);
    EXPECT_FALSE(end->rateTab->activeSelf());
    EXPECT_TRUE(end->loginInfoTab->activeSelf());
}

// ---- the ad controller

class Ads : public BattleTest {
  protected:
    void SetUp() override {
        BattleTest::SetUp();
        SaveLevel("open", {});
        Start("open");
    }
    AdController* Controller(const std::string& language, bool withCard = true) {
        if (withCard)
            scene().CreateGameObject("Ad Card")->AddComponent<AdCard>()->HideImmediate();
        auto* ads = scene().CreateGameObject("Ads")->AddComponent<AdController>();
        ads->SetModules(std::make_unique<CommunityLevelAdModule>(),
                        std::make_unique<TipAdModule>(), language);
        return ads;
    }
    void Ask(AdController* ads) {
        ads->ShowRewardedAd([this] { ++rewards; }, [this] { ++failures; });
    }
    int rewards = 0, failures = 0;
};

TEST_F(Ads, TheSystemLanguagePicksTheMainProvider) {
    for (const char* lang : {"ru", "be", "uk"})
        EXPECT_TRUE(AdController::PrefersSecondSlot(lang)) << lang;
    for (const char* lang : {"en", "de", "", "rus"})
        EXPECT_FALSE(AdController::PrefersSecondSlot(lang)) << lang;
    AdController* be = Controller("be");
    EXPECT_NE(dynamic_cast<TipAdModule*>(be->mainAdsModule.get()), nullptr);
    EXPECT_NE(dynamic_cast<CommunityLevelAdModule*>(be->additionalAdsModule.get()), nullptr);
    be->SetModules(std::make_unique<CommunityLevelAdModule>(), std::make_unique<TipAdModule>(),
                   "en");
    EXPECT_NE(dynamic_cast<CommunityLevelAdModule*>(be->mainAdsModule.get()), nullptr);
}

TEST_F(Ads, WhenTheMainProviderFailsTheFallbackGivesTheRewardOnce) {
    // No online service: the community card has nothing, the tip card is shown instead.
    AdController* ads = Controller("en");
    Ask(ads);
    ASSERT_TRUE(AdCard::Instance->presenting());
    EXPECT_EQ(AdCard::Instance->content().headerTerm, "AD_TIP_HEADER");
    EXPECT_EQ(AdCard::Instance->counter(), 5);
    Seconds(2.5);
    EXPECT_EQ(AdCard::Instance->counter(), 3) << "a visible countdown";
    EXPECT_EQ(rewards, 0);
    Seconds(3);
    EXPECT_EQ(rewards, 1);
    EXPECT_EQ(failures, 0);
    Seconds(6);
    EXPECT_EQ(rewards, 1);
}

TEST_F(Ads, BothProvidersFailingCallsOnFailedOnce) {
    AdController* ads = Controller("en", false);
    Ask(ads);
    Seconds(6);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(rewards, 0);
    // The tip card is the main one in Russian; it fails without a card, and so does the other.
    ads->SetModules(std::make_unique<CommunityLevelAdModule>(), std::make_unique<TipAdModule>(),
                    "ru");
    Ask(ads);
    Seconds(6);
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(rewards, 0);
}

TEST_F(Ads, ACancelledAdGivesNoLateReward) {
    AdController* ads = Controller("ru");
    Ask(ads);
    Seconds(2);
    ads->CancelRewardedAd();
    EXPECT_FALSE(AdCard::Instance->presenting());
    Seconds(8);
    EXPECT_EQ(rewards, 0);
    EXPECT_EQ(failures, 0);
    // The next request is answered as usual.
    Ask(ads);
    Seconds(5.5);
    EXPECT_EQ(rewards, 1);
    ads->ClearCachedAds();
}

TEST_F(Ads, TheCommunityPickSkipsOwnHiddenAndAlreadySeenLevelsUnlessNonPersonalized) {
    auto level = [](const char* id, const char* creator) {
        online::CDSContent c;
        c.contentID = id;
        c.creatorID = creator;
        return c;
    };
    std::vector<online::CDSContent> best = {level("me_A", "me"), level("u2_B", "u2"),
                                            level("u3_C", "u3"), level("u4_D", "u4")};
    IOHelper::SaveLevelRating("u3_C", 5);
    auto id = [](const std::optional<online::CDSContent>& c) { return c ? c->contentID : "-"; };
    EXPECT_EQ(id(CommunityLevelAdModule::Pick(best, {"u2_B"}, "me", true)), "u4_D");
    EXPECT_EQ(id(CommunityLevelAdModule::Pick(best, {"u2_B"}, "me", false)), "u3_C");
    EXPECT_EQ(id(CommunityLevelAdModule::Pick(best, {"u2_B", "u4_D"}, "me", true)), "u3_C")
        << "all seen: the best of them";
    EXPECT_EQ(id(CommunityLevelAdModule::Pick({level("me_A", "me")}, {}, "me", true)), "-");
    EXPECT_EQ(id(CommunityLevelAdModule::Pick({}, {}, "me", false)), "-");
}

}  // namespace
}  // namespace vh::test

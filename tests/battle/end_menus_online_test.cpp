// The end menu's rating and the community level card against the embedded backend over
// loopback: a rating is kept in the ratings file only once the service has stored it; the
// community card shows a best-rated level of another player, and gives way to the tip card
// when the service has nothing or does not answer.
#include "battle/game_controller.h"
#include "battle/game_end_menu.h"
#include "engine/core/scene.h"
#include "engine/io/app_dir.h"
#include "engine/ui/image.h"
#include "level/io_helper.h"
#include "online/online_test_support.h"
#include "ui/ad_card.h"
#include "ui/ad_controller.h"
#include "ui/game_prefs.h"

namespace vh::online::testing {
namespace {

class EndMenuOnline : public OnlineFixture {
  protected:
    void SetUp() override {
        OnlineFixture::SetUp();
        AppDir::Set(dir_ / "data");
        std::filesystem::create_directories(dir_ / "data");
        StartBackend();
    }
    void TearDown() override {
        AppDir::Set({});
        OnlineFixture::TearDown();
    }
    Scene& scene() { return *app_->activeScene(); }
    // A maker's level "Fort", and a fan signed in on the connection the screens use.
    void MakerAndFan() {
        Player& maker = AddPlayer();
        SignUp(maker, "hal@example.com", "Hal");
        ASSERT_TRUE(Upload(maker, MakeLevelFolder("Fort"), "Fort"));
        level = List(maker, SearchOptions::OwnContent).at(0);
        fan = &AddPlayer();
        SignUp(*fan, "ida@example.com", "Ida");
        // The screens' connection is the fan's, signed in as the game's sign-in leaves it.
        ASSERT_EQ(CDSMain::Instance, fan->m.main);
        fan->m.main->SetLoggedIn(true);
    }
    GameEndMenu* EndMenu() {
        auto* gc = scene().CreateGameObject("Battle")->AddComponent<GameController>();
        gc->levelContent = level;
        GamePrefs::SetLevelType(GamePrefs::LevelType::Online);
        auto* end = scene().CreateGameObject("End Menu")->AddComponent<GameEndMenu>();
        for (int k = 0; k < 5; ++k)
            end->stars[k] = scene().CreateGameObject("Star")->AddComponent<Image>();
        return end;
    }
    AdController* Ads() {
        scene().CreateGameObject("Ad Card")->AddComponent<AdCard>()->HideImmediate();
        auto* ads = scene().CreateGameObject("Ads")->AddComponent<AdController>();
        ads->SetModules(std::make_unique<CommunityLevelAdModule>(),
                        std::make_unique<TipAdModule>(), "en");
        return ads;
    }
    bool Seconds(double s) {
        double end = clock_.Now() + s;
        return StepWhile([&] { return clock_.Now() < end; });
    }
    CDSContent level;
    Player* fan = nullptr;
};

TEST_F(EndMenuOnline, ARatingIsKeptOnlyOnceTheServiceStoredIt) {
    MakerAndFan();
    GameEndMenu* end = EndMenu();
    end->Show(true);
    ASSERT_TRUE(end->row().rate);
    EXPECT_EQ(end->litStars(), 0);
    end->RateLevel(4);
    EXPECT_EQ(end->litStars(), 4) << "shown at once";
    ASSERT_TRUE(StepWhile([&] { return IOHelper::getSavedLevelRating(level.contentID) != 4; }));
    json r = Read(*fan, "content/List/" + level.contentID);
    EXPECT_EQ(r["rating"], 4);
    EXPECT_EQ(r["ratingCount"], 1);

    // The service goes away: the new choice shows, and the file keeps the stored one.
    backend_->Stop();
    end->RateLevel(2);
    EXPECT_EQ(end->litStars(), 2);
    Seconds(3);
    EXPECT_EQ(IOHelper::getSavedLevelRating(level.contentID), 4);
    end->Show(false);
    EXPECT_EQ(end->litStars(), 4) << "shown again: the rating the service has";
}

TEST_F(EndMenuOnline, TheMakerIsNotOfferedTheStars) {
    Player& maker = AddPlayer();
    SignUp(maker, "hal@example.com", "Hal");
    ASSERT_TRUE(Upload(maker, MakeLevelFolder("Fort"), "Fort"));
    level = List(maker, SearchOptions::OwnContent).at(0);
    maker.m.main->SetLoggedIn(true);
    GameEndMenu* end = EndMenu();
    end->Show(true);
    EXPECT_EQ(end->row(), (GameEndMenu::Row{false, false}));
}

TEST_F(EndMenuOnline, TheCommunityCardShowsAnotherPlayersBestLevelThenRewards) {
    MakerAndFan();
    AdController* ads = Ads();
    int rewards = 0, failures = 0;
    ads->ShowRewardedAd([&] { ++rewards; }, [&] { ++failures; });
    ASSERT_TRUE(StepWhile([] { return !AdCard::Instance->presenting(); }));
    EXPECT_EQ(AdCard::Instance->content().headerTerm, "AD_COMMUNITY_HEADER");
    EXPECT_EQ(AdCard::Instance->content().title, "Fort");
    EXPECT_NE(AdCard::Instance->content().line.find("Hal"), std::string::npos);
    Seconds(5.2);
    EXPECT_EQ(rewards, 1);
    EXPECT_EQ(failures, 0);
}

TEST_F(EndMenuOnline, WithNoLevelsOrNoServiceTheTipCardComesInstead) {
    Player& p = AddPlayer();
    SignUp(p, "jo@example.com", "Jo");
    AdController* ads = Ads();
    int rewards = 0, failures = 0;
    auto ask = [&] { ads->ShowRewardedAd([&] { ++rewards; }, [&] { ++failures; }); };
    ask();
    ASSERT_TRUE(StepWhile([] { return !AdCard::Instance->presenting(); }));
    EXPECT_EQ(AdCard::Instance->content().headerTerm, "AD_TIP_HEADER") << "no levels yet";
    Seconds(5.2);
    EXPECT_EQ(rewards, 1);
    backend_->Stop();
    ask();
    ASSERT_TRUE(StepWhile([] { return !AdCard::Instance->presenting(); }));
    EXPECT_EQ(AdCard::Instance->content().headerTerm, "AD_TIP_HEADER") << "no answer";
    Seconds(5.2);
    EXPECT_EQ(rewards, 2);
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace vh::online::testing

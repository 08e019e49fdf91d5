#include "battle/battle_runner.h"

#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "battle/battle_digest.h"
#include "battle/continue_menu.h"
#include "battle/game_controller.h"
#include "battle/player_controller.h"
#include "battle/ui_controller.h"
#include "engine/core/application.h"
#include "engine/core/clock.h"
#include "engine/core/game_object.h"
#include "engine/core/random.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/ui/canvas_group.h"
#include "level/io_helper.h"
#include "ui/ad_card.h"
#include "ui/ad_controller.h"

namespace vh {

std::string BattleResult::Json() const {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "{\"outcome\": \"%s\", \"score\": %d, \"gameSeconds\": %.2f, \"steps\": %lld, "
                  "\"digest\": \"%s\"}",
                  outcome.c_str(), score, gameSeconds, static_cast<long long>(steps),
                  digest.c_str());
    return buf;
}

std::string BattleRunner::ContentDigest(const std::string& folder) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    for (const char* name : {IOHelper::mainFilename, IOHelper::objectParametersDataFileName,
                             IOHelper::additionalDataFileName}) {
        std::ifstream in(
            std::filesystem::path(folder) / (std::string(name) + IOHelper::dataFileExtension),
            std::ios::binary);
        std::string bytes;
        if (in)
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        std::string head = std::string(name) + ":" + std::to_string(bytes.size()) + ":";
        EVP_DigestUpdate(ctx, head.data(), head.size());
        EVP_DigestUpdate(ctx, bytes.data(), bytes.size());
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, md, &len);
    EVP_MD_CTX_free(ctx);
    std::string hex;
    char b[3];
    for (unsigned int i = 0; i < len; ++i) {
        std::snprintf(b, sizeof b, "%02x", md[i]);
        hex += b;
    }
    return hex;
}

void BattleRunner::AddClosingMenus(Scene& s, Battle& battle) {
    GameController* gc = battle.controller;
    if (!battle.screen->continueMenu) {
        GameObject* g = s.CreateGameObject("Continue Menu");
        auto* menu = g->AddComponent<ContinueMenu>();
        menu->HideImmediate();
        menu->onContinueAllowed = [gc] { gc->ContinueGame(); };
        menu->onContinueCanceled = [gc] { gc->ContinueCancel(); };
        battle.screen->continueMenu = menu;
    }
    if (!AdCard::Instance)
        s.CreateGameObject("Ad Card")->AddComponent<AdCard>()->HideImmediate();
    if (!AdController::Instance)
        s.CreateGameObject("Ad Controller")->AddComponent<AdController>()->mainAdsModule =
            std::make_unique<TipAdModule>();
}

bool BattleRunner::Play(const BattleRunOptions& options, BattleResult* result, std::string* error) {
    ManualClock clock;
    Application app(&clock);
    Random::Seed(options.seed);
    if (options.onApplication)
        options.onApplication(app);
    BattleControls controls;
    Battle battle;
    std::string outcome;
    ContinueMenu* offer = nullptr;
    bool adTaken = false, takeOffer = false;
    // The offer is taken at the start of a frame, where a click on the screen would take it.
    app.AddFrameStartHook([&] {
        GameController* gc = battle.controller;
        if (takeOffer && offer && gc && offer->canContinue &&
            gc->gameState == GameController::GameState::GameOver && offer->menuCG &&
            offer->menuCG->alpha > 0)
            offer->WatchAdButtonEvent();
    });
    std::string dir = options.folder;
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    app.RegisterScene("Game", [&](Scene& s) {
        BattleOptions o;
        o.levelDirectory = dir;
        o.useStoredUpgrade = false;
        o.controls = &controls;
        o.skins = options.skins;
        battle = BattleBuilder::Build(s, o);
        if (!battle)
            return;
        if (battle.player)
            battle.player->startUpgrade = options.startUpgrade;
        if (options.dress)
            options.dress(s, battle);
        AddClosingMenus(s, battle);
        offer = dynamic_cast<ContinueMenu*>(battle.screen->continueMenu);
        if (offer)
            offer->onWatchAd = [&] { adTaken = true; };
        battle.controller->onBattleEvent = [&](const std::string& what) {
            if (what == "continue")
                return;  // the offer is up; the controls decide
            outcome = what;
        };
        battle.controller->StartBattle();
    });
    app.LoadScene("Game");
    if (!battle) {
        if (options.beforeTeardown)
            options.beforeTeardown();
        if (error)
            *error = battle.error.empty() ? "the level cannot be read" : battle.error;
        return false;
    }
    BattleDigest digest;
    BattleResult r;
    int64_t step = 0;
    const int64_t maxSteps = static_cast<int64_t>(options.maxSeconds * 50.0 + 0.5);
    while (outcome.empty()) {
        if (step >= maxSteps) {
            outcome = "timeout";
            break;
        }
        controls = options.live ? options.live(step) : options.inputs.At(step);
        r.played.Record(step, controls);
        GameController* gc = battle.controller;
        takeOffer = controls.Has(BattleControls::kContinue);
        bool pause = controls.Has(BattleControls::kPause);
        if (gc && pause != gc->isPaused() &&
            (gc->gameState == GameController::GameState::Playing ||
             gc->gameState == GameController::GameState::Paused))
            gc->SetPaused(pause);
        if (options.beforeFrame)
            options.beforeFrame();
        clock.Advance(Time::fixedDeltaTime());
        adTaken = false;
        app.Step();
        // The player took the offer on the screen: the replay takes it at this frame too.
        if (adTaken && options.live) {
            BattleControls taken = controls;
            taken.bits |= BattleControls::kContinue;
            r.played.Record(step, taken);
        }
        ++step;
        if (step % kDigestEvery == 0 && app.activeScene()) {
            digest.Add(*app.activeScene(), step);
            r.checks.push_back(digest.value());
        }
        if (options.afterFrame && !options.afterFrame(app, step) && outcome.empty())
            outcome = "exit";
    }
    if (options.beforeTeardown)
        options.beforeTeardown();
    r.outcome = outcome;
    r.score = battle.controller ? battle.controller->score : 0;
    r.gameSeconds = Time::time();
    r.steps = step;
    r.digest = digest.hex();
    *result = std::move(r);
    return true;
}

}  // namespace vh

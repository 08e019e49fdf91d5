#include "battle/battle_runner.h"

#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "battle/battle_digest.h"
#include "battle/game_controller.h"
#include "engine/core/application.h"
#include "engine/core/clock.h"
#include "engine/core/random.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "level/io_helper.h"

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

bool BattleRunner::Play(const BattleRunOptions& options, BattleResult* result, std::string* error) {
    ManualClock clock;
    Application app(&clock);
    Random::Seed(options.seed);
    if (options.onApplication)
        options.onApplication(app);
    BattleControls controls;
    Battle battle;
    std::string outcome;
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
        if (options.dress)
            options.dress(s, battle);
        battle.controller->onBattleEvent = [&](const std::string& what) {
            if (what == "continue") {
                // Nobody to watch an ad: the offer is declined and the loss follows.
                battle.controller->ContinueCancel();
                return;
            }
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
        bool pause = controls.Has(BattleControls::kPause);
        if (gc && pause != gc->isPaused() &&
            (gc->gameState == GameController::GameState::Playing ||
             gc->gameState == GameController::GameState::Paused))
            gc->SetPaused(pause);
        if (options.beforeFrame)
            options.beforeFrame();
        clock.Advance(Time::fixedDeltaTime());
        app.Step();
        ++step;
        if (step % kDigestEvery == 0 && app.activeScene())
            digest.Add(*app.activeScene(), step);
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

#include "battle/spawner.h"

#include <cmath>

#include "battle/advanced_enemy_ai.h"
#include "battle/game_controller.h"
#include "battle/object_pool_manager.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "level/block_templates.h"
#include "level/level_data_manager.h"
#include "level/object_container.h"

namespace vh {
namespace {

// The template's values and ranges of the spawn point look named `name` (the first spawn point
// look when none has that name; the shipped catalogue's values when there is none at all).
std::vector<Spawner::Range> TemplateRanges(const std::string& name) {
    const ObjectContainer::Look* found = nullptr;
    for (const auto& look : ObjectContainer::Default().looks)
        if (look.tag == "Spawner" && (!found || look.name == name))
            found = &look;
    std::vector<Spawner::Range> ranges;
    if (found)
        for (const LE_ObjectParam& p : found->parameters)
            ranges.push_back({p.currentValue, p.minValue, p.maxValue});
    const Spawner::Range shipped[Spawner::kParameterCount] = {
        {4, 1, 20}, {1, 1, 10}, {100, 50, 200}, {350, 200, 600},
        {2, 0.5f, 6}, {20, 0, 60}, {0, 0, 1}};
    for (size_t i = ranges.size(); i < Spawner::kParameterCount; ++i)
        ranges.push_back(shipped[i]);
    return ranges;
}

std::string Number(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
}

}  // namespace

Spawner::Settings Spawner::Read(const std::vector<float>* stored,
                                const std::vector<float>& current,
                                const std::vector<Range>& defaults, std::string* problems) {
    std::string notes;
    auto note = [&](const std::string& what) { notes += (notes.empty() ? "" : ", ") + what; };
    if (!stored)
        note("no stored values");
    else if (stored->size() < kParameterCount)
        note(std::to_string(stored->size()) + " stored values of " +
             std::to_string(kParameterCount));
    else if (stored->size() > std::max(kParameterCount, current.size()))
        note(std::to_string(stored->size()) + " stored values, the rest ignored");
    float v[kParameterCount];
    for (size_t i = 0; i < kParameterCount; ++i) {
        const Range& r = defaults[i];
        float x = i < current.size() ? current[i] : r.value;
        // The tank count may be 0 (a point that sends nothing); the metal flag takes any number.
        float lo = i == 0 ? 0.0f : r.min;
        bool inRange = i == 6 || (x >= lo && x <= r.max);
        if (!std::isfinite(x) || !inRange) {
            note("value " + std::to_string(i) + " (" + Number(x) + ") replaced by " +
                 Number(r.value));
            x = r.value;
        }
        v[i] = x;
    }
    if (problems)
        *problems = notes;
    Settings s;
    s.tankCount = RoundToInt(v[0]);
    s.lives = RoundToInt(v[1]);
    s.speed = v[2];
    s.bulletSpeed = v[3];
    s.minFireDelay = v[4];
    s.minBaseDelay = v[5];
    s.canBreakMetal = v[6] == 1.0f;
    return s;
}

void Spawner::InitSpawner() {
    auto* values = gameObject().GetComponent<SpawnPointValues>();
    std::vector<float> current = values ? values->CurrentValues() : std::vector<float>{};
    Vec3 p = transform().position();
    LevelCell cell(RoundToInt(p.x), RoundToInt(p.z));
    std::optional<std::vector<float>> stored;
    if (LevelDataManager* level = LevelDataManager::Instance)
        stored = level->GetObjectParameters(cell);
    std::string found;
    settings = Read(stored ? &*stored : nullptr, current, TemplateRanges(gameObject().name()),
                    &found);
    problems = found.empty() ? std::string()
                             : "(" + std::to_string(cell.x) + ", " + std::to_string(cell.z) +
                                   ") " + found;
    tankCount = settings.tankCount;
    Log::Info("TANKS ", tankCount);
}

void Spawner::ShowSpawnFX() {
    if (!spawnFX)
        return;
    spawnFX->gameObject().SetActive(true);
    spawnFX->Play(transform().position() + Vec3(0, 0.1f, 0));
}

AdvancedEnemyAI* Spawner::SpawnEnemy() {
    if (!spawnObject)
        return nullptr;
    Vec3 p = transform().position();
    AdvancedEnemyAI* tank = spawnObject(scene(), Vec3(p.x, 0, p.z), settings.lives);
    if (!tank)
        return nullptr;
    ++produced_;
    if (playerHunterEvery > 0 && produced_ % playerHunterEvery == 0)
        tank->target = AdvancedEnemyAI::Target::Player;
    // Made while a Clock runs: frozen before it is armed, so the delays Init starts run during
    // the Clock and are not started afresh when it ends.
    GameController* gc = GameController::Instance;
    if (gc && gc->clockBonusEnabled)
        tank->SetPaused(true);
    tank->Init(settings.lives, settings.speed, settings.bulletSpeed, settings.minFireDelay,
               settings.minBaseDelay, settings.canBreakMetal);
    --tankCount;
    return tank;
}

}  // namespace vh

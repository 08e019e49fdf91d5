#pragma once
// Spawner: an enemy spawn point in battle. It reads the spawn point's seven parameters by
// position (number of tanks, their lives, speed, bullet speed, shortest fire delay, delay
// before they go for their target, whether their bullets break metal) and, asked by the wave
// routine, flashes and produces one tank at a time.
//
// Counts round halves to even (2.5 gives 2, 3.5 gives 4); the metal flag is on exactly at 1. A
// stored value that is not a finite number inside the parameter's range (a count of 0 is
// allowed: such a point sends no tank) is replaced by the spawn point template's value, and so
// is every value a short stored list leaves out; InitSpawner says what it replaced in
// `problems`, which the battle logs once for the whole level.

#include <functional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace vh {

class AdvancedEnemyAI;
class Effect;
class GameObject;
class Scene;

class Spawner : public Component {
  public:
    // What the spawn point's values mean, once checked.
    struct Settings {
        int tankCount = 4;
        int lives = 1;
        float speed = 100;
        float bulletSpeed = 350;
        float minFireDelay = 2;
        float minBaseDelay = 20;
        bool canBreakMetal = false;
    };
    static constexpr size_t kParameterCount = 7;

    // Scene data: makes the enemy tank (not yet armed) at a position, looking its lives.
    std::function<AdvancedEnemyAI*(Scene&, Vec3 position, int lives)> spawnObject;
    Effect* spawnFX = nullptr;
    int tankCount = 0;
    Settings settings;
    std::string problems;  // what the last InitSpawner replaced, empty when nothing
    // Every how many tanks one goes for the player's tank instead of the base (0: none).
    int playerHunterEvery = 3;

    void InitSpawner();
    void ShowSpawnFX();
    // Produces one tank; null when the spawn point has no template.
    AdvancedEnemyAI* SpawnEnemy();

    // The checked settings of stored `values` over the template's `defaults` (each a list of
    // value, min, max), with what was replaced written to `problems`.
    struct Range {
        float value, min, max;
    };
    static Settings Read(const std::vector<float>* stored, const std::vector<float>& current,
                         const std::vector<Range>& defaults, std::string* problems);

  protected:
    void Start() override { InitSpawner(); }

  private:
    int produced_ = 0;
};

}  // namespace vh

#include "battle/battle_builder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>
#include "ai/ai_pathfinder.h"
#include "battle/advanced_enemy_ai.h"
#include "battle/battle_layers.h"
#include "battle/brick_look.h"
#include "battle/bonus_look.h"
#include "battle/bullet.h"
#include "battle/enemy_tank.h"
#include "battle/game_controller.h"
#include "battle/object_pool_manager.h"
#include "battle/player_controller.h"
#include "battle/spawner.h"
#include "battle/ui_controller.h"

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/templates.h"
#include "engine/core/time.h"
#include "engine/physics/box_collider.h"
#include "engine/physics/layers.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/color.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particle_burst.h"
#include "level/block_templates.h"
#include "level/block_variations.h"
#include "level/level_data_manager.h"
#include "level/object_container.h"

namespace vh {
namespace {

struct Looks {
    std::shared_ptr<Material> playerHull = Material::Make(Color::Hex(0xd9a91e));
    std::shared_ptr<Material> playerTrim = Material::Make(Color::Hex(0x7a5a0c));
    // One hull and trim per enemy model: light grey (1 life), olive (2), steel blue (3 to 4),
    // crimson (5 and more); none near the player's gold.
    std::vector<std::shared_ptr<Material>> enemyHull = {
        Material::Make(Color::Hex(0xb8b8c4)), Material::Make(Color::Hex(0x6f8f4e)),
        Material::Make(Color::Hex(0x4f7fa8)), Material::Make(Color::Hex(0x9c2f3c))};
    std::vector<std::shared_ptr<Material>> enemyTrim = {
        Material::Make(Color::Hex(0xc0362c)), Material::Make(Color::Hex(0x2f3d22)),
        Material::Make(Color::Hex(0x1d3552)), Material::Make(Color::Hex(0x2a0e12))};
    std::shared_ptr<Material> beacon = Material::Make(Color::Hex(0xff2a2a));
    std::shared_ptr<Material> spawnFlash = Material::Make(Color::Hex(0xe8f6ff, 0.75f));
    std::shared_ptr<Material> muzzle = Material::Make(Color::Hex(0xffe070));
    std::shared_ptr<Material> track = Material::Make(Color::Hex(0x2b2b2e));
    std::shared_ptr<Material> barrel = Material::Make(Color::Hex(0x3c3f44));
    std::shared_ptr<Material> bullet = [] {
        auto m = Material::Make(Color::Hex(0xfff2b0));
        m->unlit = true;
        return m;
    }();
    std::shared_ptr<Material> fire = Material::Make(Color::Hex(0xff8a1c));
    std::shared_ptr<Material> smoke = Material::Make(Color::Hex(0x9a8f86));
    std::shared_ptr<Material> post = Material::Make(Color::Hex(0x54585e));
    std::shared_ptr<Material> pedestal = Material::Make(Color::Hex(0x6d6256));
    std::shared_ptr<Material> emblem = Material::Make(Color::Hex(0xe0c040));
    // The shield: a faint bubble the tank shows through, girt by a bright ring that glows in
    // any light and draws the eye to the shielded tank from either camera.
    std::shared_ptr<Material> shield = [] {
        auto m = Material::Make(Color::Hex(0x8fe3ff, 0.16f));
        m->transparent = true;
        m->emission = Color::Hex(0x0c2a3a);
        m->specular = 0.8f;
        m->shininess = 40;
        return m;
    }();
    std::shared_ptr<Material> shieldRim = [] {
        auto m = Material::Make(Color::Hex(0xc8f6ff, 0.85f));
        m->transparent = true;
        m->unlit = true;
        return m;
    }();
    static const Looks& Get() {
        static const Looks looks;
        return looks;
    }
};

// A ring lying flat (in x-z) of outer diameter 1: a tube of `thickness` (in the same units)
// bent round the y axis.
std::shared_ptr<Mesh> MakeRing(float thickness, int segments = 48, int sides = 8) {
    const float tube = thickness * 0.5f, major = 0.5f - tube;
    std::vector<Vertex> v;
    std::vector<uint32_t> idx;
    for (int i = 0; i <= segments; ++i) {
        const float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
        const Vec3 out{std::sin(a), 0, std::cos(a)};
        for (int j = 0; j <= sides; ++j) {
            const float b = 2 * kPi * static_cast<float>(j) / static_cast<float>(sides);
            const Vec3 n = out * std::cos(b) + Vec3{0, std::sin(b), 0};
            v.push_back({out * major + n * tube, n,
                         {static_cast<float>(i) / segments, static_cast<float>(j) / sides}});
        }
    }
    const uint32_t row = static_cast<uint32_t>(sides + 1);
    for (int i = 0; i < segments; ++i)
        for (int j = 0; j < sides; ++j) {
            const uint32_t a = i * row + j, b = a + row, c = b + 1, d = a + 1;
            // Keep Cross(b - a, c - a) along the outward normal.
            if (Dot(Cross(v[b].position - v[a].position, v[c].position - v[a].position),
                    v[a].normal) >= 0)
                idx.insert(idx.end(), {a, b, c, a, c, d});
            else
                idx.insert(idx.end(), {a, c, b, a, d, c});
        }
    return std::make_shared<Mesh>(std::move(v), std::move(idx));
}

// Makes the shield shimmer on game time: the bubble breathes a little and a second, fainter
// ring sweeps up and down over it, so the shield reads as alive and not as a solid thing.
class ShieldShimmer : public Component {
  public:
    Transform* bubble = nullptr;
    Transform* sweep = nullptr;
    MeshRenderer* rim = nullptr;
    Vec3 size;         // the bubble's size at rest
    float centre = 0;  // the bubble's centre above the ground

  protected:
    void OnEnable() override { start_ = Time::time(); }
    void Update() override {
        const float t = static_cast<float>(Time::time() - start_);
        const float breathe = 1.0f + 0.03f * std::sin(t * 5.0f);
        if (bubble)
            bubble->SetLocalScale(size * breathe);
        if (rim)
            rim->SetTint(Color(1, 1, 1, 0.75f + 0.25f * std::sin(t * 7.0f)));
        if (sweep) {
            // Up and down over the upper half, following the bubble's curve.
            const float k = 0.85f * std::sin(t * 2.2f) * 0.5f + 0.425f;  // 0 .. 0.85 of the half height
            const float across = std::sqrt(std::max(0.0f, 1.0f - k * k)) * breathe;
            sweep->SetLocalPosition({0, centre + k * size.y * 0.5f * breathe, 0});
            sweep->SetLocalScale({size.x * across, size.x * across, size.z * across});
        }
    }

  private:
    double start_ = 0;
};

MeshRenderer* Part(Scene& scene, GameObject& parent, const char* name, Vec3 at, Vec3 size,
                   const std::shared_ptr<Material>& m,
                   const std::shared_ptr<Mesh>& mesh = Mesh::Box()) {
    GameObject* g = scene.CreateGameObject(name, &parent.transform());
    g->SetLayer(parent.layer());
    g->transform().SetLocalPosition(at);
    g->transform().SetLocalScale(size);
    return g->AddComponent<MeshRenderer>(mesh, m);
}

GameObject* MakeBullet(Scene& scene, Bullet::Target target) {
    GameObject* g =
        scene.CreateGameObject(target == Bullet::Target::Enemy ? "PlayerBullet" : "EnemyBullet");
    g->SetTag("Bullet");
    g->SetLayer(target == Bullet::Target::Enemy ? BattleLayers::kPlayerBullet
                                                : BattleLayers::kEnemyBullet);
    auto* rb = g->AddComponent<Rigidbody>();
    rb->SetIsKinematic(true);
    auto* box = g->AddComponent<BoxCollider>();
    box->SetIsTrigger(true);
    box->SetSize(Vec3(0.18f, 0.3f, 0.24f));
    box->SetCenter(Vec3(0, 0, 0));
    // Glowing, so it shows against any ground from the top camera too.
    MeshRenderer* r = Part(scene, *g, "Shell", Vec3(), Vec3(0.17f, 0.17f, 0.3f),
                           Looks::Get().bullet, Mesh::SmallSphere());
    r->castShadows = false;
    auto* b = g->AddComponent<Bullet>();
    b->target = target;
    return g;
}

GameObject* MakeEffect(Scene& scene, const char* name, float duration, float size,
                       const std::shared_ptr<Material>& m,
                       std::initializer_list<ParticleSettings> bursts = {}) {
    GameObject* g = scene.CreateGameObject(name);
    // Small flashes do with a coarse sphere; a big one would show its facets.
    MeshRenderer* r = Part(scene, *g, "Burst", Vec3(), Vec3(size, size, size), m,
                           size < 0.6f ? Mesh::SmallSphere() : Mesh::Sphere());
    r->castShadows = false;
    auto* e = g->AddComponent<Effect>();
    e->duration = duration;
    e->size = size;
    for (const ParticleSettings& b : bursts) {
        g->AddComponent<ParticleBurst>(b);
        e->duration = std::max(e->duration, b.duration);
    }
    return g;
}

// Bits flying from a hit: glowing sparks, or lit chips of what was hit.
ParticleSettings Bits(int count, float duration, Vec2 speed, Vec2 size, Color from, Color to,
                      bool lit) {
    ParticleSettings p;
    p.count = count;
    p.duration = duration;
    p.lifetime = {duration * 0.5f, duration};
    p.speed = speed;
    p.size = size;
    p.startColor = from;
    p.endColor = to;
    p.lit = lit;
    p.gravity = lit ? 9.0f : 4.0f;
    p.endSize = lit ? 0.7f : 0.2f;
    return p;
}

GameObject* MakeBase(Scene& scene) {
    const Looks& l = Looks::Get();
    GameObject* g = scene.CreateGameObject("Eagle");
    g->SetTag("Eagle");
    g->SetLayer(BattleLayers::kObstacles);
    auto* box = g->AddComponent<BoxCollider>();
    box->SetSize(Vec3(0.9f, 1, 0.9f));
    // A gold eagle with spread wings on a dark plinth: a cross of gold from above, a bird from
    // behind; nothing like a tank from either camera.
    Part(scene, *g, "BasePedestal", Vec3(0, -0.35f, 0), Vec3(0.92f, 0.3f, 0.92f), l.pedestal);
    Part(scene, *g, "BaseBody", Vec3(0, 0.0f, 0), Vec3(0.2f, 0.45f, 0.22f), l.emblem);
    Part(scene, *g, "BaseHead", Vec3(0, 0.3f, 0.04f), Vec3(0.16f, 0.16f, 0.16f), l.emblem,
         Mesh::Sphere());
    for (float side : {-1.0f, 1.0f}) {
        MeshRenderer* wing = Part(scene, *g, "BaseWing", Vec3(0.24f * side, 0.08f, 0),
                                  Vec3(0.34f, 0.08f, 0.3f), l.emblem);
        wing->transform().SetLocalRotation(Quat::Euler(0, 0, 25.0f * side));
    }
    Part(scene, *g, "BaseTail", Vec3(0, -0.12f, -0.2f), Vec3(0.26f, 0.06f, 0.2f), l.emblem);
    return g;
}

GameObject* MakePost(Scene& scene) {
    GameObject* g = scene.CreateGameObject("BoundPost");
    // Low walls: the chase camera looks over the one behind the tank, which hides no more of
    // the tank's tracks than it must.
    Part(scene, *g, "Post", Vec3(0, 0.12f, 0), Vec3(1, 0.24f, 1), Looks::Get().post,
         Mesh::GroundBox());
    return g;
}

// Registers, for this build, the catalogue's block templates dressed in `skins`. A brick is
// drawn as one mesh of the parts standing, painted with the skin's tile as laid bricks (every
// other part a shade darker, joints between them), so a knocked-out part shows.
void SkinBlocks(const BlockSkins& skins) {
    static std::map<std::string, Template> plain;
    const std::pair<const char*, std::shared_ptr<Material>> looks[] = {{"Brick", skins.brick},
                                                                       {"Metal", skins.metal},
                                                                       {"Forest", skins.forest},
                                                                       {"Water", skins.water},
                                                                       {"Ice", skins.ice}};
    for (const auto& [name, material] : looks) {
        if (!plain.count(name))
            plain[name] = Templates::Get(name);
        Template base = plain[name];
        if (!material) {
            Templates::Register(name, [base](Scene& s) { return base.Instantiate(s); });
            continue;
        }
        if (std::string(name) == "Brick") {
            Templates::Register(name, [base, parts = BrickLook::PartsMaterial(material)](Scene& s) {
                GameObject* g = base.Instantiate(s);
                if (g)
                    g->AddComponent<BrickLook>()->Dress(parts);
                return g;
            });
            continue;
        }
        Templates::Register(name, [base, material](Scene& s) {
            GameObject* g = base.Instantiate(s);
            if (!g)
                return g;
            for (int i = 0; i < g->transform().childCount(); ++i)
                if (auto* r = g->transform().GetChild(i)->gameObject().GetComponent<MeshRenderer>())
                    r->SetMaterial(material);
            return g;
        });
    }
}

}  // namespace

GameObject* BattleBuilder::MakeTankModel(Scene& scene, GameObject& parent, int level, bool player) {
    const Looks& l = Looks::Get();
    GameObject* m = scene.CreateGameObject("Level" + std::to_string(level), &parent.transform());
    m->SetLayer(parent.layer());
    m->SetTag(parent.tag());
    auto* box = m->AddComponent<BoxCollider>();
    box->SetSize(Vec3(0.88f, 0.8f, 0.88f));
    box->SetCenter(Vec3(0, 0.4f, 0));
    const size_t look = static_cast<size_t>(std::clamp(level, 0, 3));
    const auto& hull = player ? l.playerHull : l.enemyHull[look];
    const auto& trim = player ? l.playerTrim : l.enemyTrim[look];
    float len = 0.78f + 0.04f * static_cast<float>(level);
    Part(scene, *m, "TrackL", Vec3(-0.33f, 0.14f, 0), Vec3(0.2f, 0.28f, 0.86f), l.track);
    Part(scene, *m, "TrackR", Vec3(0.33f, 0.14f, 0), Vec3(0.2f, 0.28f, 0.86f), l.track);
    Part(scene, *m, "Hull", Vec3(0, 0.27f, -0.02f), Vec3(0.5f, 0.22f, len), hull);
    Part(scene, *m, "Stripe", Vec3(0, 0.385f, -0.25f), Vec3(0.46f, 0.02f, 0.12f), trim);
    float turret = 0.34f + 0.03f * static_cast<float>(level);
    Part(scene, *m, "Turret", Vec3(0, 0.47f, -0.04f), Vec3(turret, 0.18f, turret), hull);
    Part(scene, *m, "Hatch", Vec3(0, 0.57f, -0.08f), Vec3(0.14f, 0.03f, 0.14f), trim);
    float barrelLen = 0.42f + 0.06f * static_cast<float>(level);
    if (level == 3) {
        for (float x : {-0.07f, 0.07f}) {
            MeshRenderer* b = Part(scene, *m, "Barrel", Vec3(x, 0.48f, 0.1f + barrelLen * 0.5f),
                                   Vec3(0.07f, barrelLen, 0.07f), l.barrel, Mesh::Cylinder());
            b->transform().SetLocalRotation(Quat::Euler(90, 0, 0));
        }
    } else {
        MeshRenderer* b = Part(scene, *m, "Barrel", Vec3(0, 0.48f, 0.1f + barrelLen * 0.5f),
                               Vec3(0.09f, barrelLen, 0.09f), l.barrel, Mesh::Cylinder());
        b->transform().SetLocalRotation(Quat::Euler(90, 0, 0));
    }
    if (level >= 2)  // side armour
        for (float x : {-0.27f, 0.27f})
            Part(scene, *m, "Armour", Vec3(x, 0.33f, 0.05f), Vec3(0.06f, 0.12f, 0.6f), trim);
    if (!player && level >= 1) {
        // Armour plates an enemy wears for its lives, seen from above and from behind: a
        // glacis plate from two lives on, a turret collar from three, a back plate from five.
        Part(scene, *m, "Glacis", Vec3(0, 0.4f, len * 0.5f - 0.1f), Vec3(0.44f, 0.05f, 0.16f),
             trim);
        if (level >= 2)
            Part(scene, *m, "Collar", Vec3(0, 0.4f, -0.04f),
                 Vec3(turret + 0.1f, 0.05f, turret + 0.1f), trim);
        if (level >= 3)
            Part(scene, *m, "BackPlate", Vec3(0, 0.36f, -len * 0.5f), Vec3(0.52f, 0.2f, 0.06f),
                 trim);
    }
    return m;
}

void BattleBuilder::RegisterTemplates() {
    BattleLayers::Define();
    if (!Templates::Has("Brick"))
        BlockTemplates::Register(ObjectContainer::Default());
    Templates::Register("PlayerBullet",
                        [](Scene& s) { return MakeBullet(s, Bullet::Target::Enemy); });
    Templates::Register("EnemyBullet",
                        [](Scene& s) { return MakeBullet(s, Bullet::Target::Player); });
    const Looks& l = Looks::Get();
    Templates::Register("BulletExplosion", [&l](Scene& s) {
        return MakeEffect(s, "BulletExplosion", 0.3f, 0.4f, l.fire,
                          {Bits(8, 0.35f, {1.5f, 3.5f}, {0.05f, 0.09f}, Color::Hex(0xffe08a),
                                Color::Hex(0xff6a10, 0), false)});
    });
    Templates::Register("TankExplosion", [&l](Scene& s) {
        return MakeEffect(s, "TankExplosion", 0.9f, 1.5f, l.fire,
                          {Bits(22, 0.8f, {2.5f, 5.5f}, {0.08f, 0.16f}, Color::Hex(0xffd27a),
                                Color::Hex(0xa03010, 0), false),
                           Bits(10, 0.9f, {1.5f, 3.5f}, {0.1f, 0.18f}, Color::Hex(0x3a3a3c),
                                Color::Hex(0x222224), true)});
    });
    Templates::Register("BlockExplosion", [&l](Scene& s) {
        // A small puff of dust and the chips of the knocked-out part.
        return MakeEffect(s, "BlockExplosion", 0.35f, 0.42f, l.smoke,
                          {Bits(10, 0.6f, {1.2f, 3.0f}, {0.06f, 0.12f}, Color::Hex(0xa4533a),
                                Color::Hex(0x6e4a3a), true)});
    });
    Templates::Register("MuzzleFlash", [&l](Scene& s) {
        return MakeEffect(s, "MuzzleFlash", 0.12f, 0.3f, l.muzzle);
    });
    Templates::Register("SpawnFlash", [&l](Scene& s) {
        // A pale flash with a rising glitter, where a tank is about to appear.
        ParticleSettings glitter = Bits(16, 0.7f, {1.0f, 2.5f}, {0.05f, 0.1f},
                                        Color::Hex(0xe8f6ff), Color::Hex(0x7fc4ff, 0), false);
        glitter.gravity = -1.5f;
        glitter.radius = 0.45f;
        GameObject* g = MakeEffect(s, "SpawnFlash", 0.7f, 1.4f, l.spawnFlash, {glitter});
        g->GetComponent<Effect>()->shape = Vec3(1, 0.3f, 1);  // a flash over the ground
        return g;
    });
    Templates::Register("Eagle", [](Scene& s) { return MakeBase(s); });
    Templates::Register("BoundPost", [](Scene& s) { return MakePost(s); });
    for (int t = 0; t < Bonus::kTypeCount; ++t)
        Templates::Register("Bonus" + std::to_string(t), [t](Scene& s) {
            return SpawnBonus(s, LevelCell(0, 0), static_cast<Bonus::Type>(t));
        });
}

GameObject* BattleBuilder::SpawnBonus(Scene& scene, LevelCell cell, Bonus::Type type) {
    GameObject* g = scene.CreateGameObject("Bonus");
    g->SetTag("Bonus");
    g->SetLayer(BattleLayers::kBonus);
    g->transform().SetPosition(Vec3(static_cast<float>(cell.x), 0.55f, static_cast<float>(cell.z)));
    auto* box = g->AddComponent<BoxCollider>();
    box->SetIsTrigger(true);
    box->SetSize(Vec3(0.8f, 0.8f, 0.8f));
    BonusLook::Build(scene, *g, type);
    auto* b = g->AddComponent<Bonus>();
    b->type = type;
    return g;
}

int BattleBuilder::EnemyLevel(int lives) {
    return lives <= 1 ? 0 : lives == 2 ? 1 : lives <= 4 ? 2 : 3;
}

AdvancedEnemyAI* BattleBuilder::MakeEnemyTank(Scene& scene, Vec3 position, int lives) {
    GameObject* g = scene.CreateGameObject("EnemyTank");
    g->SetTag("Enemy");
    g->SetLayer(BattleLayers::kEnemy);
    g->transform().SetPositionAndRotation(position, Quat::Identity());
    auto* rb = g->AddComponent<Rigidbody>();
    rb->SetFreezeRotation(true);
    rb->SetMass(1);
    GameObject* model = MakeTankModel(scene, *g, EnemyLevel(lives), false);
    // The bonus carrier's beacon: a red lamp on the turret, blinked by the tank.
    MeshRenderer* lamp = Part(scene, *model, "Beacon", Vec3(0, 0.66f, -0.04f),
                              Vec3(0.16f, 0.16f, 0.16f), Looks::Get().beacon, Mesh::SmallSphere());
    lamp->castShadows = false;
    lamp->SetVisible(false);
    auto* e = g->AddComponent<AdvancedEnemyAI>();
    e->bonusBeacon = lamp;
    return e;
}

EnemyTank* BattleBuilder::SpawnEnemyTank(Scene& scene, LevelCell cell, int lives) {
    AdvancedEnemyAI* e = MakeEnemyTank(
        scene, Vec3(static_cast<float>(cell.x), 0, static_cast<float>(cell.z)), lives);
    constexpr float kNever = 1e9f;
    e->Init(lives, 0, 350, kNever, kNever, false);
    e->hasBonus = false;
    return e;
}

Battle BattleBuilder::Build(Scene& scene, const BattleOptions& options) {
    RegisterTemplates();
    SkinBlocks(options.skins);
    Battle battle;
    GameObject* root = scene.CreateGameObject("Battle");
    battle.pathfinder = root->AddComponent<AIPathfinder>();
    LevelDataManager* level = root->AddComponent<LevelDataManager>();
    level->sceneType = LevelDataManager::SceneType::Game;
    level->pathfinder = battle.pathfinder;
    level->objectsLayerMask = LayerMask::Of(BattleLayers::kObstacles);
    level->generalObjects.push_back({LevelCell(0, 0), Templates::Get("Eagle")});
    level->defaultLevelObjects = LevelDataManager::DefaultBaseBarrier();
    level->boundObject = Templates::Get("BoundPost");
    battle.level = level;

    battle.pools = root->AddComponent<ObjectPoolManager>();
    for (const char* name :
         {"PlayerBullet", "EnemyBullet", "BulletExplosion", "TankExplosion", "BlockExplosion",
          "MuzzleFlash"})
        battle.pools->pools.push_back({name, Templates::Get(name), kPoolSize, {}, -1});
    root->AddComponent<FXController>();
    battle.screen = root->AddComponent<UIContoller>();

    GameController* gc = root->AddComponent<GameController>();
    gc->levelDataManager = level;
    gc->onlineLevel = options.onlineLevel;
    for (int t = 0; t < Bonus::kTypeCount; ++t)
        gc->bonusTemplates.push_back(Templates::Get("Bonus" + std::to_string(t)));
    bool loaded = options.levelDirectory.empty()
                      ? gc->LoadLevel(options.levelFolder, options.fromTempDir, &battle.error)
                      : gc->LoadLevelFrom(options.levelDirectory, &battle.error);
    if (!loaded) {
        scene.Destroy(root);
        return Battle{.error = battle.error};
    }
    battle.pools->CreatePools();
    // The variations were applied after the bricks were dressed: draw the parts each one shows.
    for (BrickLook* look : scene.FindObjectsOfType<BrickLook>())
        look->Refresh();
    for (SpawnPointValues* spawn : scene.FindObjectsOfType<SpawnPointValues>()) {
        GameObject& g = spawn->gameObject();
        for (auto* r : g.GetComponentsInChildren<MeshRenderer>(true))
            r->SetVisible(false);
        for (auto* c : g.GetComponentsInChildren<Collider>(true))
            c->SetEnabled(false);
        auto* spawner = g.AddComponent<Spawner>();
        spawner->spawnObject = [](Scene& s, Vec3 p, int lives) {
            return MakeEnemyTank(s, p, lives);
        };
        if (GameObject* fx = Templates::Get("SpawnFlash").Instantiate(scene)) {
            fx->SetActive(false);
            spawner->spawnFX = fx->GetComponent<Effect>();
        }
    }
    for (GameObject* b : scene.FindGameObjectsWithTag("Eagle"))
        battle.base = b;

    GameObject* tank = scene.CreateGameObject("PlayerTank");
    tank->SetTag("Player");
    tank->SetLayer(BattleLayers::kPlayer);
    auto* rb = tank->AddComponent<Rigidbody>();
    rb->SetFreezeRotation(true);
    rb->SetMass(1);
    auto* player = tank->AddComponent<PlayerController>();
    for (int lv = 0; lv < 4; ++lv)
        player->tanks.push_back(MakeTankModel(scene, *tank, lv, true));
    GameObject* shield = scene.CreateGameObject("Shield", &tank->transform());
    const Vec3 bubbleSize{1.15f, 0.9f, 1.15f};
    const float bubbleCentre = 0.4f;
    MeshRenderer* bubble = Part(scene, *shield, "Bubble", Vec3(0, bubbleCentre, 0), bubbleSize,
                                Looks::Get().shield, Mesh::Sphere());
    bubble->castShadows = false;
    static const std::shared_ptr<Mesh> ring = MakeRing(0.05f);
    MeshRenderer* rim = Part(scene, *shield, "Rim", Vec3(0, bubbleCentre, 0),
                             Vec3(bubbleSize.x, bubbleSize.x, bubbleSize.z), Looks::Get().shieldRim,
                             ring);
    rim->castShadows = false;
    MeshRenderer* sweep = Part(scene, *shield, "Sweep", Vec3(0, bubbleCentre, 0), bubbleSize,
                               Looks::Get().shieldRim, ring);
    sweep->castShadows = false;
    sweep->SetTint(Color(1, 1, 1, 0.45f));
    auto* shimmer = shield->AddComponent<ShieldShimmer>();
    shimmer->bubble = &bubble->gameObject().transform();
    shimmer->sweep = &sweep->gameObject().transform();
    shimmer->rim = rim;
    shimmer->size = bubbleSize;
    shimmer->centre = bubbleCentre;
    player->shieldEffect = shield;
    player->useStoredUpgrade = options.useStoredUpgrade;
    player->controls = options.controls;
    tank->transform().SetPosition(
        Vec3(static_cast<float>(player->startCell.x), 0, static_cast<float>(player->startCell.z)));
    battle.player = player;
    battle.controller = gc;
    return battle;
}

}  // namespace vh

#include "battle/bonus_look.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/render/camera.h"
#include "engine/render/color.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/procedural_textures.h"

namespace vh {
namespace {

// A flat prism of height 1 (y from -0.5 to 0.5) over `outline`, points (x, z) in turn
// anticlockwise seen from above, every one of them seen from the origin without crossing the
// outline (the top and bottom are fans from the origin).
std::shared_ptr<Mesh> Prism(const std::vector<Vec2>& outline) {
    std::vector<Vertex> v;
    std::vector<uint32_t> idx;
    const size_t n = outline.size();
    auto tri = [&](Vertex a, Vertex b, Vertex c) {
        auto base = static_cast<uint32_t>(v.size());
        v.push_back(a), v.push_back(b), v.push_back(c);
        idx.insert(idx.end(), {base, base + 1, base + 2});
    };
    auto at = [](Vec2 p, float y, Vec3 normal) {
        return Vertex{Vec3(p.x, y, p.y), normal, Vec2(p.x + 0.5f, 0.5f - p.y)};
    };
    for (size_t i = 0; i < n; ++i) {
        Vec2 a = outline[i], b = outline[(i + 1) % n];
        // Seen from above the fan turns from b to a, which faces +y.
        tri(at({0, 0}, 0.5f, Vec3::Up()), at(b, 0.5f, Vec3::Up()), at(a, 0.5f, Vec3::Up()));
        tri(at({0, 0}, -0.5f, Vec3::Down()), at(a, -0.5f, Vec3::Down()),
            at(b, -0.5f, Vec3::Down()));
        Vec2 d = b - a;
        Vec3 out = Vec3(d.y, 0, -d.x).Normalized();
        tri(at(a, -0.5f, out), at(b, 0.5f, out), at(b, -0.5f, out));
        tri(at(a, -0.5f, out), at(a, 0.5f, out), at(b, 0.5f, out));
    }
    return std::make_shared<Mesh>(std::move(v), std::move(idx));
}

// A five-pointed star of outer radius 0.5, a point straight up (+z).
const std::shared_ptr<Mesh>& StarMesh() {
    static const std::shared_ptr<Mesh> mesh = [] {
        std::vector<Vec2> p;
        for (int k = 0; k < 10; ++k) {
            float a = kPi * 0.5f + static_cast<float>(k) * kPi / 5.0f;
            float r = k % 2 == 0 ? 0.5f : 0.2f;
            p.emplace_back(r * std::cos(a), r * std::sin(a));
        }
        return Prism(p);
    }();
    return mesh;
}

// A heater shield in a unit square: a flat top, straight sides down to `shoulder`, then
// curving in to a point at the bottom. The shovel's blade is a short-shouldered one.
std::shared_ptr<Mesh> HeaterMesh(float shoulder) {
    std::vector<Vec2> p{{0.5f, 0.5f}, {-0.5f, 0.5f}};
    constexpr int kSteps = 8;
    for (int i = 0; i <= kSteps; ++i) {  // down the left side to the point
        float t = static_cast<float>(i) / kSteps * kPi * 0.5f;
        p.emplace_back(-0.5f * std::cos(t), shoulder - (shoulder + 0.5f) * std::sin(t));
    }
    for (int i = kSteps - 1; i >= 0; --i) {  // and up the right side
        float t = static_cast<float>(i) / kSteps * kPi * 0.5f;
        p.emplace_back(0.5f * std::cos(t), shoulder - (shoulder + 0.5f) * std::sin(t));
    }
    return Prism(p);
}

const std::shared_ptr<Mesh>& ShieldMesh() {
    static const std::shared_ptr<Mesh> mesh = HeaterMesh(0.15f);
    return mesh;
}

const std::shared_ptr<Mesh>& BladeMesh() {
    static const std::shared_ptr<Mesh> mesh = HeaterMesh(-0.05f);
    return mesh;
}

struct Paints {
    std::shared_ptr<Material> rim = Material::Make(Color::Hex(0x262b36));
    std::shared_ptr<Material> face = Material::Make(Color::Hex(0xf5f1e4));
    std::shared_ptr<Material> gold = Material::Make(Color::Hex(0xffc21a));
    std::shared_ptr<Material> goldEdge = Material::Make(Color::Hex(0xb35c00));
    std::shared_ptr<Material> bomb = Material::Make(Color::Hex(0x23252b));
    std::shared_ptr<Material> steel = Material::Make(Color::Hex(0x8d949c));
    std::shared_ptr<Material> fuse = Material::Make(Color::Hex(0xc9a66b));
    std::shared_ptr<Material> spark = Material::Make(Color::Hex(0xffb020));
    std::shared_ptr<Material> tankHull = Material::Make(Color::Hex(0xd9a91e));
    std::shared_ptr<Material> tankTrack = Material::Make(Color::Hex(0x2b2b2e));
    std::shared_ptr<Material> red = Material::Make(Color::Hex(0xe0302c));
    std::shared_ptr<Material> navy = Material::Make(Color::Hex(0x1f3f7a));
    std::shared_ptr<Material> white = Material::Make(Color::Hex(0xffffff));
    std::shared_ptr<Material> gun = Material::Make(Color::Hex(0x3a3e46));
    std::shared_ptr<Material> wood = Material::Make(Color::Hex(0x7a4e2a));
    std::shared_ptr<Material> shield = Material::Make(Color::Hex(0x2f6fd6));
    std::shared_ptr<Material> silver = Material::Make(Color::Hex(0xc9d1da));
    std::shared_ptr<Material> glow = [] {
        auto m = Material::Make(ProceduralTextures::SoftDisc(), Color::Hex(0xfff0a8));
        m->unlit = true;
        m->transparent = true;
        return m;
    }();
    Paints() {
        gold->emission = Color::Hex(0x3a2800);
        gold->specular = 0.4f;
        bomb->specular = 0.6f;
        bomb->shininess = 40;
        spark->unlit = true;
        spark->emission = Color::Hex(0x603000);
        steel->specular = 0.5f;
        silver->specular = 0.5f;
    }
    static const Paints& Get() {
        static const Paints paints;
        return paints;
    }
};

// The badge's top: symbols stand on it.
constexpr float kTop = 0.055f;

class Builder {
  public:
    Builder(Scene& scene, GameObject& pivot, std::vector<MeshRenderer*>& parts)
        : scene_(scene), pivot_(pivot), parts_(parts) {}

    // A part at (x, z) on the badge, `h` thick, lifted by `lift` over the badge's top, turned
    // by `turn` degrees anticlockwise seen from above.
    MeshRenderer* Flat(const std::shared_ptr<Mesh>& mesh, const std::shared_ptr<Material>& m,
                       float x, float z, Vec3 size, float lift = 0, float turn = 0) {
        GameObject* g = scene_.CreateGameObject("Symbol", &pivot_.transform());
        g->SetLayer(pivot_.layer());
        g->transform().SetLocalPosition(Vec3(x, kTop + lift + size.y * 0.5f, z));
        g->transform().SetLocalScale(size);
        if (turn != 0)
            g->transform().SetLocalRotation(Quat::Euler(0, -turn, 0));
        auto* r = g->AddComponent<MeshRenderer>(mesh, m);
        parts_.push_back(r);
        return r;
    }
    MeshRenderer* Box(const std::shared_ptr<Material>& m, float x, float z, Vec3 size,
                      float lift = 0, float turn = 0) {
        return Flat(Mesh::Box(), m, x, z, size, lift, turn);
    }

  private:
    Scene& scene_;
    GameObject& pivot_;
    std::vector<MeshRenderer*>& parts_;
};

void Symbol(Builder& b, Bonus::Type type) {
    const Paints& p = Paints::Get();
    switch (type) {
        case Bonus::Type::Star:
            b.Flat(StarMesh(), p.goldEdge, 0, -0.01f, Vec3(0.62f, 0.04f, 0.62f));
            b.Flat(StarMesh(), p.gold, 0, -0.01f, Vec3(0.5f, 0.05f, 0.5f), 0.04f);
            break;
        case Bonus::Type::Bomb:
            b.Flat(Mesh::Sphere(), p.bomb, -0.03f, -0.04f, Vec3(0.38f, 0.3f, 0.38f), -0.02f);
            b.Box(p.steel, 0.1f, 0.09f, Vec3(0.1f, 0.08f, 0.08f), 0.2f, 45);
            b.Box(p.fuse, 0.16f, 0.19f, Vec3(0.035f, 0.03f, 0.12f), 0.22f, -30);
            b.Flat(Mesh::Sphere(), p.spark, 0.2f, 0.25f, Vec3(0.11f, 0.11f, 0.11f), 0.2f)
                ->castShadows = false;
            break;
        case Bonus::Type::Life:
            // A little tank of the player's colours, and a red plus.
            b.Box(p.tankTrack, -0.13f, -0.06f, Vec3(0.09f, 0.08f, 0.4f));
            b.Box(p.tankTrack, 0.13f, -0.06f, Vec3(0.09f, 0.08f, 0.4f));
            b.Box(p.tankHull, 0, -0.07f, Vec3(0.19f, 0.09f, 0.34f));
            b.Box(p.tankHull, 0, -0.09f, Vec3(0.15f, 0.06f, 0.15f), 0.09f);
            b.Box(p.tankTrack, 0, 0.1f, Vec3(0.05f, 0.04f, 0.22f), 0.1f);
            b.Box(p.red, 0.22f, 0.21f, Vec3(0.16f, 0.05f, 0.05f));
            b.Box(p.red, 0.22f, 0.21f, Vec3(0.05f, 0.05f, 0.16f));
            break;
        case Bonus::Type::Clock:
            // An alarm clock: two bells over a round face with its hands at ten past two.
            for (float side : {-1.0f, 1.0f})
                b.Flat(Mesh::Sphere(), p.navy, 0.16f * side, 0.19f, Vec3(0.15f, 0.09f, 0.15f));
            b.Flat(Mesh::Cylinder(), p.navy, 0, -0.03f, Vec3(0.5f, 0.04f, 0.5f));
            b.Flat(Mesh::Cylinder(), p.white, 0, -0.03f, Vec3(0.4f, 0.04f, 0.4f), 0.01f);
            for (int k = 0; k < 4; ++k) {
                float a = static_cast<float>(k) * kPi * 0.5f;
                b.Box(p.navy, 0.15f * std::cos(a), -0.03f + 0.15f * std::sin(a),
                      Vec3(0.04f, 0.02f, 0.04f), 0.05f);
            }
            b.Box(p.navy, 0, 0.05f, Vec3(0.035f, 0.02f, 0.16f), 0.05f);
            b.Box(p.red, 0.05f, -0.03f, Vec3(0.11f, 0.02f, 0.035f), 0.06f);
            b.Flat(Mesh::Cylinder(), p.navy, 0, -0.03f, Vec3(0.05f, 0.03f, 0.05f), 0.06f);
            break;
        case Bonus::Type::Pistol:
            // Side on, muzzle to the right: barrel and slide, a wooden grip, the trigger guard.
            b.Box(p.gun, 0.04f, 0.09f, Vec3(0.46f, 0.07f, 0.12f));
            b.Box(p.gun, 0.24f, 0.12f, Vec3(0.04f, 0.04f, 0.04f), 0.07f);
            b.Box(p.wood, -0.12f, -0.08f, Vec3(0.12f, 0.07f, 0.24f), 0, -18);
            b.Box(p.gun, 0.02f, -0.05f, Vec3(0.1f, 0.05f, 0.03f));
            b.Box(p.gun, 0.06f, -0.01f, Vec3(0.03f, 0.05f, 0.08f));
            b.Box(p.gun, -0.19f, 0.15f, Vec3(0.05f, 0.05f, 0.05f), 0.03f);
            break;
        case Bonus::Type::Shield:
            b.Flat(ShieldMesh(), p.silver, 0, 0, Vec3(0.5f, 0.04f, 0.56f));
            b.Flat(ShieldMesh(), p.shield, 0, 0.005f, Vec3(0.41f, 0.05f, 0.46f), 0.01f);
            b.Box(p.white, 0, 0.01f, Vec3(0.07f, 0.02f, 0.36f), 0.06f);
            b.Box(p.white, 0, 0.08f, Vec3(0.3f, 0.02f, 0.07f), 0.06f);
            break;
        case Bonus::Type::Shovel:
            // Upright: a T grip on a wooden handle over a steel blade.
            b.Box(p.wood, 0, 0.27f, Vec3(0.17f, 0.05f, 0.05f));
            b.Box(p.wood, 0, 0.1f, Vec3(0.05f, 0.05f, 0.32f));
            b.Box(p.gun, 0, -0.07f, Vec3(0.08f, 0.05f, 0.05f), 0.01f);
            b.Flat(BladeMesh(), p.steel, 0, -0.19f, Vec3(0.24f, 0.05f, 0.24f));
            break;
    }
}

}  // namespace

BonusLook* BonusLook::Build(Scene& scene, GameObject& bonus, Bonus::Type type) {
    const Paints& p = Paints::Get();
    GameObject* pivot = scene.CreateGameObject("Look", &bonus.transform());
    pivot->SetLayer(bonus.layer());
    auto* look = bonus.AddComponent<BonusLook>();
    look->pivot = pivot;
    Builder b(scene, *pivot, look->parts);
    // A dark rim round a light face: a badge against grass, bricks, water and ice alike.
    b.Box(p.rim, 0, 0, Vec3(0.74f, 0.1f, 0.74f), -0.11f);
    b.Box(p.face, 0, 0, Vec3(0.64f, 0.11f, 0.64f), -0.11f);
    Symbol(b, type);
    GameObject* glow = scene.CreateGameObject("Glow", &pivot->transform());
    glow->SetLayer(bonus.layer());
    glow->transform().SetLocalPosition(Vec3(0, -0.07f, 0));
    glow->transform().SetLocalScale(Vec3(1.3f, 1, 1.3f));
    look->glow = glow->AddComponent<MeshRenderer>(Mesh::Plane(), p.glow);
    look->glow->castShadows = false;
    return look;
}

void BonusLook::Start() {
    if (auto* bonus = gameObject().GetComponent<Bonus>())
        lifeTime = bonus->lifeTime;
}

void BonusLook::Update() {
    age_ += Time::deltaTime();
    if (!pivot)
        return;
    // Upright on screen: the badge's +z turns to where the camera looks across the ground (for
    // a camera straight down, to where its top edge points).
    if (Camera* cam = Camera::main()) {
        Vec3 f = cam->transform().forward() + cam->transform().up();
        if (f.x * f.x + f.z * f.z > 1e-6f)
            pivot->transform().SetLocalRotation(Quat::Euler(0, std::atan2(f.x, f.z) * kRad2Deg, 0));
    }
    // The pop: up from nothing past full size and back within kPopSeconds.
    float u = std::min(age_ / kPopSeconds, 1.0f);
    float s = std::sin(u * kPi * 0.5f) * (1 + 0.22f * std::sin(u * kPi));
    pivot->transform().SetLocalScale(Vec3(s, s, s));
    // The glow flares as the bonus appears, then breathes slowly.
    if (glow) {
        float flare = std::max(0.0f, 1 - age_ / 0.8f);
        float breathe = 0.5f + 0.18f * std::sin(age_ * 2 * kPi * 0.7f);
        glow->SetTint(Color(1, 1, 1, std::min(1.0f, breathe + flare)));
        float grow = 1 + 0.6f * flare;
        glow->transform().SetLocalScale(Vec3(1.3f * grow, 1, 1.3f * grow));
    }
    // About to go: the badge blinks, a third of each 0.3 s off.
    float left = lifeTime - age_;
    bool shown = left > kBlinkSeconds || std::fmod(left, 0.3f) > 0.1f;
    for (MeshRenderer* r : parts)
        r->SetVisible(shown);
    if (glow)
        glow->SetVisible(shown);
}

}  // namespace vh

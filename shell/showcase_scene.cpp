#include "shell/showcase_scene.h"

#include <cmath>

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/chase_camera_rig.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particle_burst.h"
#include "engine/render/render_view.h"
#include "engine/render/static_batch.h"
#include "shell/block_looks.h"

namespace vh {

namespace {

// Rows from the top (z = 13) to the bottom (z = 0); columns x = -6 .. 6. The tanks' road runs
// round columns -5 and 5 and rows 2 and 12.
constexpr const char* kField[14] = {
    "FFB.MMMMM.BFF",  // 13
    "F...........F",  // 12
    "B.BBB.W.BBB.B",  // 11
    "B.B.I.W.I.B.B",  // 10
    "M.B.IWWWI.B.M",  // 9
    "M.F.IWWWI.F.M",  // 8
    "W.FFF.M.FFF.W",  // 7
    "W.FFF.M.FFF.W",  // 6
    "I.B.I.I.I.B.I",  // 5
    "I.BBB.I.BBB.I",  // 4
    "M.MM.....MM.M",  // 3
    "F...........F",  // 2
    "BB.W.BBB.W.BB",  // 1
    "MM.F.BHB.F.MM",  // 0
};

constexpr float kRoadLeft = -5, kRoadRight = 5, kRoadBottom = 2, kRoadTop = 12;

// A point `s` units along the road loop (anticlockwise seen from above, from the lower left).
Vec3 RoadPoint(float s) {
    const float w = kRoadRight - kRoadLeft, h = kRoadTop - kRoadBottom;
    s = Repeat(s, 2 * (w + h));
    if (s < w)
        return {kRoadLeft + s, 0, kRoadBottom};
    s -= w;
    if (s < h)
        return {kRoadRight, 0, kRoadBottom + s};
    s -= h;
    if (s < w)
        return {kRoadRight - s, 0, kRoadTop};
    s -= w;
    return {kRoadLeft, 0, kRoadTop - s};
}

// Drives its object round the road at `speed`, turning smoothly into each corner.
class RoadDriver : public Component {
  public:
    float speed = 2.2f;
    float distance = 0;

    void Place() {
        Vec3 here = RoadPoint(distance), ahead = RoadPoint(distance + 0.7f);
        Vec3 p = RoadPoint(distance + 0.35f);  // aim between: the corners are rounded
        transform().SetPosition((here + p) * 0.5f);
        Vec3 dir = ahead - here;
        if (dir.SqrMagnitude() > 1e-6f)
            transform().SetRotation(Quat::LookRotation(dir));
    }

  protected:
    void Update() override {
        distance += speed * Time::deltaTime();
        Place();
    }
};

// Sets off sparks and debris over the blocks in turn, from a small pool of effect objects.
class Fireworks : public Component {
  public:
    std::vector<Vec3> spots;
    std::vector<GameObject*> pool;
    float every = 0.55f;

  protected:
    void Update() override {
        timer_ += Time::deltaTime();
        if (timer_ < every || spots.empty() || pool.empty())
            return;
        timer_ -= every;
        GameObject* fx = pool[next_ % pool.size()];
        fx->transform().SetPosition(spots[(next_ * 7) % spots.size()]);
        for (ParticleBurst* b : fx->GetComponents<ParticleBurst>())
            b->Play();
        ++next_;
    }

  private:
    float timer_ = 0.3f;
    size_t next_ = 0;
};

// Shows the cameras of one view (split screen, chase or top); Tab moves on to the next view.
class CameraSwitch : public Component {
  public:
    Camera* chase = nullptr;
    Camera* top = nullptr;
    GameObject* target = nullptr;

    void Apply(ShowcaseView v) {
        view_ = v;
        const bool split = v == ShowcaseView::Split;
        chase->gameObject().SetActive(v != ShowcaseView::Top);
        top->gameObject().SetActive(v != ShowcaseView::Chase);
        chase->rect = split ? Rect{0, 0, 0.5f, 1} : Rect{0, 0, 1, 1};
        top->rect = split ? Rect{0.5f, 0, 0.5f, 1} : Rect{0, 0, 1, 1};
        chase->gameObject().SetTag(v == ShowcaseView::Top ? "" : "MainCamera");
        top->gameObject().SetTag(v == ShowcaseView::Top ? "MainCamera" : "");
        // The chase camera jumps back behind the tank rather than swinging in from afar.
        if (v != ShowcaseView::Top)
            if (auto* rig = chase->gameObject().GetComponent<ChaseCameraRig>())
                rig->SetTarget(target);
    }

  protected:
    void Update() override {
        if (!Input::GetKeyDown(Key::Tab))
            return;
        Apply(view_ == ShowcaseView::Split   ? ShowcaseView::Chase
              : view_ == ShowcaseView::Chase ? ShowcaseView::Top
                                             : ShowcaseView::Split);
    }

  private:
    ShowcaseView view_ = ShowcaseView::Split;
};

MeshRenderer* AddBox(Scene& scene, const char* name, Transform* parent, Vec3 position, Vec3 size,
                     const std::shared_ptr<Material>& look,
                     const std::shared_ptr<Mesh>& mesh = Mesh::Box()) {
    GameObject* g = scene.CreateGameObject(name, parent);
    g->transform().SetLocalPosition(position);
    g->transform().SetLocalScale(size);
    return g->AddComponent<MeshRenderer>(mesh, look);
}

GameObject* MakeEffect(Scene& scene, int i) {
    GameObject* fx = scene.CreateGameObject("Explosion" + std::to_string(i));
    ParticleSettings sparks;
    sparks.count = 28;
    sparks.duration = 0.9f;
    sparks.speed = {2.0f, 5.5f};
    sparks.size = {0.07f, 0.16f};
    fx->AddComponent<ParticleBurst>(sparks);
    ParticleSettings debris;
    debris.count = 14;
    debris.duration = 0.9f;
    debris.lifetime = {0.6f, 0.9f};
    debris.speed = {1.5f, 3.5f};
    debris.size = {0.12f, 0.22f};
    debris.endSize = 0.6f;
    debris.gravity = 9.0f;
    debris.lit = true;
    debris.startColor = Color::Hex(0x9a4a30);
    debris.endColor = Color::Hex(0x5a3a30);
    fx->AddComponent<ParticleBurst>(debris);
    return fx;
}

}  // namespace

char ShowcaseScene::CellAt(int x, int z) {
    if (x >= -6 && x <= 6 && z >= 0 && z <= 13)
        return kField[13 - z][x + 6];
    bool ringColumn = (x == -7 || x == 7) && z >= -1 && z <= 14;
    bool ringRow = (z == -1 || z == 14) && x >= -7 && x <= 7;
    return ringColumn || ringRow ? 'P' : '.';
}

float ShowcaseScene::TopOf(char kind) {
    switch (kind) {
        case 'B':
        case 'M':
        case 'P':
            return 1.0f;
        case 'F':
            return 1.05f;
        case 'W':
            return 0.12f;
        case 'I':
            return 0.04f;
        case 'H':
            return 0.95f;
        default:
            return 0.0f;
    }
}

GameObject* ShowcaseScene::MakeTank(Scene& scene, const std::string& name,
                                    const std::shared_ptr<Material>& hull) {
    const BlockLooks& looks = BlockLooks::Shared();
    GameObject* tank = scene.CreateGameObject(name);
    Transform* t = &tank->transform();
    AddBox(scene, "Hull", t, {0, 0.27f, 0}, {0.62f, 0.26f, 0.82f}, hull);
    AddBox(scene, "TrackL", t, {-0.38f, 0.16f, 0}, {0.2f, 0.3f, 0.9f}, looks.tankTrack);
    AddBox(scene, "TrackR", t, {0.38f, 0.16f, 0}, {0.2f, 0.3f, 0.9f}, looks.tankTrack);
    AddBox(scene, "Turret", t, {0, 0.5f, -0.05f}, {0.42f, 0.2f, 0.44f}, hull);
    MeshRenderer* barrel = AddBox(scene, "Barrel", t, {0, 0.5f, 0.38f}, {0.1f, 0.5f, 0.1f},
                                  looks.tankBarrel, Mesh::Cylinder());
    barrel->transform().SetLocalRotation(Quat::Euler(90, 0, 0));
    return tank;
}

void ShowcaseScene::Build(Scene& scene, ShowcaseView view) {
    const BlockLooks& looks = BlockLooks::Shared();
    RenderView& rv = RenderView::Of(scene);
    Lighting& light = rv.lighting();
    light.direction = Vec3{-0.5f, -1.0f, 0.32f}.Normalized();
    light.fogColor = Color::Hex(0xa9c4de);
    light.fogStart = 30;
    light.fogEnd = 75;

    GameObject* ground = scene.CreateGameObject("Ground");
    ground->transform().SetPosition({0, 0, 6.5f});
    ground->transform().SetLocalScale({40, 1, 40});
    ground->AddComponent<MeshRenderer>(Mesh::Plane(), looks.grounds[0])->castShadows = false;

    GameObject* batching = scene.CreateGameObject("BATCHING");
    Transform* root = &batching->transform();
    for (int z = -1; z <= 14; ++z)
        for (int x = -7; x <= 7; ++x) {
            char kind = CellAt(x, z);
            Vec3 cell{float(x), 0, float(z)};
            float top = TopOf(kind);
            switch (kind) {
                case 'B':
                    AddBox(scene, "Brick", root, cell + Vec3{0, 0.5f, 0}, Vec3::One(), looks.brick);
                    break;
                case 'M':
                    AddBox(scene, "Metal", root, cell + Vec3{0, 0.5f, 0}, Vec3::One(), looks.metal);
                    break;
                case 'P':
                    AddBox(scene, "Bound", root, cell + Vec3{0, 0.5f, 0}, Vec3::One(),
                           looks.boundPost);
                    break;
                case 'F':
                    AddBox(scene, "Forest", root, cell + Vec3{0, top / 2, 0}, {1, top, 1},
                           looks.forest);
                    break;
                case 'W':
                    AddBox(scene, "Water", root, cell + Vec3{0, top / 2, 0}, {1, top, 1},
                           looks.water);
                    break;
                case 'I':
                    AddBox(scene, "Ice", root, cell + Vec3{0, top / 2, 0}, {1, top, 1}, looks.ice);
                    break;
                case 'H': {
                    AddBox(scene, "BasePedestal", root, cell + Vec3{0, 0.2f, 0}, {0.9f, 0.4f, 0.9f},
                           looks.basePedestal);
                    AddBox(scene, "BaseEmblem", root, cell + Vec3{0, 0.68f, 0},
                           {0.55f, 0.55f, 0.55f}, looks.baseEmblem, Mesh::Sphere());
                    break;
                }
                default:
                    break;
            }
        }
    StaticBatch::Combine(*batching);

    GameObject* player = MakeTank(scene, "PlayerTank", looks.playerHull);
    player->AddComponent<RoadDriver>()->Place();
    GameObject* enemy = MakeTank(scene, "EnemyTank", looks.enemyHull);
    RoadDriver* enemyDriver = enemy->AddComponent<RoadDriver>();
    enemyDriver->distance = 20.0f;  // the far side of the loop
    enemyDriver->Place();

    GameObject* director = scene.CreateGameObject("Fireworks");
    Fireworks* fireworks = director->AddComponent<Fireworks>();
    for (int i = 0; i < 4; ++i)
        fireworks->pool.push_back(MakeEffect(scene, i));
    for (int z = 0; z <= 13; ++z)
        for (int x = -6; x <= 6; ++x)
            if (CellAt(x, z) == 'B' || CellAt(x, z) == 'M')
                fireworks->spots.push_back({float(x), 1.0f, float(z)});

    const Color sky = Color::Hex(0x9dbbd8);
    GameObject* chaseObject = scene.CreateGameObject("ChaseCamera");
    Camera* chase = chaseObject->AddComponent<Camera>();
    chase->fieldOfView = 55;
    chase->backgroundColor = sky;
    ChaseCameraRig* rig = chaseObject->AddComponent<ChaseCameraRig>();
    rig->distance = 6.0f;
    rig->height = 4.5f;
    rig->SetTarget(player);

    GameObject* topObject = scene.CreateGameObject("TopCamera");
    topObject->transform().SetPosition({0, 20, 6.5f});
    topObject->transform().SetRotation(Quat::Euler(90, 0, 0));
    Camera* top = topObject->AddComponent<Camera>();
    top->orthographic = true;
    top->orthographicSize = 8.6f;
    top->backgroundColor = sky;
    top->depth = 1;

    CameraSwitch* cameras = scene.CreateGameObject("Cameras")->AddComponent<CameraSwitch>();
    cameras->chase = chase;
    cameras->top = top;
    cameras->target = player;
    cameras->Apply(view);
}

void ShowcaseScene::Register(Application& app, ShowcaseView view) {
    app.RegisterScene(kName, [view](Scene& scene) { Build(scene, view); });
}

bool ShowcaseScene::ParseView(std::string_view text, ShowcaseView* view) {
    if (text == "split")
        *view = ShowcaseView::Split;
    else if (text == "chase")
        *view = ShowcaseView::Chase;
    else if (text == "top")
        *view = ShowcaseView::Top;
    else
        return false;
    return true;
}

}  // namespace vh

#include "engine/render/render_view.h"

#include <gtest/gtest.h>

#include "engine/core/time.h"
#include "engine/render/camera.h"
#include "engine/render/chase_camera_rig.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particle_burst.h"
#include "engine/render/static_batch.h"
#include "engine/render/top_camera_rig.h"
#include "render_frames.h"

namespace vh {
namespace {

using testing::RenderFrames;

// A camera at z = -10 looking along +z at the origin.
Camera* FrontCamera(RenderFrames& f) {
    GameObject* g = f.Make("Camera", {0, 0, -10});
    return g->AddComponent<Camera>();
}

MeshRenderer* BoxAt(RenderFrames& f, Vec3 p, std::shared_ptr<Material> m = nullptr) {
    static auto shared = Material::Make(Color(1, 0, 0));
    GameObject* g = f.Make("Box", p);
    return g->AddComponent<MeshRenderer>(Mesh::Box(), m ? m : shared);
}

TEST(MeshRenderer, VisibilityFollowsViewLayersAndEnabledState) {
    RenderFrames f;
    Camera* cam = FrontCamera(f);
    cam->cullingMask = ~(1u << 9);
    MeshRenderer* ahead = BoxAt(f, {0, 0, 0});
    MeshRenderer* behind = BoxAt(f, {0, 0, -20});
    MeshRenderer* aside = BoxAt(f, {40, 0, 0});
    MeshRenderer* edge = BoxAt(f, {6.2f, 0, 0});  // half in view at the right edge
    MeshRenderer* hidden = BoxAt(f, {0, 1, 0});
    hidden->SetVisible(false);
    MeshRenderer* inactive = BoxAt(f, {0, -1, 0});
    inactive->gameObject().SetActive(false);
    MeshRenderer* culledLayer = BoxAt(f, {1, 0, 0});
    culledLayer->gameObject().SetLayer(9);
    struct Case {
        MeshRenderer* r;
        bool visible;
        const char* what;
    } cases[] = {{ahead, true, "ahead"},
                 {behind, false, "behind"},
                 {aside, false, "aside"},
                 {edge, true, "at the edge"},
                 {hidden, false, "hidden"},
                 {inactive, false, "inactive"},
                 {culledLayer, false, "culled layer"}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.r->IsVisibleTo(*cam), c.visible) << c.what;
        EXPECT_EQ(c.r->isVisible(), c.visible) << c.what;
    }
    cam->SetEnabled(false);
    EXPECT_FALSE(ahead->IsVisibleTo(*cam));
    EXPECT_FALSE(ahead->isVisible());
}

TEST(MeshRenderer, VisibilityMovesWithTheObject) {
    RenderFrames f;
    Camera* cam = FrontCamera(f);
    MeshRenderer* r = BoxAt(f, {0, 0, 0});
    EXPECT_TRUE(r->IsVisibleTo(*cam));
    r->transform().SetPosition({0, 0, -30});
    EXPECT_FALSE(r->IsVisibleTo(*cam));
    // A parent carries its children out of view too.
    GameObject* parent = f.Make("Parent", {0, 0, 0});
    MeshRenderer* child = BoxAt(f, {0, 0, 0});
    child->transform().SetParent(&parent->transform());
    EXPECT_TRUE(child->IsVisibleTo(*cam));
    parent->transform().SetPosition({100, 0, 0});
    EXPECT_FALSE(child->IsVisibleTo(*cam));
}

TEST(RenderView, DrawsWhatEachCameraSeesGroupedByMeshAndMaterial) {
    RenderFrames f;
    FrontCamera(f);
    auto blue = Material::Make(Color(0, 0, 1));
    for (int i = 0; i < 5; ++i)
        BoxAt(f, {float(i) - 2, 0, 0});
    BoxAt(f, {0, 2, 0}, blue);
    BoxAt(f, {0, 0, -50});  // behind the camera: culled
    f.Step();
    const RenderStats& s = RenderView::Of(*f.scene).lastStats();
    EXPECT_EQ(s.passes, 1);
    EXPECT_EQ(s.drawCalls, 2);
    EXPECT_EQ(s.instances, 6);

    // A second camera is a second pass; a disabled one draws nothing.
    Camera* second = f.Make("Second", {0, 0, -10})->AddComponent<Camera>();
    second->rect = {0.5f, 0, 0.5f, 1};
    f.Step();
    EXPECT_EQ(RenderView::Of(*f.scene).lastStats().passes, 2);
    second->gameObject().SetActive(false);
    f.Step();
    EXPECT_EQ(RenderView::Of(*f.scene).lastStats().passes, 1);
}

TEST(RenderView, DestroyedAndHiddenRenderersStopDrawing) {
    RenderFrames f;
    FrontCamera(f);
    MeshRenderer* a = BoxAt(f, {0, 0, 0});
    MeshRenderer* b = BoxAt(f, {1, 0, 0});
    BoxAt(f, {-1, 0, 0});
    f.Step();
    EXPECT_EQ(RenderView::Of(*f.scene).lastStats().instances, 3);
    a->SetVisible(false);
    f.scene->Destroy(&b->gameObject());
    f.Step();
    EXPECT_EQ(RenderView::Of(*f.scene).lastStats().instances, 1);
    a->SetVisible(true);
    f.Step();
    EXPECT_EQ(RenderView::Of(*f.scene).lastStats().instances, 2);
}

TEST(StaticBatch, CombinesPerMeshAndMaterialAndFollowsHidingAndDestruction) {
    RenderFrames f;
    FrontCamera(f);
    auto metal = Material::Make(Color(0.6f, 0.6f, 0.6f));
    GameObject* root = f.Make("BATCHING", {0, 0, 0});
    std::vector<MeshRenderer*> bricks;
    for (int i = 0; i < 8; ++i) {
        MeshRenderer* r = BoxAt(f, {float(i) - 4, 0, 0});
        r->transform().SetParent(&root->transform());
        bricks.push_back(r);
    }
    for (int i = 0; i < 3; ++i)
        BoxAt(f, {float(i), 1, 0}, metal)->transform().SetParent(&root->transform());
    MeshRenderer* loose = BoxAt(f, {0, -1, 0});
    bricks[7]->gameObject().SetActive(false);  // inactive objects are combined too

    EXPECT_EQ(StaticBatch::Combine(*root), 11);
    EXPECT_EQ(StaticBatch::Combine(*root), 0);  // already combined
    EXPECT_TRUE(bricks[0]->isBatched());
    EXPECT_FALSE(loose->isBatched());
    f.Step();
    RenderView& view = RenderView::Of(*f.scene);
    EXPECT_EQ(view.staticBatchCount(), 2);
    EXPECT_EQ(view.lastStats().drawCalls, 3);   // two batches and the loose box
    EXPECT_EQ(view.lastStats().instances, 11);  // 7 bricks, 3 metal, 1 loose

    bricks[0]->SetVisible(false);
    f.scene->Destroy(&bricks[1]->gameObject());
    bricks[7]->gameObject().SetActive(true);
    f.Step();
    EXPECT_EQ(view.lastStats().instances, 10);
    EXPECT_TRUE(bricks[2]->IsVisibleTo(*Camera::main()));

    // Destroying the whole root empties the batches without dangling members.
    f.scene->Destroy(root);
    f.Step();
    EXPECT_EQ(view.lastStats().instances, 1);
}

// A large field of blocks: batches of at most kBatchMembers; removing the first, a middle and
// the last renderer of the batches, hiding one and destroying one on its own leaves the others
// drawn, and a renderer leaves its batch as soon as it is destroyed.
TEST(StaticBatch, LargeFieldsSplitIntoBatchesAndLoseMembersAnywhere) {
    RenderFrames f;
    GameObject* cam = f.Make("Camera", {0, 40, -80});
    cam->AddComponent<Camera>();
    cam->transform().LookAt({0, 0, 0});
    GameObject* root = f.Make("BATCHING", {0, 0, 0});
    const int n = static_cast<int>(RenderView::kBatchMembers) * 2 + 100;
    std::vector<MeshRenderer*> blocks;
    for (int i = 0; i < n; ++i) {
        MeshRenderer* r = BoxAt(f, {float(i % 50) - 25, 0, float(i / 50)});
        r->transform().SetParent(&root->transform());
        blocks.push_back(r);
    }
    EXPECT_EQ(StaticBatch::Combine(*root), n);
    f.Step();
    RenderView& view = RenderView::Of(*f.scene);
    EXPECT_EQ(view.staticBatchCount(), 3);
    EXPECT_EQ(view.lastStats().instances, n);

    const int batch = static_cast<int>(RenderView::kBatchMembers);
    for (int i : {0, batch / 2, batch - 1, batch, n - 1})
        f.scene->Destroy(&blocks[i]->gameObject());
    EXPECT_FALSE(blocks[0]->isBatched()) << "out of its batch at once";
    blocks[7]->SetVisible(false);
    f.scene->Destroy(blocks[8]);
    f.Step();
    EXPECT_EQ(view.lastStats().instances, n - 7);
    blocks[7]->SetVisible(true);
    f.scene->Destroy(&blocks[batch + 1]->gameObject());
    f.Step();
    EXPECT_EQ(view.lastStats().instances, n - 7);
    f.scene->Destroy(&blocks[n - 2]->gameObject());
    f.Step();
    EXPECT_EQ(view.lastStats().instances, n - 8);
    f.scene->Destroy(root);
    f.Step();
    EXPECT_EQ(view.lastStats().instances, 0);
}

ParticleSettings Sparks(int count, float duration) {
    ParticleSettings s;
    s.count = count;
    s.duration = duration;
    s.lifetime = {duration * 0.5f, duration};
    return s;
}

TEST(ParticleBurst, LivesForItsDurationOnGameTime) {
    RenderFrames f;
    FrontCamera(f);
    ParticleBurst* fx = f.Make("Fx", {0, 0, 0})->AddComponent<ParticleBurst>(Sparks(20, 0.5f));
    RenderView& view = RenderView::Of(*f.scene);
    fx->Play();
    EXPECT_TRUE(fx->isPlaying());
    EXPECT_EQ(view.liveParticles(), 20);
    f.Step(0.1);
    EXPECT_EQ(view.lastStats().instances, 20);

    // Paused game time freezes the burst.
    Time::SetTimeScale(0);
    f.Steps(60, 0.05);
    EXPECT_EQ(view.liveParticles(), 20);
    EXPECT_TRUE(fx->isPlaying());
    Time::SetTimeScale(1);

    f.Steps(30, 1.0 / 60);
    EXPECT_EQ(view.liveParticles(), 0);
    EXPECT_FALSE(fx->isPlaying());
}

TEST(ParticleBurst, StopAndDeactivationRemoveOnlyThatBurst) {
    RenderFrames f;
    ParticleBurst* a = f.Make("A", {0, 0, 0})->AddComponent<ParticleBurst>(Sparks(10, 2));
    ParticleBurst* b = f.Make("B", {1, 0, 0})->AddComponent<ParticleBurst>(Sparks(7, 2));
    RenderView& view = RenderView::Of(*f.scene);
    a->Play();
    b->Play();
    EXPECT_EQ(view.liveParticles(), 17);
    a->Stop();
    EXPECT_EQ(view.liveParticles(), 7);
    EXPECT_FALSE(a->isPlaying());
    b->gameObject().SetActive(false);
    EXPECT_EQ(view.liveParticles(), 0);
    b->Play();  // inactive: nothing happens
    EXPECT_EQ(view.liveParticles(), 0);
    a->Play();
    f.scene->Destroy(&a->gameObject());
    f.Step();
    EXPECT_EQ(view.liveParticles(), 0);
}

TEST(ParticleBurst, FullPoolGivesUpTheOldestParticles) {
    RenderFrames f;
    RenderView& view = RenderView::Of(*f.scene);
    view.SetParticleCapacity(50);
    ParticleBurst* old = f.Make("Old", {0, 0, 0})->AddComponent<ParticleBurst>(Sparks(40, 5));
    ParticleBurst* young = f.Make("Young", {0, 0, 0})->AddComponent<ParticleBurst>(Sparks(30, 5));
    old->Play();
    f.Step(0.5);
    young->Play();
    EXPECT_EQ(view.liveParticles(), 50);
    // The young burst kept all of its particles: stopping it leaves the 20 old ones.
    young->Stop();
    EXPECT_EQ(view.liveParticles(), 20);
    // A burst bigger than the pool fills it and no more.
    ParticleBurst* huge = f.Make("Huge", {0, 0, 0})->AddComponent<ParticleBurst>(Sparks(500, 1));
    huge->Play();
    EXPECT_EQ(view.liveParticles(), 50);
}

TEST(Camera, MainIsTheTaggedOneElseTheFirst) {
    RenderFrames f;
    EXPECT_EQ(Camera::main(), nullptr);
    Camera* first = FrontCamera(f);
    Camera* tagged = FrontCamera(f);
    EXPECT_EQ(Camera::main(), first);
    tagged->gameObject().SetTag("MainCamera");
    EXPECT_EQ(Camera::main(), tagged);
    tagged->SetEnabled(false);
    EXPECT_EQ(Camera::main(), first);
}

TEST(Camera, ViewportsSplitTheScreen) {
    RenderFrames f;
    Screen::SetSize(1280, 720);
    Camera* right = FrontCamera(f);
    right->rect = {0.5f, 0, 0.5f, 1};
    Rect px = right->pixelRect();
    EXPECT_EQ(px, (Rect{640, 0, 640, 720}));
    // The centre of its view lands in the middle of the right half.
    Vec3 s = right->WorldToScreenPoint({0, 0, 0});
    EXPECT_NEAR(s.x, 960, 1e-3);
    EXPECT_NEAR(s.y, 360, 1e-3);
    Vec3 vp = right->WorldToViewportPoint({0, 0, 0});
    EXPECT_NEAR(vp.x, 0.5f, 1e-5);
    Ray r = right->ScreenPointToRay({960, 360});
    EXPECT_NEAR(r.direction.z, 1.0f, 1e-5);
}

TEST(CameraRigs, ChaseTurnsTheShortWayAndTopFollowsFlat) {
    RenderFrames f;
    GameObject* tank = f.Make("Tank", {0, 0, 0});
    tank->transform().SetEulerAngles({0, 350, 0});
    ChaseCameraRig* chase = f.Make("Chase", {})->AddComponent<ChaseCameraRig>();
    chase->SetTarget(tank);
    tank->transform().SetEulerAngles({0, 10, 0});
    chase->rotationDamping = 1;
    chase->Step(0.5f);  // half the way: 350 -> 0, not 350 -> 180
    Vec3 back = tank->transform().position() - chase->transform().position();
    float yaw = std::atan2(back.x, back.z) * kRad2Deg;
    EXPECT_NEAR(yaw, 0.0f, 0.5f);
    EXPECT_NEAR(chase->transform().position().y, 5.0f, 1e-4);
    chase->SetTarget(nullptr);
    chase->Step(1);  // no target: nothing moves, nothing breaks

    TopCameraRig* top = f.Make("Top", {0, 20, 0})->AddComponent<TopCameraRig>();
    top->SetTarget(tank);
    tank->transform().SetPosition({4, 1, 6});
    top->Step(0.05f);  // half the gap at speed 10
    EXPECT_NEAR(top->transform().position().x, 2.0f, 1e-4);
    EXPECT_NEAR(top->transform().position().z, 3.0f, 1e-4);
    EXPECT_NEAR(top->transform().position().y, 20.0f, 1e-4);
    f.scene->Destroy(tank);
    f.Step();
    top->Step(0.05f);  // a destroyed target is let go
    EXPECT_EQ(top->target(), nullptr);
}

// Looking ahead: the camera stays behind the tank but aims past it along its heading, and
// keeps that heading while it swings round.
TEST(CameraRigs, ChaseLooksAheadAlongItsHeading) {
    RenderFrames f;
    GameObject* tank = f.Make("Tank", {2, 0, 3});
    tank->transform().SetEulerAngles({0, 90, 0});  // facing +x
    ChaseCameraRig* chase = f.Make("Chase", {})->AddComponent<ChaseCameraRig>();
    chase->distance = 2.5f;
    chase->lookAhead = 2;
    chase->SetTarget(tank);
    Vec3 cam = chase->transform().position();
    EXPECT_NEAR(cam.x, -0.5f, 1e-4);
    EXPECT_NEAR(cam.z, 3.0f, 1e-4);
    Vec3 aim = Vec3(4, 0.5f, 3) - cam;  // two ahead of the tank, at the look offset's height
    Vec3 f1 = chase->transform().forward();
    EXPECT_NEAR(Dot(f1, aim.Normalized()), 1.0f, 1e-5);
    chase->Step(0.02f);  // no turn wanted: nothing drifts
    EXPECT_NEAR(Dot(chase->transform().forward(), f1), 1.0f, 1e-5);
    EXPECT_NEAR(chase->transform().position().x, -0.5f, 1e-3);
}

}  // namespace
}  // namespace vh

#include "engine/render/gl_renderer.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <epoxy/gl.h>

#include <cmath>
#include <string>

#include "engine/io/jpeg.h"
#include "engine/render/graphics.h"
#include "engine/render/procedural_textures.h"
#include "gl_test_window.h"

namespace vh {
namespace {

bool Near(Rgb8 a, Rgb8 b, int tol = 3) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

PassSetup FullScreen(Window& w, Color background) {
    PassSetup p;
    p.view.pixelRect = {0, 0, float(w.width()), float(w.height())};
    p.background = background;
    return p;
}

// Draws one frame: grey everywhere, red in the top-left quadrant (a second pass with its own
// viewport that only clears).
void DrawQuadrants(Window& w) {
    Renderer& r = w.renderer();
    r.BeginFrame(w.width(), w.height());
    r.BeginPass(FullScreen(w, Color(0.5f, 0.5f, 0.5f)));
    r.EndPass();
    PassSetup red = FullScreen(w, Color(1, 0, 0));
    red.view.pixelRect = {0, w.height() / 2.0f, w.width() / 2.0f, w.height() / 2.0f};
    r.BeginPass(red);
    r.EndPass();
    r.EndFrame();
}

TEST(GlReadBack, RowZeroIsTheTopAndOffScreenPartsAreBlack) {
    VH_REQUIRE_GL_WINDOW(w);
    DrawQuadrants(*w);
    Picture all = Screen::Capture({0, 0, float(w->width()), float(w->height())});
    ASSERT_EQ(all.width(), w->width());
    ASSERT_EQ(all.height(), w->height());
    EXPECT_TRUE(Near(all.At(10, 10), {255, 0, 0}));                     // top left
    EXPECT_TRUE(Near(all.At(10, all.height() - 10), {128, 128, 128}));  // bottom left
    EXPECT_TRUE(Near(all.At(all.width() - 10, 10), {128, 128, 128}));   // top right

    // A rectangle hanging off the left edge: its first 20 columns are black.
    Picture edge = Screen::Capture({-20, float(w->height()) - 40, 60, 40});
    ASSERT_EQ(edge.width(), 60);
    EXPECT_EQ(edge.At(5, 5), (Rgb8{0, 0, 0}));
    EXPECT_TRUE(Near(edge.At(30, 5), {255, 0, 0}));
    EXPECT_TRUE(Screen::Capture({0, 0, 0, 10}).empty());
}

// What a window does to its picture once it is shown: it may be anything after the swap.
void SpoilWindowPicture() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

TEST(GlReadBack, AKeptFrameOutlivesTheWindowsPictureAndAnUnkeptOneIsReadLive) {
    VH_REQUIRE_GL_WINDOW(w);
    {
        Screen::KeepFrames keep;
        DrawQuadrants(*w);
        ASSERT_TRUE(w->renderer().drawsToWindow()) << "frames of the window's size go into it";
        SpoilWindowPicture();
        Picture kept = Screen::Capture({0, 0, float(w->width()), float(w->height())});
        EXPECT_TRUE(Near(kept.At(10, 10), {255, 0, 0}));
        EXPECT_TRUE(Near(kept.At(w->width() - 10, 10), {128, 128, 128}));
    }
    // Nobody keeps frames now: no copy is made, the window's own picture is what there is.
    DrawQuadrants(*w);
    SpoilWindowPicture();
    EXPECT_TRUE(Near(Screen::Capture({10, 10, 1, 1}).At(0, 0), {0, 0, 255}));
    // The frame being drawn is read, not the copy of an earlier one.
    Screen::KeepFrames keep;
    DrawQuadrants(*w);
    Renderer& r = w->renderer();
    r.BeginFrame(w->width(), w->height());
    r.BeginPass(FullScreen(*w, Color(0, 1, 0)));
    r.EndPass();
    EXPECT_TRUE(Near(Screen::Capture({10, 10, 1, 1}).At(0, 0), {0, 255, 0}));
    r.EndFrame();
}

TEST(GlReadBack, AFrameOfAnotherSizeThanTheSurfaceIsDrawnOffscreenAndShownWhole) {
    VH_REQUIRE_GL_WINDOW(w);
    const int width = w->width(), height = w->height();
    // The offscreen driver's surface keeps its first size, whatever the window's becomes.
    const bool fixedSurface = std::string(SDL_GetCurrentVideoDriver()) == "offscreen";
    w->SetSize(640, 400);
    DrawQuadrants(*w);
    if (fixedSurface) {
        EXPECT_FALSE(w->renderer().drawsToWindow());
    }
    Picture p = Screen::Capture({0, 0, float(w->width()), float(w->height())});
    ASSERT_EQ(p.width(), w->width());
    EXPECT_TRUE(Near(p.At(10, 10), {255, 0, 0}));
    EXPECT_TRUE(Near(p.At(p.width() - 10, p.height() - 10), {128, 128, 128}));
    if (fixedSurface) {
        // Copied into the window at the end of the frame.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        unsigned char px[4] = {};
        glReadPixels(10, w->height() - 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        EXPECT_GT(px[0], 240);
        EXPECT_LT(px[2], 10);
    }
    w->SetSize(width, height);
    DrawQuadrants(*w);
    EXPECT_TRUE(w->renderer().drawsToWindow());
}

TEST(GlReadBack, FractionalFrameSizesRoundHalvesToEven) {
    VH_REQUIRE_GL_WINDOW(w);
    DrawQuadrants(*w);
    struct Case {
        float width, height;
        int wantWidth, wantHeight;
    } cases[] = {
        {870.5f, 490.0f, 870, 490}, {871.5f, 489.5f, 872, 490}, {870.49f, 490.51f, 870, 491}};
    for (const Case& c : cases) {
        Picture p = Screen::Capture({100.25f, 80.5f, c.width, c.height});
        EXPECT_EQ(p.width(), c.wantWidth) << c.width;
        EXPECT_EQ(p.height(), c.wantHeight) << c.height;
    }
}

// A textured field lit from above, for pictures with real detail.
void DrawField(Window& w) {
    static auto brick = Material::Make(ProceduralTextures::Brick());
    static auto ground = Material::Make(ProceduralTextures::Ground(0));
    std::vector<InstanceData> boxes;
    for (int x = -6; x <= 6; ++x)
        for (int z = 0; z <= 13; z += 2)
            boxes.push_back({Mat4::TRS({float(x), 0.5f, float(z)}, Quat::Identity(), Vec3::One()),
                             Color::White()});
    InstanceData plane{Mat4::TRS({0, 0, 6.5f}, Quat::Identity(), {30, 1, 30}), Color::White()};
    Renderer& r = w.renderer();
    r.BeginFrame(w.width(), w.height());
    PassSetup p = FullScreen(w, Color(0.2f, 0.2f, 0.3f));
    p.view.position = {0, 12, -6};
    p.view.rotation = Quat::LookRotation(Vec3{0, 0, 6.5f} - p.view.position);
    p.lighting.shadowCenter = {0, 0, 6.5f};
    p.lighting.shadowRadius = 12;
    r.BeginPass(p);
    r.Draw({Mesh::Plane().get(), ground.get(), &plane, 1});
    r.Draw({Mesh::Box().get(), brick.get(), boxes.data(), uint32_t(boxes.size())});
    r.EndPass();
    r.EndFrame();
}

TEST(GlReadBack, FramedAreaBecomesAPreviewJpegThatDecodesClose) {
    VH_REQUIRE_GL_WINDOW(w);
    DrawField(*w);
    Picture framed = Screen::Capture({205, 115, 870, 490});
    ASSERT_EQ(framed.width(), 870);
    ASSERT_EQ(framed.height(), 490);
    Picture preview = framed.Rescaled(435, 245);
    std::vector<uint8_t> jpeg = EncodeJpeg(preview, 75);
    JpegDecodeResult back = DecodeJpeg(jpeg);
    ASSERT_TRUE(back.ok()) << back.error;
    ASSERT_EQ(back.picture.width(), 435);
    ASSERT_EQ(back.picture.height(), 245);
    EXPECT_LT(Picture::MeanDifference(back.picture, preview), 6.0);
    // The halved picture is the 2 x 2 average of the framed one.
    Rgb8 a = framed.At(200, 100), b = framed.At(201, 100), c = framed.At(200, 101),
         d = framed.At(201, 101);
    Rgb8 h = preview.At(100, 50);
    EXPECT_NEAR(h.g, (a.g + b.g + c.g + d.g) / 4.0, 1.0);
}

TEST(GlRenderer, BoxesFaceTheCameraFromEverySide) {
    VH_REQUIRE_GL_WINDOW(w);
    auto mat = Material::Make(Color(0.9f, 0.8f, 0.2f));
    InstanceData box{Mat4::TRS({0, 0, 0}, Quat::Euler(0, 20, 0), {2, 2, 2}), Color::White()};
    const Vec3 eyes[] = {{0, 0, -6}, {0, 0, 6},     {6, 0, 0},
                         {-6, 0, 0}, {0.01f, 6, 0}, {0.01f, -6, 0}};
    for (Vec3 eye : eyes) {
        Renderer& r = w->renderer();
        r.BeginFrame(w->width(), w->height());
        PassSetup p = FullScreen(*w, Color(0, 0, 1));
        p.view.position = eye;
        p.view.rotation = Quat::LookRotation(-eye);
        r.BeginPass(p);
        r.Draw({Mesh::Box().get(), mat.get(), &box, 1});
        r.EndPass();
        r.EndFrame();
        Rgb8 c = Screen::Capture({640, 360, 1, 1}).At(0, 0);
        EXPECT_GT(c.r, 40) << eye.x << " " << eye.y << " " << eye.z;
        EXPECT_LT(c.b, c.r) << eye.x << " " << eye.y << " " << eye.z;
    }
}

TEST(GlRenderer, CachedInstancesUploadAgainWhenTheirVersionChanges) {
    VH_REQUIRE_GL_WINDOW(w);
    auto mat = Material::Make(Color(0, 1, 0));
    mat->unlit = true;
    InstanceData inst{Mat4::TRS({-3, 0, 0}, Quat::Identity(), Vec3::One()), Color::White()};
    auto frame = [&](uint64_t version) {
        Renderer& r = w->renderer();
        r.BeginFrame(w->width(), w->height());
        PassSetup p = FullScreen(*w, Color(0, 0, 0));
        p.view.position = {0, 0, -10};
        p.view.orthographic = true;
        p.view.orthographicSize = 5;
        r.BeginPass(p);
        r.Draw({Mesh::Box().get(), mat.get(), &inst, 1, /*cacheKey=*/77, version});
        r.EndPass();
        r.EndFrame();
    };
    auto greenAt = [&](float worldX) {
        float px = 640 + worldX * 72;  // 5 units = 360 pixels
        return Screen::Capture({px, 360, 1, 1}).At(0, 0).g > 200;
    };
    frame(1);
    EXPECT_TRUE(greenAt(-3));
    EXPECT_FALSE(greenAt(3));
    inst.model = Mat4::TRS({3, 0, 0}, Quat::Identity(), Vec3::One());
    frame(2);
    EXPECT_FALSE(greenAt(-3));
    EXPECT_TRUE(greenAt(3));
}

// The shadow map keeps the depth of the cached casters from frame to frame: what moves must
// leave no shadow behind, what stands must keep its shadow, and a changed cached list must
// throw its new shadow. Seen from straight above under a light from straight above, with only
// the ground drawn, the ground is dark exactly under each caster.
TEST(GlRenderer, ShadowsFollowWhatMovesAndTheCachedCastersKeepTheirs) {
    VH_REQUIRE_GL_WINDOW(w);
    GlRenderer& r = w->renderer();
    auto ground = Material::Make(Color(0.8f, 0.8f, 0.8f));
    ground->specular = 0;
    auto caster = Material::Make(Color::White());
    const InstanceData plane{Mat4::TRS({0, 0, 0}, Quat::Identity(), {20, 1, 20}), Color::White()};
    InstanceData standing{Mat4::TRS({-4, 2, 0}, Quat::Identity(), {2, 1, 2}), Color::White()};
    InstanceData moving{Mat4::TRS({4, 2, 0}, Quat::Identity(), {2, 1, 2}), Color::White()};
    uint64_t version = 1;
    auto frame = [&] {
        Lighting light;
        light.direction = {0, -1, 0};
        light.shadowCenter = {0, 1, 0};
        light.shadowRadius = 12;
        light.shadowExtents = {10, 2, 10};
        r.BeginFrame(w->width(), w->height());
        DrawItem cached{Mesh::Box().get(), caster.get(), &standing, 1, /*cacheKey=*/91, version};
        DrawItem loose{Mesh::Box().get(), caster.get(), &moving, 1};
        const DrawItem casters[] = {cached, loose};
        r.RenderShadows(light, casters);
        PassSetup p = FullScreen(*w, Color(0, 0, 0));
        p.lighting = light;
        p.lighting.fogEnd = 0;
        p.view.position = {0, 10, 0};
        p.view.rotation = Quat::LookRotation({0, -1, 0}, {0, 0, 1});
        p.view.orthographic = true;
        p.view.orthographicSize = 5;  // 10 units across 720 pixels
        r.BeginPass(p);
        r.Draw({Mesh::Plane().get(), ground.get(), &plane, 1});
        r.EndPass();
        r.EndFrame();
    };
    auto shadowedAt = [&](float worldX) {
        const Rgb8 c = Screen::Capture({640 + worldX * 72, 360, 1, 1}).At(0, 0);
        return c.r < 150;
    };
    const int redraws = r.staticShadowRedraws();
    frame();
    EXPECT_TRUE(shadowedAt(-4));
    EXPECT_TRUE(shadowedAt(4));
    EXPECT_FALSE(shadowedAt(0));

    moving.model = Mat4::TRS({0, 2, 0}, Quat::Identity(), {2, 1, 2});
    frame();
    frame();
    EXPECT_TRUE(shadowedAt(-4));
    EXPECT_TRUE(shadowedAt(0));
    EXPECT_FALSE(shadowedAt(4)) << "the moved caster left its shadow behind";
    EXPECT_EQ(r.staticShadowRedraws(), redraws + 1) << "an unchanged cached list is drawn again";

    standing.model = Mat4::TRS({4, 2, 0}, Quat::Identity(), {2, 1, 2});
    ++version;
    frame();
    EXPECT_FALSE(shadowedAt(-4)) << "a changed cached list kept its old shadow";
    EXPECT_TRUE(shadowedAt(4));
    EXPECT_TRUE(shadowedAt(0));
    EXPECT_EQ(r.staticShadowRedraws(), redraws + 2);
}

// Fog is left out of draws it cannot reach; whatever lies past its start must still get it,
// however the instances are grouped into draws and whether or not the draw knows its box.
TEST(GlRenderer, FogCoversWhatLiesBeyondItsStartAndNothingNearer) {
    VH_REQUIRE_GL_WINDOW(w);
    auto red = Material::Make(Color(1, 0, 0));
    red->unlit = true;
    const InstanceData near{Mat4::TRS({-1.5f, 0, 6}, Quat::Identity(), Vec3::One()),
                            Color::White()};
    const InstanceData far{Mat4::TRS({12, 0, 60}, Quat::Identity(), {10, 10, 10}), Color::White()};
    const InstanceData both[] = {near, far};
    auto boxOf = [](const InstanceData& i) { return Mesh::Box()->bounds().Transformed(i.model); };
    enum class Grouping { OneDrawWithBox, DrawEachWithBox, DrawsWithoutBox };
    for (Grouping g :
         {Grouping::OneDrawWithBox, Grouping::DrawEachWithBox, Grouping::DrawsWithoutBox}) {
        Renderer& r = w->renderer();
        r.BeginFrame(w->width(), w->height());
        PassSetup p = FullScreen(*w, Color(0, 0, 0));
        p.lighting.fogColor = Color(0, 0, 1);
        p.lighting.fogStart = 10;
        p.lighting.fogEnd = 20;
        r.BeginPass(p);
        if (g == Grouping::OneDrawWithBox) {
            DrawItem item{Mesh::Box().get(), red.get(), both, 2};
            item.bounds = boxOf(near);
            item.bounds.Encapsulate(boxOf(far));
            item.hasBounds = true;
            r.Draw(item);
        } else {
            for (const InstanceData* i : {&near, &far}) {
                DrawItem item{Mesh::Box().get(), red.get(), i, 1};
                item.bounds = boxOf(*i);
                item.hasBounds = g == Grouping::DrawEachWithBox;
                r.Draw(item);
            }
        }
        r.EndPass();
        r.EndFrame();
        auto at = [&](const InstanceData& i) {
            Vec3 s = p.view.WorldToScreenPoint(i.model.MultiplyPoint({0, 0, 0}));
            return Screen::Capture({std::round(s.x), std::round(s.y), 1, 1}).At(0, 0);
        };
        const int c = static_cast<int>(g);
        EXPECT_TRUE(Near(at(near), {255, 0, 0})) << c;
        EXPECT_TRUE(Near(at(far), {0, 0, 255})) << c;
    }
}

}  // namespace
}  // namespace vh

namespace vh {
namespace {

TEST(GlRenderer, MeshesAndTexturesNoLongerDrawnLeaveTheGpuAndComeBackWhenDrawn) {
    VH_REQUIRE_GL_WINDOW(w);
    GlRenderer& r = w->renderer();
    auto kept = Mesh::MakeBox();
    auto dropped = Mesh::MakeSphere(4, 6);
    auto texture = std::make_shared<Texture>(4, 4);
    auto textured = Material::Make(texture, Color(1, 0, 0));
    auto plain = Material::Make(Color(0, 1, 0));
    InstanceData one{Mat4::TRS({0, 0, 5}, Quat::Identity(), Vec3::One()), Color::White()};
    InstanceData near{Mat4::TRS({0, 0, 3}, Quat::Identity(), Vec3::One()), Color::White()};
    auto frame = [&](bool both) {
        r.BeginFrame(w->width(), w->height());
        PassSetup p = FullScreen(*w, Color(0, 0, 0));
        r.BeginPass(p);
        r.Draw({kept.get(), plain.get(), &one, 1});
        if (both)
            r.Draw({dropped.get(), textured.get(), &near, 1});
        r.EndPass();
        r.EndFrame();
    };
    frame(true);
    const int meshes = r.gpuMeshCount(), textures = r.gpuTextureCount();
    for (uint64_t i = 0; i < 2 * GlRenderer::kEvictAfterFrames; ++i)
        frame(false);
    // Whatever earlier tests left has gone too; what is still drawn stays.
    const int meshesLeft = r.gpuMeshCount(), texturesLeft = r.gpuTextureCount();
    EXPECT_LE(meshesLeft, meshes - 1);
    EXPECT_GE(meshesLeft, 1);
    EXPECT_LE(texturesLeft, textures - 1);
    // Drawn again, they come back and draw.
    frame(true);
    EXPECT_EQ(r.gpuMeshCount(), meshesLeft + 1);
    EXPECT_EQ(r.gpuTextureCount(), texturesLeft + 1);
    EXPECT_GT(Screen::Capture({640, 360, 1, 1}).At(0, 0).r, 100);
}

}  // namespace
}  // namespace vh

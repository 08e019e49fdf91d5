// The UI drawn with OpenGL over a frame: colours, group opacity, clipping and text pixels.
#include "engine/ui/gl_ui_backend.h"

#include <gtest/gtest.h>

#include "engine/render/graphics.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_mask.h"
#include "tests/engine/render/gl_test_window.h"
#include "tests/engine/ui/ui_fixture.h"

namespace vh {
namespace {

bool Near(Rgb8 a, Rgb8 b, int tol = 6) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

// One frame: the renderer clears to `background`, then the UI draws over it.
Picture DrawFrame(Window& w, test::UIFrames& f, GlUIBackend& backend, Color background) {
    f.ui->SetScreenSize({float(w.width()), float(w.height())});
    f.Step();
    Renderer& r = w.renderer();
    r.BeginFrame(w.width(), w.height());
    PassSetup p;
    p.view.pixelRect = {0, 0, float(w.width()), float(w.height())};
    p.background = background;
    r.BeginPass(p);
    r.EndPass();
    UISystem::DrawOverlay(f.app, backend);
    r.EndFrame();
    return r.ReadPixels({0, 0, w.width(), w.height()});
}

TEST(GlUI, DrawsImagesWithGroupOpacityAndMasks) {
    VH_REQUIRE_GL_WINDOW(w);
    GlUIBackend backend;
    ASSERT_TRUE(backend.ok());
    test::UIFrames f;
    UIBuilder b = f.builder();
    // Reference 1280 x 720 on the same screen: one unit is one pixel. Row 0 of the picture is
    // the top of the screen.
    b.Image(f.root(), "Red", {-400, 0}, {200, 200}, Color(1, 0, 0));
    CanvasGroup* half = b.Panel(f.root(), "Half", Color::Clear());
    half->alpha = 0.5f;
    b.Image(half->transform(), "Blue", {0, 0}, {200, 200}, Color(0, 0, 1));
    Image* window = b.Image(f.root(), "Window", {400, 0}, {100, 100}, Color::Clear());
    window->gameObject().AddComponent<RectMask2D>();
    b.Image(window->transform(), "Green", {50, 0}, {200, 100}, Color(0, 1, 0));
    Picture pic = DrawFrame(*w, f, backend, Color(0, 0, 0));
    EXPECT_TRUE(Near(pic.At(640 - 400, 360), {255, 0, 0}));
    EXPECT_TRUE(Near(pic.At(640, 360), {0, 0, 128}, 10));
    EXPECT_TRUE(Near(pic.At(640 + 420, 360), {0, 255, 0}));
    // Outside the mask's window the green image is cut off.
    EXPECT_TRUE(Near(pic.At(640 + 520, 360), {0, 0, 0}));
    EXPECT_TRUE(Near(pic.At(20, 20), {0, 0, 0}));
}

TEST(GlUI, OnlyItemsOpaqueEverywhereReplaceWhatIsUnderThemAndOneTexelDecides) {
    // Opaque items are drawn without blending: a texture with a single see-through texel, or
    // an opaque one drawn faded, must still show the frame under it.
    VH_REQUIRE_GL_WINDOW(w);
    GlUIBackend backend;
    ASSERT_TRUE(backend.ok());
    auto solid = UITexture::Create(2, 2);  // white, opaque
    auto holed = UITexture::Create(2, 2);
    holed->rgba[3] = 0;  // the top-left texel is clear
    holed->smooth = false;
    Renderer& r = w->renderer();
    r.BeginFrame(w->width(), w->height());
    PassSetup p;
    p.view.pixelRect = {0, 0, float(w->width()), float(w->height())};
    p.background = Color(1, 0, 0);
    r.BeginPass(p);
    r.EndPass();
    UIDrawList list;
    list.AddQuad({{0, 0}, {100, 100}}, Color(0, 0, 1), solid);
    list.AddQuad({{200, 0}, {300, 100}}, Color(0, 0, 1), holed);
    list.AddQuad({{400, 0}, {500, 100}}, Color(0, 0, 1, 0.5f), solid);
    list.AddQuad({{600, 0}, {700, 100}}, Color(0, 0, 1), nullptr);
    backend.Draw(list, {float(w->width()), float(w->height())});
    r.EndFrame();
    auto at = [&](int x, int y) { return Screen::Capture({float(x), float(y), 1, 1}).At(0, 0); };
    EXPECT_TRUE(Near(at(50, 50), {0, 0, 255}));
    // The texture's row 0 is its top: the clear texel lies over the quad's upper left.
    EXPECT_TRUE(Near(at(225, 75), {255, 0, 0}));
    EXPECT_TRUE(Near(at(275, 75), {0, 0, 255}));
    EXPECT_TRUE(Near(at(275, 25), {0, 0, 255}));
    EXPECT_TRUE(Near(at(450, 50), {128, 0, 128}, 10));
    EXPECT_TRUE(Near(at(650, 50), {0, 0, 255}));
}

TEST(GlUI, AnEnlargedOpaquePictureLooksAsFilteredAndCoversItsWholePixels) {
    // A large opaque picture drawn enlarged is scaled once and drawn unfiltered: it must look
    // like the same picture drawn with filtering (here one with a texel not quite opaque, which
    // keeps to the filtered way), the right way up, over the whole pixels of its rectangle.
    VH_REQUIRE_GL_WINDOW(w);
    GlUIBackend backend;
    ASSERT_TRUE(backend.ok());
    auto picture = [](uint8_t cornerAlpha) {
        auto t = UITexture::Create(4, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                uint8_t* px = &t->rgba[(y * 4 + x) * 4];
                px[0] = static_cast<uint8_t>(x * 80);
                px[1] = static_cast<uint8_t>(y * 200);
                px[2] = 40;
            }
        t->rgba[3] = cornerAlpha;
        return t;
    };
    auto opaque = picture(255), filtered = picture(254);
    Renderer& r = w->renderer();
    r.BeginFrame(w->width(), w->height());
    PassSetup p;
    p.view.pixelRect = {0, 0, float(w->width()), float(w->height())};
    p.background = Color(0, 0, 1);
    r.BeginPass(p);
    r.EndPass();
    UIDrawList list;
    list.AddQuad({{20.4f, 100.4f}, {420.4f, 300.4f}}, Color::White(), opaque);
    list.AddQuad({{520.4f, 100.4f}, {920.4f, 300.4f}}, Color::White(), filtered);
    backend.Draw(list, {float(w->width()), float(w->height())});
    r.EndFrame();
    const Picture pic = r.ReadPixels({0, 0, w->width(), w->height()});
    auto at = [&](int x, int y) { return pic.At(x, w->height() - 1 - y); };  // y up
    int worst = 0;
    for (int y = 105; y < 296; y += 7)
        for (int x = 25; x < 416; x += 5) {
            Rgb8 a = at(x, y), b = at(x + 500, y);
            worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
        }
    EXPECT_LE(worst, 3);
    // The picture's row 0 is its top: green there is dark, below bright.
    EXPECT_LT(at(200, 290).g, 40);
    EXPECT_GT(at(200, 110).g, 160);
    // Its rectangle at whole pixels: columns 20 to 419, rows 100 to 299.
    EXPECT_TRUE(Near(at(19, 200), {0, 0, 255}));
    EXPECT_FALSE(Near(at(20, 200), {0, 0, 255}));
    EXPECT_FALSE(Near(at(419, 200), {0, 0, 255}));
    EXPECT_TRUE(Near(at(420, 200), {0, 0, 255}));
    EXPECT_TRUE(Near(at(200, 99), {0, 0, 255}));
    EXPECT_FALSE(Near(at(200, 100), {0, 0, 255}));
    EXPECT_TRUE(Near(at(200, 300), {0, 0, 255}));
}

TEST(GlUI, TwoListsAFrameKeepEachOthersTexturesAndDroppedOnesGo) {
    // The persistent scene's UI and the active scene's are drawn one after the other every
    // frame: neither Draw may throw away the textures of the other.
    VH_REQUIRE_GL_WINDOW(w);
    GlUIBackend backend;
    ASSERT_TRUE(backend.ok());
    auto a = UITexture::Create(4, 4);
    auto b = UITexture::Create(8, 8);
    UIDrawList listA, listB;
    listA.AddQuad({{0, 0}, {10, 10}}, Color::White(), a);
    listB.AddQuad({{0, 0}, {10, 10}}, Color::White(), b);
    for (int frame = 0; frame < 5; ++frame) {
        backend.Draw(listA, {64, 64});
        backend.Draw(listB, {64, 64});
    }
    EXPECT_EQ(backend.textureUploads(), 2);
    EXPECT_EQ(backend.textureCount(), 2);
    // A texture nobody holds any more leaves the GPU at the next Draw.
    listA.Clear();
    a.reset();
    backend.Draw(listB, {64, 64});
    EXPECT_EQ(backend.textureCount(), 1);
    // A changed picture goes up again.
    b->version++;
    backend.Draw(listB, {64, 64});
    EXPECT_EQ(backend.textureUploads(), 3);
}

TEST(GlUI, TextPutsGlyphPixelsInsideItsRectangle) {
    VH_REQUIRE_GL_WINDOW(w);
    GlUIBackend backend;
    test::UIFrames f;
    UIBuilder b = f.builder();
    Text* t = b.Label(f.root(), "Title", "\xd0\x92\xd0\xb0\xd1\x80\xd0\xbd Varnhold", {0, 0}, {600, 100}, 64);
    t->color = Color(1, 1, 1);
    Picture pic = DrawFrame(*w, f, backend, Color(0, 0, 0));
    int lit = 0, outside = 0;
    for (int y = 0; y < pic.height(); ++y)
        for (int x = 0; x < pic.width(); ++x) {
            if (pic.At(x, y).r < 128) continue;
            bool inside = x >= 340 && x < 940 && y >= 310 && y < 410;
            (inside ? lit : outside)++;
        }
    EXPECT_GT(lit, 1500) << "no glyphs drawn";
    EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace vh

#pragma once
// Renderer: the drawing back end under every scene's RenderView. A frame is a list of passes,
// one per camera; a pass queues draw items and draws them all at EndPass (so a back end may
// first render shadows from the same list). Two back ends exist: GlRenderer (OpenGL 3.3 core)
// and NullRenderer (draws nothing, for logic tests without a GPU).
//
// Ownership: a DrawItem points at meshes, materials and instance arrays owned by the caller;
// they must stay alive and unchanged until EndPass returns.

#include <cstdint>
#include <span>

#include "engine/io/picture.h"
#include "engine/render/bounds.h"
#include "engine/render/camera_view.h"
#include "engine/render/color.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace vh {

// One copy of a mesh: its object-to-world matrix and a colour multiplied into the material's.
struct InstanceData {
    Mat4 model;
    Color tint = Color::White();
};

struct DrawItem {
    const Mesh* mesh = nullptr;
    const Material* material = nullptr;
    const InstanceData* instances = nullptr;
    uint32_t count = 0;
    // Non-zero for instance lists that rarely change (static batches): the back end keeps the
    // list on the GPU under this key and uploads it again only when `cacheVersion` changes.
    uint64_t cacheKey = 0;
    uint64_t cacheVersion = 0;
    bool castShadows = true;
    // The world box around every instance, when the caller knows it: lets the back end leave
    // out work (fog) that cannot reach the item.
    Bounds bounds = {};
    bool hasBounds = false;
};

// The scene's light: one directional light plus ambient light that blends from `ambientGround`
// (surfaces facing down) to `ambientSky` (facing up), and distance fog.
struct Lighting {
    Vec3 direction = Vec3{-0.45f, -1.0f, 0.35f}.Normalized();  // the way the light travels
    Color color = Color::Hex(0xfff1dc);
    float intensity = 1.0f;
    Color ambientSky = Color::Hex(0x9db4d0);
    Color ambientGround = Color::Hex(0x5a5040);
    float ambientIntensity = 0.55f;
    Color fogColor = Color::Hex(0xb8c8d8);
    float fogStart = 40.0f, fogEnd = 120.0f;  // world units from the camera; end 0 turns it off
    // The region that casts and receives shadows (centre and radius); radius 0 turns them off.
    // When the region is a box, its half-size lets the shadow map cover only what the box
    // throws shadows onto, seen from the light (zero: the whole sphere of the radius).
    Vec3 shadowCenter;
    float shadowRadius = 0.0f;
    Vec3 shadowExtents;
};

struct PassSetup {
    CameraView view;
    bool clearColor = true;
    bool clearDepth = true;
    Color background = Color::Hex(0x2a3140);
    Lighting lighting;
    float time = 0;  // seconds, for scrolling textures
};

struct RenderStats {
    int passes = 0;
    int drawCalls = 0;
    int64_t instances = 0;
};

class Renderer {
  public:
    virtual ~Renderer() = default;
    // True when this back end really draws (a GPU context exists).
    virtual bool drawsPixels() const = 0;

    // Starts a frame on a screen of width x height pixels.
    virtual void BeginFrame(int width, int height) = 0;
    // Renders the frame's shadow map from `casters` under `lighting`, for the passes after it
    // in this frame whose lighting has shadows. Items need only live during the call.
    virtual void RenderShadows(const Lighting& lighting, std::span<const DrawItem> casters) {}
    virtual void BeginPass(const PassSetup& setup) = 0;
    virtual void Draw(const DrawItem& item) = 0;
    virtual void EndPass() = 0;
    // Finishes the frame; afterwards ReadPixels sees it until the next frame begins, after it
    // is shown only while it is kept (KeepLastFrame) or the window keeps its picture.
    virtual void EndFrame() = 0;

    // The pixels of `rect` (screen pixels, origin lower left) of the last finished frame as a
    // picture whose row 0 is the top row of the rectangle. Parts of the rectangle outside the
    // screen are black. A rectangle of no area gives an empty picture.
    virtual Picture ReadPixels(RectInt rect) = 0;
    // Frees the GPU copy of the cached instance list `cacheKey` (its owner is gone).
    virtual void ReleaseCached(uint64_t cacheKey) {}
    // From KeepLastFrame to the matching ReleaseLastFrame, every finished frame stays readable
    // after it is shown, at the cost of a copy per frame on back ends that need one.
    void KeepLastFrame() { ++keepRequests_; }
    void ReleaseLastFrame() {
        if (keepRequests_ > 0)
            --keepRequests_;
    }
    bool keepsLastFrame() const { return keepRequests_ > 0; }

    // Opens a frame of width x height that is black all over, for frames that no scene view
    // opened: one pass that clears the colour only, as nothing drawn over it uses depth.
    void BeginBlankFrame(int width, int height) {
        BeginFrame(width, height);
        PassSetup blank;
        blank.view.pixelRect = {0, 0, float(width), float(height)};
        blank.clearDepth = false;
        blank.background = Color::Black();
        BeginPass(blank);
        EndPass();
    }

    // True between BeginFrame and EndFrame.
    bool frameOpen() const { return frameOpen_; }

    const RenderStats& stats() const { return stats_; }

  protected:
    RenderStats stats_;
    bool frameOpen_ = false;

  private:
    int keepRequests_ = 0;
};

// Draws nothing; counts what it was asked to draw. ReadPixels gives black pictures.
class NullRenderer : public Renderer {
  public:
    bool drawsPixels() const override { return false; }
    void BeginFrame(int, int) override {
        stats_ = {};
        frameOpen_ = true;
    }
    void BeginPass(const PassSetup&) override { ++stats_.passes; }
    void Draw(const DrawItem& item) override {
        ++stats_.drawCalls;
        stats_.instances += item.count;
    }
    void EndPass() override {}
    void EndFrame() override { frameOpen_ = false; }
    Picture ReadPixels(RectInt rect) override { return Picture(rect.width, rect.height); }
};

}  // namespace vh

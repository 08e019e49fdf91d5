#pragma once
// GlRenderer: the OpenGL 3.3 core back end. Frames are drawn straight into the window's
// framebuffer when its surface has the frame's size, else into an offscreen colour and depth
// target of the screen's size that EndFrame copies to the window. ReadPixels reads the frame
// being drawn, or the last finished one while its target still holds it; a window's picture is
// undefined once it is shown, so whoever reads after that (a screenshot when the game ends, a
// preview read on the next frame) asks for a copy of each finished frame (KeepLastFrame).
//
// Shading: colours and textures are sRGB and lit in linear light: one directional light with a
// soft-edged shadow map, hemispheric ambient light, a Blinn-Phong highlight and distance fog.
// Diffuse and ambient light are worked out per vertex, the shadow, highlight and fog per pixel.
// Each draw gets the shader variant with only what it needs: no highlight code for matt
// materials, no fog code for draws whose visible part lies nearer than the fog's start.
// All draws are instanced; meshes, textures and cached instance lists live on the GPU under
// their ids. Needs a current GL context for its whole life (construct and destroy it with the
// context current).

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/render/renderer.h"

namespace vh {

class GlRenderer : public Renderer {
  public:
    GlRenderer();
    ~GlRenderer() override;
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // False when the context lacks what the renderer needs (the reason is logged).
    bool ok() const { return ok_; }
    bool drawsPixels() const override { return true; }

    void BeginFrame(int width, int height) override;
    void RenderShadows(const Lighting& lighting, std::span<const DrawItem> casters) override;
    void BeginPass(const PassSetup& setup) override;
    void Draw(const DrawItem& item) override;
    void EndPass() override;
    void EndFrame() override;
    Picture ReadPixels(RectInt rect) override;
    void ReleaseCached(uint64_t cacheKey) override;

    // Waits until the GPU has finished every command given so far (for measurements).
    void Finish();
    // Side of the square shadow map in texels (default 1024); 0 turns shadows off.
    void SetShadowMapSize(int size);
    // GPU copies of meshes and textures are kept by id and dropped once unused for this many
    // frames (drawn again, they are uploaded again), so scenes that make their own meshes and
    // textures do not pile them up on the GPU over many loads.
    static constexpr uint64_t kEvictAfterFrames = 600;
    int gpuMeshCount() const { return static_cast<int>(meshes_.size()); }
    int gpuTextureCount() const { return static_cast<int>(textures_.size()); }
    // The window's framebuffer (default 0) and its surface's size in pixels: 0 x 0 when the
    // surface follows the window's size, -1 x -1 when frames cannot be drawn into it (no depth
    // buffer), so that they are drawn offscreen and copied into it.
    void SetWindowSurface(unsigned framebuffer, int width, int height);
    // True while frames go straight into the window (for tests and measurements).
    bool drawsToWindow() const { return target_ == windowFramebuffer_; }
    // How often the shadow map's part for the cached casters has been drawn (for tests).
    int staticShadowRedraws() const { return staticShadowRedraws_; }

  private:
    struct GpuMesh {
        unsigned vao = 0, vbo = 0, ebo = 0;
        int indexCount = 0;
        uint64_t lastUsed = 0;
    };
    struct GpuTexture {
        unsigned id = 0;
        uint64_t lastUsed = 0;
    };
    struct GpuInstances {
        unsigned buffer = 0;
        uint64_t version = 0;
        uint32_t count = 0;
    };
    struct Program {
        unsigned id = 0;
        std::unordered_map<std::string, int> uniforms;
        int U(const char* name);
    };

    bool BuildPrograms();
    // A colour target of our own, with depth or without.
    struct Target {
        unsigned fbo = 0, color = 0, depth = 0;
        int width = 0, height = 0;
    };
    void EnsureTarget(Target& target, int width, int height, bool depth);
    void DeleteTarget(Target& target);
    bool DrawsToWindow(int width, int height) const;
    void EnsureShadowMap();
    // A depth texture of the shadow map's size and format, and a framebuffer drawing into it.
    void MakeShadowDepth(unsigned& texture, unsigned& framebuffer);
    GpuMesh& MeshFor(const Mesh& mesh);
    unsigned TextureFor(const Texture& texture);
    void UploadInstances(std::span<const DrawItem> items);
    void EvictUnused();
    void BindInstances(unsigned buffer, size_t base);
    void DrawMesh(const DrawItem& item, size_t index);
    void DrawQueue(bool transparent);

    bool ok_ = false;
    Program& Lit(int variant);
    Program& UseLit(int variant);
    // Lit shader variants, one bit per feature a material or pass may leave out.
    enum : int { kTextured = 1, kUnlit = 2, kShadowed = 4, kSpecular = 8, kFoggy = 16 };
    static constexpr int kLitVariants = 32;
    bool NeedsFog(const DrawItem& item) const;
    Program lit_[kLitVariants], depth_;
    bool litFailed_[kLitVariants] = {};
    uint64_t litPass_[kLitVariants] = {};
    Bounds passBox_;
    uint64_t passSerial_ = 0;
    int currentLit_ = -1;
    // The frame's size, and the framebuffer it is drawn into (the window's or offscreen_).
    int width_ = 0, height_ = 0;
    unsigned target_ = 0;
    unsigned windowFramebuffer_ = 0;
    int surfaceWidth_ = 0, surfaceHeight_ = 0;
    Target offscreen_;
    // The copy of the last finished frame, while one is asked for.
    Target copy_;
    bool copyValid_ = false;
    unsigned shadowFbo_ = 0, shadowTex_ = 0;
    int shadowSize_ = 1024, shadowAllocated_ = 0;
    bool shadowReady_ = false;
    // The depth of the cached casters (static batches) alone, kept from frame to frame: each
    // frame's shadow map starts as a copy of it and adds the casters that move. It is drawn
    // again when the light's view or any cached list changes.
    unsigned staticShadowFbo_ = 0, staticShadowTex_ = 0;
    std::vector<uint64_t> staticShadowKey_, shadowKeyScratch_;
    int staticShadowRedraws_ = 0;
    // The parts of the shadow map the moving casters drew into last frame, which the copy
    // restores; all of it when `shadowDirtyAll_`.
    std::vector<RectInt> shadowDirty_;
    bool shadowDirtyAll_ = true;
    std::vector<uint8_t> shadowTiles_;
    void RestoreStaticShadow();
    void NoteMovingCasters(const Mat4& lightViewProj, std::span<const DrawItem> casters);
    std::vector<unsigned> streamPool_;
    size_t streamNext_ = 0;
    unsigned currentStream_ = 0;
    std::vector<InstanceData> scratch_;
    std::vector<size_t> streamOffsets_;
    std::unordered_map<uint64_t, GpuMesh> meshes_;
    std::unordered_map<uint64_t, GpuTexture> textures_;
    uint64_t frameCounter_ = 0;
    std::unordered_map<uint64_t, GpuInstances> cached_;
    PassSetup pass_;
    std::vector<DrawItem> queue_;
    Mat4 shadowMatrix_;
    bool shadowsOn_ = false;
};

}  // namespace vh

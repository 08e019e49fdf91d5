#pragma once
// GlUIBackend: draws UI draw lists with OpenGL 3.3 over the frame the renderer has open, into
// whatever framebuffer is bound (the renderer keeps its frame target bound between passes).
// The whole list's vertices go up in one buffer; consecutive items with the same texture, clip
// and blending go out as one draw call, and opaque items (an opaque texture or none, at full
// opacity) are drawn without blending. Textures are
// uploaded on first use and again when their version changes, and dropped when the UI no
// longer holds them or has not drawn them for a few Draw calls (a frame draws one list per
// scene with a UI, so one list's textures must survive the other's Draw). Needs a current GL
// context for its whole life.

#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/ui/ui_system.h"

namespace vh {

class GlUIBackend : public UIRenderBackend {
public:
    GlUIBackend();
    ~GlUIBackend() override;
    GlUIBackend(const GlUIBackend&) = delete;
    GlUIBackend& operator=(const GlUIBackend&) = delete;

    bool ok() const { return program_ != 0; }
    void Draw(const UIDrawList& list, Vec2 screenSize) override;
    int lastDrawCalls() const { return drawCalls_; }
    // Texture uploads since the back end was made, and textures held on the GPU now.
    int textureUploads() const { return uploads_; }
    int textureCount() const { return static_cast<int>(textures_.size()); }

private:
    struct GpuTexture {
        unsigned id = 0;
        uint64_t version = 0;
        std::weak_ptr<const UITexture> source;
        bool used = false;
        bool opaque = true;  // every texel at full opacity
        int idleDraws = 0;  // Draw calls since it was last drawn
        // The picture scaled to the size it was last drawn enlarged at (see EnlargedFor).
        unsigned scaledId = 0;
        int scaledWidth = 0, scaledHeight = 0;
        uint64_t scaledVersion = 0;
    };
    // A run of items drawn by one call: vertices [first, first + count) of the list's buffer.
    struct Run {
        unsigned texture = 0;
        bool blend = true;
        int first = 0, count = 0;
        const UIDrawItem* item = nullptr;  // the first, for its clip
    };
    // Vertex buffers used in turn, so that one list's upload never waits for another's draws.
    struct Stream {
        unsigned vao = 0, vbo = 0;
    };
    static constexpr int kStreams = 4;
    unsigned TextureFor(const std::shared_ptr<const UITexture>& t, bool* opaque);
    // For a smooth picture drawn enlarged as a whole on an upright quad of width x height
    // pixels: the picture scaled to that size once, to be drawn texel for pixel unfiltered.
    unsigned EnlargedFor(const UITexture& t, int width, int height);

    unsigned program_ = 0, white_ = 0;
    Stream streams_[kStreams];
    int nextStream_ = 0;
    std::vector<float> vertices_;
    std::vector<Run> runs_;
    int uScreen_ = -1;
    std::unordered_map<const UITexture*, GpuTexture> textures_;
    int drawCalls_ = 0;
    int uploads_ = 0;
};

}  // namespace vh

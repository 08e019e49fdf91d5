#pragma once
// GlUIBackend: draws UI draw lists with OpenGL 3.3 over the frame the renderer has open, into
// whatever framebuffer is bound (the renderer keeps its frame target bound between passes).
// Consecutive items with the same texture and clip go out as one draw call. Textures are
// uploaded on first use and again when their version changes, and dropped when the UI no
// longer holds them or has not drawn them for a few Draw calls (a frame draws one list per
// scene with a UI, so one list's textures must survive the other's Draw). Needs a current GL
// context for its whole life.

#include <memory>
#include <unordered_map>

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
        int idleDraws = 0;  // Draw calls since it was last drawn
    };
    unsigned TextureFor(const std::shared_ptr<const UITexture>& t);
    void Flush(const std::vector<float>& vertices, unsigned texture, const UIDrawItem& item, Vec2 screen);

    unsigned program_ = 0, vao_ = 0, vbo_ = 0, white_ = 0;
    int uScreen_ = -1;
    std::unordered_map<const UITexture*, GpuTexture> textures_;
    int drawCalls_ = 0;
    int uploads_ = 0;
};

}  // namespace vh

#include "engine/ui/gl_ui_backend.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/render/gl_program.h"

namespace vh {
namespace {

const char* kVertex = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
void main() {
    vUv = aUv;
    vColor = aColor;
    gl_Position = vec4(aPos / uScreen * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char* kFragment = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTex;
out vec4 fragColor;
void main() {
    fragColor = texture(uTex, vUv) * vColor;
}
)";

bool SameClip(const UIDrawItem& a, const UIDrawItem& b) {
    if (a.clipped != b.clipped) return false;
    if (!a.clipped) return true;
    return a.clip.min == b.clip.min && a.clip.max == b.clip.max;
}

// The drawn size of a quad as AddQuad makes it, showing the whole picture upright and enlarged;
// false for anything else.
bool EnlargedQuad(const UIDrawItem& item, int* width, int* height) {
    const auto& v = item.vertices;
    if (v.size() != 6 || !item.texture) return false;
    const UIVertex &bl = v[0], &br = v[1], &tr = v[2], &tl = v[5];
    const bool upright = bl.position.y == br.position.y && tl.position.y == tr.position.y &&
                         bl.position.x == tl.position.x && br.position.x == tr.position.x;
    const bool whole = bl.uv.x == 0 && bl.uv.y == 1 && br.uv.x == 1 && br.uv.y == 1 &&
                       tr.uv.x == 1 && tr.uv.y == 0 && tl.uv.x == 0 && tl.uv.y == 0 &&
                       v[3].position == bl.position && v[4].position == tr.position;
    if (!upright || !whole) return false;
    *width = static_cast<int>(std::lround(tr.position.x - bl.position.x));
    *height = static_cast<int>(std::lround(tr.position.y - bl.position.y));
    const bool larger = *width >= item.texture->width && *height >= item.texture->height &&
                        (*width > item.texture->width || *height > item.texture->height);
    // Small pictures are cheap to filter; a scaled copy pays off over large areas only.
    const bool large = static_cast<int64_t>(*width) * *height >= 256 * 256;
    return larger && large && *width <= 4096 && *height <= 4096;
}

// Bilinear scaling to width x height with sample positions as GL's linear filter places them
// (texel centres, clamped at the edges), so the result is what filtered drawing would show.
std::vector<uint8_t> Scaled(const UITexture& t, int width, int height) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    auto taps = [](int dst, int src, int i, int* a, int* b, float* f) {
        float s = (i + 0.5f) * src / dst - 0.5f;
        float fl = std::floor(s);
        *f = s - fl;
        *a = std::clamp(static_cast<int>(fl), 0, src - 1);
        *b = std::clamp(static_cast<int>(fl) + 1, 0, src - 1);
    };
    for (int y = 0; y < height; ++y) {
        int y0, y1;
        float fy;
        taps(height, t.height, y, &y0, &y1, &fy);
        const uint8_t* r0 = &t.rgba[static_cast<size_t>(y0) * t.width * 4];
        const uint8_t* r1 = &t.rgba[static_cast<size_t>(y1) * t.width * 4];
        uint8_t* o = &out[static_cast<size_t>(y) * width * 4];
        for (int x = 0; x < width; ++x) {
            int x0, x1;
            float fx;
            taps(width, t.width, x, &x0, &x1, &fx);
            for (int c = 0; c < 4; ++c) {
                float top = r0[x0 * 4 + c] + (r0[x1 * 4 + c] - r0[x0 * 4 + c]) * fx;
                float bottom = r1[x0 * 4 + c] + (r1[x1 * 4 + c] - r1[x0 * 4 + c]) * fx;
                o[x * 4 + c] = static_cast<uint8_t>(top + (bottom - top) * fy + 0.5f);
            }
        }
    }
    return out;
}

}  // namespace

GlUIBackend::GlUIBackend() {
    program_ = BuildGlProgram(kVertex, kFragment);
    if (!program_) return;
    uScreen_ = glGetUniformLocation(program_, "uScreen");
    for (Stream& st : streams_) {
        glGenVertexArrays(1, &st.vao);
        glGenBuffers(1, &st.vbo);
        glBindVertexArray(st.vao);
        glBindBuffer(GL_ARRAY_BUFFER, st.vbo);
        const int stride = 8 * sizeof(float);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(2 * sizeof(float)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(4 * sizeof(float)));
    }
    glBindVertexArray(0);
    const unsigned char white[4] = {255, 255, 255, 255};
    glGenTextures(1, &white_);
    glBindTexture(GL_TEXTURE_2D, white_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

GlUIBackend::~GlUIBackend() {
    for (auto& [k, t] : textures_) {
        glDeleteTextures(1, &t.id);
        if (t.scaledId) glDeleteTextures(1, &t.scaledId);
    }
    if (white_) glDeleteTextures(1, &white_);
    for (Stream& st : streams_) {
        if (st.vbo) glDeleteBuffers(1, &st.vbo);
        if (st.vao) glDeleteVertexArrays(1, &st.vao);
    }
    if (program_) glDeleteProgram(program_);
}

unsigned GlUIBackend::TextureFor(const std::shared_ptr<const UITexture>& t, bool* opaque) {
    *opaque = true;
    if (!t || t->width <= 0 || t->height <= 0) return white_;
    GpuTexture& g = textures_[t.get()];
    g.used = true;
    // The same address may now hold another texture: compare the owner too.
    bool stale = g.source.expired() || g.source.lock() != t;
    if (g.id && !stale && g.version == t->version) {
        *opaque = g.opaque;
        return g.id;
    }
    if (!g.id) glGenTextures(1, &g.id);
    glBindTexture(GL_TEXTURE_2D, g.id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t->rgba.data());
    GLint filter = t->smooth ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    g.opaque = true;
    for (size_t i = 3; i < t->rgba.size(); i += 4)
        if (t->rgba[i] != 255) {
            g.opaque = false;
            break;
        }
    g.version = t->version;
    g.source = t;
    g.scaledVersion = 0;  // versions start at 1: any scaled copy is of the old picture
    ++uploads_;
    *opaque = g.opaque;
    return g.id;
}

unsigned GlUIBackend::EnlargedFor(const UITexture& t, int width, int height) {
    GpuTexture& g = textures_[&t];
    if (g.scaledId && g.scaledWidth == width && g.scaledHeight == height &&
        g.scaledVersion == t.version)
        return g.scaledId;
    if (!g.scaledId) glGenTextures(1, &g.scaledId);
    const std::vector<uint8_t> rgba = Scaled(t, width, height);
    glBindTexture(GL_TEXTURE_2D, g.scaledId);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    g.scaledWidth = width;
    g.scaledHeight = height;
    g.scaledVersion = t.version;
    ++uploads_;
    return g.scaledId;
}

void GlUIBackend::Draw(const UIDrawList& list, Vec2 screen) {
    drawCalls_ = 0;
    if (!program_) return;
    for (auto& [k, t] : textures_) t.used = false;

    // Every vertex of the list goes up in one buffer before the first draw: a software
    // rasterizer finishes the queued draws before a buffer they read may change. Runs of items
    // with the same texture, clip and blending become one draw each.
    vertices_.clear();
    runs_.clear();
    for (const UIDrawItem& item : list.items()) {
        if (item.vertices.empty()) continue;
        bool opaqueTexture = true;
        unsigned tex = TextureFor(item.texture, &opaqueTexture);
        // Opaque pixels replace what is under them: no blending needed, which saves reading
        // the frame under every pixel.
        const bool blend = !(opaqueTexture && item.color.a >= 1.0f);
        // An opaque smooth picture drawn enlarged (a backdrop over the whole screen) is scaled
        // once to its drawn size and drawn texel for pixel at whole pixels: a software
        // rasterizer then skips the filtering of every pixel it covers.
        int width = 0, height = 0;
        const bool enlarged = !blend && item.texture && item.texture->smooth &&
                              EnlargedQuad(item, &width, &height);
        if (enlarged) tex = EnlargedFor(*item.texture, width, height);
        const int first = static_cast<int>(vertices_.size() / 8);
        if (runs_.empty() || runs_.back().texture != tex || runs_.back().blend != blend ||
            !SameClip(*runs_.back().item, item))
            runs_.push_back({tex, blend, first, 0, &item});
        runs_.back().count += static_cast<int>(item.vertices.size());
        const Vec2 corner = item.vertices[0].position;  // lower left
        const Vec2 snapped{std::round(corner.x), std::round(corner.y)};
        for (const UIVertex& v : item.vertices) {
            Vec2 p = v.position;
            if (enlarged)
                p = {v.position.x == corner.x ? snapped.x : snapped.x + width,
                     v.position.y == corner.y ? snapped.y : snapped.y + height};
            vertices_.insert(vertices_.end(), {p.x, p.y, v.uv.x, v.uv.y, item.color.r,
                                               item.color.g, item.color.b, item.color.a});
        }
    }

    if (!runs_.empty()) {
        glViewport(0, 0, static_cast<int>(screen.x), static_cast<int>(screen.y));
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(program_);
        glUniform2f(uScreen_, screen.x, screen.y);
        glActiveTexture(GL_TEXTURE0);
        Stream& st = streams_[nextStream_];
        nextStream_ = (nextStream_ + 1) % kStreams;
        glBindVertexArray(st.vao);
        glBindBuffer(GL_ARRAY_BUFFER, st.vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(float)),
                     vertices_.data(), GL_STREAM_DRAW);
        int blending = -1, clipping = -1;
        unsigned bound = 0;
        for (const Run& run : runs_) {
            if (int(run.blend) != blending) {
                if (run.blend) glEnable(GL_BLEND);
                else glDisable(GL_BLEND);
                blending = run.blend;
            }
            const UIDrawItem& item = *run.item;
            if (item.clipped) {
                int x = static_cast<int>(std::floor(item.clip.min.x)), y = static_cast<int>(std::floor(item.clip.min.y));
                int w = static_cast<int>(std::ceil(item.clip.max.x)) - x,
                    h = static_cast<int>(std::ceil(item.clip.max.y)) - y;
                glScissor(x, y, std::max(0, w), std::max(0, h));
            }
            if (int(item.clipped) != clipping) {
                if (item.clipped) glEnable(GL_SCISSOR_TEST);
                else glDisable(GL_SCISSOR_TEST);
                clipping = item.clipped;
            }
            if (run.texture != bound) {
                glBindTexture(GL_TEXTURE_2D, run.texture);
                bound = run.texture;
            }
            glDrawArrays(GL_TRIANGLES, run.first, run.count);
            ++drawCalls_;
        }
        glDisable(GL_SCISSOR_TEST);
        glEnable(GL_BLEND);
        glBindVertexArray(0);
        glUseProgram(0);
        glEnable(GL_DEPTH_TEST);
    }
    // Textures nobody holds any more are let go at once, those still held once they have gone
    // undrawn for a few Draw calls.
    constexpr int kKeepIdleDraws = 8;
    for (auto it = textures_.begin(); it != textures_.end();) {
        GpuTexture& g = it->second;
        g.idleDraws = g.used ? 0 : g.idleDraws + 1;
        if (g.source.expired() || g.idleDraws > kKeepIdleDraws) {
            glDeleteTextures(1, &it->second.id);
            if (g.scaledId) glDeleteTextures(1, &g.scaledId);
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace vh

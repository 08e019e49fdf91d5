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
    for (auto& [k, t] : textures_) glDeleteTextures(1, &t.id);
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
    ++uploads_;
    *opaque = g.opaque;
    return g.id;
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
        const unsigned tex = TextureFor(item.texture, &opaqueTexture);
        // Opaque pixels replace what is under them: no blending needed, which saves reading
        // the frame under every pixel.
        const bool blend = !(opaqueTexture && item.color.a >= 1.0f);
        const int first = static_cast<int>(vertices_.size() / 8);
        if (runs_.empty() || runs_.back().texture != tex || runs_.back().blend != blend ||
            !SameClip(*runs_.back().item, item))
            runs_.push_back({tex, blend, first, 0, &item});
        runs_.back().count += static_cast<int>(item.vertices.size());
        for (const UIVertex& v : item.vertices) {
            vertices_.insert(vertices_.end(), {v.position.x, v.position.y, v.uv.x, v.uv.y, item.color.r,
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
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace vh

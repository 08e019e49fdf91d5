/*
 * Draws queued lists of instanced meshes with OpenGL, with a shadow map, fog and an optional copy
 * of the finished frame. Within a frame the order is BeginFrame, RenderShadows if wanted, then
 * BeginPass, Draw and EndPass for a pass, and last EndFrame. Draw only queues; EndPass sorts,
 * uploads and issues the GL calls. Meshes and textures are uploaded at first use, found again by
 * id, and dropped after a long time unused. A GL context must be current throughout, destruction
 * included.
 */
#include "engine/render/gl_renderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/log.h"
#include "engine/render/gl_program.h"

namespace vh {

namespace {

// Locations 0 to 2 are per vertex, 3 to 7 per instance, matching MeshFor and BindInstances.
// Dividing the normal by the squared column lengths before multiplying by the matrix leaves one
// inverse scale: a scale of 2 along x gives n.x / 4 * 2 = n.x / 2. The floor of 1e-8 keeps a zero
// scale from dividing by zero. The tint is converted to linear here, once per vertex instead of
// per pixel.
const char* kLitVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aM0;
layout(location = 4) in vec4 aM1;
layout(location = 5) in vec4 aM2;
layout(location = 6) in vec4 aM3;
layout(location = 7) in vec4 aTint;
uniform mat4 uViewProj;
uniform mat4 uShadowMatrix;
uniform vec3 uLightDir;
uniform vec3 uAmbSky;
uniform vec3 uAmbGround;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
flat out vec4 vTint;  // one value per instance
out vec3 vShadow;
out vec3 vAmbient;
out float vNdl;
void main() {
    mat4 m = mat4(aM0, aM1, aM2, aM3);
    vec4 w = m * vec4(aPos, 1.0);
    mat3 m3 = mat3(m);
    // Inverse-transpose for rotation times scale, without a matrix inverse.
    vec3 s2 = vec3(dot(m3[0], m3[0]), dot(m3[1], m3[1]), dot(m3[2], m3[2]));
    vec3 n = normalize(m3 * (aNormal / max(s2, vec3(1e-8))));
    vNormal = n;
    // Diffuse and ambient light per vertex: exact on the flat faces that make up most of the
    // world, and smooth enough on small round things.
    vAmbient = mix(uAmbGround, uAmbSky, n.y * 0.5 + 0.5);
    vNdl = max(dot(n, -uLightDir), 0.0);
    vWorld = w.xyz;
    vUv = aUv;
    vTint = vec4(pow(aTint.rgb, vec3(2.2)), aTint.a);
    vShadow = (uShadowMatrix * w).xyz;  // the light's projection is orthographic
    gl_Position = uViewProj * w;
}
)";

// The names in the #if lines are defined by Lit, so this text does not stand alone. Texture
// colours are squared to match the square root at the end: 0.5 becomes 0.25 and comes back as 0.5.
// Points outside the shadow map count as lit. The shadow bias grows from one texel size facing the
// light to three at a grazing angle. Fog is squared too, so halfway between start and end it is
// 0.25.
const char* kLitFragment = R"(#version 330 core
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
flat in vec4 vTint;
in vec3 vShadow;
in vec3 vAmbient;
in float vNdl;
uniform vec4 uColor;
uniform vec3 uEmission;
uniform float uSpecular;
uniform float uShininess;
uniform sampler2D uTex;
uniform vec2 uTiling;
uniform vec2 uOffset;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform vec3 uAmbSky;
uniform vec3 uAmbGround;
uniform vec3 uEye;
uniform vec3 uFogColor;
uniform vec2 uFog;  // start, 1 / (end - start)
uniform sampler2DShadow uShadowMap;
uniform float uShadowTexel;
out vec4 fragColor;

float Shadow() {
#if SHADOWED
    vec3 p = vShadow;
    if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
    float bias = uShadowTexel * (1.0 + 2.0 * (1.0 - vNdl));
    // One filtered tap: the comparison is blended over 2 x 2 texels, a soft enough edge.
    return texture(uShadowMap, vec3(p.xy, p.z - bias));
#else
    return 1.0;
#endif
}

void main() {
    vec4 base = uColor * vTint;
#if TEXTURED
    vec4 texel = texture(uTex, vUv * uTiling + uOffset);
    base *= vec4(texel.rgb * texel.rgb, texel.a);
#endif
    vec3 color;
#if UNLIT
    color = base.rgb + uEmission;
#else
    float sh = vNdl > 0.0 ? Shadow() : 0.0;
    color = base.rgb * (vAmbient + uLightColor * (vNdl * sh));
#if SPECULAR
    vec3 n = normalize(vNormal);
    vec3 v = normalize(uEye - vWorld);
    vec3 h = normalize(v - uLightDir);
    float spec = vNdl > 0.0 ? pow(max(dot(n, h), 0.0), uShininess) * uSpecular : 0.0;
    color += uLightColor * spec * sh;
#endif
    // A gentle shoulder keeps bright highlights from clipping to flat white.
    color = color / (1.0 + 0.15 * color) + uEmission;
#endif
#if FOGGY
    float f = clamp((length(uEye - vWorld) - uFog.x) * uFog.y, 0.0, 1.0);
    color = mix(color, uFogColor, f * f);
#endif
    // Back to display values; a square root is close to the sRGB curve and far cheaper.
    fragColor = vec4(sqrt(clamp(color, 0.0, 1.0)), base.a);
}
)";

// Uses the same attribute locations as the lit shader, so one vertex array per mesh serves both
// programs. It must transform positions as the lit shader does, or shadows would part from their
// casters.
const char* kDepthVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 3) in vec4 aM0;
layout(location = 4) in vec4 aM1;
layout(location = 5) in vec4 aM2;
layout(location = 6) in vec4 aM3;
uniform mat4 uViewProj;
void main() { gl_Position = uViewProj * (mat4(aM0, aM1, aM2, aM3) * vec4(aPos, 1.0)); }
)";

const char* kDepthFragment = R"(#version 330 core
void main() {}
)";

// Whether a draw goes into the shadow map.
bool CastsShadow(const DrawItem& item) {
    // The pointer tests come first because the last two terms read the material. See-through and
    // unlit things cast nothing, even with castShadows set.
    return item.mesh && item.material && item.instances && item.count > 0 && item.castShadows &&
           !item.material->transparent && !item.material->unlit;
}

// A power of 2.2 stands in for the sRGB curve: 0.5 becomes about 0.22. Negative input is raised to
// 0 first, since a fractional power of a negative number is not a number.
float Lin(float c) {
    return std::pow(std::max(c, 0.0f), 2.2f);
}
// The scale is applied after the conversion, so an intensity of 2 doubles the linear light and not
// the picked colour value.
void SetLinear(int loc, const Color& c, float scale = 1.0f) {
    glUniform3f(loc, Lin(c.r) * scale, Lin(c.g) * scale, Lin(c.b) * scale);
}

}  // namespace

// Remembers the location by name, including the -1 GL gives for a uniform this variant does not
// use. GL ignores a write to -1, so callers can set the common uniforms without asking which
// variant they hold.
int GlRenderer::Program::U(const char* name) {
    auto it = uniforms.find(name);
    if (it != uniforms.end())
        return it->second;
    int loc = glGetUniformLocation(id, name);
    uniforms.emplace(name, loc);
    return loc;
}

GlRenderer::GlRenderer() {
    // epoxy packs the version as ten times the major number plus the minor, so 33 means 3.3. An
    // early return here leaves ok_ unset and builds no program.
    if (epoxy_gl_version() < 33) {
        Log::Error("OpenGL 3.3 is needed, the context offers ", epoxy_gl_version() / 10, ".",
                   epoxy_gl_version() % 10);
        return;
    }
    if (!BuildPrograms())
        return;
    ok_ = true;
}

GlRenderer::~GlRenderer() {
    for (auto& [id, m] : meshes_) {
        glDeleteVertexArrays(1, &m.vao);
        glDeleteBuffers(1, &m.vbo);
        glDeleteBuffers(1, &m.ebo);
    }
    for (auto& [id, t] : textures_)
        glDeleteTextures(1, &t.id);
    for (auto& [id, c] : cached_)
        glDeleteBuffers(1, &c.buffer);
    for (unsigned b : streamPool_)
        glDeleteBuffers(1, &b);
    DeleteTarget(offscreen_);
    DeleteTarget(copy_);
    for (unsigned fbo : {shadowFbo_, staticShadowFbo_})
        if (fbo)
            glDeleteFramebuffers(1, &fbo);
    for (unsigned tex : {shadowTex_, staticShadowTex_})
        if (tex)
            glDeleteTextures(1, &tex);
    for (Program& p : lit_)
        if (p.id)
            glDeleteProgram(p.id);
    if (depth_.id)
        glDeleteProgram(depth_.id);
}

GlRenderer::Program& GlRenderer::Lit(int variant) {
    // Built at first use and kept for the renderer's life. A failure is remembered as well, so a
    // variant that does not compile is not tried again, and logged again, for each draw that wants
    // it.
    Program& p = lit_[variant];
    if (p.id || litFailed_[variant])
        return p;
    // Each variant compiles only the code it needs: a software rasterizer runs both sides of
    // a branch, so every switch left in the shader would cost every pixel.
    std::string src = kLitFragment;
    auto flag = [&](const char* name, int bit) {
        return std::string("#define ") + name + ((variant & bit) ? " 1\n" : " 0\n");
    };
    const std::string defines = flag("TEXTURED", kTextured) + flag("UNLIT", kUnlit) +
                                flag("SHADOWED", kShadowed) + flag("SPECULAR", kSpecular) +
                                flag("FOGGY", kFoggy);
    // GLSL wants #version before anything else, so the defines go in after the first newline. For
    // kTextured | kFoggy they read TEXTURED 1, UNLIT 0, SHADOWED 0, SPECULAR 0, FOGGY 1.
    src.insert(src.find('\n') + 1, defines);
    p.id = BuildGlProgram(kLitVertex, src.c_str());
    litFailed_[variant] = p.id == 0;
    return p;
}

bool GlRenderer::BuildPrograms() {
    depth_.id = BuildGlProgram(kDepthVertex, kDepthFragment);
    // Variant 0 is built at once, so a broken base shader shows up in the constructor and not at
    // the first draw. The other variants wait until something needs them.
    return depth_.id && Lit(0).id;
}

void GlRenderer::Finish() {
    glFinish();
}

void GlRenderer::SetShadowMapSize(int size) {
    // Only the wish is stored: EnsureShadowMap allocates at the next RenderShadows. A size of 0,
    // or a negative one raised to it, turns shadows off.
    shadowSize_ = std::max(0, size);
}

void GlRenderer::SetWindowSurface(unsigned framebuffer, int width, int height) {
    windowFramebuffer_ = framebuffer;
    surfaceWidth_ = width;
    surfaceHeight_ = height;
}

bool GlRenderer::DrawsToWindow(int width, int height) const {
    // The width doubles as a switch: negative keeps frames out of the window, 0 accepts a frame of
    // whatever size, and a positive width demands an exact match of both sides.
    if (surfaceWidth_ < 0)
        return false;
    return surfaceWidth_ == 0 || (width == surfaceWidth_ && height == surfaceHeight_);
}

// The GL names are made once and only the storage is replaced when the size changes. `depth`
// therefore counts only on the first call for a target. When it does rebuild, the target is left
// bound for reading and drawing, so callers must bind what they need afterwards.
void GlRenderer::EnsureTarget(Target& t, int width, int height, bool depth) {
    if (t.fbo && width == t.width && height == t.height)
        return;
    t.width = width;
    t.height = height;
    if (!t.fbo) {
        glGenFramebuffers(1, &t.fbo);
        glGenRenderbuffers(1, &t.color);
        if (depth)
            glGenRenderbuffers(1, &t.depth);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, t.color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.color);
    if (t.depth) {
        glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
    }
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        Log::Error("a frame target is incomplete at ", width, " x ", height);
    // A fresh target starts black, so a read-back before the first frame is defined.
    glClearColor(0, 0, 0, 1);
    // Clearing obeys the scissor box and the depth mask, so this relies on EndPass having switched
    // the scissor test off and depth writes on.
    glClear(GL_COLOR_BUFFER_BIT | (t.depth ? GL_DEPTH_BUFFER_BIT : 0));
}

void GlRenderer::DeleteTarget(Target& t) {
    if (t.fbo)
        glDeleteFramebuffers(1, &t.fbo);
    if (t.color)
        glDeleteRenderbuffers(1, &t.color);
    if (t.depth)
        glDeleteRenderbuffers(1, &t.depth);
    // Zeroed names let a later EnsureTarget start over, or a second delete do nothing.
    t = {};
}

// Makes the names once, then gives the texture storage of the current shadow size. Used for both
// the map that is sampled and the cached one, which gives them the same size and format; the depth
// copy between them needs that.
void GlRenderer::MakeShadowDepth(unsigned& texture, unsigned& framebuffer) {
    if (!texture) {
        glGenTextures(1, &texture);
        glGenFramebuffers(1, &framebuffer);
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    // 16 bits part the light's depth range into steps far finer than a shadow texel's bias, and
    // halve what each frame's copy and each shadowed pixel read.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, shadowSize_, shadowSize_, 0,
                 GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // With comparison on, a lookup returns how much of the tap passes `reference <= stored`, which
    // is what sampler2DShadow expects. Linear filtering then blends the results of the comparisons
    // and not the depths.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, texture, 0);
    // There is no colour attachment, so colour drawing and reading are switched off. This is
    // stored in the framebuffer and need not be repeated for each draw.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
}

void GlRenderer::EnsureShadowMap() {
    if (shadowSize_ == shadowAllocated_)
        return;
    shadowAllocated_ = shadowSize_;
    // The new storage holds no cached depth yet. An empty key matches no real one, so
    // RenderShadows draws the cached casters again and then copies the whole map.
    staticShadowKey_.clear();
    if (shadowSize_ == 0)
        return;
    MakeShadowDepth(shadowTex_, shadowFbo_);
    MakeShadowDepth(staticShadowTex_, staticShadowFbo_);
}

GlRenderer::GpuMesh& GlRenderer::MeshFor(const Mesh& mesh) {
    // The id alone decides: changed vertices under an id already uploaded are not seen while its
    // entry lives. The lookup also stamps the frame, which is what keeps a mesh from being
    // evicted.
    auto it = meshes_.find(mesh.id());
    if (it != meshes_.end()) {
        it->second.lastUsed = frameCounter_;
        return it->second;
    }
    GpuMesh g;
    glGenVertexArrays(1, &g.vao);
    glGenBuffers(1, &g.vbo);
    glGenBuffers(1, &g.ebo);
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, mesh.vertices().size() * sizeof(Vertex), mesh.vertices().data(),
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, uv)));
    // The per-instance attributes are only enabled here, advancing once per instance. Their
    // pointers are set by BindInstances before a draw, since the buffer and offset differ from
    // draw to draw.
    for (int i = 3; i <= 7; ++i) {
        glEnableVertexAttribArray(i);
        glVertexAttribDivisor(i, 1);
    }
    // The index buffer binding belongs to the vertex array, so it has to happen while g.vao is
    // bound. Unbinding the vertex array below keeps later buffer bindings from changing it.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, mesh.indices().size() * sizeof(uint32_t),
                 mesh.indices().data(), GL_STATIC_DRAW);
    g.indexCount = static_cast<int>(mesh.indices().size());
    glBindVertexArray(0);
    g.lastUsed = frameCounter_;
    return meshes_.emplace(mesh.id(), g).first->second;
}

// Uploading binds the new texture to the active unit, so the caller picks the unit first; unit 1
// holds the shadow map. Pixels and pointFilter are read at upload only, and a later change under
// the same id has no effect while the entry lives.
unsigned GlRenderer::TextureFor(const Texture& texture) {
    auto it = textures_.find(texture.id());
    if (it != textures_.end()) {
        it->second.lastUsed = frameCounter_;
        return it->second.id;
    }
    unsigned t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture.width(), texture.height(), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, texture.rgba().data());
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Bilinear within the nearest mip level: trilinear filtering doubles the cost of every
    // textured pixel on a software rasterizer for little gain at these viewing angles.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    texture.pointFilter ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                    texture.pointFilter ? GL_NEAREST : GL_LINEAR);
    textures_.emplace(texture.id(), GpuTexture{t, frameCounter_});
    return t;
}

void GlRenderer::UploadInstances(std::span<const DrawItem> items) {
    // All instance data a list of draws needs goes up before the first of them: changing a
    // buffer that queued draws still read makes a software rasterizer finish them first.
    scratch_.clear();
    // One offset per item, in list order. DrawMesh looks them up by the same index, so the list
    // must not be reordered between this call and its draws.
    streamOffsets_.assign(items.size(), 0);
    for (size_t i = 0; i < items.size(); ++i) {
        const DrawItem& item = items[i];
        if (!item.instances || item.count == 0)
            continue;
        if (item.cacheKey != 0) {
            GpuInstances& c = cached_[item.cacheKey];
            if (!c.buffer)
                glGenBuffers(1, &c.buffer);
            // A cached list goes up again only when its version or count differs, so whoever
            // changes instance data in place must also change the version.
            if (c.version != item.cacheVersion || c.count != item.count) {
                glBindBuffer(GL_ARRAY_BUFFER, c.buffer);
                glBufferData(GL_ARRAY_BUFFER, item.count * sizeof(InstanceData), item.instances,
                             GL_STATIC_DRAW);
                c.version = item.cacheVersion;
                c.count = item.count;
            }
            continue;
        }
        // Byte offset of this item's first instance in the shared buffer: after an item of 3
        // instances the next starts at 3 * sizeof(InstanceData). Cached and empty items keep 0.
        streamOffsets_[i] = scratch_.size() * sizeof(InstanceData);
        scratch_.insert(scratch_.end(), item.instances, item.instances + item.count);
    }
    if (scratch_.empty())
        return;
    // A fresh buffer per list within a frame; the pool is reused from the next frame on.
    if (streamNext_ >= streamPool_.size()) {
        unsigned b = 0;
        glGenBuffers(1, &b);
        streamPool_.push_back(b);
    }
    // BeginFrame sets streamNext_ back to 0, so the shadow list and the passes of one frame take
    // different buffers. The pool grows to the largest number of lists a frame has needed and
    // stays there.
    currentStream_ = streamPool_[streamNext_++];
    glBindBuffer(GL_ARRAY_BUFFER, currentStream_);
    glBufferData(GL_ARRAY_BUFFER, scratch_.size() * sizeof(InstanceData), scratch_.data(),
                 GL_STREAM_DRAW);
}

// The mesh's vertex array must be bound already: these pointers, and the buffer bound at the time,
// are recorded in it. OpenGL 3.3 has no first-instance argument for instanced draws, so the start
// goes into the pointers as `base`. The matrix takes four attributes, one column each, 16 bytes
// apart: column 2 lies 32 bytes into model.
void GlRenderer::BindInstances(unsigned buffer, size_t base) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const GLsizei stride = sizeof(InstanceData);
    for (int i = 0; i < 4; ++i)
        glVertexAttribPointer(
            3 + i, 4, GL_FLOAT, GL_FALSE, stride,
            reinterpret_cast<void*>(base + offsetof(InstanceData, model) + i * 4 * sizeof(float)));
    glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(base + offsetof(InstanceData, tint)));
}

void GlRenderer::ReleaseCached(uint64_t cacheKey) {
    // EvictUnused does not touch cached instance buffers, so they live until this call or the
    // destructor. An unknown key is ignored, so releasing twice does no harm.
    auto it = cached_.find(cacheKey);
    if (it == cached_.end())
        return;
    glDeleteBuffers(1, &it->second.buffer);
    cached_.erase(it);
}

// BeginFrame calls this once every kEvictAfterFrames frames, so something unused goes after
// between one and two such spans. The iterator comes from erase, because the erased one is no
// longer valid.
void GlRenderer::EvictUnused() {
    for (auto it = meshes_.begin(); it != meshes_.end();) {
        if (frameCounter_ - it->second.lastUsed < kEvictAfterFrames) {
            ++it;
            continue;
        }
        glDeleteVertexArrays(1, &it->second.vao);
        glDeleteBuffers(1, &it->second.vbo);
        glDeleteBuffers(1, &it->second.ebo);
        it = meshes_.erase(it);
    }
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (frameCounter_ - it->second.lastUsed < kEvictAfterFrames) {
            ++it;
            continue;
        }
        glDeleteTextures(1, &it->second.id);
        it = textures_.erase(it);
    }
}

void GlRenderer::BeginFrame(int width, int height) {
    stats_ = {};
    frameOpen_ = true;
    // A frame that does not call RenderShadows is drawn without shadows instead of with the last
    // frame's map.
    shadowReady_ = false;
    streamNext_ = 0;
    // The counter moves on before anything is drawn, so resources used in this frame carry its
    // number. ReadPixels also takes a counter of 0 to mean that no frame has begun.
    if (++frameCounter_ % kEvictAfterFrames == 0)
        EvictUnused();
    // A minimised window may report a size of 0, and a framebuffer needs at least one pixel to be
    // complete.
    width_ = std::max(1, width);
    height_ = std::max(1, height);
    // Straight into the window when its surface has the frame's size; otherwise (an offscreen
    // surface keeps the size it was made with) into a target of our own, copied over at the end.
    if (DrawsToWindow(width_, height_)) {
        target_ = windowFramebuffer_;
    } else {
        EnsureTarget(offscreen_, width_, height_, true);
        target_ = offscreen_.fbo;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, target_);
}

void GlRenderer::BeginPass(const PassSetup& setup) {
    ++stats_.passes;
    pass_ = setup;
    // Anything queued since the last EndPass is dropped, so Draw belongs after this call.
    queue_.clear();
    // The box around everything the camera can see: its view volume's eight corners.
    const Rect& r = setup.view.pixelRect;
    bool first = true;
    // The bits of k choose the corner: 1 for the right edge, 2 for the top, 4 for the far plane. k
    // = 5 is right, bottom, far. NeedsFog later cuts item bounds down to this box.
    for (int k = 0; k < 8; ++k) {
        const Vec3 screen{(k & 1) ? r.x + r.width : r.x, (k & 2) ? r.y + r.height : r.y,
                          (k & 4) ? setup.view.farClip : setup.view.nearClip};
        const Vec3 p = setup.view.ScreenToWorldPoint(screen);
        const Bounds corner{p, {}};
        if (first)
            passBox_ = corner;
        else
            passBox_.Encapsulate(corner);
        first = false;
    }
}

void GlRenderer::Draw(const DrawItem& item) {
    if (!item.mesh || !item.material || !item.instances || item.count == 0)
        return;
    // The item is copied but the instance array it points to is not. That array must stay alive
    // and unchanged until EndPass has uploaded it.
    queue_.push_back(item);
}

void GlRenderer::RenderShadows(const Lighting& light, std::span<const DrawItem> casters) {
    // Cleared first, so that an early return means no shadows. The matrix and map made here serve
    // the passes ended after this call in the same frame; the casters are read at once and not
    // kept.
    shadowReady_ = false;
    if (shadowSize_ <= 0 || light.shadowRadius <= 0)
        return;
    EnsureShadowMap();
    CameraView lv;
    const float r = light.shadowRadius;
    const Vec3 dir = light.direction.Normalized();
    // The up vector must not be parallel to the view direction. Within about 8 degrees of
    // vertical, forward takes over from up.
    lv.rotation = Quat::LookRotation(dir, std::fabs(dir.y) > 0.99f ? Vec3::Forward() : Vec3::Up());
    // The eye sits two radii back and the far plane four radii out, so the region fills the middle
    // of the range. With r = 50 the region spans depths 50 to 150 of 200, which leaves 50 in front
    // of it for casters between it and the light.
    lv.position = light.shadowCenter - dir * (r * 2.0f);
    lv.orthographic = true;
    // Everything the region throws shadows onto lies, seen from the light, within the region's
    // own outline: the map covers that outline's bounding rectangle and no more, which puts
    // more of its texels where shadows fall than a square around the whole sphere.
    float halfWidth = r, halfHeight = r;
    const Vec3 e = light.shadowExtents;
    if (e.x > 0 || e.y > 0 || e.z > 0) {
        const Vec3 right = lv.rotation * Vec3::Right(), up = lv.rotation * Vec3::Up();
        // Half the length of an axis-aligned box along a direction: the extents weighted by the
        // direction's absolute parts. The result is held between 0.01, so the projection never
        // divides by zero, and the sphere's radius.
        auto reach = [&e](Vec3 axis) {
            return std::fabs(axis.x) * e.x + std::fabs(axis.y) * e.y + std::fabs(axis.z) * e.z;
        };
        halfWidth = std::clamp(reach(right), 0.01f, r);
        halfHeight = std::clamp(reach(up), 0.01f, r);
    }
    lv.orthographicSize = halfHeight;
    lv.nearClip = 0.1f;
    lv.farClip = r * 4.0f;
    // Serves only to carry the aspect, which ProjectionMatrix multiplies by orthographicSize. Half
    // sizes of 30 by 20 give 1.5, and 20 * 1.5 is the 30 wanted. The viewport set below still
    // covers the whole square map.
    lv.pixelRect = {0, 0, halfWidth, halfHeight};
    const Mat4 lightViewProj = lv.ViewProjection();

    // The casters that rarely change (cached lists) and those that move. The key names the
    // light's view and every cached list as drawn: the cached depth is drawn again only when
    // one of them changes, and otherwise copied, which costs far less than drawing it.
    std::vector<uint64_t>& key = shadowKeyScratch_;
    key.clear();
    // The bits are compared exactly, so even the smallest move of the light's view draws the
    // cached casters again. A light view that stays still for many frames is what makes the cache
    // pay.
    for (float f : lightViewProj.m) {
        uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        key.push_back(bits);
    }
    key.push_back(static_cast<uint64_t>(shadowSize_));
    bool anyCached = false;
    for (const DrawItem& item : casters)
        if (CastsShadow(item) && item.cacheKey != 0) {
            // The order of the casters is part of the key: the same lists handed over in another
            // order count as a change.
            key.insert(key.end(), {item.cacheKey, item.cacheVersion, item.count, item.mesh->id()});
            anyCached = true;
        }

    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glUseProgram(depth_.id);
    glUniformMatrix4fv(depth_.U("uViewProj"), 1, GL_FALSE, lightViewProj.m);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Pushes stored depth away from the light, more on steep slopes, so a lit surface does not
    // shadow itself. It works together with the bias in the fragment shader; changing one shifts
    // the balance for both.
    glPolygonOffset(1.5f, 2.0f);
    // Faces turned away from the light are hidden behind the ones facing it: skip them.
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    // Must come before drawCasters, whose DrawMesh calls use the offsets worked out here for this
    // same list.
    UploadInstances(casters);
    auto drawCasters = [&](bool cached) {
        for (size_t i = 0; i < casters.size(); ++i)
            if (CastsShadow(casters[i]) && (casters[i].cacheKey != 0) == cached)
                DrawMesh(casters[i], i);
    };
    glViewport(0, 0, shadowSize_, shadowSize_);
    if (!anyCached) {
        // Without cached casters there is nothing to copy. The key is emptied and the whole map
        // marked, so that when cached casters return they are drawn afresh and copied everywhere.
        staticShadowKey_.clear();
        shadowDirtyAll_ = true;
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
        glClear(GL_DEPTH_BUFFER_BIT);
    } else {
        // The cached casters go into their own texture, where moving ones are not drawn. After
        // that the whole sampled map is out of date and not just the parts marked dirty.
        if (key != staticShadowKey_) {
            glBindFramebuffer(GL_FRAMEBUFFER, staticShadowFbo_);
            glClear(GL_DEPTH_BUFFER_BIT);
            drawCasters(true);
            staticShadowKey_.swap(key);
            ++staticShadowRedraws_;
            shadowDirtyAll_ = true;
        }
        // The order matters: the restore wipes the places where moving casters drew last time, and
        // only then are this time's places noted for the next restore. Swapped, old shadows would
        // stay behind wherever a caster has left.
        RestoreStaticShadow();
        NoteMovingCasters(lightViewProj, casters);
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
    }
    // Drawn over the restored depth, where the depth test keeps whichever surface is nearer the
    // light.
    drawCasters(false);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glBindVertexArray(0);
    // Clip space to texture space: scale and shift by one half.
    Mat4 bias = Mat4::TRS({0.5f, 0.5f, 0.5f}, Quat::Identity(), {0.5f, 0.5f, 0.5f});
    // Depth is shifted as well, so the shader can compare z directly with the stored 0..1 values.
    // A clip value of -0.5 becomes 0.25.
    shadowMatrix_ = bias * lightViewProj;
    shadowReady_ = true;
}

void GlRenderer::RestoreStaticShadow() {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, staticShadowFbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, shadowFbo_);
    auto copy = [](const RectInt& r) {
        // Source and destination rectangles are the same. A depth copy allows only nearest
        // filtering, and it obeys the scissor test, which RenderShadows has switched off by now.
        glBlitFramebuffer(r.x, r.y, r.x + r.width, r.y + r.height, r.x, r.y, r.x + r.width,
                          r.y + r.height, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    };
    if (shadowDirtyAll_)
        copy({0, 0, shadowSize_, shadowSize_});
    else
        for (const RectInt& r : shadowDirty_)
            copy(r);
}

void GlRenderer::NoteMovingCasters(const Mat4& lightViewProj, std::span<const DrawItem> casters) {
    // What each moving caster can draw lies inside its box as the light sees it: those boxes,
    // on a grid of tiles of kTile texels, joined along each row of tiles.
    constexpr int kTile = 32;
    constexpr size_t kMaxRects = 48;  // past that one copy of the whole map is cheaper
    // Rounded up, so a map of 1000 texels has 32 tiles a side, the last only 8 texels wide. The
    // rectangles below are cut at the map's edge for that reason.
    const int tiles = (shadowSize_ + kTile - 1) / kTile;
    shadowTiles_.assign(static_cast<size_t>(tiles) * tiles, 0);
    for (const DrawItem& item : casters) {
        if (item.cacheKey != 0 || !CastsShadow(item))
            continue;
        const Bounds local = item.mesh->bounds();
        for (uint32_t i = 0; i < item.count; ++i) {
            // The light's projection is orthographic, so its box of the world box is exact.
            const Bounds clip =
                local.Transformed(item.instances[i].model).Transformed(lightViewProj);
            const Vec3 lo = clip.min(), hi = clip.max();
            // Clip space to texels, a texel wider on each side for the rasterizer's rounding.
            auto texel = [this](float v) { return (v * 0.5f + 0.5f) * shadowSize_; };
            const int x0 = std::max(0, static_cast<int>(std::floor(texel(lo.x))) - 1);
            const int y0 = std::max(0, static_cast<int>(std::floor(texel(lo.y))) - 1);
            const int x1 = std::min(shadowSize_, static_cast<int>(std::ceil(texel(hi.x))) + 1);
            const int y1 = std::min(shadowSize_, static_cast<int>(std::ceil(texel(hi.y))) + 1);
            // A caster wholly beside the map leaves an empty range and marks nothing.
            if (x0 >= x1 || y0 >= y1)
                continue;
            // x1 and y1 lie one past the end, hence the minus one: a box ending at texel 64 marks
            // tile 63 / 32 = 1 and not tile 2.
            for (int ty = y0 / kTile; ty <= (y1 - 1) / kTile; ++ty)
                for (int tx = x0 / kTile; tx <= (x1 - 1) / kTile; ++tx)
                    shadowTiles_[static_cast<size_t>(ty) * tiles + tx] = 1;
        }
    }
    shadowDirty_.clear();
    shadowDirtyAll_ = false;
    for (int ty = 0; ty < tiles; ++ty)
        for (int tx = 0; tx < tiles;) {
            if (!shadowTiles_[static_cast<size_t>(ty) * tiles + tx]) {
                ++tx;
                continue;
            }
            // Finds the end of the run of marked tiles. Tiles 3 to 5 in row 2 become one rectangle
            // at x = 96, y = 64, 96 wide and 32 high.
            int end = tx;
            while (end < tiles && shadowTiles_[static_cast<size_t>(ty) * tiles + end])
                ++end;
            const int x = tx * kTile, y = ty * kTile;
            shadowDirty_.push_back({x, y, std::min(end * kTile, shadowSize_) - x,
                                    std::min(y + kTile, shadowSize_) - y});
            tx = end;
        }
    if (shadowDirty_.size() > kMaxRects)
        shadowDirtyAll_ = true;
}

// `index` is the item's place in the list last given to UploadInstances. That call also filled the
// cached_ entry read here, so a draw without it would use an empty buffer or another list's
// offsets.
void GlRenderer::DrawMesh(const DrawItem& item, size_t index) {
    GpuMesh& m = MeshFor(*item.mesh);
    // Bound after MeshFor, which leaves no vertex array bound when it has just uploaded the mesh.
    glBindVertexArray(m.vao);
    if (item.cacheKey != 0)
        BindInstances(cached_[item.cacheKey].buffer, 0);
    else
        BindInstances(currentStream_, streamOffsets_[index]);
    glDrawElementsInstanced(GL_TRIANGLES, m.indexCount, GL_UNSIGNED_INT, nullptr, item.count);
    ++stats_.drawCalls;
}

// Decides whether a draw pays for the fog code. In doubt it says yes: an item without bounds gets
// fog whenever fog is on, and the boxes overestimate what is really seen.
bool GlRenderer::NeedsFog(const DrawItem& item) const {
    const Lighting& light = pass_.lighting;
    if (light.fogEnd <= light.fogStart)
        return false;
    if (!item.hasBounds)
        return true;
    // Only the part of the item the camera can see counts: a big ground plane whose far
    // corners lie in the fog may still be clear of it everywhere on screen.
    const Vec3 lo = item.bounds.min(), hi = item.bounds.max();
    const Vec3 vlo = passBox_.min(), vhi = passBox_.max();
    const Vec3 a{std::max(lo.x, vlo.x), std::max(lo.y, vlo.y), std::max(lo.z, vlo.z)};
    const Vec3 b{std::min(hi.x, vhi.x), std::min(hi.y, vhi.y), std::min(hi.z, vhi.z)};
    // No overlap means the camera cannot see the item, so its fog does not matter.
    if (a.x > b.x || a.y > b.y || a.z > b.z)
        return false;
    const Vec3 e = pass_.view.position;
    // The farthest corner of the overlap, found axis by axis. From an eye at the origin, an
    // overlap reaching 30 in x, 0 in y and 40 in z is at most 50 away, so a fog start of 60 leaves
    // it clear.
    const Vec3 far{std::max(std::fabs(a.x - e.x), std::fabs(b.x - e.x)),
                   std::max(std::fabs(a.y - e.y), std::fabs(b.y - e.y)),
                   std::max(std::fabs(a.z - e.z), std::fabs(b.z - e.z))};
    return far.Magnitude() > light.fogStart;
}

void GlRenderer::DrawQueue(bool transparent) {
    const float t = pass_.time;
    // Items of the other kind are skipped in place and not split into a second list, because i
    // must still match the offsets from UploadInstances.
    for (size_t i = 0; i < queue_.size(); ++i) {
        const DrawItem& item = queue_[i];
        const Material& mat = *item.material;
        if (mat.transparent != transparent)
            continue;
        // Unlit materials get neither shadow nor specular code, whatever their other settings,
        // while texture and fog apply to both kinds.
        int variant = (mat.texture ? kTextured : 0) | (mat.unlit ? kUnlit : 0);
        if (!mat.unlit) {
            variant |= shadowsOn_ ? kShadowed : 0;
            variant |= mat.specular > 0 ? kSpecular : 0;
        }
        if (NeedsFog(item))
            variant |= kFoggy;
        Program& lit = UseLit(variant);
        if (!lit.id)
            continue;
        glUniform4f(lit.U("uColor"), Lin(mat.color.r), Lin(mat.color.g), Lin(mat.color.b),
                    mat.color.a);
        SetLinear(lit.U("uEmission"), mat.emission);
        if (variant & kSpecular) {
            glUniform1f(lit.U("uSpecular"), mat.specular);
            // Keeps the exponent at 1 or more. The shader may raise 0 to this power, which GLSL
            // leaves undefined for an exponent of 0.
            glUniform1f(lit.U("uShininess"), std::max(1.0f, mat.shininess));
        }
        if (mat.texture) {
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, TextureFor(*mat.texture));
            glUniform2f(lit.U("uTiling"), mat.tiling.x, mat.tiling.y);
            // Textures repeat, so whole turns can be dropped: a scroll of 0.25 at time 10 is 2.5,
            // sent as 0.5. This keeps the precision of the texture coordinates as the time grows.
            glUniform2f(lit.U("uOffset"), std::fmod(mat.scroll.x * t, 1.0f),
                        std::fmod(mat.scroll.y * t, 1.0f));
        }
        DrawMesh(item, i);
        stats_.instances += item.count;
    }
}

// Switches programs only when the variant changes and sends the pass's uniforms only once per
// variant and pass. GL keeps uniform values in the program, so coming back to a variant needs no
// resend: draws with variants A, B, A cost three switches and two sets of uniforms. What differs
// from item to item is set in DrawQueue.
GlRenderer::Program& GlRenderer::UseLit(int variant) {
    Program& p = Lit(variant);
    if (!p.id || variant == currentLit_)
        return p;
    glUseProgram(p.id);
    currentLit_ = variant;
    if (litPass_[variant] == passSerial_)
        return p;
    litPass_[variant] = passSerial_;
    const Lighting& light = pass_.lighting;
    glUniformMatrix4fv(p.U("uViewProj"), 1, GL_FALSE, pass_.view.ViewProjection().m);
    glUniformMatrix4fv(p.U("uShadowMatrix"), 1, GL_FALSE, shadowMatrix_.m);
    Vec3 dir = light.direction.Normalized();
    glUniform3f(p.U("uLightDir"), dir.x, dir.y, dir.z);
    SetLinear(p.U("uLightColor"), light.color, light.intensity);
    SetLinear(p.U("uAmbSky"), light.ambientSky, light.ambientIntensity);
    SetLinear(p.U("uAmbGround"), light.ambientGround, light.ambientIntensity);
    glUniform3f(p.U("uEye"), pass_.view.position.x, pass_.view.position.y, pass_.view.position.z);
    SetLinear(p.U("uFogColor"), light.fogColor);
    // The shader multiplies by the inverse length: from 50 to 250 that is 0.005, and a point 150
    // away gets 100 * 0.005 = 0.5. Without a valid range the factor is 0.
    glUniform2f(p.U("uFog"), light.fogStart,
                light.fogEnd > light.fogStart ? 1.0f / (light.fogEnd - light.fogStart) : 0.0f);
    // The two samplers have different types, and GL refuses a draw in which such samplers share a
    // unit, so they are set apart even when a variant uses only one.
    glUniform1i(p.U("uTex"), 0);
    glUniform1i(p.U("uShadowMap"), 1);
    glUniform1f(p.U("uShadowTexel"), shadowSize_ > 0 ? 1.0f / shadowSize_ : 0.0f);
    return p;
}

void GlRenderer::EndPass() {
    // Lower orders first; equal orders keep the order they were queued in.
    std::stable_sort(queue_.begin(), queue_.end(), [](const DrawItem& a, const DrawItem& b) {
        return a.material->order < b.material->order;
    });
    // After the sort, since the offsets are stored by position in the queue.
    UploadInstances(queue_);
    const Lighting& light = pass_.lighting;
    shadowsOn_ = shadowReady_ && light.shadowRadius > 0;

    glBindFramebuffer(GL_FRAMEBUFFER, target_);
    const RectInt vp = RoundRect(pass_.view.pixelRect);
    glViewport(vp.x, vp.y, vp.width, vp.height);
    glScissor(vp.x, vp.y, vp.width, vp.height);
    // glClear ignores the viewport but obeys the scissor box, so this keeps a pass that covers
    // part of the screen from wiping the rest.
    glEnable(GL_SCISSOR_TEST);
    // A depth clear does nothing while depth writes are off, so the mask must be on before it.
    glDepthMask(GL_TRUE);
    GLbitfield clear = 0;
    if (pass_.clearColor) {
        // The background goes in unconverted: the shader writes display values too, so both end up
        // in the same form.
        glClearColor(pass_.background.r, pass_.background.g, pass_.background.b, 1.0f);
        clear |= GL_COLOR_BUFFER_BIT;
    }
    if (pass_.clearDepth)
        clear |= GL_DEPTH_BUFFER_BIT;
    if (clear)
        glClear(clear);

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // Our world is left-handed (x right, y up, z forward), so outward faces wind clockwise on
    // the screen once the view mirrors z.
    glFrontFace(GL_CW);

    // A new serial makes each variant send its uniforms again for this pass. -1 matches no
    // variant, so the first draw binds its program even if RenderShadows has left the depth
    // program in use.
    ++passSerial_;
    currentLit_ = -1;
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, shadowsOn_ ? shadowTex_ : 0);
    glActiveTexture(GL_TEXTURE0);

    glDisable(GL_BLEND);
    DrawQueue(false);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Transparent surfaces are hidden by opaque ones but do not hide each other. They blend in
    // queue order, which follows the material's order and not the distance.
    glDepthMask(GL_FALSE);
    DrawQueue(true);
    // The state is put back because later clears, target set-up and frame copies expect depth
    // writes on and the scissor test off.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
    queue_.clear();
}

void GlRenderer::EndFrame() {
    frameOpen_ = false;
    // An own target still holds the picture after this copy, so read-backs can use it directly and
    // no second copy is kept.
    if (target_ != windowFramebuffer_) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, windowFramebuffer_);
        glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
    } else if (keepsLastFrame()) {
        // The window's picture is gone once it is shown: keep a copy for read-backs after that.
        EnsureTarget(copy_, width_, height_, false);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copy_.fbo);
        glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
    }
    // Tells ReadPixels whether copy_ holds this frame. It is worked out anew at the end of each
    // frame, so a copy from an earlier one is not taken for current.
    copyValid_ = target_ == windowFramebuffer_ && keepsLastFrame();
    glBindFramebuffer(GL_FRAMEBUFFER, target_);
}

Picture GlRenderer::ReadPixels(RectInt r) {
    Picture out(r.width, r.height);
    if (out.empty() || frameCounter_ == 0)
        return out;
    // Only the part of the rectangle on the screen is read; the rest stays black.
    int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    int x1 = std::min(r.x + r.width, width_), y1 = std::min(r.y + r.height, height_);
    if (x1 <= x0 || y1 <= y0)
        return out;
    int w = x1 - x0, h = y1 - y0;
    // A tightly packed buffer for the visible part, needed because the rows are then turned over
    // and moved to their place in the picture.
    std::vector<uint8_t> rows(static_cast<size_t>(w) * h * 3);
    // The frame being drawn, or the finished one while it is still in its target (own targets
    // keep it; a window's lasts until it is shown, or for good on offscreen surfaces); the kept
    // copy when there is one.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, !frameOpen_ && copyValid_ ? copy_.fbo : target_);
    // Rows of three bytes a pixel seldom end on a multiple of four. With GL's default alignment a
    // width of 5 would be padded from 15 to 16 bytes, overrunning the buffer and slanting the
    // picture.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x0, y0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
    glBindFramebuffer(GL_FRAMEBUFFER, target_);
    // GL rows run bottom-up; the picture's run top-down.
    for (int j = 0; j < h; ++j) {
        int screenY = y0 + j;                           // GL row
        // For a rectangle at y = 10 with height 4, GL row 10 lands in picture row 13 - 10 = 3, the
        // last, and row 13 in row 0. Rows cut off by the screen edge are simply not written.
        int pictureY = (r.y + r.height - 1) - screenY;  // row from the top of the rectangle
        std::memcpy(&out.bytes()[(static_cast<size_t>(pictureY) * r.width + (x0 - r.x)) * 3],
                    &rows[static_cast<size_t>(j) * w * 3], static_cast<size_t>(w) * 3);
    }
    return out;
}

}  // namespace vh

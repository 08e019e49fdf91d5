#include "engine/render/render_view.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/render/camera.h"
#include "engine/render/graphics.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particle_burst.h"

namespace vh {

namespace {
// Cache keys of static batches are unique across views, so back ends may keep them by key.
std::atomic<uint64_t> g_nextKeyBlock{1};
}  // namespace

RenderView::RenderView() : keyBase_(g_nextKeyBlock.fetch_add(1) << 32) {}

RenderView::~RenderView() {
    for (auto& g : groups_) {
        Graphics::renderer().ReleaseCached(g->key);
        for (MeshRenderer* r : g->members)
            if (r)
                r->group_ = nullptr;
    }
    for (MeshRenderer* r : loose_)
        r->index_ = -1;
}

RenderView& RenderView::Of(Scene& scene) {
    return scene.AddSystem<RenderView>();
}

void RenderView::SetShadowRegion(const Bounds& region) {
    shadowRegionSet_ = true;
    lighting_.shadowCenter = region.center;
    lighting_.shadowRadius = region.extents.Magnitude();
    lighting_.shadowExtents = region.extents;
}

void RenderView::SetParticleCapacity(int capacity) {
    particleCapacity_ = static_cast<size_t>(std::max(1, capacity));
    if (particles_.size() > particleCapacity_)
        particles_.resize(particleCapacity_);
}

void RenderView::Add(MeshRenderer& r) {
    if (r.group_) {
        r.group_->dirty = true;
        return;
    }
    if (r.index_ >= 0)
        return;
    r.index_ = static_cast<int>(loose_.size());
    loose_.push_back(&r);
}

void RenderView::Remove(MeshRenderer& r) {
    if (r.group_) {
        r.group_->dirty = true;
        return;
    }
    if (r.index_ < 0)
        return;
    MeshRenderer* last = loose_.back();
    loose_[r.index_] = last;
    last->index_ = r.index_;
    loose_.pop_back();
    r.index_ = -1;
}

void RenderView::LeaveGroup(MeshRenderer& r) {
    StaticGroup* g = r.group_;
    const auto slot = static_cast<size_t>(r.groupSlot_);
    if (slot < g->members.size() && g->members[slot] == &r) {
        g->members[slot] = nullptr;
        ++g->holes;
    }
    g->dirty = true;
    r.group_ = nullptr;
    r.groupSlot_ = -1;
}

void RenderView::Forget(MeshRenderer& r) {
    if (r.group_) {
        LeaveGroup(r);
        return;
    }
    Remove(r);
}

void RenderView::Add(Camera& c) {
    if (std::find(cameras_.begin(), cameras_.end(), &c) == cameras_.end())
        cameras_.push_back(&c);
}

void RenderView::Remove(Camera& c) {
    cameras_.erase(std::remove(cameras_.begin(), cameras_.end(), &c), cameras_.end());
}

int RenderView::CombineStatic(const std::vector<MeshRenderer*>& renderers) {
    int combined = 0;
    for (MeshRenderer* r : renderers) {
        if (r->group_ || !r->mesh() || !r->material() || r->IsDestroyed())
            continue;
        const int layer = r->gameObject().layer();
        const BatchKey batchKey{r->mesh().get(), r->material().get(), layer, r->castShadows};
        StaticGroup*& group = filling_[batchKey];
        if (!group || group->members.size() >= kBatchMembers) {
            groups_.push_back(std::make_unique<StaticGroup>());
            group = groups_.back().get();
            group->mesh = r->mesh().get();
            group->meshRef = r->mesh();
            group->material = r->material();
            group->layer = layer;
            group->castShadows = r->castShadows;
            group->key = keyBase_ + groups_.size();
        }
        Remove(*r);  // out of the loose list, if it was there
        r->group_ = group;
        r->groupSlot_ = static_cast<int>(group->members.size());
        group->members.push_back(r);
        group->dirty = true;
        ++combined;
    }
    return combined;
}

void RenderView::Rebuild(StaticGroup& g) {
    if (g.holes > 0) {
        std::erase(g.members, nullptr);
        for (size_t i = 0; i < g.members.size(); ++i)
            g.members[i]->groupSlot_ = static_cast<int>(i);
        g.holes = 0;
    }
    g.instances.clear();
    bool first = true;
    for (MeshRenderer* r : g.members) {
        if (!r->isActiveAndEnabled())
            continue;
        g.instances.push_back({r->transform().localToWorldMatrix(), r->tint()});
        Bounds b = r->bounds();
        if (first)
            g.bounds = b;
        else
            g.bounds.Encapsulate(b);
        first = false;
    }
    ++g.version;
    g.dirty = false;
}

float RenderView::Random01() {
    // xorshift32: the effects keep their own generator so that they never change the game's
    // shared random sequence.
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 17;
    rng_ ^= rng_ << 5;
    return (rng_ & 0xffffff) / float(0xffffff);
}

void RenderView::Emit(ParticleBurst& burst) {
    const ParticleSettings& s = burst.settings;
    const int count = std::max(0, s.count);
    if (count == 0)
        return;
    // A full pool gives up its oldest particles (by the part of their life already spent).
    size_t needed = particles_.size() + count;
    if (needed > particleCapacity_) {
        size_t drop = std::min(needed - particleCapacity_, particles_.size());
        std::nth_element(
            particles_.begin(), particles_.begin() + drop, particles_.end(),
            [](const Particle& a, const Particle& b) { return a.age / a.life > b.age / b.life; });
        particles_.erase(particles_.begin(), particles_.begin() + drop);
    }
    const Vec3 centre = burst.transform().position();
    const Vec3 up = burst.transform().up();
    const Material* material = burst.material().get();
    const Mesh* mesh = s.mesh ? s.mesh.get() : Mesh::Box().get();
    auto range = [this](Vec2 r) { return r.x + (r.y - r.x) * Random01(); };
    auto unit = [this] {
        for (;;) {
            Vec3 v{Random01() * 2 - 1, Random01() * 2 - 1, Random01() * 2 - 1};
            float m = v.SqrMagnitude();
            if (m > 1e-4f && m <= 1.0f)
                return v / std::sqrt(m);
        }
    };
    const int n = std::min<int>(count, static_cast<int>(particleCapacity_));
    for (int i = 0; i < n; ++i) {
        Particle p;
        Vec3 dir = unit();
        if (s.hemisphere && Dot(dir, up) < 0)
            dir = dir - up * (2 * Dot(dir, up));
        p.position = centre + unit() * (s.radius * Random01());
        p.velocity = dir * range(s.speed);
        p.rotation = Quat::Euler(Random01() * 360, Random01() * 360, Random01() * 360);
        p.spinAxis = unit();
        p.spin = (Random01() * 2 - 1) * s.spin;
        p.life = std::max(0.01f, std::min(range(s.lifetime), s.duration));
        p.size = range(s.size);
        p.owner = &burst;
        p.material = material;
        p.mesh = mesh;
        p.gravity = s.gravity;
        p.drag = s.drag;
        p.endSize = s.endSize;
        p.floorY = s.floorY;
        p.bounce = s.bounce;
        p.start = s.startColor;
        p.end = s.endColor;
        particles_.push_back(p);
    }
}

void RenderView::Kill(ParticleBurst& burst) {
    particles_.erase(std::remove_if(particles_.begin(), particles_.end(),
                                    [&](const Particle& p) { return p.owner == &burst; }),
                     particles_.end());
}

void RenderView::Update() {
    const float dt = Time::deltaTime();
    if (dt <= 0 || particles_.empty())
        return;
    size_t out = 0;
    for (size_t i = 0; i < particles_.size(); ++i) {
        Particle p = particles_[i];
        p.age += dt;
        if (p.age >= p.life)
            continue;
        p.velocity = p.velocity * std::max(0.0f, 1.0f - p.drag * dt);
        p.velocity.y -= p.gravity * dt;
        p.position += p.velocity * dt;
        if (p.position.y < p.floorY + p.size * 0.5f && p.velocity.y < 0) {
            p.position.y = p.floorY + p.size * 0.5f;
            p.velocity = {p.velocity.x * 0.6f, -p.velocity.y * p.bounce, p.velocity.z * 0.6f};
        }
        if (p.spin != 0)
            p.rotation = Quat::AngleAxis(p.spin * dt, p.spinAxis) * p.rotation;
        particles_[out++] = p;
    }
    particles_.resize(out);
}

void RenderView::Render() {
    Renderer& r = Graphics::renderer();
    if (!r.frameOpen())
        r.BeginFrame(Screen::width(), Screen::height());

    // Renderers destroyed this frame left their batches when they were marked (their objects
    // leave at the end of the frame, after drawing).
    bool rebuilt = false;
    for (auto& g : groups_)
        if (g->dirty) {
            Rebuild(*g);
            rebuilt = true;
        }
    if (rebuilt && !shadowRegionSet_) {
        bool any = false;
        Bounds all;
        for (auto& g : groups_) {
            if (g->instances.empty())
                continue;
            if (!any)
                all = g->bounds;
            else
                all.Encapsulate(g->bounds);
            any = true;
        }
        if (any) {
            lighting_.shadowCenter = all.center;
            lighting_.shadowRadius = all.extents.Magnitude() + 1.0f;
            lighting_.shadowExtents = all.extents + Vec3{1, 1, 1};
        }
    }

    for (auto& [key, batch] : particleBatches_)
        batch.Clear();
    for (const Particle& p : particles_) {
        float t = p.age / p.life;
        float size = p.size * (1.0f + (p.endSize - 1.0f) * t);
        const Mat4 world = Mat4::TRS(p.position, p.rotation, {size, size, size});
        particleBatches_[{p.mesh, p.material}].Add(world, LerpColor(p.start, p.end, t),
                                                   p.mesh->bounds().Transformed(world));
    }

    // One shadow map for the frame, from every caster whether a camera sees it or not (what
    // is off screen still throws shadows into view).
    bool anyCamera = false;
    for (Camera* cam : cameras_)
        anyCamera = anyCamera || cam->isActiveAndEnabled();
    if (anyCamera && lighting_.shadowRadius > 0 && r.drawsPixels()) {
        for (auto& [key, batch] : batches_)
            batch.Clear();
        for (MeshRenderer* m : loose_) {
            if (!m->castShadows || !m->mesh() || !m->material() || m->IsDestroyed())
                continue;
            const Mat4& world = m->transform().localToWorldMatrix();
            batches_[{m->mesh().get(), m->material().get()}].Add(
                world, m->tint(), m->mesh()->bounds().Transformed(world));
        }
        casters_.clear();
        for (auto& [key, batch] : batches_)
            if (!batch.list.empty())
                casters_.push_back(batch.Item(key));
        for (auto& g : groups_)
            if (g->castShadows && !g->instances.empty())
                casters_.push_back({g->mesh, g->material.get(), g->instances.data(),
                                    static_cast<uint32_t>(g->instances.size()), g->key,
                                    g->version});
        r.RenderShadows(lighting_, casters_);
    }

    std::vector<Camera*> order = cameras_;
    std::stable_sort(order.begin(), order.end(),
                     [](const Camera* a, const Camera* b) { return a->depth < b->depth; });
    for (Camera* cam : order) {
        if (!cam->isActiveAndEnabled())
            continue;
        PassSetup pass;
        pass.view = cam->view();
        pass.clearColor = cam->clearFlags == CameraClear::SolidColor;
        pass.clearDepth = cam->clearFlags != CameraClear::Nothing;
        pass.background = cam->backgroundColor;
        pass.lighting = lighting_;
        pass.time = static_cast<float>(Time::time());
        const Frustum frustum = pass.view.frustum();
        r.BeginPass(pass);

        for (auto& [key, batch] : batches_)
            batch.Clear();
        for (MeshRenderer* m : loose_) {
            if (!m->mesh() || !m->material() || m->IsDestroyed())
                continue;
            if (!cam->SeesLayer(m->gameObject().layer()))
                continue;
            const Mat4& world = m->transform().localToWorldMatrix();
            const Bounds box = m->mesh()->bounds().Transformed(world);
            if (!frustum.Intersects(box))
                continue;
            batches_[{m->mesh().get(), m->material().get()}].Add(world, m->tint(), box);
        }
        for (auto& [key, batch] : batches_)
            if (!batch.list.empty())
                r.Draw(batch.Item(key));
        for (auto& g : groups_) {
            if (g->instances.empty() || !cam->SeesLayer(g->layer))
                continue;
            if (!frustum.Intersects(g->bounds))
                continue;
            DrawItem item{g->mesh,
                          g->material.get(),
                          g->instances.data(),
                          static_cast<uint32_t>(g->instances.size()),
                          g->key,
                          g->version};
            item.castShadows = g->castShadows;
            item.bounds = g->bounds;
            item.hasBounds = true;
            r.Draw(item);
        }
        for (auto& [key, batch] : particleBatches_) {
            if (batch.list.empty())
                continue;
            DrawItem item = batch.Item(key);
            item.castShadows = false;
            r.Draw(item);
        }
        r.EndPass();
    }
    lastStats_ = r.stats();
}

void RenderView::OnComponentDestroyed(Component& component) {
    if (auto* m = ComponentCast<MeshRenderer>(&component))
        Forget(*m);
    if (auto* c = ComponentCast<Camera>(&component))
        Remove(*c);
    if (auto* b = ComponentCast<ParticleBurst>(&component))
        Kill(*b);
}

void RenderView::OnComponentMarkedDestroyed(Component& component) {
    if (auto* m = ComponentCast<MeshRenderer>(&component))
        if (m->group_)
            LeaveGroup(*m);
}

}  // namespace vh

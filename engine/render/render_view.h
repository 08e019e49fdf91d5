#pragma once
// RenderView: the renderer's view of one scene, a SceneSystem. It knows the scene's enabled
// cameras, mesh renderers, static batches and particles, and draws them through the active
// back end (Graphics::renderer()) in the Render phase of each frame: one pass per enabled
// camera in order of depth, each culled to the camera's view and layers.
//
// Components register themselves when they are enabled; the view is created on first need
// (RenderView::Of), or a scene builder adds it first to set the lighting. The frame it draws
// stays open until the host finishes it (Renderer::EndFrame) so that interface layers can draw
// over the scene.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/core/scene_system.h"
#include "engine/render/bounds.h"
#include "engine/render/renderer.h"

namespace vh {

class Camera;
class MeshRenderer;
class ParticleBurst;

// One batch: the renderers of one mesh and material combined by StaticBatch.
struct StaticGroup {
    const Mesh* mesh = nullptr;
    std::shared_ptr<Mesh> meshRef;
    std::shared_ptr<Material> material;
    int layer = 0;
    // In the order combined; a removed member leaves a null until the next Rebuild closes up.
    std::vector<MeshRenderer*> members;
    size_t holes = 0;
    std::vector<InstanceData> instances;  // the members drawn, rebuilt when dirty
    Bounds bounds;
    bool dirty = true;
    uint64_t key = 0, version = 0;
    bool castShadows = true;
};

class RenderView : public SceneSystem {
  public:
    RenderView();
    ~RenderView() override;

    // The view of `scene`, added when it has none.
    static RenderView& Of(Scene& scene);

    Lighting& lighting() { return lighting_; }
    // Shadows cover `region` (and are off while it has no size). StaticBatch::Combine grows the
    // region to cover what it combines unless the region was set here.
    void SetShadowRegion(const Bounds& region);

    // Size of the particle pool (default 4096 particles).
    void SetParticleCapacity(int capacity);
    int liveParticles() const { return static_cast<int>(particles_.size()); }

    // What the last Render asked the back end to draw.
    const RenderStats& lastStats() const { return lastStats_; }
    int staticBatchCount() const { return static_cast<int>(groups_.size()); }
    // A batch holds at most this many renderers; more of the same mesh and material fill
    // further batches. Showing, hiding or removing one renderer rebuilds its batch alone, and
    // each batch is culled on its own.
    static constexpr size_t kBatchMembers = 1024;

    // Registration, called by the components themselves.
    void Add(MeshRenderer& r);
    void Remove(MeshRenderer& r);
    void Forget(MeshRenderer& r);
    void Add(Camera& c);
    void Remove(Camera& c);
    void Emit(ParticleBurst& burst);
    void Kill(ParticleBurst& burst);
    int CombineStatic(const std::vector<MeshRenderer*>& renderers);
    void MarkDirty(StaticGroup& group) { group.dirty = true; }

    const std::vector<Camera*>& cameras() const { return cameras_; }

    void Update() override;
    void Render() override;
    void OnComponentDestroyed(Component& component) override;
    void OnComponentMarkedDestroyed(Component& component) override;

  private:
    struct Particle {
        Vec3 position, velocity;
        Quat rotation;
        Vec3 spinAxis;
        float spin = 0;
        float age = 0, life = 1;
        float size = 0.1f;
        const ParticleBurst* owner = nullptr;
        const Material* material = nullptr;
        const Mesh* mesh = nullptr;
        float gravity = 0, drag = 0, endSize = 0, floorY = 0, bounce = 0;
        Color start, end;
    };
    struct GroupKey {
        const Mesh* mesh;
        const Material* material;
        bool operator==(const GroupKey&) const = default;
    };
    struct GroupKeyHash {
        size_t operator()(const GroupKey& k) const {
            return std::hash<const void*>()(k.mesh) * 31 + std::hash<const void*>()(k.material);
        }
    };
    // What makes renderers share a batch.
    struct BatchKey {
        const Mesh* mesh;
        const Material* material;
        int layer;
        bool castShadows;
        bool operator==(const BatchKey&) const = default;
    };
    struct BatchKeyHash {
        size_t operator()(const BatchKey& k) const {
            return (GroupKeyHash()({k.mesh, k.material}) * 31 + static_cast<size_t>(k.layer)) * 2 +
                   (k.castShadows ? 1 : 0);
        }
    };

    void Rebuild(StaticGroup& g);
    // Takes the renderer out of its batch at once (its slot is closed up by the next Rebuild).
    void LeaveGroup(MeshRenderer& r);
    float Random01();

    Lighting lighting_;
    bool shadowRegionSet_ = false;
    std::vector<MeshRenderer*> loose_;
    std::vector<Camera*> cameras_;
    std::vector<std::unique_ptr<StaticGroup>> groups_;
    std::unordered_map<BatchKey, StaticGroup*, BatchKeyHash> filling_;  // the last batch of each
    std::vector<Particle> particles_;
    size_t particleCapacity_ = 4096;
    uint32_t rng_ = 0x9e3779b9u;
    // Per-frame scratch, kept to avoid allocating every frame.
    // The instances of one mesh and material, and the world box around them all.
    struct Batch {
        std::vector<InstanceData> list;
        Bounds bounds;
        void Clear() { list.clear(); }
        void Add(const Mat4& world, Color tint, const Bounds& box) {
            if (list.empty())
                bounds = box;
            else
                bounds.Encapsulate(box);
            list.push_back({world, tint});
        }
        DrawItem Item(const GroupKey& key) const {
            DrawItem item{key.mesh, key.material, list.data(), static_cast<uint32_t>(list.size())};
            item.bounds = bounds;
            item.hasBounds = true;
            return item;
        }
    };
    std::unordered_map<GroupKey, Batch, GroupKeyHash> batches_;
    std::unordered_map<GroupKey, Batch, GroupKeyHash> particleBatches_;
    std::vector<DrawItem> casters_;
    RenderStats lastStats_;
    uint64_t keyBase_;
};

}  // namespace vh

#pragma once
// MeshRenderer: a component that draws a mesh with a material at its object's transform. It
// draws while it is enabled and its object active; disabling it hides the object, which is how
// game code shows and hides things. `tint` multiplies the material's colour for this renderer
// alone (flashes, team colours) without a material of its own.
//
// Once combined into a static batch (StaticBatch::Combine) the renderer is drawn with the
// batch: it must not move any more, but hiding, showing and destroying it still work.

#include <memory>

#include "engine/core/component.h"
#include "engine/render/bounds.h"
#include "engine/render/color.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace vh {

class Camera;
struct StaticGroup;

class MeshRenderer : public Component {
  public:
    MeshRenderer() = default;
    MeshRenderer(std::shared_ptr<Mesh> mesh, std::shared_ptr<Material> material)
        : mesh_(std::move(mesh)), material_(std::move(material)) {}

    const std::shared_ptr<Mesh>& mesh() const { return mesh_; }
    const std::shared_ptr<Material>& material() const { return material_; }
    // Changing the mesh or material of a batched renderer takes it out of its batch.
    void SetMesh(std::shared_ptr<Mesh> mesh);
    void SetMaterial(std::shared_ptr<Material> material);
    Color tint() const { return tint_; }
    void SetTint(Color c);
    bool castShadows = true;

    // Shows or hides the renderer (the same as SetEnabled).
    void SetVisible(bool visible) { SetEnabled(visible); }

    // The world-space box around the mesh as placed now.
    Bounds bounds() const;
    // True when the renderer is drawn (enabled, object active) and lies at least partly inside
    // the view of `camera`, on a layer the camera draws, and the camera is enabled.
    bool IsVisibleTo(const Camera& camera) const;
    // True when IsVisibleTo holds for any enabled camera of this renderer's scene.
    bool isVisible() const;
    bool isBatched() const { return group_ != nullptr; }

  protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

  private:
    friend class RenderView;
    std::shared_ptr<Mesh> mesh_;
    std::shared_ptr<Material> material_;
    Color tint_ = Color::White();
    StaticGroup* group_ = nullptr;  // owned by the scene's RenderView
    int index_ = -1;                // place in the view's list of loose renderers
    int groupSlot_ = -1;            // place among its batch's members
};

}  // namespace vh

#include "engine/render/mesh_renderer.h"

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/transform.h"
#include "engine/render/camera.h"
#include "engine/render/render_view.h"

namespace vh {

void MeshRenderer::SetMesh(std::shared_ptr<Mesh> mesh) {
    if (group_)
        if (RenderView* v = scene().GetSystem<RenderView>())
            v->Forget(*this);
    mesh_ = std::move(mesh);
    if (isActiveAndEnabled() && index_ < 0)
        RenderView::Of(scene()).Add(*this);
}

void MeshRenderer::SetMaterial(std::shared_ptr<Material> material) {
    if (group_)
        if (RenderView* v = scene().GetSystem<RenderView>())
            v->Forget(*this);
    material_ = std::move(material);
    if (isActiveAndEnabled() && index_ < 0)
        RenderView::Of(scene()).Add(*this);
}

void MeshRenderer::SetTint(Color c) {
    tint_ = c;
    if (group_)
        group_->dirty = true;
}

Bounds MeshRenderer::bounds() const {
    if (!mesh_)
        return {transform().position(), {}};
    return mesh_->bounds().Transformed(transform().localToWorldMatrix());
}

bool MeshRenderer::IsVisibleTo(const Camera& camera) const {
    if (!mesh_ || !isActiveAndEnabled() || !camera.isActiveAndEnabled())
        return false;
    if (!camera.SeesLayer(gameObject().layer()))
        return false;
    return camera.view().frustum().Intersects(bounds());
}

bool MeshRenderer::isVisible() const {
    for (Camera* c : Camera::allCameras())
        if (&c->scene() == &scene() && IsVisibleTo(*c))
            return true;
    return false;
}

void MeshRenderer::OnEnable() {
    RenderView::Of(scene()).Add(*this);
}

void MeshRenderer::OnDisable() {
    if (RenderView* v = scene().GetSystem<RenderView>())
        v->Remove(*this);
}

void MeshRenderer::OnDestroy() {
    if (RenderView* v = scene().GetSystem<RenderView>())
        v->Forget(*this);
}

}  // namespace vh

/*
 * Gathers the mesh renderers under a root and passes them to the view of the root's scene, which
 * does the grouping.
 */
#include "engine/render/static_batch.h"

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render_view.h"

namespace vh {

int StaticBatch::Combine(GameObject& root) {
    std::vector<MeshRenderer*> renderers = root.GetComponentsInChildren<MeshRenderer>(true);
    return RenderView::Of(root.scene()).CombineStatic(renderers);
}

}  // namespace vh

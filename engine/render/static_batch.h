#pragma once
// StaticBatch: combines objects that never move into batches drawn in one instanced call per
// mesh and material. Level code places its blocks under one root and combines them once the
// level is built:
//
//   StaticBatch::Combine(*batchingRoot);
//
// A combined object must not move any more (moving it does not move its picture), but hiding,
// showing or destroying it updates the batch on the next frame. Combining is an optimisation:
// scenes look the same without it.

namespace vh {

class GameObject;

class StaticBatch {
  public:
    // Combines every MeshRenderer on `root` and its descendants (active or not) into the static
    // batches of root's scene. Renderers already batched stay where they are. Returns how many
    // renderers were combined now. The scene's shadow region grows to cover them.
    static int Combine(GameObject& root);
};

}  // namespace vh

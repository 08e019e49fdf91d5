#pragma once
// BrickLook: how a brick is drawn in the battle. A brick is 16 parts (BlockVariations), but it
// is drawn as one mesh of the parts still standing: the faces two standing parts share are
// left out, neighbouring faces in one plane are joined, and the joints between the parts are
// painted by the texture. A whole brick is a box of ten triangles where its parts drawn one by
// one took 160; a software renderer sets up every triangle, hidden or not, at about the cost
// of shading a small one, and bricks make up most of a level.
//
// The texture (PartsMaterial) is an atlas painted from a brick skin's tile:
//   - the top of a whole brick, 4 x 4 tiles, every other tile a shade darker and each with
//     half a joint along its four edges (two parts side by side show one whole joint, and so
//     do two bricks side by side);
//   - two strips of 4 tiles for the sides, the shades starting light in one and dark in the
//     other, with half joints down their left and right edges only.
// Each part has margins above and below that repeat its edge rows, so that the smaller mip
// levels do not bleed one part into the next.
// The mesh's texture coordinates follow the part's place in the brick, so every face of a
// part shows that part's tile whether or not the faces beside it were joined.
//
// Conventions: the brick's object stands at its cell's centre; parts[4r + c] is row r (from
// -z) and column c (from -x), each a quarter cell; the brick spans `bottom` to `top` in y.
// Call Refresh after changing which parts stand (BrickDamage does).

#include <cstdint>
#include <memory>

#include "engine/core/component.h"

namespace vh {

struct Material;
class Mesh;
class MeshRenderer;

class BrickLook : public Component {
  public:
    // Takes over the drawing of the brick it is added to: removes its parts' renderers, adds
    // one renderer with `material` (a PartsMaterial) and shows the parts standing now.
    void Dress(std::shared_ptr<Material> material);
    // Shows the parts standing now; a batched brick stays batched.
    void Refresh();
    MeshRenderer* renderer() const { return renderer_; }
    uint32_t shownParts() const { return shown_; }

    // The mesh of the standing parts `parts` (bit 4r + c), made once per set of parts and
    // height and shared; null for no parts.
    static std::shared_ptr<Mesh> MeshFor(uint32_t parts, float bottom, float top);
    // The atlas material for bricks skinned with `skin` (its texture is the tile, its colour
    // kept), made once per skin; a skin without a texture gets a plain tile of its colour.
    static std::shared_ptr<Material> PartsMaterial(const std::shared_ptr<Material>& skin);
    // The atlas, in pixels: 4 tiles wide; the top, strip A and strip B one under the other,
    // each between margins that repeat its edge rows.
    static constexpr int kTile = 128, kMargin = 32;
    static constexpr int kTopRow = kMargin, kStripARow = 4 * kTile + 3 * kMargin,
                         kStripBRow = kStripARow + kTile + 2 * kMargin, kAtlasWidth = 4 * kTile,
                         kAtlasHeight = kStripBRow + kTile + kMargin;
    static constexpr float kShade = 0.825f;  // the darker parts, in texture values
    static constexpr float kJoint = 0.025f;  // half a joint, in tile widths

  private:
    MeshRenderer* renderer_ = nullptr;
    uint32_t shown_ = 0;
    float bottom_ = -0.5f, top_ = 0.5f;
};

}  // namespace vh

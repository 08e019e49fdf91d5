#pragma once
// LevelBounds: the playfield's extent, derived from the occupied cells and never smaller than the
// default field (columns -6 to 6, rows 0 to 13). leftBound and rightBound are the outermost
// columns, upperBound the last row; the first row is always 0. Nothing of it is stored: it is
// computed when a level is shown.
//
// The boundary posts stand one cell outside the playfield (columns leftBound - 1 and
// rightBound + 1, rows -1 and upperBound + 1); in a battle four long wall colliders ("Bound")
// stop tanks and bullets along those lines, and the enemies' path grid covers the playfield.
// Everything here is plain arithmetic, so it is testable without a scene.

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/templates.h"

namespace vh {

class AIPathfinder;
class GameObject;
class Scene;
class Transform;

struct LevelBounds {
    // The widest or deepest playfield the bounds are built for. Editors make far smaller ones
    // (the painting grid is 100 x 100); only a damaged or hostile level file reaches this, and it
    // would otherwise ask for billions of posts.
    static constexpr int64_t kMaxExtent = 1024;

    int32_t leftBound = std::numeric_limits<int32_t>::max();
    int32_t rightBound = std::numeric_limits<int32_t>::min();
    int32_t upperBound = std::numeric_limits<int32_t>::min();

    // Widens the bounds to take in cell (x, z).
    void Include(int32_t x, int32_t z) {
        if (x < leftBound)
            leftBound = x;
        if (x > rightBound)
            rightBound = x;
        if (z > upperBound)
            upperBound = z;
    }
    // Widens the bounds to the default field of `defaultLevelSize` columns: columns
    // -(d / 2) to d / 2 and rows 0 to d (integer division).
    void IncludeDefaultField(int32_t defaultLevelSize);

    // Columns and rows of the playfield (64-bit: a hostile file may span the whole int range).
    int64_t Width() const { return int64_t{rightBound} - leftBound + 1; }
    int64_t Height() const { return int64_t{upperBound} + 1; }
    // True when posts, colliders and the path grid may be built for these bounds.
    bool IsBuildable() const {
        return Width() >= 1 && Height() >= 1 && Width() <= kMaxExtent && Height() <= kMaxExtent;
    }
};

// The bounds of a cell map: every key's column and row, then the default field of 13 columns.
// `cells` is any map or range whose elements are (cell, value) pairs of a cell type with x and z.
template <typename CellMap>
LevelBounds FindLevelBoundPoints(const CellMap& cells, int32_t defaultLevelSize = 13) {
    LevelBounds b;
    for (const auto& entry : cells)
        b.Include(entry.first.x, entry.first.z);
    b.IncludeDefaultField(defaultLevelSize);
    return b;
}

// The posts' positions at height 0 in the order they are placed: for each column from
// leftBound - 1 to rightBound + 1, the top post (row upperBound + 1) then the bottom post (row
// -1); then for each row from 0 to upperBound, the left post then the right post. Empty for
// bounds that are not buildable.
std::vector<Vec3> BoundPostPositions(const LevelBounds& b);

// One of the four wall colliders along the posts: the object's name, its world position and the
// box size (the box is centred half a unit above the position).
struct BoundColliderRect {
    const char* name;
    Vec3 position;
    Vec3 size;
};

// "TopCollider", "BottomCollider", "LeftCollider", "RightCollider", in that order. The top and
// bottom walls are centred on column (leftBound - 1 + rightBound) / 2, truncated toward zero,
// and are rightBound - leftBound + 3 wide. That centre is the posts' midpoint only when the field
// reaches as far left as right; otherwise the walls sit up to one cell towards the left of the
// posts' row, which the posts themselves still close.
std::array<BoundColliderRect, 4> BoundColliderRects(const LevelBounds& b);

// The path grid over the playfield: its size and the level cell of grid cell (0, 0).
struct PathGridExtent {
    int32_t width;
    int32_t height;
    int32_t startX;
    int32_t startY;
};
PathGridExtent PathGridFor(const LevelBounds& b);

// An object named `colliderName`, tagged "Bound", at world `position`, with a box collider of
// `size` centred half a unit above the position (so a size of height 1 spans heights 0 to 1 over
// it), made a child of `parent` (which may be null). Returns the object.
GameObject* CreateBoundCollider(Scene& scene, const std::string& colliderName, Vec3 position,
                                Vec3 size, Transform* parent);

// What building the bounds needs from the scene's level manager.
struct LevelBoundsSettings {
    Template boundObject;                // the boundary post
    bool useStaticBatching = true;       // combine the posts into static draw batches
    AIPathfinder* pathfinder = nullptr;  // the path grid to build, if the scene has one
    float spawnPositionY = 0.5f;         // the height of placed objects, for the path grid's points
};

// Builds the bounds into `scene`: an object "Bounds" holding a copy of the post at every
// position of BoundPostPositions (unrotated), then, when generateColliders, the four wall
// colliders, then combines the posts into static batches, and finally builds the path grid over
// the playfield. Call it after the level's blocks are placed (they register the grid's walls).
// Bounds that are not buildable get an empty "Bounds" object, no path grid and one logged error.
// Returns the "Bounds" object.
GameObject* GenerateLevelBounds(Scene& scene, const LevelBounds& bounds, bool generateColliders,
                                const LevelBoundsSettings& settings);

}  // namespace vh

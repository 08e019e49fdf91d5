#include "level/level_bounds.h"

#include "ai/ai_pathfinder.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/transform.h"
#include "engine/physics/box_collider.h"
#include "engine/render/static_batch.h"

namespace vh {

void LevelBounds::IncludeDefaultField(int32_t defaultLevelSize) {
    const int32_t half = defaultLevelSize / 2;
    if (-half < leftBound)
        leftBound = -half;
    if (half > rightBound)
        rightBound = half;
    if (defaultLevelSize > upperBound)
        upperBound = defaultLevelSize;
}

std::vector<Vec3> BoundPostPositions(const LevelBounds& b) {
    std::vector<Vec3> posts;
    if (!b.IsBuildable())
        return posts;
    posts.reserve(static_cast<size_t>(2 * (b.Width() + 2) + 2 * b.Height()));
    const float top = static_cast<float>(b.upperBound + 1);
    for (int32_t x = b.leftBound - 1; x <= b.rightBound + 1; ++x) {
        posts.emplace_back(static_cast<float>(x), 0.0f, top);
        posts.emplace_back(static_cast<float>(x), 0.0f, -1.0f);
    }
    const float left = static_cast<float>(b.leftBound - 1);
    const float right = static_cast<float>(b.rightBound + 1);
    for (int32_t z = 0; z <= b.upperBound; ++z) {
        posts.emplace_back(left, 0.0f, static_cast<float>(z));
        posts.emplace_back(right, 0.0f, static_cast<float>(z));
    }
    return posts;
}

std::array<BoundColliderRect, 4> BoundColliderRects(const LevelBounds& b) {
    // 64-bit so the arithmetic itself cannot overflow; callers build only buildable bounds.
    const int64_t cx = (int64_t{b.leftBound} - 1 + b.rightBound) / 2;  // truncates toward zero
    const float w = static_cast<float>(int64_t{b.rightBound} - b.leftBound + 3);
    const float top = static_cast<float>(int64_t{b.upperBound} + 1);
    const float depth = static_cast<float>(int64_t{b.upperBound} + 2);
    const float midZ = top * 0.5f;
    const float left = static_cast<float>(int64_t{b.leftBound} - 1);
    const float right = static_cast<float>(int64_t{b.rightBound} + 1);
    return {{
        {"TopCollider", {static_cast<float>(cx), 0, top}, {w, 1, 1}},
        {"BottomCollider", {static_cast<float>(cx), 0, -1}, {w, 1, 1}},
        {"LeftCollider", {left, 0, midZ}, {1, 1, depth}},
        {"RightCollider", {right, 0, midZ}, {1, 1, depth}},
    }};
}

PathGridExtent PathGridFor(const LevelBounds& b) {
    return {static_cast<int32_t>(b.Width()), static_cast<int32_t>(b.Height()), b.leftBound, 0};
}

GameObject* CreateBoundCollider(Scene& scene, const std::string& colliderName, Vec3 position,
                                Vec3 size, Transform* parent) {
    GameObject* object = scene.CreateGameObject(colliderName);
    object->SetTag("Bound");
    auto* box = object->AddComponent<BoxCollider>();
    object->transform().SetPosition(position);
    box->SetSize(size);
    box->SetCenter({0, 0.5f, 0});
    if (parent)
        object->transform().SetParent(parent);
    return object;
}

GameObject* GenerateLevelBounds(Scene& scene, const LevelBounds& bounds, bool generateColliders,
                                const LevelBoundsSettings& settings) {
    GameObject* parent = scene.CreateGameObject("Bounds");
    if (!bounds.IsBuildable()) {
        Log::Error("Level bounds of ", bounds.Width(), " x ", bounds.Height(),
                   " cells are too large; the level has no bounds and no path grid");
        return parent;
    }
    for (Vec3 p : BoundPostPositions(bounds)) {
        GameObject* post = settings.boundObject.Instantiate(scene, p, Quat::Identity());
        if (post)
            post->transform().SetParent(&parent->transform());
    }
    if (generateColliders) {
        for (const BoundColliderRect& r : BoundColliderRects(bounds)) {
            CreateBoundCollider(scene, r.name, r.position, r.size, &parent->transform());
        }
    }
    if (settings.useStaticBatching)
        StaticBatch::Combine(*parent);
    if (settings.pathfinder) {
        const PathGridExtent grid = PathGridFor(bounds);
        settings.pathfinder->spawnPositionY = settings.spawnPositionY;
        settings.pathfinder->Init(grid.width, grid.height, grid.startX, grid.startY);
    }
    return parent;
}

}  // namespace vh

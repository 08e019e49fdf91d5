#pragma once
// Physics layers: 32 numbered layers (0..31), each with an optional name, and the project-wide
// collision matrix that says which pairs of layers meet. A GameObject lies on one layer; a
// LayerMask is a bit set of layers (bit n = layer n) that queries and probes take.
//
// Layer names and the matrix are settings of the whole program, shared by every physics world.
// Built-in names: 0 "Default", 1 "TransparentFX", 2 "Ignore Raycast", 4 "Water", 5 "UI"; the
// game names its own layers (8 and up) at start-up with Layers::Define. Every pair of layers
// collides until told otherwise.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vh {

struct LayerMask {
    uint32_t value = 0;

    constexpr LayerMask() = default;
    constexpr explicit LayerMask(uint32_t v) : value(v) {}

    // Every layer, and every layer but "Ignore Raycast" (what ray casts use by default).
    static constexpr LayerMask All() { return LayerMask(0xFFFFFFFFu); }
    static constexpr LayerMask DefaultRaycastLayers() { return LayerMask(~(1u << 2)); }

    // The layer with that name, or -1 when no layer has it.
    static int NameToLayer(std::string_view name);
    // The name of `layer`, empty when it has none or is outside 0..31.
    static std::string LayerToName(int layer);
    // The mask of the named layers; names no layer has are left out.
    static LayerMask GetMask(std::initializer_list<std::string_view> names);
    template <typename... Names>
    static LayerMask GetMask(Names... names) {
        return GetMask({std::string_view(names)...});
    }
    static constexpr LayerMask Of(int layer) {
        return layer >= 0 && layer < 32 ? LayerMask(1u << layer) : LayerMask();
    }

    constexpr bool Contains(int layer) const {
        return layer >= 0 && layer < 32 && (value >> layer & 1u) != 0;
    }
    constexpr LayerMask operator|(LayerMask o) const { return LayerMask(value | o.value); }
    constexpr LayerMask operator&(LayerMask o) const { return LayerMask(value & o.value); }
    constexpr LayerMask operator~() const { return LayerMask(~value); }
    constexpr bool operator==(const LayerMask&) const = default;
};

// The layer table and the collision matrix.
class Layers {
  public:
    static constexpr int kCount = 32;

    // Names `layer` (0..31). Returns false, changing nothing, when the layer is out of range or
    // the name is empty or already names another layer.
    static bool Define(int layer, std::string name);

    // Whether colliders on layers a and b meet (contacts and triggers). Symmetric; false for a
    // layer outside 0..31.
    static bool Collide(int a, int b);
    // Stops (ignore = true) or restores contacts and triggers between layers a and b. Worlds
    // apply the change before their next step.
    static void IgnoreCollision(int a, int b, bool ignore = true);
    // The mask of layers that meet `layer`.
    static LayerMask CollisionMask(int layer);

    // Back to the built-in names and an all-colliding matrix; for tests.
    static void Reset();

    // Bumped on every change of the matrix, so worlds know when to re-filter their contacts.
    static uint32_t matrixVersion();
};

}  // namespace vh

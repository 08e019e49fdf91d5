#pragma once
// Material: how a surface looks under the scene's one directional light and its ambient light.
// The final colour is `color` times the texture (when there is one), lit, plus `emission`.
// Materials are shared between renderers (std::shared_ptr) and may be edited between frames.

#include <memory>

#include "engine/core/math.h"
#include "engine/render/color.h"
#include "engine/render/texture.h"

namespace vh {

struct Material {
    Color color = Color::White();
    std::shared_ptr<Texture> texture;  // none: plain colour
    Vec2 tiling{1, 1};                 // texture repeats per mesh uv unit
    Vec2 scroll{0, 0};                 // texture offset per second of game time (water)
    float specular = 0.1f;             // 0..1, strength of the light's highlight; 0 draws faster
    float shininess = 24.0f;           // highlight sharpness (Blinn-Phong exponent)
    Color emission = Color::Black();   // added after lighting, not lit
    bool unlit = false;                // colour as given, no lighting (particles, markers)
    bool transparent = false;          // blended by color.a, drawn after opaque surfaces
    // Draw order among surfaces of the same kind, lower first. Large surfaces that lie under
    // others (the ground) draw faster late, when most of them is already hidden.
    int order = 0;

    static std::shared_ptr<Material> Make(Color c) {
        auto m = std::make_shared<Material>();
        m->color = c;
        return m;
    }
    static std::shared_ptr<Material> Make(std::shared_ptr<Texture> t, Color c = Color::White()) {
        auto m = Make(c);
        m->texture = std::move(t);
        return m;
    }
};

}  // namespace vh

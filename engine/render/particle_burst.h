#pragma once
// ParticleBurst: a component that throws out a burst of small particles from its object's
// position when played: sparks, dust, debris. Particles live in the scene's RenderView, in one
// pool of fixed size shared by all bursts (when it is full the oldest particles make room), so
// playing a burst allocates nothing. They move on game time: they freeze while the time scale
// is 0.
//
// A particle starts at the object's position (within `radius`), flies outwards from it (a
// sphere, or the upper half when `hemisphere`), slows down by `drag`, falls by `gravity`, and
// shrinks and fades from its start colour to its end colour over its lifetime. No particle
// outlives `duration`; the burst counts as playing until then. Deactivating the object, or
// Stop, removes its particles at once.

#include <cstdint>
#include <memory>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/render/color.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace vh {

struct ParticleSettings {
    int count = 24;
    float duration = 0.8f;       // seconds of game time
    Vec2 lifetime{0.35f, 0.7f};  // each particle's life, seconds (min, max)
    Vec2 speed{1.5f, 4.5f};      // start speed, units per second (min, max)
    Vec2 size{0.10f, 0.22f};     // start edge length (min, max)
    float endSize = 0.2f;        // size at the end of life, as a part of the start size
    float radius = 0.15f;        // particles start within this distance of the centre
    bool hemisphere = true;      // only upwards
    float gravity = 6.0f;        // units per second squared, downwards
    float drag = 1.5f;           // speed lost per second, as a part of the speed
    float spin = 360.0f;         // degrees per second, at most
    float floorY = 0.0f;         // particles bounce off this height (the ground)
    float bounce = 0.3f;         // speed kept upwards after a bounce
    Color startColor = Color::Hex(0xffd27a);
    Color endColor = Color::Hex(0x7a3010, 0.0f);
    // Lit particles take the scene's light (debris); unlit ones glow (sparks, fire).
    bool lit = false;
    // Defaults to a cube.
    std::shared_ptr<Mesh> mesh;
};

class ParticleBurst : public Component {
  public:
    ParticleBurst() = default;
    explicit ParticleBurst(ParticleSettings s) : settings(std::move(s)) {}

    ParticleSettings settings;
    // Play as soon as the component is enabled (for effects that start with their object).
    bool playOnEnable = false;

    // Emits settings.count particles now; a burst still playing keeps its older particles.
    // Does nothing while the object is inactive or the component disabled.
    void Play();
    // Removes this burst's particles at once.
    void Stop();
    // True from Play until `duration` seconds of game time have passed (or Stop).
    bool isPlaying() const;
    float duration() const { return settings.duration; }

    // The material the particles are drawn with (made from the settings on first use).
    const std::shared_ptr<Material>& material();

  protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

  private:
    friend class RenderView;
    std::shared_ptr<Material> material_;
    double playedAt_ = -1.0;
    bool stopped_ = true;
};

}  // namespace vh

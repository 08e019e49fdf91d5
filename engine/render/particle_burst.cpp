#include "engine/render/particle_burst.h"

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/render/render_view.h"

namespace vh {

void ParticleBurst::Play() {
    if (!isActiveAndEnabled())
        return;
    playedAt_ = Time::time();
    stopped_ = false;
    RenderView::Of(scene()).Emit(*this);
}

void ParticleBurst::Stop() {
    stopped_ = true;
    if (RenderView* v = scene().GetSystem<RenderView>())
        v->Kill(*this);
}

bool ParticleBurst::isPlaying() const {
    return !stopped_ && playedAt_ >= 0 && Time::time() - playedAt_ < settings.duration;
}

const std::shared_ptr<Material>& ParticleBurst::material() {
    if (!material_) {
        material_ = std::make_shared<Material>();
        material_->unlit = !settings.lit;
        material_->transparent = settings.startColor.a < 1.0f || settings.endColor.a < 1.0f;
        material_->specular = 0.0f;
    }
    return material_;
}

void ParticleBurst::OnEnable() {
    if (playOnEnable)
        Play();
}

void ParticleBurst::OnDisable() {
    Stop();
}

void ParticleBurst::OnDestroy() {
    Stop();
}

}  // namespace vh

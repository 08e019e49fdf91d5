#include "engine/audio/audio_source.h"

#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_system.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"

namespace vh {

AudioSource::~AudioSource() {
    Stop();
}

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
    if (clip == clip_)
        return;
    Stop();
    clip_ = std::move(clip);
}

int AudioSource::MixerVolume() const {
    return mute_ ? 0 : static_cast<int>(std::lround(volume_ * MIX_MAX_VOLUME));
}

void AudioSource::SetMute(bool mute) {
    mute_ = mute;
    AudioSystem::SetChannelVolume(this, channel_, MixerVolume());
}

void AudioSource::SetVolume(float volume) {
    if (std::isnan(volume))
        return;
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    AudioSystem::SetChannelVolume(this, channel_, MixerVolume());
}

void AudioSource::Play() {
    if (!clip_)
        return;
    if (!isActiveAndEnabled()) {
        if (!inactiveReported_)
            Log::Warning("Audio: ", gameObject().name(), " cannot play ", clip_->name(),
                         ": its source is disabled or its object inactive");
        inactiveReported_ = true;
        return;
    }
    Stop();
    channel_ = AudioSystem::Start(this, *clip_, loop_, MixerVolume());
    if (channel_ >= 0)
        return;
    // No device (or no free channel): play silently so callers see the same states.
    silentPlaying_ = true;
    silentLoop_ = loop_;
    silentEnd_ = std::chrono::steady_clock::now() +
                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<float>(clip_->length()));
}

void AudioSource::Stop() {
    AudioSystem::Halt(this, channel_);
    channel_ = -1;
    silentPlaying_ = false;
}

bool AudioSource::isPlaying() const {
    if (channel_ >= 0)
        return AudioSystem::Owns(this, channel_);
    return silentPlaying_ && (silentLoop_ || std::chrono::steady_clock::now() < silentEnd_);
}

}  // namespace vh

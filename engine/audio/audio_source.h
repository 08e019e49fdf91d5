#pragma once
// AudioSource: the component that plays one clip at a time from its object: a clip, a loop flag,
// mute and a volume.
//
// Conventions:
// - Play starts the clip from its beginning; a source already playing restarts. Stop ends it.
// - Mute silences the source without stopping it: a muted loop keeps its place and is heard
//   again when unmuted.
// - Volume is 0..1 for this source, under the listener's master volume.
// - isPlaying is true from Play until Stop, or for a clip that does not loop, until its end.
//   While no sound device is open the source keeps the same contract with silent playback:
//   a clip that does not loop counts as playing for its length in real time.
// - Play needs the source enabled and its object active; disabling the source, deactivating its
//   object or destroying it stops its sound.

#include <chrono>
#include <memory>

#include "engine/core/component.h"

namespace vh {

class AudioClip;

class AudioSource : public Component {
  public:
    AudioSource() = default;
    ~AudioSource() override;
    AudioSource(const AudioSource&) = delete;
    AudioSource& operator=(const AudioSource&) = delete;

    const std::shared_ptr<AudioClip>& clip() const { return clip_; }
    // Changing the clip stops the one playing.
    void SetClip(std::shared_ptr<AudioClip> clip);

    bool loop() const { return loop_; }
    // Takes effect at the next Play.
    void SetLoop(bool loop) { loop_ = loop; }

    bool mute() const { return mute_; }
    void SetMute(bool mute);

    float volume() const { return volume_; }
    // Clamped to [0, 1]; NaN is ignored.
    void SetVolume(float volume);

    // Starts the clip from the beginning (restarting it when playing). Does nothing without a
    // clip, or while the source is disabled or its object inactive (logged once per source).
    void Play();
    void Stop();
    bool isPlaying() const;

    // The mixer channel this source last played on, or -1; for diagnostics and tests.
    int channel() const { return channel_; }

  protected:
    void OnDisable() override { Stop(); }

  private:
    int MixerVolume() const;

    std::shared_ptr<AudioClip> clip_;
    bool loop_ = false;
    bool mute_ = false;
    float volume_ = 1.0f;
    int channel_ = -1;
    // Silent playback: whether Play was called and when its clip ends (for clips that don't loop).
    bool silentPlaying_ = false;
    bool silentLoop_ = false;
    bool inactiveReported_ = false;
    std::chrono::steady_clock::time_point silentEnd_{};
};

}  // namespace vh

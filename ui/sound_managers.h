#pragma once
// The scenes' sound players. Each scene gets its own (one Instance per scene) and they all share
// the master volume, stored under "volume" so that a level set on any screen holds in every
// scene after the next scene start.
//
// SoundManagerBase: playing a source from its start, playing a random clip of a set, setting the
// master volume. UISoundManager: the click every button plays before it acts, and the optional
// looping music of a scene. SoundManager: the battle's sound slots. MenuSoundManager: the menu
// scene's own click and music, beside the UI player.
//
// A slot with no source, or a source whose clip could not be read, plays nothing (the clip loader
// logs the missing file once).

#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/single_instance.h"

namespace vh {

class AudioClip;
class AudioSource;

using ClipSet = std::vector<std::shared_ptr<AudioClip>>;

class SoundManagerBase : public Component {
  public:
    // Starts the source from its beginning (a playing source restarts).
    virtual void PlaySound(AudioSource* sound);
    // Puts clips[r] (r uniform in [0, count)) on the source and starts it.
    virtual void PlayRandomSound(AudioSource* audio, const ClipSet& clips);
    // Sets the master volume and stores it.
    virtual void SetVolume(float v);
};

class UISoundManager : public SoundManagerBase, public SingleInstance<UISoundManager> {
  public:
    AudioSource* clickSound = nullptr;
    AudioSource* music = nullptr;  // may be absent

    void PlayClickSound() { PlaySound(clickSound); }
    // The click through the current scene's player, when it has one.
    static void Click() {
        if (Instance)
            Instance->PlayClickSound();
    }

  protected:
    // Applies the stored volume and starts the music.
    void Start() override;
};

class SoundManager : public SoundManagerBase, public SingleInstance<SoundManager> {
  public:
    AudioSource* winSound = nullptr;
    AudioSource* loseSound = nullptr;
    AudioSource* engineOffSound = nullptr;  // loops
    AudioSource* engineOnSound = nullptr;   // loops
    AudioSource* breakSound = nullptr;
    AudioSource* metalSound = nullptr;
    AudioSource* bonusAppearSound = nullptr;
    AudioSource* bonusCollectedSound = nullptr;
    AudioSource* armorSound = nullptr;
    ClipSet shootSoundClips;
    ClipSet explosionSoundClips;
    ClipSet metalSoundClips;

    // Stops both engine sources.
    void StopLoopingSounds();
    void SetMuteLoopingSounds(bool isMute);
};

class MenuSoundManager : public Component, public SingleInstance<MenuSoundManager> {
  public:
    AudioSource* clickSound = nullptr;
    AudioSource* music = nullptr;

    void SetVolume(float v);

  protected:
    void Start() override;
};

}  // namespace vh

#include "ui/sound_managers.h"

#include "engine/audio/audio_source.h"
#include "engine/audio/audio_system.h"
#include "engine/core/random.h"
#include "ui/game_prefs.h"

namespace vh {

void SoundManagerBase::PlaySound(AudioSource* sound) {
    if (sound)
        sound->Play();
}

void SoundManagerBase::PlayRandomSound(AudioSource* audio, const ClipSet& clips) {
    if (!audio || clips.empty())
        return;
    audio->SetClip(clips[static_cast<size_t>(Random::Range(0, static_cast<int>(clips.size())))]);
    audio->Play();
}

void SoundManagerBase::SetVolume(float v) {
    GamePrefs::ApplyVolume(v);
}

void UISoundManager::Start() {
    AudioListener::SetVolume(GamePrefs::GetVolume());
    if (music)
        music->Play();
}

void SoundManager::StopLoopingSounds() {
    if (engineOffSound)
        engineOffSound->Stop();
    if (engineOnSound)
        engineOnSound->Stop();
}

void SoundManager::SetMuteLoopingSounds(bool isMute) {
    if (engineOffSound)
        engineOffSound->SetMute(isMute);
    if (engineOnSound)
        engineOnSound->SetMute(isMute);
}

void MenuSoundManager::SetVolume(float v) {
    GamePrefs::ApplyVolume(v);
}

void MenuSoundManager::Start() {
    AudioListener::SetVolume(GamePrefs::GetVolume());
}

}  // namespace vh

#include "ui/sound_managers.h"

#include "engine/audio/audio_source.h"
#include "engine/audio/audio_system.h"
#include "ui/game_prefs.h"

namespace vh {

void SoundManagerBase::PlaySound(AudioSource* sound) {
    if (sound)
        sound->Play();
}

void SoundManagerBase::PlayRandomSound(AudioSource* audio, const ClipSet& clips) {
    if (!audio || clips.empty())
        return;
    // The clip comes from a generator of its own: a battle with sound must draw the same game
    // sequence as the same battle without (headless), so sounds never touch the shared one.
    static uint64_t state = 0x9e3779b97f4a7c15ull;
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    audio->SetClip(clips[static_cast<size_t>(state % clips.size())]);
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

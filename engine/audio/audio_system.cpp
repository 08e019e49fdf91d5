#include "engine/audio/audio_system.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/log.h"
#include "engine/io/asset_dir.h"

namespace vh {
namespace {

constexpr int kFirstChannels = 32;
constexpr int kMaxChannels = 256;

struct AudioState {
    bool open = false;
    bool failureReported = false;
    float master = 1.0f;
    std::vector<const AudioSource*> owners;  // index = mixer channel
    std::set<AudioClip*> clips;
    std::map<std::string, std::shared_ptr<AudioClip>, std::less<>> cache;
    std::set<std::string, std::less<>> missingReported;
};

AudioState& State() {
    static AudioState state;
    return state;
}

void ReportFailure(const std::string& reason) {
    if (State().failureReported)
        return;
    State().failureReported = true;
    Log::Warning("Audio: no sound device (", reason, "); the game runs silent");
}

// A channel nobody is using, growing the mixer's channels when all are busy; -1 when at the limit.
int FreeChannel() {
    auto& owners = State().owners;
    for (size_t ch = 0; ch < owners.size(); ++ch)
        if (!Mix_Playing(static_cast<int>(ch)))
            return static_cast<int>(ch);
    if (owners.size() >= kMaxChannels)
        return -1;
    size_t first = owners.size();
    owners.resize(owners.size() * 2, nullptr);
    Mix_AllocateChannels(static_cast<int>(owners.size()));
    return static_cast<int>(first);
}

}  // namespace

bool AudioSystem::Open() {
    auto& s = State();
    if (s.open)
        return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        ReportFailure(SDL_GetError());
        return false;
    }
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        std::string reason = Mix_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        ReportFailure(reason);
        return false;
    }
    Mix_AllocateChannels(kFirstChannels);
    s.owners.assign(kFirstChannels, nullptr);
    s.open = true;
    ApplyMasterVolume();
    const char* driver = SDL_GetCurrentAudioDriver();
    Log::Info("Audio: sound on (", driver ? driver : "unknown driver", ")");
    return true;
}

void AudioSystem::Close() {
    auto& s = State();
    if (!s.open)
        return;
    Mix_HaltChannel(-1);
    for (AudioClip* clip : s.clips)
        clip->ReleaseChunk();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    s.owners.clear();
    s.open = false;
}

bool AudioSystem::IsOpen() {
    return State().open;
}

std::shared_ptr<AudioClip> AudioSystem::LoadClip(std::string_view name) {
    auto& s = State();
    if (auto it = s.cache.find(name); it != s.cache.end())
        return it->second;
    // Names come from our own scenes, but a name with a separator would leave the folder.
    bool plain = !name.empty() && name.find('/') == std::string_view::npos &&
                 name.find('\\') == std::string_view::npos && name != "." && name != "..";
    std::string error = "not a plain clip name";
    std::shared_ptr<AudioClip> clip;
    if (plain)
        clip = AudioClip::FromFile(AssetDir::File("sounds") / (std::string(name) + ".wav"), &error);
    if (!clip) {
        if (s.missingReported.emplace(name).second)
            Log::Warning("Audio: clip \"", name, "\" cannot be loaded: ", error);
        return nullptr;
    }
    s.cache.emplace(std::string(name), clip);
    return clip;
}

int AudioSystem::PlayingChannels() {
    return State().open ? Mix_Playing(-1) : 0;
}

int AudioSystem::Start(AudioSource* source, AudioClip& clip, bool loop, int volume) {
    auto& s = State();
    Mix_Chunk* chunk = s.open ? clip.chunk() : nullptr;
    if (!chunk)
        return -1;
    int channel = FreeChannel();
    if (channel < 0) {
        Log::Debug("Audio: every channel is busy; ", clip.name(), " not played");
        return -1;
    }
    // The volume is set before the channel starts, so no buffer is mixed at the old one.
    Mix_Volume(channel, volume);
    if (Mix_PlayChannel(channel, chunk, loop ? -1 : 0) < 0) {
        Log::Debug("Audio: ", clip.name(), " not played: ", Mix_GetError());
        return -1;
    }
    s.owners[static_cast<size_t>(channel)] = source;
    return channel;
}

void AudioSystem::Halt(AudioSource* source, int channel) {
    auto& owners = State().owners;
    if (channel < 0 || static_cast<size_t>(channel) >= owners.size())
        return;
    if (owners[static_cast<size_t>(channel)] != source)
        return;
    Mix_HaltChannel(channel);
    owners[static_cast<size_t>(channel)] = nullptr;
}

bool AudioSystem::Owns(const AudioSource* source, int channel) {
    const auto& owners = State().owners;
    return channel >= 0 && static_cast<size_t>(channel) < owners.size() &&
           owners[static_cast<size_t>(channel)] == source && Mix_Playing(channel);
}

void AudioSystem::SetChannelVolume(const AudioSource* source, int channel, int volume) {
    const auto& owners = State().owners;
    if (channel >= 0 && static_cast<size_t>(channel) < owners.size() &&
        owners[static_cast<size_t>(channel)] == source)
        Mix_Volume(channel, volume);
}

void AudioSystem::ApplyMasterVolume() {
    if (State().open)
        Mix_MasterVolume(static_cast<int>(std::lround(State().master * MIX_MAX_VOLUME)));
}

void AudioSystem::Track(AudioClip* clip) {
    State().clips.insert(clip);
}
void AudioSystem::Untrack(AudioClip* clip) {
    State().clips.erase(clip);
}

void AudioListener::SetVolume(float volume) {
    if (std::isnan(volume))
        return;
    State().master = std::clamp(volume, 0.0f, 1.0f);
    AudioSystem::ApplyMasterVolume();
}

float AudioListener::GetVolume() {
    return State().master;
}

}  // namespace vh

#include "engine/audio/audio_clip.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include "engine/audio/audio_system.h"
#include "engine/core/log.h"

namespace vh {

std::shared_ptr<AudioClip> AudioClip::FromFile(const std::filesystem::path& file,
                                               std::string* error) {
    SDL_AudioSpec spec{};
    Uint8* samples = nullptr;
    Uint32 bytes = 0;
    if (!SDL_LoadWAV(file.c_str(), &spec, &samples, &bytes)) {
        if (error)
            *error = SDL_GetError();
        return nullptr;
    }
    SDL_FreeWAV(samples);
    int frameBytes = spec.channels * (SDL_AUDIO_BITSIZE(spec.format) / 8);
    if (spec.freq <= 0 || frameBytes <= 0) {
        if (error)
            *error = "no sample rate or sample size";
        return nullptr;
    }
    std::shared_ptr<AudioClip> clip(new AudioClip());
    clip->file_ = file;
    clip->name_ = file.stem().string();
    clip->length_ =
        static_cast<float>(bytes / static_cast<Uint32>(frameBytes)) / static_cast<float>(spec.freq);
    AudioSystem::Track(clip.get());
    return clip;
}

AudioClip::~AudioClip() {
    ReleaseChunk();
    AudioSystem::Untrack(this);
}

Mix_Chunk* AudioClip::chunk() {
    if (chunk_ || chunkFailed_ || !AudioSystem::IsOpen())
        return chunk_;
    chunk_ = Mix_LoadWAV(file_.c_str());
    if (!chunk_) {
        chunkFailed_ = true;
        Log::Warning("Audio: clip ", name_, " cannot be loaded into the mixer: ", Mix_GetError());
    }
    return chunk_;
}

void AudioClip::ReleaseChunk() {
    // Freeing a chunk also stops the channels that play it.
    if (chunk_)
        Mix_FreeChunk(chunk_);
    chunk_ = nullptr;
    chunkFailed_ = false;
}

}  // namespace vh

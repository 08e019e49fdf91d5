#pragma once
// AudioClip: one sound, read from a WAV file. Clips are shared by the sources that play them
// (std::shared_ptr); the samples stay loaded while any holder lives.
//
// A clip is read and checked when it is made, whether or not a sound device is open, so a
// missing or damaged file shows at load time on every machine. The mixer's copy of the samples is
// made when the clip first plays on an open device.

#include <filesystem>
#include <memory>
#include <string>

struct Mix_Chunk;

namespace vh {

class AudioClip {
  public:
    // Reads `file`. Returns null, with `error` set to a reason, when it is missing or not a WAV
    // file SDL can decode.
    static std::shared_ptr<AudioClip> FromFile(const std::filesystem::path& file,
                                               std::string* error = nullptr);

    ~AudioClip();
    AudioClip(const AudioClip&) = delete;
    AudioClip& operator=(const AudioClip&) = delete;

    // The file name without its extension ("click").
    const std::string& name() const { return name_; }
    // Length in seconds.
    float length() const { return length_; }

    // The mixer's copy of the samples, made on first use; null with no open device.
    Mix_Chunk* chunk();
    // Drops the mixer's copy (the device is closing); the next chunk() makes it again.
    void ReleaseChunk();

  private:
    AudioClip() = default;

    std::filesystem::path file_;
    std::string name_;
    float length_ = 0.0f;
    Mix_Chunk* chunk_ = nullptr;
    bool chunkFailed_ = false;
};

}  // namespace vh

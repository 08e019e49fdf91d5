#pragma once
// AudioSystem: the sound device and the mixer behind every AudioSource.
//
// Conventions:
// - With no sound device (a server, CI, SDL_AUDIODRIVER=dummy is a device; a failing driver is
//   not) the game runs silent: Open reports false and logs the reason once per run, and sources
//   keep working without sound (see AudioSource).
// - Clips are loaded by name from the asset folder's "sounds" folder ("click" ->
//   sounds/click.wav) and kept while anyone holds them.
// - Main thread only.

#include <memory>
#include <string_view>

namespace vh {

class AudioClip;
class AudioSource;

class AudioSystem {
  public:
    // Opens the default sound device. Returns whether sound is on; calling it again while open
    // does nothing.
    static bool Open();
    // Stops every sound and closes the device; sources and clips stay valid and silent.
    static void Close();
    static bool IsOpen();

    // The clip sounds/<name>.wav of the asset folder, shared with earlier loads of that name.
    // Null, with a logged warning (once per name), when the file is missing or damaged.
    static std::shared_ptr<AudioClip> LoadClip(std::string_view name);

    // How many mixer channels are sounding now (0 while silent).
    static int PlayingChannels();

  private:
    friend class AudioClip;
    friend class AudioSource;
    friend class AudioListener;
    // Clips register themselves so Close can drop their mixer copies.
    static void Track(AudioClip* clip);
    static void Untrack(AudioClip* clip);
    // Starts `clip` for `source` on a free channel; returns the channel or -1.
    static int Start(AudioSource* source, AudioClip& clip, bool loop, int volume);
    // Stops the channel if `source` still owns it.
    static void Halt(AudioSource* source, int channel);
    // Whether `source` still owns `channel` and it is sounding.
    static bool Owns(const AudioSource* source, int channel);
    static void SetChannelVolume(const AudioSource* source, int channel, int volume);
    static void ApplyMasterVolume();
};

// AudioListener: the master volume, 0 (silent) to 1 (full), applied over every source. It holds
// its value while no device is open and applies it when one opens.
class AudioListener {
  public:
    // Values outside [0, 1] are clamped; NaN is ignored.
    static void SetVolume(float volume);
    static float GetVolume();
};

}  // namespace vh

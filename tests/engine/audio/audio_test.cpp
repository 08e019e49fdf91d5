#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/audio_system.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/io/asset_dir.h"
#include "test_files.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

// Each test runs in its own process (ctest), so the device state starts fresh.
class AudioTest : public ::testing::Test {
  protected:
    void SetUp() override { AssetDir::Set(fs::path(VARNHOLD_SOURCE_DIR) / "assets"); }
    void TearDown() override {
        AudioSystem::Close();
        AssetDir::Set({});
    }
    Scene scene_{"Audio"};
    // A source on a fresh object of the test's scene.
    AudioSource& NewSource(std::shared_ptr<AudioClip> clip = nullptr, bool loop = false,
                           Scene* in = nullptr) {
        GameObject* object = (in ? in : &scene_)->CreateGameObject("speaker");
        auto* source = object->AddComponent<AudioSource>();
        source->SetClip(std::move(clip));
        source->SetLoop(loop);
        return *source;
    }
    static bool OpenWith(const char* driver) {
        setenv("SDL_AUDIODRIVER", driver, 1);
        return AudioSystem::Open();
    }
};

TEST_F(AudioTest, ShippedClipsLoadAndAreShared) {
    for (const char* name : {"click", "shoot_1", "shoot_2", "explosion_1", "explosion_2",
                             "engine_idle", "engine_move", "brick_break", "metal_1", "metal_2",
                             "armor", "bonus_appear", "bonus_collect", "win", "lose"}) {
        SCOPED_TRACE(name);
        auto clip = AudioSystem::LoadClip(name);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->name(), name);
        EXPECT_GT(clip->length(), 0.01f);
        EXPECT_LT(clip->length(), 3.0f);
        EXPECT_EQ(AudioSystem::LoadClip(name), clip);
    }
    EXPECT_NEAR(AudioSystem::LoadClip("engine_idle")->length(), 0.5f, 1e-3f);
}

TEST_F(AudioTest, BrokenOrMissingClipsAreRefusedAndLoggedOnce) {
    test::TempDir temp("varnhold_audio_");
    const fs::path& assets = temp.path();
    std::string bytes =
        test::ReadAll(fs::path(VARNHOLD_SOURCE_DIR) / "assets" / "sounds" / "click.wav");
    test::WriteAll(assets / "sounds" / "header_only.wav", bytes.substr(0, 44 - 8));
    test::WriteAll(assets / "sounds" / "text.wav", "not a sound");
    std::string fakeRiff = bytes.substr(0, 12) + std::string(200, '\x7f');
    test::WriteAll(assets / "sounds" / "riff_garbage.wav", fakeRiff);
    AssetDir::Set(assets);
    ASSERT_TRUE(OpenWith("dummy"));

    LogCapture log;
    for (const char* name :
         {"missing", "header_only", "text", "riff_garbage", "../sounds/text", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(AudioSystem::LoadClip(name), nullptr);
        EXPECT_EQ(AudioSystem::LoadClip(name), nullptr);
        EXPECT_EQ(log.Count("clip \"" + std::string(name) + "\" cannot be loaded"), 1);
    }
    // A source without a clip plays nothing and stays quiet.
    AudioSource& source = NewSource();
    source.Play();
    EXPECT_FALSE(source.isPlaying());
}

TEST_F(AudioTest, DeviceSourcesRestartStopMuteAndEndWithTheirOwner) {
    ASSERT_TRUE(OpenWith("dummy"));
    auto idle = AudioSystem::LoadClip("engine_idle");
    ASSERT_NE(idle, nullptr);
    AudioSource& engine = NewSource(idle, true);
    engine.Play();
    EXPECT_TRUE(engine.isPlaying());
    EXPECT_EQ(AudioSystem::PlayingChannels(), 1);

    // Playing again restarts on one channel rather than stacking a second sound.
    engine.Play();
    EXPECT_TRUE(engine.isPlaying());
    EXPECT_EQ(AudioSystem::PlayingChannels(), 1);

    // Mute keeps the loop running at zero volume; the source volume returns on unmute.
    engine.SetVolume(0.5f);
    engine.SetMute(true);
    EXPECT_TRUE(engine.isPlaying());
    EXPECT_EQ(Mix_Volume(engine.channel(), -1), 0);
    engine.SetMute(false);
    EXPECT_EQ(Mix_Volume(engine.channel(), -1), MIX_MAX_VOLUME / 2);

    {
        Scene other_scene("Other");
        AudioSource& other = NewSource(idle, true, &other_scene);
        other.SetMute(true);
        other.Play();
        EXPECT_EQ(AudioSystem::PlayingChannels(), 2);
        EXPECT_EQ(Mix_Volume(other.channel(), -1), 0);  // muted before play: never heard
        EXPECT_NE(other.channel(), engine.channel());
    }
    // The source destroyed with its scene took its sound with it, not the other's.
    EXPECT_EQ(AudioSystem::PlayingChannels(), 1);
    EXPECT_TRUE(engine.isPlaying());

    // Changing the clip stops the old one; Stop ends a sound.
    engine.SetClip(AudioSystem::LoadClip("engine_move"));
    EXPECT_FALSE(engine.isPlaying());
    engine.Play();
    EXPECT_TRUE(engine.isPlaying());
    engine.Stop();
    EXPECT_FALSE(engine.isPlaying());
    EXPECT_EQ(AudioSystem::PlayingChannels(), 0);

    // Closing the device silences everything without invalidating sources.
    engine.Play();
    AudioSystem::Close();
    EXPECT_FALSE(engine.isPlaying());
    engine.Stop();
}

TEST_F(AudioTest, DisabledSourceOrInactiveObjectStopsAndDoesNotPlay) {
    ASSERT_TRUE(OpenWith("dummy"));
    auto idle = AudioSystem::LoadClip("engine_idle");
    LogCapture log;
    struct Case {
        const char* name;
        void (*off)(AudioSource&);
        void (*on)(AudioSource&);
    };
    for (const Case& c : {
             Case{"component disabled", [](AudioSource& s) { s.SetEnabled(false); },
                  [](AudioSource& s) { s.SetEnabled(true); }},
             Case{"object inactive", [](AudioSource& s) { s.gameObject().SetActive(false); },
                  [](AudioSource& s) { s.gameObject().SetActive(true); }},
         }) {
        SCOPED_TRACE(c.name);
        AudioSource& source = NewSource(idle, true);
        source.Play();
        ASSERT_TRUE(source.isPlaying());
        c.off(source);
        EXPECT_FALSE(source.isPlaying());
        EXPECT_EQ(AudioSystem::PlayingChannels(), 0);
        source.Play();
        source.Play();
        EXPECT_FALSE(source.isPlaying());
        c.on(source);
        EXPECT_FALSE(source.isPlaying());  // coming back does not resume by itself
        source.Play();
        EXPECT_TRUE(source.isPlaying());
        source.Stop();
    }
    EXPECT_EQ(log.Count("cannot play engine_idle"), 2);
}

TEST_F(AudioTest, ManySourcesGetChannels) {
    ASSERT_TRUE(OpenWith("dummy"));
    auto idle = AudioSystem::LoadClip("engine_idle");
    std::vector<AudioSource*> sources;
    for (int i = 0; i < 40; ++i) {
        sources.push_back(&NewSource(idle, true));
        sources.back()->Play();
    }
    EXPECT_EQ(AudioSystem::PlayingChannels(), 40);
    for (auto& s : sources)
        EXPECT_TRUE(s->isPlaying());
}

TEST_F(AudioTest, MasterVolumeClampsAndReachesTheMixer) {
    struct Case {
        float set;
        float expected;
    };
    ASSERT_TRUE(OpenWith("dummy"));
    for (const Case& c : {Case{0.5f, 0.5f}, Case{-1.0f, 0.0f}, Case{7.0f, 1.0f}, Case{0.25f, 0.25f},
                          Case{std::numeric_limits<float>::quiet_NaN(), 0.25f}}) {
        SCOPED_TRACE(c.set);
        AudioListener::SetVolume(c.set);
        EXPECT_EQ(AudioListener::GetVolume(), c.expected);
        EXPECT_EQ(Mix_MasterVolume(-1), static_cast<int>(std::lround(c.expected * MIX_MAX_VOLUME)));
    }
    // A volume set while closed applies when the device opens.
    AudioSystem::Close();
    AudioListener::SetVolume(0.75f);
    ASSERT_TRUE(AudioSystem::Open());
    EXPECT_EQ(Mix_MasterVolume(-1), 96);
}

TEST_F(AudioTest, WithoutADeviceEverythingWorksSilentlyAndLogsOnce) {
    LogCapture log;
    EXPECT_FALSE(OpenWith("no_such_driver"));
    EXPECT_FALSE(AudioSystem::Open());
    EXPECT_FALSE(AudioSystem::IsOpen());
    EXPECT_EQ(log.Count("no sound device"), 1);

    auto clip = AudioSystem::LoadClip("engine_idle");
    ASSERT_NE(clip, nullptr);  // clips still load and report their length
    AudioSource& engine = NewSource(clip, true);
    engine.SetMute(true);
    engine.Play();
    EXPECT_TRUE(engine.isPlaying());
    engine.Play();
    EXPECT_TRUE(engine.isPlaying());
    engine.Stop();
    EXPECT_FALSE(engine.isPlaying());
    EXPECT_EQ(AudioSystem::PlayingChannels(), 0);
    AudioListener::SetVolume(0.3f);
    EXPECT_EQ(AudioListener::GetVolume(), 0.3f);

    // A clip played while silent ends after its length.
    AudioSource& click = NewSource(AudioSystem::LoadClip("click"));
    click.Play();
    click.Stop();
    EXPECT_FALSE(click.isPlaying());
    EXPECT_EQ(log.Count("no sound device"), 1);
}

}  // namespace
}  // namespace vh

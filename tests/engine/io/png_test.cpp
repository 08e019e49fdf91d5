#include "engine/io/png.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "test_files.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

Picture Noise(int w, int h) {
    std::mt19937 rng(3);
    Picture p(w, h);
    for (auto& b : p.bytes())
        b = uint8_t(rng());
    return p;
}

TEST(Png, RoundTripIsExact) {
    Picture src = Noise(33, 17);
    PngDecodeResult back = DecodePng(EncodePng(src));
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(Picture::MaxDifference(back.picture, src), 0);
}

TEST(Png, FileIsReplacedWholeAndReadsBack) {
    test::TempDir dir("vh_png_");
    fs::path file = dir.path() / "shots" / "a.png";
    ASSERT_TRUE(WritePng(file, Noise(8, 8)));
    Picture second = Noise(5, 9);
    ASSERT_TRUE(WritePng(file, second));
    PngDecodeResult back = ReadPng(file);
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(Picture::MaxDifference(back.picture, second), 0);
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

TEST(Png, UnwritablePlaceFailsAndKeepsWhatWasThere) {
    test::TempDir dir("vh_png_");
    // The target is a folder: writing must fail without touching it.
    fs::path target = dir.path() / "folder";
    fs::create_directories(target / "inside");
    EXPECT_FALSE(WritePng(target, Noise(4, 4)));
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_FALSE(WritePng(dir.path() / "x.png", Picture()));
}

TEST(Png, HostileBytesGiveAnError) {
    std::vector<uint8_t> good = EncodePng(Noise(16, 16));
    std::vector<std::vector<uint8_t>> cases = {
        {},
        {0x89, 'P', 'N', 'G'},
        std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2),
    };
    std::mt19937 rng(5);
    for (int i = 0; i < 30; ++i) {
        std::vector<uint8_t> noisy = good;
        for (int k = 0; k < 6; ++k)
            noisy[8 + rng() % (noisy.size() - 8)] = uint8_t(rng());
        cases.push_back(noisy);
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        PngDecodeResult r = DecodePng(cases[i]);
        if (i < 3) {
            EXPECT_FALSE(r.ok()) << i;
        }
        if (!r.ok()) {
            EXPECT_TRUE(r.picture.empty());
        }
    }
    EXPECT_FALSE(ReadPng("/nonexistent/nothing.png").ok());
}

}  // namespace
}  // namespace vh

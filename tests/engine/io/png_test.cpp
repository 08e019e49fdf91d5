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
    fs::path file = dir.path() / "a.png";
    ASSERT_TRUE(WritePng(file, Noise(8, 8)));
    Picture second = Noise(5, 9);
    ASSERT_TRUE(WritePng(file, second));
    PngDecodeResult back = ReadPng(file);
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(Picture::MaxDifference(back.picture, second), 0);
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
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

// Every failure says why, and a missing folder is an error, never made on the way.
TEST(Png, FailedWritesGiveTheReasonAndCreateNothing) {
    test::TempDir dir("vh_png_");
    test::WriteAll(dir.path() / "file", "x");
    fs::create_directories(dir.path() / "folder");
    const struct {
        fs::path file;
        std::string reason;
    } cases[] = {
        {dir.path() / "shots" / "a.png",
         "the folder " + (dir.path() / "shots").string() + " does not exist"},
        {dir.path() / "file" / "a.png", (dir.path() / "file").string() + " is not a folder"},
        {dir.path() / "folder", (dir.path() / "folder").string() + " is a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        std::string error;
        EXPECT_FALSE(WritePng(c.file, Noise(4, 4), &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "shots"));
    std::string error;
    EXPECT_FALSE(WritePng(dir.path() / "x.png", Picture(), &error));
    EXPECT_EQ(error, "the picture is empty");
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

#include "engine/io/jpeg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace vh {
namespace {

// A smooth picture with a few hard edges, like a rendered level seen from above.
Picture Scene(int w, int h) {
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool block = ((x / 29) + (y / 29)) % 3 == 0;
            uint8_t r = block ? 180 : uint8_t(60 + 40 * std::sin(x * 0.05));
            uint8_t g = block ? 70 : uint8_t(120 + 30 * std::cos(y * 0.04));
            uint8_t b = block ? 50 : 60;
            p.Set(x, y, {r, g, b});
        }
    return p;
}

TEST(Jpeg, PreviewSizeRoundTripAtQuality75StaysClose) {
    Picture src = Scene(435, 245);
    std::vector<uint8_t> bytes = EncodeJpeg(src, 75);
    ASSERT_GT(bytes.size(), 100u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    JpegDecodeResult back = DecodeJpeg(bytes);
    ASSERT_TRUE(back.ok()) << back.error;
    ASSERT_EQ(back.picture.width(), 435);
    ASSERT_EQ(back.picture.height(), 245);
    EXPECT_LT(Picture::MeanDifference(back.picture, src), 4.0);
}

TEST(Jpeg, HigherQualityIsLargerAndCloser) {
    Picture src = Scene(200, 120);
    double lastError = 1e9;
    size_t lastSize = 0;
    for (int q : {20, 50, 75, 95}) {
        std::vector<uint8_t> bytes = EncodeJpeg(src, q);
        JpegDecodeResult back = DecodeJpeg(bytes);
        ASSERT_TRUE(back.ok()) << q;
        double err = Picture::MeanDifference(back.picture, src);
        EXPECT_LT(err, lastError) << q;
        EXPECT_GT(bytes.size(), lastSize) << q;
        lastError = err;
        lastSize = bytes.size();
    }
}

TEST(Jpeg, EmptyPictureEncodesToNothing) {
    EXPECT_TRUE(EncodeJpeg(Picture(), 75).empty());
}

TEST(Jpeg, HostileBytesGiveAnErrorNotACrash) {
    std::vector<uint8_t> good = EncodeJpeg(Scene(64, 48), 75);
    std::vector<std::vector<uint8_t>> cases;
    cases.push_back({});
    cases.push_back({0xFF, 0xD8});
    cases.push_back({'G', 'I', 'F', '8', '9', 'a'});
    cases.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 20));
    std::mt19937 rng(7);
    for (int i = 0; i < 40; ++i) {
        std::vector<uint8_t> noisy = good;
        for (int k = 0; k < 8; ++k)
            noisy[rng() % noisy.size()] = uint8_t(rng());
        cases.push_back(noisy);
        std::vector<uint8_t> junk(1 + rng() % 400);
        for (auto& b : junk)
            b = uint8_t(rng());
        junk[0] = 0xFF;
        if (junk.size() > 1)
            junk[1] = 0xD8;
        cases.push_back(junk);
    }
    for (const auto& c : cases) {
        JpegDecodeResult r = DecodeJpeg(c);
        // Damaged data may still decode (JPEG is forgiving); it must then have the right shape.
        if (r.ok())
            EXPECT_FALSE(r.picture.empty());
        else
            EXPECT_TRUE(r.picture.empty());
    }
    EXPECT_FALSE(DecodeJpeg({}).ok());
    EXPECT_FALSE(DecodeJpeg(cases[2]).ok());
}

TEST(Jpeg, PictureLargerThanTheLimitIsRefused) {
    std::vector<uint8_t> bytes = EncodeJpeg(Scene(100, 100), 75);
    JpegDecodeResult r = DecodeJpeg(bytes, 100 * 99);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.picture.empty());
    EXPECT_TRUE(DecodeJpeg(bytes, 100 * 100).ok());
}

}  // namespace
}  // namespace vh

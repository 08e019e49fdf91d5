#include "engine/io/picture.h"

#include <gtest/gtest.h>

namespace vh {
namespace {

Picture Pattern(int w, int h) {
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.Set(x, y,
                  {uint8_t((x * 37 + y * 11) % 256), uint8_t((x * 5) % 256),
                   uint8_t((y * 13) % 256)});
    return p;
}

TEST(PictureRescale, HalvingAveragesEachTwoByTwoBlock) {
    Picture src = Pattern(8, 6);
    Picture half = src.Rescaled(4, 3);
    ASSERT_EQ(half.width(), 4);
    ASSERT_EQ(half.height(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            Rgb8 a = src.At(2 * x, 2 * y), b = src.At(2 * x + 1, 2 * y),
                 c = src.At(2 * x, 2 * y + 1), d = src.At(2 * x + 1, 2 * y + 1);
            Rgb8 got = half.At(x, y);
            EXPECT_NEAR(got.r, (a.r + b.r + c.r + d.r) / 4.0, 0.51) << x << "," << y;
            EXPECT_NEAR(got.g, (a.g + b.g + c.g + d.g) / 4.0, 0.51) << x << "," << y;
            EXPECT_NEAR(got.b, (a.b + b.b + c.b + d.b) / 4.0, 0.51) << x << "," << y;
        }
}

TEST(PictureRescale, SameSizeKeepsEveryPixel) {
    Picture src = Pattern(13, 7);
    EXPECT_EQ(Picture::MaxDifference(src.Rescaled(13, 7), src), 0);
}

TEST(PictureRescale, FlatPictureStaysFlatAtAnySizeAndShape) {
    Picture flat(10, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            flat.Set(x, y, {200, 100, 50});
    struct Size {
        int w, h;
    } sizes[] = {{435, 245}, {1, 1}, {3, 40}, {40, 3}, {7, 7}};
    for (Size s : sizes) {
        Picture out = flat.Rescaled(s.w, s.h);
        ASSERT_EQ(out.width(), s.w);
        ASSERT_EQ(out.height(), s.h);
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x)
                ASSERT_EQ(out.At(x, y), (Rgb8{200, 100, 50}));
    }
}

TEST(PictureRescale, StretchKeepsLeftToRightAndTopToBottomOrder) {
    // Left column black, right column white; top row red marker.
    Picture src(2, 2);
    src.Set(0, 0, {255, 0, 0});
    src.Set(1, 0, {255, 255, 255});
    src.Set(0, 1, {0, 0, 0});
    src.Set(1, 1, {255, 255, 255});
    Picture out = src.Rescaled(20, 10);
    EXPECT_EQ(out.At(0, 0), (Rgb8{255, 0, 0}));
    EXPECT_EQ(out.At(19, 9), (Rgb8{255, 255, 255}));
    EXPECT_EQ(out.At(0, 9), (Rgb8{0, 0, 0}));
    // Values between samples rise monotonically along the bottom row.
    for (int x = 1; x < 20; ++x)
        EXPECT_GE(out.At(x, 9).g, out.At(x - 1, 9).g);
}

TEST(PictureRescale, NoAreaGivesEmpty) {
    EXPECT_TRUE(Picture(4, 4).Rescaled(0, 5).empty());
    EXPECT_TRUE(Picture(4, 4).Rescaled(5, -1).empty());
    EXPECT_TRUE(Picture().Rescaled(5, 5).empty());
    EXPECT_TRUE(Picture(0, 3).empty());
}

}  // namespace
}  // namespace vh

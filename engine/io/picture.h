#pragma once
// Picture: an 8-bit RGB image in memory, no alpha, no mip levels. Rows run from the top of the
// picture down (row 0 is the top row), pixels left to right, three bytes per pixel, no padding.
// This is the order JPEG and PNG files use; screen read-backs are flipped into it.

#include <cstdint>
#include <vector>

namespace vh {

struct Rgb8 {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb8&) const = default;
};

class Picture {
  public:
    Picture() = default;
    // A black picture of width x height pixels (a size of 0 or below gives an empty picture).
    Picture(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ == 0 || height_ == 0; }

    // Pixel access; (x, y) must lie inside the picture, y = 0 is the top row.
    Rgb8 At(int x, int y) const;
    void Set(int x, int y, Rgb8 c);

    // The raw bytes: height rows of width * 3 bytes.
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t>& bytes() { return bytes_; }

    // This picture scaled to newWidth x newHeight by bilinear interpolation, stretched whatever
    // the aspect ratio. Sample points are pixel centres, so halving averages each 2 x 2 block.
    // A size of 0 or below, or an empty source, gives an empty picture.
    Picture Rescaled(int newWidth, int newHeight) const;

    // The largest per-channel difference between two pictures of the same size (255 when the
    // sizes differ), and the mean absolute difference over all channels.
    static int MaxDifference(const Picture& a, const Picture& b);
    static double MeanDifference(const Picture& a, const Picture& b);

  private:
    int width_ = 0, height_ = 0;
    std::vector<uint8_t> bytes_;
};

}  // namespace vh

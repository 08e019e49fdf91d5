#include "engine/io/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vh {

Picture::Picture(int width, int height) {
    if (width <= 0 || height <= 0)
        return;
    width_ = width;
    height_ = height;
    bytes_.assign(static_cast<size_t>(width) * height * 3, 0);
}

Rgb8 Picture::At(int x, int y) const {
    const uint8_t* p = &bytes_[(static_cast<size_t>(y) * width_ + x) * 3];
    return {p[0], p[1], p[2]};
}

void Picture::Set(int x, int y, Rgb8 c) {
    uint8_t* p = &bytes_[(static_cast<size_t>(y) * width_ + x) * 3];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
}

namespace {

// For each destination index: the two source indexes and the weight of the second.
struct Tap {
    int i0, i1;
    float t;
};

std::vector<Tap> Taps(int srcSize, int dstSize) {
    std::vector<Tap> taps(dstSize);
    float scale = static_cast<float>(srcSize) / static_cast<float>(dstSize);
    for (int d = 0; d < dstSize; ++d) {
        float s = (d + 0.5f) * scale - 0.5f;
        s = std::clamp(s, 0.0f, static_cast<float>(srcSize - 1));
        int i0 = static_cast<int>(std::floor(s));
        int i1 = std::min(i0 + 1, srcSize - 1);
        taps[d] = {i0, i1, s - i0};
    }
    return taps;
}

}  // namespace

Picture Picture::Rescaled(int newWidth, int newHeight) const {
    if (empty() || newWidth <= 0 || newHeight <= 0)
        return {};
    Picture out(newWidth, newHeight);
    std::vector<Tap> xs = Taps(width_, newWidth);
    std::vector<Tap> ys = Taps(height_, newHeight);
    const size_t stride = static_cast<size_t>(width_) * 3;
    uint8_t* dst = out.bytes_.data();
    for (int y = 0; y < newHeight; ++y) {
        const uint8_t* row0 = bytes_.data() + ys[y].i0 * stride;
        const uint8_t* row1 = bytes_.data() + ys[y].i1 * stride;
        float ty = ys[y].t;
        for (int x = 0; x < newWidth; ++x) {
            const Tap& tx = xs[x];
            const uint8_t* a = row0 + tx.i0 * 3;
            const uint8_t* b = row0 + tx.i1 * 3;
            const uint8_t* c = row1 + tx.i0 * 3;
            const uint8_t* d = row1 + tx.i1 * 3;
            for (int ch = 0; ch < 3; ++ch) {
                float top = a[ch] + (b[ch] - a[ch]) * tx.t;
                float bottom = c[ch] + (d[ch] - c[ch]) * tx.t;
                float v = top + (bottom - top) * ty;
                *dst++ = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            }
        }
    }
    return out;
}

int Picture::MaxDifference(const Picture& a, const Picture& b) {
    if (a.width_ != b.width_ || a.height_ != b.height_)
        return 255;
    int worst = 0;
    for (size_t i = 0; i < a.bytes_.size(); ++i)
        worst = std::max(worst, std::abs(int(a.bytes_[i]) - int(b.bytes_[i])));
    return worst;
}

double Picture::MeanDifference(const Picture& a, const Picture& b) {
    if (a.width_ != b.width_ || a.height_ != b.height_)
        return 255.0;
    if (a.bytes_.empty())
        return 0.0;
    double sum = 0;
    for (size_t i = 0; i < a.bytes_.size(); ++i)
        sum += std::abs(int(a.bytes_[i]) - int(b.bytes_[i]));
    return sum / static_cast<double>(a.bytes_.size());
}

}  // namespace vh

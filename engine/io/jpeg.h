#pragma once
// JPEG encoding and decoding of pictures (libjpeg-turbo's TurboJPEG). Encoding uses 4:2:0
// chroma subsampling, the usual choice for photographs and previews. Decoding accepts any
// baseline or progressive JPEG and returns it as RGB.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/io/picture.h"

namespace vh {

// `picture` as JPEG bytes at `quality` 1..100 (clamped). An empty picture gives no bytes.
std::vector<uint8_t> EncodeJpeg(const Picture& picture, int quality);

struct JpegDecodeResult {
    Picture picture;    // empty on failure
    std::string error;  // the reason when decoding failed, else empty
    bool ok() const { return error.empty(); }
};

// Decodes JPEG bytes. Bytes that are not a readable JPEG, or whose header promises a picture
// larger than `maxPixels`, give an error and an empty picture; nothing is thrown.
JpegDecodeResult DecodeJpeg(std::span<const uint8_t> bytes, int64_t maxPixels = 64LL << 20);

}  // namespace vh

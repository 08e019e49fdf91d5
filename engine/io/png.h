#pragma once
// PNG files of pictures (libpng): 8-bit RGB, no interlacing. Used for screenshots.

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "engine/io/picture.h"

namespace vh {

// `picture` as PNG bytes; an empty picture gives no bytes.
std::vector<uint8_t> EncodePng(const Picture& picture);

struct PngDecodeResult {
    Picture picture;    // empty on failure
    std::string error;  // the reason when decoding failed, else empty
    bool ok() const { return error.empty(); }
};

// Decodes PNG bytes of any colour type into RGB (alpha is dropped, grey is expanded). Bytes that
// are not a readable PNG, or larger than `maxPixels`, give an error; nothing is thrown.
PngDecodeResult DecodePng(std::span<const uint8_t> bytes, int64_t maxPixels = 64LL << 20);

// Writes `picture` as a PNG file, replacing it through a temporary file so that a crash never
// leaves half a picture. A relative path is taken from the current folder. Creates no folders:
// a missing one is an error. Returns false, with `error` set to the reason when given, when it
// cannot be written.
bool WritePng(const std::filesystem::path& file, const Picture& picture,
              std::string* error = nullptr);
// Reads a PNG file.
PngDecodeResult ReadPng(const std::filesystem::path& file);

}  // namespace vh

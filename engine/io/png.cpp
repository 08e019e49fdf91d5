#include "engine/io/png.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "engine/core/log.h"

namespace vh {

std::vector<uint8_t> EncodePng(const Picture& picture) {
    if (picture.empty())
        return {};
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width());
    image.height = static_cast<png_uint_32>(picture.height());
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // The first call measures, the second writes.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, picture.bytes().data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    std::vector<uint8_t> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, picture.bytes().data(), 0,
                                   nullptr)) {
        png_image_free(&image);
        return {};
    }
    bytes.resize(size);
    return bytes;
}

PngDecodeResult DecodePng(std::span<const uint8_t> bytes, int64_t maxPixels) {
    PngDecodeResult result;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (bytes.empty() || !png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        result.error =
            bytes.empty() ? "empty PNG data" : std::string("not a PNG: ") + image.message;
        png_image_free(&image);
        return result;
    }
    if (image.width == 0 || image.height == 0 ||
        static_cast<int64_t>(image.width) * image.height > maxPixels) {
        result.error = "PNG picture too large";
        png_image_free(&image);
        return result;
    }
    image.format = PNG_FORMAT_RGB;
    Picture picture(static_cast<int>(image.width), static_cast<int>(image.height));
    if (!png_image_finish_read(&image, nullptr, picture.bytes().data(), 0, nullptr)) {
        result.error = std::string("cannot decode PNG: ") + image.message;
        png_image_free(&image);
        return result;
    }
    result.picture = std::move(picture);
    return result;
}

bool WritePng(const std::filesystem::path& file, const Picture& picture) {
    std::vector<uint8_t> bytes = EncodePng(picture);
    if (bytes.empty()) {
        Log::Error("cannot encode PNG for ", file.string());
        return false;
    }
    std::error_code ec;
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ec);
    std::filesystem::path temp = file;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            Log::Error("cannot write ", temp.string());
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        Log::Error("cannot replace ", file.string(), ": ", ec.message());
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

PngDecodeResult ReadPng(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        PngDecodeResult r;
        r.error = "cannot open " + file.string();
        return r;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    return DecodePng(bytes);
}

}  // namespace vh

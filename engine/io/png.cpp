#include "engine/io/png.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "engine/io/atomic_file.h"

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

bool WritePng(const std::filesystem::path& file, const Picture& picture, std::string* error) {
    auto fail = [error](std::string why) {
        if (error)
            *error = std::move(why);
        return false;
    };
    std::vector<uint8_t> bytes = EncodePng(picture);
    if (bytes.empty())
        return fail(picture.empty() ? "the picture is empty" : "the picture cannot be encoded");
    // Said plainly here, since the temporary file's name would only confuse the message.
    std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    std::error_code ec;
    auto status = std::filesystem::status(folder, ec);
    if (status.type() == std::filesystem::file_type::not_found)
        return fail("the folder " + folder.string() + " does not exist");
    if (!ec && status.type() != std::filesystem::file_type::directory)
        return fail(folder.string() + " is not a folder");
    if (std::filesystem::is_directory(file, ec))
        return fail(file.string() + " is a folder");
    std::string why;
    if (!AtomicFile::Write(file, bytes, &why))
        return fail(why);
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

#include "engine/io/jpeg.h"

#include <turbojpeg.h>

#include <algorithm>

namespace vh {

namespace {

// Owns one TurboJPEG handle.
struct Handle {
    tjhandle h;
    explicit Handle(tjhandle handle) : h(handle) {}
    ~Handle() {
        if (h)
            tjDestroy(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

}  // namespace

std::vector<uint8_t> EncodeJpeg(const Picture& picture, int quality) {
    if (picture.empty())
        return {};
    Handle tj(tjInitCompress());
    if (!tj.h)
        return {};
    unsigned char* out = nullptr;
    unsigned long size = 0;
    int rc =
        tjCompress2(tj.h, picture.bytes().data(), picture.width(), 0, picture.height(), TJPF_RGB,
                    &out, &size, TJSAMP_420, std::clamp(quality, 1, 100), TJFLAG_ACCURATEDCT);
    std::vector<uint8_t> bytes;
    if (rc == 0 && out)
        bytes.assign(out, out + size);
    tjFree(out);
    return bytes;
}

JpegDecodeResult DecodeJpeg(std::span<const uint8_t> bytes, int64_t maxPixels) {
    JpegDecodeResult result;
    if (bytes.empty()) {
        result.error = "empty JPEG data";
        return result;
    }
    Handle tj(tjInitDecompress());
    if (!tj.h) {
        result.error = "cannot start the JPEG decoder";
        return result;
    }
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.h, bytes.data(), static_cast<unsigned long>(bytes.size()), &width,
                            &height, &subsamp, &colorspace) != 0) {
        result.error = std::string("not a JPEG: ") + tjGetErrorStr2(tj.h);
        return result;
    }
    if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > maxPixels) {
        result.error =
            "JPEG picture too large: " + std::to_string(width) + " x " + std::to_string(height);
        return result;
    }
    Picture picture(width, height);
    if (tjDecompress2(tj.h, bytes.data(), static_cast<unsigned long>(bytes.size()),
                      picture.bytes().data(), width, 0, height, TJPF_RGB,
                      TJFLAG_ACCURATEDCT) != 0) {
        // A warning (for instance a truncated stream whose rows were filled) still gives a
        // picture; only a hard error fails.
        if (tjGetErrorCode(tj.h) != TJERR_WARNING) {
            result.error = std::string("cannot decode JPEG: ") + tjGetErrorStr2(tj.h);
            return result;
        }
    }
    result.picture = std::move(picture);
    return result;
}

}  // namespace vh

// varnhold-icon: paints the game's icon, the player's yellow tank seen from above on a tile of
// grass, and writes it at the sizes a desktop's icon theme asks for:
//
//     varnhold-icon OUTDIR      writes OUTDIR/<N>x<N>/apps/varnhold.png for every size below
//
// The picture is defined on the unit square (x right, y down, the tank's barrel pointing up) and
// sampled 8 x 8 times a pixel (4 x 4 from 128 pixels up), so each size is drawn for itself rather
// than scaled from another. The tank's parts, their proportions and colours are those of the
// battle's model of the player's tank, so the icon is the tank the player drives.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;  // straight (not premultiplied) colour, 0..1
};

Rgba Hex(unsigned rgb, float a = 1.0f) {
    return {static_cast<float>((rgb >> 16) & 0xff) / 255.0f,
            static_cast<float>((rgb >> 8) & 0xff) / 255.0f, static_cast<float>(rgb & 0xff) / 255.0f,
            a};
}

Rgba Mix(Rgba a, Rgba b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

// `top` laid over `under`, both straight colours.
Rgba Over(Rgba under, Rgba top) {
    float a = top.a + under.a * (1 - top.a);
    if (a <= 0)
        return {};
    auto channel = [&](float t, float u) { return (t * top.a + u * under.a * (1 - top.a)) / a; };
    return {channel(top.r, under.r), channel(top.g, under.g), channel(top.b, under.b), a};
}

// Signed distance from (px, py) to a rectangle centred on (cx, cy) with half sizes (hx, hy)
// and corners rounded by r: negative inside.
float RoundedBox(float px, float py, float cx, float cy, float hx, float hy, float r) {
    float qx = std::fabs(px - cx) - hx + r, qy = std::fabs(py - cy) - hy + r;
    float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - r;
}

// The battle's tank model, in its own units (one cell is 1; z runs towards the barrel's muzzle),
// with the level 1 sizes of the player's tank.
constexpr float kTrackX = 0.33f, kTrackHalfWidth = 0.10f, kTrackHalfLength = 0.43f;
constexpr float kHullHalfWidth = 0.25f, kHullHalfLength = 0.41f, kHullZ = -0.02f;
constexpr float kStripeZ = -0.25f, kStripeHalfWidth = 0.23f, kStripeHalfLength = 0.06f;
constexpr float kTurretHalf = 0.185f, kTurretZ = -0.04f;
constexpr float kHatchHalf = 0.07f, kHatchZ = -0.08f;
constexpr float kBarrelHalfWidth = 0.045f, kBarrelFrom = 0.10f, kBarrelTo = 0.58f;

// The tank's colours in the battle, with a darker edge for each part so it reads at 16 pixels.
const Rgba kHull = Hex(0xd9a91e), kHullEdge = Hex(0x8a6410), kTrim = Hex(0x7a5a0c);
const Rgba kTrack = Hex(0x2b2b2e), kTread = Hex(0x46464b), kBarrel = Hex(0x3c3f44);
const Rgba kGrassLight = Hex(0x74ad48), kGrassDark = Hex(0x4f8a32), kGrid = Hex(0x3f7327);
const Rgba kRim = Hex(0x2f5a1f);

// A part with a filled inside and an edge of `edge` units, antialiased by the sampling.
Rgba Part(Rgba under, float d, Rgba fill, Rgba edgeColour, float edge) {
    if (d > 0)
        return under;
    return Over(under, d > -edge ? edgeColour : fill);
}

// The icon's colour at (x, y) of the unit square.
Rgba Sample(float x, float y) {
    Rgba c;
    // The tile: a rounded square of grass with the battle's grid on it and a dark rim.
    float tile = RoundedBox(x, y, 0.5f, 0.5f, 0.47f, 0.47f, 0.16f);
    if (tile > 0)
        return c;
    Rgba grass = Mix(kGrassLight, kGrassDark, std::clamp((x + y) * 0.5f, 0.0f, 1.0f));
    float gx = std::fabs(std::fmod(x * 4.0f, 1.0f) - 0.5f),
          gy = std::fabs(std::fmod(y * 4.0f, 1.0f) - 0.5f);
    if (std::max(gx, gy) > 0.485f)
        grass = Mix(grass, kGrid, 0.55f);
    c = Over(c, tile > -0.03f ? kRim : grass);

    // The tank, barrel up: tank units to the square, scaled so that tracks and barrel fill it.
    constexpr float kScale = 0.70f, kCentreZ = 0.075f;
    auto U = [](float units) { return units * kScale; };
    const float ox = 0.5f, oy = 0.5f + U(kCentreZ);  // where tank (0, 0) lands
    auto Y = [&](float z) { return oy - U(z); };
    const float edge = 0.022f;

    // A soft shadow to the lower right, as the battle's light throws it.
    float shadow = RoundedBox(x, y, ox + 0.035f, Y(0.0f) + 0.045f, U(kTrackX + kTrackHalfWidth),
                              U(kTrackHalfLength), 0.04f);
    c = Over(c, Hex(0x000000, 0.35f * std::clamp(0.5f - shadow / 0.05f, 0.0f, 1.0f)));

    for (float side : {-1.0f, 1.0f}) {
        float tx = ox + side * U(kTrackX);
        float d = RoundedBox(x, y, tx, Y(0.0f), U(kTrackHalfWidth), U(kTrackHalfLength), 0.025f);
        // Treads across the track, as its links.
        bool tread = std::fmod(std::fabs(y - Y(kTrackHalfLength)) / U(0.095f), 1.0f) < 0.35f &&
                     std::fabs(x - tx) < U(kTrackHalfWidth) - 0.012f;
        c = Part(c, d, tread ? kTread : kTrack, Hex(0x111113), edge * 0.6f);
    }
    c = Part(c, RoundedBox(x, y, ox, Y(kHullZ), U(kHullHalfWidth), U(kHullHalfLength), 0.02f),
             kHull, kHullEdge, edge);
    c = Part(c,
             RoundedBox(x, y, ox, Y(kStripeZ), U(kStripeHalfWidth), U(kStripeHalfLength), 0.005f),
             kTrim, kTrim, 0);
    // The turret lit from the upper left: lighter towards the light.
    Rgba turret =
        Mix(Hex(0xf0c848), kHull, std::clamp((x - ox + y - Y(kTurretZ)) * 6.0f + 0.5f, 0.0f, 1.0f));
    c = Part(c, RoundedBox(x, y, ox, Y(kTurretZ), U(kTurretHalf), U(kTurretHalf), 0.03f), turret,
             kHullEdge, edge);
    c = Part(c, RoundedBox(x, y, ox, Y(kHatchZ), U(kHatchHalf), U(kHatchHalf), 0.015f), kTrim,
             kTrim, 0);
    float barrelMid = (kBarrelFrom + kBarrelTo) * 0.5f,
          barrelHalf = (kBarrelTo - kBarrelFrom) * 0.5f;
    c = Part(c, RoundedBox(x, y, ox, Y(barrelMid), U(kBarrelHalfWidth), U(barrelHalf), 0.008f),
             kBarrel, Hex(0x1c1d20), edge * 0.5f);
    // The muzzle: a short wider ring at the barrel's end.
    c = Part(
        c,
        RoundedBox(x, y, ox, Y(kBarrelTo - 0.04f), U(kBarrelHalfWidth * 1.45f), U(0.04f), 0.008f),
        kBarrel, Hex(0x1c1d20), edge * 0.5f);
    return c;
}

std::vector<unsigned char> Paint(int size) {
    // Small sizes need the finer sampling for their edges; large ones have pixels to spare.
    const int sub = size >= 128 ? 4 : 8;
    std::vector<unsigned char> rgba(static_cast<size_t>(size) * size * 4);
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            // Premultiplied sums, so that transparent samples bring no colour of their own.
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < sub; ++sy)
                for (int sx = 0; sx < sub; ++sx) {
                    float x = (static_cast<float>(px) +
                               (static_cast<float>(sx) + 0.5f) / static_cast<float>(sub)) /
                              static_cast<float>(size);
                    float y = (static_cast<float>(py) +
                               (static_cast<float>(sy) + 0.5f) / static_cast<float>(sub)) /
                              static_cast<float>(size);
                    Rgba s = Sample(x, y);
                    r += s.r * s.a;
                    g += s.g * s.a;
                    b += s.b * s.a;
                    a += s.a;
                }
            unsigned char* out = &rgba[(static_cast<size_t>(py) * size + px) * 4];
            auto byte = [](float v) {
                return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
            };
            out[0] = byte(a > 0 ? r / a : 0);
            out[1] = byte(a > 0 ? g / a : 0);
            out[2] = byte(a > 0 ? b / a : 0);
            out[3] = byte(a / static_cast<float>(sub * sub));
        }
    return rgba;
}

bool Write(const std::filesystem::path& file, int size, const std::vector<unsigned char>& rgba) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, file.c_str(), 0, rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "varnhold-icon: cannot write %s: %s\n", file.c_str(), image.message);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: varnhold-icon OUTDIR\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        std::string name = std::to_string(size) + "x" + std::to_string(size);
        std::filesystem::path dir = out / name / "apps";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            std::fprintf(stderr, "varnhold-icon: cannot make %s: %s\n", dir.c_str(),
                         ec.message().c_str());
            return 1;
        }
        if (!Write(dir / "varnhold.png", size, Paint(size)))
            return 1;
    }
    return 0;
}

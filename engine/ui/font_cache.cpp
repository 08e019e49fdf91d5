#include "engine/ui/font_cache.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <tuple>

#include "engine/core/log.h"
#include "engine/io/asset_dir.h"

namespace vh {
namespace {

struct TextKey {
    std::string text;
    int size;
    bool bold;
    int wrap;
    int align;
    bool operator<(const TextKey& o) const {
        return std::tie(size, bold, wrap, align, text) < std::tie(o.size, o.bold, o.wrap, o.align, o.text);
    }
};

struct CachedText {
    std::shared_ptr<const UITexture> texture;
    bool usedThisFrame = true;
};

struct FontState {
    bool initTried = false;
    bool ok = false;
    std::string path;
    std::string boldPath;
    std::map<std::pair<int, bool>, TTF_Font*> fonts;
    std::map<TextKey, CachedText> texts;

    ~FontState() {
        for (auto& [k, f] : fonts)
            if (f) TTF_CloseFont(f);
        if (ok) TTF_Quit();
    }
};

FontState& F() {
    static FontState state;
    return state;
}

std::string FindFont(const char* file) {
    const std::filesystem::path dirs[] = {AssetDir::File("fonts"), "/usr/share/fonts/truetype/dejavu"};
    for (const auto& d : dirs) {
        std::filesystem::path p = d / file;
        std::error_code ec;
        if (std::filesystem::exists(p, ec)) return p.string();
    }
    return "";
}

bool Init() {
    auto& s = F();
    if (s.initTried) return s.ok;
    s.initTried = true;
    s.path = FindFont("DejaVuSans.ttf");
    s.boldPath = FindFont("DejaVuSans-Bold.ttf");
    if (s.boldPath.empty()) s.boldPath = s.path;
    if (s.path.empty()) {
        Log::Warning("UI font DejaVuSans.ttf not found; texts will not be drawn");
        return false;
    }
    if (TTF_Init() != 0) {
        Log::Warning("Text rendering unavailable: ", TTF_GetError());
        return false;
    }
    s.ok = true;
    return true;
}

TTF_Font* GetFont(int size, bool bold) {
    if (!Init()) return nullptr;
    size = std::clamp(size, 1, 512);
    auto& s = F();
    auto key = std::make_pair(size, bold);
    auto it = s.fonts.find(key);
    if (it != s.fonts.end()) return it->second;
    TTF_Font* f = TTF_OpenFont(bold ? s.boldPath.c_str() : s.path.c_str(), size);
    if (!f) Log::Warning("Could not open the UI font at size ", size, ": ", TTF_GetError());
    s.fonts[key] = f;
    return f;
}

// Limits on what one text texture may hold. Texts come from outside too (level names from the
// server, pasted field text); without them a long or newline-stuffed text asks for a surface
// of gigabytes and a texture no GPU takes.
constexpr size_t kMaxTextBytes = 4096;
constexpr int kMaxTextLines = 200;
constexpr int kMaxTextureSide = 8192;

// The longest prefix of `s` of at most `bytes` bytes that ends on a character boundary.
size_t CharBoundary(const std::string& s, size_t bytes) {
    if (bytes >= s.size()) return s.size();
    while (bytes > 0 && (static_cast<unsigned char>(s[bytes]) & 0xc0) == 0x80) --bytes;
    return bytes;
}

// `utf8` cut to what a texture can show, and whether anything was cut.
std::string Drawable(TTF_Font* f, const std::string& utf8, int wrapWidth, bool& cut) {
    std::string out = utf8.substr(0, CharBoundary(utf8, kMaxTextBytes));
    int lines = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\n' && ++lines >= kMaxTextLines) {
            out.resize(i);
            break;
        }
    }
    if (wrapWidth <= 0 && out.find('\n') == std::string::npos) {
        int extent = 0, count = 0;
        if (TTF_MeasureUTF8(f, out.c_str(), kMaxTextureSide, &extent, &count) == 0) {
            // count is in characters; find the byte where the count-th one ends.
            size_t at = 0;
            for (int k = 0; k < count && at < out.size(); ++k) {
                ++at;
                while (at < out.size() && (static_cast<unsigned char>(out[at]) & 0xc0) == 0x80) ++at;
            }
            out.resize(at);
        }
    }
    cut = out.size() != utf8.size();
    return out;
}

}  // namespace

std::string FontCache::FontPath() {
    Init();
    return F().path;
}

Vec2 FontCache::Measure(const std::string& utf8, int pixelSize, bool bold) {
    TTF_Font* f = GetFont(pixelSize, bold);
    if (!f) return {0.55f * pixelSize * static_cast<float>(utf8.size()), 1.2f * pixelSize};
    int w = 0, h = 0;
    if (utf8.empty()) return {0, static_cast<float>(TTF_FontHeight(f))};
    if (TTF_SizeUTF8(f, utf8.c_str(), &w, &h) != 0) return {};
    return {static_cast<float>(w), static_cast<float>(h)};
}

std::shared_ptr<const UITexture> FontCache::Render(const std::string& utf8, int pixelSize, bool bold,
                                                   int wrapWidth, int lineAlign) {
    if (utf8.empty()) return nullptr;
    TTF_Font* f = GetFont(pixelSize, bold);
    if (!f) return nullptr;
    auto& s = F();
    TextKey key{utf8, pixelSize, bold, wrapWidth, wrapWidth > 0 ? lineAlign : 0};
    auto it = s.texts.find(key);
    if (it != s.texts.end()) {
        it->second.usedThisFrame = true;
        return it->second.texture;
    }
    bool cut = false;
    std::string shown = Drawable(f, utf8, std::min(wrapWidth, kMaxTextureSide), cut);
    if (cut) {
        static bool warned = false;
        if (!warned) Log::Warning("A text too long to draw whole is drawn cut short");
        warned = true;
    }
    if (shown.empty()) return nullptr;
    wrapWidth = std::min(wrapWidth, kMaxTextureSide);
    SDL_Color white{255, 255, 255, 255};
    if (wrapWidth > 0)
        TTF_SetFontWrappedAlign(f, lineAlign == 1   ? TTF_WRAPPED_ALIGN_CENTER
                                   : lineAlign == 2 ? TTF_WRAPPED_ALIGN_RIGHT
                                                    : TTF_WRAPPED_ALIGN_LEFT);
    SDL_Surface* surface = wrapWidth > 0
                               ? TTF_RenderUTF8_Blended_Wrapped(f, shown.c_str(), white, wrapWidth)
                               : TTF_RenderUTF8_Blended(f, shown.c_str(), white);
    if (wrapWidth > 0)
        TTF_SetFontWrappedAlign(f, TTF_WRAPPED_ALIGN_LEFT);
    if (!surface) return nullptr;
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(surface);
    if (!rgba) return nullptr;
    // Rows past the largest texture side are dropped (a very tall wrapped text).
    const int rows = std::min(rgba->h, kMaxTextureSide), cols = std::min(rgba->w, kMaxTextureSide);
    auto tex = UITexture::Create(cols, rows);
    SDL_LockSurface(rgba);
    for (int y = 0; y < rows; ++y) {
        const auto* row = static_cast<const uint8_t*>(rgba->pixels) + y * rgba->pitch;
        std::copy(row, row + cols * 4, tex->rgba.begin() + static_cast<size_t>(y) * cols * 4);
    }
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    s.texts[key] = {tex, true};
    return tex;
}

void FontCache::EndFrame() {
    auto& s = F();
    for (auto it = s.texts.begin(); it != s.texts.end();) {
        if (!it->second.usedThisFrame) {
            it = s.texts.erase(it);
        } else {
            it->second.usedThisFrame = false;
            ++it;
        }
    }
}

}  // namespace vh

#include "engine/ui/font_cache.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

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
    bool operator<(const TextKey& o) const {
        return std::tie(size, bold, wrap, text) < std::tie(o.size, o.bold, o.wrap, o.text);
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
                                                   int wrapWidth) {
    if (utf8.empty()) return nullptr;
    TTF_Font* f = GetFont(pixelSize, bold);
    if (!f) return nullptr;
    auto& s = F();
    TextKey key{utf8, pixelSize, bold, wrapWidth};
    auto it = s.texts.find(key);
    if (it != s.texts.end()) {
        it->second.usedThisFrame = true;
        return it->second.texture;
    }
    SDL_Color white{255, 255, 255, 255};
    SDL_Surface* surface = wrapWidth > 0
                               ? TTF_RenderUTF8_Blended_Wrapped(f, utf8.c_str(), white, wrapWidth)
                               : TTF_RenderUTF8_Blended(f, utf8.c_str(), white);
    if (!surface) return nullptr;
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(surface);
    if (!rgba) return nullptr;
    auto tex = UITexture::Create(rgba->w, rgba->h);
    SDL_LockSurface(rgba);
    for (int y = 0; y < rgba->h; ++y) {
        const auto* row = static_cast<const uint8_t*>(rgba->pixels) + y * rgba->pitch;
        std::copy(row, row + rgba->w * 4, tex->rgba.begin() + static_cast<size_t>(y) * rgba->w * 4);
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

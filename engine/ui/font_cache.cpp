#include "engine/ui/font_cache.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/core/log.h"
#include "engine/io/asset_dir.h"
#include "engine/ui/input_field.h"

namespace vh {
namespace {

struct TextKey {
    std::string text;
    int size;
    bool bold;
    int wrap;
    int align;
    int fitWidth;
    int fitHeight;
    bool operator<(const TextKey& o) const {
        return std::tie(size, bold, wrap, align, fitWidth, fitHeight, text) <
               std::tie(o.size, o.bold, o.wrap, o.align, o.fitWidth, o.fitHeight, o.text);
    }
};

struct CachedText {
    std::shared_ptr<const UITexture> texture;
    bool usedThisFrame = true;
};

// The main font and, for the characters it lacks (Chinese, Japanese, Korean), the fallback.
struct Fonts {
    TTF_Font* main = nullptr;
    TTF_Font* fallback = nullptr;
};

struct FontState {
    bool initTried = false;
    bool ok = false;
    std::string path;
    std::string boldPath;
    std::string fallbackPath;
    std::map<std::pair<int, bool>, Fonts> fonts;
    std::map<TextKey, CachedText> texts;
    std::unique_ptr<icu::BreakIterator> lineBreaks;

    ~FontState() {
        for (auto& [k, f] : fonts) {
            if (f.main) TTF_CloseFont(f.main);
            if (f.fallback) TTF_CloseFont(f.fallback);
        }
        if (ok) TTF_Quit();
    }
};

FontState& F() {
    static FontState state;
    return state;
}

std::string FindFont(const char* file, const char* systemDir) {
    const std::filesystem::path dirs[] = {AssetDir::File("fonts"), systemDir};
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
    s.path = FindFont("DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu");
    s.boldPath = FindFont("DejaVuSans-Bold.ttf", "/usr/share/fonts/truetype/dejavu");
    if (s.boldPath.empty()) s.boldPath = s.path;
    s.fallbackPath = FindFont("wqy-microhei.ttc", "/usr/share/fonts/truetype/wqy");
    if (s.path.empty()) {
        Log::Warning("UI font DejaVuSans.ttf not found; texts will not be drawn");
        return false;
    }
    if (s.fallbackPath.empty())
        Log::Warning("UI font wqy-microhei.ttc not found; Chinese, Japanese and Korean letters "
                     "will not be drawn");
    if (TTF_Init() != 0) {
        Log::Warning("Text rendering unavailable: ", TTF_GetError());
        return false;
    }
    s.ok = true;
    return true;
}

Fonts GetFonts(int size, bool bold) {
    if (!Init()) return {};
    size = std::clamp(size, 1, 512);
    auto& s = F();
    auto key = std::make_pair(size, bold);
    auto it = s.fonts.find(key);
    if (it != s.fonts.end()) return it->second;
    Fonts f;
    f.main = TTF_OpenFont(bold ? s.boldPath.c_str() : s.path.c_str(), size);
    if (!f.main) Log::Warning("Could not open the UI font at size ", size, ": ", TTF_GetError());
    if (f.main && !s.fallbackPath.empty()) {
        f.fallback = TTF_OpenFontIndex(s.fallbackPath.c_str(), size, 0);
        // The fallback has one weight; bold is drawn by emboldening it.
        if (f.fallback && bold) TTF_SetFontStyle(f.fallback, TTF_STYLE_BOLD);
    }
    s.fonts[key] = f;
    return f;
}

// Limits on what one text texture may hold. Texts come from outside too (level names from the
// server, pasted field text); without them a long or newline-stuffed text asks for a surface
// of gigabytes and a texture no GPU takes.
constexpr size_t kMaxTextBytes = 4096;
constexpr int kMaxTextLines = 200;
constexpr int kMaxTextureSide = 8192;
const std::string kEllipsis = "\xe2\x80\xa6";

// The longest prefix of `s` of at most `bytes` bytes that ends on a character boundary.
size_t CharBoundary(std::string_view s, size_t bytes) {
    if (bytes >= s.size()) return s.size();
    while (bytes > 0 && (static_cast<unsigned char>(s[bytes]) & 0xc0) == 0x80) --bytes;
    return bytes;
}

// The next character of valid UTF-8 `s` at byte `i`, moving `i` past it.
char32_t Next(std::string_view s, size_t& i) {
    auto c = static_cast<unsigned char>(s[i++]);
    int extra = c < 0x80 ? 0 : c < 0xe0 ? 1 : c < 0xf0 ? 2 : 3;
    char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1f) : extra == 2 ? (c & 0x0f) : (c & 0x07);
    for (int k = 0; k < extra && i < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3f);
    return cp;
}

bool Provides(TTF_Font* f, char32_t c) { return f && TTF_GlyphIsProvided32(f, c) != 0; }

// The font that draws `c`: the main one when it has the glyph (or no font has), else the
// fallback.
TTF_Font* FontFor(const Fonts& f, char32_t c) {
    if (c < 0x250 || !f.fallback || Provides(f.main, c)) return f.main;
    return Provides(f.fallback, c) ? f.fallback : f.main;
}

// Calls `run(font, piece)` for the pieces of `s` that one font draws, in order.
template <class Run>
void ForRuns(const Fonts& f, std::string_view s, Run run) {
    size_t start = 0, i = 0;
    TTF_Font* current = nullptr;
    while (i < s.size()) {
        size_t at = i;
        TTF_Font* font = FontFor(f, Next(s, i));
        if (font != current) {
            if (current && at > start) run(current, s.substr(start, at - start));
            current = font;
            start = at;
        }
    }
    if (current && s.size() > start) run(current, s.substr(start));
}

int Width(const Fonts& f, std::string_view s) {
    int total = 0;
    ForRuns(f, s, [&](TTF_Font* font, std::string_view piece) {
        int w = 0, h = 0;
        if (TTF_SizeUTF8(font, std::string(piece).c_str(), &w, &h) == 0) total += w;
    });
    return total;
}

std::string_view TrimEnd(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The places where a line may break in `s` (byte offsets after the first, ending with its
// size): between words, and between the characters of scripts written without spaces.
std::vector<size_t> Breaks(std::string_view s) {
    std::vector<size_t> out;
    auto& st = F();
    UErrorCode status = U_ZERO_ERROR;
    if (!st.lineBreaks)
        st.lineBreaks.reset(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
    UText* text = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
    if (U_SUCCESS(status) && st.lineBreaks) {
        st.lineBreaks->setText(text, status);
        if (U_SUCCESS(status))
            for (int32_t b = st.lineBreaks->next(); b != icu::BreakIterator::DONE;
                 b = st.lineBreaks->next())
                out.push_back(static_cast<size_t>(b));
    }
    utext_close(text);
    if (out.empty() || out.back() != s.size()) out.push_back(s.size());
    return out;
}

// The longest prefix of `s`, in whole characters, at most `width` wide (at least one
// character when `atLeastOne`).
size_t FitPrefix(const Fonts& f, std::string_view s, int width, bool atLeastOne) {
    std::vector<size_t> ends;
    for (size_t i = 0; i < s.size();) {
        Next(s, i);
        ends.push_back(i);
    }
    size_t lo = 0, hi = ends.size();  // the answer is a count in [lo, hi]
    while (lo < hi) {
        size_t mid = (lo + hi + 1) / 2;
        if (Width(f, s.substr(0, ends[mid - 1])) <= width) lo = mid;
        else hi = mid - 1;
    }
    if (lo == 0) return atLeastOne && !ends.empty() ? ends[0] : 0;
    return ends[lo - 1];
}

// `line` shortened to end with "…" within `width`: after its last whole word that fits, or
// its last character when no word does. A line that fits stays whole, unless `always`: then
// it ends with "…" too (the text goes on past it).
std::string Shorten(const Fonts& f, std::string_view line, int width, bool always = false) {
    if (!always && Width(f, line) <= width) return std::string(line);
    const int room = width - Width(f, kEllipsis);
    if (room <= 0) return kEllipsis;
    std::vector<size_t> breaks = Breaks(line);
    for (auto b = breaks.rbegin(); b != breaks.rend(); ++b) {
        std::string_view head = TrimEnd(line.substr(0, *b));
        if (!head.empty() && (always || *b < line.size()) && Width(f, head) <= room)
            return std::string(head) + kEllipsis;
    }
    return std::string(TrimEnd(line.substr(0, FitPrefix(f, line, room, false)))) + kEllipsis;
}

struct Laid {
    std::vector<std::string> lines;
    bool wordBroken = false;  // a word longer than a line was broken inside it
};

// `s` (valid UTF-8) in lines: its own line breaks, then, with `wrapWidth` above 0, breaks
// between words to keep each line within it. With `fitWidth`/`fitHeight` above 0 the text is
// shortened with "…" to fit that box (lines that do not fit are left out, the last one kept
// ending with "…"; a line, or a word, wider than the box ends with "…" where it is cut).
Laid Layout(const Fonts& f, std::string_view s, int wrapWidth, int fitWidth, int fitHeight) {
    Laid out;
    const int skip = std::max(1, TTF_FontLineSkip(f.main));
    const int height = std::max(1, TTF_FontHeight(f.main));
    int maxLines = kMaxTextLines;
    if (fitHeight > 0) maxLines = std::clamp(1 + (fitHeight - height) / skip, 1, kMaxTextLines);
    bool cut = false;
    const int limit = wrapWidth > 0 ? wrapWidth : fitWidth;
    auto add = [&](std::string_view line) {
        if (static_cast<int>(out.lines.size()) >= maxLines) {
            cut = true;
            return false;
        }
        out.lines.emplace_back(line);
        return true;
    };
    size_t p = 0;
    while (p <= s.size() && !cut) {
        size_t nl = s.find('\n', p);
        std::string_view para = s.substr(p, nl == std::string_view::npos ? std::string_view::npos : nl - p);
        p = nl == std::string_view::npos ? s.size() + 1 : nl + 1;
        if (wrapWidth <= 0) {
            if (fitWidth > 0 && Width(f, para) > fitWidth) {
                if (!add(Shorten(f, para, fitWidth))) break;
            } else if (Width(f, para) > kMaxTextureSide) {
                if (!add(para.substr(0, FitPrefix(f, para, kMaxTextureSide, true)))) break;
            } else if (!add(para)) {
                break;
            }
            continue;
        }
        if (para.empty()) {
            if (!add(para)) break;
            continue;
        }
        std::vector<size_t> breaks = Breaks(para);
        size_t start = 0, fits = 0;  // the line so far: [start, fits)
        size_t k = 0;
        while (start < para.size() && !cut) {
            if (k < breaks.size() && breaks[k] <= start) {
                ++k;
                continue;
            }
            size_t b = k < breaks.size() ? breaks[k] : para.size();
            if (Width(f, TrimEnd(para.substr(start, b - start))) <= wrapWidth) {
                fits = b;
                ++k;
                if (b == para.size()) {
                    add(TrimEnd(para.substr(start)));
                    start = para.size();
                }
                continue;
            }
            if (fits > start) {  // the line ends before this word
                if (!add(TrimEnd(para.substr(start, fits - start)))) break;
                start = fits;
                continue;
            }
            // One word longer than a line.
            std::string_view word = para.substr(start, b - start);
            if (fitHeight > 0 || fitWidth > 0) {
                // Shortened on a line of its own; the words after it go on below.
                if (!add(Shorten(f, TrimEnd(word), wrapWidth))) break;
                start = fits = b;
                continue;
            }
            out.wordBroken = true;
            size_t n = FitPrefix(f, word, wrapWidth, true);
            if (!add(word.substr(0, n))) break;
            start += n;
            fits = start;
        }
    }
    if (cut && !out.lines.empty() && (fitHeight > 0 || fitWidth > 0)) {
        std::string& last = out.lines.back();
        const bool ends = last.size() >= kEllipsis.size() &&
                          last.compare(last.size() - kEllipsis.size(), kEllipsis.size(),
                                       kEllipsis) == 0;
        if (!ends) last = Shorten(f, last, limit > 0 ? limit : kMaxTextureSide, true);
    }
    return out;
}

// `utf8` as valid UTF-8 of at most kMaxTextBytes bytes.
std::string Clean(const std::string& utf8) {
    std::string s = utf8::Encode(utf8::Decode(utf8.substr(0, CharBoundary(utf8, kMaxTextBytes))));
    return s.substr(0, CharBoundary(s, kMaxTextBytes));
}

// The vertical metrics of the lines: the baseline below the line's top, its height and the
// step between lines, wide enough for every font the lines use.
struct Metrics {
    int ascent, height, skip;
};

Metrics MetricsOf(const Fonts& f, const std::vector<std::string>& lines) {
    bool fallback = false;
    if (f.fallback)
        for (const std::string& l : lines)
            ForRuns(f, l, [&](TTF_Font* font, std::string_view) { fallback |= font == f.fallback; });
    int ascent = TTF_FontAscent(f.main), descent = TTF_FontDescent(f.main);
    int skip = TTF_FontLineSkip(f.main);
    if (fallback) {
        ascent = std::max(ascent, TTF_FontAscent(f.fallback));
        descent = std::min(descent, TTF_FontDescent(f.fallback));
        skip = std::max(skip, TTF_FontLineSkip(f.fallback));
    }
    int height = std::max(1, ascent - descent);
    return {ascent, height, std::max(skip, height)};
}

}  // namespace

std::string FontCache::FontPath() {
    Init();
    return F().path;
}

std::string FontCache::FallbackFontPath() {
    Init();
    return F().fallbackPath;
}

bool FontCache::CanDraw(char32_t c) {
    Fonts f = GetFonts(24, false);
    if (!f.main) return true;  // nothing can be told without the font
    return Provides(f.main, c) || Provides(f.fallback, c);
}

Vec2 FontCache::Measure(const std::string& utf8, int pixelSize, bool bold) {
    Fonts f = GetFonts(pixelSize, bold);
    if (!f.main) return {0.55f * pixelSize * static_cast<float>(utf8.size()), 1.2f * pixelSize};
    if (utf8.empty()) return {0, static_cast<float>(TTF_FontHeight(f.main))};
    std::string s = Clean(utf8);
    Metrics m = MetricsOf(f, {s});
    return {static_cast<float>(Width(f, s)), static_cast<float>(m.height)};
}

Vec2 FontCache::MeasureWrapped(const std::string& utf8, int pixelSize, bool bold, int wrapWidth,
                               bool* wordBroken) {
    if (wordBroken) *wordBroken = false;
    Fonts f = GetFonts(pixelSize, bold);
    if (!f.main) return Measure(utf8, pixelSize, bold);
    Laid laid = Layout(f, Clean(utf8), wrapWidth, 0, 0);
    if (wordBroken) *wordBroken = laid.wordBroken;
    if (laid.lines.empty()) return {0, static_cast<float>(TTF_FontHeight(f.main))};
    Metrics m = MetricsOf(f, laid.lines);
    int widest = 0;
    for (const std::string& l : laid.lines) widest = std::max(widest, Width(f, l));
    return {static_cast<float>(widest),
            static_cast<float>((static_cast<int>(laid.lines.size()) - 1) * m.skip + m.height)};
}

std::shared_ptr<const UITexture> FontCache::Render(const std::string& utf8, int pixelSize, bool bold,
                                                   int wrapWidth, int lineAlign, Vec2 fitBox) {
    if (utf8.empty()) return nullptr;
    Fonts f = GetFonts(pixelSize, bold);
    if (!f.main) return nullptr;
    auto& s = F();
    wrapWidth = std::min(wrapWidth, kMaxTextureSide);
    const int fitWidth = fitBox.x > 0 ? std::max(1, static_cast<int>(fitBox.x)) : 0;
    const int fitHeight = fitBox.y > 0 ? std::max(1, static_cast<int>(fitBox.y)) : 0;
    TextKey key{utf8, pixelSize, bold, wrapWidth, lineAlign, fitWidth, fitHeight};
    auto it = s.texts.find(key);
    if (it != s.texts.end()) {
        it->second.usedThisFrame = true;
        return it->second.texture;
    }
    std::string clean = Clean(utf8);
    Laid laid = Layout(f, clean, wrapWidth, fitWidth, fitHeight);
    if (clean.size() != utf8.size() || static_cast<int>(laid.lines.size()) >= kMaxTextLines) {
        static bool warned = false;
        if (!warned && (utf8.size() > kMaxTextBytes || laid.lines.size() >= kMaxTextLines))
            Log::Warning("A text too long to draw whole is drawn cut short");
        warned = warned || utf8.size() > kMaxTextBytes || laid.lines.size() >= kMaxTextLines;
    }
    std::vector<int> widths;
    int widest = 0;
    for (const std::string& l : laid.lines) {
        widths.push_back(Width(f, l));
        widest = std::max(widest, widths.back());
    }
    if (widest <= 0) return nullptr;
    Metrics m = MetricsOf(f, laid.lines);
    const int cols = std::min(widest, kMaxTextureSide);
    const int rows = std::min((static_cast<int>(laid.lines.size()) - 1) * m.skip + m.height,
                              kMaxTextureSide);
    auto tex = UITexture::Create(cols, rows);
    for (size_t k = 3; k < tex->rgba.size(); k += 4) tex->rgba[k] = 0;
    SDL_Color white{255, 255, 255, 255};
    for (size_t i = 0; i < laid.lines.size(); ++i) {
        const int top = static_cast<int>(i) * m.skip;
        if (top >= rows) break;
        int x = lineAlign == 1 ? (cols - widths[i]) / 2 : lineAlign == 2 ? cols - widths[i] : 0;
        ForRuns(f, laid.lines[i], [&](TTF_Font* font, std::string_view piece) {
            std::string text(piece);
            int advance = 0, h = 0;
            TTF_SizeUTF8(font, text.c_str(), &advance, &h);
            SDL_Surface* surface = TTF_RenderUTF8_Blended(font, text.c_str(), white);
            SDL_Surface* rgba =
                surface ? SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ABGR8888, 0) : nullptr;
            if (surface) SDL_FreeSurface(surface);
            if (rgba) {
                const int y0 = top + m.ascent - TTF_FontAscent(font);
                SDL_LockSurface(rgba);
                for (int y = 0; y < rgba->h; ++y) {
                    const int ty = y0 + y;
                    if (ty < 0 || ty >= rows) continue;
                    const auto* row = static_cast<const uint8_t*>(rgba->pixels) + y * rgba->pitch;
                    for (int px = 0; px < rgba->w; ++px) {
                        const int tx = x + px;
                        if (tx < 0 || tx >= cols) continue;
                        uint8_t& a = tex->rgba[(static_cast<size_t>(ty) * cols + tx) * 4 + 3];
                        a = std::max(a, row[px * 4 + 3]);
                    }
                }
                SDL_UnlockSurface(rgba);
                SDL_FreeSurface(rgba);
            }
            x += advance;
        });
    }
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

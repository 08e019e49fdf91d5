/*
 * Answers requests under /gallery with HTML pages, a stylesheet, preview pictures and level
 * downloads. Handle settles the method and the bare address first, chooses the language, wraps the
 * request in a Page and tries its routes from top to bottom, ending in the 404 page. A route asks
 * the catalog for data and builds the main part as HTML text; Page::Wrap puts the frame around it,
 * and Html passes it to Revalidated, which decides on tag, caching and 304. Text from records must
 * be escaped while the main part is built, whereas Href and its relatives return text already
 * escaped.
 */
#include "backend/gallery/gallery_service.h"

#include "backend/auth/form_body.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include "backend/gallery/gallery_style.h"
#include "backend/gallery/gallery_text.h"
#include "backend/gallery/zip_writer.h"

namespace vh::backend::gallery {

namespace {

// The closing slash is part of the prefix: Claims, Segments and the link builders all count on it.
constexpr const char* kRoot = "/gallery/";
// Only this server's stylesheet and pictures; no script, no frames, forms back to it alone.
constexpr const char* kPolicy =
    "default-src 'none'; img-src 'self'; style-src 'self'; form-action 'self'; base-uri 'none'; "
    "frame-ancestors 'none'";

// The tag depends on the body alone, so an unchanged page keeps its tag without anything being
// stored. Sixteen hex digits, two quotes and the final zero take 19 of the 24 bytes.
std::string HashTag(const std::string& body) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : body) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char text[24];
    std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(h));
    return text;
}

// Tells whether the client already holds the body with this tag. No header means no, and a lone
// star matches whatever the tag is.
bool Matches(const HttpRequest& request, const std::string& etag) {
    std::string sent = request.Header("if-none-match");
    if (sent.empty()) return false;
    if (sent == "*") return true;
    // A list of tags, weak ones compared as strong.
    size_t at = 0;
    // Splits at the commas: for W/"a", "b" the first round compares "a" with its weak mark cut
    // off, the second compares "b" once the space is trimmed.
    while (at < sent.size()) {
        size_t comma = sent.find(',', at);
        std::string one = sent.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        while (!one.empty() && one.front() == ' ') one.erase(0, 1);
        while (!one.empty() && one.back() == ' ') one.pop_back();
        if (one.rfind("W/", 0) == 0) one.erase(0, 2);
        if (one == etag) return true;
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return false;
}

// Goes on every kind of answer built here, errors and the redirect included. The nosniff header
// matters for the pictures: their bytes come from the store and are labelled image/jpeg, so the
// browser must not guess another type.
void Secure(HttpResponse* r) {
    r->headers.emplace_back("Content-Security-Policy", kPolicy);
    r->headers.emplace_back("X-Content-Type-Options", "nosniff");
    r->headers.emplace_back("Referrer-Policy", "no-referrer");
    r->headers.emplace_back("X-Frame-Options", "DENY");
}

// An answer that may be cached and must be asked for again each time (a level taken down is
// gone at once); 304 when the client holds it already.
HttpResponse Revalidated(const HttpRequest& request, int status, std::string contentType, std::string body,
                         std::string etag, const char* cacheControl = "no-cache") {
    HttpResponse r;
    r.status = status;
    r.contentType = std::move(contentType);
    Secure(&r);
    r.headers.emplace_back("Cache-Control", cacheControl);
    // Other statuses carry no tag and are sent whole, so a 404 does not turn into a 304. On a
    // match the function returns before the body is set, while the tag and cache headers stay on
    // the answer.
    if (status == 200) {
        r.headers.emplace_back("ETag", etag);
        if (Matches(request, etag)) {
            r.status = 304;
            return r;
        }
    }
    r.body = std::move(body);
    return r;
}

// Addresses count pages from 1, the catalog from 0. Text such as "0", "-1" or "3x" falls back to
// the first page. The upper limit keeps the catalog's product small: 999999 * 100 is 99,999,900,
// which fits even 32 bits.
size_t PageParam(const HttpRequest& request) {
    std::string text = request.Query("page", "1");
    size_t page = 1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), page);
    if (ec != std::errc() || end != text.data() + text.size() || page < 1 || page > 1000000) page = 1;
    return page - 1;
}

// Rounds to one decimal: a rating of 13 from 3 players is 4.33 and reads 4.3.
std::string Stars(double stars) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", stars);
    return text;
}

// The page being made: its language, and the links that keep a chosen language.
struct Page {
    // Held by reference, so a Page must not outlive the request it was made for.
    const HttpRequest& request;
    Lang lang;
    bool langChosen;
    const Words& w;

    explicit Page(const HttpRequest& r, Lang l, bool chosen) : request(r), lang(l), langChosen(chosen), w(WordsOf(l)) {}

    // A link to `path` (already encoded) with `params` (raw values) and the chosen language.
    std::string Href(const std::string& path, std::vector<std::pair<std::string, std::string>> params = {}) const {
        // Appended last, and only for a chosen language; otherwise links stay free of it and each
        // visitor's own browser setting decides.
        if (langChosen) params.emplace_back("lang", w.code);
        std::string out = path;
        char sep = '?';
        for (const auto& [name, value] : params) {
            out += sep;
            out += name + "=" + PercentEncode(value);
            sep = '&';
        }
        // Escaped here, so callers put the result straight into an attribute. A second pass
        // through EscapeHtml would turn &amp; into &amp;amp; and break the link.
        return EscapeHtml(out);
    }

    // The id is encoded, but rest is appended as it stands, so it must already be in address form.
    std::string LevelHref(const std::string& id, const std::string& rest = "") const {
        return Href(std::string(kRoot) + "level/" + PercentEncode(id) + rest);
    }
    std::string CreatorHref(const std::string& uid) const {
        return Href(std::string(kRoot) + "creator/" + PercentEncode(uid));
    }
    // A picture's address carries no language: one copy serves both.
    static std::string PreviewSrc(const std::string& id) {
        return EscapeHtml(std::string(kRoot) + "level/" + PercentEncode(id) + "/preview.jpg");
    }

    // The same page in the other language.
    std::string SwitchHref() const {
        std::vector<std::pair<std::string, std::string>> params;
        for (const auto& [name, value] : request.query) {
            // The old language is dropped before the other one is added, so switching back and
            // forth does not pile up parameters. The remaining ones, such as page and q, are kept.
            if (name != "lang") params.emplace_back(name, value);
        }
        params.emplace_back("lang", w.otherCode);
        std::string target;
        for (char c : request.path) {
            // The path as asked for, each segment encoded again.
            if (c == '/') {
                target += '/';
            } else {
                // Encoding byte by byte gives the same text as encoding a whole segment, because
                // percent-encoding treats each byte on its own; the slashes are left out so that
                // the path keeps its shape.
                target += PercentEncode(std::string(1, c));
            }
        }
        char sep = '?';
        for (const auto& [name, value] : params) {
            target += sep;
            target += name + "=" + PercentEncode(value);
            sep = '&';
        }
        return EscapeHtml(target);
    }

    // The day is counted in UTC, so it does not depend on the server's time zone. 86400000 ms is
    // 86400 s and gives day 2, month index 0, year 70 + 1900 = 1970. Zero or less means the time
    // is not known.
    std::string Date(int64_t ms) const {
        if (ms <= 0) return w.unknown;
        std::time_t t = static_cast<std::time_t>(ms / 1000);
        std::tm tm{};
        gmtime_r(&t, &tm);
        return std::to_string(tm.tm_mday) + " " + w.months[tm.tm_mon] + " " + std::to_string(tm.tm_year + 1900);
    }

    enum class Tab { None, Best, Newest };

    // Title and query are plain text and are escaped here; main goes in as it is, so whoever
    // builds it must have escaped its contents. The words of the language table also go in
    // unescaped, into attributes too, and must therefore be valid there.
    std::string Wrap(const std::string& title, const std::string& main, Tab tab, const std::string& query = "") const {
        std::string h;
        h += "<!DOCTYPE html>\n<html lang=\"";
        h += w.code;
        h += "\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
        h += "<title>" + EscapeHtml(title) + "</title>";
        h += "<link rel=\"stylesheet\" href=\"/gallery/style.css\"></head><body><header>";
        h += "<a class=\"brand\" href=\"" + Href(kRoot) + "\">Varnhold</a>";
        h += "<nav class=\"tabs\"><a href=\"" + Href(kRoot) + "\"" + (tab == Tab::Best ? " class=\"on\"" : "") + ">" +
             w.best + "</a>";
        h += "<a href=\"" + Href(std::string(kRoot) + "new") + "\"" + (tab == Tab::Newest ? " class=\"on\"" : "") +
             ">" + w.newest + "</a></nav>";
        h += "<form class=\"search\" action=\"/gallery/search\" method=\"get\" role=\"search\">";
        h += "<input type=\"search\" name=\"q\" maxlength=\"200\" value=\"" + EscapeHtml(query) + "\" placeholder=\"" +
             w.searchHint + "\" aria-label=\"" + w.searchHint + "\">";
        // A GET form replaces the query of its action address, so the chosen language has to
        // travel as a field or it would be lost on each search.
        if (langChosen) h += std::string("<input type=\"hidden\" name=\"lang\" value=\"") + w.code + "\">";
        h += std::string("<button type=\"submit\">") + w.search + "</button></form>";
        h += "<a class=\"lang\" hreflang=\"" + std::string(w.otherCode) + "\" href=\"" + SwitchHref() + "\">" +
             w.other + "</a></header><main>";
        h += main;
        h += "</main><footer>Varnhold</footer></body></html>\n";
        return h;
    }

    std::string Cards(const LevelPage& page) const {
        // Also reached for a page number past the end, not just for an empty gallery.
        if (page.levels.empty()) return std::string("<p class=\"muted\">") + w.noLevels + "</p>";
        std::string h = "<ul class=\"grid\">";
        for (const auto& l : page.levels) {
            // The picture has an empty alt text because the level's name follows as a link of its
            // own; a screen reader would otherwise say it twice.
            h += "<li class=\"card\"><a href=\"" + LevelHref(l.id) + "\"><img src=\"" + PreviewSrc(l.id) +
                 "\" alt=\"\" loading=\"lazy\"></a><div class=\"info\">";
            h += "<a class=\"name\" href=\"" + LevelHref(l.id) + "\">" + EscapeHtml(l.name) + "</a>";
            h += std::string("<span class=\"by\">") + w.by + " <a href=\"" + CreatorHref(l.creatorId) + "\">" +
                 EscapeHtml(l.creatorName) + "</a></span>";
            h += "<span class=\"stars\">" + StarsText(l) + "</span></div></li>";
        }
        h += "</ul>";
        return h;
    }

    std::string StarsText(const Level& l) const {
        // Without this case an unrated level would read as 0.0 stars, as if it had been rated
        // badly.
        if (l.ratingCount <= 0) return std::string("<span class=\"muted\">") + w.noRatings + "</span>";
        return "&#9733; " + Stars(l.Stars()) + " <span class=\"muted\">(" + std::to_string(l.ratingCount) + " " +
               w.ratings + ")</span>";
    }

    // Previous and next links around page `page` (from 0) of `path`.
    std::string Pager(const std::string& path, size_t page, bool more,
                      std::vector<std::pair<std::string, std::string>> params = {}) const {
        // A list that fits on one page gets no links. Since page counts from 0, the previous
        // page's number in the address is page and the next one's is page + 2: on the second page
        // (page 1) the links lead to 1 and 3, and the label says 2.
        if (page == 0 && !more) return "";
        std::string h = "<nav class=\"pages\">";
        if (page > 0) {
            auto p = params;
            p.emplace_back("page", std::to_string(page));
            h += "<a class=\"button\" rel=\"prev\" href=\"" + Href(path, p) + "\">&larr; " + w.previous + "</a>";
        }
        h += std::string("<span>") + w.page + " " + std::to_string(page + 1) + "</span>";
        if (more) {
            // Each link works on its own copy of the parameters; adding to a shared list would
            // leave two page values in the second link.
            auto p = params;
            p.emplace_back("page", std::to_string(page + 2));
            h += "<a class=\"button\" rel=\"next\" href=\"" + Href(path, p) + "\">" + w.next + " &rarr;</a>";
        }
        return h + "</nav>";
    }
};

HttpResponse Html(const Page& page, int status, const std::string& body) {
    // The tag is taken from the finished page, so a change in the language, a name or a rating
    // shows up in it.
    HttpResponse r = Revalidated(page.request, status, "text/html; charset=utf-8", body, HashTag(body));
    // One address can answer in either language, so a cache must keep the answers apart by this
    // request header. It is added after Revalidated and so reaches a 304 as well.
    r.headers.emplace_back("Vary", "Accept-Language");
    r.headers.emplace_back("Content-Language", page.w.code);
    return r;
}

HttpResponse NotFound(const Page& page) {
    std::string main = std::string("<h1>") + page.w.notFound + "</h1><p class=\"muted\">" + page.w.notFoundText +
                       "</p><p><a class=\"button\" href=\"" + page.Href(kRoot) + "\">" + page.w.best + "</a></p>";
    return Html(page, 404, page.Wrap(page.w.notFound, main, Page::Tab::None));
}

// The path's segments after /gallery/ (the server has decoded them).
std::vector<std::string> Segments(const std::string& path) {
    std::vector<std::string> out;
    // Nine characters are skipped. "/gallery/level/abc/" gives "level", "abc" and an empty last
    // part, which is dropped below; "/gallery/" gives nothing. The bare "/gallery" is shorter than
    // the start, so the loop does not run and MayBlock can pass it in.
    size_t at = std::string(kRoot).size();
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        out.push_back(path.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    if (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

std::string ZipName(const std::string& levelName) {
    std::string out;
    // Control characters, quotes and slashes would upset a header or a file name and become
    // underscores: "a/b" gives "a_b.zip". The loop variable is unsigned so that UTF-8 bytes from
    // 0x80 up do not count as below 0x20 and survive.
    for (unsigned char c : levelName) out += (c < 0x20 || c == '"' || c == '\\' || c == '/' || c == 0x7f) ? '_' : static_cast<char>(c);
    return out + ".zip";
}

}  // namespace

// Both kinds of quotes are replaced, so the result fits into element text and quoted attributes
// alike. Working by bytes does not harm UTF-8, whose multi-byte characters contain no ASCII bytes.
std::string EscapeHtml(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            case '`': out += "&#96;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string PercentEncode(const std::string& text) {
    return auth::PercentEncode(text);
}

std::string OpenInGameLink(const std::string& contentId) { return "varnhold://level/" + PercentEncode(contentId); }

// The catalog copies the two names but keeps the store pointers, so the stores must outlive this
// service.
GalleryService::GalleryService(const PageStores& stores)
    : catalog_(stores.database, stores.storage, stores.databaseNamespace, stores.bucket) {}

std::unique_ptr<Service> MakeGallery(const PageStores& stores) { return std::make_unique<GalleryService>(stores); }

// The search is anchored at position 0, which makes it a prefix test: "/gallery/new" is claimed,
// "/gallerynew" is not.
bool GalleryService::Claims(const HttpRequest& request) const {
    return request.path == "/gallery" || request.path.rfind(kRoot, 0) == 0;
}

// True for the addresses where Handle reads from the file store: a level's page needs its cell
// map, and the preview and the download have three segments. Lists, search and creators use the
// database alone. A new route that reads files must be covered here too.
bool GalleryService::MayBlock(const HttpRequest& request) const {
    auto parts = Segments(request.path);
    return parts.size() >= 3 || (parts.size() == 2 && parts[0] == "level");
}

// The reason is sent as plain text, so it needs no HTML escaping; nosniff keeps browsers from
// treating it as markup.
std::optional<HttpResponse> GalleryService::Refusal(const HttpRequest&, int status, const std::string& reason) const {
    HttpResponse r;
    r.status = status;
    r.contentType = "text/plain; charset=utf-8";
    Secure(&r);
    r.body = reason + "\n";
    return r;
}

HttpResponse GalleryService::Handle(const HttpRequest& request) {
    // HEAD is refused here as well, since GET is the one method accepted.
    if (request.method != "GET") {
        HttpResponse r;
        r.status = 405;
        r.contentType = "text/plain; charset=utf-8";
        Secure(&r);
        r.headers.emplace_back("Allow", "GET");
        r.body = "Method Not Allowed\n";
        return r;
    }
    if (request.path == "/gallery") {
        HttpResponse r;
        r.status = 301;
        r.contentType = "text/plain; charset=utf-8";
        Secure(&r);
        // The query is cut from the raw target and so is still encoded as the client sent it:
        // "/gallery?page=2" leads to "/gallery/?page=2".
        std::string query = request.target.find('?') == std::string::npos ? "" : request.target.substr(request.target.find('?'));
        r.headers.emplace_back("Location", kRoot + query);
        return r;
    }
    bool chosen = false;
    Lang lang = ChooseLang(request.Query("lang"), request.Header("accept-language"), &chosen);
    Page page(request, lang, chosen);
    const Words& w = page.w;
    auto parts = Segments(request.path);

    if (parts.size() == 1 && parts[0] == "style.css") {
        std::string css = kStyleSheet;
        // Unlike the pages, the stylesheet may be reused for an hour without asking, so a changed
        // style can reach a returning visitor that much later.
        return Revalidated(request, 200, "text/css; charset=utf-8", css, HashTag(css), "public, max-age=3600");
    }
    // The root and "best" show the same list. The links between its pages use the root, so from
    // "/gallery/best" the next page is "/gallery/?page=2".
    if (parts.empty() || (parts.size() == 1 && (parts[0] == "best" || parts[0] == "new"))) {
        bool newest = !parts.empty() && parts[0] == "new";
        size_t n = PageParam(request);
        LevelPage levels = catalog_.List(newest ? Catalog::Order::Newest : Catalog::Order::Best, n);
        std::string title = std::string(newest ? w.newest : w.best);
        std::string main = "<h1>" + title + "</h1>" + page.Cards(levels) +
                           page.Pager(newest ? std::string(kRoot) + "new" : kRoot, n, levels.more);
        return Html(page, 200, page.Wrap(title + " \xE2\x80\x94 " + w.title, main, newest ? Page::Tab::Newest : Page::Tab::Best));
    }
    if (parts.size() == 1 && parts[0] == "search") {
        // Cut to the length the catalog searches by, so the heading, the search box and the page
        // links show the text that was really looked for.
        std::string q = request.Query("q").substr(0, Catalog::kMaxSearchBytes);
        size_t n = PageParam(request);
        LevelPage levels = catalog_.Search(q, n);
        std::string main = std::string("<h1>") + w.searchFor + " \xC2\xAB" + EscapeHtml(q) + "\xC2\xBB</h1>" +
                           page.Cards(levels) + page.Pager(std::string(kRoot) + "search", n, levels.more, {{"q", q}});
        return Html(page, 200, page.Wrap(std::string(w.search) + ": " + q + " \xE2\x80\x94 " + w.title, main, Page::Tab::None, q));
    }
    if (parts.size() >= 2 && parts.size() <= 3 && parts[0] == "level") {
        // Looked up before the third segment is considered, so the picture and the download of a
        // hidden or removed level vanish together with its page.
        auto level = catalog_.Find(parts[1]);
        if (!level) return NotFound(page);
        if (parts.size() == 3 && parts[2] == "preview.jpg") {
            std::string data;
            auto object = catalog_.Preview(*level, &data);
            if (!object) return NotFound(page);
            // Built from the stored object's own metadata, so the picture need not be hashed.
            std::string etag = "\"" + object->md5 + "-" + std::to_string(object->generation) + "\"";
            return Revalidated(request, 200, "image/jpeg", std::move(data), etag);
        }
        if (parts.size() == 3 && parts[2] == "level.zip") {
            auto files = catalog_.Files(*level);
            if (!files) return NotFound(page);
            std::vector<ZipEntry> entries;
            // The data is moved out, not copied, as a level's files may be large; files must not
            // be used after this loop.
            for (auto& f : *files) entries.push_back({f.name, std::move(f.data), f.modifiedMs});
            std::string zip = MakeZip(entries);
            HttpResponse r = Revalidated(request, 200, "application/zip", zip, HashTag(zip));
            // The plain name serves clients that do not know the encoded form; others prefer
            // filename*, which carries the level's own name in UTF-8. Encoding also keeps
            // characters with a meaning in the header out of it.
            r.headers.emplace_back("Content-Disposition", "attachment; filename=\"level.zip\"; filename*=UTF-8''" +
                                                              PercentEncode(ZipName(level->name)));
            return r;
        }
        // Turns away other third segments before Facts reads and decodes the cell map for nothing.
        if (parts.size() == 3) return NotFound(page);
        LevelFacts facts = catalog_.Facts(*level);
        std::string main = "<div class=\"level\"><img class=\"shot\" src=\"" + Page::PreviewSrc(level->id) +
                           "\" alt=\"" + EscapeHtml(level->name) + "\"><section class=\"facts\">";
        main += "<h1>" + EscapeHtml(level->name) + "</h1><dl>";
        main += std::string("<dt>") + w.creator + "</dt><dd><a href=\"" + page.CreatorHref(level->creatorId) + "\">" +
                EscapeHtml(level->creatorName) + "</a></dd>";
        main += std::string("<dt>") + w.stars + "</dt><dd class=\"stars\">" + page.StarsText(*level) + "</dd>";
        // A width of 0 is how Facts reports level data it could not read, so the size then shows
        // as unknown.
        main += std::string("<dt>") + w.field + "</dt><dd>" +
                (facts.width > 0 ? std::to_string(facts.width) + " &times; " + std::to_string(facts.height) + " " + w.cells
                                 : std::string(w.unknown)) +
                "</dd>";
        std::string kinds;
        // Used as an index without a check, relying on Facts to pass only categories from 0 to
        // below kStoredCategoryCount; the table of names must have an entry for each of them.
        for (int k : facts.kinds) kinds += (kinds.empty() ? "" : ", ") + std::string(w.kinds[k]);
        main += std::string("<dt>") + w.blocks + "</dt><dd>" + (kinds.empty() ? std::string(w.unknown) : kinds) + "</dd>";
        main += std::string("<dt>") + w.uploaded + "</dt><dd>" + page.Date(facts.uploadedMs) + "</dd></dl>";
        main += "<div class=\"actions\"><a class=\"button primary\" href=\"" + EscapeHtml(OpenInGameLink(level->id)) +
                "\">" + w.openInGame + "</a><a class=\"button\" download href=\"" +
                EscapeHtml(std::string(kRoot) + "level/" + PercentEncode(level->id) + "/level.zip") + "\">" + w.download +
                "</a></div></section></div>";
        return Html(page, 200, page.Wrap(level->name + " \xE2\x80\x94 " + w.title, main, Page::Tab::None));
    }
    // A page past the end is still a 200 with no cards and a link back; the 404 is for a creator
    // the catalog does not know.
    if (parts.size() == 2 && parts[0] == "creator") {
        size_t n = PageParam(request);
        auto creator = catalog_.FindCreator(parts[1], n);
        if (!creator) return NotFound(page);
        std::string main = "<section class=\"facts\"><h1>" + EscapeHtml(creator->name) + "</h1><dl>";
        main += std::string("<dt>") + w.rank + "</dt><dd>" +
                (creator->rank ? std::to_string(*creator->rank) : std::string(w.unknown)) + "</dd>";
        main += std::string("<dt>") + w.levelsUploaded + "</dt><dd>" + std::to_string(creator->uploaded) +
                "</dd></dl></section>";
        main += std::string("<h2>") + w.levelsOf + "</h2>" + page.Cards(creator->levels) +
                page.Pager(std::string(kRoot) + "creator/" + PercentEncode(creator->id), n, creator->levels.more);
        return Html(page, 200, page.Wrap(creator->name + " \xE2\x80\x94 " + w.title, main, Page::Tab::None));
    }
    return NotFound(page);
}

}  // namespace vh::backend::gallery

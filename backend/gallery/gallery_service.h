#pragma once
// The web gallery of the shared levels at /gallery/ on the server's own port: plain HTML (no
// script, no cookies, no sign-in) with one stylesheet, in English or Russian.
//   /gallery/                      the best levels (?page=N from 1, 100 a page)
//   /gallery/new                   the newest levels
//   /gallery/search?q=TEXT         levels whose name holds TEXT, in any case
//   /gallery/level/ID              one level: preview, name, creator, stars, field, blocks, upload
//   /gallery/level/ID/preview.jpg  its preview (ETag, 304 when unchanged)
//   /gallery/level/ID/level.zip    its files as the game downloads them
//   /gallery/creator/UID           a creator: rank, levels uploaded, their levels
//   /gallery/style.css
// The language is ?lang=en|ru when given (kept in every link), else the first of them that
// Accept-Language prefers. What it shows is read through Catalog (gallery_catalog.h): only what
// any signed-in player may read. Every page carries a Content-Security-Policy that allows only
// this server's images and stylesheet.

#include <memory>
#include <string>

#include "backend/backend.h"
#include "backend/gallery/gallery_catalog.h"
#include "backend/service.h"

namespace vh::backend::gallery {

class GalleryService : public Service {
  public:
    explicit GalleryService(const PageStores& stores);

    bool Claims(const HttpRequest& request) const override;
    HttpResponse Handle(const HttpRequest& request) override;
    // Pages read from memory; previews and downloads from the file store (SQLite).
    bool MayBlock(const HttpRequest& request) const override;
    std::optional<HttpResponse> Refusal(const HttpRequest& request, int status,
                                        const std::string& reason) const override;

    const Catalog& catalog() const { return catalog_; }

  private:
    Catalog catalog_;
};

// What BackendConfig::pages takes to serve the gallery.
std::unique_ptr<Service> MakeGallery(const PageStores& stores);

// The link that opens a level in the game: "varnhold://level/" and the id, percent-encoded.
std::string OpenInGameLink(const std::string& contentId);

// Text for HTML, in element content and in quoted attribute values alike.
std::string EscapeHtml(const std::string& text);
// A path segment or query value: everything but A-Z a-z 0-9 - . _ ~ percent-encoded.
std::string PercentEncode(const std::string& text);

}  // namespace vh::backend::gallery

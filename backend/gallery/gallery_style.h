#pragma once
// The gallery's one stylesheet, served as /gallery/style.css.

namespace vh::backend::gallery {

extern const char* const kStyleSheet;

}  // namespace vh::backend::gallery

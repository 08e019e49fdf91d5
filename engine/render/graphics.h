#pragma once
// Graphics and Screen: the process-wide drawing back end and the size of the screen it draws
// to. Without a window both fall back to a NullRenderer and a 1280 x 720 screen, so scenes
// build and run in logic tests. The window (or an offscreen context) installs its renderer at
// start-up and removes it before it goes away.

#include "engine/io/picture.h"
#include "engine/render/rect.h"
#include "engine/render/renderer.h"

namespace vh {

class Graphics {
  public:
    // The active back end; never null.
    static Renderer& renderer();
    // Installs `r` (nullptr restores the null back end). The caller keeps ownership.
    static void SetRenderer(Renderer* r);
};

class Screen {
  public:
    static int width();
    static int height();
    // Set by the window on start-up and on every resize.
    static void SetSize(int width, int height);

    // Reads back a rectangle of the last drawn frame: x, y, width and height are rounded to
    // whole pixels, halves to even, so a width of 870.5 gives 870 and 871.5 gives 872. Row 0 of
    // the picture is the top of the rectangle; parts off the screen are black. A rectangle
    // larger than 16384 pixels a side, or with a value that is not a finite number, gives an
    // empty picture and an error in the log.
    static Picture Capture(const Rect& rect);

    // While one lives, every finished frame stays readable after it is shown, for captures
    // made after that (when the game ends, or on a later frame); it costs a copy per frame.
    class KeepFrames {
      public:
        KeepFrames();
        ~KeepFrames();
        KeepFrames(const KeepFrames&) = delete;
        KeepFrames& operator=(const KeepFrames&) = delete;

      private:
        Renderer* renderer_;
    };
};

}  // namespace vh

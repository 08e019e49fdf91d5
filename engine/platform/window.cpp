#include "engine/platform/window.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>

#include "engine/core/log.h"
#include "engine/render/gl_renderer.h"
#include "engine/render/graphics.h"

namespace vh {

Window::Window(const WindowOptions& options) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error_ = std::string("cannot start video: ") + SDL_GetError();
        Log::Error(error_);
        return;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The renderer draws straight into the window: colour of 8 bits a channel, as its own
    // targets have, and depth.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    Uint32 flags = SDL_WINDOW_OPENGL;
    if (options.resizable)
        flags |= SDL_WINDOW_RESIZABLE;
    if (options.hidden)
        flags |= SDL_WINDOW_HIDDEN;
    window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                               SDL_WINDOWPOS_CENTERED, options.width, options.height, flags);
    if (!window_) {
        error_ = std::string("cannot open a window: ") + SDL_GetError();
        Log::Error(error_);
        return;
    }
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) {
        error_ = std::string("cannot create an OpenGL 3.3 core context: ") + SDL_GetError();
        Log::Error(error_);
        return;
    }
    SDL_GL_MakeCurrent(window_, context_);
    if (options.vsync && SDL_GL_SetSwapInterval(1) != 0)
        Log::Info("vsync is not available: ", SDL_GetError());
    if (!options.vsync)
        SDL_GL_SetSwapInterval(0);
    renderer_ = std::make_unique<GlRenderer>();
    if (!renderer_->ok()) {
        error_ = "the OpenGL context cannot run the renderer";
        return;
    }
    {
        // Frames go into the window when it has depth. The offscreen driver's surface keeps the
        // size it was made with whatever the window's size becomes; other surfaces follow it.
        int depth = 0;
        SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth);
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window_, &w, &h);
        const bool fixed = std::strcmp(SDL_GetCurrentVideoDriver(), "offscreen") == 0;
        if (depth < 16)
            renderer_->SetWindowSurface(0, -1, -1);
        else if (fixed)
            renderer_->SetWindowSurface(0, std::max(1, w), std::max(1, h));
        else
            renderer_->SetWindowSurface(0, 0, 0);
    }
    if (options.fullscreen)
        SetFullscreen(true);
    UpdateSize();
    Graphics::SetRenderer(renderer_.get());
    Log::Info("Window ", width_, " x ", height_, ", OpenGL ", contextInfo(), ", video driver ",
              SDL_GetCurrentVideoDriver());
    ok_ = true;
}

Window::~Window() {
    if (renderer_ && &Graphics::renderer() == renderer_.get())
        Graphics::SetRenderer(nullptr);
    if (context_) {
        SDL_GL_MakeCurrent(window_, context_);
        renderer_.reset();
        SDL_GL_DeleteContext(context_);
    }
    if (window_)
        SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Window::UpdateSize() {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    width_ = w > 0 ? w : 1;
    height_ = h > 0 ? h : 1;
    Screen::SetSize(width_, height_);
}

void Window::PollEvents(const std::function<void(const SDL_Event&)>& forward) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT)
            quit_ = true;
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)
            quit_ = true;
        if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                                          e.window.event == SDL_WINDOWEVENT_RESIZED))
            UpdateSize();
        if (forward)
            forward(e);
    }
}

void Window::Present() {
    if (window_ && context_)
        SDL_GL_SwapWindow(window_);
}

void Window::SetFullscreen(bool on) {
    if (!window_)
        return;
    if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        Log::Warning("cannot switch fullscreen: ", SDL_GetError());
        return;
    }
    fullscreen_ = on;
    UpdateSize();
}

void Window::SetSize(int width, int height) {
    if (!window_)
        return;
    SDL_SetWindowSize(window_, width, height);
    UpdateSize();
}

std::string Window::contextInfo() const {
    if (!context_)
        return "none";
    return std::string(reinterpret_cast<const char*>(glGetString(GL_VERSION))) + ", " +
           reinterpret_cast<const char*>(glGetString(GL_RENDERER));
}

}  // namespace vh

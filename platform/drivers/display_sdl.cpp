#include "platform/drivers/display_sdl.h"

#include <SDL.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/drivers/display_keys.h"
#include "platform/drivers/display_scale.h"
#include "platform/drivers/display_sdl_box.h"
#include "platform/drivers/display_sdl_window.h"
#include "platform/drivers/wayland_seat.h"

namespace morvala::drivers {
namespace {

unsigned VirtualKeyOf(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) {
        return unsigned('A' + (key - SDLK_a));
    }
    if (key >= SDLK_0 && key <= SDLK_9) {
        return unsigned(key);
    }
    switch (key) {
        case SDLK_SPACE:
            return VK_SPACE;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return VK_RETURN;
        case SDLK_ESCAPE:
            return VK_ESCAPE;
        case SDLK_BACKSPACE:
            return VK_BACK;
        case SDLK_TAB:
            return VK_TAB;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
            return VK_SHIFT;
        default:
            return 0;
    }
}

// SDL shows a box on X11 from a forked child and waits for it. Killed meanwhile, the program
// would leave that child and its box on the screen: a child forked while a box is being shown
// is ended with the thread that forked it.
std::atomic<pid_t> boxShower{0};

void EndWithTheBoxShower() {
    pid_t shower = boxShower.load();
    if (shower == 0) {
        return;
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != shower) {
        _exit(1);  // already gone before the line above took effect
    }
}

bool ShowBoxEndingWithTheProgram(Uint32 icon, const char* caption, const char* text,
                                 SDL_Window* owner) {
    [[maybe_unused]] static int watchingForks =
        pthread_atfork(nullptr, nullptr, EndWithTheBoxShower);
    boxShower = getpid();
    bool shown = SDL_ShowSimpleMessageBox(icon, caption, text, owner) == 0;
    boxShower = 0;
    return shown;
}

// The window systems SDL is asked for, in turn: the one SDL_VIDEODRIVER names when the user sets
// it; otherwise Wayland where a compositor is named, then X11 (XWayland too) where a display is.
// Only these will do: left to itself SDL would fall back to an invisible off-screen display.
std::vector<std::string> WindowSystemsToTry() {
    auto isSet = [](const char* variable) {
        const char* value = std::getenv(variable);
        return value != nullptr && *value != '\0';
    };
    if (isSet("SDL_VIDEODRIVER")) {
        return {std::getenv("SDL_VIDEODRIVER")};
    }
    std::vector<std::string> systems;
    if (isSet("WAYLAND_DISPLAY")) {
        systems.push_back("wayland");
    }
    if (isSet("DISPLAY")) {
        systems.push_back("x11");
    }
    return systems;
}

class SdlDisplay final : public Display {
  public:
    bool OpenWindow(HWND window, const std::string& title, int outerX, int outerY, int clientWidth,
                    int clientHeight, std::string& reason) override {
        if (!StartVideo(reason)) {
            return false;
        }
        int scale = PresentationScale(std::getenv("MORVALA_SCALE"), DotsPerInchAt(outerX, outerY));
        SDL_Window* native = CreateHiddenWindow(title.c_str(), outerX, outerY, clientWidth * scale,
                                                clientHeight * scale);
        if (native == nullptr) {
            reason = SDL_GetError();
            return false;
        }
        windows_[window] = native;
        handles_[SDL_GetWindowID(native)] = window;
        return true;
    }

    void SetWindowVisible(HWND window, bool visible) override {
        if (SDL_Window* native = Find(window)) {
            visible ? ShowAtFixedSize(native) : SDL_HideWindow(native);
        }
    }

    void CloseWindow(HWND window) override {
        if (SDL_Window* native = Find(window)) {
            handles_.erase(SDL_GetWindowID(native));
            SDL_DestroyWindow(native);
            windows_.erase(window);
        }
    }

    void Present(HWND window, const uint32_t* pixels, int width, int height) override {
        SDL_Window* native = Find(window);
        if (native == nullptr) {
            return;
        }
        // SDL only reads the pixels; the surface merely describes them.
        SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<uint32_t*>(pixels), width, height, 32, width * 4, SDL_PIXELFORMAT_RGB888);
        if (source == nullptr) {
            return;
        }
        SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
        PresentEnlarged(native, source);
        SDL_FreeSurface(source);
    }

    void CollectInput(std::deque<MSG>& input) override {
        SDL_Event event;
        while (videoReady_ && SDL_PollEvent(&event)) {
            Translate(event, input);
        }
    }

    void WaitForInput(std::optional<unsigned> timeoutMilliseconds,
                      std::deque<MSG>& input) override {
        if (!videoReady_) {
            // No window, so no input can come: only a timer ends the wait.
            std::this_thread::sleep_for(
                std::chrono::milliseconds(timeoutMilliseconds.value_or(UINT32_MAX)));
            return;
        }
        SDL_Event event;
        int arrived = timeoutMilliseconds ? SDL_WaitEventTimeout(&event, int(*timeoutMilliseconds))
                                          : SDL_WaitEvent(&event);
        if (arrived) {
            Translate(event, input);
        }
        CollectInput(input);
    }

    void ShowMessageBox(HWND owner, const std::string& caption, const std::string& text,
                        UINT type) override {
        SDL_Window* native = Find(owner);
        bool ownerShown = native && (SDL_GetWindowFlags(native) & SDL_WINDOW_SHOWN);
        Uint32 icon = (type & MB_ICONERROR) ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
        // Without a display there is no box; the caller has written the text to stderr.
        if (ShowBoxEndingWithTheProgram(icon, caption.c_str(), text.c_str(),
                                        ownerShown ? native : nullptr) ||
            !videoReady_) {
            return;
        }
        std::string reason;
        if (!ShowDrawnMessageBox(caption, text, reason)) {
            std::fprintf(stderr, "morvala: cannot show the box: %s\n", reason.c_str());
        }
    }

    uint64_t NowMilliseconds() override {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start_)
                            .count());
    }

  private:
    bool StartVideo(std::string& reason) {
        if (videoReady_) {
            return true;
        }
        // Ctrl-C and kill must end the program as they end any other.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        std::vector<std::string> systems = WindowSystemsToTry();
        if (systems.empty()) {
            reason = "no display (neither WAYLAND_DISPLAY nor DISPLAY is set)";
            return false;
        }
        for (const std::string& system : systems) {
            std::string whyNot;
            if (StartVideoOn(system, whyNot)) {
                break;
            }
            reason += (reason.empty() ? "" : "; ") + whyNot;
        }
        if (!videoReady_) {
            return false;
        }
        // On X11 the window surface is presented by the window system itself: with a renderer
        // behind it SDL would make the window anew for OpenGL, so that its first one vanishes.
        // Wayland has no such surface: there SDL presents it through a GL texture.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, OnWayland() ? "1" : "0");
        // Characters come from TranslateMessage, as on Windows, not from an input method.
        SDL_StopTextInput();
        return true;
    }

    bool StartVideoOn(const std::string& system, std::string& reason) {
        if (system == "wayland" && !WaylandCompositorOffersSeat(reason)) {
            return false;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, system.c_str());
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            const char* name = std::getenv(system == "x11" ? "DISPLAY" : "WAYLAND_DISPLAY");
            reason = "the " + system + " display " + (name != nullptr ? name : "") +
                     " cannot be opened (" + SDL_GetError() + ")";
            return false;
        }
        videoReady_ = true;
        return true;
    }

    // On Wayland the compositor enlarges the window by its output's scale (0: unknown here).
    float DotsPerInchAt(int x, int y) const {
        if (OnWayland()) {
            return 0;
        }
        SDL_Point point{x, y};
        int index = SDL_GetPointDisplayIndex(&point);
        float horizontal = 0;
        if (SDL_GetDisplayDPI(index < 0 ? 0 : index, nullptr, &horizontal, nullptr) != 0) {
            return 0;
        }
        return horizontal;
    }

    SDL_Window* Find(HWND window) {
        auto found = windows_.find(window);
        return found == windows_.end() ? nullptr : found->second;
    }

    void Translate(const SDL_Event& event, std::deque<MSG>& input) {
        if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
            auto handle = handles_.find(event.key.windowID);
            unsigned virtualKey = VirtualKeyOf(event.key.keysym.sym);
            if (handle != handles_.end() && virtualKey != 0) {
                input.push_back(KeyMessage(handle->second,
                                           event.type == SDL_KEYDOWN ? WM_KEYDOWN : WM_KEYUP,
                                           virtualKey, event.key.repeat != 0));
            }
        } else if (event.type == SDL_WINDOWEVENT) {
            auto handle = handles_.find(event.window.windowID);
            if (handle == handles_.end()) {
                return;
            }
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                input.push_back(MessageFor(handle->second, WM_CLOSE, 0, 0));
            } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
                // The window surface still holds the last presented picture.
                SDL_UpdateWindowSurface(Find(handle->second));
            }
        }
    }

    bool videoReady_ = false;
    std::map<HWND, SDL_Window*> windows_;
    std::map<Uint32, HWND> handles_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace

std::unique_ptr<Display> CreateSdlDisplay() {
    return std::make_unique<SdlDisplay>();
}

}  // namespace morvala::drivers

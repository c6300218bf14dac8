// The update region and the paint cycle: InvalidateRect, BeginPaint, EndPaint.
#include "platform/win32/paint.h"

#include "platform/win32.h"
#include "platform/win32/device_context.h"
#include "platform/win32/rect.h"
#include "platform/win32/subset_state.h"

using namespace morvala::win32;

namespace {

// The fill used when a window's class background is COLOR_WINDOW + 1.
constexpr uint32_t kWindowColor = 0xFFFFFF;

// Erases with the class background; false when the window has to erase for itself.
bool EraseBackground(HDC dc, const Window& window, const RECT& rect) {
    // Only the COLOR_WINDOW + 1 brush is handled here; any other background, null included, leaves
    // the erase to the window through fErase.
    if (window.background != reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)) {
        return false;
    }
    // Without a canvas nothing is filled, but the erase still counts as done.
    if (auto canvas = CanvasOf(dc)) {
        canvas->Fill(rect, kWindowColor);
    }
    return true;
}

}  // namespace

namespace morvala::win32 {

void AddToUpdateRegion(Window& window, const RECT& rect, bool erase) {
    // A rectangle wholly outside the client area changes nothing, not even the erase request.
    RECT clipped = Intersection(rect, ClientRect(window));
    if (IsEmpty(clipped)) {
        return;
    }
    // Only one rectangle is kept, so each new area is merged in with Union.
    window.invalidRect = window.invalid ? Union(window.invalidRect, clipped) : clipped;
    window.invalid = true;
    // Once any invalidation asks for an erase, the request stays until BeginPaint clears it.
    window.eraseRequested = window.eraseRequested || erase;
}

}  // namespace morvala::win32

BOOL WINAPI InvalidateRect(HWND handle, const RECT* rect, BOOL erase) {
    Window* window = LookUpWindow(handle);
    if (window == nullptr) {
        return FALSE;
    }
    // A null rectangle invalidates the whole client area.
    AddToUpdateRegion(*window, rect != nullptr ? *rect : ClientRect(*window), erase != FALSE);
    return TRUE;
}

HDC WINAPI BeginPaint(HWND handle, LPPAINTSTRUCT paint) {
    Window* window = LookUpWindow(handle);
    if (window == nullptr || paint == nullptr) {
        return nullptr;
    }
    // The paint may draw on the update region only; a valid window gets an empty one.
    RECT update = window->invalid ? window->invalidRect : RECT{0, 0, 0, 0};
    bool erase = window->invalid && window->eraseRequested;
    // Clearing this stops PaintMessage from offering WM_PAINT for the window again.
    window->invalid = false;
    window->eraseRequested = false;

    SubsetState& subset = Subset();
    HDC dc = subset.gdi.contexts.Add(DeviceContext{handle, update, subset.gdi.blackPen});
    *paint = PAINTSTRUCT{};
    paint->hdc = dc;
    paint->rcPaint = update;
    paint->fErase = erase && !EraseBackground(dc, *window, update);
    return dc;
}

BOOL WINAPI EndPaint(HWND handle, const PAINTSTRUCT* paint) {
    if (paint == nullptr) {
        return FALSE;
    }
    // The context goes even when the window is already gone.
    Subset().gdi.contexts.Remove(paint->hdc);
    Window* window = LookUpWindow(handle);
    if (window == nullptr) {
        return TRUE;
    }
    Subset().observer->PaintEnded(handle);

    HWND topLevel = TopLevelOf(handle);
    // Children have no pixels of their own, so the top-level window's surface is what gets
    // presented.
    const Window& surface = *LookUpWindow(topLevel);
    morvala::win32::ActiveDisplay().Present(topLevel, surface.pixels.data(), surface.clientWidth,
                                            surface.clientHeight);
    return TRUE;
}

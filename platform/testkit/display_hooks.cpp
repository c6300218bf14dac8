/*
 * Forwards scripted input and clock hooks to the HeadlessDisplay that UseHeadlessDisplay installs,
 * and answers inspection hooks from the subset's windows or the recording. Any hook routed through
 * Headless() aborts when used before UseHeadlessDisplay, rather than touching a real display.
 */
#include "platform/testkit/display_hooks.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/testkit/headless_display.h"
#include "platform/testkit/recorder.h"
#include "platform/win32/subset_state.h"

namespace morvala::testkit {
namespace {

HeadlessDisplay& Headless() {
    // The cast gives null both when no display is installed and when a real one is, so this one
    // check covers both.
    auto* headless = dynamic_cast<HeadlessDisplay*>(win32::Subset().display.get());
    if (headless == nullptr) {
        std::fprintf(stderr,
                     "testkit: a headless-display hook was used before UseHeadlessDisplay\n");
        std::abort();
    }
    return *headless;
}

}  // namespace

void UseHeadlessDisplay() {
    // A real display's windows cannot be taken back.
    const std::unique_ptr<drivers::Display>& display = win32::Subset().display;
    // An empty slot, or a headless display left from an earlier test, may be replaced; only a real
    // display aborts.
    if (display && dynamic_cast<HeadlessDisplay*>(display.get()) == nullptr) {
        std::fprintf(stderr, "testkit: the headless display was chosen after a real one\n");
        std::abort();
    }
    // The reset runs first so that the display and observer installed next are not lost in it.
    win32::ResetSubset();
    win32::Subset().display = std::make_unique<HeadlessDisplay>();
    win32::Subset().observer = std::make_unique<Recorder>();
}

void PressKey(unsigned virtualKey, int autoRepeats) {
    Headless().QueueKeyPress(virtualKey, autoRepeats, false);
}

void PressShiftedKey(unsigned virtualKey) {
    Headless().QueueKeyPress(virtualKey, 0, true);
}

void TypeCharacter(char character) {
    Headless().QueueTypedCharacter(character);
}

void RequestClose() {
    Headless().QueueCloseRequest();
}

void RunWhenIdle(std::function<void()> step) {
    Headless().QueueIdleStep(std::move(step));
}

void LetTimePass(unsigned milliseconds) {
    Headless().QueueTimePassing(milliseconds);
}

uint64_t Now() {
    return Headless().NowMilliseconds();
}

void AdvanceClock(unsigned milliseconds) {
    Headless().AdvanceClock(milliseconds);
}

Surface WindowSurface(HWND topLevel) {
    win32::Window* window = win32::LookUpWindow(topLevel);
    // A window with a parent is not top-level, so it gets the null surface, as an unknown handle
    // does.
    if (window == nullptr || window->parent != nullptr) {
        return {nullptr, 0, 0};
    }
    return {window->pixels.data(), window->clientWidth, window->clientHeight};
}

void OnPresent(std::function<void(HWND)> hook) {
    Headless().OnPresent(std::move(hook));
}

std::vector<DrawnText> TextsDrawnInLastPaint(HWND window) {
    auto& texts = Recording().textsInLastPaint;
    // find rather than operator[], so a window never painted yields an empty list without gaining
    // an entry.
    auto found = texts.find(window);
    return found != texts.end() ? found->second : std::vector<DrawnText>{};
}

std::vector<ShownMessageBox> MessageBoxesShown() {
    return Headless().MessageBoxesShown();
}

WindowDescription DescribeWindow(HWND window) {
    win32::Window* found = win32::LookUpWindow(window);
    if (found == nullptr) {
        // Value-initialised: empty names, zero style, null parent, empty rectangle, not visible.
        return {};
    }
    return {found->className, found->title, found->style,
            found->parent,    found->outer, found->visible};
}

int IsWindowCallCount() {
    return Recording().isWindowCalls;
}

}  // namespace morvala::testkit

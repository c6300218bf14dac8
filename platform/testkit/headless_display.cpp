/*
 * Turns a queue of scripted items into window messages, taking one item each time the program
 * calls WaitForInput. The Queue methods only append to script_. Windows are kept in show order,
 * and the last one receives every key, character and close item. The clock moves only through
 * AdvanceClock or a time-passing item.
 */
#include "platform/testkit/headless_display.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/drivers/display_keys.h"

namespace morvala::testkit {
namespace {

// A test whose script has run out would otherwise wait for ever: end it loudly instead.
[[noreturn]] void FailScript(const char* why) {
    std::fprintf(stderr, "morvala headless display: %s\n", why);
    std::abort();
}

}  // namespace

void HeadlessDisplay::QueueKeyPress(unsigned virtualKey, int autoRepeats, bool shifted) {
    ScriptItem press(Kind::kKeyPress);
    press.virtualKey = virtualKey;
    press.autoRepeats = autoRepeats;
    press.shifted = shifted;
    script_.push_back(std::move(press));
}

void HeadlessDisplay::QueueTypedCharacter(char character) {
    ScriptItem typed(Kind::kTypedCharacter);
    typed.character = character;
    script_.push_back(std::move(typed));
}

void HeadlessDisplay::QueueCloseRequest() {
    script_.push_back(ScriptItem(Kind::kCloseRequest));
}

void HeadlessDisplay::QueueIdleStep(std::function<void()> step) {
    ScriptItem idle(Kind::kIdleStep);
    idle.step = std::move(step);
    script_.push_back(std::move(idle));
}

void HeadlessDisplay::QueueTimePassing(unsigned milliseconds) {
    ScriptItem passing(Kind::kTimePassing);
    passing.milliseconds = milliseconds;
    script_.push_back(std::move(passing));
}

bool HeadlessDisplay::OpenWindow(HWND, const std::string&, int, int, int, int, std::string&) {
    // Nothing is opened, so this always succeeds and never sets reason.
    return true;
}

void HeadlessDisplay::SetWindowVisible(HWND window, bool visible) {
    // Removing first keeps each window listed once, and showing it again moves it to the end,
    // which gives it the focus.
    shownWindows_.erase(std::remove(shownWindows_.begin(), shownWindows_.end(), window),
                        shownWindows_.end());
    if (visible) {
        shownWindows_.push_back(window);
    }
}

void HeadlessDisplay::CloseWindow(HWND window) {
    SetWindowVisible(window, false);
}

void HeadlessDisplay::Present(HWND window, const uint32_t*, int, int) {
    if (presentHook_) {
        presentHook_(window);
    }
}

// Nothing arrives unprompted; all input comes from the script in WaitForInput.
void HeadlessDisplay::CollectInput(std::deque<MSG>&) {}

HWND HeadlessDisplay::FocusedWindow() const {
    // A focus-directed item needs a shown window; with none, the test aborts rather than sending
    // to a null handle.
    if (shownWindows_.empty()) {
        FailScript("scripted input for the focused window, but no window is shown");
    }
    return shownWindows_.back();
}

void HeadlessDisplay::Press(const ScriptItem& press, std::deque<MSG>& input) const {
    HWND window = FocusedWindow();
    if (press.shifted) {
        // Shift goes down before the key and comes up after it, wrapping the whole press.
        input.push_back(drivers::KeyMessage(window, WM_KEYDOWN, VK_SHIFT, false));
    }
    input.push_back(drivers::KeyMessage(window, WM_KEYDOWN, press.virtualKey, false));
    for (int repeat = 0; repeat < press.autoRepeats; ++repeat) {
        // The repeats and the key-up carry the previous-state flag; only the first WM_KEYDOWN
        // lacks it.
        input.push_back(drivers::KeyMessage(window, WM_KEYDOWN, press.virtualKey, true));
    }
    input.push_back(drivers::KeyMessage(window, WM_KEYUP, press.virtualKey, true));
    if (press.shifted) {
        input.push_back(drivers::KeyMessage(window, WM_KEYUP, VK_SHIFT, true));
    }
}

void HeadlessDisplay::WaitForInput(std::optional<unsigned> timeoutMilliseconds,
                                   std::deque<MSG>& input) {
    if (script_.empty()) {
        FailScript("the scripted input ran out while the program waits for input");
    }
    ScriptItem item = std::move(script_.front());
    script_.pop_front();
    switch (item.kind) {
        case Kind::kKeyPress:
            Press(item, input);
            break;
        case Kind::kTypedCharacter:
            input.push_back(drivers::MessageFor(FocusedWindow(), WM_CHAR,
                                                static_cast<unsigned char>(item.character), 1));
            break;
        case Kind::kCloseRequest:
            input.push_back(drivers::MessageFor(FocusedWindow(), WM_CLOSE, 0, 0));
            break;
        case Kind::kIdleStep:
            // The step adds no message, so the program finds nothing and waits again, taking the
            // next item.
            item.step();
            break;
        case Kind::kTimePassing: {
            // Time passes in steps that end where a timer falls due, so every tick and its
            // paint happen on the way.
            unsigned step =
                std::min(item.milliseconds, timeoutMilliseconds.value_or(item.milliseconds));
            now_ += step;
            if (step < item.milliseconds) {
                item.milliseconds -= step;
                // Put back at the front so that the rest of the span passes before any later item.
                script_.push_front(std::move(item));
            }
            break;
        }
    }
}

void HeadlessDisplay::ShowMessageBox(HWND owner, const std::string& caption,
                                     const std::string& text, UINT type) {
    boxes_.push_back({owner, caption, text, type});
}

}  // namespace morvala::testkit

// The message loop: order of messages, paints, timers, key translation, quitting.
#include <string>

#include "tests/win32_test_support.h"

namespace {

using morvala::testkit::LetTimePass;
using morvala::testkit::Now;
using morvala::testkit::PressKey;
using morvala::testkit::PressShiftedKey;
using morvala::testkit::RequestClose;
using morvala::testkit::RunWhenIdle;
using morvala::testkit::TypeCharacter;
using win32_test::handlers;
using win32_test::Logged;
using win32_test::logged;

// The window StartProgram made, for the scenarios' steps.
HWND programWindow = nullptr;

// Adds to the subset fixture a way to start a shown main window whose later messages are logged,
// and a view of that log as message ids alone.
class MessageTest : public win32_test::SubsetTest {
  protected:
    // A shown main window that quits when destroyed, painted and logged from here on.
    HWND StartProgram() {
        // Ending the loop on WM_DESTROY is what lets RunMessageLoop return once a scenario
        // destroys or closes the window.
        QuitOnDestroy();
        PaintWith([](HDC) {});
        HWND window = CreateMainWindow();
        ShowWindow(window, SW_SHOWDEFAULT);
        UpdateWindow(window);
        // Clearing the log drops the messages from creating, showing and first painting the
        // window, so each expectation lists only what the scenario's own actions cause.
        logged.clear();
        // The scenario lambdas are captureless and built before any window exists, so they find
        // the window through this global.
        programWindow = window;
        return window;
    }

    // Keeps the order of the log but drops wParam and lParam.
    static std::vector<UINT> Messages() {
        std::vector<UINT> messages;
        for (const Logged& entry : logged) {
            messages.push_back(entry.message);
        }
        return messages;
    }
};

// What the window procedure sees for each kind of user action, from the message loop.
struct Scenario {
    const char* name;
    std::function<void()> act;
    std::vector<UINT> expected;
    friend void PrintTo(const Scenario& c, std::ostream* out) { *out << c.name; }
};

class MessageSequenceTest : public MessageTest, public ::testing::WithParamInterface<Scenario> {};

// The close request is scripted after the scenario's action, so every expected list ends with
// WM_CLOSE and WM_DESTROY, and the loop is expected to return 0.
TEST_P(MessageSequenceTest, TheWindowProcedureSees) {
    StartProgram();
    GetParam().act();
    RequestClose();
    EXPECT_EQ(RunMessageLoop(), 0);
    std::vector<UINT> expected = GetParam().expected;
    expected.insert(expected.end(), {WM_CLOSE, WM_DESTROY});
    EXPECT_EQ(Messages(), expected);
}

// PressKey(VK_SPACE, 2) yields three WM_KEYDOWN and WM_CHAR pairs, one more than its second
// argument, before a single WM_KEYUP.
INSTANTIATE_TEST_SUITE_P(
    Actions, MessageSequenceTest,
    ::testing::Values(
        Scenario{"Nothing", [] {}, {}},
        Scenario{"KeyPress", [] { PressKey('A'); }, {WM_KEYDOWN, WM_CHAR, WM_KEYUP}},
        Scenario{"AutoRepeat",
                 [] { PressKey(VK_SPACE, 2); },
                 {WM_KEYDOWN, WM_CHAR, WM_KEYDOWN, WM_CHAR, WM_KEYDOWN, WM_CHAR, WM_KEYUP}},
        Scenario{"Shifted",
                 [] { PressShiftedKey('A'); },
                 {WM_KEYDOWN, WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_KEYUP}},
        Scenario{"KeyWithoutCharacter", [] { PressKey(VK_SHIFT); }, {WM_KEYDOWN, WM_KEYUP}},
        Scenario{"TypedCharacter", [] { TypeCharacter(' '); }, {WM_CHAR}},
        Scenario{"PostedMessage",
                 [] { RunWhenIdle([] { PostMessageA(programWindow, WM_USER, 0, 0); }); },
                 {WM_USER}},
        Scenario{"Invalidation",
                 [] { RunWhenIdle([] { InvalidateRect(programWindow, nullptr, FALSE); }); },
                 {WM_PAINT}},
        Scenario{"TimerTicks",
                 [] {
                     // A 24 ms timer over 50 ms of script time is due at 24 and 48, giving the two
                     // WM_TIMER messages; it is killed before 72.
                     RunWhenIdle([] { SetTimer(programWindow, 0, 24, nullptr); });
                     LetTimePass(50);
                     RunWhenIdle([] { KillTimer(programWindow, 0); });
                 },
                 {WM_TIMER, WM_TIMER}}),
    morvala::fixtures::CaseName());

// Everything is queued in one idle step, so the order seen depends only on the loop's priorities;
// the typed character is scripted after that step and arrives after all of them.
TEST_F(MessageTest, PostedMessagesAndInputComeBeforePaintsAndPaintsBeforeTimers) {
    HWND window = StartProgram();
    RunWhenIdle([window] {
        SetTimer(window, 1, 10, nullptr);
        // Advancing the clock by the full period makes the timer due in the same round as the
        // paint and the posted message.
        morvala::testkit::AdvanceClock(10);  // the timer is due
        InvalidateRect(window, nullptr, FALSE);
        PostMessageA(window, WM_USER, 0, 0);
    });
    TypeCharacter('x');  // comes only once the others are done and the loop would wait
    RunWhenIdle([window] { DestroyWindow(window); });
    RunMessageLoop();
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_USER, WM_PAINT, WM_TIMER, WM_CHAR, WM_DESTROY}));
}

TEST_F(MessageTest, TimersTickAtTheirPeriodWithAPaintAfterEachTick) {
    HWND window = StartProgram();
    std::vector<uint64_t> tickTimes;
    // Invalidating inside each tick is what produces a WM_PAINT after each WM_TIMER.
    handlers[WM_TIMER] = [&](HWND w, WPARAM id, LPARAM) -> LRESULT {
        EXPECT_EQ(id, 0u);
        tickTimes.push_back(Now());
        InvalidateRect(w, nullptr, FALSE);
        return 0;
    };
    RunWhenIdle([window] { SetTimer(window, 0, 24, nullptr); });
    LetTimePass(100);
    RunWhenIdle([window] { DestroyWindow(window); });
    RunMessageLoop();
    // 100 ms at a 24 ms period gives ticks at 24, 48, 72 and 96; 120 lies beyond the time allowed.
    EXPECT_EQ(tickTimes, (std::vector<uint64_t>{24, 48, 72, 96}));
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_TIMER, WM_PAINT, WM_TIMER, WM_PAINT, WM_TIMER,
                                             WM_PAINT, WM_TIMER, WM_PAINT, WM_DESTROY}));
}

TEST_F(MessageTest, TicksDoNotPileUpWhileTheThreadIsBusy) {
    HWND window = StartProgram();
    std::vector<uint64_t> tickTimes;
    handlers[WM_TIMER] = [&](HWND, WPARAM, LPARAM) -> LRESULT {
        tickTimes.push_back(Now());
        // Only the first tick is slowed, so any extra ticks would show the timer catching up.
        if (tickTimes.size() == 1) {
            morvala::testkit::AdvanceClock(100);  // four periods' work
        }
        return 0;
    };
    RunWhenIdle([window] { SetTimer(window, 0, 24, nullptr); });
    // Letting only 24 ms pass reaches just the first tick; the tick at 124 comes because the
    // destroy step waits until the loop is idle.
    LetTimePass(24);
    RunWhenIdle([window] { DestroyWindow(window); });
    RunMessageLoop();
    // The busy tick ends at 124: one tick then, not four, and none again before 144.
    EXPECT_EQ(tickTimes, (std::vector<uint64_t>{24, 124}));
}

TEST_F(MessageTest, InvalidationsMergeIntoOnePaint) {
    HWND window = StartProgram();
    std::vector<RECT> painted;
    handlers[WM_PAINT] = [&](HWND w, WPARAM, LPARAM) -> LRESULT {
        PAINTSTRUCT paint;
        BeginPaint(w, &paint);
        painted.push_back(paint.rcPaint);
        EndPaint(w, &paint);
        return 0;
    };
    // Merging takes the smallest left and top and the largest right and bottom: left min(10, 100)
    // = 10, top min(20, 5) = 5, right max(30, 110) = 110, bottom max(40, 15) = 40; the repeated
    // rectangle adds nothing.
    RunWhenIdle([window] {
        RECT first{10, 20, 30, 40};
        RECT second{100, 5, 110, 15};
        InvalidateRect(window, &first, FALSE);
        InvalidateRect(window, &second, FALSE);
        InvalidateRect(window, &second, FALSE);
    });
    RunWhenIdle([window] { DestroyWindow(window); });
    RunMessageLoop();
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted[0].left, 10);
    EXPECT_EQ(painted[0].top, 5);
    EXPECT_EQ(painted[0].right, 110);
    EXPECT_EQ(painted[0].bottom, 40);
}

// Neither window is shown, so invalidating them, even with erase set, gives no WM_PAINT; the child
// gets WM_DESTROY along with its parent, while the hidden top-level window is never destroyed.
TEST_F(MessageTest, OnlyShownWindowsArePainted) {
    HWND window = StartProgram();
    HWND hiddenChild = CreateChild(window, 0, 0, 320, 240);
    HWND hiddenTopLevel = CreateMainWindow();
    RunWhenIdle([=] {
        InvalidateRect(hiddenTopLevel, nullptr, TRUE);
        InvalidateRect(hiddenChild, nullptr, TRUE);
    });
    RunWhenIdle([window] { DestroyWindow(window); });
    RunMessageLoop();
    EXPECT_EQ(MessagesTo(hiddenChild), (std::vector<UINT>{WM_CREATE, WM_DESTROY}));
    EXPECT_EQ(MessagesTo(hiddenTopLevel), (std::vector<UINT>{WM_CREATE}));
}

TEST_F(MessageTest, QuitEndsTheLoopWithItsCode) {
    StartProgram();
    RunWhenIdle([] { PostQuitMessage(42); });
    MSG message;
    // GetMessageA returns 0 for WM_QUIT, and the message carries the code in wParam and no window.
    EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), 0);
    EXPECT_EQ(message.message, UINT(WM_QUIT));
    EXPECT_EQ(message.wParam, 42u);
    EXPECT_EQ(message.hwnd, nullptr);
}

TEST_F(MessageTest, MessagesForADestroyedWindowAreDropped) {
    HWND window = StartProgram();
    HWND other = CreateMainWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    // The posted message and the timer are set before DestroyWindow, and neither reaches the
    // window; once it is gone, posting fails and SetTimer returns 0.
    RunWhenIdle([=] {
        PostMessageA(other, WM_USER, 0, 0);
        SetTimer(other, 1, 10, nullptr);
        DestroyWindow(other);
        EXPECT_FALSE(PostMessageA(other, WM_USER, 0, 0));
        EXPECT_EQ(SetTimer(other, 2, 10, nullptr), 0u);
    });
    LetTimePass(30);
    RunWhenIdle([window] { DestroyWindow(window); });
    RunMessageLoop();
    // The WM_PAINT comes from the window being created visible.
    EXPECT_EQ(MessagesTo(other), (std::vector<UINT>{WM_CREATE, WM_PAINT, WM_DESTROY}));
}

struct Translation {
    const char* name;
    unsigned virtualKey;
    bool shifted;
    char character;
    friend void PrintTo(const Translation& c, std::ostream* out) { *out << c.name; }
};

class TranslationTest : public MessageTest, public ::testing::WithParamInterface<Translation> {};

TEST_P(TranslationTest, AKeyPressTypesItsCharacter) {
    HWND window = StartProgram();
    Translation translation = GetParam();
    // Chooses the press helper according to whether the case needs shift.
    translation.shifted ? PressShiftedKey(translation.virtualKey)
                        : PressKey(translation.virtualKey);
    RunWhenIdle([window] { DestroyWindow(window); });
    RunMessageLoop();
    std::vector<WPARAM> characters;
    for (const Logged& entry : logged) {
        if (entry.message == WM_CHAR) {
            characters.push_back(entry.wParam);
        }
    }
    // Exactly one WM_CHAR is expected per press; the unsigned char cast keeps the expected value
    // non-negative for any char.
    EXPECT_EQ(characters, std::vector<WPARAM>{static_cast<unsigned char>(translation.character)});
}

INSTANTIATE_TEST_SUITE_P(UsLayout, TranslationTest,
                         ::testing::Values(Translation{"Space", VK_SPACE, false, ' '},
                                           Translation{"A", 'A', false, 'a'},
                                           Translation{"ShiftZ", 'Z', true, 'Z'},
                                           Translation{"Seven", '7', false, '7'},
                                           Translation{"ShiftSeven", '7', true, '&'},
                                           Translation{"Return", VK_RETURN, false, '\r'},
                                           Translation{"Escape", VK_ESCAPE, false, '\x1B'},
                                           Translation{"Backspace", VK_BACK, false, '\b'},
                                           Translation{"Tab", VK_TAB, false, '\t'}),
                         morvala::fixtures::CaseName());

TEST_F(MessageTest, KeyMessagesCarryRepeatCountScanCodeAndKeyState) {
    HWND window = StartProgram();
    PressKey(VK_SPACE, 1);
    RunWhenIdle([window] { DestroyWindow(window); });
    RunMessageLoop();
    // Win32 key lParam fields: the repeat count in the low 16 bits, the scan code from bit 16, the
    // previous key state in bit 30 and the transition state in bit 31.
    constexpr LPARAM kSpaceScanCode = LPARAM(0x39) << 16;
    constexpr LPARAM kWasDown = LPARAM(1) << 30;
    constexpr LPARAM kReleased = LPARAM(1) << 31;
    std::vector<std::pair<UINT, LPARAM>> keys;
    for (const Logged& entry : logged) {
        // WM_DESTROY is left out so only the key messages are compared.
        if (entry.message != WM_DESTROY) {
            keys.push_back({entry.message, entry.lParam});
        }
    }
    // The first WM_KEYDOWN has bit 30 clear, the repeat has it set, and WM_KEYUP sets both 30 and
    // 31; each WM_CHAR copies the lParam of its key-down.
    EXPECT_EQ(keys, (std::vector<std::pair<UINT, LPARAM>>{
                        {WM_KEYDOWN, 1 | kSpaceScanCode},
                        {WM_CHAR, 1 | kSpaceScanCode},
                        {WM_KEYDOWN, 1 | kSpaceScanCode | kWasDown},
                        {WM_CHAR, 1 | kSpaceScanCode | kWasDown},
                        {WM_KEYUP, 1 | kSpaceScanCode | kWasDown | kReleased},
                    }));
}

// The character '1' is expected to reach the most recently shown window; after it is hidden, '2'
// is expected to reach the first.
TEST_F(MessageTest, KeysGoToTheMostRecentlyShownWindow) {
    HWND first = StartProgram();
    HWND second = CreateMainWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    TypeCharacter('1');
    RunWhenIdle([second] { ShowWindow(second, SW_HIDE); });
    TypeCharacter('2');
    RunWhenIdle([first] { DestroyWindow(first); });
    RunMessageLoop();
    EXPECT_EQ(MessagesTo(second), (std::vector<UINT>{WM_CREATE, WM_PAINT, WM_CHAR}));
    EXPECT_EQ(MessagesTo(first), (std::vector<UINT>{WM_CHAR, WM_DESTROY}));
}

TEST_F(MessageTest, DispatchCallsTheProcedureOrTheTimersOwnProcedure) {
    HWND window = StartProgram();
    // Static, because a lambda that converts to TIMERPROC may not capture.
    static std::vector<UINT_PTR> timerCalls;
    timerCalls.clear();
    TIMERPROC onTimer = [](HWND, UINT message, UINT_PTR id, DWORD) {
        EXPECT_EQ(message, UINT(WM_TIMER));
        timerCalls.push_back(id);
    };
    // A timer with no window and its own procedure is dispatched to onTimer, so the window
    // procedure logs nothing for it.
    UINT_PTR threadTimer = SetTimer(nullptr, 0, 10, onTimer);
    EXPECT_NE(threadTimer, 0u);
    LetTimePass(10);
    RunWhenIdle([=] {
        KillTimer(nullptr, threadTimer);
        DestroyWindow(window);
    });
    RunMessageLoop();
    EXPECT_EQ(timerCalls, std::vector<UINT_PTR>{threadTimer});
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_DESTROY}));

    // The message is built by hand and never queued; dispatching it is expected to return the
    // procedure's result, 5 + 1 = 6.
    MSG message{};
    message.hwnd = CreateMainWindow();
    message.message = WM_USER;
    message.wParam = 5;
    handlers[WM_USER] = [](HWND, WPARAM wParam, LPARAM) -> LRESULT { return LRESULT(wParam) + 1; };
    EXPECT_EQ(DispatchMessageA(&message), 6);
}

TEST_F(MessageTest, WaitingWithAnEmptyScriptEndsTheTestLoudly) {
    StartProgram();
    // With no quit message and nothing left in the script, waiting is expected to end the process
    // with this message rather than hang.
    EXPECT_DEATH(RunMessageLoop(), "morvala headless display: the scripted input ran out");
}

TEST_F(MessageTest, ScriptedInputWithNoWindowShownEndsTheTestLoudly) {
    // Scripted input with no window shown has nowhere to go, and the test expects the process to
    // die.
    TypeCharacter('a');
    EXPECT_DEATH(RunMessageLoop(), "no window is shown");
}

}  // namespace

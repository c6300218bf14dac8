// The displays: the real one's scale factor, and message boxes.
#include <gtest/gtest.h>

#include "platform/drivers/display_scale.h"
#include "tests/named_cases.h"
#include "tests/win32_test_support.h"

namespace {

// One scale case: the requested factor as text (nullptr when none is asked for), the display's
// dots per inch, and the whole factor expected. PrintTo gives googletest the case's name.
struct ScaleCase {
    const char* name;
    const char* requested;
    float dotsPerInch;
    int scale;
    friend void PrintTo(const ScaleCase& c, std::ostream* out) { *out << c.name; }
};

class ScaleTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleTest, IsAWholeFactorFromTheRequestOrTheDensity) {
    ScaleCase scaleCase = GetParam();
    EXPECT_EQ(morvala::drivers::PresentationScale(scaleCase.requested, scaleCase.dotsPerInch),
              scaleCase.scale);
}

// As the cases show, without a usable request the density decides: 0 and 144 give 1, 168 and 192
// give 2, 288 gives 3, and 2000 gives 8. An empty request counts as none, and a whole number from
// 1 to 8 overrides the density, as "3" at 96 does.
INSTANTIATE_TEST_SUITE_P(
    Densities, ScaleTest,
    ::testing::Values(ScaleCase{"DensityUnknown", nullptr, 0, 1}, ScaleCase{"At96", nullptr, 96, 1},
                      ScaleCase{"At144", nullptr, 144, 1}, ScaleCase{"At168", nullptr, 168, 2},
                      ScaleCase{"At192", nullptr, 192, 2}, ScaleCase{"At288", nullptr, 288, 3},
                      ScaleCase{"At2000", nullptr, 2000, 8}, ScaleCase{"EmptyAt192", "", 192, 2},
                      ScaleCase{"Asks3At96", "3", 96, 3}, ScaleCase{"Asks1At192", "1", 192, 1},
                      // Not a whole number from 1 to 8: the density rules.
                      ScaleCase{"Asks0At192", "0", 192, 2}, ScaleCase{"Asks9At96", "9", 96, 1},
                      ScaleCase{"Asks2xAt96", "2x", 96, 1},
                      ScaleCase{"AsksMinus2At96", "-2", 96, 1}),
    morvala::fixtures::CaseName());

class MessageBoxTest : public win32_test::SubsetTest {};

// Every box returns IDOK at once and also prints one line to stderr. The box with a null caption
// still prints under Error.
TEST_F(MessageBoxTest, IsShownModallyAndAlsoWrittenToStderr) {
    HWND owner = CreateMainWindow();
    HWND child = CreateChild(owner, 0, 0, 320, 240);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(owner, "Error: cannot connect to camera!", "Error", MB_ICONERROR), IDOK);
    EXPECT_EQ(MessageBoxA(child, "second", "Note", MB_OK), IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, "no owner", nullptr, MB_OK), IDOK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error: cannot connect to camera!\n"
              "Note: second\n"
              "Error: no owner\n");
    // MessageBoxesShown lists the boxes in the order they were shown, with the owner, caption,
    // text and type each was given, except that a child owner is recorded as its top-level window.
    std::vector<morvala::testkit::ShownMessageBox> boxes = morvala::testkit::MessageBoxesShown();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].owner, owner);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].text, "Error: cannot connect to camera!");
    EXPECT_EQ(boxes[0].type, UINT(MB_ICONERROR));
    EXPECT_EQ(boxes[1].owner, owner);  // a child's box belongs to its top-level window
    EXPECT_EQ(boxes[2].owner, nullptr);
}

TEST_F(MessageBoxTest, StderrNamesTheCaptionOnlyWhenTheTextDoesNotBeginWithIt) {
    struct Case {
        const char* caption;
        const char* text;
        const char* line;
    };
    // The caption is left out only when the text starts with it as a whole word, case-sensitively.
    // So "Error 7 happened" gets no prefix, while "Errors: 2" and "error: lower case" get one; an
    // empty caption prints the text alone.
    const Case cases[] = {
        {"Error", "Error: cannot set video format!", "Error: cannot set video format!"},
        {"Error", "Error", "Error"},
        {"Error", "Error 7 happened", "Error 7 happened"},
        {"Error", "Errors: 2", "Error: Errors: 2"},  // another word
        {"Error", "error: lower case", "Error: error: lower case"},
        {"Error", "cannot go on", "Error: cannot go on"},
        {"Note", "", "Note: "},
        {"", "text", "text"},
    };
    // Capture restarts for each case, so every line is checked on its own; the streamed caption
    // and text name the failing case.
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        MessageBoxA(nullptr, c.text, c.caption, MB_OK);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(c.line) + "\n")
            << c.caption << " / " << c.text;
    }
}

TEST_F(MessageBoxTest, TextsAreWindows1252) {
    ::testing::internal::CaptureStderr();
    // 0xE9 and 0x80 are Windows-1252 bytes. Stderr must show them re-encoded in UTF-8, as C3 A9
    // and E2 82 AC.
    MessageBoxA(nullptr, "caf\xE9 \x80", "Error", MB_OK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: caf\xC3\xA9 \xE2\x82\xAC\n");
}

}  // namespace

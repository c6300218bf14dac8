// The process entry and the run-time library's bounded formatter.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "platform/win32/command_line.h"
#include "tests/named_cases.h"

namespace {

// Starts a va_list over the arguments after format, hands it to vsprintf_s, then ends it before
// returning, so the tests can call the run-time formatter with plain variadic arguments and see
// its return value unchanged, including -1.
int Format(char* buffer, size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int result = vsprintf_s(buffer, size, format, arguments);
    va_end(arguments);
    return result;
}

TEST(FormatTest, WritesWithinTheBoundAndCountsTheCharacters) {
    char buffer[260];
    // The count excludes the terminating zero: "Press space 7 more times." is 25 characters.
    EXPECT_EQ(Format(buffer, 255, "Press space %d more times.", 7), 25);
    EXPECT_STREQ(buffer, "Press space 7 more times.");
    // %f always gives six fraction digits, so 4321.0625 becomes "4321.062500", 4 + 1 + 6 = 11
    // characters.
    EXPECT_EQ(Format(buffer, 255, "%f", 4321.0625), 11);
    EXPECT_STREQ(buffer, "4321.062500");
    EXPECT_EQ(Format(buffer, 255, "%f", 0.25), 8);
    EXPECT_STREQ(buffer, "0.250000");
    EXPECT_EQ(Format(buffer, 255, "%f", 1234567.0), 14);
    EXPECT_STREQ(buffer, "1234567.000000");  // no digit grouping
}

TEST(FormatTest, ATextThatDoesNotFitIsCutShortAndTerminated) {
    char buffer[8];
    // Filling every byte with 'x' first lets the check on buffer[5] show whether the formatter
    // touched anything beyond the five bytes it was given.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(Format(buffer, 5, "%s", "abcd"), 4);  // exactly fits, with its terminating zero
    EXPECT_STREQ(buffer, "abcd");
    // "abcdefgh" needs nine bytes with its zero, more than the bound of five, so the expected
    // result is -1 and the buffer still reads "abcd".
    EXPECT_EQ(Format(buffer, 5, "%s", "abcdefgh"), -1);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(buffer[5], 'x');  // nothing written past the bound
    // A null buffer and a zero size are both refused with -1.
    EXPECT_EQ(Format(nullptr, 5, "%d", 1), -1);
    EXPECT_EQ(Format(buffer, 0, "%d", 1), -1);
}

// Using snprintf before and after Format checks three things: the comma locale really is active,
// Format still writes a point, and Format leaves the process locale as it found it.
TEST(FormatTest, TheDecimalPointIsAPointInEveryLocale) {
    // A locale built for the tests, whose decimal point is a comma.
    setenv("LOCPATH", MORVALA_TEST_LOCALES, 1);
    // Stops the test if the locale cannot be loaded, since the comma checks would then mean
    // nothing.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", 3.5);
    EXPECT_STREQ(buffer, "3,50");  // the locale is really in force
    EXPECT_EQ(Format(buffer, sizeof buffer, "%f", 3.5), 8);
    EXPECT_STREQ(buffer, "3.500000");
    std::snprintf(buffer, sizeof buffer, "%.2f", 3.5);
    EXPECT_STREQ(buffer, "3,50");  // and left as it was
    // Puts the numeric locale back to "C" so later tests in the same process run unaffected.
    std::setlocale(LC_NUMERIC, "C");
}

// One argv with its program name first and the tail expected from it; name labels the case through
// PrintTo and CaseName.
struct TailCase {
    const char* name;
    std::vector<const char*> argv;
    const char* tail;
    friend void PrintTo(const TailCase& c, std::ostream* out) { *out << c.name; }
};

class CommandTailTest : public ::testing::TestWithParam<TailCase> {};

TEST_P(CommandTailTest, IsTheArgumentsAfterTheProgramsName) {
    const TailCase& tailCase = GetParam();
    // The cases expect the arguments after argv[0] joined by single spaces, with an argument
    // containing a space or tab, or an empty one, wrapped in double quotes.
    EXPECT_EQ(morvala::win32::CommandTail(int(tailCase.argv.size()), tailCase.argv.data()),
              tailCase.tail);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandTailTest,
    ::testing::Values(TailCase{"NoArguments", {"morvala"}, ""},
                      TailCase{"OneArgument", {"morvala", "-x"}, "-x"},
                      TailCase{"TwoArguments", {"morvala", "a", "b"}, "a b"},
                      TailCase{
                          "ArgumentWithASpace", {"morvala", "two words", "c"}, "\"two words\" c"},
                      TailCase{"ArgumentWithATab", {"morvala", "tab\there"}, "\"tab\there\""},
                      TailCase{"EmptyArgument", {"morvala", ""}, "\"\""}),
    morvala::fixtures::CaseName());

struct ProbeRun {
    std::string output;
    int exitCode;
};

// Runs the probe through the shell with the given variable assignments before it, gathers all it
// prints, and reports an exit code of -1 when popen fails or the probe did not exit normally.
ProbeRun RunProbe(const std::string& environment, const std::string& arguments) {
    // Joining string literals with the macro needs MORVALA_ENTRY_PROBE to expand to a string
    // literal.
    std::string command = environment + " " MORVALA_ENTRY_PROBE " " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    ProbeRun run{"", -1};
    if (pipe == nullptr) {
        return run;
    }
    char chunk[256];
    // fgets returns at most 255 characters per call, so a longer line arrives in pieces that are
    // appended in order.
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) {
        run.output += chunk;
    }
    int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(EntryTest, MainCallsWinMainAndExitsWithItsResult) {
    // The shell's single quotes make 'two words' one argument, which the command line shows again
    // in double quotes.
    ProbeRun run = RunProbe("", "alpha 'two words'");
    EXPECT_EQ(run.output,
              "instance given\n"
              "previous instance null\n"
              "command line [alpha \"two words\"]\n"
              "show command 10\n"
              "one and a half 1.5\n");
    // The expected exit code is the command line's length: "alpha" (5), a space (1) and "\"two
    // words\"" (11) make 17.
    EXPECT_EQ(run.exitCode, int(std::strlen("alpha \"two words\"")));
    // No arguments give an empty command line, so the expected exit code is 0.
    EXPECT_EQ(RunProbe("", "").exitCode, 0);
}

TEST(EntryTest, TheProgramRunsInTheCLocaleWhateverTheEnvironmentSays) {
    // Names a comma-decimal locale in LC_ALL and LANG; the probe is still expected to print 1.5
    // with a point.
    ProbeRun run =
        RunProbe("LOCPATH=" MORVALA_TEST_LOCALES " LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8", "");
    EXPECT_NE(run.output.find("one and a half 1.5\n"), std::string::npos) << run.output;
}

}  // namespace

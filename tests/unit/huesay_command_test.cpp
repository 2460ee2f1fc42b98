// The command's modes against a stand-in console that records every call in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "help_text.h"
#include "huesay_command.h"

namespace huesay {
namespace {

// Keeps the attribute as a real console would, so a get after a set returns the new value, and
// logs each call as text. Tests can therefore check the final state, the joined output or the
// exact order of calls.
class RecordingConsole final : public Console {
public:
    explicit RecordingConsole(std::uint16_t attribute) : attribute_(attribute) {}

    std::uint16_t getAttribute() override {
        calls.push_back("get");
        return attribute_;
    }
    void setAttribute(std::uint16_t attribute) override {
        char text[16];
        // %X prints upper case without padding, so 0x1F is logged as "set 1F" and 0 as "set 0".
        // The longest text, "set FFFF", fits the buffer easily.
        std::snprintf(text, sizeof text, "set %X", static_cast<unsigned>(attribute));
        calls.push_back(text);
        attribute_ = attribute;
    }
    void write(const char* bytes, std::size_t length) override {
        calls.push_back("write " + std::string(bytes, length));
        // Output is joined across writes, so tests that compare it do not depend on how many calls
        // the command uses.
        output.append(bytes, length);
    }
    void flush() override { calls.push_back("flush"); }

    std::uint16_t attribute() const { return attribute_; }

    std::vector<std::string> calls;
    std::string output;

private:
    std::uint16_t attribute_;
};

const std::string kHelp = kHelpText;

// Passes the arguments without a program name. For {} the count is 0 and data() may be null, so
// the command must look at the count before it reads the array.
int run(RecordingConsole& console, std::vector<const char*> arguments) {
    return runHuesay(static_cast<int>(arguments.size()), arguments.data(), console);
}

// With no arguments the attribute is shown padded to two digits but never cut: 7 gives "07" and
// 1F7 gives all three digits.
TEST(HuesayShow, WritesAtLeastTwoUpperCaseDigitsAndNoLineBreak) {
    const std::vector<std::pair<std::uint16_t, std::string>> cases = {{0x0, "00"},    {0x7, "07"},     {0xF, "0F"},
                                                                      {0x10, "10"},   {0x1F, "1F"},    {0xF0, "F0"},
                                                                      {0x1F7, "1F7"}, {0xFFFF, "FFFF"}};
    for (const auto& [attribute, shown] : cases) {
        RecordingConsole console(attribute);
        EXPECT_EQ(run(console, {}), 0);
        EXPECT_EQ(console.output, shown);
        EXPECT_EQ(console.attribute(), attribute);
    }
}

TEST(HuesaySet, SetsTheConvertedAttributeAndWritesNothing) {
    for (const auto& [text, expected] : std::vector<std::pair<const char*, std::uint16_t>>{
             {"1F", 0x1F}, {"1f", 0x1F}, {"aA", 0xAA}, {"1F7", 0x1F7}, {"10000", 0x0}, {"80000000", 0xFFFF}}) {
        // The starting value 07 differs from each expected one, so a command that set nothing
        // would fail.
        RecordingConsole console(0x07);
        EXPECT_EQ(run(console, {text}), 0);
        EXPECT_EQ(console.output, "") << text;
        EXPECT_EQ(console.attribute(), expected) << text;
    }
}

// Help follows from a bad attribute text, with or without a message, and from three or more
// arguments even when the first is valid, as in "1F", "two", "words". The command returns 0 here
// as well.
TEST(HuesayHelp, EveryMisuseWritesTheHelpTextAndLeavesTheAttribute) {
    const std::vector<std::vector<const char*>> misuses = {{"/?"},
                                                           {"/?extra"},
                                                           {"/x"},
                                                           {"AA"},
                                                           {"00"},
                                                           {"7"},
                                                           {""},
                                                           {"1G"},
                                                           {"0x1F"},
                                                           {"/?", "message"},
                                                           {"AA", "message"},
                                                           {"", "message"},
                                                           {"1F", "two", "words"},
                                                           {"a", "b", "c", "d"}};
    for (const auto& arguments : misuses) {
        RecordingConsole console(0x2E);
        EXPECT_EQ(run(console, arguments), 0);
        EXPECT_EQ(console.output, kHelp) << arguments.size() << " arguments, first \"" << arguments[0] << '"';
        EXPECT_EQ(console.attribute(), 0x2E);
        for (const std::string& call : console.calls) {
            // The final attribute alone would not reveal a set that was undone afterwards, so the
            // log is searched. Searching back from position 0 matches only at the start of an
            // entry, so the word "set" inside the written help text does not count.
            EXPECT_EQ(call.rfind("set", 0), std::string::npos) << "attribute was set: " << call;
        }
    }
}

// The old attribute must be read before the new one is set, or there is nothing to restore. The
// first flush comes before the restore so that buffered text leaves while 2E is still in force,
// not in the old colours.
TEST(HuesayEcho, SavesSetsWritesFlushesThenRestores) {
    RecordingConsole console(0x1F);
    EXPECT_EQ(run(console, {"2E", "hi"}), 0);
    const std::vector<std::string> expected = {"get", "set 2E", "write hi", "flush", "set 1F", "flush"};
    EXPECT_EQ(console.calls, expected);
    EXPECT_EQ(console.attribute(), 0x1F);
}

// The message is data: percent signs are not format specifiers, "/?" in second place does not ask
// for help, and an empty message is still an echo rather than a misuse. The last case is a
// three-byte UTF-8 character, which must pass through unchanged.
TEST(HuesayEcho, MessageIsWrittenLiterallyWhateverItHolds) {
    for (const char* message : {"100% done %s %n", "/?", "", "tab\there\nline", "\xe2\x82\xac"}) {
        RecordingConsole console(0x07);
        EXPECT_EQ(run(console, {"1F", message}), 0);
        EXPECT_EQ(console.output, message);
        EXPECT_EQ(console.attribute(), 0x07);
    }
}

}  // namespace
}  // namespace huesay

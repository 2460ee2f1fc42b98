// How attributes show on a terminal, and the record kept for it.
#include <gtest/gtest.h>

#include <string>

#include "terminal_colors.h"
#include "terminal_record.h"

namespace huesay {
namespace {

std::string sequenceFor(std::uint16_t attribute) {
    char sequence[kSgrSequenceCapacity];
    const std::size_t length = makeSgrSequence(attribute, sequence);
    return {sequence, length};
}

TEST(TerminalColors, AttributesMapToSgrSequences) {
    const std::vector<std::pair<std::uint16_t, std::string>> cases = {
        {0x07, "\x1b[0m"},                // the console default: the terminal's own colours
        {0x1F, "\x1b[0;97;44m"},          // bright white on blue
        {0x2E, "\x1b[0;93;42m"},          // yellow on green
        {0x00, "\x1b[0;30;40m"},          // black on black is a real choice, not the default
        {0x70, "\x1b[0;30;47m"},          // grey background
        {0x0C, "\x1b[0;91;40m"},          // bright red: red is bit 2
        {0x41, "\x1b[0;34;41m"},          // blue on red
        {0x86, "\x1b[0;33;100m"},         // bright black background, brown foreground
        {0x0107, "\x1b[0;37;40m"},        // high bits make it other than the default
        {0x4007, "\x1b[0;37;40;7m"},      // reverse video
        {0x8000, "\x1b[0;30;40;4m"},      // underscore
        {0xFFFF, "\x1b[0;97;107;7;4m"}};  // everything
    for (const auto& [attribute, expected] : cases) {
        EXPECT_EQ(sequenceFor(attribute), expected) << std::hex << attribute;
    }
}

TEST(TerminalRecord, WellFormedRecordsRoundTripAndAnythingElseIsNone) {
    for (unsigned attribute : {0x0U, 0x7U, 0x1FU, 0x1F7U, 0xFFFFU}) {
        char record[kRecordLength];
        formatRecord(static_cast<std::uint16_t>(attribute), record);
        EXPECT_EQ(parseRecord(record, sizeof record), std::optional<std::uint16_t>(attribute));
    }
    for (const std::string& bad :
         {std::string(""), std::string("001F"), std::string("001F\n\n"), std::string("001f\n"), std::string("0x1F\n"),
          std::string("001F "), std::string("\0\0\0\0\n", 5), std::string("-01F\n")}) {
        EXPECT_EQ(parseRecord(bad.data(), bad.size()), std::nullopt) << '"' << bad << '"';
    }
}

}  // namespace
}  // namespace huesay

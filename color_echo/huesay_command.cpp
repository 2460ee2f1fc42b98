/*
 * Picks an action by argument count and carries it out entirely through the Console passed in.
 * Anything unacceptable ends in the help text, with the attribute left untouched, and one final
 * flush covers whatever was written.
 */
#include "huesay_command.h"

#include <cstdio>
#include <cstring>

#include "attribute_text.h"
#include "help_text.h"

namespace huesay {
namespace {

void writeText(Console& console, const char* text) { console.write(text, std::strlen(text)); }

// Upper-case hexadecimal, at least two digits, no line break.
void showAttribute(Console& console) {
    const std::uint16_t attribute = console.getAttribute();
    char digits[8] = {};
    // 7 prints as "07", 0x1F as "1F" and 0x4007 as "4007"; four digits at most, well within the
    // buffer.
    std::snprintf(digits, sizeof digits, attribute <= 15 ? "0%X" : "%X", static_cast<unsigned>(attribute));
    writeText(console, digits);
}

// The second character is read only after a slash, so an empty text is not overrun.
bool isHelpRequest(const char* text) { return text[0] == '/' && text[1] == '?'; }

void setAttribute(Console& console, const char* attributeText) {
    if (isHelpRequest(attributeText) || isBadAttributeText(attributeText)) {
        printHelp(console);
        return;
    }
    console.setAttribute(convertAttributeText(attributeText));
}

// The message is written byte for byte and has reached the console before the previous
// attribute is put back.
void echoMessage(Console& console, const char* attributeText, const char* message) {
    if (isBadAttributeText(attributeText)) {
        printHelp(console);
        return;
    }
    // Must be read before the new attribute is set, or there would be nothing to restore.
    const std::uint16_t previous = console.getAttribute();
    console.setAttribute(convertAttributeText(attributeText));
    writeText(console, message);
    console.flush();
    console.setAttribute(previous);
}

}  // namespace

void printHelp(Console& console) { writeText(console, kHelpText); }

int runHuesay(int argumentCount, const char* const* arguments, Console& console) {
    switch (argumentCount) {
        case 0: showAttribute(console); break;
        case 1: setAttribute(console, arguments[0]); break;
        case 2: echoMessage(console, arguments[0], arguments[1]); break;
        // Also takes a negative count, which an empty argv would produce.
        default: printHelp(console); break;
    }
    console.flush();
    return 0;
}

}  // namespace huesay

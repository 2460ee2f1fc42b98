#include "command_line.h"

#include <utility>

#include "conversion.h"
#include "item_scanning.h"
#include "messages.h"
#include "mode_argument.h"
#include "platform_files.h"

namespace tilvex {
namespace {

// The message of the first invalid part of the two formats, in the order input bits
// per pixel, input layout, output bits per pixel, output layout; null when all are valid.
// A format named whole (nes, planes:0;1) has nothing left to check.
const char* formatFailure(const FormatRequest& input, const FormatRequest& output) {
    if (!isNamedWhole(input) && !isValidBpp(input.bitsPerPixel)) {
        return message::kInvalidInputBpp;
    }
    if (!isNamedWhole(input) && !isValidLayout(input.layout)) {
        return message::kInvalidInputLayout;
    }
    if (!isNamedWhole(output) && !isValidBpp(output.bitsPerPixel)) {
        return message::kInvalidOutputBpp;
    }
    if (!isNamedWhole(output) && !isValidLayout(output.layout)) {
        return message::kInvalidOutputLayout;
    }
    return nullptr;
}

int fail(std::FILE* messages, const char* text) {
    writeMessage(messages, text);
    return 1;
}

}  // namespace

int runCommandLine(int argumentCount, const char* const* arguments, std::FILE* messages) {
    const FormatRequest input = parseModeArgument(arguments[0]);
    const FormatRequest output = parseModeArgument(arguments[1]);
    if (const char* failure = formatFailure(input, output)) {
        return fail(messages, failure);
    }

    const char* inputName = arguments[2];
    const char* outputName = arguments[3];
    FileHandle inputFile = openInputFile(inputName);
    // The conversion empties the output: it must not be the input.
    if (inputFile.isOpen() && isSameFile(inputFile, outputName)) {
        return fail(messages, message::kSameFile);
    }
    FileHandle outputFile = openOutputFile(outputName);
    if (!inputFile.isOpen() || !outputFile.isOpen()) {
        return fail(messages, message::kCouldNotOpen);
    }

    ConversionSettings settings{*requestedFormat(input), *requestedFormat(output), std::move(inputFile),
                                std::move(outputFile)};
    if (argumentCount == 5) {
        TextSource offsetText(arguments[4]);
        settings.colorOffset = scanHexNumber(offsetText).value;
    }
    return runConversion(settings, messages);
}

}  // namespace tilvex

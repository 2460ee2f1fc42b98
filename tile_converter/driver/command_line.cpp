#include "command_line.h"

#include "conversion.h"
#include "item_scanning.h"
#include "messages.h"
#include "mode_argument.h"
#include "platform_files.h"

namespace tilvex {
namespace {

// The message of the first invalid part of the two formats, in the order input bits
// per pixel, input layout, output bits per pixel, output layout; null when all are valid.
const char* formatFailure(TileFormat input, TileFormat output) {
    if (!isValidBpp(input.bitsPerPixel)) {
        return message::kInvalidInputBpp;
    }
    if (!isValidLayout(input.layout)) {
        return message::kInvalidInputLayout;
    }
    if (!isValidBpp(output.bitsPerPixel)) {
        return message::kInvalidOutputBpp;
    }
    if (!isValidLayout(output.layout)) {
        return message::kInvalidOutputLayout;
    }
    return nullptr;
}

int fail(ConversionSettings& settings, std::FILE* messages, const char* text) {
    closeStreams(settings);
    writeMessage(messages, text);
    return 1;
}

}  // namespace

int runCommandLine(int argumentCount, const char* const* arguments, std::FILE* messages) {
    ConversionSettings settings;
    settings.inputFormat = parseModeArgument(arguments[0]);
    settings.outputFormat = parseModeArgument(arguments[1]);
    if (const char* failure = formatFailure(settings.inputFormat, settings.outputFormat)) {
        return fail(settings, messages, failure);
    }

    const char* inputName = arguments[2];
    const char* outputName = arguments[3];
    settings.inputFile = openInputFile(inputName);
    // The conversion empties the output: it must not be the input.
    if (settings.inputFile != nullptr && isSameFile(settings.inputFile, outputName)) {
        return fail(settings, messages, message::kSameFile);
    }
    settings.outputFile = openOutputFile(outputName);
    if (settings.inputFile == nullptr || settings.outputFile == nullptr) {
        return fail(settings, messages, message::kCouldNotOpen);
    }

    if (argumentCount == 5) {
        TextSource offsetText(arguments[4]);
        settings.colorOffset = scanHexNumber(offsetText).value;
    }
    return runConversion(settings, messages);
}

}  // namespace tilvex

#include "prompt_settings.h"

#include <utility>

#include "answer_source.h"
#include "conversion.h"
#include "messages.h"
#include "platform_files.h"

namespace tilvex {
namespace {

// One byte more than the longest file name the dialogue takes.
constexpr std::size_t kFileNameBufferSize = 256;

struct Dialogue {
    AnswerSource answers;
    std::FILE* screen;
};

// Shows the prompt (flushed, so that it is on the screen before the answer is awaited).
void ask(Dialogue& dialogue, const char* prompt) { writeMessage(dialogue.screen, prompt); }

std::optional<ConversionSettings> fail(Dialogue& dialogue, const char* text) {
    writeMessage(dialogue.screen, text);
    return std::nullopt;
}

// A number answer that is no number, or does not fit in 32 bits, is invalid.
bool askNumber(Dialogue& dialogue, const char* prompt, std::int32_t& answer) {
    ask(dialogue, prompt);
    const ScannedDecimalNumber number = scanDecimalNumber(dialogue.answers);
    answer = number.value;
    return number.found && number.fits;
}

bool askBpp(Dialogue& dialogue, const char* prompt, std::int32_t& bitsPerPixel) {
    return askNumber(dialogue, prompt, bitsPerPixel) && isValidBpp(bitsPerPixel);
}

bool askLayout(Dialogue& dialogue, const char* prompt, std::uint32_t& layout) {
    std::int32_t answer = 0;
    if (!askNumber(dialogue, prompt, answer)) {
        return false;
    }
    layout = static_cast<std::uint32_t>(answer);
    return isValidLayout(layout);
}

// Reads one file name into the buffer; false when no name came or the name is too long
// for the buffer (nothing is then opened under a cut name).
bool askFileName(Dialogue& dialogue, const char* prompt, char* fileNameBuffer) {
    ask(dialogue, prompt);
    return scanWord(dialogue.answers, fileNameBuffer, kFileNameBufferSize) == ScannedWord::Read;
}

}  // namespace

std::optional<ConversionSettings> promptSettings(std::FILE* answers, std::FILE* screen) {
    Dialogue dialogue{AnswerSource(answers), screen};
    FormatRequest input;
    FormatRequest output;
    if (!askBpp(dialogue, message::kInputBppPrompt, input.bitsPerPixel)) {
        return fail(dialogue, message::kInvalidBpp);
    }
    if (!askLayout(dialogue, message::kInputLayoutPrompt, input.layout)) {
        return fail(dialogue, message::kInvalidLayout);
    }
    if (!askBpp(dialogue, message::kOutputBppPrompt, output.bitsPerPixel)) {
        return fail(dialogue, message::kInvalidBpp);
    }
    if (!askLayout(dialogue, message::kOutputLayoutPrompt, output.layout)) {
        return fail(dialogue, message::kInvalidLayout);
    }

    char fileNameBuffer[kFileNameBufferSize] = {};
    FileHandle inputFile;
    if (askFileName(dialogue, message::kInputNamePrompt, fileNameBuffer)) {
        inputFile = openInputFile(fileNameBuffer);
    }
    if (!inputFile.isOpen()) {
        return fail(dialogue, message::kCouldNotOpen);
    }

    if (!askFileName(dialogue, message::kOutputNamePrompt, fileNameBuffer)) {
        return fail(dialogue, message::kCouldNotOpen);
    }
    // The conversion empties the output: it must not be the input.
    if (isSameFile(inputFile, fileNameBuffer)) {
        return fail(dialogue, message::kSameFile);
    }
    FileHandle outputFile = openOutputFile(fileNameBuffer);
    if (!outputFile.isOpen()) {
        return fail(dialogue, message::kCouldNotOpen);
    }

    ask(dialogue, message::kColorOffsetPrompt);
    const std::uint32_t colorOffset = scanHexNumber(dialogue.answers).value;
    return ConversionSettings{*requestedFormat(input), *requestedFormat(output), std::move(inputFile),
                              std::move(outputFile), colorOffset};
}

}  // namespace tilvex

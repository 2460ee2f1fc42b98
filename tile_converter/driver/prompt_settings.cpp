#include "prompt_settings.h"

#include "answer_source.h"
#include "conversion.h"
#include "messages.h"
#include "platform_files.h"

namespace tilvex {
namespace {

constexpr char kInputBppPrompt[] = "Enter input BPP (2, 3, 4, or 8): ";
constexpr char kInputLayoutPrompt[] = "Enter input BPP format (0 for planar, 1 for linear): ";
constexpr char kOutputBppPrompt[] = "Enter output BPP (2, 3, 4, or 8): ";
constexpr char kOutputLayoutPrompt[] = "Enter output BPP format (0 for planar, 1 for linear): ";
constexpr char kInputNamePrompt[] = "Enter input filename: ";
constexpr char kOutputNamePrompt[] = "Enter output filename: ";
constexpr char kColorOffsetPrompt[] = "Enter color offset in hex (if you don't know what this is, enter 0): ";

// One byte more than the longest file name the dialogue takes.
constexpr std::size_t kFileNameBufferSize = 256;

struct Dialogue {
    AnswerSource answers;
    std::FILE* screen;
};

// Shows the prompt (flushed, so that it is on the screen before the answer is awaited).
void ask(Dialogue& dialogue, const char* prompt) { writeMessage(dialogue.screen, prompt); }

bool fail(Dialogue& dialogue, ConversionSettings& settings, const char* text) {
    closeStreams(settings);
    writeMessage(dialogue.screen, text);
    return false;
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

bool promptSettings(ConversionSettings& settings, std::FILE* answers, std::FILE* screen) {
    Dialogue dialogue{AnswerSource(answers), screen};
    if (!askBpp(dialogue, kInputBppPrompt, settings.inputFormat.bitsPerPixel)) {
        return fail(dialogue, settings, message::kInvalidBpp);
    }
    if (!askLayout(dialogue, kInputLayoutPrompt, settings.inputFormat.layout)) {
        return fail(dialogue, settings, message::kInvalidLayout);
    }
    if (!askBpp(dialogue, kOutputBppPrompt, settings.outputFormat.bitsPerPixel)) {
        return fail(dialogue, settings, message::kInvalidBpp);
    }
    if (!askLayout(dialogue, kOutputLayoutPrompt, settings.outputFormat.layout)) {
        return fail(dialogue, settings, message::kInvalidLayout);
    }

    char fileNameBuffer[kFileNameBufferSize] = {};
    if (askFileName(dialogue, kInputNamePrompt, fileNameBuffer)) {
        settings.inputFile = openInputFile(fileNameBuffer);
    }
    if (settings.inputFile == nullptr) {
        return fail(dialogue, settings, message::kCouldNotOpen);
    }

    if (!askFileName(dialogue, kOutputNamePrompt, fileNameBuffer)) {
        return fail(dialogue, settings, message::kCouldNotOpen);
    }
    // The conversion empties the output: it must not be the input.
    if (isSameFile(settings.inputFile, fileNameBuffer)) {
        return fail(dialogue, settings, message::kSameFile);
    }
    settings.outputFile = openOutputFile(fileNameBuffer);
    if (settings.outputFile == nullptr) {
        return fail(dialogue, settings, message::kCouldNotOpen);
    }

    ask(dialogue, kColorOffsetPrompt);
    settings.colorOffset = scanHexNumber(dialogue.answers).value;
    return true;
}

}  // namespace tilvex

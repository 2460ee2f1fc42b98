#include "conversion.h"

#include <optional>

#include "messages.h"
#include "output_space.h"
#include "platform_files.h"

namespace tilvex {

void writeMessage(std::FILE* messages, const char* text) {
    std::fputs(text, messages);
    std::fflush(messages);
}

int runConversion(ConversionSettings& settings, std::FILE* messages) {
    if (settings.colorOffset > 255) {
        writeMessage(messages, message::kInvalidColorOffset);
        return 1;
    }
    // A folder as input opens but cannot be read, which is known now. Every other check has
    // passed: only now is an existing output's old content given up.
    ConversionOutcome outcome = ConversionOutcome::WriteFailed;
    OutputSpace space;
    if (isFolder(settings.inputFile)) {
        outcome = ConversionOutcome::ReadFailed;
    } else if (emptyOutputFile(settings.outputFile)) {
        // The converter holds its blocks and chunks (about 2 MiB): static storage, not the
        // stack, which a small stack limit or a memory checker would not give it.
        static std::optional<StreamConverter> converter;
        converter.emplace(settings.inputFormat, settings.outputFormat, static_cast<std::uint8_t>(settings.colorOffset));
        space.reserve(settings.inputFile, settings.outputFile, settings.inputFormat.tileBytes(),
                      settings.outputFormat.tileBytes());
        WriteFailure writeFailure;
        FileSource source(settings.inputFile, writeFailure);
        FileSink file(settings.outputFile, writeFailure);
        GuardedSink sink(file);
        outcome = converter->convert(source, sink);
    }
    space.release();
    settings.inputFile.close();
    // Closing can report a write that the system held back: a failed write too.
    const bool closed = settings.outputFile.close();

    if (outcome == ConversionOutcome::ReadFailed) {
        writeMessage(messages, message::kCouldNotRead);
        return 1;
    }
    if (outcome == ConversionOutcome::WriteFailed || !closed) {
        writeMessage(messages, message::kCouldNotWrite);
        return 1;
    }
    return 0;
}

}  // namespace tilvex

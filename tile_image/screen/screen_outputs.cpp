#include "screen/screen_outputs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "files/replacement_file.h"
#include "files/standard_streams.h"
#include "files/temporary_cleanup.h"
#include "screen/screen_report.h"

namespace tile_image {
namespace {

// The output's temporary made, written and completed: null, else why not (the temporary is
// removed with `file` and the target untouched). `writing` holds the reason of a failed write.
const char* completeOne(const PendingOutput& output, ReplacementFile& file, char (&writing)[128]) {
    std::FILE* stream = file.stream();
    if (stream == nullptr) {
        return file.failure();
    }
    if (!output.bytes.empty() &&
        std::fwrite(output.bytes.data(), 1, output.bytes.size(), stream) != output.bytes.size()) {
        std::snprintf(writing, sizeof writing, "cannot write: %s", std::strerror(errno));
        return writing;
    }
    return file.complete() ? nullptr : file.failure();
}

// "REASON; already replaced: A, B" for output `failed`, naming the file outputs of the first
// `replaced` (standard output, written last, is none of them).
void reportPlacingFailure(std::span<const PendingOutput> outputs, std::size_t failed, std::size_t replaced,
                          const char* failure, std::FILE* errors) {
    char reason[1024];
    std::snprintf(reason, sizeof reason, "%s", failure);
    const char* separator = "; already replaced:";
    for (std::size_t done = 0; done < replaced; ++done) {
        if (done == failed || isStandardOutput(outputs[done].name)) {
            continue;
        }
        const std::size_t length = std::strlen(reason);
        std::snprintf(reason + length, sizeof reason - length, "%s %s", separator, outputs[done].name);
        separator = ",";
    }
    report(errors, outputs[failed].name, reason);
}

// The output named for standard output (at most one), written once every file output is in
// place; a failure names them all.
bool writeStandardOutputLast(std::span<const PendingOutput> outputs, std::FILE* errors) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const PendingOutput& output = outputs[i];
        if (isStandardOutput(output.name) && !writeStandardOutput(output.bytes.data(), output.bytes.size())) {
            char failure[128];
            std::snprintf(failure, sizeof failure, "cannot write: %s", std::strerror(errno));
            reportPlacingFailure(outputs, i, outputs.size(), failure, errors);
            return false;
        }
    }
    return true;
}

}  // namespace

bool placeOutputs(std::span<const PendingOutput> outputs, std::FILE* errors) {
    std::vector<std::unique_ptr<ReplacementFile>> files;
    files.reserve(outputs.size());
    for (const PendingOutput& output : outputs) {
        if (isStandardOutput(output.name)) {
            files.push_back(nullptr);  // written last, as it is
            continue;
        }
        files.push_back(std::make_unique<ReplacementFile>(output.name));
        char writing[128];
        const char* failure = completeOne(output, *files.back(), writing);
        if (failure != nullptr) {
            report(errors, output.name, failure);
            return false;  // every temporary made so far is removed with its object
        }
    }
    // A stopping signal that comes while the outputs are renamed into place is acted on once
    // the last is in, so that it leaves every old output or every new one. Not where one is
    // copied into its target: a copy into a FIFO or a terminal can wait on its reader, and
    // the program must stay stoppable meanwhile.
    std::optional<StoppingSignalsHeld> held;
    if (std::all_of(files.begin(), files.end(), [](const auto& file) { return !file || file->placedByRename(); })) {
        held.emplace();
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (files[i] && !files[i]->place()) {
            reportPlacingFailure(outputs, i, i, files[i]->failure(), errors);
            return false;
        }
    }
    held.reset();
    return writeStandardOutputLast(outputs, errors);
}

}  // namespace tile_image

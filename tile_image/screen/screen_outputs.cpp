#include "screen/screen_outputs.h"

#include <cerrno>
#include <cstring>

#include "files/replacement_file.h"
#include "screen/screen_report.h"

namespace tile_image {
namespace {

bool placeOne(const PendingOutput& output) {
    ReplacementFile file(output.name);
    std::FILE* stream = file.stream();
    if (stream == nullptr) {
        return false;
    }
    if (!output.bytes.empty() &&
        std::fwrite(output.bytes.data(), 1, output.bytes.size(), stream) != output.bytes.size()) {
        return false;
    }
    return file.commit();
}

}  // namespace

bool placeOutputs(std::span<const PendingOutput> outputs, std::FILE* errors) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (placeOne(outputs[i])) {
            continue;
        }
        char reason[1024];
        std::snprintf(reason, sizeof reason, "cannot write: %s", std::strerror(errno));
        if (i > 0) {
            std::size_t length = std::strlen(reason);
            std::snprintf(reason + length, sizeof reason - length, "; already replaced:");
            for (std::size_t done = 0; done < i; ++done) {
                length = std::strlen(reason);
                std::snprintf(reason + length, sizeof reason - length, "%s %s", done == 0 ? "" : ",",
                              outputs[done].name);
            }
        }
        screenReport(errors, outputs[i].name, reason);
        return false;
    }
    return true;
}

}  // namespace tile_image

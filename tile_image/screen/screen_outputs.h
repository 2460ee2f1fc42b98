// The outputs of a screen command, each complete in memory before the first is written:
// a refusal or a failure to compute any of them leaves every file as it was. Each is then
// put in place through its own temporary (one temporary at a time, for the signal
// clean-up); a failure on the way names the outputs already replaced.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

namespace tile_image {

struct PendingOutput {
    const char* name = nullptr;
    std::vector<std::uint8_t> bytes;
};

bool placeOutputs(std::span<const PendingOutput> outputs, std::FILE* errors);

}  // namespace tile_image

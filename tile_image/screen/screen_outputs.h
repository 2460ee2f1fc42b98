// The outputs of a screen command, each complete in memory before the first is written:
// a refusal or a failure to compute any of them leaves every file as it was. Every output's
// temporary is then made, written and completed (flushed and synced) before the first is put
// in place, so that a failure up to then, a full disk among them, also leaves every file as it
// was; a failure while they are put in place names the outputs already replaced. A stopping
// signal while they are renamed into place is acted on after the last.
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

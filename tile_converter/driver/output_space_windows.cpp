// Windows: the output's space is not reserved, and the sink passes every write straight on.
#include "output_space.h"

namespace tilvex {

void OutputSpace::reserve(const FileHandle& /*input*/, const FileHandle& /*output*/, std::size_t /*inputTileBytes*/,
                          std::size_t /*outputTileBytes*/) {}

void OutputSpace::release() {}

bool GuardedSink::write(const std::uint8_t* bytes, std::size_t count) { return sink_.write(bytes, count); }

}  // namespace tilvex

// A tile stream held in memory, for measuring a conversion without its system calls.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tilvex/tiles.h"

class MemorySource final : public tilvex::ByteSource {
public:
    explicit MemorySource(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    std::ptrdiff_t read(std::uint8_t* bytes, std::size_t capacity) override {
        const std::size_t count = std::min(capacity, bytes_.size() - next_);
        std::memcpy(bytes, bytes_.data() + next_, count);
        next_ += count;
        return static_cast<std::ptrdiff_t>(count);
    }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t next_ = 0;
};

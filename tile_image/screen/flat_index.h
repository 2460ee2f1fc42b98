// An index of fixed-size keys: each distinct key once, numbered in the order it was first
// added. Open addressing over a table that doubles when it is half full, so that a key
// costs no allocation of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tile_image {

template <typename Key>
class FlatIndex {
public:
    static constexpr std::uint32_t kNone = UINT32_MAX;
    static_assert(sizeof(Key) % 8 == 0, "keys are hashed a 64-bit word at a time");

    std::uint32_t find(const Key& key) const {
        if (slots_.empty()) {
            return kNone;
        }
        for (std::size_t at = hashOf(key) & mask(); slots_[at] != 0; at = (at + 1) & mask()) {
            if (std::memcmp(&keys_[slots_[at] - 1], &key, sizeof(Key)) == 0) {
                return slots_[at] - 1;
            }
        }
        return kNone;
    }

    // The number of `key`, added at the end when it is new.
    std::uint32_t add(const Key& key, bool& added) {
        if (2 * (keys_.size() + 1) > slots_.size()) {
            grow();
        }
        std::size_t at = hashOf(key) & mask();
        for (; slots_[at] != 0; at = (at + 1) & mask()) {
            if (std::memcmp(&keys_[slots_[at] - 1], &key, sizeof(Key)) == 0) {
                added = false;
                return slots_[at] - 1;
            }
        }
        keys_.push_back(key);
        slots_[at] = static_cast<std::uint32_t>(keys_.size());
        added = true;
        return slots_[at] - 1;
    }

    const Key& operator[](std::uint32_t number) const { return keys_[number]; }
    std::size_t size() const { return keys_.size(); }
    const std::vector<Key>& keys() const { return keys_; }

private:
    std::size_t mask() const { return slots_.size() - 1; }

    static std::uint64_t hashOf(const Key& key) {
        std::uint64_t hash = 0x9E3779B97F4A7C15ULL;
        const auto* bytes = reinterpret_cast<const unsigned char*>(&key);
        for (std::size_t i = 0; i < sizeof(Key); i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes + i, 8);
            hash = (hash ^ word) * 0xFF51AFD7ED558CCDULL;
            hash ^= hash >> 29;
        }
        return hash ^ (hash >> 32);
    }

    void grow() {
        slots_.assign(slots_.empty() ? 1024 : 2 * slots_.size(), 0);
        for (std::size_t number = 0; number < keys_.size(); ++number) {
            std::size_t at = hashOf(keys_[number]) & mask();
            while (slots_[at] != 0) {
                at = (at + 1) & mask();
            }
            slots_[at] = static_cast<std::uint32_t>(number + 1);
        }
    }

    std::vector<Key> keys_;
    std::vector<std::uint32_t> slots_;  // a key's number + 1; 0 for an empty slot
};

}  // namespace tile_image

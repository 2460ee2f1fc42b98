// What the command needs of a console: its attribute and its standard output. The real
// console and the stand-in of the tests both provide it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace huesay {

class Console {
public:
    virtual std::uint16_t getAttribute() = 0;
    virtual void setAttribute(std::uint16_t attribute) = 0;
    // Writes the bytes to standard output as they are.
    virtual void write(const char* bytes, std::size_t length) = 0;
    // Makes everything written so far reach the console.
    virtual void flush() = 0;

protected:
    Console() = default;
    Console(const Console&) = default;
    Console& operator=(const Console&) = default;
    ~Console() = default;
};

}  // namespace huesay

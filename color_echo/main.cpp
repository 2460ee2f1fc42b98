#include <cstdio>

#include "console.h"
#include "console_attribute.h"
#include "huesay_command.h"

namespace {

// The console of this process: its attribute through the platform layer, its output
// through the standard output stream.
class StandardConsole final : public huesay::Console {
public:
    std::uint16_t getAttribute() override { return huesay::getConsoleAttribute(); }
    void setAttribute(std::uint16_t attribute) override { huesay::setConsoleAttribute(attribute); }
    void write(const char* bytes, std::size_t length) override { std::fwrite(bytes, 1, length, stdout); }
    void flush() override { std::fflush(stdout); }
};

}  // namespace

int main(int argc, char** argv) {
    StandardConsole console;
    return huesay::runHuesay(argc - 1, argv + 1, console);
}

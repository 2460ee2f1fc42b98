// The console attribute on a terminal: setting writes the escape sequence that shows it,
// which stays in force for everything written to the terminal afterwards, and records
// it, since a terminal cannot be asked for its colours; getting gives the record. When
// standard output is no terminal, it behaves as a console call that fails.
#include <unistd.h>

#include <cstdio>

#include "console_attribute.h"
#include "terminal_colors.h"
#include "terminal_record.h"

namespace huesay {

std::uint16_t getConsoleAttribute() {
    if (isatty(STDOUT_FILENO) == 0) {
        return kDefaultAttribute;
    }
    return readTerminalRecord().value_or(kDefaultAttribute);
}

void setConsoleAttribute(std::uint16_t attribute) {
    if (isatty(STDOUT_FILENO) == 0) {
        return;
    }
    char sequence[kSgrSequenceCapacity];
    const std::size_t length = makeSgrSequence(attribute, sequence);
    std::fwrite(sequence, 1, length, stdout);
    std::fflush(stdout);
    writeTerminalRecord(attribute);
}

}  // namespace huesay

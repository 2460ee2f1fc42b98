// HUESAY's argument logic against a stand-in console, and the terminal record reader, on
// arbitrary input. Every run ends with status 0 and writes exactly one of: the help
// text, the attribute shown, nothing (Set) or the message (Echo, attribute put back).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "attribute_text.h"
#include "fuzz_support.h"
#include "huesay_command.h"
#include "terminal_record.h"

namespace {

using fuzz::require;

class StandInConsole final : public huesay::Console {
public:
    explicit StandInConsole(std::uint16_t attribute) : attribute(attribute) {}
    std::uint16_t getAttribute() override { return attribute; }
    void setAttribute(std::uint16_t value) override {
        attribute = value;
        // Counts every call, even one that sets the same value, so that an attribute changed and
        // put back can be told from one never touched.
        ++sets;
    }
    void write(const char* bytes, std::size_t length) override { output.append(bytes, length); }
    void flush() override {}

    std::uint16_t attribute;
    int sets = 0;
    std::string output;
};

// Takes the expected text from the command's own printer, so rewording the help does not break the
// check.
std::string helpText() {
    StandInConsole console(0);
    huesay::printHelp(console);
    return console.output;
}

// Whatever the parser accepts must format back to the same bytes, so accepting lower-case digits
// or a missing line feed would fail. Rejected input is not examined.
void checkRecordReader(const std::uint8_t* data, std::size_t size) {
    const auto parsed = huesay::parseRecord(reinterpret_cast<const char*>(data), size);
    if (parsed) {
        char record[huesay::kRecordLength];
        huesay::formatRecord(*parsed, record);
        require(size == huesay::kRecordLength &&
                std::string(record, sizeof record) == std::string(reinterpret_cast<const char*>(data), size));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkRecordReader(data, size);
    if (size < 2) {
        return 0;
    }
    // Low byte first: 1F 00 gives 0x001F.
    const auto initial = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
    // Starts with one empty argument, and each zero byte opens another: 41 00 42 gives "A" and
    // "B", while a final zero leaves an empty last argument.
    std::vector<std::string> arguments(1);
    for (std::size_t i = 2; i < size; ++i) {
        if (data[i] == 0) {
            arguments.emplace_back();
        } else {
            arguments.back().push_back(static_cast<char>(data[i]));
        }
    }
    // Without this, two bytes of input would give one empty argument instead of none.
    if (size == 2) {
        arguments.clear();
    }
    // Collected only after the arguments are complete, because growing them could move the texts
    // these pointers lead to.
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) {
        pointers.push_back(argument.c_str());
    }

    StandInConsole console(initial);
    require(huesay::runHuesay(static_cast<int>(pointers.size()), pointers.data(), console) == 0);

    const std::size_t count = arguments.size();
    // A leading "/?" asks for help only when it stands alone; beside a message, the attribute
    // check alone decides. The count is tested first, so arguments[0] exists when read.
    const bool accepted = count >= 1 && count <= 2 && !huesay::isBadAttributeText(arguments[0].c_str()) &&
                          !(count == 1 && arguments[0].rfind("/?", 0) == 0);
    if (count == 0) {
        char shown[8];
        // At least two digits: 15 gives 0F and 16 gives 10. The longest, FFFF, fits the buffer
        // with its NUL.
        std::snprintf(shown, sizeof shown, initial <= 15 ? "0%X" : "%X", static_cast<unsigned>(initial));
        require(console.output == shown && console.sets == 0);
    } else if (!accepted) {
        require(console.output == helpText() && console.sets == 0 && console.attribute == initial);
    } else if (count == 1) {
        require(console.output.empty() && console.sets == 1 &&
                console.attribute == huesay::convertAttributeText(arguments[0].c_str()));
    } else {
        // Two sets are required, one to colour the message and one to restore, since the final
        // attribute alone would also match a run that never changed it.
        require(console.output == arguments[1] && console.sets == 2 && console.attribute == initial);
    }
    return 0;
}

// The command-line path as a whole, in-process, against files in a private folder: any
// argument count, mode and offset texts, and input contents, with or without an existing
// output file. The message written, the status and the files left behind must be exactly
// what the documented rules give.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/reference/reference_conversion.h"
#include "fuzz_support.h"
#include "messages.h"
#include "tilvex_entry.h"

namespace {

using fuzz::enterNewFolder;
using fuzz::readAll;
using fuzz::require;
namespace message = tilvex::message;

// Names the arguments infile and outfile can take; all lie in the fuzzer's folder.
const char* const kNames[] = {"in.bin", "out.bin", "missing.bin", "folder", "./in.bin", "link.bin"};

void enterPrivateFolder() {
    static bool entered = false;
    if (!entered) {
        enterNewFolder("tilvex-fuzz");
        require(mkdir("folder", 0700) == 0 && symlink("in.bin", "link.bin") == 0);
        entered = true;
    }
}

void writeFile(const char* name, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(name, "wb");
    require(file != nullptr);
    require(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    require(std::fclose(file) == 0);
}

bool readFile(const char* name, std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) {
        return false;
    }
    bytes.clear();
    for (int c = std::getc(file); c != EOF; c = std::getc(file)) {
        bytes.push_back(static_cast<std::uint8_t>(c));
    }
    std::fclose(file);
    return true;
}

int depthOf(char c) { return c == '2' ? 2 : c == '3' ? 3 : c == '4' ? 4 : c == '8' ? 8 : 0; }
int layoutOf(char c) { return (c == 'p' || c == 'P') ? 0 : (c == 'l' || c == 'L') ? 1 : -1; }

// The offset by the documented rules, told apart from the converter's own reading:
// -1 when it lies outside 0 to 255 (or outside 32 bits).
long offsetOf(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::strchr(" \t\n\v\f\r", text[i]) != nullptr) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i++] == '-';
    }
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        i += 2;
    }
    unsigned long long value = 0;
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])) != 0; ++i) {
        const char digit = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        value = value * 16 + static_cast<unsigned long long>(digit <= '9' ? digit - '0' : digit - 'a' + 10);
        if (value > 0xFFFFFFFFULL) {
            return -1;
        }
    }
    const auto wrapped = static_cast<std::uint32_t>(negative ? 0U - static_cast<std::uint32_t>(value) : value);
    return wrapped > 255 ? -1 : static_cast<long>(wrapped);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    enterPrivateFolder();
    const int argumentCount = 1 + data[0] % 7;
    const bool outputExists = (data[0] & 0x80) != 0;
    const char* inputName = kNames[data[1] % 6];
    const char* outputName = kNames[data[2] % 6];
    std::vector<std::string> fields(3);
    std::size_t position = 3;
    for (std::string& field : fields) {
        while (position < size && data[position] != 0) {
            field.push_back(static_cast<char>(data[position++]));
        }
        ++position;
    }
    const std::vector<std::uint8_t> contents(data + (position < size ? position : size), data + size);

    const std::vector<std::uint8_t> oldOutput = {'o', 'l', 'd'};
    writeFile("in.bin", contents);
    std::remove("out.bin");
    if (outputExists) {
        writeFile("out.bin", oldOutput);
    }
    const std::string& inmode = fields[0];
    const std::string& outmode = fields[1];
    const char* arguments[7] = {inmode.c_str(), outmode.c_str(), inputName, outputName, fields[2].c_str(), "x", "y"};

    std::FILE* messages = std::tmpfile();
    require(messages != nullptr);
    const int status = tilvex::runTilvex(argumentCount, arguments, stdin, messages);
    const std::string written = readAll(messages);
    std::fclose(messages);

    // What the rules give, in their order.
    // A mode text is a whole name or description first, else its first two characters.
    std::string expected;
    const std::optional<reference::Model> inNamed = reference::modelOf(inmode.c_str());
    const std::optional<reference::Model> outNamed = reference::modelOf(outmode.c_str());
    const int inBpp = inNamed ? inNamed->bpp : depthOf(inmode.empty() ? '\0' : inmode[0]);
    const int inLayout = inNamed ? 0 : inmode.empty() ? -1 : layoutOf(inmode[1]);
    const int outBpp = outNamed ? outNamed->bpp : depthOf(outmode.empty() ? '\0' : outmode[0]);
    const int outLayout = outNamed ? 0 : outmode.empty() ? -1 : layoutOf(outmode[1]);
    const auto twoCharacterModel = [](int bpp, int layout) {
        return *reference::modelOf(std::to_string(bpp) + (layout == 1 ? "l" : "p"));
    };
    const std::string in = inputName;
    const std::string out = outputName;
    // Which file a name leads to: 1 the input file, 2 the folder, 3 the existing output
    // file, 0 a name that leads to no file yet.
    const auto identity = [outputExists](const std::string& name) {
        if (name == "in.bin" || name == "./in.bin" || name == "link.bin") {
            return 1;
        }
        return name == "folder" ? 2 : (name == "out.bin" && outputExists) ? 3 : 0;
    };
    const bool inputOpens = identity(in) != 0;  // a folder opens for reading here, and is refused before the loop
    const bool sameFile = inputOpens && identity(in) == identity(out);
    const bool outputOpens = out != "folder";  // every other name is created or emptied
    const long offset = argumentCount == 5 ? offsetOf(fields[2]) : 0;
    bool converts = false;
    bool outputOpened = false;  // a missing output has been created
    if (argumentCount != 4 && argumentCount != 5) {
        expected = message::kUsage;
    } else if (inBpp == 0) {
        expected = message::kInvalidInputBpp;
    } else if (inLayout < 0) {
        expected = message::kInvalidInputLayout;
    } else if (outBpp == 0) {
        expected = message::kInvalidOutputBpp;
    } else if (outLayout < 0) {
        expected = message::kInvalidOutputLayout;
    } else if (sameFile) {
        expected = message::kSameFile;
    } else if (!inputOpens || !outputOpens) {
        expected = message::kCouldNotOpen;
        outputOpened = outputOpens;
    } else if (offset < 0) {
        expected = message::kInvalidColorOffset;
        outputOpened = true;
    } else if (in == "folder") {
        // Known before the loop: the output is opened but keeps what it held.
        expected = message::kCouldNotRead;
        outputOpened = true;
    } else {
        converts = true;
    }
    require(written == expected);
    require(status == (converts ? 0 : 1));

    // Only a run that began its conversion changes a file, and then only the output, which
    // holds exactly the conversion. A run that failed before left an existing output as it
    // was, and a missing one created empty or not at all.
    std::vector<std::uint8_t> result;
    if (converts) {
        result = reference::convertFile(
            identity(in) == 3 ? oldOutput : contents, inNamed ? *inNamed : twoCharacterModel(inBpp, inLayout),
            outNamed ? *outNamed : twoCharacterModel(outBpp, outLayout), static_cast<std::uint8_t>(offset));
    }
    const bool outputWritten = converts;
    std::vector<std::uint8_t> after;
    require(readFile("in.bin", after) && after == (identity(out) == 1 && outputWritten ? result : contents));
    const bool exists = readFile(outputName, after);
    if (identity(out) == 3) {
        require(exists && after == (outputWritten ? result : oldOutput));
    } else if (identity(out) == 0) {
        require(exists == (outputWritten || outputOpened) && (!exists || after == result));
    }
    std::remove("missing.bin");
    return 0;
}

// The dialogue on arbitrary standard input, in-process, in a private folder. Path
// separators in the input are replaced, so every name it can give stays in the folder.
// Only the prompts, in order, and at most one documented message may be written; the
// status must agree with the message; every file created must be named in the input.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "conversion.h"
#include "fuzz_support.h"
#include "messages.h"
#include "prompt_settings.h"

namespace {

using fuzz::enterNewFolder;
using fuzz::readAll;
using fuzz::require;

using tilvex::message::kPrompts;

namespace message = tilvex::message;

const char* const kMessages[] = {
    message::kInvalidBpp,         message::kInvalidLayout, message::kCouldNotOpen,  message::kSameFile,
    message::kInvalidColorOffset, message::kCouldNotRead,  message::kCouldNotWrite,
};

void enterPrivateFolder() {
    static bool entered = false;
    if (!entered) {
        enterNewFolder("tilvex-dialogue-fuzz");
        std::FILE* input = std::fopen("in.bin", "wb");
        require(input != nullptr);
        for (int i = 0; i < 100; ++i) {
            std::fputc(i * 7, input);
        }
        require(std::fclose(input) == 0);
        entered = true;
    }
}

// Removes every file but the input, after checking that the input named each of them.
void checkAndRemoveCreatedFiles(const std::string& answers) {
    DIR* folder = opendir(".");
    require(folder != nullptr);
    std::vector<std::string> created;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name != "in.bin") {
            created.push_back(name);
        }
    }
    closedir(folder);
    for (const std::string& name : created) {
        require(answers.find(name) != std::string::npos);
        require(std::remove(name.c_str()) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    enterPrivateFolder();
    std::string answers(reinterpret_cast<const char*>(data), size);
    for (char& c : answers) {
        if (c == '/' || c == '\0') {
            c = '_';
        }
    }
    std::FILE* input = std::tmpfile();
    std::FILE* screen = std::tmpfile();
    require(input != nullptr && screen != nullptr);
    std::fwrite(answers.data(), 1, answers.size(), input);
    std::rewind(input);

    int status = 1;
    if (std::optional<tilvex::ConversionSettings> settings = tilvex::promptSettings(input, screen)) {
        status = tilvex::runConversion(*settings, screen);
    }
    std::fclose(input);
    const std::string shown = readAll(screen);
    std::fclose(screen);

    std::size_t position = 0;
    int promptsShown = 0;
    while (promptsShown < 7 &&
           shown.compare(position, std::string(kPrompts[promptsShown]).size(), kPrompts[promptsShown]) == 0) {
        position += std::string(kPrompts[promptsShown]).size();
        ++promptsShown;
    }
    const std::string message = shown.substr(position);
    require(promptsShown >= 1);
    if (message.empty()) {
        require(status == 0 && promptsShown == 7);
    } else {
        bool documented = false;
        for (const char* text : kMessages) {
            documented = documented || message == text;
        }
        require(documented && status == 1);
    }
    checkAndRemoveCreatedFiles(answers);
    return 0;
}

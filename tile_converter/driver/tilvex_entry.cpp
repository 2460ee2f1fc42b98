/*
 * Passes on the exit status of the path taken, or gives 1 when the dialogue yields no settings or
 * the argument count fits neither path.
 */
#include "tilvex_entry.h"

#include "command_line.h"
#include "conversion.h"
#include "messages.h"
#include "prompt_settings.h"

namespace tilvex {

int runTilvex(int argumentCount, const char* const* arguments, std::FILE* answers, std::FILE* screen) {
    if (argumentCount == 0) {
        std::optional<ConversionSettings> settings = promptSettings(answers, screen);
        // Without settings, promptSettings has already written the failure message, so only the
        // status remains.
        return settings ? runConversion(*settings, screen) : 1;
    }
    if (argumentCount == 4 || argumentCount == 5) {
        return runCommandLine(argumentCount, arguments, screen);
    }
    writeMessage(screen, message::kUsage);
    return 1;
}

}  // namespace tilvex

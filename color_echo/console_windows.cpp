// The console attribute through the Windows console API, on a handle fetched anew for
// every call. The calls' results are not examined: when standard output is no console
// the query fails and the default attribute set up beforehand is given.
#include <windows.h>

#include "console_attribute.h"

namespace huesay {

std::uint16_t getConsoleAttribute() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    info.wAttributes = kDefaultAttribute;
    GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info);
    return info.wAttributes;
}

void setConsoleAttribute(std::uint16_t attribute) {
    SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE), attribute);
}

}  // namespace huesay

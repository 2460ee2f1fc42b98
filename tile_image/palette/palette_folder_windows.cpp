/*
 * Converts the UTF-8 name to UTF-16 and looks up its attributes; a failed conversion or lookup
 * answers false.
 */
#include <windows.h>

#include "palette/palette_folder.h"

namespace tile_image {

bool isFolder(const char* name) {
    wchar_t wideName[32768];
    // The length -1 converts up to and including the terminating NUL, so wideName ends properly.
    if (MultiByteToWideChar(CP_UTF8, 0, name, -1, wideName, 32768) == 0) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(wideName);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace tile_image

// The converter's few file operations that differ between platforms. Names are UTF-8
// text everywhere, so that any name the user can type reaches the file system intact.
#pragma once

#include <cstdio>

namespace tilvex {

// fopen with a UTF-8 name.
std::FILE* openFile(const char* name, const char* mode);

// True when `outputName` names an existing file that is the very file open in `input`,
// judged by the files' identity rather than by their names, so that links and other
// spellings of a path are caught too.
bool isSameFile(std::FILE* input, const char* outputName);

}  // namespace tilvex

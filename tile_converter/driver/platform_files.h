// The converter's file operations, which differ between platforms. Names are UTF-8 text
// everywhere, so that any name the user can type reaches the file system intact.
#pragma once

#include "file_handle.h"

namespace tilvex {

// Opens a tile file for reading, in binary.
FileHandle openInputFile(const char* name);

// Opens a tile file for writing, in binary, creating it when it is missing but keeping what
// an existing file holds: a run that fails before its conversion begins leaves it as it was.
FileHandle openOutputFile(const char* name);

// Empties the output just before the first tile is written, so that nothing of an older,
// longer file remains. Outputs that are not plain files (a device, a pipe, a terminal) have
// nothing to empty. False when a plain file could not be emptied.
bool emptyOutputFile(const FileHandle& output);

// True when the open input is a folder: it opens, but reading it can only fail, which is
// known before the output is emptied.
bool isFolder(const FileHandle& input);

// True when `outputName` names an existing file that is the very file open in `input`,
// judged by the files' identity rather than by their names, so that links and other
// spellings of a path are caught too.
bool isSameFile(const FileHandle& input, const char* outputName);

}  // namespace tilvex

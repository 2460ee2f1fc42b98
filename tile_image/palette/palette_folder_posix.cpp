/*
 * Asks stat, which follows symbolic links, whether a name is a directory; a failed call answers
 * false.
 */
#include <sys/stat.h>

#include "palette/palette_folder.h"

namespace tile_image {

bool isFolder(const char* name) {
    struct stat status {};
    return stat(name, &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace tile_image

// Whether a name names a folder, asked of the platform: a folder opens as a file on some
// systems and fails with a misleading reason on others, and is refused as a palette.
#pragma once

namespace tile_image {

// The name is UTF-8.
bool isFolder(const char* name);

}  // namespace tile_image

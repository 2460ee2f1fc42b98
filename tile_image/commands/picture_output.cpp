/*
 * Ends a picture in two steps that must keep this order: the replacement is committed only after
 * the PNG is finished, so a failed finish commits nothing.
 */
#include "commands/picture_output.h"

#include "commands/image_report.h"

namespace tile_image {

bool finishPicture(PngWriter& writer, PngError& error, ReplacementFile& picture, const char* name, std::FILE* errors) {
    if (!writer.finish(error)) {
        report(errors, name, error.text[0] != '\0' ? error.text : "cannot write");
        return false;
    }
    if (!picture.commit()) {
        reportErrno(errors, name, "cannot write");
        return false;
    }
    return true;
}

}  // namespace tile_image

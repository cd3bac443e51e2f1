#pragma once

#include <string_view>

namespace nft {

/// The kind of file that the leading bytes of data announce; kRiff is any
/// RIFF container, WebP or not.
enum class FileKind { kJpeg, kPng, kGif, kRiff, kXcf, kUnknown };

/// The kind `data` announces by its signature bytes (see detectFileType for
/// which bytes count); kUnknown when none fits.
FileKind detectFileKind(std::string_view data);

/// The file extension that the leading bytes of `data` suggest: ".jpg",
/// ".png", ".gif", ".webp", ".xcf", or ".bin" when none fits. Only the
/// signature bytes are compared (two for JPEG; any RIFF container counts as
/// ".webp"), and data shorter than four bytes is always ".bin".
std::string_view detectFileType(std::string_view data);

/// What `data` is, by its leading bytes, in words that follow "this is":
/// "a JPEG image", "a PNG image", "a GIF image", "a WebP image", "a TIFF
/// image", "a HEIF image", "an AVIF image" (heifKindOf), "a GIMP XCF
/// image", "a RIFF file that is not WebP", or "a file of unknown type".
std::string_view describeFileKind(std::string_view data);

}  // namespace nft

#pragma once

#include <string_view>

namespace nft {

/// What the file type box that begins an ISO base media file announces.
enum class HeifKind {
  kNone,  // no file type box first, or one that names no HEIF brand
  kHeif,  // a HEIF image or image sequence: HEIC, or HEIF of another codec
  kAvif,  // an AVIF image or image sequence, HEIF with AV1 inside
};

/// The kind that the brands of the file type box ('ftyp') that begins
/// `bytes` announce, its major brand and its compatible brands alike.
/// HEIF brands: the structural ones (mif1, mif2, msf1, miaf) and those of
/// each codec (heic, heix, heim, heis, hevc, hevx, hevm, hevs, avci, avcs);
/// AVIF: avif, avis. A file that names an AVIF brand is AVIF.
HeifKind heifKindOf(std::string_view bytes);

}  // namespace nft

/*
 * Finds the one XMP packet of a JPEG, PNG or WebP image, giving the bytes of the segment or chunk
 * that holds it and the packet text. It returns nothing when there is no packet. It refuses with a
 * DescribeRefusal when there is a second packet or a form that text editing cannot handle. For
 * PNG, each text chunk is classified by pngXmpForm. Raw profiles are inflated through one shared
 * BoundedInflater to judge whether exiftoolReadsRawProfile accepts them, which decides between
 * kMisreadXmp and kUneditableXmp.
 */
#include "image/xmp_edit/xmp_site.h"

#include <string>

#include "image/containers/jpeg_segments.h"
#include "image/containers/png_text.h"
#include "image/containers/webp_chunks.h"
#include "image/description/exiftool_reach.h"
#include "image/description/png_text_description.h"

namespace nft {

namespace {

using Reason = DescribeRefusal::Reason;
using SiteResult = std::expected<std::optional<XmpPacketSite>, DescribeRefusal>;

constexpr std::string_view kJpegExtendedXmpHeader = "http://ns.adobe.com/xmp/extension/";
constexpr unsigned char kApp1 = 0xE1;

std::unexpected<DescribeRefusal> refuse(Reason reason, std::string detail) {
  return std::unexpected(DescribeRefusal{reason, std::move(detail)});
}

// ---- JPEG

SiteResult findJpegSite(std::string_view jpeg) {
  std::optional<XmpPacketSite> found;
  JpegSegmentWalker walker(jpeg);
  while (const auto segment = walker.next()) {
    if (segment->marker != kApp1) continue;
    // Extended XMP is refused as soon as it is seen, even when a main packet was already found.
    if (segment->payload.starts_with(kJpegExtendedXmpHeader)) {
      return refuse(Reason::kExtendedXmp, "its XMP is split over several JPEG APP1 segments (extended XMP)");
    }
    if (!segment->payload.starts_with(kJpegXmpHeader)) continue;
    if (found) return refuse(Reason::kUneditableXmp, "it holds two XMP packets, in two JPEG APP1 segments");
    // The site spans the whole segment as the walker reports it, while the packet text starts
    // after kJpegXmpHeader.
    found = XmpPacketSite{segment->offset, segment->size, segment->payload.substr(kJpegXmpHeader.size())};
  }
  return found;
}

// ---- PNG

struct PngXmp {
  PngText text;
  PngXmpForm form;
  // For forms other than a raw profile, both flags are always false.
  bool misread;  // a raw profile that exiftool misreads
  bool graphicsMagick;  // one with GraphicsMagick's length line
};

std::string placeOf(const PngText& text) { return "a " + namePngTextChunk(text); }

std::string placeOf(const PngXmp& xmp) {
  return placeOf(xmp.text) + (xmp.misread ? " (a raw profile that exiftool misreads)" : "");
}

// How an XMP chunk that is not the plain form holds its packet.
std::string formOf(const PngXmp& xmp) {
  switch (xmp.form) {
    case PngXmpForm::kCompressed:
      return "its XMP is compressed, in " + placeOf(xmp.text);
    case PngXmpForm::kTextChunk:
      return "its XMP is in " + placeOf(xmp.text) + ", not in the iTXt chunk XMP belongs in";
    default:
      break;
  }
  if (xmp.graphicsMagick) {
    return "its XMP is a GraphicsMagick raw profile, whose length line exiftool misreads, as hex digits in " +
           placeOf(xmp.text);
  }
  if (xmp.misread) return "its XMP is a raw profile that exiftool misreads, as hex digits in " + placeOf(xmp.text);
  return "its XMP is an ImageMagick raw profile, as hex digits in " + placeOf(xmp.text);
}

// `text` in the form `form`, with what exiftool makes of it when it is a
// raw profile (one that cannot be inflated within bounds counts as misread).
PngXmp pngXmp(const PngText& text, PngXmpForm form, BoundedInflater& inflater) {
  if (form != PngXmpForm::kRawProfile) return PngXmp{text, form, false, false};
  const auto profile = readPngText(text, inflater);
  // A profile that cannot be read counts as misread. The length-line flag can be true only when
  // the profile was read.
  return PngXmp{text, form, !profile || !exiftoolReadsRawProfile(*profile),
                profile && hasGraphicsMagickLengthLine(*profile)};
}

// The keyword of a text chunk keyed for XMP whose fields do not hold
// together, if `chunk` is one.
std::optional<std::string_view> malformedXmpKeyword(const PngChunk& chunk) {
  if (chunk.type != "tEXt" && chunk.type != "zTXt" && chunk.type != "iTXt") return std::nullopt;
  for (const std::string_view keyword : {kPngXmpKeyword, kPngRawXmpKeyword}) {
    // The keyword must be followed by its NUL terminator, so longer keywords that merely begin
    // with it do not match. This runs only on chunks whose fields readPngTextFields rejected.
    if (chunk.data.starts_with(keyword) && chunk.data.substr(keyword.size()).starts_with('\0')) return keyword;
  }
  return std::nullopt;
}

SiteResult findPngSite(std::string_view png) {
  std::optional<PngXmp> found;
  // One inflater serves every chunk in the walk, so each raw profile is inflated within the same
  // bounds.
  BoundedInflater inflater;
  PngChunkWalker walker(png);
  while (const auto chunk = walker.next()) {
    const auto text = readPngTextFields(*chunk);
    if (!text) {
      // No reader can unpack it; the command that rebuilds the XMP drops it.
      if (const auto keyword = malformedXmpKeyword(*chunk)) {
        return refuse(Reason::kUneditableXmp, "its XMP is in a PNG " + std::string(chunk->type) + " chunk '" +
                                                  std::string(*keyword) + "' whose fields do not hold together");
      }
      continue;
    }
    const PngXmpForm form = pngXmpForm(*text);
    if (form == PngXmpForm::kNone) continue;
    const PngXmp xmp = pngXmp(*text, form, inflater);
    if (found) {
      // If either packet is a misread raw profile, the refusal is kMisreadXmp; otherwise it is
      // kUneditableXmp.
      return refuse(found->misread || xmp.misread ? Reason::kMisreadXmp : Reason::kUneditableXmp,
                    "it holds two XMP packets, in " + placeOf(*found) + " and in " + placeOf(xmp));
    }
    found = xmp;
  }
  if (!found) return std::nullopt;
  // Only the plain form becomes a site. Compressed, tEXt and raw-profile forms are refused, with
  // formOf saying which one was found.
  if (found->form != PngXmpForm::kPlain) {
    return refuse(found->misread ? Reason::kMisreadXmp : Reason::kUneditableXmp, formOf(*found));
  }
  const PngChunk& chunk = found->text.chunk;
  // The site spans the whole text chunk, and its packet is the chunk's text body.
  return XmpPacketSite{chunk.offset, chunk.size, found->text.body};
}

// ---- WebP

SiteResult findWebpSite(std::string_view webp) {
  std::optional<XmpPacketSite> found;
  WebpChunkWalker walker(webp);
  while (const auto chunk = walker.next()) {
    if (chunk->fourcc != "XMP ") continue;
    // The packet is the chunk's data as the walker reports it.
    if (found) return refuse(Reason::kUneditableXmp, "it holds two XMP packets, in two WebP 'XMP ' chunks");
    found = XmpPacketSite{chunk->offset, chunk->size, chunk->data};
  }
  return found;
}

}  // namespace

SiteResult findXmpPacketSite(std::string_view image, XmpContainer container) {
  switch (container) {
    case XmpContainer::kJpeg:
      return findJpegSite(image);
    case XmpContainer::kPng:
      return findPngSite(image);
    case XmpContainer::kWebp:
      break;
  }
  // kWebp breaks out of the switch to this return, so every container value reaches a finder.
  return findWebpSite(image);
}

}  // namespace nft

/*
 * Holds the entry points for describing an image through XMP. describeImage picks the container
 * and, for WebP, checks that the chunks fill the file. It then looks for the image's single XMP
 * packet. With none, it embeds a fresh packet from makeXmpDescriptionPacket; with one, it edits it
 * with setXmpDescription and splices it back in place. Refusals from the site search pass through
 * unchanged, edit failures become kUneditableXmp, and write failures become kMalformed.
 */
#include "image/xmp_edit/xmp_packet.h"

#include <optional>

#include "image/containers/file_type.h"
#include "image/containers/webp_chunks.h"
#include "image/description/hex_description.h"
#include "image/xmp_edit/xmp_container.h"
#include "image/xmp_edit/xmp_edit.h"
#include "image/xmp_edit/xmp_in_jpeg.h"
#include "image/xmp_edit/xmp_in_png.h"
#include "image/xmp_edit/xmp_in_webp.h"
#include "image/xmp_edit/xmp_site.h"
#include "util/unicode.h"

namespace nft {

namespace {

std::unexpected<DescribeRefusal> refuse(DescribeRefusal::Reason reason, std::string detail) {
  return std::unexpected(DescribeRefusal{reason, std::move(detail)});
}

// The caption that the description would take the place of, if the
// packet has one.
std::optional<std::string_view> captionIn(std::string_view packet) {
  const auto entry = xmpDefaultDescription(packet);
  if (!entry) return std::nullopt;
  const std::string_view text = trimUnicodeSpace(*entry);
  // Text that is empty after trimming, or that is a valid hex string (a hex description), is not
  // counted as a caption, so it is overwritten without leave.
  if (text.empty() || isValidHexString(text)) return std::nullopt;
  return text;
}

// `image` with the packet at `site` replaced by `packet`.
std::expected<std::string, std::string> withPacketReplaced(std::string_view image, XmpContainer container,
                                                           const XmpPacketSite& site, std::string_view packet) {
  switch (container) {
    case XmpContainer::kJpeg:
      return replaceXmpInJpeg(image, site, packet);
    case XmpContainer::kPng:
      return replaceXmpInPng(image, site, packet);
    case XmpContainer::kWebp:
      break;
  }
  // kWebp breaks out of the switch to this return, so every container value reaches a writer.
  return replaceXmpInWebp(image, site, packet);
}

}  // namespace

std::string makeXmpDescriptionPacket(std::string_view description) {
  // The default entry uses double quotes, which kDefaultEntries[1] matches, so
  // xmpDefaultDescription can read the description back from this packet.
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
         " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
         "   <dc:description>\n"
         "    <rdf:Alt>\n"
         "     <rdf:li xml:lang=\"x-default\">" + std::string(description) + "</rdf:li>\n"
         "    </rdf:Alt>\n"
         "   </dc:description>\n"
         "  </rdf:Description>\n"
         " </rdf:RDF>\n"
         "</x:xmpmeta>\n"
         "<?xpacket end=\"w\"?>";
}

std::expected<std::string, std::string> embedXmpPacket(std::string_view image, std::string_view packet) {
  const auto container = xmpContainerOf(image);
  if (!container) {
    return std::unexpected("cannot add XMP to " + std::string(describeFileKind(image)) +
                           ": only to JPEG, PNG and WebP images");
  }
  switch (*container) {
    case XmpContainer::kJpeg:
      return embedXmpInJpeg(image, packet);
    case XmpContainer::kPng:
      return embedXmpInPng(image, packet);
    case XmpContainer::kWebp:
      break;
  }
  return embedXmpInWebp(image, packet);
}

// Only the container is checked, so describeImage may still refuse an image for which this returns
// true.
bool canDescribe(std::string_view image) { return xmpContainerOf(image).has_value(); }

std::expected<std::string, DescribeRefusal> describeImage(std::string_view image, std::string_view description,
                                                          const DescribeOptions& options) {
  using Reason = DescribeRefusal::Reason;
  const auto container = xmpContainerOf(image);
  if (!container) return refuse(Reason::kUnsupportedType, std::string(describeFileKind(image)));
  if (*container == XmpContainer::kWebp) {
    // replaceXmpInWebp expects chunks that fill the file exactly, so a WebP that fails this check
    // is refused before any site search or write.
    if (auto chunks = webpChunksFillingFile(image); !chunks) return refuse(Reason::kMalformed, chunks.error());
  }
  const auto site = findXmpPacketSite(image, *container);
  if (!site) return std::unexpected(site.error());
  if (!*site) {
    auto embedded = embedXmpPacket(image, makeXmpDescriptionPacket(description));
    if (!embedded) return refuse(Reason::kMalformed, embedded.error());
    return *std::move(embedded);
  }
  // A packet that cannot be edited is refused as such first, so that leave
  // to replace a caption never meets a second refusal.
  const auto edited = setXmpDescription((*site)->packet, description);
  if (!edited) return refuse(Reason::kUneditableXmp, edited.error());
  // The caption is read from the original packet, and only after the edit has succeeded.
  if (const auto caption = captionIn((*site)->packet); caption && !options.replaceCaptions) {
    return refuse(Reason::kCaption, std::string(*caption));
  }
  auto replaced = withPacketReplaced(image, *container, **site, *edited);
  if (!replaced) return refuse(Reason::kMalformed, replaced.error());
  return *std::move(replaced);
}

}  // namespace nft

#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace nft {

/// `packet` with the default-language entry of its Dublin Core description
/// set to `description`, as the only change:
///  - an existing <dc:description><rdf:Alt> gets the entry as its first,
///    in place of any default-language entry it had;
///  - a packet without a description gets one, in an rdf:Description of its
///    own that declares the dc namespace, before </rdf:RDF>.
/// A description in any other form (attributes, an empty element, two of
/// them, another prefix for Dublin Core) is refused with what was found
/// ("its XMP packet holds more than one description"): such a packet
/// cannot be edited safely by text.
std::expected<std::string, std::string> setXmpDescription(std::string_view packet, std::string_view description);

/// The text of the default-language entry of the Dublin Core description
/// in `packet`, as setXmpDescription would replace it, as it stands
/// (entities unresolved); nothing when the packet has none, or has it in a
/// form that setXmpDescription refuses.
std::optional<std::string_view> xmpDefaultDescription(std::string_view packet);

}  // namespace nft

#pragma once

#include <optional>
#include <string_view>

namespace nft {

/// What opens the payload of a JPEG APP13 segment that holds Photoshop
/// image resources, IPTC among them.
inline constexpr std::string_view kPhotoshopHeader{"Photoshop 3.0\0", 14};

/// The data of the first Photoshop image resource `id` ("8BIM" resources;
/// 0x0404 holds IPTC IIM data) in `resources`, the payload of an APP13
/// segment after kPhotoshopHeader; nothing when there is none before a
/// resource that does not hold together. Reads only inside `resources`.
std::optional<std::string_view> findPhotoshopResource(std::string_view resources, unsigned id);

inline constexpr unsigned kPhotoshopIptcResource = 0x0404;

/// The data of the first dataset `record`:`dataset` of the IPTC IIM data
/// `iim` (2:120 is the Caption-Abstract); nothing when there is none
/// before a dataset that does not hold together. Reads only inside `iim`.
std::optional<std::string_view> findIptcDataset(std::string_view iim, unsigned record, unsigned dataset);

inline constexpr unsigned kIptcApplicationRecord = 2;
inline constexpr unsigned kIptcCaptionAbstract = 120;

}  // namespace nft

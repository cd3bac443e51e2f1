#pragma once

#include <string>
#include <string_view>

#include "image/description/unread_digits.h"
#include "image/xmp_edit/describe_refusal.h"

namespace nft {

/// Whose description a message speaks of.
enum class ImageRole { kOriginal, kChainImage };

/// What the builder says of the image `bytes` read from `path`, which holds
/// no description it can use: "PATH: " what the search found there and
/// where (or that it found nothing), and how to give it one; or, when 32
/// hex digits stand in a field the search does not read
/// (findUnreadDigits), where they stand and how to copy them where it does.
std::string noDescriptionMessage(const std::string& path, std::string_view bytes, ImageRole role);

/// What the builder says when --describe would give the image `bytes` read
/// from `path` a new key while 32 hex digits stand in `digits`: what the
/// search found, where the digits stand and how to copy them where it
/// reads them, or the option that lets --describe go ahead.
std::string unreadDigitsRefusal(const std::string& path, std::string_view bytes, ImageRole role,
                                const UnreadDigits& digits);

/// What the builder says when describeImage refused the image `bytes` read
/// from `path`: "PATH: " what it found, and what to do instead.
std::string describeRefusalMessage(const std::string& path, std::string_view bytes, ImageRole role,
                                   const DescribeRefusal& refusal);

/// What the builder says when the description that describeImage added to
/// the image read from `path`, giving `described`, is not the one the search
/// finds there: "PATH: " the description that stands before it, and what
/// to do instead.
std::string hiddenDescriptionMessage(const std::string& path, std::string_view described, ImageRole role);

/// A text found in an image, fit to quote in a message: cut to 60
/// characters, in double quotes with control characters escaped, and with
/// its hex digits masked as a description's are when it is mostly hex
/// digits (a mistyped key is still most of a key).
std::string quoteFoundText(std::string_view text);

}  // namespace nft

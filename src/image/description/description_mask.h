#pragma once

#include <string>
#include <string_view>

namespace nft {

/// A description fit to show on a console. Descriptions are key material
/// (the first one is the key of block 1), so every hexadecimal digit but the
/// last four reads "*"; everything else, spaces included, stays in place:
/// "0123 4567 89ab cdef 0123 4567 89ab cdef" shows as
/// "**** **** **** **** **** **** **** cdef".
std::string maskDescription(std::string_view description);

}  // namespace nft

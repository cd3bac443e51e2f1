#pragma once

#include <expected>
#include <string>

struct evp_cipher_st;
struct evp_md_st;

namespace nft {

/// MD5 from the program's own OpenSSL library context, fetched once.
std::expected<const evp_md_st*, std::string> fetchMd5();

/// RC4 from the program's own OpenSSL library context, fetched once. OpenSSL
/// 3 keeps RC4 in its "legacy" provider, which a system may not ship or may
/// not be able to load; the failure says so.
std::expected<const evp_cipher_st*, std::string> fetchRc4();

}  // namespace nft

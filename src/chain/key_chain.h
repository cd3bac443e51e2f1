#pragma once

#include <expected>
#include <map>
#include <string>

#include "chain/hex_key.h"
#include "crypto/md5.h"

namespace nft {

/// What a run has learnt, by block position: entry 0 of `Descriptions` is the
/// original image's description; entry i > 0 of each table comes from the
/// decrypted image of position i.
using DescriptionTable = std::map<int, std::string>;
using DigestTable = std::map<int, Md5Digest>;

/// The RC4 key of the block at position `targetIndex` (1 or more):
///   key(1) = D(0)
///   key(t) = key(t-1) xor M(t-1) xor D(t-1)
/// where D(i) is the 16 bytes of descriptions[i] and M(i) is
/// originalMD5s[i]. Fails with the chain's fixed message for position 0, a
/// missing entry, or a description that is not a hex description.
std::expected<KeyBytes, std::string> buildProgressiveDecryptionKeyWithOriginalMD5s(
    const DigestTable& originalMD5s, const DescriptionTable& descriptions, int targetIndex);

}  // namespace nft

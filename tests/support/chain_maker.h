#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nft::testing {

/// Test-side reference crypto, straight from libcrypto and independent of the
/// program's own wrappers.
std::string referenceMd5(std::string_view data);
std::string referenceRc4(std::string_view data, std::string_view key);
/// SHA-256 as 64 lowercase hexadecimal digits, as sha256sum prints it.
std::string referenceSha256Hex(std::string_view data);

/// The key of each position 1..n-1 for a chain whose original description is
/// `originalDescription` and whose plain images and descriptions are given
/// (the description of the last image is not used). Worked with plain xor.
std::vector<std::string> referenceKeys(std::string_view originalDescription,
                                       const std::vector<std::string>& images,
                                       const std::vector<std::string>& descriptions);

/// The bytes of a fixture file under tests/data.
std::string fixture(std::string_view name);

/// A usual chain made from the fixture images: block 0 in the clear, blocks
/// 1 to 5 encrypted under the reference keys.
struct FixtureChain {
  std::string originalDescription = "00112233445566778899aabbccddeeff";
  std::vector<std::string> images;        // six plain images, by position
  std::vector<std::string> descriptions;  // by position; [0] unused, [5] unused
  std::vector<std::string> blockNames = {
      "block_0_genesis.jpg",   "block_1_encrypted.bin", "block_2_encrypted.bin",
      "block_3_encrypted.bin", "block_4_encrypted.bin", "block_5_encrypted.bin"};

  /// What the extractor names each restored image of the usual chain.
  std::vector<std::string> restoredNames = {"genesis_image_0.jpg",   "decrypted_image_1.png",
                                            "decrypted_image_2.jpg", "decrypted_image_3.gif",
                                            "decrypted_image_4.png", "decrypted_image_5.jpg"};

  FixtureChain();
  /// The chain's manifest in sha256sum's format: the digest of each image
  /// under its restored name.
  std::string manifest() const;
  /// What each block file holds: clear ones (names without "encrypted") the
  /// image as it is, the others the image encrypted with the reference keys.
  std::vector<std::string> blockBytes() const;
  /// Writes every block under `dir`, as blockBytes() gives them.
  void writeBlocks(const std::string& dir) const;
};

}  // namespace nft::testing

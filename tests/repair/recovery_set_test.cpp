// Sets made packet by packet, sound and hostile: what the assembly takes,
// and what it refuses before any work is done with it.
#include "repair/recovery_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "crypto/md5.h"
#include "repair/par2_packets.h"
#include "util/crc32.h"

namespace nft {
namespace {

using Bytes = std::vector<std::uint8_t>;
using par2::Id;

// Views the bytes as text for the MD5 and CRC-32 calls without copying them.
std::string_view asText(const Bytes& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

Bytes randomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  return bytes;
}

struct Input {
  std::string name;
  Bytes bytes;
};

// What a writer says of the files; each field can be made to lie.
struct Described {
  par2::FileDescription description;
  par2::SliceChecksums checksums;
};

Described describe(const Input& input, std::uint64_t sliceSize) {
  Described made;
  // substr stops at the end, so a file shorter than kFirstBytesHashed is hashed whole.
  const auto first = asText(input.bytes).substr(0, par2::kFirstBytesHashed);
  made.description.first16KiBMd5 = md5Digest(first).value();
  made.description.fullMd5 = md5Digest(asText(input.bytes)).value();
  made.description.length = input.bytes.size();
  made.description.name = input.name;
  // The ID is made from what the description says. A lie that changes the name or length without
  // remaking the ID leaves a mismatch the assembly can check.
  made.description.fileId = par2::fileId(made.description.first16KiBMd5, made.description.length, input.name).value();
  made.checksums.fileId = made.description.fileId;
  // One entry per slice, with the last slice padded with zeros to sliceSize before hashing. At
  // 1024-byte slices, 5000 bytes give 5 slices, the last holding 904 bytes plus 120 zeros. 3001
  // bytes give 3, the last holding 953 plus 71 zeros.
  for (std::size_t at = 0; at < input.bytes.size(); at += sliceSize) {
    Bytes slice(input.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                input.bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(at + sliceSize, input.bytes.size())));
    slice.resize(sliceSize, 0);
    made.checksums.slices.push_back({.md5 = md5Digest(asText(slice)).value(), .crc32 = crc32(asText(slice))});
  }
  return made;
}

void append(Bytes& to, const ByteBuffer& packet) { to.insert(to.end(), packet.data(), packet.data() + packet.size()); }

// One volume: Main, then each file's description and checksums.
Bytes volumeOf(const par2::Main& main, const std::vector<Described>& files) {
  const auto body = par2::mainBody(main).value();
  // The set ID is derived from the Main body. After any lie in Main, every packet still carries
  // one matching set ID and frames soundly, so a refusal has to come from the assembly's own
  // checks.
  const Id setId = par2::recoverySetId(body.bytes()).value();
  Bytes volume;
  append(volume, par2::framePacket(setId, par2::kMainType, body.bytes()).value());
  for (const Described& file : files) {
    append(volume, par2::framePacket(setId, par2::kFileDescriptionType,
                                     par2::fileDescriptionBody(file.description).value().bytes())
                       .value());
    append(volume, par2::framePacket(setId, par2::kSliceChecksumsType,
                                     par2::sliceChecksumsBody(file.checksums).value().bytes())
                       .value());
  }
  return volume;
}

// lie edits the honest Main and descriptions before they are written, and refused is the exact
// reason the assembly must give.
struct HostileCase {
  const char* what;
  std::function<void(par2::Main&, std::vector<Described>&)> lie;
  std::string refused;  // empty: assembled
};

TEST(RecoverySetTest, RefusesSetsThatLieAboutTheirFilesBeforeAnyWork) {
  const std::uint64_t sliceSize = 1024;
  const std::vector<Input> inputs = {{"block_1_encrypted.bin", randomBytes(5000, 1)},
                                     {"block_2_encrypted.bin", randomBytes(3001, 2)}};
  const HostileCase cases[] = {
      {"nothing", [](par2::Main&, std::vector<Described>&) {}, ""},
      {"one file listed twice",
       [](par2::Main& main, std::vector<Described>&) { main.recoveryFileIds.push_back(main.recoveryFileIds[0]); },
       "it lists one file twice"},
      {"two files of one name",
       [](par2::Main& main, std::vector<Described>& files) {
         files[1].description.name = files[0].description.name;
         // The ID is remade from the new name, so the only lie left is the shared name.
         files[1].description.fileId = par2::fileId(files[1].description.first16KiBMd5, files[1].description.length,
                                                    files[1].description.name)
                                           .value();
         files[1].checksums.fileId = files[1].description.fileId;
         main.recoveryFileIds = {files[0].description.fileId, files[1].description.fileId};
       },
       "it lists one file twice"},
      {"a name that is not the one its ID was made of",
       [](par2::Main&, std::vector<Described>& files) { files[0].description.name = "block_3_encrypted.bin"; },
       "a file's ID is not the one its description makes"},
      {"a slice size of 2^40", [](par2::Main& main, std::vector<Described>&) { main.sliceSize = std::uint64_t{1} << 40; },
       "its slice size is larger than any file beside it"},
      {"a length of 2^62",
       [](par2::Main& main, std::vector<Described>& files) {
         auto& description = files[0].description;
         description.length = std::uint64_t{1} << 62;
         // The ID, the checksums' ID and Main are remade for the new length, leaving 2^62 bytes
         // against five slice checksums of 1024 bytes.
         description.fileId = par2::fileId(description.first16KiBMd5, description.length, description.name).value();
         files[0].checksums.fileId = description.fileId;
         main.recoveryFileIds[0] = description.fileId;
       },
       "a file's length and its slice checksums disagree"},
      {"a file with no description",
       [](par2::Main& main, std::vector<Described>&) { main.recoveryFileIds.push_back(Id{7}); },
       "a file it covers has no sound description"},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Described> files;
    for (const Input& input : inputs) files.push_back(describe(input, sliceSize));
    par2::Main main{.sliceSize = sliceSize, .recoveryFileIds = {}, .nonRecoveryFileIds = {}};
    for (const Described& file : files) main.recoveryFileIds.push_back(file.description.fileId);
    c.lie(main, files);
    // Main lists IDs in the order fileIdPrecedes gives. Sorting after the lie keeps that order, so
    // the only difference from an honest set is the lie itself.
    std::ranges::sort(main.recoveryFileIds, par2::fileIdPrecedes);
    const Bytes volume = volumeOf(main, files);
    const SetVolume volumes[] = {{"recovery.par2", volume}};
    const auto set = assembleRecoverySet(volumes, 5000);
    if (c.refused.empty()) {
      ASSERT_TRUE(set.has_value()) << set.error().reason;
      EXPECT_EQ(set->files.size(), 2u);
      // 5000 and 3001 bytes in 1024-byte slices take 5 and 3 slices.
      EXPECT_EQ(set->inputSlices, 5u + 3u);
    } else {
      ASSERT_FALSE(set.has_value());
      EXPECT_EQ(set.error().reason, c.refused);
      // These refusals come from the content, not from running short of memory.
      EXPECT_FALSE(set.error().outOfMemory);
    }
  }
}

TEST(RecoverySetTest, TakesTheFirstSoundMainAndPassesOverAnotherSetsPackets) {
  const std::vector<Input> ours = {{"block_1_encrypted.bin", randomBytes(2000, 3)}};
  const std::vector<Input> theirs = {{"block_1_encrypted.bin", randomBytes(2000, 4)},
                                     {"block_2_encrypted.bin", randomBytes(100, 5)}};
  // Builds one honest volume with 512-byte slices. Each set gets its own set ID from its own Main
  // body.
  const auto volumeFor = [](const std::vector<Input>& inputs) {
    std::vector<Described> files;
    par2::Main main{.sliceSize = 512, .recoveryFileIds = {}, .nonRecoveryFileIds = {}};
    for (const Input& input : inputs) {
      files.push_back(describe(input, 512));
      main.recoveryFileIds.push_back(files.back().description.fileId);
    }
    std::ranges::sort(main.recoveryFileIds, par2::fileIdPrecedes);
    return volumeOf(main, files);
  };
  Bytes mixed = volumeFor(ours);
  const Bytes other = volumeFor(theirs);
  // Their packets follow ours in one volume. Our Main comes first, and their packets carry another
  // set ID.
  mixed.insert(mixed.end(), other.begin(), other.end());
  const SetVolume volumes[] = {{"recovery.par2", mixed}};
  const auto set = assembleRecoverySet(volumes, 2000);
  ASSERT_TRUE(set.has_value()) << set.error().reason;
  // Both sets name a block_1_encrypted.bin, but only ours is taken, as its full MD5 shows.
  ASSERT_EQ(set->files.size(), 1u);
  EXPECT_EQ(set->files[0].description.fullMd5, md5Digest(asText(ours[0].bytes)).value());
}

}  // namespace
}  // namespace nft

/*
 * Builds the PAR2 packets that every file of a recovery set repeats. build first takes each file's
 * first-16 KiB MD5 and file ID, in the order given, and lists those IDs in the Main packet.
 * digestFiles then fills in the full-file MD5s and the per-slice MD5s and CRC-32s in one pass over
 * the bytes. The Main body yields the set ID, and the packets are appended in this order: Main,
 * then a File Description and a Slice Checksums packet for each file, then Creator.
 * buildRecoveryIndex checks the slice size first and turns running out of memory into an error.
 */
#include "repair/recovery_index.h"

#include <algorithm>
#include <new>

#include "crypto/md5_lanes.h"
#include "repair/mapped_pages.h"
#include "util/crc32.h"

namespace nft {
namespace {

std::string_view asText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Every file's MD5 and every slice's (the last of a file counted as
// padded with zeros to the slice size) are independent messages, so they
// are hashed side by side on the vector lanes: each file in a lane, and
// its slices one after another in a lane of their own, in step with it, so
// that the two read each byte from memory once. The slices' CRC-32s are
// taken from the file's bytes as its lane reports them, while they are
// still mapped, and a mapped file's pages are let go of behind both lanes.
std::expected<void, std::string> digestFiles(std::span<const FileToCover> files, std::uint64_t sliceSize,
                                             std::vector<par2::FileDescription>& descriptions,
                                             std::vector<par2::SliceChecksums>& checksums) {
  std::vector<PaddedMessage> messages;
  // The first files.size() messages are the whole files, so any message index m at or past
  // files.size() names the slice at m - files.size() in `slices`.
  for (const FileToCover& file : files) messages.push_back({.bytes = asText(file.bytes), .zeros = 0, .afterPrevious = false});
  struct SliceAt {
    std::size_t file = 0;
    std::size_t index = 0;
  };
  std::vector<SliceAt> slices;
  for (std::size_t f = 0; f < files.size(); ++f) {
    const auto bytes = files[f].bytes;
    for (std::uint64_t at = 0; at < bytes.size(); at += sliceSize) {
      const auto length = std::min<std::uint64_t>(sliceSize, bytes.size() - at);
      // For a 10-byte file with sliceSize 8, this makes a slice at 0 with 8 bytes and no zeros,
      // then one at 8 with 2 bytes and 6 zeros. afterPrevious is set for every slice but a file's
      // first.
      messages.push_back({.bytes = asText(bytes.subspan(at, length)), .zeros = sliceSize - length, .afterPrevious = at > 0});
      // The slot reserved here is where this slice's MD5 and CRC are written back once the digests
      // return.
      slices.push_back({.file = f, .index = checksums[f].slices.size()});
      checksums[f].slices.push_back({.md5 = {}, .crc32 = 0});
    }
  }
  std::vector<Crc32> crcs(slices.size());
  std::vector<std::size_t> firstSlice(files.size(), 0);  // of each file, among `slices`
  // Walking backwards leaves each file's lowest position in `slices`. An empty file gets no slices
  // and keeps 0.
  for (std::size_t s = slices.size(); s-- > 0;) firstSlice[slices[s].file] = s;
  auto digests = md5DigestsOfPadded(messages, [&](std::size_t message, std::string_view bytes) {
    const bool whole = message < files.size();
    const std::size_t f = whole ? message : slices[message - files.size()].file;
    const FileToCover& file = files[f];
    // The file's own lane feeds its slices' CRCs, cut at their edges.
    for (std::string_view rest = bytes; whole && !rest.empty();) {
      // The piece's offset in the file comes from pointer arithmetic, so the lane must report
      // bytes inside file.bytes. Example with sliceSize 8: 5 bytes reported from offset 6 give 2
      // bytes to slice 0, then 3 to slice 1.
      const auto at = static_cast<std::uint64_t>(reinterpret_cast<const std::uint8_t*>(rest.data()) - file.bytes.data());
      const auto piece = rest.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(rest.size(), sliceSize - at % sliceSize)));
      crcs[firstSlice[f] + at / sliceSize].add(piece);
      rest.remove_prefix(piece.size());
    }
    // Pages are let go only after the CRC has read them, and for slice lanes as well as file
    // lanes.
    if (file.mapped) letGoOfMappedPages({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  });
  if (!digests) return std::unexpected(digests.error());
  for (std::size_t f = 0; f < files.size(); ++f) descriptions[f].fullMd5 = (*digests)[f];
  for (std::size_t s = 0; s < slices.size(); ++s) {
    // The file lane has no padding, so the zeros the slice's MD5 counted are added to its CRC
    // here, keeping the two consistent.
    crcs[s].addZeros(messages[files.size() + s].zeros);
    par2::SliceChecksum& checksum = checksums[slices[s].file].slices[slices[s].index];
    checksum.md5 = (*digests)[files.size() + s];
    checksum.crc32 = crcs[s].value();
  }
  return {};
}

std::expected<void, std::string> addPacket(std::string& packets, const par2::Id& setId, const par2::PacketType& type,
                                           const std::expected<ByteBuffer, std::string>& body) {
  // A failure to build the body passes through unchanged, and nothing is appended.
  if (!body) return std::unexpected(body.error());
  auto packet = par2::framePacket(setId, type, body->bytes());
  if (!packet) return std::unexpected(packet.error());
  packets += packet->view();
  return {};
}

std::expected<RecoveryIndex, std::string> build(std::span<const FileToCover> files, std::uint64_t sliceSize,
                                                std::string_view creator) {
  par2::Main main{.sliceSize = sliceSize, .recoveryFileIds = {}, .nonRecoveryFileIds = {}};
  std::vector<par2::FileDescription> descriptions(files.size());
  std::vector<par2::SliceChecksums> checksums(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FileToCover& file = files[i];
    auto first = md5Digest(asText(file.bytes.first(std::min(file.bytes.size(), par2::kFirstBytesHashed))));
    if (!first) return std::unexpected(first.error());
    auto id = par2::fileId(*first, file.bytes.size(), file.name);
    if (!id) return std::unexpected(id.error());
    descriptions[i] = {.fileId = *id, .fullMd5 = {}, .first16KiBMd5 = *first, .length = file.bytes.size(), .name = file.name};
    checksums[i].fileId = *id;
    main.recoveryFileIds.push_back(*id);
  }
  if (auto digested = digestFiles(files, sliceSize, descriptions, checksums); !digested) {
    return std::unexpected(digested.error());
  }
  auto mainBody = par2::mainBody(main);
  if (!mainBody) return std::unexpected(mainBody.error());
  // The set ID hashes the Main body, which holds the file IDs, so the IDs must be known first.
  // Every packet framed after this carries the set ID.
  auto setId = par2::recoverySetId(mainBody->bytes());
  if (!setId) return std::unexpected(setId.error());
  RecoveryIndex index{.setId = *setId, .packets = {}};
  if (auto added = addPacket(index.packets, *setId, par2::kMainType, std::move(mainBody)); !added) {
    return std::unexpected(added.error());
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Each file's File Description and Slice Checksums sit next to each other, in the order of
    // `files`.
    for (auto added : {addPacket(index.packets, *setId, par2::kFileDescriptionType, par2::fileDescriptionBody(descriptions[i])),
                       addPacket(index.packets, *setId, par2::kSliceChecksumsType, par2::sliceChecksumsBody(checksums[i]))}) {
      if (!added) return std::unexpected(added.error());
    }
  }
  if (auto added = addPacket(index.packets, *setId, par2::kCreatorType, par2::creatorBody(creator)); !added) {
    return std::unexpected(added.error());
  }
  return index;
}

}  // namespace

std::expected<par2::Id, std::string> coveredFileId(const FileToCover& file) {
  // Computed the same way as in build, so the IDs used for ordering match the ones written into
  // the packets.
  auto first = md5Digest(asText(file.bytes.first(std::min(file.bytes.size(), par2::kFirstBytesHashed))));
  if (!first) return std::unexpected(first.error());
  return par2::fileId(*first, file.bytes.size(), file.name);
}

std::expected<RecoveryIndex, std::string> buildRecoveryIndex(std::span<const FileToCover> files, std::uint64_t sliceSize,
                                                             std::string_view creator) {
  // A zero slice size would keep the slicing loop in digestFiles from ever advancing.
  if (sliceSize == 0 || sliceSize % 4 != 0) return std::unexpected(std::string("a slice size must be a nonzero multiple of 4"));
  try {
    return build(files, sliceSize, creator);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("no memory for the index of the recovery data"));
  }
}

}  // namespace nft

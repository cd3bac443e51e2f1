#include "repair/recovery_index.h"

#include <algorithm>
#include <array>
#include <new>

#include "repair/mapped_pages.h"
#include "util/crc32.h"

namespace nft {
namespace {

std::string_view asText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

constexpr std::array<std::uint8_t, 4096> kZeros{};

// A file's last slice counts as padded with zeros to the slice size: fed to
// the MD5, and added to the CRC by arithmetic.
std::expected<void, std::string> addZeros(Md5Hasher& hasher, Crc32& crc, std::uint64_t count) {
  crc.addZeros(count);
  while (count > 0) {
    const auto part = asText(std::span(kZeros).first(static_cast<std::size_t>(std::min<std::uint64_t>(count, kZeros.size()))));
    if (auto fed = hasher.update(part); !fed) return fed;
    count -= part.size();
  }
  return {};
}

// One pass over the file: its whole MD5, and each slice's MD5 and CRC-32.
std::expected<void, std::string> digestFile(const FileToCover& file, std::uint64_t sliceSize,
                                            par2::FileDescription& description, par2::SliceChecksums& checksums) {
  auto whole = Md5Hasher::create();
  if (!whole) return std::unexpected(whole.error());
  for (std::uint64_t at = 0; at < file.bytes.size(); at += sliceSize) {
    const auto slice = asText(file.bytes.subspan(at, std::min<std::uint64_t>(sliceSize, file.bytes.size() - at)));
    auto hasher = Md5Hasher::create();
    if (!hasher) return std::unexpected(hasher.error());
    Crc32 crc;
    crc.add(slice);
    for (Md5Hasher* each : {&*whole, &*hasher}) {
      if (auto fed = each->update(slice); !fed) return fed;
    }
    if (auto padded = addZeros(*hasher, crc, sliceSize - slice.size()); !padded) return padded;
    auto md5 = hasher->finish();
    if (!md5) return std::unexpected(md5.error());
    checksums.slices.push_back({.md5 = *md5, .crc32 = crc.value()});
    if (file.mapped) letGoOfMappedPages(file.bytes.subspan(at, slice.size()));
  }
  auto md5 = whole->finish();
  if (!md5) return std::unexpected(md5.error());
  description.fullMd5 = *md5;
  return {};
}

std::expected<void, std::string> addPacket(std::string& packets, const par2::Id& setId, const par2::PacketType& type,
                                           const std::expected<ByteBuffer, std::string>& body) {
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
    if (auto digested = digestFile(file, sliceSize, descriptions[i], checksums[i]); !digested) {
      return std::unexpected(digested.error());
    }
    main.recoveryFileIds.push_back(*id);
  }
  auto mainBody = par2::mainBody(main);
  if (!mainBody) return std::unexpected(mainBody.error());
  auto setId = par2::recoverySetId(mainBody->bytes());
  if (!setId) return std::unexpected(setId.error());
  RecoveryIndex index{.setId = *setId, .packets = {}};
  if (auto added = addPacket(index.packets, *setId, par2::kMainType, std::move(mainBody)); !added) {
    return std::unexpected(added.error());
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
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
  auto first = md5Digest(asText(file.bytes.first(std::min(file.bytes.size(), par2::kFirstBytesHashed))));
  if (!first) return std::unexpected(first.error());
  return par2::fileId(*first, file.bytes.size(), file.name);
}

std::expected<RecoveryIndex, std::string> buildRecoveryIndex(std::span<const FileToCover> files, std::uint64_t sliceSize,
                                                             std::string_view creator) {
  if (sliceSize == 0 || sliceSize % 4 != 0) return std::unexpected(std::string("a slice size must be a nonzero multiple of 4"));
  try {
    return build(files, sliceSize, creator);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("no memory for the index of the recovery data"));
  }
}

}  // namespace nft

// The PAR2 packet reader on any bytes: it never crashes, and every packet it
// returns lies within the bytes, framed as the format says. The input is
// scanned twice: as it is, and with the stored MD5 of every header that
// could frame a packet made to match, so that mutated bodies get past the
// digest and reach the readers of each type, and, with the Main packet's
// set ID made its own digest too, the assembly of a recovery set and the
// survey and repair of the files it covers (none of them here).

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "crypto/md5.h"
#include "repair/par2_reader.h"
#include "repair/recovery_set.h"
#include "repair/set_repair.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// `bytes` with the MD5 of each plausible packet rewritten to match its contents.
std::vector<std::uint8_t> withDigestsMatching(std::vector<std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::string_view magic("PAR2\0PKT", 8);
  for (std::size_t at = text.find(magic); at != std::string_view::npos; at = text.find(magic, at + 1)) {
    if (bytes.size() - at < 64) break;
    std::uint64_t length = 0;
    for (int i = 7; i >= 0; --i) length = (length << 8) | bytes[at + 8 + i];
    if (length < 64 || length > bytes.size() - at) continue;
    if (text.compare(at + 48, 16, std::string_view("PAR 2.0\0Main\0\0\0\0", 16)) == 0) {
      const auto setId = nft::md5Digest(text.substr(at + 64, length - 64));
      if (setId) std::memcpy(bytes.data() + at + 32, setId->data(), 16);
    }
    const auto digest = nft::md5Digest(text.substr(at + 32, length - 32));
    if (digest) std::memcpy(bytes.data() + at + 16, digest->data(), 16);
  }
  return bytes;
}

void scanAndCheck(std::span<const std::uint8_t> bytes) {
  const auto scanned = nft::par2::scanPackets(bytes);
  if (!scanned) return;
  std::size_t end = 0;
  for (const nft::par2::Packet& packet : scanned->packets) {
    check(packet.offset >= end && packet.length >= 64 && packet.length % 4 == 0);
    check(packet.offset + packet.length <= bytes.size());
    end = packet.offset + packet.length;
    if (const auto* slice = std::get_if<nft::par2::RecoverySlice>(&packet.body)) {
      check(slice->data.data() == bytes.data() + packet.offset + 68);
      check(slice->data.size() == packet.length - 68);
    }
    if (const auto* mainPacket = std::get_if<nft::par2::Main>(&packet.body)) {
      check(12 + 16 * (mainPacket->recoveryFileIds.size() + mainPacket->nonRecoveryFileIds.size()) == packet.length - 64);
    }
  }
}

// A set from the bytes, and a repair of every file it covers, all missing:
// the work done is bounded by the bytes however the packets lie.
void assembleAndRepair(std::span<const std::uint8_t> bytes) {
  const nft::SetVolume volume{.name = "recovery.par2", .bytes = bytes};
  const auto set = nft::assembleRecoverySet(std::span(&volume, 1), 1 << 16);
  if (!set) return;
  check(set->inputSlices <= 32768);
  nft::FilesFound found{.set = &*set, .volumes = std::span(&volume, 1), .files = {}};
  found.files.assign(set->files.size(), std::nullopt);
  const auto survey = nft::surveyFiles(found);
  if (!survey) return;
  (void)nft::rebuildFiles(found, *survey, [](std::size_t) { return -1; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  scanAndCheck(bytes);
  const auto matching = withDigestsMatching(bytes);
  scanAndCheck(matching);
  assembleAndRepair(matching);
  return 0;
}

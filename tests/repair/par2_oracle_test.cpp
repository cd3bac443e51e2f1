// The packets and recovery data of a set made by the par2 tool, read back:
// what par2 wrote is the known answer for the reader, the serializers and
// the recovery computation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <unistd.h>

#include "crypto/md5.h"
#include "repair/par2_packets.h"
#include "repair/par2_reader.h"
#include "repair/reed_solomon.h"
#include "support/capture.h"
#include "support/par2_program.h"
#include "support/temp_dir.h"
#include "util/crc32.h"

namespace nft::par2 {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Matches the -s4096 given to par2, so every slice in the set is this many bytes.
constexpr std::size_t kSliceSize = 4096;

// Keeps the low byte of each draw from a seeded generator, so a seed gives the same contents on
// every run.
std::string randomText(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

// Views the string's bytes without copying; the span is valid only while that string lives.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Bytes copyOf(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }
Bytes copyOf(const ByteBuffer& buffer) { return copyOf(buffer.bytes()); }

// A PAR2 header has the 8-byte magic, 8-byte length and 16-byte packet hash first, so the set id
// starts at byte 32.
Id setIdOf(std::span<const std::uint8_t> packet) {
  Id id{};
  std::copy_n(packet.begin() + 32, id.size(), id.begin());
  return id;
}

// What par2 wrote, and what it was written over.
class Par2OracleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string program = testing::par2Program();
    if (program.empty()) GTEST_SKIP() << "par2 is not installed (scripts/install-deps.sh installs it)";
    // Lengths that leave the last slice of each file short, one of them odd.
    inputs_ = {{"first.bin", randomText(10000, 21)}, {"second.bin", randomText(5003, 22)}};
    // Quiet, 4096-byte slices, 50% redundancy, one recovery file; the five input slices (three
    // from 10000 bytes, two from 5003) yield the three recovery slices checked below.
    std::vector<std::string> args = {"par2", "create", "-q", "-s4096", "-r50", "-n1", dir_.path("set.par2")};
    for (const auto& [name, contents] : inputs_) args.push_back(dir_.write(name, contents));
    // The test stops here with par2's error output if it exits nonzero.
    const auto result = testing::runProgram(program, args);
    ASSERT_EQ(result.status, 0) << result.err;
    // Only .par2 files are read back, so the two inputs written to the same directory are left
    // out.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      if (entry.path().extension() == ".par2") parFiles_.push_back(testing::readFile(entry.path()));
    }
    ASSERT_EQ(parFiles_.size(), 2u);  // the index file and one volume of 3 recovery slices
  }

  // Every packet par2 wrote, with the bytes it lay in.
  std::vector<std::pair<Packet, std::span<const std::uint8_t>>> packets() const {
    std::vector<std::pair<Packet, std::span<const std::uint8_t>>> all;
    for (const std::string& file : parFiles_) {
      // Every packet par2 wrote must scan with none rejected; a file that fails to scan records a
      // failure and is skipped, so the other file's packets are still returned.
      auto scanned = scanPackets(bytesOf(file));
      EXPECT_TRUE(scanned.has_value());
      if (!scanned) continue;
      EXPECT_EQ(scanned->rejected, 0u);
      for (Packet& packet : scanned->packets) {
        // Each span points into parFiles_, so it stays valid for as long as the fixture does.
        const auto bytes = bytesOf(file).subspan(packet.offset, packet.length);
        all.emplace_back(std::move(packet), bytes);
      }
    }
    return all;
  }

  template <class T>
  std::vector<std::pair<T, std::span<const std::uint8_t>>> packetsOf() const {
    std::vector<std::pair<T, std::span<const std::uint8_t>>> typed;
    for (auto& [packet, bytes] : packets()) {
      // Moves the body out of the temporary list from packets(), while the span still refers to
      // the fixture's file.
      if (auto* body = std::get_if<T>(&packet.body)) typed.emplace_back(std::move(*body), bytes);
    }
    return typed;
  }

  testing::TempDir dir_;
  std::map<std::string, std::string> inputs_;
  std::vector<std::string> parFiles_;
};

TEST_F(Par2OracleTest, FindsEveryPacket) {
  std::size_t magics = 0;
  for (const std::string& file : parFiles_) {
    // The magic has an embedded NUL, so its length is given explicitly; each occurrence must have
    // become one packet.
    for (std::size_t at = file.find(std::string_view("PAR2\0PKT", 8)); at != std::string::npos;
         at = file.find(std::string_view("PAR2\0PKT", 8), at + 1)) {
      ++magics;
    }
  }
  EXPECT_EQ(packets().size(), magics);
  // Exactly the three recovery slices, and no packet type the reader does not know.
  EXPECT_EQ(packetsOf<RecoverySlice>().size(), 3u);
  EXPECT_EQ(packetsOf<UnknownPacket>().size(), 0u);
}

TEST_F(Par2OracleTest, ReadsTheMainPacketAndItsSetId) {
  const auto mains = packetsOf<Main>();
  ASSERT_FALSE(mains.empty());
  const auto& [mainPacket, bytes] = mains.front();
  EXPECT_EQ(mainPacket.sliceSize, kSliceSize);
  EXPECT_EQ(mainPacket.recoveryFileIds.size(), 2u);
  EXPECT_TRUE(mainPacket.nonRecoveryFileIds.empty());
  EXPECT_TRUE(std::ranges::is_sorted(mainPacket.recoveryFileIds, fileIdPrecedes));
  // The set id is recomputed from the Main body past the header, and every packet in both files
  // must carry it.
  const Id setId = recoverySetId(bytes.subspan(kHeaderSize)).value();
  for (const auto& [packet, _] : packets()) EXPECT_EQ(packet.setId, setId);
  // Written again from what was read, the packet is par2's to the bit.
  const auto body = mainBody(mainPacket).value();
  EXPECT_EQ(copyOf(framePacket(setId, kMainType, body.bytes()).value()), copyOf(bytes));
}

TEST_F(Par2OracleTest, ReadsEachFileDescription) {
  const Main mainPacket = packetsOf<Main>().at(0).first;
  std::size_t described = 0;
  for (const auto& [file, bytes] : packetsOf<FileDescription>()) {
    ASSERT_TRUE(inputs_.contains(file.name)) << file.name;
    const std::string& contents = inputs_.at(file.name);
    EXPECT_EQ(file.length, contents.size());
    EXPECT_EQ(file.fullMd5, md5Digest(contents).value());
    EXPECT_EQ(file.first16KiBMd5, md5Digest(std::string_view(contents).substr(0, kFirstBytesHashed)).value());
    // The file id must follow from the hash of the first bytes, the length and the name, as par2
    // derived it.
    EXPECT_EQ(file.fileId, fileId(file.first16KiBMd5, file.length, file.name).value());
    // Each described file must be one of the Main packet's recovery files.
    EXPECT_NE(std::ranges::find(mainPacket.recoveryFileIds, file.fileId), mainPacket.recoveryFileIds.end());
    const Id setId = setIdOf(bytes);
    EXPECT_EQ(copyOf(framePacket(setId, kFileDescriptionType, fileDescriptionBody(file).value().bytes()).value()),
              copyOf(bytes));
    ++described;
  }
  // Descriptions may be repeated across the two .par2 files, so the test requires an even count of
  // at least two rather than exactly two.
  EXPECT_EQ(described % 2, 0u);
  EXPECT_GE(described, 2u);
}

TEST_F(Par2OracleTest, ReadsEachSliceChecksumAndCreator) {
  std::map<Id, std::string> byId;
  for (const auto& [file, _] : packetsOf<FileDescription>()) byId[file.fileId] = inputs_.at(file.name);
  for (const auto& [checksums, bytes] : packetsOf<SliceChecksums>()) {
    const std::string& contents = byId.at(checksums.fileId);
    // Ceiling division: 10000 bytes make 3 slices, 5003 make 2.
    ASSERT_EQ(checksums.slices.size(), (contents.size() + kSliceSize - 1) / kSliceSize);
    for (std::size_t i = 0; i < checksums.slices.size(); ++i) {
      std::string slice = contents.substr(i * kSliceSize, kSliceSize);
      // Checksums cover whole slices, so the short last slice is zero-padded first; 10000 bytes
      // leave 1808 in the third slice, padded with 2288 zeros.
      slice.resize(kSliceSize, '\0');
      EXPECT_EQ(checksums.slices[i].md5, md5Digest(slice).value()) << i;
      EXPECT_EQ(checksums.slices[i].crc32, crc32(slice)) << i;
    }
    const Id setId = setIdOf(bytes);
    EXPECT_EQ(copyOf(framePacket(setId, kSliceChecksumsType, sliceChecksumsBody(checksums).value().bytes()).value()),
              copyOf(bytes));
  }
  // The creator text must be present and must frame back to par2's bytes.
  for (const auto& [creator, bytes] : packetsOf<Creator>()) {
    EXPECT_FALSE(creator.text.empty());
    const Id setId = setIdOf(bytes);
    EXPECT_EQ(copyOf(framePacket(setId, kCreatorType, creatorBody(creator.text).value().bytes()).value()),
              copyOf(bytes));
  }
}

TEST_F(Par2OracleTest, ComputesTheRecoverySlicesPar2Wrote) {
  const Main mainPacket = packetsOf<Main>().at(0).first;
  std::map<Id, std::string> byId;
  for (const auto& [file, _] : packetsOf<FileDescription>()) byId[file.fileId] = inputs_.at(file.name);
  // The input slices in the order of the Main packet's files, each file cut
  // into slices, the last one short.
  std::vector<std::span<const std::uint8_t>> slices;
  // Slices follow the Main packet's file order, which the earlier test checks is sorted, because
  // the recovery computation depends on each slice's position.
  for (const Id& id : mainPacket.recoveryFileIds) {
    const auto contents = bytesOf(byId.at(id));
    for (std::size_t at = 0; at < contents.size(); at += kSliceSize) {
      // The last slice of each file stays short (1808 and 907 bytes); the full slice size is
      // passed separately to computeRecoverySlices.
      slices.push_back(contents.subspan(at, std::min(kSliceSize, contents.size() - at)));
    }
  }
  // Three slices from the first file and two from the second.
  ASSERT_EQ(slices.size(), 5u);
  const auto recovery = packetsOf<RecoverySlice>();
  ASSERT_EQ(recovery.size(), 3u);
  for (const auto& [slice, bytes] : recovery) {
    // Each recovery slice is computed on its own from its exponent, so the order in which the
    // packets were read does not matter.
    const std::uint32_t exponents[] = {slice.exponent};
    const auto computed = computeRecoverySlices(slices, exponents, kSliceSize);
    ASSERT_TRUE(computed.has_value()) << computed.error();
    EXPECT_EQ(copyOf(computed->at(0)), copyOf(slice.data)) << "exponent " << slice.exponent;
    const Id setId = setIdOf(bytes);
    // The recomputed exponent and data, framed again, must reproduce the packet par2 wrote.
    EXPECT_EQ(copyOf(framePacket(setId, kRecoverySliceType,
                                 recoverySliceBody(slice.exponent, slice.data).value().bytes()).value()),
              copyOf(bytes));
  }
}

}  // namespace
}  // namespace nft::par2

// Damage of every kind to files covered by a set that the par2 tool made,
// surveyed and rebuilt by this program's repair: par2's recovery data is
// the known answer, so a mistake in our arithmetic cannot hide behind an
// encoder that shares it.
#include "repair/set_repair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "fs/descriptor.h"
#include "support/capture.h"
#include "support/par2_program.h"
#include "support/temp_dir.h"

namespace nft {
namespace {

using Bytes = std::vector<std::uint8_t>;

// This is passed to par2 as -s, so every slice count below is in 4096-byte units. a.bin (20000
// bytes) has 5 slices, b.bin (9001) has 3 and c.bin (12288) has 3.
constexpr std::size_t kSliceSize = 4096;
// This is the set's capacity: at most six lost slices can be rebuilt. The capacity case loses
// exactly six and the shortfall test loses seven.
constexpr std::size_t kRecoverySlices = 6;

// A fixed seed gives each file the same contents on every run, so a failure reproduces.
Bytes randomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  return bytes;
}

// lseek finds the size, then one pread from offset 0 reads it all. A short read returns an empty
// result.
Bytes contentsOf(int fd) {
  const off_t size = ::lseek(fd, 0, SEEK_END);
  Bytes bytes(static_cast<std::size_t>(size));
  if (size > 0 && ::pread(fd, bytes.data(), bytes.size(), 0) != size) return {};
  return bytes;
}

// A file of the set as the damage leaves it: nothing when it is gone.
using Damage = std::function<std::optional<Bytes>(std::size_t file, const Bytes& original)>;

struct DamageCase {
  const char* what;
  Damage damage;
  // This is the count of lost slices the survey must report for this damage.
  std::size_t lost;  // slices
};

// Every file other than `which` passes through unchanged. `change` gets a copy of that one file's
// bytes.
Damage onFile(std::size_t which, std::function<std::optional<Bytes>(Bytes)> change) {
  return [which, change](std::size_t file, const Bytes& original) -> std::optional<Bytes> {
    if (file != which) return original;
    return change(original);
  };
}

// Three files of 5, 3 and 3 slices (the first and second end mid-slice,
// the second on an odd byte), and par2's 6 recovery slices over them.
class SetRepairTest : public ::testing::Test {
 protected:
  // Writes the three files and has par2 build six recovery slices over them, spread over two
  // volumes (-n2). It then loads every .par2 file the directory holds.
  void SetUp() override {
    const std::string program = testing::par2Program();
    // Without par2 there is no independent answer to check against, so the test is skipped rather
    // than failed.
    if (program.empty()) GTEST_SKIP() << "par2 is not installed (scripts/install-deps.sh installs it)";
    originals_ = {randomBytes(20000, 1), randomBytes(9001, 2), randomBytes(3 * kSliceSize, 3)};
    names_ = {"a.bin", "b.bin", "c.bin"};
    std::vector<std::string> args = {"par2", "create", "-q", "-s" + std::to_string(kSliceSize),
                                     "-c" + std::to_string(kRecoverySlices), "-n2", dir_.path("set.par2")};
    for (std::size_t f = 0; f < names_.size(); ++f) {
      args.push_back(dir_.write(names_[f], {reinterpret_cast<const char*>(originals_[f].data()), originals_[f].size()}));
    }
    const auto result = testing::runProgram(program, args);
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      if (entry.path().extension() == ".par2") names.push_back(entry.path().filename());
    }
    // directory_iterator has no order. After sorting, set.par2 comes before the set.vol files, so
    // setFiles_[1] is the first volume, which later tests patch.
    std::ranges::sort(names);
    for (const auto& name : names) setFiles_.push_back({name, testing::readFile(dir_.path(name))});
  }

  // Each SetVolume views the bytes held in setFiles_, so patching a file there changes what the
  // next repair sees. `keep`, when given, chooses files by name.
  std::vector<SetVolume> volumes(std::function<bool(const std::string&)> keep = {}) const {
    std::vector<SetVolume> list;
    for (const auto& [name, bytes] : setFiles_) {
      if (keep && !keep(name)) continue;
      list.push_back({name, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}});
    }
    return list;
  }

  // Damages the files, surveys and rebuilds them; the lost slice count and
  // the rebuilt files (empty for files found intact), or the shortfall.
  struct Outcome {
    std::size_t lost = 0;
    std::vector<Bytes> rebuilt;
    std::optional<Shortfall> shortfall;
  };
  // The set's file order need not match names_, so each covered file is matched by name both when
  // handing it its damaged bytes and when placing its rebuilt contents.
  Outcome repair(const Damage& damage, const std::vector<SetVolume>& volumes) const {
    Outcome outcome;
    const auto set = assembleRecoverySet(volumes, 1 << 20);
    EXPECT_TRUE(set.has_value()) << set.error().reason;
    if (!set) return outcome;
    // damaged owns the bytes that the spans in found.files view. It is filled completely before
    // any span is taken.
    std::vector<std::optional<Bytes>> damaged;
    FilesFound found{.set = &*set, .volumes = volumes, .files = {}};
    for (const CoveredFile& covered : set->files) {
      const auto at = std::ranges::find(names_, covered.description.name) - names_.begin();
      damaged.push_back(damage(static_cast<std::size_t>(at), originals_[static_cast<std::size_t>(at)]));
    }
    for (const auto& bytes : damaged) {
      found.files.push_back(bytes ? std::optional(std::span<const std::uint8_t>(*bytes)) : std::nullopt);
    }
    const auto survey = surveyFiles(found);
    EXPECT_TRUE(survey.has_value());
    if (!survey) return outcome;
    outcome.lost = survey->lostSlices;
    std::vector<Descriptor> fds;
    // Each rebuilt file goes to its own anonymous in-memory file, read back afterwards with
    // contentsOf.
    for (std::size_t f = 0; f < set->files.size(); ++f) fds.emplace_back(::memfd_create("rebuilt", 0));
    const auto done = rebuildFiles(found, *survey, [&](std::size_t f) { return fds[f].get(); });
    if (!done) {
      // A failed rebuild may only be a shortfall. Any reason text means something else went wrong.
      EXPECT_TRUE(done.error().reason.empty()) << done.error().reason;
      outcome.shortfall = done.error().shortfall;
      return outcome;
    }
    outcome.rebuilt.resize(names_.size());
    for (std::size_t f = 0; f < set->files.size(); ++f) {
      const auto at = std::ranges::find(names_, set->files[f].description.name) - names_.begin();
      // Only files the survey found damaged are read back. Intact ones stay empty in rebuilt.
      if (!survey->intact[f]) outcome.rebuilt[static_cast<std::size_t>(at)] = contentsOf(fds[f].get());
    }
    return outcome;
  }

  testing::TempDir dir_;
  std::vector<Bytes> originals_;
  std::vector<std::string> names_;
  // Each .par2 file's name and contents, in name order.
  std::vector<std::pair<std::string, std::string>> setFiles_;
};

TEST_F(SetRepairTest, RebuildsEveryKindOfDamageThatTheRecoverySlicesCover) {
  // Cutting a.bin to 10000 bytes keeps slices 0 and 1 (bytes 0 to 8191) and loses slices 2 to 4,
  // which is 3. The fill from byte 2048 of c.bin touches slices 0 and 1. Bytes appended to b.bin
  // leave every slice matching, so 0 are lost.
  const DamageCase cases[] = {
      {"nothing", [](std::size_t, const Bytes& original) { return std::optional(original); }, 0},
      {"one flipped bit", onFile(0, [](Bytes b) { b[9000] ^= 0x10; return std::optional(b); }), 1},
      {"4 KiB across a slice boundary", onFile(2, [](Bytes b) {
         std::fill_n(b.begin() + 2048, 4096, 0x55);
         return std::optional(b);
       }), 2},
      {"cut short", onFile(0, [](Bytes b) { b.resize(10000); return std::optional(b); }), 3},
      {"bytes appended", onFile(1, [](Bytes b) { b.insert(b.end(), 777, 0xAB); return std::optional(b); }), 0},
      {"emptied", onFile(1, [](Bytes) { return std::optional(Bytes{}); }), 3},
      {"deleted", onFile(0, [](Bytes) -> std::optional<Bytes> { return std::nullopt; }), 5},
      {"exactly the capacity: two files", [](std::size_t file, const Bytes& original) -> std::optional<Bytes> {
         if (file == 0) return std::nullopt;
         // Keeps two of c.bin's three slices. The 5 lost from a.bin plus 1 here equal the 6
         // recovery slices.
         if (file == 2) return Bytes(original.begin(), original.begin() + 2 * 4096);
         return original;
       }, 6},
  };
  for (const auto& damage : cases) {
    SCOPED_TRACE(damage.what);
    const Outcome outcome = repair(damage.damage, volumes());
    EXPECT_EQ(outcome.lost, damage.lost);
    ASSERT_FALSE(outcome.shortfall.has_value());
    for (std::size_t f = 0; f < names_.size(); ++f) {
      const auto after = damage.damage(f, originals_[f]);
      // Only files the damage changed are compared. A file with bytes appended differs too, so its
      // rebuild must come back at the original length.
      if (after && *after == originals_[f]) continue;
      EXPECT_EQ(outcome.rebuilt[f], originals_[f]) << names_[f];
    }
  }
}

// All of a.bin (5 slices) plus two of b.bin's three slices makes 7 lost against 6 usable. Both
// numbers must appear in the shortfall.
TEST_F(SetRepairTest, SaysHowFarTheSetFallsShort) {
  // One slice past the capacity: a whole file and two slices of another.
  const Damage tooMuch = [](std::size_t file, const Bytes& original) -> std::optional<Bytes> {
    if (file == 0) return std::nullopt;
    if (file == 1) return Bytes(original.begin(), original.begin() + 4096);
    return original;
  };
  const Outcome outcome = repair(tooMuch, volumes());
  EXPECT_EQ(outcome.lost, 7u);
  ASSERT_TRUE(outcome.shortfall.has_value());
  EXPECT_EQ(outcome.shortfall->lost, 7u);
  EXPECT_EQ(outcome.shortfall->usable, kRecoverySlices);
}

TEST_F(SetRepairTest, WorksFromTheVolumesAloneAndPassesOverADamagedRecoverySlice) {
  // Dropping set.par2 leaves the two volumes, whose own packets must be enough to assemble the
  // set.
  auto withoutIndex = volumes([](const std::string& name) { return name != "set.par2"; });
  ASSERT_EQ(withoutIndex.size(), 2u);
  const Damage deleted = onFile(1, [](Bytes) -> std::optional<Bytes> { return std::nullopt; });
  EXPECT_EQ(repair(deleted, withoutIndex).rebuilt[1], originals_[1]);

  // A byte of the first recovery slice's data changed: its digest no longer
  // holds, and another slice stands in for it.
  std::string& volume = setFiles_[1].second;
  // The packet type is found by its 16 bytes. Skipping those and the 4-byte exponent that follows
  // lands on the recovery data, and byte 100 of it is flipped.
  const std::size_t packet = volume.find(std::string_view("PAR 2.0\0RecvSlic", 16));
  ASSERT_NE(packet, std::string::npos);
  volume[packet + 16 + 4 + 100] ^= 1;
  // One lost slice of a.bin needs just one of the five recovery slices still good.
  const Damage flipped = onFile(0, [](Bytes b) { b[5] ^= 1; return std::optional(b); });
  EXPECT_EQ(repair(flipped, volumes()).rebuilt[0], originals_[0]);
}

TEST_F(SetRepairTest, ARecoverySliceWhoseLengthLiesHidesNoOtherPacket) {
  // The first recovery slice's length stretched to the end of its file: taken
  // on its word, it would swallow every packet after it.
  std::string& volume = setFiles_[1].second;
  const std::size_t type = volume.find(std::string_view("PAR 2.0\0RecvSlic", 16));
  ASSERT_NE(type, std::string::npos);
  // The 16-byte type is the last field of the 48-byte packet header. The 8-byte length sits at
  // offset 8.
  const std::size_t packet = type - 48;
  std::uint64_t toTheEnd = volume.size() - packet;
  // The length is stored little-endian, so it is written low byte first.
  for (int k = 0; k < 8; ++k, toTheEnd >>= 8) volume[packet + 8 + static_cast<std::size_t>(k)] = static_cast<char>(toTheEnd & 0xFF);
  const auto list = volumes();
  const auto set = assembleRecoverySet(list, 1 << 20);
  ASSERT_TRUE(set.has_value()) << set.error().reason;
  // Only the stretched packet is passed over. The other five recovery slices after it are still
  // found.
  EXPECT_EQ(set->exponents().size(), kRecoverySlices - 1);
}

}  // namespace
}  // namespace nft

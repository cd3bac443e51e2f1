#include "util/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "util/crc32_paths.h"

namespace nft {

// Found by argument-dependent lookup, so in the namespace of the type.
void PrintTo(const NamedCrc32& path, std::ostream* out);
void PrintTo(const NamedCrc32& path, std::ostream* out) { *out << path.name; }

namespace {

using Bytes = std::vector<std::uint8_t>;

// One bit at a time, straight from the definition: the reference every
// faster way is held to.
std::uint32_t referenceStep(std::uint32_t state, std::uint8_t byte) {
  state ^= byte;
  for (int bit = 0; bit < 8; ++bit) state = (state & 1) ? (state >> 1) ^ 0xEDB88320u : state >> 1;
  return state;
}

std::uint32_t referenceCrc(std::span<const std::uint8_t> bytes) {
  std::uint32_t state = 0xFFFFFFFFu;
  for (const std::uint8_t byte : bytes) state = referenceStep(state, byte);
  return ~state;
}

Bytes randomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

std::string ascendingBytes(int count) {
  std::string bytes;
  for (int k = 0; k < count; ++k) bytes += static_cast<char>(k);
  return bytes;
}

std::span<const std::uint8_t> asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct KnownAnswer {
  std::string text;
  std::uint32_t crc = 0;
};

// The published check values, and 32-byte blocks (two whole 16-byte folds).
const KnownAnswer kKnownAnswers[] = {
    {"", 0},
    {"a", 0xE8B7BE43},
    {"abc", 0x352441C2},
    {"123456789", 0xCBF43926},
    {"message digest", 0x20159D7F},
    {"abcdefghijklmnopqrstuvwxyz", 0x4C2750BD},
    {"The quick brown fox jumps over the lazy dog", 0x414FA339},
    {"IEND", 0xAE426082},  // the CRC of every PNG's closing chunk
    {std::string(32, '\0'), 0x190A55AD},
    {std::string(32, '\xFF'), 0xFF6CAB0B},
    {ascendingBytes(32), 0x91267E8A},
};

TEST(Crc32Test, TheWholeAndTheStreamedCrcGiveTheCheckValues) {
  for (const KnownAnswer& answer : kKnownAnswers) {
    EXPECT_EQ(crc32(answer.text), answer.crc) << answer.text;
    Crc32 streamed;
    streamed.add(answer.text);
    EXPECT_EQ(streamed.value(), answer.crc) << answer.text;
  }
}

// ---- Every way this processor has, held to the reference. ----

class Crc32PathTest : public ::testing::TestWithParam<NamedCrc32> {
 protected:
  std::uint32_t crcOf(std::span<const std::uint8_t> bytes) const { return ~GetParam().update(0xFFFFFFFFu, bytes); }
};

std::string pathName(const ::testing::TestParamInfo<NamedCrc32>& info) {
  std::string name(info.param.name);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

TEST_P(Crc32PathTest, GivesTheCheckValues) {
  for (const KnownAnswer& answer : kKnownAnswers) EXPECT_EQ(crcOf(asBytes(answer.text)), answer.crc) << answer.text;
}

// Each length up to 600 crosses every edge of the 16-, 64- and 256-byte
// steps and of the tails; each start up to 63 bytes in every alignment of
// the loads.
TEST_P(Crc32PathTest, MatchesTheReferenceAtEveryLengthAndAlignment) {
  constexpr std::size_t kLongest = 600;
  constexpr std::size_t kOffsets = 64;
  const Bytes pool = randomBytes(kLongest + kOffsets, 600);
  for (std::size_t offset = 0; offset < kOffsets; ++offset) {
    std::uint32_t reference = 0xFFFFFFFFu;  // advanced one byte per length
    for (std::size_t length = 0; length <= kLongest; ++length) {
      const std::uint32_t crc = crcOf(std::span(pool).subspan(offset, length));
      if (crc != ~reference) {
        ADD_FAILURE() << "length " << length << " at offset " << offset;
        return;
      }
      if (length < kLongest) reference = referenceStep(reference, pool[offset + length]);
    }
  }
}

TEST_P(Crc32PathTest, MatchesTheReferenceAndZlibOnLargeInputs) {
  const std::size_t lengths[] = {4096, 4096 + 255, (64 << 10) + 5, (1 << 20) + 13, (3 << 20) + 191};
  const Bytes pool = randomBytes((3 << 20) + 256, 3);
  for (const std::size_t length : lengths) {
    const auto bytes = std::span(pool).subspan(pool.size() - length);  // ends where the pool ends
    const std::uint32_t crc = crcOf(bytes);
    EXPECT_EQ(crc, referenceCrc(bytes)) << length;
    EXPECT_EQ(crc, ::crc32(0, bytes.data(), static_cast<uInt>(bytes.size()))) << length;
  }
}

// Streaming hands the register from one call to the next; every cut must
// give what the whole gives.
TEST_P(Crc32PathTest, AnyCutIntoPiecesGivesTheCrcOfTheWhole) {
  const Bytes bytes = randomBytes(1100, 1100);
  const std::span<const std::uint8_t> all(bytes);
  const std::uint32_t whole = crcOf(all);
  for (std::size_t cut = 0; cut <= all.size(); ++cut) {
    const std::uint32_t state = GetParam().update(0xFFFFFFFFu, all.first(cut));
    if (~GetParam().update(state, all.subspan(cut)) != whole) {
      ADD_FAILURE() << "cut at " << cut;
      return;
    }
  }
  for (std::size_t first = 0; first <= all.size(); first += 37) {
    for (std::size_t second = first; second <= all.size(); second += 61) {
      std::uint32_t state = GetParam().update(0xFFFFFFFFu, all.first(first));
      state = GetParam().update(state, all.subspan(first, second - first));
      EXPECT_EQ(~GetParam().update(state, all.subspan(second)), whole) << first << ", " << second;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ThisProcessor, Crc32PathTest, ::testing::ValuesIn(availableCrc32Paths()), pathName);

TEST(Crc32PathsTest, ThePortableWayIsAlwaysThereAndNamesAreDistinct) {
  const auto& paths = availableCrc32Paths();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front().name, "slice-by-8");
  for (std::size_t a = 0; a < paths.size(); ++a) {
    for (std::size_t b = a + 1; b < paths.size(); ++b) EXPECT_NE(paths[a].name, paths[b].name);
  }
}

// ---- Crc32: pieces and zeros. ----

TEST(Crc32Test, AddingPiecesGivesTheCrcOfTheirConcatenation) {
  const Bytes bytes = randomBytes((1 << 20) + 77, 20);
  const std::span<const std::uint8_t> all(bytes);
  const std::size_t pieceSizes[] = {1, 3, 15, 16, 17, 64, 255, 256, 4099, 70000};
  for (const std::size_t pieceSize : pieceSizes) {
    Crc32 crc;
    for (std::size_t at = 0; at < all.size(); at += pieceSize) crc.add(all.subspan(at, std::min(pieceSize, all.size() - at)));
    EXPECT_EQ(crc.value(), referenceCrc(all)) << pieceSize;
  }
}

// Zeros added by count must match zeros added as bytes, with data on both
// sides so that the register is neither all ones nor the CRC of zeros alone.
TEST(Crc32Test, AddingZerosByCountEqualsAddingThemAsBytes) {
  const std::uint64_t counts[] = {0, 1, 7, 8, 15, 16, 17, 63, 64, 255, 256, 1000, 4096, 1 << 20, (1 << 20) + 3,
                                  (std::uint64_t{64} << 20) + 1};
  const Bytes before = randomBytes(37, 37);
  const Bytes after = randomBytes(19, 19);
  for (const std::uint64_t count : counts) {
    Crc32 byCount;
    byCount.add(before);
    byCount.addZeros(count);
    byCount.add(after);
    Crc32 byBytes;
    byBytes.add(before);
    byBytes.add(Bytes(count, 0));
    byBytes.add(after);
    EXPECT_EQ(byCount.value(), byBytes.value()) << count;
  }
  Crc32 onlyZeros;
  onlyZeros.addZeros(32);
  EXPECT_EQ(onlyZeros.value(), 0x190A55ADu);
}

// Counts too large to feed: two messages that differ only before the
// zeros differ afterwards by their difference times x^(8·count), which
// zlib's crc32_combine computes independently of this code.
TEST(Crc32Test, AddingHugeCountsOfZerosAgreesWithZlibsCombine) {
  const std::uint64_t counts[] = {std::uint64_t{1} << 32, (std::uint64_t{1} << 40) + 12345, 0x7FFFFFFFFFFFFFFFu};
  const Bytes first = randomBytes(100, 1);
  const Bytes second = randomBytes(100, 2);
  for (const std::uint64_t count : counts) {
    Crc32 a;
    a.add(first);
    Crc32 b;
    b.add(second);
    const std::uint32_t differenceBefore = a.value() ^ b.value();
    a.addZeros(count);
    b.addZeros(count);
    EXPECT_EQ(a.value() ^ b.value(),
              ::crc32_combine64(differenceBefore, 0, static_cast<z_off64_t>(count)))
        << count;
  }
}

}  // namespace
}  // namespace nft

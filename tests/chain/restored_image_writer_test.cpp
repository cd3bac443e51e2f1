#include "chain/restored_image_writer.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sys/resource.h>

#include "crypto/sha256.h"
#include "fs/disk.h"
#include "image/description/text_patterns.h"
#include "support/temp_dir.h"
#include "util/pieces.h"

namespace nft {
namespace {

using testing::TempDir;

std::string randomBytes(std::size_t size) {
  std::mt19937 generator(7);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}


// Caps the size of any file this process writes while it lives; a write
// past the cap then fails with EFBIG instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::optional<rlim_t> limit) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous_;
    if (limit) limited.rlim_cur = *limit;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousSignal_);
  }

 private:
  rlimit previous_{};
  void (*previousSignal_)(int) = SIG_DFL;
};

TEST(RestoredImageWriterTest, AnImageCutOffFromItsFileGoesOnInMemoryWithTheSameBytesAndDigest) {
  // Nine and a half pieces and an odd tail, more than the worker may have in hand at once,
  // with a lead of the description's patterns across the cut after the
  // seventh. A limit cuts the file off in the middle of the first piece, of
  // the second, or of the seventh, when several are still to be written.
  std::string image = randomBytes(kPieceBytes * 19 / 2 + 123);
  const std::size_t lead = 7 * kPieceBytes - 5;
  image.replace(lead, textPatternLead(2).size(), textPatternLead(2));
  const std::string digest = *sha256Hex(image);
  const struct {
    const char* what;
    bool inMemory;
    std::optional<rlim_t> limit;
    bool matches;
  } cases[] = {
      {"in pieces", false, std::nullopt, true},
      {"in memory", true, std::nullopt, true},
      {"in pieces, cut off in the first", false, kPieceBytes / 2, true},
      {"in pieces, cut off part-way", false, kPieceBytes * 3 / 2, true},
      {"in pieces, cut off with pieces in hand", false, kPieceBytes * 13 / 2, true},
      {"in pieces, not the image listed", false, std::nullopt, false},
      {"cut off part-way, not the image listed", false, kPieceBytes * 3 / 2, false},
  };
  // The size given at the start decides whether the pieces go past the
  // page cache: as this image's, they do not; as a large one's, they do.
  for (const auto& c : cases) {
    for (const auto& [oneThread, announced] : {std::pair{false, image.size()}, {true, image.size()},
                                               {false, std::size_t{64} << 20}, {true, std::size_t{64} << 20}}) {
      SCOPED_TRACE(std::string(c.what) + (oneThread ? ", one thread" : "") +
                   (announced > image.size() ? ", past the cache" : ""));
      TempDir dir;
      const auto handle = openDirectory(dir.path());
      ASSERT_TRUE(handle.has_value());
      RestoredImageWriter writer(*handle, dir.path(), dir.path(), image.size(), c.inMemory, oneThread, {});
      const FileSizeLimit limit(c.limit);
      ASSERT_TRUE(writer.begin({.digest = true, .leads = true}, announced).has_value());
      const auto appended = forEachPiece<std::expected<void, Failure>>(
          image, [&](std::size_t, std::string_view piece) {
          return writer.append(piece.size(), [&](std::uint8_t* out, std::size_t length) {
            std::copy_n(piece.data(), length, out);
          });
        });
      ASSERT_TRUE(appended.has_value()) << appended.error().cause;
      const auto written = writer.image();
      ASSERT_TRUE(written.has_value());
      EXPECT_TRUE(*written == image);
      ASSERT_NE(writer.leads(), nullptr);
      EXPECT_EQ(writer.leads()->scanned(), image.size());
      EXPECT_EQ(writer.leads()->earliest(2), lead);

      const ManifestEntry listed{"decrypted_image_1.bin", c.matches ? digest : std::string(64, '0')};
      ImageCheck check(&listed, listed.name, writer.takeDigest());
      const auto committed = writer.commit(listed.name, {}, check);
      if (c.limit) {
        // Written whole when it is named, it meets the same limit there, and
        // that failure is the one reported, whatever the check would say.
        ASSERT_FALSE(committed.has_value());
        EXPECT_NE(committed.error().cause.find("File too large"), std::string::npos) << committed.error().cause;
        EXPECT_TRUE(namesIn(dir.path()).empty());
      } else if (!c.matches) {
        ASSERT_TRUE(committed.has_value()) << committed.error().cause;
        EXPECT_EQ(*committed, RestoredImageWriter::Commit::kNotTheListedImage);
        EXPECT_TRUE(*written == image);  // still there to be kept aside
        EXPECT_TRUE(namesIn(dir.path()).empty());
      } else {
        ASSERT_TRUE(committed.has_value()) << committed.error().cause;
        EXPECT_EQ(*committed, RestoredImageWriter::Commit::kNamed);
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{listed.name});
        EXPECT_TRUE(testing::readFile(dir.path(listed.name)) == image);
      }
    }
  }
}

}  // namespace
}  // namespace nft

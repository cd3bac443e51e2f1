#include "fs/file_contents.h"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <span>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fs/disk.h"
#include "support/open_watch.h"
#include "support/temp_dir.h"

namespace nft {
namespace {

using testing::TempDir;

std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + (i >> 12));
  return bytes;
}

TEST(FileContentsTest, ReadsWholeFilesOfAnySize) {
  TempDir dir;
  // Small files are copied, large ones mapped: both read alike.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{200001},
                                 std::size_t{1} << 20, (std::size_t{3} << 20) + 5}) {
    const std::string bytes = patterned(size);
    const auto read = readWholeFile(dir.write("f" + std::to_string(size), bytes));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->view(), bytes);
    EXPECT_TRUE(read->intact());
  }
  // Files that report no size are read to their end.
  const auto status = readWholeFile("/proc/self/status");
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(status->view().find("Name:"), std::string_view::npos);
}

TEST(FileContentsTest, StreamsAreReadToTheirEndButNeverPastTheLimit) {
  // A pipe with a writer is read to its end, across many reads and growths.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string bytes = patterned(5u << 20);
  const pid_t writer = ::fork();
  if (writer == 0) {
    ::close(fds[0]);
    const bool ok = ::write(fds[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    _exit(ok ? 0 : 1);
  }
  ::close(fds[1]);
  const auto piped = readWholeFile("/dev/fd/" + std::to_string(fds[0]));
  ::close(fds[0]);
  ::waitpid(writer, nullptr, 0);
  ASSERT_TRUE(piped.has_value()) << piped.error();
  EXPECT_EQ(piped->view(), bytes);

  // An endless device stops at the limit instead of filling memory.
  const auto endless = readWholeFile("/dev/zero", InputKind::kAnyReadable, 3u << 20);
  ASSERT_FALSE(endless.has_value());
  EXPECT_EQ(endless.error(), "read /dev/zero: more than 3145728 bytes, the limit for an input that is not a regular file");
  const auto exactly = readWholeFile("/dev/null", InputKind::kAnyReadable, 0);
  ASSERT_TRUE(exactly.has_value());
  EXPECT_TRUE(exactly->empty());

  // A FIFO nobody writes to reads as empty rather than waiting for ever.
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0600), 0);
  const auto fifo = readWholeFile(dir.path("fifo"));
  ASSERT_TRUE(fifo.has_value()) << fifo.error();
  EXPECT_TRUE(fifo->empty());
  // ... and is refused outright where only a regular file will do.
  const auto refused = readWholeFile(dir.path("fifo"), InputKind::kRegularFile);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "open " + dir.path("fifo") + ": not a regular file");
}

TEST(FileContentsTest, ReadFailuresNameThePath) {
  TempDir dir;
  const auto missing = readWholeFile(dir.path("missing"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "open " + dir.path("missing") + ": No such file or directory");
  const auto directory = readWholeFile(dir.path());
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error(), "read " + dir.path() + ": Is a directory");
}

TEST(FileContentsTest, AFileCutShortWhileMappedReadsAsZerosAndIsNotIntact) {
  TempDir dir;
  const std::string path = dir.write("block", patterned(4 << 20));
  auto contents = readWholeFile(path);
  ASSERT_TRUE(contents.has_value());
  ASSERT_EQ(::truncate(path.c_str(), 1 << 20), 0);

  // Touching the pages past the cut would raise SIGBUS; the run survives it.
  const std::string_view bytes = contents->view();
  std::size_t nonZero = 0;
  for (std::size_t i = 2 << 20; i < bytes.size(); i += 4096) nonZero += bytes[i] != 0;
  EXPECT_EQ(nonZero, 0u);
  EXPECT_EQ(bytes.substr(0, 4096), patterned(4096));
  EXPECT_FALSE(contents->intact());

  // Another mapping, made afterwards, is not marked by the first one's damage.
  const auto fresh = readWholeFile(dir.write("other", patterned(2 << 20)));
  ASSERT_TRUE(fresh.has_value());
  EXPECT_TRUE(fresh->intact());
}

TEST(FileContentsTest, CopyOutGivesTheBytesFromTheKeptDescriptorOrTheViewAndFewerOnceCutShort) {
  TempDir dir;
  const std::string bytes = patterned(3 << 20);
  const std::string path = dir.write("block", bytes);
  auto dirHandle = openDirectory(dir.path());
  ASSERT_TRUE(dirHandle.has_value());
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "descriptor kept" : "through the mapping");
    auto contents = readWholeFileIn(*dirHandle, "block", path, InputKind::kRegularFile, {}, kept);
    ASSERT_TRUE(contents.has_value());
    ASSERT_TRUE(contents->mapped());
    std::string out(1 << 20, 'x');
    const auto into = [&out] { return std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()); };
    // A piece inside, the last one short of a whole piece, and none past the end.
    EXPECT_EQ(contents->copyOut(4097, into()), out.size());
    EXPECT_EQ(out, bytes.substr(4097, out.size()));
    EXPECT_EQ(contents->copyOut(bytes.size() - 100, into()), 100u);
    EXPECT_EQ(out.substr(0, 100), bytes.substr(bytes.size() - 100));
    EXPECT_EQ(contents->copyOut(bytes.size(), into()), 0u);

    // Cut short inside its last page: the mapping reads zeros there without
    // a fault and so without noticing, the descriptor reads fewer bytes.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(bytes.size() - 50)), 0);
    std::fill(out.begin(), out.end(), 'x');
    EXPECT_EQ(contents->copyOut(bytes.size() - 100, into()), kept ? 50u : 100u);
    EXPECT_EQ(out.substr(0, 50), bytes.substr(bytes.size() - 100, 50));
    EXPECT_EQ(out.substr(50, 50), kept ? std::string(50, 'x') : std::string(50, '\0'));
    dir.write("block", bytes);
  }
}

TEST(FileContentsTest, ANameSwappedAfterItIsLookedUpIsNeverOpenedAgain) {
  // Another user swaps a FIFO in for the regular file (renameat2 with
  // RENAME_EXCHANGE) at the worst moment: right after the name is looked at.
  struct Case {
    const char* what;
    bool withoutProc;
    bool readsTheFileLookedAt;  // otherwise refused
  };
  const Case cases[] = {
      {"reopened through /proc/self/fd: the file looked at, whatever the name holds now", false, true},
      {"without /proc: the name once more, refused as not the file looked at", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string block = dir.write("block_3_encrypted.bin", "the block looked at");
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    testing::OpenWatch watch(fifo);
    const FileSystemSeams swap{.withoutProc = c.withoutProc, .afterInputLookup = [&] {
      EXPECT_EQ(::renameat2(AT_FDCWD, block.c_str(), AT_FDCWD, fifo.c_str(), RENAME_EXCHANGE), 0);
    }};
    const auto read = readWholeFile(block, InputKind::kRegularFile, kStreamInputLimit, swap);

    if (c.readsTheFileLookedAt) {
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(read->view(), "the block looked at");
      EXPECT_EQ(watch.opens(), 0);  // the FIFO was never opened
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), "open " + block + ": replaced while being opened");
    }
  }
}

}  // namespace
}  // namespace nft

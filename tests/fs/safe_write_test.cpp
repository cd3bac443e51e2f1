#include "fs/safe_write.h"

#include <algorithm>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "fs/disk.h"
#include "fs/path.h"
#include "fs/permission_limit.h"
#include "fs/removal_registry.h"
#include "support/temp_dir.h"

namespace nft {
namespace {

using testing::TempDir;

mode_t modeOf(const std::string& path) {
  struct stat status{};
  ::stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

mode_t currentUmaskForTest() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

std::size_t entryCount(const std::string& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Writes `bytes` as the whole file at `path`, through its directory's handle.
std::expected<void, std::string> writeWhole(const std::string& path, std::string_view bytes,
                                            const WriteOptions& options = {}) {
  const SplitPath where = splitPath(path);
  const auto dir = openDirectory(where.dir);
  if (!dir) return std::unexpected(dir.error());
  return writeFileIn(*dir, where.dir, where.name, bytes, options);
}

// Writes `bytes` as the file at `path`, named once it is complete, the way
// an image is: `beforeNamed` runs once the file has its final bits and no
// name yet, and a false answer abandons it.
std::expected<void, std::string> writeAt(const std::string& path, std::string_view bytes,
                                         const std::function<bool()>& beforeNamed, const WriteOptions& options = {},
                                         const FileSystemSeams& seams = {}) {
  const SplitPath where = splitPath(path);
  const auto dir = openDirectory(where.dir);
  if (!dir) return std::unexpected(dir.error());
  auto file = FileInProgress::begin(*dir, where.dir, path, seams);
  if (!file) return std::unexpected(file.error());
  if (auto appended = file->append(bytes); !appended) return appended;
  if (auto aimed = file->aimAt(where.name, options); !aimed) return aimed;
  if (!beforeNamed()) return std::unexpected(std::string("abandoned"));
  return file->complete();
}

// A file begun in the directory `path`, to be named later.
std::expected<FileInProgress, std::string> beginIn(const std::string& path, const FileSystemSeams& seams = {}) {
  const auto dir = openDirectory(path);
  if (!dir) return std::unexpected(dir.error());
  return FileInProgress::begin(*dir, path, path, seams);
}

TEST(SafeWriteTest, WritesNewFilesWith0644LessUmask) {
  TempDir dir;
  const mode_t previous = ::umask(022);
  ASSERT_TRUE(writeWhole(dir.path("new.png"), "fresh").has_value());
  ::umask(077);
  ASSERT_TRUE(writeWhole(dir.path("private.png"), "").has_value());
  ::umask(previous);

  EXPECT_EQ(testing::readFile(dir.path("new.png")), "fresh");
  EXPECT_EQ(modeOf(dir.path("new.png")), 0644u);
  EXPECT_EQ(modeOf(dir.path("private.png")), 0600u);
  EXPECT_EQ(entryCount(dir.path()), 2u);
}

TEST(SafeWriteTest, TakesPermissionBitsOnlyFromTheUsersOwnRegularFile) {
  constexpr uid_t kSomeoneElse = 65534;
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    std::function<void(const std::string& path, const std::string& elsewhere)> plant;
    mode_t expected;
  };
  const std::vector<Case> cases = {
      {"our own private file", [](const std::string& path, const std::string&) { ::chmod(path.c_str(), 0600); },
       0600},
      {"our own setuid file", [](const std::string& path, const std::string&) { ::chmod(path.c_str(), 04755); },
       0755},
      {"a link to a setuid program", [](const std::string& path, const std::string& elsewhere) {
         ::unlink(path.c_str());
         ::chmod(elsewhere.c_str(), 04755);
         ::symlink(elsewhere.c_str(), path.c_str());
       }, 0644},
      {"a world-writable file of another user", [](const std::string& path, const std::string&) {
         ::chmod(path.c_str(), 0666);
         ASSERT_EQ(::chown(path.c_str(), kSomeoneElse, kSomeoneElse), 0);
       }, 0644},
  };
  const mode_t previous = ::umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string_view(c.what).find("another user") != std::string_view::npos && !root) {
      ADD_FAILURE() << "needs root to plant another user's file";  // never passes silently
      continue;
    }
    TempDir dir;
    const std::string path = dir.write("decrypted_image_5.bin", "planted");
    const std::string elsewhere = dir.write("passwd", "a program");
    c.plant(path, elsewhere);
    ASSERT_TRUE(writeWhole(path, "restored").has_value());
    struct stat status{};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, c.expected);
    EXPECT_EQ(status.st_uid, ::geteuid());
    EXPECT_EQ(testing::readFile(path), "restored");
    EXPECT_EQ(testing::readFile(elsewhere), "a program");  // a link's target is never written
  }
  ::umask(previous);
}

TEST(SafeWriteTest, TheFileHasNoNameUntilItIsCompleteAndFinal) {
  TempDir dir;
  const std::string path = dir.write("old.jpg", "earlier");
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  std::size_t entriesWhileWriting = 0;
  ASSERT_TRUE(writeAt(path, "new content", [&] {
                entriesWhileWriting = entryCount(dir.path());
                return true;
              }).has_value());
  EXPECT_EQ(entriesWhileWriting, 1u);  // only old.jpg: the new file is not reachable by any name
  EXPECT_EQ(testing::readFile(path), "new content");
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(entryCount(dir.path()), 1u);
}

TEST(SafeWriteTest, AFileWrittenInPiecesHasNoNameUntilCompleteAndNoneIfAbandoned) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary" : "unnamed file");
    TempDir dir;
    const std::string path = dir.write("image.png", "earlier");
    const FileSystemSeams temporaries{.namedTemporaries = named};
    {
      auto file = beginIn(dir.path(), temporaries);
      ASSERT_TRUE(file.has_value()) << file.error();
      ASSERT_TRUE(file->append("new ").has_value());
      ASSERT_TRUE(file->append("content").has_value());
      const auto contents = file->contents();
      ASSERT_TRUE(contents.has_value()) << contents.error();
      EXPECT_EQ(contents->view(), "new content");
      // Abandoned: nothing is left, named or not, and the old file stays.
    }
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"image.png"});
    EXPECT_EQ(testing::readFile(path), "earlier");

    auto file = beginIn(dir.path(), temporaries);
    ASSERT_TRUE(file.has_value()) << file.error();
    ASSERT_TRUE(file->append("new content").has_value());
    const auto contents = file->contents();
    ASSERT_TRUE(contents.has_value());
    ASSERT_TRUE(file->aimAt("image.png", {}).has_value());
    const std::size_t entriesWhileCompleting = namesIn(dir.path()).size();
    const auto done = file->complete();
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_EQ(entriesWhileCompleting, named ? 2u : 1u);
    EXPECT_EQ(testing::readFile(path), "new content");
    EXPECT_EQ(contents->view(), "new content");  // still readable once it has its name
    EXPECT_EQ(modeOf(path), 0644u & ~currentUmaskForTest());
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"image.png"});

    // Abandoned once it has its name and bits settled: nothing either.
    {
      auto refused = beginIn(dir.path(), temporaries);
      ASSERT_TRUE(refused.has_value());
      ASSERT_TRUE(refused->append("other").has_value());
      ASSERT_TRUE(refused->aimAt("image.png", {}).has_value());
    }
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"image.png"});
    EXPECT_EQ(testing::readFile(path), "new content");
  }
}

TEST(SafeWriteTest, WritingPastTheCacheKeepsEveryByteAndTheErrorsOfAnOrdinaryWrite) {
  // Whole aligned pieces go past the cache, an odd tail the ordinary way,
  // and a piece from a buffer that is not aligned too; under a size limit
  // that cuts a piece short the error is the ordinary write's.
  std::string bytes(3 * 65536 + 1000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + 7);
  // aligned_alloc wants a whole number of the alignment.
  auto* aligned = static_cast<char*>(std::aligned_alloc(4096, (bytes.size() + 4095) / 4096 * 4096));
  ASSERT_NE(aligned, nullptr);
  std::copy(bytes.begin(), bytes.end(), aligned);
  const std::string_view source(aligned, bytes.size());
  for (const std::optional<rlim_t> limit : {std::optional<rlim_t>{}, std::optional<rlim_t>{65536 + 100}}) {
    SCOPED_TRACE(limit ? "size limit" : "no limit");
    TempDir dir;
    auto file = beginIn(dir.path());
    ASSERT_TRUE(file.has_value()) << file.error();
    // Refused where the file system cannot, or is not a local disk (a
    // container's overlay, tmpfs): then only the ordinary way is tested.
    if (!file->bypassCache()) std::printf("past the cache refused in %s\n", dir.path().c_str());
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limited = previous;
    if (limit) limited.rlim_cur = *limit;
    const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &limited);
    const auto first = file->append(source.substr(0, 65536));
    const auto second = file->append(source.substr(65536, 2 * 65536));
    const auto unaligned = file->append(source.substr(3 * 65536, 1000));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousSignal);
    ASSERT_TRUE(first.has_value()) << first.error();
    if (limit) {
      ASSERT_FALSE(second.has_value());
      EXPECT_NE(second.error().find("File too large"), std::string::npos) << second.error();
      continue;
    }
    ASSERT_TRUE(second.has_value()) << second.error();
    ASSERT_TRUE(unaligned.has_value()) << unaligned.error();
    ASSERT_TRUE(file->append(bytes.substr(1, 4096)).has_value());  // not aligned in memory
    const auto contents = file->contents();
    ASSERT_TRUE(contents.has_value());
    EXPECT_TRUE(contents->view() == bytes + bytes.substr(1, 4096));
  }
  std::free(aligned);
}

// The file being written in `dir`, opened for writing as its owner can
// through /proc (named or not, it is the one descriptor that leads there).
int openPendingFileIn(const std::string& dir) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error);
    if (!error && target.starts_with(dir + "/")) return ::open(entry.path().c_str(), O_WRONLY | O_CLOEXEC);
  }
  return -1;
}

TEST(SafeWriteTest, AFileCutShortOrAddedToBeforeItsNameIsNeverNamed) {
  using Write = std::function<std::expected<void, std::string>(const std::string& dir, const std::function<bool()>&,
                                                               const FileSystemSeams&)>;
  const std::string bytes(3 * 4096 + 5, 'x');
  const struct {
    const char* name;
    Write write;
  } writers[] = {
      {"named first", [&](const std::string& dir, const std::function<bool()>& hook, const FileSystemSeams& seams) {
         const auto handle = openDirectory(dir);
         auto file = FileInProgress::beginAt(*handle, dir, "image.png", {}, seams);
         if (!file) return std::expected<void, std::string>(std::unexpected(file.error()));
         if (auto done = file->append(bytes); !done) return done;
         hook();
         return file->complete();
       }},
      {"in pieces, replacing",
       [&](const std::string& dir, const std::function<bool()>& hook, const FileSystemSeams& seams) {
         auto file = beginIn(dir, seams);
         if (!file) return std::expected<void, std::string>(std::unexpected(file.error()));
         if (auto done = file->append(bytes.substr(0, 4096)); !done) return done;
         if (auto done = file->append(bytes.substr(4096)); !done) return done;
         if (auto done = file->aimAt("image.png", {}); !done) return done;
         hook();
         return file->complete();
       }},
      {"in pieces, new", [&](const std::string& dir, const std::function<bool()>& hook, const FileSystemSeams& seams) {
         return writeAt(dir + "/block.bin", bytes, hook, {.mode = WriteMode::kCreateNew}, seams);
       }},
  };
  const struct {
    const char* name;
    std::function<bool(int fd)> change;
  } changes[] = {
      {"cut short", [](int fd) { return ::ftruncate(fd, 4096) == 0; }},
      {"added to", [](int fd) { return ::pwrite(fd, "more", 4, 3 * 4096 + 5) == 4; }},
  };
  for (const auto& writer : writers) {
    for (const auto& change : changes) {
      for (const bool named : {false, true}) {
        SCOPED_TRACE(std::string(writer.name) + ", " + change.name + (named ? ", named temporary" : ", unnamed"));
        TempDir dir;
        const std::string earlier = dir.write("image.png", "earlier");
        const FileSystemSeams temporaries{.namedTemporaries = named};
        bool changed = false;
        const auto changePendingFile = [&] {
          const int fd = openPendingFileIn(dir.path());
          changed = fd >= 0 && change.change(fd);
          if (fd >= 0) ::close(fd);
          return true;
        };
        const auto done = writer.write(dir.path(), changePendingFile, temporaries);
        ASSERT_TRUE(changed);
        ASSERT_FALSE(done.has_value());
        EXPECT_NE(done.error().find("changed while it was written"), std::string::npos) << done.error();
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"image.png"});
        EXPECT_EQ(testing::readFile(earlier), "earlier");
      }
    }
  }
}

TEST(SafeWriteTest, CreateNewNeverTouchesAFileAlreadyThere) {
  TempDir dir;
  const std::string taken = dir.write("block_1_encrypted.bin", "someone else's");
  CreatedPaths created;
  const WriteOptions fresh{.mode = WriteMode::kCreateNew, .created = &created};
  EXPECT_FALSE(writeWhole(taken, "ours", fresh).has_value());
  ASSERT_TRUE(writeWhole(dir.path("block_2_encrypted.bin"), "ours", fresh).has_value());
  created.removeAll();
  EXPECT_EQ(testing::readFile(taken), "someone else's");
  EXPECT_FALSE(testing::fileExists(dir.path("block_2_encrypted.bin")));
  EXPECT_EQ(entryCount(dir.path()), 1u);
}

TEST(SafeWriteTest, AnInterruptRemovesWhatTheRunCreatedAndStillEndsTheProcess) {
  TempDir dir;
  const std::string madeHere = dir.path("chain/blocks");
  const pid_t child = ::fork();
  if (child == 0) {
    RemovalRegistry::removeOnInterrupt();
    CreatedPaths created;
    if (!createDirectories(madeHere, 0755, &created)) _exit(3);
    if (!writeWhole(madeHere + "/block_0_genesis.png", "clear", {.mode = WriteMode::kCreateNew, .created = &created})) {
      _exit(4);
    }
    ::raise(SIGTERM);
    _exit(5);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(entryCount(dir.path()), 0u);
}

TEST(SafeWriteTest, FailureLeavesTheEarlierFileAndNoTemporary) {
  TempDir dir;
  const std::string path = dir.write("image.png", "earlier content");
  std::filesystem::create_directory(dir.path("taken"));

  // Bytes that changed underneath while being written are not put in place.
  EXPECT_FALSE(writeAt(path, "torn", [] { return false; }).has_value());
  // A name held by a directory cannot be replaced.
  EXPECT_FALSE(writeWhole(dir.path("taken"), "data").has_value());
  // A file-size limit hit part-way: the write fails with EFBIG.
  const pid_t child = ::fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    _exit(writeWhole(path, std::string(100000, 'n')).has_value() ? 0 : 3);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 3);

  EXPECT_EQ(testing::readFile(path), "earlier content");
  EXPECT_EQ(entryCount(dir.path()), 2u);  // image.png and taken/, nothing else
}

// Writes `bytes` to `path` with a named temporary in a child process that
// is sent SIGTERM once they are written; `whenCreated` runs as the
// temporary is created. Returns the child's wait status.
int interruptedWrite(const std::string& path, const std::string& bytes, const std::function<void()>& whenCreated = {}) {
  const pid_t child = ::fork();
  if (child == 0) {
    RemovalRegistry::removeOnInterrupt();
    const FileSystemSeams seams{.namedTemporaries = true, .afterTemporaryCreated = whenCreated};
    const auto interrupt = [] {
      ::raise(SIGTERM);
      return true;
    };
    writeAt(path, bytes, interrupt, {}, seams);
    _exit(5);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

TEST(SafeWriteTest, WithoutUnnamedFilesTheTemporaryIsPrivateRandomAndGoesOnInterrupt) {
  TempDir dir;
  const std::string path = dir.write("old.jpg", "earlier");
  const FileSystemSeams temporaries{.namedTemporaries = true};
  std::vector<std::string> seen;
  mode_t modeWhileWriting = 0;
  const auto look = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      seen.push_back(entry.path().filename());
      if (entry.path().filename() != "old.jpg") modeWhileWriting = modeOf(entry.path());
    }
    return true;
  };
  const auto written = writeAt(path, "new content", look, {}, temporaries);
  ASSERT_TRUE(written.has_value()) << written.error();
  ASSERT_EQ(seen.size(), 2u);
  const std::string temporary = seen[0] == "old.jpg" ? seen[1] : seen[0];
  EXPECT_TRUE(temporary.starts_with(".nft_tmp_") && temporary.size() == 9 + 16) << temporary;
  EXPECT_EQ(modeWhileWriting, 0644u & ~currentUmaskForTest());  // final bits, set before anyone could read it
  EXPECT_EQ(entryCount(dir.path()), 1u);

  // Interrupted while the temporary has a name: it goes, the old file stays.
  const int status = interruptedWrite(path, std::string(1 << 20, 'x'));
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(testing::readFile(path), "new content");
  EXPECT_EQ(entryCount(dir.path()), 1u);
}

TEST(SafeWriteTest, RemovesOnlyWhatItMadeAndOnlyInTheProcessThatMadeIt) {
  TempDir dir;
  const auto handle = openDirectory(dir.path());
  ASSERT_TRUE(handle.has_value()) << handle.error();
  CreatedPaths created;
  for (const char* name : {"block_0_genesis.jpg", "block_1_encrypted.bin"}) {
    ASSERT_TRUE(writeFileIn(*handle, dir.path(), name, "ours", {.mode = WriteMode::kCreateNew, .created = &created})
                    .has_value());
  }

  // A forked child that gives up never removes its parent's files.
  const pid_t child = ::fork();
  if (child == 0) {
    created.removeAll();
    _exit(0);
  }
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"block_0_genesis.jpg", "block_1_encrypted.bin"}));

  // A name that stands for another file by now is left alone.
  ASSERT_EQ(::rename(dir.path("block_1_encrypted.bin").c_str(), dir.path("ours, moved").c_str()), 0);
  dir.write("block_1_encrypted.bin", "someone else's");
  created.removeAll();
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"block_1_encrypted.bin", "ours, moved"}));
  EXPECT_EQ(testing::readFile(dir.path("block_1_encrypted.bin")), "someone else's");
}

TEST(SafeWriteTest, ANamedTemporaryGoesOnInterruptWhereverItsDirectoryWentAndNothingElseDoes) {
  TempDir dir;
  const std::string out = dir.path("out");
  dir.write("out/old.jpg", "earlier");
  dir.write("victim/decrypted_image_1.png", "the victim's");
  // Once the temporary has its name, the directory is renamed away and a
  // link to someone else's directory put in its place.
  const int status = interruptedWrite(out + "/old.jpg", "new content", [&] {
    if (::rename(out.c_str(), dir.path("moved").c_str()) != 0) _exit(3);
    if (::symlink(dir.path("victim").c_str(), out.c_str()) != 0) _exit(4);
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(namesIn(dir.path("moved")), std::vector<std::string>{"old.jpg"});
  EXPECT_EQ(testing::readFile(dir.path("moved/old.jpg")), "earlier");
  EXPECT_EQ(namesIn(dir.path("victim")), std::vector<std::string>{"decrypted_image_1.png"});
  EXPECT_EQ(testing::readFile(dir.path("victim/decrypted_image_1.png")), "the victim's");
}

}  // namespace
}  // namespace nft

namespace nft {
namespace {

// A POSIX access-control list as the system stores it in an extended
// attribute: a version, then (tag, permissions, id) entries.
std::string aclGranting(uid_t user) {
  std::string acl;
  const auto put32 = [&](std::uint32_t value) { acl.append(reinterpret_cast<const char*>(&value), 4); };
  const auto entry = [&](std::uint16_t tag, std::uint16_t permissions, std::uint32_t id) {
    acl.append(reinterpret_cast<const char*>(&tag), 2);
    acl.append(reinterpret_cast<const char*>(&permissions), 2);
    put32(id);
  };
  constexpr std::uint32_t kUndefinedId = 0xffffffff;
  put32(2);
  entry(0x01, 6, kUndefinedId);  // the owner
  entry(0x02, 4, user);          // the named user: read
  entry(0x04, 4, kUndefinedId);  // the owning group
  entry(0x10, 4, kUndefinedId);  // the mask
  entry(0x20, 0, kUndefinedId);  // everyone else
  return acl;
}

TEST(PermissionLimitTest, AFileMadeFromSomeoneElsesBytesGetsNoGroupBitsForAnotherGroupAndNoInheritedAccessList) {
  // Bytes of a file its group may read, where another user put it: what
  // is made from them keeps only its owner's bits for a file of another
  // group, and loses the access list its directory would hand it.
  TempDir dir;
  struct stat file{}, holder{};
  file.st_mode = S_IFREG | 0640;
  file.st_uid = ::geteuid() + 1;
  file.st_gid = ::getegid() + 1;
  file.st_nlink = 1;
  holder.st_mode = S_IFDIR | 0755;
  holder.st_uid = file.st_uid;
  const PermissionLimit foreign = PermissionLimit::of(file, holder, std::nullopt);
  EXPECT_EQ(foreign.allowedFor(file.st_gid), 0640u);
  EXPECT_EQ(foreign.allowedFor(::getegid()), 0600u);

  const std::string acl = aclGranting(65534);
  const bool withAcl = ::setxattr(dir.path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) == 0;
  const auto handle = openDirectory(dir.path());
  ASSERT_TRUE(handle.has_value());
  const mode_t previous = ::umask(022);
  ASSERT_TRUE(writeFileIn(*handle, dir.path(), "theirs.png", "bytes", {.limit = foreign}).has_value());
  ASSERT_TRUE(writeFileIn(*handle, dir.path(), "ours.png", "bytes").has_value());
  ::umask(previous);
  EXPECT_EQ(modeOf(dir.path("theirs.png")), 0600u);
  EXPECT_EQ(modeOf(dir.path("ours.png")), 0644u);
  if (withAcl) {
    EXPECT_LT(::getxattr(dir.path("theirs.png").c_str(), "system.posix_acl_access", nullptr, 0), 0);
    EXPECT_GT(::getxattr(dir.path("ours.png").c_str(), "system.posix_acl_access", nullptr, 0), 0);
  }
}

}  // namespace
}  // namespace nft

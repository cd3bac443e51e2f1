// Times a whole run of the extractor against the least a run can cost and
// against doing it by hand, on generated chains of six large blocks.
//
//   chain_bench [--size MIB] [--reps N] [--work DIR] [--keep] [--cold [--read-limit RATE]] [--baseline EXTRACTOR]
//   chain_bench --size MIB --memory-limit 256M [--work DIR] [--keep]
//   chain_bench --size MIB --recovery-vs-par2 [--reps N] [--work DIR] [--keep]
//   chain_bench --size MIB --repair-vs-par2 [--reps N] [--work DIR] [--keep]
//
// For each variant (descriptions near the start of each image, or at the very
// end so that the search reads everything) it writes a chain, then runs, in
// turn and repeatedly: (a) the extractor as a user runs it, (b) the streaming
// floor, (c) the by-hand pipeline. Every output is checked byte for byte
// before any figure is printed. Each round also times the limit: the
// chain's five decrypt-and-digest passes alone, over the blocks in memory,
// with our kernel and with OpenSSL's stitched cipher, in a child held to
// each processor the bench may use (up to four); the fastest figure is what
// a run whose own thread lands on that processor could reach, and none can
// beat.
//
// --baseline times an earlier build of the extractor in the same rounds, for
// before-and-after figures free of the machine's drift. --cold also times
// every program with the page cache dropped before each run (root only;
// otherwise it says it skipped), and compares what a cold cache adds.
// --read-limit (with --cold) makes the disk that slow for those runs, say
// 400M for 400 MiB/s, as a block-I/O cgroup throttles it.
//
// --memory-limit instead runs the extractor and then the builder (with its
// recovery set) once each inside a memory cgroup of that size (root only),
// on a chain whose descriptions are at the end of each image, then the
// extractor again on the builder's chain with one block deleted, which it
// rebuilds from the set; it checks what each wrote byte for byte, and
// reports how each ended and the anonymous and file-backed memory it held
// at its peak.
//
// --repair-vs-par2 times the extractor's repair of one deleted block on one
// core: its run on the builder's chain with the block deleted less its run
// on the intact chain, against `par2 repair` of a copy with the same block
// deleted (hard links for the rest); and the intact chain against the same
// blocks without their set, for what the set's check costs a run that
// needs no repair. Every output is checked byte for byte.
//
// --recovery-vs-par2 times the builder's recovery data on one core (taskset
// -c 0): the builder's default run less a --recovery none run, against
// `par2 create` with the same slice size and count over the same files;
// par2 verify checks the builder's set first.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include "chain/key_chain.h"
#include "crypto/decrypt_and_digest.h"
#include "crypto/md5.h"
#include "crypto/rc4.h"
#include "crypto/sha256.h"
#include "image/xmp_edit/xmp_packet.h"
#include "memory_cgroup.h"
#include "repair/recovery_plan.h"
#include "read_limit.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The block a repair run finds deleted: one in the middle of the chain.
constexpr const char* kDeletedBlock = "block_3_encrypted.bin";

struct Variant {
  const char* name;
  bool descriptionAtEnd;
};

const char* const kDescriptions[] = {
    "00112233445566778899aabbccddeeff", "a1b2c3d4e5f60718293a4b5c6d7e8f90", "fedcba98765432100123456789abcdef",
    "5555aaaa5555aaaa5555aaaa5555aaaa", "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "13579bdf02468ace13579bdf02468ace",
};

// A JPEG-like image: the start of a JFIF file, an XMP packet with the
// description (near the start, or after everything else), random bytes.
std::string makeImage(std::size_t size, std::uint64_t seed, const char* description, bool atEnd) {
  const std::string packet = nft::makeXmpDescriptionPacket(description);
  std::string image = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00";
  if (!atEnd) image += packet;
  const std::size_t fill = size - image.size() - (atEnd ? packet.size() : 0) - 2;
  const std::size_t start = image.size();
  image.resize(start + fill);
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i < fill; i += 8) {
    state ^= state >> 12, state ^= state << 25, state ^= state >> 27;
    const std::uint64_t word = state * 0x2545F4914F6CDD1Dull;
    std::memcpy(&image[start + i], &word, std::min<std::size_t>(8, fill - i));
  }
  if (atEnd) image += packet;
  image += "\xFF\xD9";
  return image;
}

void writeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Writes a chain, and its plain images under plain/ for checking the outputs.
// Nothing large stays in this process: the peak resident memory that the
// system reports for a child includes what the parent held when it started it.
void writeChain(const fs::path& dir, std::size_t size, bool atEnd) {
  fs::create_directories(dir / "blocks");
  fs::create_directories(dir / "plain");
  writeFile(dir / "original.jpg", makeImage(64 << 10, 99, kDescriptions[0], atEnd));
  nft::DescriptionTable descriptions = {{0, kDescriptions[0]}};
  nft::DigestTable digests;
  for (int position = 0; position < 6; ++position) {
    const std::string image =
        makeImage(size, static_cast<std::uint64_t>(position + 1), kDescriptions[position == 0 ? 5 : position], atEnd);
    writeFile(dir / ("plain/" + std::to_string(position) + ".jpg"), image);
    if (position == 0) {
      writeFile(dir / "blocks/block_0_genesis.jpg", image);
      continue;
    }
    const auto key = nft::buildProgressiveDecryptionKeyWithOriginalMD5s(digests, descriptions, position);
    const auto encrypted = nft::decryptWithRC4(image, *key);
    writeFile(dir / ("blocks/block_" + std::to_string(position) + "_encrypted.bin"), encrypted->view());
    digests[position] = *nft::md5Digest(image);
    descriptions[position] = kDescriptions[position];
  }
  // The same blocks again, beside the manifest a builder leaves, so that the
  // cost of checking every image against it shows.
  fs::create_directories(dir / "checked");
  std::string manifest;
  for (int position = 0; position < 6; ++position) {
    const std::string name = (position == 0 ? "genesis_image_" : "decrypted_image_") + std::to_string(position) + ".jpg";
    manifest += *nft::sha256Hex(readFile(dir / ("plain/" + std::to_string(position) + ".jpg"))) + "  " + name + "\n";
  }
  for (const auto& entry : fs::directory_iterator(dir / "blocks")) {
    fs::create_hard_link(entry.path(), dir / "checked" / entry.path().filename());
  }
  writeFile(dir / "checked/restored_images.sha256", manifest);
}

struct Measurement {
  double seconds;
  long peakKiB;
};

Measurement run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot run %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const auto stop = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0]);
    std::exit(1);
  }
  return {std::chrono::duration<double>(stop - start).count(), usage.ru_maxrss};
}

bool sameOutputs(const fs::path& out, const fs::path& plain) {
  for (int position = 0; position < 6; ++position) {
    const std::string name = (position == 0 ? "genesis_image_" : "decrypted_image_") + std::to_string(position) + ".jpg";
    if (readFile(out / name) != readFile(plain / (std::to_string(position) + ".jpg"))) {
      std::fprintf(stderr, "%s differs from the original image\n", (out / name).c_str());
      return false;
    }
  }
  return true;
}

// Empties the page cache, so that the next run reads from the disk.
bool dropPageCache() {
  ::sync();
  std::FILE* control = std::fopen("/proc/sys/vm/drop_caches", "w");
  if (control == nullptr) return false;
  const bool written = std::fputs("3\n", control) >= 0;
  return std::fclose(control) == 0 && written;
}

bool sameFiles(const fs::path& a, const fs::path& b) {
  if (readFile(a) == readFile(b)) return true;
  std::fprintf(stderr, "%s differs from %s\n", a.c_str(), b.c_str());
  return false;
}

void printLimitedRun(const char* what, const bench::LimitedRun& run, std::size_t sizeMiB) {
  std::printf("  %-9s %s, %.1f s (%.0f MiB/s); peak anonymous %.1f MiB, file-backed %.1f MiB", what,
              run.ending.c_str(), run.seconds, 6.0 * static_cast<double>(sizeMiB) / run.seconds,
              static_cast<double>(run.peakAnonKiB) / 1024, static_cast<double>(run.peakFileKiB) / 1024);
  if (run.groupPeakBytes >= 0) std::printf(", cgroup peak %.0f MiB", static_cast<double>(run.groupPeakBytes) / (1 << 20));
  std::printf("; OOM kills %ld\n", run.oomKills);
}

// Both programs, once each, inside a memory cgroup of `limit` bytes.
int runUnderMemoryLimit(const fs::path& work, std::size_t sizeMiB, long long limit) {
  std::string why;
  auto group = bench::MemoryCgroup::create(limit, why);
  if (!group) {
    std::printf("memory-limit run skipped: %s\n", why.c_str());
    return 0;
  }
  const fs::path dir = work / "limited";
  fs::remove_all(dir);
  writeChain(dir, sizeMiB << 20, true);
  std::printf("6 blocks of %zu MiB, in a %s limited to %lld MiB, in %s\n", sizeMiB, group->version().c_str(),
              limit >> 20, dir.c_str());
  const bench::LimitedRun extracted = group->run(
      {NFT_EXTRACTOR, "-o", dir / "original.jpg", "-b", dir / "checked", "-e", dir / "out_checked"});
  printLimitedRun("extractor", extracted, sizeMiB);
  bool same = extracted.exitedZero && sameOutputs(dir / "out_checked", dir / "plain");
  fs::remove_all(dir / "out_checked");
  std::vector<std::string> build = {NFT_CHAIN_BUILDER, "-o", dir / "original.jpg", "-b", dir / "built"};
  for (int position = 0; position < 6; ++position) build.push_back(dir / ("plain/" + std::to_string(position) + ".jpg"));
  const bench::LimitedRun built = group->run(build);
  printLimitedRun("builder", built, sizeMiB);
  same = same && built.exitedZero;
  for (const auto& entry : fs::directory_iterator(dir / "blocks")) {
    same = same && sameFiles(entry.path(), dir / "built" / entry.path().filename());
  }
  same = same && sameFiles(dir / "checked/restored_images.sha256", dir / "built/restored_images.sha256");
  same = same && fs::exists(dir / "built/recovery.par2");
  // The builder's chain with a block deleted: the extractor rebuilds it
  // from the recovery set and restores every image.
  fs::remove(dir / "built" / kDeletedBlock);
  const bench::LimitedRun repaired = group->run(
      {NFT_EXTRACTOR, "-o", dir / "original.jpg", "-b", dir / "built", "-e", dir / "out_repaired"});
  printLimitedRun("repair", repaired, sizeMiB);
  same = same && repaired.exitedZero && sameOutputs(dir / "out_repaired", dir / "plain");
  std::printf("%s\n", same ? "every output identical to the chain's, the deleted block's images included"
                           : "an output differs or is missing");
  return same ? 0 : 1;
}

// The least any run of a chain can take on one processor: its five
// decrypt-and-digest passes one after the other, since each key needs the
// digest of the image before it, over blocks already in memory, with
// nothing written and nothing searched. Timed with our stitched kernel, and
// with OpenSSL's RC4-HMAC-MD5 cipher where it has one (stitched on the x86-64
// processors its code chooses that for); that cipher keeps its digest to
// itself, so it is given the keys our kernel's digests made, and its output
// is checked against the images instead.
struct ChainLimit {
  double ours = 0;
  std::optional<double> openssl;  // when OpenSSL has the cipher
  double least() const { return openssl ? std::min(ours, *openssl) : ours; }
};

// Anonymous pages, touched before any pass is timed.
class Pages {
 public:
  explicit Pages(std::size_t size) : size_(std::max<std::size_t>(size, 1)) {
    void* at = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) {
      std::fprintf(stderr, "out of memory for %zu bytes\n", size_);
      std::exit(1);
    }
    data_ = static_cast<std::uint8_t*>(at);
  }
  ~Pages() { ::munmap(data_, size_); }
  Pages(const Pages&) = delete;
  Pages& operator=(const Pages&) = delete;
  std::uint8_t* data() const { return data_; }

 private:
  std::size_t size_;
  std::uint8_t* data_;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// OpenSSL's RC4-HMAC-MD5 cipher, from a library context of the bench's own
// that lives as long as the process; null where this OpenSSL lacks it (it
// is built for x86-64 only).
const EVP_CIPHER* opensslStitchedCipher() {
  static const EVP_CIPHER* cipher = [] () -> const EVP_CIPHER* {
    OSSL_LIB_CTX* library = OSSL_LIB_CTX_new();
    if (library == nullptr || OSSL_PROVIDER_load(library, "legacy") == nullptr ||
        OSSL_PROVIDER_load(library, "default") == nullptr) {
      return nullptr;
    }
    return EVP_CIPHER_fetch(library, "RC4-HMAC-MD5", nullptr);
  }();
  return cipher;
}

bool opensslDecrypt(const EVP_CIPHER* cipher, const nft::KeyBytes& key, const std::uint8_t* in, std::uint8_t* out,
                    std::size_t size) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  bool done = context != nullptr && EVP_DecryptInit_ex2(context, cipher, key.data(), nullptr, nullptr) == 1;
  constexpr std::size_t kStep = std::size_t{1} << 30;  // EVP takes lengths as int
  for (std::size_t offset = 0; done && offset < size; offset += kStep) {
    int written = 0;
    const int length = static_cast<int>(std::min(kStep, size - offset));
    done = EVP_DecryptUpdate(context, out + offset, &written, in + offset, length) == 1 && written == length;
  }
  EVP_CIPHER_CTX_free(context);
  return done;
}

// Times the five passes over the blocks of `dir`, checking every image.
ChainLimit measureChainLimit(const fs::path& dir) {
  std::vector<std::string> blocks, plain;
  std::size_t total = 0;
  for (int position = 1; position < 6; ++position) {
    blocks.push_back(readFile(dir / ("blocks/block_" + std::to_string(position) + "_encrypted.bin")));
    total += blocks.back().size();
  }
  // Copied into pages of our own, touched before the clock starts, so that
  // no pass pays for the pages it reads or writes.
  Pages in(total), out(total);
  std::vector<std::size_t> starts;
  std::size_t at = 0;
  for (const std::string& block : blocks) {
    starts.push_back(at);
    std::memcpy(in.data() + at, block.data(), block.size());
    at += block.size();
  }
  std::memset(out.data(), 0, total);
  blocks.clear();
  blocks.shrink_to_fit();

  nft::DescriptionTable descriptions = {{0, kDescriptions[0]}};
  nft::DigestTable digests;
  std::vector<nft::KeyBytes> keys;
  ChainLimit limit;
  auto start = std::chrono::steady_clock::now();
  for (int position = 1; position < 6; ++position) {
    const std::size_t k = static_cast<std::size_t>(position - 1);
    const std::size_t size = (k + 1 < starts.size() ? starts[k + 1] : total) - starts[k];
    const auto key = nft::buildProgressiveDecryptionKeyWithOriginalMD5s(digests, descriptions, position);
    const auto digest = nft::decryptAndDigest({reinterpret_cast<const char*>(in.data() + starts[k]), size}, *key,
                                              out.data() + starts[k]);
    keys.push_back(*key);
    digests[position] = *digest;
    descriptions[position] = kDescriptions[position];
  }
  limit.ours = secondsSince(start);
  const auto check = [&](const char* who) {
    for (int position = 1; position < 6; ++position) {
      const std::size_t k = static_cast<std::size_t>(position - 1);
      const std::size_t size = (k + 1 < starts.size() ? starts[k + 1] : total) - starts[k];
      if (std::string_view(reinterpret_cast<const char*>(out.data() + starts[k]), size) !=
          readFile(dir / ("plain/" + std::to_string(position) + ".jpg"))) {
        std::fprintf(stderr, "%s decrypted block %d wrongly\n", who, position);
        std::exit(1);
      }
    }
  };
  check("our kernel");
  if (const EVP_CIPHER* cipher = opensslStitchedCipher()) {
    std::memset(out.data(), 0, total);
    start = std::chrono::steady_clock::now();
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const std::size_t size = (k + 1 < starts.size() ? starts[k + 1] : total) - starts[k];
      if (!opensslDecrypt(cipher, keys[k], in.data() + starts[k], out.data() + starts[k], size)) {
        std::fprintf(stderr, "OpenSSL's RC4-HMAC-MD5 failed\n");
        std::exit(1);
      }
    }
    limit.openssl = secondsSince(start);
    check("OpenSSL's RC4-HMAC-MD5");
  }
  return limit;
}

// The same, measured in a child process of its own: the peak resident
// size the system reports for every program started later counts the
// highest this process ever held, and the blocks in memory would be in it.
// The child runs on processor `cpu` alone (anywhere when it is negative).
ChainLimit measureChainLimitApart(const fs::path& dir, int cpu) {
  int channel[2];
  if (::pipe(channel) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (child == 0) {
    ::close(channel[0]);
    if (cpu >= 0) {
      cpu_set_t only;
      CPU_ZERO(&only);
      CPU_SET(cpu, &only);
      if (::sched_setaffinity(0, sizeof only, &only) != 0) {
        std::perror("sched_setaffinity");
        ::_exit(1);
      }
    }
    const ChainLimit limit = measureChainLimit(dir);
    const double figures[2] = {limit.ours, limit.openssl.value_or(-1)};
    const bool sent = ::write(channel[1], figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
    ::_exit(sent ? 0 : 1);
  }
  ::close(channel[1]);
  double figures[2] = {};
  const bool received = ::read(channel[0], figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the limit could not be measured on CPU %d\n", cpu);
    std::exit(1);
  }
  ChainLimit limit;
  limit.ours = figures[0];
  if (figures[1] >= 0) limit.openssl = figures[1];
  return limit;
}

// The processors this process may run on, the first few of them: each
// costs a measurement of the limit in every round. Just -1, for anywhere,
// when the system will not say (more processors than a cpu_set_t holds).
std::vector<int> allowedProcessors() {
  constexpr std::size_t kMost = 4;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  std::vector<int> cpus;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return {-1};
  for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < kMost; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  return cpus;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::vector<std::string> onOneCore(std::vector<std::string> args) {
  args.insert(args.begin(), {"taskset", "-c", "0"});
  return args;
}

// The builder's recovery data against par2 create, on one core.
int compareRecoveryWithPar2(const fs::path& work, std::size_t sizeMiB, int reps) {
  const fs::path dir = work / "recovery";
  fs::remove_all(dir);
  writeChain(dir, sizeMiB << 20, false);
  std::vector<std::string> build = {NFT_CHAIN_BUILDER, "-o", dir / "original.jpg", "-b"};
  std::vector<std::string> images;
  for (int position = 0; position < 6; ++position) images.push_back(dir / ("plain/" + std::to_string(position) + ".jpg"));
  const auto builder = [&](const fs::path& out, std::vector<std::string> options) {
    std::vector<std::string> args = build;
    args.push_back(out);
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), images.begin(), images.end());
    return onOneCore(args);
  };
  std::vector<double> none, full, par2;
  std::vector<std::string> covered;
  std::vector<std::uint64_t> sizes;
  std::uint64_t bytes = 0;
  for (int rep = 0; rep < reps; ++rep) {
    fs::remove_all(dir / "none");
    fs::remove_all(dir / "full");
    none.push_back(run(builder(dir / "none", {"--recovery", "none"})).seconds);
    full.push_back(run(builder(dir / "full", {})).seconds);
    if (rep == 0) {
      run({"par2", "verify", "-q", dir / "full/recovery.par2"});
      for (const auto& entry : fs::directory_iterator(dir / "none")) {
        covered.push_back(entry.path());
        sizes.push_back(fs::file_size(entry.path()));
        bytes += sizes.back();
      }
      std::sort(covered.begin(), covered.end());
    }
    const auto plan = nft::planRecovery(sizes, {});
    if (!plan) {
      std::fprintf(stderr, "%s\n", plan.error().c_str());
      return 1;
    }
    for (const auto& entry : fs::directory_iterator(dir / "none")) {
      if (entry.path().extension() == ".par2") fs::remove(entry.path());
    }
    std::vector<std::string> create = {"par2", "create", "-q", "-q", "-s" + std::to_string(plan->sliceSize),
                                       "-c" + std::to_string(plan->exponents.size()), dir / "none/recovery.par2"};
    create.insert(create.end(), covered.begin(), covered.end());
    par2.push_back(run(onOneCore(create)).seconds);
    if (rep == 0) {
      std::printf("6 blocks of %zu MiB and the manifest, %.1f MiB in all: %zu input slices of %llu bytes, %zu recovery "
                  "slices, %d repetitions, one core\n",
                  sizeMiB, static_cast<double>(bytes) / (1 << 20), plan->inputSlices(),
                  static_cast<unsigned long long>(plan->sliceSize), plan->exponents.size(), reps);
    }
  }
  const double ours = median(full) - median(none), theirs = median(par2);
  const double mib = static_cast<double>(bytes) / (1 << 20);
  std::printf("  builder, --recovery none  %7.3f s\n", median(none));
  std::printf("  builder, default          %7.3f s\n", median(full));
  std::printf("  recovery data (the difference) %7.3f s  %7.1f MiB/s\n", ours, mib / ours);
  std::printf("  par2 create, same shape        %7.3f s  %7.1f MiB/s\n", theirs, mib / theirs);
  std::printf("  builder / par2 %.2f\n", ours / theirs);
  return 0;
}

// Hard links in `to` to every file of `from` but `except`.
void linkAllBut(const fs::path& from, const fs::path& to, const std::string& except) {
  fs::remove_all(to);
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    if (entry.path().filename() != except) fs::create_hard_link(entry.path(), to / entry.path().filename());
  }
}

// The extractor's repair of one deleted block against par2 repair, on one
// core: the extractor's run on the builder's chain with the block deleted
// less its run on the intact chain, against par2 repair of a copy with the
// same block deleted (hard links for the rest), whose rebuilt block must be
// the original byte for byte.
int compareRepairWithPar2(const fs::path& work, std::size_t sizeMiB, int reps) {
  const fs::path dir = work / "repair";
  fs::remove_all(dir);
  writeChain(dir, sizeMiB << 20, false);
  const fs::path built = dir / "built";
  std::vector<std::string> build = {NFT_CHAIN_BUILDER, "-o", dir / "original.jpg", "-b", built};
  for (int position = 0; position < 6; ++position) build.push_back(dir / ("plain/" + std::to_string(position) + ".jpg"));
  run(build);
  const auto extractor = [&](const fs::path& blocks, const fs::path& out) {
    fs::remove_all(out);
    return onOneCore({NFT_EXTRACTOR, "-o", dir / "original.jpg", "-b", blocks, "-e", out});
  };
  // The same chain without its set, for what checking an intact chain against the set costs.
  fs::create_directories(dir / "unprotected");
  for (const auto& entry : fs::directory_iterator(built)) {
    if (entry.path().extension() != ".par2") fs::create_hard_link(entry.path(), dir / "unprotected" / entry.path().filename());
  }
  std::vector<double> intact, damaged, par2, unprotected;
  bool same = true;
  for (int rep = 0; rep < reps; ++rep) {
    linkAllBut(built, dir / "damaged", kDeletedBlock);
    linkAllBut(built, dir / "par2", kDeletedBlock);
    // Rotated, so that no side always runs first.
    for (int turn = 0; turn < 4; ++turn) {
      switch ((turn + rep) % 4) {
        case 0: intact.push_back(run(extractor(built, dir / "out_intact")).seconds); break;
        case 1: damaged.push_back(run(extractor(dir / "damaged", dir / "out_damaged")).seconds); break;
        case 2: unprotected.push_back(run(extractor(dir / "unprotected", dir / "out_unprotected")).seconds); break;
        default:
          par2.push_back(run(onOneCore({"par2", "repair", "-q", "-q", dir / "par2/recovery.par2"})).seconds);
          break;
      }
    }
    same = same && sameOutputs(dir / "out_intact", dir / "plain") && sameOutputs(dir / "out_damaged", dir / "plain") &&
           sameOutputs(dir / "out_unprotected", dir / "plain") && sameFiles(dir / "par2" / kDeletedBlock, built / kDeletedBlock);
    if (!same) return 1;
  }
  const double ours = median(damaged) - median(intact), theirs = median(par2);
  std::printf("6 blocks of %zu MiB and the builder's recovery set, %s deleted, %d repetitions, one core"
              " (outputs identical)\n",
              sizeMiB, kDeletedBlock, reps);
  std::printf("  extractor, intact chain    %7.3f s\n", median(intact));
  std::printf("  extractor, no set beside   %7.3f s   (the set's check adds %+.1f%%, target <= 3%%)\n", median(unprotected),
              100 * (median(intact) / median(unprotected) - 1));
  std::printf("  extractor, block deleted   %7.3f s\n", median(damaged));
  std::printf("  the repair (the difference) %7.3f s  %7.1f MiB/s of the block rebuilt\n", ours,
              static_cast<double>(sizeMiB) / ours);
  std::printf("  par2 repair, same set       %7.3f s  %7.1f MiB/s\n", theirs, static_cast<double>(sizeMiB) / theirs);
  std::printf("  extractor / par2 %.2f\n", ours / theirs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t sizeMiB = 64;
  int reps = 5;
  fs::path work = fs::temp_directory_path() / "nft_chain_bench";
  bool keep = false;
  bool cold = false;
  std::string baseline;
  long long memoryLimit = 0;
  long long readRate = 0;
  bool recoveryVsPar2 = false;
  bool repairVsPar2 = false;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--keep") keep = true;
    else if (flag == "--recovery-vs-par2") recoveryVsPar2 = true;
    else if (flag == "--repair-vs-par2") repairVsPar2 = true;
    else if (flag == "--cold") cold = true;
    else if (i + 1 < argc && flag == "--size") sizeMiB = std::strtoul(argv[++i], nullptr, 10);
    else if (i + 1 < argc && flag == "--reps") reps = std::atoi(argv[++i]);
    else if (i + 1 < argc && flag == "--work") work = argv[++i];
    else if (i + 1 < argc && flag == "--baseline") baseline = argv[++i];
    else if (i + 1 < argc && flag == "--memory-limit") memoryLimit = bench::parseSize(argv[++i]);
    else if (i + 1 < argc && flag == "--read-limit") readRate = bench::parseSize(argv[++i]);
    else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (memoryLimit < 0 || readRate < 0) {
    std::fprintf(stderr, "--memory-limit and --read-limit take a size such as 256M\n");
    return 2;
  }
  if (recoveryVsPar2 || repairVsPar2) {
    const int status = recoveryVsPar2 ? compareRecoveryWithPar2(work, sizeMiB, reps) : compareRepairWithPar2(work, sizeMiB, reps);
    if (!keep) fs::remove_all(work);
    return status;
  }
  if (memoryLimit > 0) {
    const int status = runUnderMemoryLimit(work, sizeMiB, memoryLimit);
    if (!keep) fs::remove_all(work);
    return status;
  }
  if (cold && !dropPageCache()) {
    std::printf("cold-cache rounds skipped: dropping the page cache needs root\n");
    cold = false;
  }
  // Static, so that a failed run's exit removes the group too.
  static std::optional<bench::ReadLimit> readLimit;
  if (cold && readRate > 0) {
    fs::create_directories(work);
    std::string why;
    if (auto made = bench::ReadLimit::create(work, readRate, why)) readLimit.emplace(std::move(*made));
    if (!readLimit) {
      std::printf("--read-limit skipped: %s\n", why.c_str());
    } else {
      std::printf("cold-cache rounds read disk %s at most at %lld MiB/s\n", readLimit->device().c_str(), readRate >> 20);
    }
  }
  // A timed run, under the read limit when there is one (a shell moves
  // itself into the group first, in both runs compared alike).
  const auto runLimited = [&](const std::vector<std::string>& args) {
    return run(readLimit ? readLimit->wrap(args) : args);
  };
  const std::size_t size = sizeMiB << 20;
  std::printf("6 blocks of %zu MiB, %d repetitions, in %s\n", sizeMiB, reps, work.c_str());

  bool allMet = true;
  for (const Variant variant : {Variant{"descriptions near the start", false}, Variant{"descriptions at the end", true}}) {
    const fs::path dir = work / (variant.descriptionAtEnd ? "end" : "start");
    fs::remove_all(dir);
    writeChain(dir, size, variant.descriptionAtEnd);
    const std::string blocks = dir / "blocks";
    const std::string original = dir / "original.jpg";
    std::vector<std::vector<std::string>> programs = {
        {NFT_EXTRACTOR, "-o", original, "-b", blocks, "-e", dir / "out_extractor"},
        {NFT_STREAMING_FLOOR, dir / "out_floor", blocks, kDescriptions[0], kDescriptions[1], kDescriptions[2],
         kDescriptions[3], kDescriptions[4]},
        {"bash", NFT_BY_HAND, original, blocks, dir / "out_by_hand"},
    };
    programs.push_back({NFT_EXTRACTOR, "-o", original, "-b", dir / "checked", "-e", dir / "out_checked"});
    std::vector<std::string> outs = {"out_extractor", "out_floor", "out_by_hand", "out_checked"};
    if (!baseline.empty()) {
      programs.push_back({baseline, "-o", original, "-b", blocks, "-e", dir / "out_baseline"});
      outs.push_back("out_baseline");
    }
    std::vector<std::vector<double>> times(programs.size()), coldTimes(programs.size()), hotTimes(programs.size());
    long peakKiB = 0;
    // The disk alone: the six blocks read from an emptied cache, and nothing done with them.
    std::vector<std::string> readAlone = {"cat"};
    for (const auto& entry : fs::directory_iterator(blocks)) readAlone.push_back(entry.path());
    std::vector<double> diskTimes;
    // Per processor: on a virtual machine one may run the same code much
    // slower than another, and the run's own thread can land on either.
    const std::vector<int> cpus = allowedProcessors();
    std::vector<std::vector<double>> limitOurs(cpus.size()), limitOpenssl(cpus.size());
    for (int rep = 0; rep < reps; ++rep) {
      for (std::size_t turn = 0; turn < cpus.size(); ++turn) {
        const std::size_t c = (turn + static_cast<std::size_t>(rep)) % cpus.size();  // no processor always first
        const ChainLimit limit = measureChainLimitApart(dir, cpus[c]);
        limitOurs[c].push_back(limit.ours);
        if (limit.openssl) limitOpenssl[c].push_back(*limit.openssl);
      }
      if (cold) {
        dropPageCache();
        diskTimes.push_back(runLimited(readAlone).seconds);
      }
      for (std::size_t p = 0; p < programs.size(); ++p) {
        const std::size_t which = (p + static_cast<std::size_t>(rep)) % programs.size();  // rotate the order
        const Measurement m = run(programs[which]);
        times[which].push_back(m.seconds);
        if (which == 0) peakKiB = std::max(peakKiB, m.peakKiB);
        if (cold) {
          // Both sides start from an emptied page cache, with no earlier
          // outputs and no dirty pages: the warm side then reads the blocks
          // in, so that the two differ only in where the blocks come from.
          const fs::path out = programs[which][which == 1 ? 1 : which == 2 ? 4 : 6];
          fs::remove_all(out);
          dropPageCache();
          coldTimes[which].push_back(runLimited(programs[which]).seconds);
          fs::remove_all(out);
          dropPageCache();
          for (const auto& entry : fs::directory_iterator(blocks)) readFile(entry.path());
          readFile(original);
          hotTimes[which].push_back(runLimited(programs[which]).seconds);
        }
      }
    }
    for (const std::string& out : outs) {
      if (!sameOutputs(dir / out, dir / "plain")) return 1;
    }
    const double extractor = median(times[0]), floor = median(times[1]), byHand = median(times[2]);
    const double memory = static_cast<double>(peakKiB) * 1024 / static_cast<double>(6 * size);
    const double floorTarget = 0.6;
    std::printf("\n%s (outputs identical)\n", variant.name);
    std::printf("  extractor       %7.3f s   %6.0f MiB/s\n", extractor, 6.0 * sizeMiB / extractor);
    std::printf("  streaming floor %7.3f s\n", floor);
    std::printf("  by hand         %7.3f s\n", byHand);
    const double checked = median(times[3]);
    std::printf("  with a manifest %7.3f s   (the check adds %+.0f%%, target <= 15%%)\n", checked,
                100 * (checked / extractor - 1));
    std::printf("  extractor / floor   %.2f  (target <= %.1f)\n", extractor / floor, floorTarget);
    // The limit: the faster of the two stitched kernels, by their medians,
    // on the quickest of the processors measured, which a run can reach
    // only when its own thread runs there. (The least of a few noisy
    // medians sits a little low: a ratio between processors under about
    // 1.1 is noise.)
    double limit = std::numeric_limits<double>::infinity();
    double quickestOurs = std::numeric_limits<double>::infinity(), slowestOurs = 0;
    for (std::size_t c = 0; c < cpus.size(); ++c) {
      const double ours = median(limitOurs[c]);
      if (cpus[c] >= 0) {
        std::printf("  the chain's five passes alone, in memory, on CPU %d: our kernel %.3f s", cpus[c], ours);
      } else {
        std::printf("  the chain's five passes alone, in memory: our kernel %.3f s", ours);
      }
      double least = ours;
      if (limitOpenssl[c].empty()) {
        std::printf(", OpenSSL has no stitched RC4-HMAC-MD5 here\n");
      } else {
        const double openssl = median(limitOpenssl[c]);
        std::printf(", OpenSSL's RC4-HMAC-MD5 %.3f s (ours / OpenSSL's %.2f)\n", openssl, ours / openssl);
        least = std::min(least, openssl);
      }
      limit = std::min(limit, least);
      quickestOurs = std::min(quickestOurs, ours);
      slowestOurs = std::max(slowestOurs, ours);
    }
    if (cpus.size() > 1) {
      std::printf("  the limit, the least of the processors measured: %.3f s (our kernel's slowest / quickest %.2f)\n",
                  limit, slowestOurs / quickestOurs);
    }
    std::printf("  extractor / limit       %.2f  (target <= 1.25; floor / limit %.2f)\n", extractor / limit,
                floor / limit);
    std::printf("  with a manifest / limit %.2f  (target <= 1.4)\n", checked / limit);
    allMet = allMet && extractor / limit <= 1.25 && checked / limit <= 1.4;
    std::printf("  by hand / extractor %.2f  (target > 1)\n", byHand / extractor);
    std::printf("  peak resident / input %.2f  (target <= 1.2 at 64 MiB blocks)\n", memory);
    // The memory target is for large blocks, where code and libraries do not count.
    allMet = allMet && checked / extractor <= 1.15 && extractor / floor <= floorTarget && byHand > extractor && (sizeMiB < 64 || memory <= 1.2);
    if (!baseline.empty()) {
      const double before = median(times[4]);
      std::printf("  baseline        %7.3f s   (extractor / baseline %.2f; baseline / limit %.2f)\n", before,
                  extractor / before, before / limit);
    }
    if (cold) {
      const auto extra = [&](std::size_t which) { return median(coldTimes[which]) - median(hotTimes[which]); };
      const double extractorExtra = extra(0), floorExtra = extra(1);
      std::printf("  cold cache adds (both from an emptied cache): extractor %+.3f s, floor %+.3f s, by hand %+.3f s\n",
                  extractorExtra, floorExtra, extra(2));
      if (!baseline.empty()) std::printf("  cold cache adds: baseline %+.3f s\n", extra(4));
      // No run can end before the disk has delivered every block, so a run
      // quicker than the disk pays the difference whatever it does; what is
      // its own is what comes on top of the later of the two.
      const double disk = median(diskTimes), extractorCold = median(coldTimes[0]);
      const double bound = std::max(disk, median(hotTimes[0]));
      std::printf("  the disk alone reads the blocks in %.3f s; the extractor from cold %.3f s, %+.3f s past the later"
                  " of that and its warm run  (target: <= the floor's %+.3f s)\n",
                  disk, extractorCold, extractorCold - bound, floorExtra);
      allMet = allMet && extractorCold - bound <= std::max(floorExtra, 0.0);
    }
  }
  std::printf("\n%s\n", allMet ? "all targets met" : "some target missed");
  if (!keep) fs::remove_all(work);
  return 0;
}

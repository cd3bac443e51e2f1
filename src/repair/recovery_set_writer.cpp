/*
 * Writes a recovery set for named files in a directory. Each file is opened and mapped, then
 * sorted into the set's order by file ID. The set is planned with planRecovery, and the index file
 * is written first. Input slices are read a stripe at a time with pread and fed to
 * combineReadSlices, which hands each recovery slice's bytes to VolumeWriter. VolumeWriter writes
 * packet bodies as they arrive while hashing them, and writes each header and the volume's copy of
 * the index only in finish. The plan's per-file rebuild flags are mapped back from set order to
 * the caller's order through OpenCovered::given.
 */
#include "repair/recovery_set_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>

#include "crypto/md5.h"
#include "fs/file_contents.h"
#include "fs/open_input.h"
#include "fs/path.h"
#include "fs/safe_write.h"
#include "repair/little_endian.h"
#include "repair/par2_packets.h"
#include "repair/recovery_index.h"
#include "repair/recovery_matrix.h"
#include "repair/recovery_volumes.h"
#include "repair/reed_solomon.h"
#include "repair/slice_combination.h"

namespace nft {
namespace {

constexpr std::string_view kVolumeBase = "recovery";
// A Recovery Slice packet: the header, the exponent, the slice.
constexpr std::uint64_t kRecoveryPacketOverhead = par2::kHeaderSize + 4;

// One covered file held open; file.bytes is a view of the mapping held in contents.
struct OpenCovered {
  std::size_t given = 0;  // its place in the caller's list
  Descriptor fd;
  FileContents contents;
  FileToCover file;
  par2::Id id{};
};

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The files mapped, in the set's order, and the bits they all allow.
std::expected<std::vector<OpenCovered>, std::string> openCovered(const Descriptor& dir, const std::string& dirPath,
                                                                  std::span<const std::string> names,
                                                                  mode_t& commonBits) {
  std::vector<OpenCovered> files;
  // Starts from all permission bits and keeps only those every input grants, e.g. 0644 and 0640
  // give 0640.
  commonBits = 0777;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string path = joinPath(dirPath, names[i]);
    auto input = openInputIn(dir, names[i], path, InputKind::kRegularFile, LinkAtName::kRefuse);
    if (!input) return std::unexpected(input.error());
    commonBits &= input->status.st_mode & 0777;
    // Maps the size measured at open; a later shrink is caught by the intact check after
    // combining.
    auto contents = FileContents::map(input->fd.get(), static_cast<std::size_t>(input->status.st_size), false);
    if (!contents) return std::unexpected(path + ": " + contents.error());
    OpenCovered open{.given = i, .fd = std::move(input->fd), .contents = std::move(*contents), .file = {}, .id = {}};
    // Filled only after contents has been moved into open, so the bytes view the mapping open
    // holds.
    open.file = {.name = names[i], .bytes = bytesOf(open.contents.view()), .mapped = open.contents.mapped()};
    auto id = coveredFileId(open.file);
    if (!id) return std::unexpected(id.error());
    open.id = *id;
    files.push_back(std::move(open));
  }
  // Stable sort on IDs by par2::fileIdPrecedes; given still records each file's index in the
  // caller's list.
  std::ranges::stable_sort(files, par2::fileIdPrecedes, &OpenCovered::id);
  return files;
}

// Where each input slice lies: in which file, from which offset.
struct SlicePlace {
  // The descriptor comes from the OpenCovered entries, which stay open for the whole write.
  int fd;
  std::uint64_t start;
  std::string_view name;
};

// The input slices of every file, in the set's order: where each lies and
// how long it is.
void placeInputSlices(std::span<const OpenCovered> files, std::uint64_t sliceSize, std::vector<SlicePlace>& places,
                      std::vector<std::size_t>& sizes) {
  for (const OpenCovered& open : files) {
    const std::uint64_t size = open.file.bytes.size();
    // E.g. slice size 8 and a 20-byte file give slices at 0, 8 and 16 of sizes 8, 8 and 4.
    for (std::uint64_t at = 0; at < size; at += sliceSize) {
      places.push_back({open.fd.get(), at, open.file.name});
      sizes.push_back(static_cast<std::size_t>(std::min<std::uint64_t>(sliceSize, size - at)));
    }
  }
}

// Reads the whole of `into` from `fd` at `offset`; a file that ends first
// was cut short since it was measured.
std::expected<void, std::string> readExactly(int fd, std::uint64_t offset, std::span<std::uint8_t> into) {
  while (!into.empty()) {
    // pread may return fewer bytes than asked; the loop resumes after them, and EINTR simply
    // retries.
    const ssize_t got = ::pread(fd, into.data(), into.size(), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(std::string(std::strerror(errno)));
    // Zero bytes before the span is full means the file now ends earlier than measured.
    if (got == 0) return std::unexpected(std::string("cut short while read"));
    into = into.subspan(static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
  }
  return {};
}

// The volumes being written, each a run of Recovery Slice packets followed
// by the index. Every packet's MD5 is taken as its stripes arrive, and its
// header written last.
class VolumeWriter {
 public:
  // Keeps a reference to the index and a span of the exponents, so both must outlive the writer.
  VolumeWriter(const RecoveryIndex& index, std::uint64_t sliceSize, std::span<const std::uint32_t> exponents)
      : index_(index), sliceSize_(sliceSize), exponents_(exponents) {}

  std::expected<void, std::string> begin(const Descriptor& dir, const std::string& dirPath, const WriteOptions& options,
                                         const FileSystemSeams& seams) {
    // Splits the outputs across volumes, each with a first output and a count; volumeOf_ maps
    // every output to the file holding it.
    volumes_ = recoveryVolumes(kVolumeBase, exponents_.size());
    for (const RecoveryVolume& volume : volumes_) {
      auto file = FileInProgress::beginAt(dir, dirPath, volume.name, options, seams);
      if (!file) return std::unexpected(file.error());
      files_.push_back(std::move(*file));
      for (std::size_t k = 0; k < volume.count; ++k) volumeOf_.push_back(files_.size() - 1);
    }
    // One MD5 per recovery slice, fed in arrival order.
    for (std::size_t j = 0; j < exponents_.size(); ++j) {
      auto hasher = Md5Hasher::create();
      if (!hasher) return std::unexpected(hasher.error());
      hashers_.push_back(std::move(*hasher));
    }
    return {};
  }

  std::expected<void, std::string> take(std::size_t output, std::size_t offset, std::span<const std::uint8_t> bytes) {
    FileInProgress& file = files_[volumeOf_[output]];
    const std::uint64_t start = packetStart(output);
    // On an output's first stripe the 36 bytes the digest covers before the slice (set ID, type,
    // exponent) are hashed, and only the exponent is written past the header. The digest is right
    // only if each output's stripes arrive in ascending offset, starting at 0.
    if (offset == 0) {
      std::uint8_t fixed[36];
      std::copy(index_.setId.begin(), index_.setId.end(), fixed);
      std::copy(par2::kRecoverySliceType.begin(), par2::kRecoverySliceType.end(), fixed + 16);
      par2::writeLittleEndian(fixed + 32, exponents_[output], 4);
      if (auto fed = hashers_[output].update(asText(fixed)); !fed) return fed;
      if (auto put = file.writeAt(start + par2::kHeaderSize, asText(std::span(fixed).subspan(32))); !put) return put;
    }
    if (auto fed = hashers_[output].update(asText(bytes)); !fed) return fed;
    // Body bytes go after the header and the 4-byte exponent.
    return file.writeAt(start + kRecoveryPacketOverhead + offset, asText(bytes));
  }

  // Writes each packet's header and the index after the packets, and names the volumes.
  std::expected<void, std::string> finish() {
    for (std::size_t j = 0; j < exponents_.size(); ++j) {
      auto md5 = hashers_[j].finish();
      if (!md5) return std::unexpected(md5.error());
      std::uint8_t header[par2::kHeaderSize];
      std::copy(par2::kMagic.begin(), par2::kMagic.end(), header);
      // Header layout: magic, packet length (header + 4 + slice size) at 8, MD5 at 16, set ID at
      // 32, type at 48.
      par2::writeLittleEndian(header + 8, kRecoveryPacketOverhead + sliceSize_, 8);
      std::copy(md5->begin(), md5->end(), header + 16);
      std::copy(index_.setId.begin(), index_.setId.end(), header + 32);
      std::copy(par2::kRecoverySliceType.begin(), par2::kRecoverySliceType.end(), header + 48);
      if (auto put = files_[volumeOf_[j]].writeAt(packetStart(j), asText(header)); !put) return put;
    }
    for (std::size_t v = 0; v < volumes_.size(); ++v) {
      // The index goes right after a volume's last packet, e.g. 3 packets of 1000-byte slices end
      // at 3 × 1068 = 3204 with a 64-byte header.
      const std::uint64_t end = volumes_[v].count * (kRecoveryPacketOverhead + sliceSize_);
      if (auto put = files_[v].writeAt(end, index_.packets); !put) return put;
    }
    // Files are completed only once every packet and index copy is written.
    for (FileInProgress& file : files_) {
      if (auto done = file.complete(); !done) return done;
    }
    return {};
  }

  const std::vector<RecoveryVolume>& volumes() const { return volumes_; }

 private:
  static std::string_view asText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }

  std::uint64_t packetStart(std::size_t output) const {
    // The packet's place inside its own volume, e.g. output 6 in a volume whose first is 4, slices
    // of 1000: 2 × 1068 = 2136.
    return (output - volumes_[volumeOf_[output]].first) * (kRecoveryPacketOverhead + sliceSize_);
  }

  const RecoveryIndex& index_;
  std::uint64_t sliceSize_;
  std::span<const std::uint32_t> exponents_;
  std::vector<RecoveryVolume> volumes_;
  std::vector<FileInProgress> files_;
  std::vector<std::size_t> volumeOf_;  // by output
  std::vector<Md5Hasher> hashers_;     // by output
};

std::expected<WrittenRecoverySet, std::string> write(const Descriptor& dir, const std::string& dirPath,
                                              std::span<const std::string> names, const RecoverySetOptions& options,
                                              const FileSystemSeams& seams) {
  mode_t commonBits = 0;
  auto files = openCovered(dir, dirPath, names, commonBits);
  if (!files) return std::unexpected(files.error());
  std::vector<std::uint64_t> sizes;
  std::vector<FileToCover> covered;
  for (const OpenCovered& open : *files) {
    sizes.push_back(open.file.bytes.size());
    covered.push_back(open.file);
  }
  // Sizes are in set order, matching the sorted files.
  auto plan = planRecovery(sizes, options.request);
  if (!plan) return std::unexpected(dirPath + ": " + plan.error());
  auto index = buildRecoveryIndex(covered, plan->sliceSize, options.creator);
  if (!index) return std::unexpected(index.error());

  // The index and volumes get only the permission bits common to all inputs.
  const WriteOptions fresh{.mode = WriteMode::kCreateNew, .newFileBits = commonBits, .created = options.created};
  // The index is written before any volume.
  if (auto written = writeFileIn(dir, dirPath, std::string(kRecoveryIndexName), index->packets, fresh, seams);
      !written) {
    return std::unexpected(written.error());
  }
  VolumeWriter volumes(*index, plan->sliceSize, plan->exponents);
  if (auto begun = volumes.begin(dir, dirPath, fresh, seams); !begun) return std::unexpected(begun.error());
  // One constant per input slice and coefficients for each exponent, in the same global order as
  // the slice places.
  auto constants = inputSliceConstants(plan->inputSlices());
  if (!constants) return std::unexpected(constants.error());
  auto coefficients = recoveryCoefficients(*constants, plan->exponents);
  if (!coefficients) return std::unexpected(coefficients.error());
  // The slices are read a stripe at a time into one buffer rather than
  // through the mappings the index was read through: a mapping keeps every
  // page read resident until it is let go, and letting go of 97 inputs'
  // stripes one by one flushes the TLB each time.
  std::vector<SlicePlace> places;
  ReadSliceCombination combination{.sliceSize = static_cast<std::size_t>(plan->sliceSize),
                                   .coefficients = std::move(*coefficients)};
  // inputSizes and places are filled together, so an input index names the same slice in both.
  placeInputSlices(*files, plan->sliceSize, places, combination.inputSizes);
  combination.read = [&](std::size_t input, std::size_t offset,
                         std::span<std::uint8_t> into) -> std::expected<void, std::string> {
    const SlicePlace& place = places[input];
    auto read = readExactly(place.fd, place.start + offset, into);
    // Read errors are prefixed with the file's path.
    if (!read) return std::unexpected(joinPath(dirPath, std::string(place.name)) + ": " + read.error());
    return read;
  };
  const auto combined = combineReadSlices(combination, [&](std::size_t output, std::size_t offset,
                                                           std::span<const std::uint8_t> bytes) {
    return volumes.take(output, offset, bytes);
  });
  if (!combined) return std::unexpected(combined.error());
  // A mapping no longer intact means a file changed size during the run; the volumes are then
  // never finished, so no headers are written.
  for (const OpenCovered& open : *files) {
    if (!open.contents.intact()) return std::unexpected(joinPath(dirPath, open.file.name) + ": cut short while read");
  }
  if (auto finished = volumes.finish(); !finished) return std::unexpected(finished.error());

  // Names list the index first, then each volume in order.
  WrittenRecoverySet set{.names = {std::string(kRecoveryIndexName)}, .sliceSize = plan->sliceSize,
                  .recoverySlices = plan->exponents.size(), .rebuildsWhole = std::vector<bool>(names.size(), false)};
  for (const RecoveryVolume& volume : volumes.volumes()) set.names.push_back(volume.name);
  // given carries each flag from set order back to the caller's order.
  for (std::size_t i = 0; i < files->size(); ++i) set.rebuildsWhole[(*files)[i].given] = plan->rebuildsWhole[i];
  return set;
}

}  // namespace

std::expected<WrittenRecoverySet, std::string> writeRecoverySet(const Descriptor& dir, const std::string& dirPath,
                                                         std::span<const std::string> names,
                                                         const RecoverySetOptions& options,
                                                         const FileSystemSeams& seams) {
  try {
    return write(dir, dirPath, names, options, seams);
  } catch (const std::bad_alloc&) {
    // Allocation failure anywhere in the write becomes an error naming the directory.
    return std::unexpected(dirPath + ": no memory to write the recovery data");
  }
}

}  // namespace nft

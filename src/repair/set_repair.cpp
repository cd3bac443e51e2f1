/*
 * Surveys the files a PAR2 set covers and rebuilds the damaged ones into new files. surveyFiles
 * uses a CRC look to mark a file intact, and checks the files that fail it slice by slice.
 * rebuildFiles then splits the set's input slices into survivors and lost ones. It solves for the
 * lost ones using recovery slices whose data is proved, copies held slices into each output file,
 * and streams the computed slices in through combineSlices. The Survey must come from the same
 * FilesFound, because split and copyHeldSlices index its intact and held entries by file and
 * slice.
 */
#include "repair/set_repair.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>

#include "repair/recovery_matrix.h"
#include "repair/reed_solomon.h"
#include "repair/slice_check.h"
#include "repair/slice_combination.h"

namespace nft {
namespace {

// A file's own bytes: what lies past the length the set gives is not part of it.
std::span<const std::uint8_t> ownBytes(const CoveredFile& file, std::span<const std::uint8_t> bytes) {
  // A file shorter than its described length keeps all its bytes; its missing tail then shows up
  // as short or empty slices.
  return bytes.first(std::min<std::uint64_t>(bytes.size(), file.description.length));
}

// Where one lost slice belongs.
struct LostSlice {
  std::size_t file = 0;
  std::size_t index = 0;  // within the file
  // The input slice constant of this slice, which is passed to solveLoss.
  std::uint16_t constant = 0;
};

// The set's input slices, split into those held and those lost.
struct Split {
  std::vector<LostSlice> lost;
  // survivorConstants and survivors are pushed together, so entry k of one belongs to entry k of
  // the other.
  std::vector<std::uint16_t> survivorConstants;
  std::vector<std::span<const std::uint8_t>> survivors;
};

Split split(const FilesFound& found, const Survey& survey, const std::vector<std::uint16_t>& constants) {
  Split parts;
  const RecoverySet& set = *found.set;
  for (std::size_t f = 0; f < set.files.size(); ++f) {
    const CoveredFile& file = set.files[f];
    const auto bytes = found.files[f] ? ownBytes(file, *found.files[f]) : std::span<const std::uint8_t>{};
    for (std::size_t i = 0; i < file.slices.size(); ++i) {
      // Constants are numbered across the whole set: slice i of file f is input slice firstSlice +
      // i.
      const std::uint16_t constant = constants[file.firstSlice + i];
      // surveyFiles leaves held empty for an intact file, so intact is tested first. Every slice
      // of an intact file counts as a survivor.
      if (survey.intact[f] || survey.held[f][i]) {
        parts.survivorConstants.push_back(constant);
        // A last slice shorter than sliceSize stays short here; combineSlices treats it as padded
        // with zeros.
        parts.survivors.push_back(sliceOf(bytes, i, set.sliceSize));
      } else {
        parts.lost.push_back({f, i, constant});
      }
    }
  }
  return parts;
}

RepairFailure failed(std::string reason) { return RepairFailure{.reason = std::move(reason), .shortfall = {}}; }

// Solves for the lost slices with recovery slices whose packets prove
// sound, passing over any that do not, and returns their data in the order
// the solution uses them.
std::expected<std::pair<LossSolution, std::vector<std::span<const std::uint8_t>>>, RepairFailure> solveWithProvedSlices(
    const FilesFound& found, const std::vector<std::uint16_t>& lostConstants) {
  // Each pass strikes the exponent whose data failed its proof, so available shrinks before every
  // new solveLoss call.
  std::vector<std::uint32_t> available = found.set->exponents();
  while (true) {
    auto solution = solveLoss(lostConstants, available);
    if (!solution) {
      // A non-empty reason means the solving itself failed. An empty one means there were too few
      // usable recovery slices, and that is reported as a shortfall with its counts.
      if (!solution.error().reason.empty()) return std::unexpected(failed(solution.error().reason));
      return std::unexpected(RepairFailure{.reason = {}, .shortfall = Shortfall{.lost = solution.error().lost,
                                                                                .usable = solution.error().usable}});
    }
    std::vector<std::span<const std::uint8_t>> data;
    std::optional<std::uint32_t> unsound;
    for (const std::uint32_t exponent : solution->exponents) {
      // provedRecoveryData has three outcomes: an error stops the repair, an empty result marks
      // this exponent unsound, and a value is its proved bytes.
      auto proved = provedRecoveryData(*found.set, found.volumes, exponent);
      if (!proved) return std::unexpected(failed(proved.error()));
      if (!*proved) {
        unsound = exponent;
        break;
      }
      data.push_back(**proved);
    }
    if (!unsound) return std::pair{std::move(*solution), std::move(data)};
    std::erase(available, *unsound);
  }
}

std::expected<void, std::string> writeAt(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    // pwrite may write less than asked, so the span and the offset advance together until all
    // bytes are written. EINTR is retried, and a return of 0 is treated as an error so the loop
    // cannot spin.
    const ssize_t wrote = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return std::unexpected(std::string(wrote < 0 ? std::strerror(errno) : "nothing written"));
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
    offset += static_cast<std::uint64_t>(wrote);
  }
  return {};
}

// Part of a slice written into its file, cut at the file's length.
std::expected<void, std::string> writeSlicePart(int fd, const CoveredFile& file, std::uint64_t sliceSize,
                                                std::size_t index, std::size_t offset,
                                                std::span<const std::uint8_t> bytes) {
  // With sliceSize 1000, slice 2 at offset 300 lands at byte 2300. If the file is 2350 bytes long,
  // only 50 bytes are kept. Bytes at or past the length are slice padding and are dropped.
  const std::uint64_t at = index * sliceSize + offset;
  if (at >= file.description.length) return {};
  return writeAt(fd, bytes.first(std::min<std::uint64_t>(bytes.size(), file.description.length - at)), at);
}

std::expected<void, std::string> copyHeldSlices(const FilesFound& found, const Survey& survey, std::size_t f, int fd) {
  const CoveredFile& file = found.set->files[f];
  // The file is sized to its full length before anything is written, so lost slices can later be
  // written at any offset. A missing file starts out as zeros of the right length.
  if (::ftruncate(fd, static_cast<off_t>(file.description.length)) != 0) return std::unexpected(std::strerror(errno));
  if (!found.files[f]) return {};
  const auto bytes = ownBytes(file, *found.files[f]);
  for (std::size_t i = 0; i < file.slices.size(); ++i) {
    if (!survey.held[f][i]) continue;
    if (auto wrote = writeSlicePart(fd, file, found.set->sliceSize, i, 0, sliceOf(bytes, i, found.set->sliceSize));
        !wrote) {
      return wrote;
    }
  }
  return {};
}

std::expected<RepairDone, RepairFailure> rebuild(const FilesFound& found, const Survey& survey,
                                                 const std::function<int(std::size_t)>& into) {
  const RecoverySet& set = *found.set;
  auto constants = inputSliceConstants(set.inputSlices);
  if (!constants) return std::unexpected(failed(constants.error()));
  Split parts = split(found, survey, *constants);
  // The cap is checked before any solving is done or any output file is requested.
  if (parts.lost.size() > kMostSlicesRebuilt) {
    return std::unexpected(failed(std::to_string(parts.lost.size()) + " slices are lost, more than the " +
                                  std::to_string(kMostSlicesRebuilt) + " this program rebuilds at once"));
  }
  std::vector<std::uint16_t> lostConstants;
  for (const LostSlice& slice : parts.lost) lostConstants.push_back(slice.constant);
  auto solved = solveWithProvedSlices(found, lostConstants);
  if (!solved) return std::unexpected(solved.error());
  auto& [solution, recoveryData] = *solved;

  // -1 marks a file that is not written: an intact one, or one that into declines. The sink skips
  // writes for such a file, but its lost slices are still computed.
  std::vector<int> fds(set.files.size(), -1);
  for (std::size_t f = 0; f < set.files.size(); ++f) {
    if (survey.intact[f]) continue;
    fds[f] = into(f);
    if (fds[f] < 0) continue;
    if (auto copied = copyHeldSlices(found, survey, f, fds[f]); !copied) return std::unexpected(failed(copied.error()));
  }
  auto coefficients = rebuildCoefficients(solution, parts.survivorConstants);
  if (!coefficients) return std::unexpected(failed(coefficients.error()));
  // The inputs are the survivors followed by the proved recovery data. Output j of the combination
  // is lost slice j, which the sink maps back to its file and index.
  SliceCombination combination{.sliceSize = static_cast<std::size_t>(set.sliceSize),
                               .inputs = std::move(parts.survivors),
                               .coefficients = std::move(*coefficients)};
  combination.inputs.insert(combination.inputs.end(), recoveryData.begin(), recoveryData.end());
  const auto sink = [&](std::size_t output, std::size_t offset,
                        std::span<const std::uint8_t> bytes) -> std::expected<void, std::string> {
    const LostSlice& slice = parts.lost[output];
    if (fds[slice.file] < 0) return {};
    return writeSlicePart(fds[slice.file], set.files[slice.file], set.sliceSize, slice.index, offset, bytes);
  };
  // The stripes of all outputs stay within a few MiB however many there are.
  const std::size_t stripe = std::clamp<std::size_t>((std::size_t{8} << 20) / std::max<std::size_t>(parts.lost.size(), 1) / 4 * 4,
                                                     4096, kStripeBytes);
  if (auto combined = combineSlices(combination, sink, stripe); !combined) {
    return std::unexpected(failed(combined.error()));
  }
  // recoverySlicesFound counts every exponent the set has, including any struck as unsound.
  return RepairDone{.rebuiltSlices = parts.lost.size(),
                    .recoverySlicesUsed = solution.exponents.size(),
                    .recoverySlicesFound = set.exponents().size()};
}

}  // namespace

bool Survey::allIntact() const { return std::ranges::all_of(intact, [](bool is) { return is; }); }

std::expected<Survey, std::string> surveyFiles(const FilesFound& found) {
  const RecoverySet& set = *found.set;
  try {
    Survey survey;
    survey.intact.assign(set.files.size(), false);
    survey.held.resize(set.files.size());
    for (std::size_t f = 0; f < set.files.size(); ++f) {
      const CoveredFile& file = set.files[f];
      // A file that passes the CRC look keeps an empty held vector; split relies on this by
      // testing intact first.
      if (found.files[f] && looksIntact(file, set.sliceSize, *found.files[f])) {
        survey.intact[f] = true;
        continue;
      }
      // A missing file is not read at all; every one of its slices is marked lost.
      auto held = found.files[f] ? heldSlices(file, set.sliceSize, ownBytes(file, *found.files[f]))
                                 : std::vector<bool>(file.slices.size(), false);
      if (!held) return std::unexpected(held.error());
      survey.lostSlices += static_cast<std::size_t>(std::ranges::count(*held, false));
      survey.held[f] = std::move(*held);
    }
    return survey;
  } catch (const std::bad_alloc&) {
    return std::unexpected("no memory to survey the files of the recovery set");
  }
}

std::expected<RepairDone, RepairFailure> rebuildFiles(const FilesFound& found, const Survey& survey,
                                                      const std::function<int(std::size_t file)>& into) {
  try {
    // A bad_alloc anywhere in rebuild becomes a RepairFailure with a reason and no shortfall.
    return rebuild(found, survey, into);
  } catch (const std::bad_alloc&) {
    return std::unexpected(failed("no memory to rebuild the damaged files"));
  }
}

}  // namespace nft

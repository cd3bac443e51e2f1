#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace nft {

/// The coefficients of recovery slices: for each exponent e (a row) and
/// each input slice constant c (a column), c^e. Row-major.
std::expected<std::vector<std::uint16_t>, std::string> recoveryCoefficients(std::span<const std::uint16_t> constants,
                                                                            std::span<const std::uint32_t> exponents);

/// How lost input slices are had back: the recovery slices to use, and
/// the inverse of their coefficients over the lost slices' constants.
struct LossSolution {
  /// Exponents of the recovery slices used, one per lost slice.
  std::vector<std::uint32_t> exponents;
  /// Row-major, lost x used: lost slice s = sum over r of inverse[s][r] *
  /// (recovery slice r minus what the surviving slices put into it).
  std::vector<std::uint16_t> inverse;
};

/// Why a loss cannot be solved: the rows that stood against the slices lost.
struct Unsolvable {
  std::size_t lost = 0;
  /// Independent recovery slices found; fewer than `lost`.
  std::size_t usable = 0;
  std::string reason;  // set only when memory ran out
};

/// Picks, from `available` exponents in their order, recovery slices whose
/// coefficients over `lostConstants` are independent, until there is one
/// for each lost slice, and inverts them. PAR2's matrix is not invertible
/// for every choice, so a row that adds nothing is passed over rather than
/// trusted.
std::expected<LossSolution, Unsolvable> solveLoss(std::span<const std::uint16_t> lostConstants,
                                                  std::span<const std::uint32_t> available);

/// The coefficients that rebuild the lost slices in one combination whose
/// inputs are the surviving slices (constants `survivors`, in order) and
/// then the recovery slices of `solution`, in its order. Row-major, one
/// row per lost slice.
std::expected<std::vector<std::uint16_t>, std::string> rebuildCoefficients(const LossSolution& solution,
                                                                           std::span<const std::uint16_t> survivors);

}  // namespace nft

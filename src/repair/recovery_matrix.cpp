#include "repair/recovery_matrix.h"

#include <algorithm>
#include <new>
#include <utility>

#include "repair/gf16.h"

namespace nft {
namespace {

using Row = std::vector<std::uint16_t>;

// Rows are words in memory, and both machines this is built for are
// little-endian, so the region kernel does row operations: target ^= factor * row.
void addScaledRow(Row& target, const Row& row, std::uint16_t factor) {
  if (factor == 0) return;
  gf16::multiplyAdd(reinterpret_cast<std::uint8_t*>(target.data()), reinterpret_cast<const std::uint8_t*>(row.data()),
                    factor, row.size() * 2);
}

void scaleRow(Row& row, std::uint16_t factor) {
  for (auto& word : row) word = gf16::multiply(word, factor);
}

Row coefficientRow(std::span<const std::uint16_t> constants, std::uint32_t exponent) {
  Row row(constants.size());
  for (std::size_t i = 0; i < constants.size(); ++i) row[i] = gf16::power(constants[i], exponent);
  return row;
}

// The rows chosen so far, kept reduced: each has a 1 in its own pivot
// column and zeros in the other rows' pivot columns.
struct Echelon {
  std::vector<Row> rows;
  std::vector<std::size_t> pivots;

  // Reduces `row` against the basis; true, with it added, when it brings a
  // new direction.
  bool add(Row row) {
    for (std::size_t b = 0; b < rows.size(); ++b) addScaledRow(row, rows[b], row[pivots[b]]);
    std::size_t pivot = 0;
    while (pivot < row.size() && row[pivot] == 0) ++pivot;
    if (pivot == row.size()) return false;
    scaleRow(row, gf16::inverse(row[pivot]));
    for (std::size_t b = 0; b < rows.size(); ++b) addScaledRow(rows[b], row, rows[b][pivot]);
    rows.push_back(std::move(row));
    pivots.push_back(pivot);
    return true;
  }
};

// The inverse of the square matrix `rows` (known to be invertible), by
// Gauss-Jordan elimination on [rows | I].
std::vector<std::uint16_t> invert(std::vector<Row> rows) {
  const std::size_t k = rows.size();
  for (std::size_t r = 0; r < k; ++r) {
    rows[r].resize(2 * k, 0);
    rows[r][k + r] = 1;
  }
  for (std::size_t column = 0; column < k; ++column) {
    std::size_t pivot = column;
    while (rows[pivot][column] == 0) ++pivot;
    std::swap(rows[pivot], rows[column]);
    scaleRow(rows[column], gf16::inverse(rows[column][column]));
    for (std::size_t r = 0; r < k; ++r) {
      if (r != column) addScaledRow(rows[r], rows[column], rows[r][column]);
    }
  }
  std::vector<std::uint16_t> inverse(k * k);
  for (std::size_t r = 0; r < k; ++r) {
    for (std::size_t c = 0; c < k; ++c) inverse[r * k + c] = rows[r][k + c];
  }
  return inverse;
}

// Chooses, in the order given, the recovery slices whose rows over the lost
// slices are independent, and inverts the square matrix they make.
LossSolution solve(std::span<const std::uint16_t> lost, std::span<const std::uint32_t> available, Unsolvable& why) {
  Echelon echelon;
  LossSolution solution;
  std::vector<Row> chosen;
  for (const std::uint32_t exponent : available) {
    if (chosen.size() == lost.size()) break;
    Row row = coefficientRow(lost, exponent);
    if (!echelon.add(row)) continue;
    chosen.push_back(std::move(row));
    solution.exponents.push_back(exponent);
  }
  why.lost = lost.size();
  why.usable = chosen.size();
  if (chosen.size() < lost.size()) return {};
  // chosen[r][s] = c_s^e_r, so recovery r = sum_s chosen[r][s] * lost s,
  // and lost = inverse(chosen) * recovery.
  solution.inverse = invert(std::move(chosen));
  return solution;
}

}  // namespace

std::expected<std::vector<std::uint16_t>, std::string> recoveryCoefficients(std::span<const std::uint16_t> constants,
                                                                            std::span<const std::uint32_t> exponents) {
  try {
    std::vector<std::uint16_t> coefficients;
    coefficients.reserve(constants.size() * exponents.size());
    for (const std::uint32_t exponent : exponents) {
      for (const std::uint16_t constant : constants) coefficients.push_back(gf16::power(constant, exponent));
    }
    return coefficients;
  } catch (const std::bad_alloc&) {
    return std::unexpected("no memory for the coefficients of the recovery slices");
  }
}

std::expected<LossSolution, Unsolvable> solveLoss(std::span<const std::uint16_t> lostConstants,
                                                  std::span<const std::uint32_t> available) {
  Unsolvable why;
  try {
    LossSolution solution = solve(lostConstants, available, why);
    if (why.usable < why.lost) return std::unexpected(why);
    return solution;
  } catch (const std::bad_alloc&) {
    why.reason = "no memory to solve for " + std::to_string(lostConstants.size()) + " lost slices";
    return std::unexpected(why);
  }
}

std::expected<std::vector<std::uint16_t>, std::string> rebuildCoefficients(const LossSolution& solution,
                                                                           std::span<const std::uint16_t> survivors) {
  const std::size_t k = solution.exponents.size();
  const std::size_t columns = survivors.size() + k;
  try {
    // Recovery r holds sum over survivors i of c_i^e_r * slice i too, which
    // cancels (addition is XOR) when it is added once more.
    std::vector<Row> survivorRows;
    survivorRows.reserve(k);
    for (const std::uint32_t exponent : solution.exponents) survivorRows.push_back(coefficientRow(survivors, exponent));
    std::vector<std::uint16_t> coefficients(k * columns, 0);
    Row row(survivors.size());
    for (std::size_t s = 0; s < k; ++s) {
      std::fill(row.begin(), row.end(), 0);
      for (std::size_t r = 0; r < k; ++r) addScaledRow(row, survivorRows[r], solution.inverse[s * k + r]);
      std::copy(row.begin(), row.end(), coefficients.begin() + s * columns);
      for (std::size_t r = 0; r < k; ++r) coefficients[s * columns + survivors.size() + r] = solution.inverse[s * k + r];
    }
    return coefficients;
  } catch (const std::bad_alloc&) {
    return std::unexpected("no memory for the coefficients that rebuild the lost slices");
  }
}

}  // namespace nft

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace nft::gf16 {

/// A region kernel: dst ^= factor * src over `length` bytes (even) of
/// 16-bit little-endian words. Faster kernels for particular processors
/// have this shape, so that choosing one changes no caller. The regions may
/// start at any address but must not overlap.
using MultiplyAddKernel = void (*)(std::uint8_t* dst, const std::uint8_t* src, std::uint16_t factor,
                                   std::size_t length);

/// The many-source form: dst ^= sum of factors[k] * srcs[k] for k below
/// `count`, every region `length` bytes long. Many sources into one
/// destination is the form the shuffle kernels favour: dst is worked on a
/// block at a time that stays in cache while a batch of sources adds into
/// it, so it is read and written once per batch, where the single form
/// would read and write all of it once for each source.
using MultiplyAddManyKernel = void (*)(std::uint8_t* dst, const std::uint8_t* const* srcs,
                                       const std::uint16_t* factors, std::size_t count, std::size_t length);

/// The many-output form: dsts[j] ^= sum over k of factors[j * count + k] *
/// srcs[k], for every j below `outputs`, every region `length` bytes long,
/// no destination overlapping any region. Every output's sum reads every
/// source, so a kernel can go a short stretch at a time across all of them,
/// the sources' stretches staying in cache while every output reads them.
using MultiplyAddManyToManyKernel = void (*)(std::uint8_t* const* dsts, std::size_t outputs,
                                             const std::uint8_t* const* srcs, const std::uint16_t* factors,
                                             std::size_t count, std::size_t length);

/// Every form of one implementation, and what to call it in benchmarks and
/// test names.
struct RegionKernel {
  const char* name = "";
  MultiplyAddKernel single = nullptr;
  MultiplyAddManyKernel many = nullptr;
  MultiplyAddManyToManyKernel manyToMany = nullptr;
};

/// The portable kernel, correct on every machine: two 256-entry tables per
/// factor, the products of the low byte and of the high byte of a word.
void multiplyAddReference(std::uint8_t* dst, const std::uint8_t* src, std::uint16_t factor, std::size_t length);
/// The portable many-source form: the reference kernel once per source.
void multiplyAddManyReference(std::uint8_t* dst, const std::uint8_t* const* srcs, const std::uint16_t* factors,
                              std::size_t count, std::size_t length);

/// Every kernel this machine can run, the reference first and the others
/// from slowest to fastest.
std::span<const RegionKernel> availableKernels();

/// The kernel gf16::multiplyAdd and gf16::multiplyAddMany use, chosen once
/// for the machine: the last of availableKernels().
const RegionKernel& regionKernel();

}  // namespace nft::gf16

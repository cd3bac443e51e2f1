#pragma once

// The vector kernels, each built for one processor feature in a file of its
// own; gf16_region.cpp decides at run time which of them the machine runs.
// Their shapes are those of MultiplyAddKernel and MultiplyAddManyKernel.

#include <cstddef>
#include <cstdint>

namespace nft::gf16 {

#if defined(__x86_64__)
void multiplyAddSsse3(std::uint8_t* dst, const std::uint8_t* src, std::uint16_t factor, std::size_t length);
void multiplyAddManySsse3(std::uint8_t* dst, const std::uint8_t* const* srcs, const std::uint16_t* factors,
                          std::size_t count, std::size_t length);
void multiplyAddAvx2(std::uint8_t* dst, const std::uint8_t* src, std::uint16_t factor, std::size_t length);
void multiplyAddManyAvx2(std::uint8_t* dst, const std::uint8_t* const* srcs, const std::uint16_t* factors,
                         std::size_t count, std::size_t length);
void multiplyAddAvx512(std::uint8_t* dst, const std::uint8_t* src, std::uint16_t factor, std::size_t length);
void multiplyAddManyAvx512(std::uint8_t* dst, const std::uint8_t* const* srcs, const std::uint16_t* factors,
                           std::size_t count, std::size_t length);
void multiplyAddGfni(std::uint8_t* dst, const std::uint8_t* src, std::uint16_t factor, std::size_t length);
void multiplyAddManyGfni(std::uint8_t* dst, const std::uint8_t* const* srcs, const std::uint16_t* factors,
                         std::size_t count, std::size_t length);
void multiplyAddManyToManyGfni(std::uint8_t* const* dsts, std::size_t outputs, const std::uint8_t* const* srcs,
                               const std::uint16_t* factors, std::size_t count, std::size_t length);
#endif

#if defined(__aarch64__)
void multiplyAddNeon(std::uint8_t* dst, const std::uint8_t* src, std::uint16_t factor, std::size_t length);
void multiplyAddManyNeon(std::uint8_t* dst, const std::uint8_t* const* srcs, const std::uint16_t* factors,
                         std::size_t count, std::size_t length);
#endif

}  // namespace nft::gf16

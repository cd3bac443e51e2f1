// The option parser on random argument vectors (arguments split at NUL
// bytes), and the quoting of what it reports.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/flag_parser.h"
#include "nft_extractor.h"
#include "util/quote.h"
#include "util/unicode.h"

namespace {

// A quoted text is one line of valid UTF-8 between double quotes.
void checkQuoted(const std::string& text) {
  const std::string quoted = nft::quoteForDisplay(text);
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') std::abort();
  for (std::string_view rest = quoted; !rest.empty();) {
    const nft::DecodedRune rune = nft::decodeFirstRune(rest);
    if (rune.rune == nft::kInvalidRune || rune.rune < 0x20 || rune.rune == 0x7F) std::abort();
    rest.remove_prefix(rune.width);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  const auto flags = nft::parseFlags(nft::extractorFlags(), std::span<const std::string>(args).subspan(1));
  if (flags) {
    // What was not consumed is a tail of the arguments.
    const auto& rest = flags->remaining();
    if (rest.size() > args.size()) std::abort();
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] != args[args.size() - rest.size() + i]) std::abort();
    }
    (void)flags->text("original");
    (void)flags->isOn("verbose");
  } else {
    // Every error is one of the four the listing follows.
    const std::string& error = flags.error();
    if (!error.starts_with("flag provided but not defined: -") && !error.starts_with("flag needs an argument: -") &&
        !error.starts_with("bad flag syntax: ") && !error.starts_with("invalid boolean value \"")) {
      std::abort();
    }
  }
  (void)nft::formatFlagUsage(args[0], nft::extractorFlags());
  for (const std::string& arg : args) checkQuoted(arg);
  return 0;
}

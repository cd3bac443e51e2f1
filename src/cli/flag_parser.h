#pragma once

#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nft {

/// One named option. A text option holds a value; a switch is on or off.
struct FlagSpec {
  enum class Kind { kText, kSwitch };
  std::string_view name;
  Kind kind;
  std::string_view defaultValue;  // text options only
  std::string_view usage;
};

/// The values after parsing: every option of the table, given or not.
class FlagValues {
 public:
  const std::string& text(std::string_view name) const;
  bool isOn(std::string_view name) const;
  /// The value of the long option of a pair unless it is empty, else the short one's.
  const std::string& textOfPair(std::string_view longName, std::string_view shortName) const;
  /// The arguments left over where parsing stopped.
  const std::vector<std::string>& remaining() const { return remaining_; }

 private:
  friend std::expected<FlagValues, std::string> parseFlags(std::span<const FlagSpec>,
                                                           std::span<const std::string>);
  std::map<std::string, std::string, std::less<>> texts_;
  std::map<std::string, bool, std::less<>> switches_;
  std::vector<std::string> remaining_;
};

/// Parses `args` (without the program path) against `specs`:
///  - an option is "-name" or "--name", matched exactly; a value follows
///    after the first "=" or, for a text option, as the next argument,
///    whatever that is; a switch without "=" is turned on;
///  - a switch's "=" value must be a truth value (1 t T TRUE true True,
///    0 f F FALSE false False);
///  - parsing stops at the first argument that is not an option: one not
///    beginning with "-", "-" alone or the empty argument; "--" is
///    consumed and stops it too; the rest is in `remaining()`;
///  - an option given twice keeps the last value.
/// On failure returns the one-line error message (without line end).
std::expected<FlagValues, std::string> parseFlags(std::span<const FlagSpec> specs,
                                                  std::span<const std::string> args);

/// "Usage of PROGRAM:\n" and a listing of every option in byte order of name.
std::string formatFlagUsage(std::string_view programPath, std::span<const FlagSpec> specs);

}  // namespace nft

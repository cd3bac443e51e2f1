/*
 * Parses command-line options against a FlagSpec table. parseFlags first seeds every option with
 * its default or off, then walks the arguments, overwriting entries until the first non-option,
 * and keeps the rest as remaining. FlagValues lookups depend on that seeding, so they hold only
 * for names in the parsed table. formatFlagUsage lists the same table as help text.
 */
#include "cli/flag_parser.h"

#include <algorithm>
#include <optional>

#include "util/quote.h"

namespace nft {

namespace {

std::optional<bool> parseTruthValue(std::string_view value) {
  static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  if (std::ranges::find(kTrue, value) != std::end(kTrue)) return true;
  if (std::ranges::find(kFalse, value) != std::end(kFalse)) return false;
  return std::nullopt;
}

const FlagSpec* findSpec(std::span<const FlagSpec> specs, std::string_view name) {
  for (const FlagSpec& spec : specs) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

// Parsing ends at the empty argument, at "-" alone, or at anything not starting with "-". Both
// "-x" and "--" go on to the option handling.
bool endsOptions(std::string_view arg) { return arg.size() < 2 || arg[0] != '-'; }

}  // namespace

const std::string& FlagValues::text(std::string_view name) const {
  // No check is made for a missing entry: `name` must be a text option of the table that was
  // parsed.
  return texts_.find(name)->second;
}

bool FlagValues::isOn(std::string_view name) const { return switches_.find(name)->second; }

const std::string& FlagValues::textOfPair(std::string_view longName, std::string_view shortName) const {
  const std::string& longValue = text(longName);
  return longValue.empty() ? text(shortName) : longValue;
}

std::expected<FlagValues, std::string> parseFlags(std::span<const FlagSpec> specs,
                                                  std::span<const std::string> args) {
  FlagValues values;
  for (const FlagSpec& spec : specs) {
    if (spec.kind == FlagSpec::Kind::kText) {
      values.texts_.emplace(spec.name, spec.defaultValue);
    } else {
      values.switches_.emplace(spec.name, false);
    }
  }

  std::size_t next = 0;
  while (next < args.size()) {
    const std::string& arg = args[next];
    if (endsOptions(arg)) break;
    // One or two leading dashes mean the same option, so "-out" and "--out" match alike.
    const std::size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) {
      ++next;  // "--" ends the options and is not itself left over
      break;
    }
    std::string_view name = std::string_view(arg).substr(dashes);
    // Rejects "---x", "-=x" and the like, where no name follows the dashes.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return std::unexpected("bad flag syntax: " + arg);
    }
    ++next;

    std::optional<std::string_view> value;
    // Splits at the first "=", so "-out=a=b" gives the name "out" and the value "a=b".
    if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    const FlagSpec* spec = findSpec(specs, name);
    if (spec == nullptr) {
      return std::unexpected("flag provided but not defined: -" + std::string(name));
    }

    if (spec->kind == FlagSpec::Kind::kSwitch) {
      // A bare switch turns on and "-v=false" turns it off; any other text after "=" is an error.
      const std::optional<bool> on = value ? parseTruthValue(*value) : true;
      if (!on) {
        return std::unexpected("invalid boolean value " + quoteForDisplay(*value) + " for -" +
                               std::string(name) + ": parse error");
      }
      values.switches_.find(name)->second = *on;
      continue;
    }
    if (!value) {
      if (next == args.size()) {
        return std::unexpected("flag needs an argument: -" + std::string(name));
      }
      // The next argument becomes the value even when it starts with "-".
      value = args[next++];
    }
    values.texts_.find(name)->second = std::string(*value);
  }
  values.remaining_.assign(args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
  return values;
}

std::string formatFlagUsage(std::string_view programPath, std::span<const FlagSpec> specs) {
  std::vector<const FlagSpec*> sorted;
  for (const FlagSpec& spec : specs) sorted.push_back(&spec);
  std::ranges::sort(sorted, {}, &FlagSpec::name);

  std::string usage = "Usage of " + std::string(programPath) + ":\n";
  for (const FlagSpec* spec : sorted) {
    std::string entry = "  -" + std::string(spec->name);
    const bool isText = spec->kind == FlagSpec::Kind::kText;
    if (isText) entry += " string";
    // Short entries keep their usage on the same line.
    entry += entry.size() <= 4 ? "\t" : "\n    \t";
    entry += spec->usage;
    if (isText && !spec->defaultValue.empty()) {
      entry += " (default " + quoteForDisplay(spec->defaultValue) + ")";
    }
    usage += entry + "\n";
  }
  return usage;
}

}  // namespace nft

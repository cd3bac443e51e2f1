/*
 * Table-driven tests pin down the flag parser's accepted syntax, where it stops, its exact error
 * messages and the layout of its usage text. Each ParseCase runs parseFlags over one shared
 * four-spec table and compares two text options, the short switch and the leftover arguments. Each
 * ErrorCase expects parsing to fail with one exact message. The usage test shows entries sorted by
 * name bytes. A one-letter switch shares its line with its description, while every other entry
 * puts the description on the next line after four spaces and a tab.
 */
#include "cli/flag_parser.h"

#include <array>
#include <gtest/gtest.h>

namespace nft {
namespace {

using Kind = FlagSpec::Kind;
// Short and long spellings are separate specs, so -o and -output keep separate values. Only output
// has a default, which is why every expected output is "out" unless an argument sets it.
constexpr std::array<FlagSpec, 4> kSpecs = {{
    {"o", Kind::kText, "", "Path (short)"},
    {"output", Kind::kText, "out", "Output directory"},
    {"v", Kind::kSwitch, "", "Verbose (short)"},
    {"verbose", Kind::kSwitch, "", "Verbose"},
}};

struct ParseCase {
  std::vector<std::string> args;
  std::string o;
  std::string output;
  bool v;
  std::vector<std::string> remaining;
};

// Prints only the arguments, so a failing instance is shown by its input rather than by its raw
// bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.args); }


class ParseFlagsTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseFlagsTest, SetsValuesAndStopsWhereItShould) {
  const ParseCase& c = GetParam();
  const auto flags = parseFlags(kSpecs, c.args);
  ASSERT_TRUE(flags.has_value()) << flags.error();
  EXPECT_EQ(flags->text("o"), c.o);
  EXPECT_EQ(flags->text("output"), c.output);
  EXPECT_EQ(flags->isOn("v"), c.v);
  EXPECT_EQ(flags->remaining(), c.remaining);
}

// An explicit empty value, as in -output=, replaces the default. -v=0 after -v turns the switch
// off again. Only the first -- is consumed as the end of flags, so a second one stays in
// remaining.
INSTANTIATE_TEST_SUITE_P(
    Syntax, ParseFlagsTest,
    ::testing::Values(
        ParseCase{{}, "", "out", false, {}},
        ParseCase{{"-o", "a.jpg"}, "a.jpg", "out", false, {}},
        ParseCase{{"--o", "a.jpg"}, "a.jpg", "out", false, {}},
        ParseCase{{"-o=a.jpg"}, "a.jpg", "out", false, {}},
        ParseCase{{"--o=a=b=c"}, "a=b=c", "out", false, {}},
        ParseCase{{"-output="}, "", "", false, {}},
        // A text option takes the next argument whatever it is.
        ParseCase{{"-o", "-v"}, "-v", "out", false, {}},
        ParseCase{{"-o", ""}, "", "out", false, {}},
        // The last of repeated options wins.
        ParseCase{{"-o", "a", "-o", "b"}, "b", "out", false, {}},
        // A switch never takes the next argument, and that stops parsing.
        ParseCase{{"-v", "false", "-o", "x"}, "", "out", true, {"false", "-o", "x"}},
        ParseCase{{"-v=false"}, "", "out", false, {}},
        ParseCase{{"-v", "-v=0"}, "", "out", false, {}},
        ParseCase{{"-v=T"}, "", "out", true, {}},
        ParseCase{{"-v=True"}, "", "out", true, {}},
        ParseCase{{"--v=FALSE", "-o", "z"}, "z", "out", false, {}},
        // Where parsing stops.
        ParseCase{{"plain", "-o", "x"}, "", "out", false, {"plain", "-o", "x"}},
        ParseCase{{"-", "-o", "x"}, "", "out", false, {"-", "-o", "x"}},
        ParseCase{{"", "-o", "x"}, "", "out", false, {"", "-o", "x"}},
        ParseCase{{"--", "-o", "x"}, "", "out", false, {"-o", "x"}},
        ParseCase{{"-v", "--", "--"}, "", "out", true, {"--"}}));

struct ErrorCase {
  std::vector<std::string> args;
  std::string message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.args); }


class ParseFlagsErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParseFlagsErrorTest, NamesTheError) {
  const auto flags = parseFlags(kSpecs, GetParam().args);
  ASSERT_FALSE(flags.has_value());
  EXPECT_EQ(flags.error(), GetParam().message);
}

// Messages name the flag with a single dash however many were typed. Names match exactly, with no
// case folding and no prefix of output. Parsing continues past a switch to reach -x. A bad boolean
// is quoted with backslash escapes, so a quote and a newline appear escaped.
INSTANTIATE_TEST_SUITE_P(
    Errors, ParseFlagsErrorTest,
    ::testing::Values(
        ErrorCase{{"-x"}, "flag provided but not defined: -x"},
        ErrorCase{{"--x=5"}, "flag provided but not defined: -x"},
        ErrorCase{{"-O"}, "flag provided but not defined: -O"},
        ErrorCase{{"-out"}, "flag provided but not defined: -out"},
        ErrorCase{{"-v", "-x"}, "flag provided but not defined: -x"},
        ErrorCase{{"-o"}, "flag needs an argument: -o"},
        ErrorCase{{"--output"}, "flag needs an argument: -output"},
        ErrorCase{{"---o", "x"}, "bad flag syntax: ---o"},
        ErrorCase{{"-=x"}, "bad flag syntax: -=x"},
        ErrorCase{{"--=x"}, "bad flag syntax: --=x"},
        ErrorCase{{"-v="}, "invalid boolean value \"\" for -v: parse error"},
        ErrorCase{{"--verbose=yes"}, "invalid boolean value \"yes\" for -verbose: parse error"},
        ErrorCase{{"-v=\"\n"}, "invalid boolean value \"\\\"\\n\" for -v: parse error"}));

TEST(FlagUsageTest, ListsOptionsInByteOrderWithTheirLayout) {
  constexpr std::array<FlagSpec, 4> specs = {{
      {"verbose", Kind::kSwitch, "", "Verbose"},
      {"b", Kind::kText, "", "Dir (short)"},
      {"v", Kind::kSwitch, "", "Verbose (short)"},
      {"output", Kind::kText, "out dir", "Output"},
  }};
  // Text options show a "string" type and, when the default is non-empty, a quoted default after
  // the description.
  EXPECT_EQ(formatFlagUsage("./prog", specs),
            "Usage of ./prog:\n"
            "  -b string\n    \tDir (short)\n"
            "  -output string\n    \tOutput (default \"out dir\")\n"
            "  -v\tVerbose (short)\n"
            "  -verbose\n    \tVerbose\n");
}

}  // namespace
}  // namespace nft

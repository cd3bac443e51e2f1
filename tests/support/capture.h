#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "console/console.h"

#include "nft_extractor.h"

namespace nft::testing {

/// A Console whose two streams land in temporary files the test reads back.
class CapturedConsole {
 public:
  CapturedConsole();
  ~CapturedConsole();
  CapturedConsole(const CapturedConsole&) = delete;
  CapturedConsole& operator=(const CapturedConsole&) = delete;

  const Console& console() const { return console_; }
  std::string out() const;
  std::string err() const;

 private:
  std::FILE* out_;
  std::FILE* err_;
  Console console_;
};

struct ProgramResult {
  int status;  // the exit status, or 128 + signal number
  std::string out;
  std::string err;
  /// The most memory the program, or any process it waited for, held at
  /// once, in KiB (the system's maximum resident set size, which counts the
  /// memory of the test itself when it started the program); runProgram only.
  long peakResidentKib = 0;
};

/// Runs the extractor in this process with `args` (without the program
/// path, which reads "./nft_extractor") and `seams`, and collects what it printed.
ProgramResult runExtractorInProcess(std::vector<std::string> args, const ExtractorSeams& seams = {});

/// The message of a fatal report, once its stamp has been checked; a text
/// saying so when `err` is not one report line.
std::string fatalMessage(const std::string& err);

/// How to start a program beyond its arguments.
struct SpawnOptions {
  /// Run as an unprivileged user where the tests run as root, so that
  /// permission bits are honoured.
  bool unprivileged = false;
  /// A file-size limit in bytes (RLIMIT_FSIZE); negative: none.
  long fileSizeLimit = -1;
  /// An address-space limit in bytes (RLIMIT_AS); negative: none.
  long addressSpaceLimit = -1;
  /// A program still running after this long is killed (SIGALRM), so that
  /// a hang fails the test instead of stalling the suite.
  unsigned timeoutSeconds = 60;
};

/// Runs `program` with `args` (args[0] included) and collects what it wrote.
/// An unprivileged run uses a copy of `program` placed where that user can
/// reach it, wherever the build directory is.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const SpawnOptions& options = {});

}  // namespace nft::testing

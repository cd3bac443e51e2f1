#include "support/capture.h"

#include "nft_extractor.h"

#include <fcntl.h>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace nft::testing {

namespace {

std::string readAll(std::FILE* file) {
  std::string text;
  const int fd = fileno(file);
  char chunk[4096];
  for (off_t offset = 0;;) {
    const ssize_t n = ::pread(fd, chunk, sizeof chunk, offset);
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
    offset += n;
  }
  return text;
}

}  // namespace

CapturedConsole::CapturedConsole()
    : out_(std::tmpfile()), err_(std::tmpfile()), console_(fileno(out_), fileno(err_)) {}

CapturedConsole::~CapturedConsole() {
  std::fclose(out_);
  std::fclose(err_);
}

std::string CapturedConsole::out() const { return readAll(out_); }
std::string CapturedConsole::err() const { return readAll(err_); }

ProgramResult runExtractorInProcess(std::vector<std::string> args) {
  args.insert(args.begin(), "./nft_extractor");
  CapturedConsole captured;
  const int status = runNftExtractor(args, captured.console());
  return {status, captured.out(), captured.err()};
}

std::string fatalMessage(const std::string& err) {
  static const std::regex report(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.*)\n)");
  std::smatch match;
  if (!std::regex_match(err, match, report)) return "not a fatal report: " + err;
  return match[1];
}

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fileno(out), 1);
  posix_spawn_file_actions_adddup2(&actions, fileno(err), 2);

  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  ProgramResult result{-1, "", ""};
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = readAll(out);
  result.err = readAll(err);
  std::fclose(out);
  std::fclose(err);
  return result;
}

}  // namespace nft::testing

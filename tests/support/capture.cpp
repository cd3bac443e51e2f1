/*
 * Runs the extractor in this process, or another program as a child, and captures what each writes
 * to its two streams in temporary files that are read back afterwards. runProgram forks, points
 * the child's streams at those files, applies optional size limits, a drop to an unprivileged user
 * and an alarm, then execs. The parent waits and records the exit status and the peak resident
 * size. When running as root with an unprivileged user requested, a copy of the program in a
 * directory that user can reach is run instead, made once per program and kept for the life of the
 * process.
 */
#include "support/capture.h"

#include "nft_extractor.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <regex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to execve so the child keeps this process's environment.
extern char** environ;

namespace nft::testing {

namespace {

constexpr uid_t kNobody = 65534;

// pread from offset 0 ignores the FILE's position, which writing has left at the end. Reading
// stops at end of file or on an error.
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

void setLimit(int resource, long bytes) {
  // A negative value means no limit. Otherwise the soft and hard limits are set to the same value.
  if (bytes < 0) return;
  const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  ::setrlimit(resource, &limit);
}

// A build inside a private directory (a clone under /root, or in a directory
// made by mktemp -d) is out of an unprivileged user's reach; a copy of the
// program in a directory of its own under the temporary directory is not.
class ReachableCopies {
 public:
  ~ReachableCopies() {
    std::error_code ignored;
    for (const auto& [program, copy] : copies_) std::filesystem::remove_all(std::filesystem::path(copy).parent_path(), ignored);
  }
  // Each program is copied once, and later calls return the cached path. If no directory can be
  // made, the original path is returned.
  std::string of(const std::string& program) {
    if (auto found = copies_.find(program); found != copies_.end()) return found->second;
    const char* base = std::getenv("TMPDIR");
    std::string dir = std::string(base != nullptr ? base : "/tmp") + "/nft_program.XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) return program;
    const std::string copy = dir + "/" + std::filesystem::path(program).filename().string();
    std::error_code error;
    std::filesystem::copy_file(program, copy, error);
    ::chmod(dir.c_str(), 0755);
    ::chmod(copy.c_str(), 0755);
    return copies_[program] = copy;
  }

 private:
  std::map<std::string, std::string> copies_;
};

}  // namespace

// The Console writes straight to the descriptors of the two temporary files, which out() and err()
// read back.
CapturedConsole::CapturedConsole()
    : out_(std::tmpfile()), err_(std::tmpfile()), console_(fileno(out_), fileno(err_)) {}

CapturedConsole::~CapturedConsole() {
  std::fclose(out_);
  std::fclose(err_);
}

std::string CapturedConsole::out() const { return readAll(out_); }
std::string CapturedConsole::err() const { return readAll(err_); }

ProgramResult runExtractorInProcess(std::vector<std::string> args, const ExtractorSeams& seams) {
  args.insert(args.begin(), "./nft_extractor");
  CapturedConsole captured;
  const int status = runNftExtractor(args, captured.console(), seams);
  return {status, captured.out(), captured.err()};
}

// err must be exactly one line: a date-and-time stamp, a space, the message and a newline.
// Anything else comes back prefixed, so a comparison against the expected message fails and shows
// the text.
std::string fatalMessage(const std::string& err) {
  static const std::regex report(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.*)\n)");
  std::smatch match;
  if (!std::regex_match(err, match, report)) return "not a fatal report: " + err;
  return match[1];
}

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const SpawnOptions& options) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  static ReachableCopies reachable;
  // The copy is used only when the run must drop privileges and this process is root.
  const std::string path = options.unprivileged && ::geteuid() == 0 ? reachable.of(program) : program;
  std::vector<char*> argv;
  // execve takes char pointers. The strings in args outlive the call, so pointing at them needs no
  // copies.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  ProgramResult result{-1, "", ""};
  const pid_t pid = ::fork();
  // The child redirects its streams before anything can fail. A failed privilege drop exits 126
  // and a failed execve exits 127, so the program never runs with the wrong user.
  if (pid == 0) {
    ::dup2(fileno(out), 1);
    ::dup2(fileno(err), 2);
    setLimit(RLIMIT_FSIZE, options.fileSizeLimit);
    setLimit(RLIMIT_AS, options.addressSpaceLimit);
    if (options.unprivileged && ::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) _exit(126);
    ::alarm(options.timeoutSeconds);  // survives execve
    ::execve(path.c_str(), argv.data(), environ);
    _exit(127);
  }
  // If fork fails, the status stays at -1 and the files are read back empty.
  if (pid > 0) {
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    // A child killed by a signal reports 128 plus the signal number. For example, SIGALRM from the
    // timeout gives 142 on Linux.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.peakResidentKib = usage.ru_maxrss;
  }
  result.out = readAll(out);
  result.err = readAll(err);
  std::fclose(out);
  std::fclose(err);
  return result;
}

}  // namespace nft::testing

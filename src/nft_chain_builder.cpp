/*
 * Command-line front end of the chain builder. It parses flags against a fixed table, turns them
 * into a ChainRequest with cross-checks, then hands the request to planChain and writeChain. After
 * a successful write it prints where the manifest and recovery files went, plus ready-to-paste
 * restore and check commands. Help and version are answered before any request is checked. Every
 * failure maps to exit status 1 or 2, and output lost on standard output turns a success into
 * status 1.
 */
#include "nft_chain_builder.h"

#include <array>

#include "builder/chain_plan.h"
#include "builder/chain_writer.h"
#include "cli/flag_parser.h"
#include "console/console.h"
#include "fs/disk.h"
#include "fs/path.h"
#include "util/shell_quote.h"
#include "util/terminal_safe.h"

namespace nft {

namespace {

using Kind = FlagSpec::Kind;
// Long and short spellings are separate entries; readRequest merges each pair with textOfPair, and
// help is on when either "help" or "h" is set.
constexpr std::array<FlagSpec, 11> kFlags = {{
    {"original", Kind::kText, "", "Image whose description starts the key chain"},
    {"o", Kind::kText, "", "Image whose description starts the key chain (short)"},
    {"blockchain", Kind::kText, "", "Block directory to create"},
    {"b", Kind::kText, "", "Block directory to create (short)"},
    {"describe", Kind::kSwitch, "", "Give images without a description a fresh random one"},
    {"replace-captions", Kind::kSwitch, "", "With --describe, put the description in place of a caption"},
    {"new-key-despite-digits", Kind::kSwitch, "",
     "With --describe, give a new key though 32 hex digits stand where the search does not read"},
    {"recovery", Kind::kText, "", "PAR2 recovery data to write: none, or N% of the chain's bytes"},
    {"help", Kind::kSwitch, "", "Show help"},
    {"h", Kind::kSwitch, "", "Show help (short)"},
    {"version", Kind::kSwitch, "", "Show the version"},
}};

// The three exit statuses that usageText documents to users.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The usage line uses the program name as it was invoked.
std::string usageText(const std::string& program) {
  return "Usage: " + program +
         " -o ORIGINAL -b BLOCK_DIR [--describe [--replace-captions] [--new-key-despite-digits]]\n"
         "       [--recovery none|N%] IMAGE0 ... IMAGE5\n"
         "\n"
         "Builds a block directory that nft_extractor restores: IMAGE0 in the clear, IMAGE1 to\n"
         "IMAGE5 encrypted with RC4 along the key chain that starts from ORIGINAL's description.\n"
         "IMAGE1 to IMAGE4 must each carry a description (32 hex digits in XMP, EXIF or a PNG\n"
         "Description text).\n"
         "Options go before the images. The block directory also gets restored_images.sha256,\n"
         "the SHA-256 of each image as nft_extractor will restore it, for sha256sum -c, and\n"
         "PAR2 recovery data (recovery.par2 and recovery.volNN+MM.par2) that rebuilds a block\n"
         "lost or damaged, for par2 verify and par2 repair.\n"
         "\n"
         "Options:\n"
         "  -o, --original <file>    image whose description starts the key chain\n"
         "  -b, --blockchain <dir>   block directory to create; it must hold no block files\n"
         "      --describe           give IMAGE1 to IMAGE4, and ORIGINAL, a fresh random description\n"
         "                           where they have none (JPEG, PNG, WebP; an XMP packet the image\n"
         "                           has is edited, not doubled; XMP in another form is refused);\n"
         "                           the block files carry it, your files are left as they are, and\n"
         "                           a described copy of ORIGINAL is written as BLOCK_DIR_original.<ext>\n"
         "      --replace-captions   with --describe, let the description take the place of a caption\n"
         "                           (text that is not 32 hex digits) in an image's XMP description;\n"
         "                           without it such an image is refused\n"
         "      --new-key-despite-digits\n"
         "                           with --describe, give an image a new key even though 32 hex\n"
         "                           digits stand in a field the search does not read (a JPEG or\n"
         "                           PNG comment, an EXIF UserComment, ...); without it such an\n"
         "                           image is refused, with the command that copies them where\n"
         "                           the search reads them\n"
         "      --recovery none|N%   how much recovery data to write: by default enough to rebuild any\n"
         "                           one block and a little more; N% (N from 1 to 100) of the bytes of\n"
         "                           the blocks and the manifest; none for no recovery files\n"
         "  -h, --help               show this help\n"
         "      --version            show the version\n"
         "\n"
         "Exit status: 0 when the chain was written (or after --help, --version); 1 when an\n"
         "input is unfit or a write failed (what was written is removed again), or standard\n"
         "output could not be written; 2 after a malformed command line.\n";
}

// Every message may carry names and texts from the disk or the command
// line; none of their bytes may break the line, speak to the terminal or
// turn the line around.
int fail(const Console& console, const std::string& message) {
  // Every run-time failure goes through here: the message is prefixed with the program name and
  // control bytes are escaped, and the run ends with status 1.
  console.printError("nft_chain_builder: " + escapeControls(message) + "\n");
  return kExitFailure;
}

// A malformed command line gets its error and a pointer to the help, as
// coreutils do, not thirty lines of help that push the error off the
// screen. The program is named as it was invoked, as in the help's usage
// line, so that the hint can be pasted as it stands.
std::string usageError(const std::string& error, const std::string& program) {
  return "nft_chain_builder: " + escapeControls(error) + "\nTry '" + escapeControls(program) +
         " --help' for more information.\n";
}

// The checks run in a fixed order: stray options among the images come first, then the options
// that depend on --describe, then --recovery, then the required paths and the image count.
std::expected<ChainRequest, std::string> readRequest(const FlagValues& flags) {
  ChainRequest request;
  request.original = flags.textOfPair("original", "o");
  request.blockDir = flags.textOfPair("blockchain", "b");
  request.describe = flags.isOn("describe");
  request.replaceCaptions = flags.isOn("replace-captions");
  request.newKeyDespiteDigits = flags.isOn("new-key-despite-digits");
  request.images = flags.remaining();
  // Option parsing stops at the first image; an option after it would
  // otherwise be taken for an image, or be blamed as missing.
  for (const std::string& image : request.images) {
    // A lone "-" passes as an image name, since it is only one byte; "--describe" after the images
    // is refused with the hint "./--describe".
    if (image.size() > 1 && image.front() == '-') {
      return std::unexpected("options go before the images: " + image + " (a file named so can be given as ./" +
                             image + ")");
    }
  }
  if (request.replaceCaptions && !request.describe) {
    return std::unexpected(std::string("--replace-captions goes with --describe"));
  }
  if (request.newKeyDespiteDigits && !request.describe) {
    return std::unexpected(std::string("--new-key-despite-digits goes with --describe"));
  }
  // An empty --recovery leaves the request's default amount in place; any other value must pass
  // parseRecoveryRequest.
  if (const std::string& recovery = flags.text("recovery"); !recovery.empty()) {
    auto amount = parseRecoveryRequest(recovery);
    if (!amount) return std::unexpected(amount.error());
    request.recovery = *amount;
  }
  if (request.original.empty()) return std::unexpected("the original image is required (-o)");
  if (request.blockDir.empty()) return std::unexpected("the block directory is required (-b)");
  // The count must equal kBlockCount exactly; the message reports how many were given.
  if (request.images.size() != kBlockCount) {
    return std::unexpected("six images are required, in chain order; got " + std::to_string(request.images.size()));
  }
  return request;
}

void printRecovery(const Console& console, const ChainRequest& request, const WrittenChain& written) {
  if (written.recoveryFiles.empty()) return;
  // Only the first recovery file is joined with the block directory; the rest are listed as bare
  // names, since they lie beside it.
  std::string files = escapeControls(joinPath(request.blockDir, written.recoveryFiles.front()));
  for (std::size_t i = 1; i < written.recoveryFiles.size(); ++i) files += ", " + escapeControls(written.recoveryFiles[i]);
  console.printLine("Recovery data: " + files);
  console.printLine("It can rebuild " + written.recoveryReach);
}

// A failure from planning or writing is printed through fail and ends with status 1; the lines
// after these two calls run only when the chain has been written.
int build(const Console& console, const ChainRequest& request, const BuilderSeams& seams) {
  auto plan = planChain(request, seams);
  if (!plan) return fail(console, plan.error());
  auto written = writeChain(*plan, request, console, seams.fileSystem);
  if (!written) return fail(console, written.error());

  // A restore must start from the image whose description opens the chain, so the described copy
  // is named when planning made one, and the user's file otherwise.
  const std::string original = plan->originalCopyPath.empty() ? request.original : plan->originalCopyPath;
  const std::string& manifest = written->manifestPath;
  // The check command first changes into extracted_images, so a relative manifest path would no
  // longer resolve there; the resolved path is used when there is one, and the path as given
  // otherwise.
  const std::string manifestPath = resolvedPath(manifest).value_or(manifest);
  console.printLine("Manifest of the restored images: " + escapeControls(manifest));
  printRecovery(console, request, *written);
  console.printLine("\nChain written to: " + escapeControls(request.blockDir));
  // Quoted for pasting, and escaped like every name: a path with a control
  // character in it is shown, not pasted, whole.
  console.printLine("Restore it with: nft_extractor -o " + escapeControls(shellQuote(original)) + " -b " +
                    escapeControls(shellQuote(request.blockDir)));
  console.printLine("Check a restore with: (cd extracted_images && sha256sum -c " +
                    escapeControls(shellQuotePath(manifestPath)) + ")");
  // The par2 hint is printed only when recovery files were written, that is, unless "--recovery
  // none" was given.
  if (!written->recoveryFiles.empty()) {
    console.printLine("Check the blocks with: par2 verify " +
                      escapeControls(shellQuotePath(joinPath(request.blockDir, written->recoveryFiles.front()))));
  }
  return kExitSuccess;
}

// Help and version are answered before readRequest, so they work without -o and -b, but only when
// the flags parse at all.
int runParsedCommandLine(std::span<const std::string> args, const Console& console, const BuilderSeams& seams) {
  // An empty argument list still gets a program name for the hints, and no subspan(1) is taken on
  // it.
  const std::string program = args.empty() ? "nft_chain_builder" : args[0];
  auto flags = parseFlags(kFlags, args.empty() ? args : args.subspan(1));
  if (flags && (flags->isOn("help") || flags->isOn("h"))) {
    console.print(usageText(program));
    return kExitSuccess;
  }
  if (flags && flags->isOn("version")) {
    console.printLine("nft_chain_builder " NFT_VERSION);
    return kExitSuccess;
  }
  // Flag-parsing errors and request errors share one report, which gives a pointer to --help and
  // status 2.
  auto request = flags ? readRequest(*flags) : std::unexpected(flags.error());
  if (!request) {
    console.printError(usageError(request.error(), program));
    return kExitUsage;
  }
  return build(console, *request, seams);
}

}  // namespace

// Output lost on the way to standard output is reported after the run; it changes a success into
// status 1 but leaves a failure's own status, such as 2, as it was.
int runNftChainBuilder(std::span<const std::string> args, const Console& console, const BuilderSeams& seams) {
  const int status = runParsedCommandLine(args, console, seams);
  const std::string lost = lostOutputReport(console, "nft_chain_builder");
  if (lost.empty()) return status;
  console.printError(lost);
  return status == kExitSuccess ? kExitFailure : status;
}

}  // namespace nft

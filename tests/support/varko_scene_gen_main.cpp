// varko_scene_gen: writes a deterministic sample "VRKOBIN" scene of the requested size.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "number_option.h"
#include "varko_writer.h"

namespace {

// Called only on the --help path, with standard output; refusals print one line on standard error
// and point to --help instead of printing this text.
void PrintUsage(std::FILE* to) {
  std::fputs(
      "usage: varko_scene_gen --out FILE [options]\n"
      "  --version N            file version (20010, 20011, 20012, 20013, 20200, 20500; others written as given)\n"
      "  --single | --double    Reals as binary32 or binary64 (default --double)\n"
      "  --ngons                every polygon an n-gon of 5 to 8 corners\n"
      "  --material-level N     3 adds material parameter blocks from version 20200 on (default 2)\n"
      "  --stories N --layers N --materials N --classes N --textures N\n"
      "  --elements N --polys-per-element N --library-parts N\n"
      "  --lights N --camera-sets N --cameras N\n"
      "  --help, -h             print this text\n"
      "Counts are numbers from 0 to 2147483647. Exit codes: 0 written, 1 the file cannot be written,\n"
      "2 wrong arguments.\n",
      to);
}

// One numeric option: its spelling, the SampleSize field it fills through a pointer to member, and
// whether values below zero are accepted.
struct IntFlag {
  const char* name;
  int32_t varko_fixture::SampleSize::*field;
  bool allowNegative;
};

// Only --version and --material-level accept negative values; every count starts at 0. --out,
// --single, --double and --ngons are handled in main instead.
constexpr IntFlag kIntFlags[] = {
    {"--version", &varko_fixture::SampleSize::version, true},
    {"--material-level", &varko_fixture::SampleSize::materialLevel, true},
    {"--stories", &varko_fixture::SampleSize::stories, false},
    {"--layers", &varko_fixture::SampleSize::layers, false},
    {"--materials", &varko_fixture::SampleSize::materials, false},
    {"--classes", &varko_fixture::SampleSize::classes, false},
    {"--textures", &varko_fixture::SampleSize::textures, false},
    {"--elements", &varko_fixture::SampleSize::elements, false},
    {"--polys-per-element", &varko_fixture::SampleSize::polysPerElement, false},
    {"--library-parts", &varko_fixture::SampleSize::libraryParts, false},
    {"--lights", &varko_fixture::SampleSize::lights, false},
    {"--camera-sets", &varko_fixture::SampleSize::cameraSets, false},
    {"--cameras", &varko_fixture::SampleSize::cameras, false},
};

// Linear search by exact spelling; answers null for --out and for anything not in the table, which
// main then takes as --out or refuses.
const IntFlag* FindIntFlag(const char* name) {
  for (const IntFlag& flag : kIntFlags)
    if (std::strcmp(flag.name, name) == 0) return &flag;
  return nullptr;
}

// Refuses a command line the generator cannot read: one line on standard error, exit code 2.
int Refuse(const std::string& refusal) {
  std::fprintf(stderr, "varko_scene_gen: %s (see --help)\n", refusal.c_str());
  return 2;
}

// Scans every argument, including those in value positions, so '--out --help' prints the usage
// rather than writing a file called --help.
bool AskedForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // --help anywhere prints the usage, whatever else is given.
  if (AskedForHelp(argc, argv)) {
    PrintUsage(stdout);
    return 0;
  }
  varko_fixture::SampleSize size;
  std::string out;
  // Options may come in any order and may repeat; a later value overwrites an earlier one, and the
  // last of --single and --double wins.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--single" || arg == "--double") {
      size.realsAreDouble = arg == "--double";
      continue;
    }
    if (arg == "--ngons") {
      size.ngons = true;
      continue;
    }
    const IntFlag* flag = FindIntFlag(arg.c_str());
    if (flag == nullptr && arg != "--out")
      return Refuse((arg.starts_with("-") ? "unknown option '" : "unexpected argument '") + arg + "'");
    if (i + 1 >= argc) return Refuse("option '" + arg + "' needs a value");
    // The value is taken as it stands, even if it starts with '-', so '--version -5' passes -5 on.
    const char* value = argv[++i];
    if (flag == nullptr) {
      out = value;
      continue;
    }
    // Counts are bounded to 0 through 2147483647; the two signed options span the whole Int32
    // range, down to -2147483648.
    const long long min = flag->allowNegative ? std::numeric_limits<int32_t>::min() : 0;
    long long number = 0;
    const std::string refusal =
        ReadNumberOption("option '" + arg + "'", value, min, std::numeric_limits<int32_t>::max(), number);
    // A non-empty answer is the refusal and ends the run with exit 2; otherwise `number` is stored
    // in the field the flag names.
    if (!refusal.empty()) return Refuse(refusal);
    size.*(flag->field) = static_cast<int32_t>(number);
  }
  // An explicit empty value, --out "", also ends here.
  if (out.empty()) return Refuse("option '--out' is needed");

  const varko_fixture::SampleSummary planned = varko_fixture::SummarizeSample(size);
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  // The sizes are checked before any file is opened: 100000 elements of 30000 polygons give
  // 3000000000 entries and exit 2 with no file created.
  if (planned.polygonEntries > kMax || planned.points > kMax) {
    std::fprintf(stderr, "varko_scene_gen: %lld polygon entries and %lld points exceed the file's Int32 counts\n",
                 static_cast<long long>(planned.polygonEntries), static_cast<long long>(planned.points));
    return 2;
  }
  varko_fixture::SampleSummary summary;
  // Cleared first so that a failure which sets no errno reports 'the write failed' instead of a
  // stale reason.
  errno = 0;
  if (!varko_fixture::WriteSampleSceneFile(size, out, &summary)) {
    std::fprintf(stderr, "varko_scene_gen: cannot write %s: %s\n", out.c_str(),
                 errno != 0 ? std::strerror(errno) : "the write failed");
    return 1;
  }
  // The figures come from the writer's summary; the byte count is the total size of the layout it
  // wrote.
  std::printf("%s: version %d, %lld polygon entries, %lld triangles, %lld points, %llu bytes\n", out.c_str(),
              size.version, static_cast<long long>(summary.polygonEntries), static_cast<long long>(summary.triangles),
              static_cast<long long>(summary.points), static_cast<unsigned long long>(summary.bytes));
  return 0;
}

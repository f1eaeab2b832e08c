// varko_scene_gen: writes a deterministic sample "VRKOBIN" scene of the requested size.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "varko_writer.h"

namespace {

void PrintUsage(std::FILE* to) {
  std::fputs(
      "usage: varko_scene_gen --out FILE [options]\n"
      "  --version N            file version (20010, 20011, 20012, 20013, 20200, 20500; others written as given)\n"
      "  --single | --double    Reals as binary32 or binary64 (default --double)\n"
      "  --ngons                every polygon an n-gon of 5 to 8 corners\n"
      "  --material-level N     3 adds material parameter blocks from version 20200 on (default 2)\n"
      "  --stories N --layers N --materials N --classes N --textures N\n"
      "  --elements N --polys-per-element N --library-parts N\n"
      "  --lights N --camera-sets N --cameras N\n",
      to);
}

bool ParseInt(const char* text, int32_t& out) {
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max())
    return false;
  out = static_cast<int32_t>(v);
  return true;
}

struct IntFlag {
  const char* name;
  int32_t varko_fixture::SampleSize::*field;
  bool allowNegative;
};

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

const IntFlag* FindIntFlag(const char* name) {
  for (const IntFlag& flag : kIntFlags)
    if (std::strcmp(flag.name, name) == 0) return &flag;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  varko_fixture::SampleSize size;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      PrintUsage(stdout);
      return 0;
    }
    if (std::strcmp(arg, "--single") == 0 || std::strcmp(arg, "--double") == 0) {
      size.realsAreDouble = std::strcmp(arg, "--double") == 0;
      continue;
    }
    if (std::strcmp(arg, "--ngons") == 0) {
      size.ngons = true;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "varko_scene_gen: %s needs a value\n", arg);
      return 2;
    }
    const char* value = argv[++i];
    if (std::strcmp(arg, "--out") == 0) {
      out = value;
      continue;
    }
    const IntFlag* flag = FindIntFlag(arg);
    if (flag == nullptr) {
      std::fprintf(stderr, "varko_scene_gen: unknown option %s\n", arg);
      PrintUsage(stderr);
      return 2;
    }
    int32_t number = 0;
    if (!ParseInt(value, number) || (!flag->allowNegative && number < 0)) {
      std::fprintf(stderr, "varko_scene_gen: bad value for %s: %s\n", arg, value);
      return 2;
    }
    size.*(flag->field) = number;
  }
  if (out.empty()) {
    PrintUsage(stderr);
    return 2;
  }

  const varko_fixture::SampleSummary planned = varko_fixture::SummarizeSample(size);
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  if (planned.polygonEntries > kMax || planned.points > kMax) {
    std::fprintf(stderr, "varko_scene_gen: %lld polygon entries and %lld points exceed the file's Int32 counts\n",
                 static_cast<long long>(planned.polygonEntries), static_cast<long long>(planned.points));
    return 2;
  }
  varko_fixture::SampleSummary summary;
  if (!varko_fixture::WriteSampleSceneFile(size, out, &summary)) {
    std::fprintf(stderr, "varko_scene_gen: cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("%s: version %d, %lld polygon entries, %lld triangles, %lld points, %llu bytes\n", out.c_str(),
              size.version, static_cast<long long>(summary.polygonEntries), static_cast<long long>(summary.triangles),
              static_cast<long long>(summary.points), static_cast<unsigned long long>(summary.bytes));
  return 0;
}

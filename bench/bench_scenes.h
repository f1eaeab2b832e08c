// Scenes the benchmarks share, written with the project's scene generator.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "varko_writer.h"

namespace varko_bench
{
// A new, empty folder under the system's temporary folder, named from the stem; empty when
// it cannot be made.
inline std::string NewTemporaryFolder(const char* stem)
{
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "_XXXXXX")).string();
  if (!::mkdtemp(pattern.data()))
    return std::string();
  return pattern;
}

// The triangle scenes: 200 materials, 100 layers, 20 stories and 20,000 elements, the entries
// per element chosen for the number of triangles.
inline varko_fixture::SampleSize TriangleScene(int64_t triangles, bool ngons)
{
  varko_fixture::SampleSize size;
  size.materials = 200;
  size.layers = 100;
  size.stories = 20;
  size.elements = 20'000;
  size.ngons = ngons;
  size.polysPerElement = 20;
  const varko_fixture::SampleSummary probe = varko_fixture::SummarizeSample(size);
  const double perEntry = double(probe.triangles) / double(probe.polygonEntries);
  size.polysPerElement = std::max<int32_t>(1, int32_t(double(triangles) / perEntry / size.elements + 0.5));
  return size;
}

// A smoke run's stand-in for a scene: the same kind of scene, a few dozen elements big.
inline varko_fixture::SampleSize Tiny(varko_fixture::SampleSize size)
{
  size.elements = std::min(size.elements, 40);
  size.polysPerElement = std::min(size.polysPerElement, 5);
  size.layers = std::min(size.layers, 10);
  size.materials = std::min(size.materials, 10);
  size.stories = std::min(size.stories, 4);
  size.lights = std::min(size.lights, 20);
  return size;
}
}  // namespace varko_bench

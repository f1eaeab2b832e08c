// Writes the seed corpus of the scene reader's fuzz target: small valid scenes of every accepted
// version in both Real widths, both string modes, with pictures, lights with parameter blocks,
// material blocks, camera sets and large polygons.
//   loader_fuzz_seeds <corpus directory>
#include <cstdio>
#include <string>

#include "varko_writer.h"

int main(int argc, char** argv)
{
  if (argc != 2)
  {
    std::fprintf(stderr, "usage: loader_fuzz_seeds <corpus directory>\n");
    return 2;
  }
  const std::string folder = argv[1];
  int written = 0;
  for (int32_t version : {20010, 20011, 20012, 20013, 20200, 20500})
  {
    for (bool doubles : {true, false})
    {
      varko_fixture::SampleSize size;
      size.version = version;
      size.realsAreDouble = doubles;
      size.materialLevel = 3;
      size.materials = 2;
      size.textures = 1;
      size.classes = 2;
      size.stories = 1;
      size.layers = 2;
      size.elements = 2;
      size.polysPerElement = 20;
      size.libraryParts = 1;
      size.lights = 1;
      size.cameraSets = 1;
      size.cameras = 1;
      varko_fixture::SceneDesc scene = varko_fixture::MakeSampleScene(size);
      // Half of the seeds use the short string buffers.
      scene.stringMode = doubles;
      const std::string path =
          folder + "/seed_" + std::to_string(version) + (doubles ? "_double_long" : "_single_short") + ".VARKO";
      if (!varko_fixture::WriteSceneFile(scene, path))
      {
        std::fprintf(stderr, "loader_fuzz_seeds: cannot write %s\n", path.c_str());
        return 1;
      }
      ++written;
    }
  }
  std::printf("%d seeds written to %s\n", written, folder.c_str());
  return 0;
}

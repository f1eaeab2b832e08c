// The reader over tiny chunks, the model's promises, and the values the scale may not make
// infinite.
#include <cmath>
#include <functional>
#include <limits>

#include "loader_test_support.h"

namespace
{
using namespace loader_test;

// What a load gives, reduced to values that must not depend on how the file was read.
std::string ModelSummary(cLoader& m)
{
  std::string text;
  for (const Int32 count : m.counts)
    text += std::to_string(count) + ",";
  text += "|" + std::to_string(m.polygonRecords) + "," + std::to_string(m.uvwRecords) + "," +
          std::to_string(m.cornerTotal) + "," + std::to_string(m.lightsRead) + "," + std::to_string(m.camerasRead);
  for (Int32 i = 0; i < m.pointsRead; ++i)
    text += "|" + std::to_string(m.points[i].x) + " " + std::to_string(m.points[i].y) + " " + std::to_string(m.points[i].z);
  for (Int32 k = 0; k < m.polygonRecords; ++k)
    text += "|" + std::to_string(m.polygons[k].pointIndex[0]) + " " + std::to_string(m.polygons[k].shaderIndex);
  for (Int32 s = 0; s < m.shadersRead; ++s)
    text += "|" + m.shaders[s].name.ToUtf8();
  for (Int32 t = 0; t < m.texturesRead; ++t)
    text += "|" + std::to_string(m.textures[t].size) + " " + std::to_string(m.textureBlocks[t][0]);
  for (Int32 b = 0; b < m.c4dShadersRead; ++b)
    text += "|" + std::to_string(m.c4dBlocks[b].paramCount);
  return text;
}

// Every version, both Real widths and both string modes read with chunks of 1, 3 and 17
// bytes give the model of the default chunk.
TEST_F(LoaderTest, TinyChunksReadTheSameModel)
{
  for (const int32_t version : {20010, 20011, 20012, 20013, 20200, 20500})
  {
    for (const bool doubles : {true, false})
    {
      vf::SampleSize size;
      size.version = version;
      size.realsAreDouble = doubles;
      size.materialLevel = 3;
      size.elements = 3;
      size.polysPerElement = 20;
      vf::SceneDesc desc = vf::MakeSampleScene(size);
      desc.stringMode = doubles;
      OpenScene reference(desc);
      ASSERT_EQ(reference.InfoAndLoad(), LOADERRESULT::OK) << version;
      const std::string expected = ModelSummary(reference.reader());
      for (const Int chunk : {1, 3, 17})
      {
        OpenScene scene(desc);
        scene->SetReadChunkSize(chunk);
        ASSERT_EQ(scene.InfoAndLoad(), LOADERRESULT::OK) << version << " in chunks of " << chunk;
        EXPECT_EQ(ModelSummary(scene.reader()), expected) << version << " in chunks of " << chunk;
      }
    }
  }
}

// The validator sees each promise broken on purpose.
TEST_F(LoaderTest, TheModelCheckSeesEveryBrokenPromise)
{
  struct Breach
  {
    const char* what;
    std::function<void(cLoader&)> apply;
  };
  const Breach breaches[] = {
      {"point index", [](cLoader& m) { m.polygons[0].pointIndex[1] = m.pointsRead; }},
      {"shader index", [](cLoader& m) { m.polygons[0].shaderIndex = -1; }},
      {"element index", [](cLoader& m) { m.polygons[0].elementIndex = m.elementsRead; }},
      {"corner count", [](cLoader& m) { m.polygons[0].cornerCount = 5; }},
      {"corner total", [](cLoader& m) { ++m.cornerTotal; }},
      {"layer of an element", [](cLoader& m) { m.elements[0].layerIndex = m.layersRead; }},
      {"count read beyond the trailer", [](cLoader& m) { m.counts[LOADERSECTION::POINT] = m.pointsRead - 1; }},
      {"polygons per shader", [](cLoader& m) { ++m.shaders[0].polygonCount; }},
      {"point not finite",
       [](cLoader& m) { EXPECT_TRUE(m.points.Set(0, Vector(0.0, std::numeric_limits<Float>::infinity(), 0.0))); }},
      {"light element", [](cLoader& m) { m.lights[0].elementIndex = m.elementsRead; }},
      {"camera set", [](cLoader& m) { m.cameras[0].cameraSetIndex = m.cameraSetsRead; }},
      {"valid count of a block", [](cLoader& m) { ++m.c4dBlocks[0].validCount; }},
      {"texture coordinates", [](cLoader& m) { m.uvws.CornerCount(0) = 2; }},
  };
  vf::SampleSize size;
  size.materialLevel = 3;
  const vf::SceneDesc desc = vf::MakeSampleScene(size);
  for (const Breach& breach : breaches)
  {
    OpenScene scene(desc);
    ASSERT_EQ(scene.InfoAndLoad(), LOADERRESULT::OK);
    breach.apply(scene.reader());
    EXPECT_FALSE(vf::CheckSceneModel(scene.reader()).empty()) << breach.what;
  }
}

// A length the scale would make infinite, and a point or box corner that is not finite in
// the file, are wrong values: no coordinate of the model is ever infinite or NaN.
TEST_F(LoaderTest, CoordinatesThatAreNotFiniteAreWrongValues)
{
  struct Case
  {
    const char* what;
    Float scale;
    std::function<void(vf::SceneDesc&)> apply;
  };
  const Float nan = std::numeric_limits<Float>::quiet_NaN();
  const Case cases[] = {
      {"point beyond the range of doubles once scaled", 1e6, [](vf::SceneDesc& d) { d.points[0].x = 1e305; }},
      {"NaN point", 1.0, [nan](vf::SceneDesc& d) { d.points[1].z = nan; }},
      {"box corner beyond the range once scaled", 1e6, [](vf::SceneDesc& d) { d.boxSecond.y = -1e305; }},
      {"camera beyond the range once scaled", 1e6, [](vf::SceneDesc& d) { d.cameras[0].position.x = 1e305; }},
  };
  for (const Case& c : cases)
  {
    vf::SceneDesc desc = vf::MakeSampleScene(vf::SampleSize{});
    c.apply(desc);
    OpenScene scene(desc);
    scene.settings.scale = c.scale;
    EXPECT_EQ(scene.InfoAndLoad(), LOADERRESULT::WRONG_VALUE) << c.what;
  }
}
}  // namespace

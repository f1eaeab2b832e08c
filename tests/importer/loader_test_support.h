// Shared by the scene reader tests: writes a scene to a temporary file, opens it the way the
// import driver does and hands it to a reader. Every test starts from a fresh host.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Parameters.h"
#include "fresh_host.h"
#include "host_testing.h"
#include "varko_model_check.h"
#include "varko_writer.h"

namespace loader_test
{
namespace vf = varko_fixture;

inline std::string TempScenePath(const std::string& suffix)
{
  static std::atomic<int> serial{0};
  return ::testing::TempDir() + "loader_test_" + std::to_string(getpid()) + "_" + std::to_string(serial++) + "." +
         suffix;
}

// A scene file on disk, open for reading, with its settings record and reader.
class OpenScene
{
public:
  explicit OpenScene(const std::vector<uint8_t>& bytes, const std::string& suffix = "VARKO")
      : path_(TempScenePath(suffix))
  {
    std::FILE* out = std::fopen(path_.c_str(), "wb");
    if (out)
    {
      if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), out);
      std::fclose(out);
    }
    settings.fileName = Filename(path_.c_str());
    file_ = BaseFile::Alloc();
    opened_ = file_ && file_->Open(settings.fileName, FILEOPEN::READ, FILEDIALOG::NONE, BYTEORDER::V_INTEL);
    reader_ = new cLoader(file_, &settings);
  }
  explicit OpenScene(const vf::SceneDesc& scene, const std::string& suffix = "VARKO")
      : OpenScene(vf::WriteScene(scene), suffix)
  {
  }
  ~OpenScene()
  {
    reader_->Free();
    delete reader_;
    BaseFile::Free(file_);
    std::remove(path_.c_str());
  }
  OpenScene(const OpenScene&) = delete;
  OpenScene& operator=(const OpenScene&) = delete;

  Bool opened() const { return opened_; }
  cLoader& reader() { return *reader_; }
  cLoader* operator->() { return reader_; }
  // Both passes, as the import driver runs them; the load only after a good info pass. A
  // successful load must keep every promise of the model.
  LoaderResult InfoAndLoad()
  {
    const LoaderResult info = reader_->ReadInfo();
    const LoaderResult result = info != LOADERRESULT::OK ? info : reader_->Load();
    if (result == LOADERRESULT::OK)
    {
      const std::string broken = vf::CheckSceneModel(*reader_);
      if (!broken.empty())
        ADD_FAILURE() << "the model breaks a promise: " << broken;
    }
    return result;
  }

  cParameters settings;

private:
  std::string path_;
  BaseFile* file_ = nullptr;
  Bool opened_ = false;
  cLoader* reader_ = nullptr;
};

// A fresh host for every test, and no block of the host allocator left behind by it.
class LoaderTest : public FreshHost
{
};

inline vf::Vec3 V(double x, double y, double z)
{
  return vf::Vec3{x, y, z};
}

// A small scene that touches every section the version carries: two materials (one with a
// picture), two classes (ids 44 and 7), one story, two layers, a plain element of each class and
// a library part, a triangle, a quad and a pentagon with texture coordinates, a light and a
// camera (with parameters and a camera set from 20200 on).
inline vf::SceneDesc SmallScene(int32_t version = 20500, bool doubles = true, bool stringMode = true)
{
  vf::SceneDesc s;
  s.version = version;
  s.realsAreDouble = doubles;
  s.stringMode = stringMode;
  s.headerName = "Model";
  s.headerInfo = "Exported from the test";
  s.fileUnitCode = 3;
  s.fileUnitFactor = 0.5;
  s.materialParamId = 77;
  s.boxFirst = V(-2, -4, 0);
  s.boxSecond = V(6, 4, 10);
  s.bodyValue = 5;
  s.materialLevel = 3;

  s.shaders = {{"Wood", 7, 1, V(0.5, 0.25, 1)}, {"Glass", 3, 3, V(0, 0, 1)}};
  s.textures = {{"wood", "C:\\textures\\wood.jpg", {1, 2, 3, 4, 5}, std::nullopt}};
  vf::ShaderInternalDesc withTexture;
  withTexture.hasTexture = true;
  withTexture.textureName = "wood";
  withTexture.angle = 30;
  withTexture.width = 2;
  withTexture.height = 3;
  withTexture.useBump = true;
  withTexture.mirrorX = true;
  withTexture.hasValues = true;
  for (size_t i = 0; i < withTexture.values.size(); ++i)
    withTexture.values[i] = double(i + 1);
  s.internalShaders = {withTexture, vf::ShaderInternalDesc{}};
  vf::ParamBlockDesc woodBlock;
  woodBlock.params = {vf::ParamDesc::String("C4D_SHIMAGE_FILE_1", "wood.jpg"), vf::ParamDesc::Real("C4D_VER_MAIN", 26)};
  s.shaderBlocks = {woodBlock, vf::ParamBlockDesc{}};
  s.classes = {{44, "Walls"}, {7, "Lamps"}};
  s.stories = {{0, "Ground", 1.5, 3.0}};
  s.layers = {"Layer A", "Layer B"};

  vf::ElementDesc wall;
  wall.layerIndex = 0;
  wall.classIndex = 0;
  wall.name = "Wall 1";
  vf::ElementDesc lamp;
  lamp.layerIndex = 1;
  lamp.classIndex = 1;
  lamp.name = "Lamp 1";
  vf::ElementDesc chair;
  chair.layerIndex = 1;
  chair.classIndex = 0;
  chair.name = "Chair 1";
  chair.isLibraryPart = true;
  chair.libraryPartName = "Chair";
  chair.position = V(1, 2, 3);
  chair.rotation = 90;
  chair.size = V(4, 5, 6);
  chair.mirrored = true;
  chair.baseSize = V(7, 8, 9);
  chair.partFlag = false;
  s.elements = {wall, lamp, chair};

  s.points = {V(0, 0, 0), V(1, 0, 0), V(1, 1, 0), V(0, 1, 0), V(2, 0, 0), V(2, 1, 1), V(0, 0, 2), V(1, 2, 3)};
  s.uvws = {{{{0, 0}, {1, 0}, {1, 1}}},
            {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
            {{{0, 0}, {1, 0}, {2, 1}, {1, 2}, {0, 1}}}};
  s.polygons = {{0, 0, {0, 1, 2}}, {1, 1, {0, 1, 2, 3}}, {0, 2, {0, 1, 4, 5, 3}}};
  s.normals = {V(0, 0, 1), V(0, 1, 0)};

  vf::LightDesc light;
  light.kind = 0;
  light.name = "Spot";
  light.lightValue = 3;
  light.brightness = 0.75;
  light.reals = {1, 30, 60, 4, 5, 6, 7};
  light.elementIndex = 1;
  light.lightId = 12;
  light.colour = V(1, 0.5, 0.25);
  light.position = V(1, 2, 3);
  light.target = V(4, 5, 6);
  light.params.params = {vf::ParamDesc::Real("C4D_LIGHT_BRIGHTNESS", 80), vf::ParamDesc::None("Comment")};
  light.positionPoint = 7;
  light.colourPoint = 5;
  light.targetPoint = 6;
  s.lights = {light};

  s.cameraSets = {"Views"};
  vf::CameraDesc camera;
  camera.name = "Front";
  camera.fieldOfView = 90;
  camera.cameraValue = 2;
  camera.cameraText = "front view";
  camera.position = V(0, -10, 2);
  camera.target = V(0, 0, 2);
  camera.secondAngle = 45;
  camera.cameraSetIndex = 0;
  camera.positionPoint = 7;
  camera.targetPoint = 6;
  s.cameras = {camera};
  return s;
}
}  // namespace loader_test

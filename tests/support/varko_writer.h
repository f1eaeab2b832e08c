// Fixture writer for "VRKOBIN" scene files.
//
// Builds scene files of every file version from a plain description in code. It depends on the C++
// standard library only, so reader tests, end-to-end tests, fuzz seeds and benchmarks can all link it.
//
// Encoding: little endian throughout; Reals are binary64 or binary32 as `realsAreDouble` says; a String
// or C string is an Int32 byte count followed by the bytes, the terminating zero included in the count.
// The writer stores each field only for the versions that carry it (see the comments on the fields),
// and ends the file with the section counts: 13 Int32 (52 bytes) before version 20200, 15 Int32
// (60 bytes) from 20200 on. A version outside the known ones is written as given, with the fields of
// the nearest lower threshold, so tests can build refused and unknown versions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varko_fixture {

// Sections in body order, which is also the order of the counts at the end of the file.
enum Section : int {
  kShaderSection,
  kTextureSection,
  kShaderInternalSection,
  kShaderC4DSection,  // 20200 and later
  kClassSection,
  kStorySection,
  kLayerSection,
  kElementSection,
  kPointSection,
  kUvwSection,
  kNormalSection,
  kPolygonSection,
  kLightSection,
  kCameraSetSection,  // 20200 and later
  kCameraSection,
  kSectionCount
};

// Number of bytes of section counts at the end of a file of this version (52 or 60).
int TrailerSize(int32_t version);
// The version text a file of this version carries from 20013 on ("2.13", "2.20", "2.50"; "Unknown").
std::string DefaultVersionText(int32_t version);

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

// A String or C string field. By default: n = size of the text + 1, the text, one zero byte.
// For bad-input tests, `lengthPrefix` replaces the stored n and `terminated = false` drops the zero byte.
struct Text {
  std::string text;
  std::optional<int32_t> lengthPrefix;
  bool terminated = true;

  Text() = default;
  Text(std::string s) : text(std::move(s)) {}
  Text(const char* s) : text(s) {}
  // Exactly these bytes, no zero byte added, under the given n (default: the number of bytes).
  static Text Raw(std::string bytes, std::optional<int32_t> n = std::nullopt);
};

// Parameter types as stored; any type other than 0, 1, 2 and 4 is a table of Reals.
enum ParamType : int32_t {
  kParamNone = 0,
  kParamReal = 1,
  kParamText = 2,
  kParamRealTable = 3,
  kParamTextTable = 4,
};

// One parameter of a parameter block. A table stores `rows`, `columns`, then its cells row by row:
// `textCells` for type 4, `realCells` for every other table type, written exactly as given (a valid
// table has rows * max(columns, 1) cells; the factories check this, direct field edits do not).
struct ParamDesc {
  Text name;
  int32_t type = kParamNone;
  double value = 0;  // type 1
  Text text;         // type 2
  int32_t rows = 0;  // table types
  int32_t columns = 0;
  std::vector<double> realCells;
  std::vector<Text> textCells;

  static ParamDesc None(std::string name);
  static ParamDesc Real(std::string name, double value);
  static ParamDesc String(std::string name, std::string text);
  // Throws std::invalid_argument when the cell count does not fit the shape, or when `type` is one
  // of the non-table types.
  static ParamDesc RealTable(std::string name, int32_t rows, int32_t columns, std::vector<double> cells,
                             int32_t type = kParamRealTable);
  static ParamDesc TextTable(std::string name, int32_t rows, int32_t columns, std::vector<std::string> cells);
  // A vector as the exporter stores it: a Real table of 3 rows and no columns.
  static ParamDesc Vector(std::string name, Vec3 v);
};

// A parameter block: Int32 count, then the parameters. The block has no name of its own in the file
// (a material block is named by the Shader record at the same position).
struct ParamBlockDesc {
  std::vector<ParamDesc> params;
  std::optional<int32_t> countOverride;  // stored instead of params.size()
};

struct ShaderDesc {
  Text name;
  int32_t kindValue = 0;
  int32_t kind = 0;
  Vec3 colour;
};

struct TextureDesc {
  std::string name;  // 32 stored bytes, zero-padded; 32 bytes or more leave no zero byte
  Text path;
  std::vector<uint8_t> data;
  std::optional<uint32_t> sizeOverride;  // stored instead of data.size()
};

struct ShaderInternalDesc {
  bool hasTexture = false;
  // Only when hasTexture:
  Text textureName;
  double angle = 0;  // degrees
  double width = 1;
  double height = 1;
  bool useBump = false;
  bool useAlpha = false;
  bool mirrorX = false;  // 20011 and later
  bool mirrorY = false;  // 20011 and later
  bool hasValues = false;
  std::array<double, 13> values{};  // only when hasValues: value 1, value 2, values 3 to 13
};

struct ClassDesc {
  int32_t classId = 0;  // 20012 and later
  Text name;
};

struct StoryDesc {
  int32_t storyIndex = 0;
  Text name;
  double value1 = 0;
  double value2 = 0;
};

struct ElementDesc {
  int32_t layerIndex = 0;
  int32_t classIndex = 0;
  int32_t storyIndex = 0;
  // Stored before isLibraryPart for every element from 20500 on; stored after the base sizes, for
  // library parts only, in 20011 to 20200; never in 20010.
  Text name;
  bool isLibraryPart = false;
  // Only when isLibraryPart:
  Text libraryPartName;
  // In the reader's axis order (that of the points): stored as x, z, y.
  Vec3 position;
  double rotation = 0;  // degrees
  // In the file's order (x, y, z as stored; the third value is the vertical one).
  Vec3 size;
  bool mirrored = false;
  Vec3 baseSize;
  bool partFlag = true;  // 20200 and later
};

struct Uv {
  double u = 0, v = 0;
};

// One texture-coordinate entry: n = corners.size().
struct UvwEntry {
  std::vector<Uv> corners;
};

// One polygon entry: n = points.size(); any n is stored as given.
struct PolygonDesc {
  int32_t shaderIndex = 0;
  int32_t elementIndex = 0;
  std::vector<int32_t> points;
};

// A light; the writer picks the layout by version.
struct LightDesc {
  int32_t kind = 0;
  Text name;
  int32_t lightValue = 0;
  double brightness = 1;
  std::array<double, 7> reals{};
  // 20200 and later:
  int32_t elementIndex = -1;
  int32_t lightId = 0;
  Vec3 colour;
  Vec3 position;
  Vec3 target;
  ParamBlockDesc params;
  // Before 20200: two ignored Int32 and Point indices instead of the vectors.
  std::array<int32_t, 2> skipped{};
  int32_t positionPoint = 0;
  int32_t colourPoint = 0;
  int32_t targetPoint = 0;
};

// A camera; the writer picks the layout by version.
struct CameraDesc {
  Text name;
  double fieldOfView = 45;  // degrees
  // 20200 and later:
  int32_t cameraValue = 0;
  Text cameraText;
  Vec3 position;
  Vec3 target;
  double secondAngle = 0;  // degrees
  int32_t cameraSetIndex = -1;
  // Before 20200: Point indices instead of the vectors.
  int32_t positionPoint = 0;
  int32_t targetPoint = 0;
};

struct SceneDesc {
  // Header.
  std::string magic = "VRKOBIN";  // 8 stored bytes, zero-padded
  std::array<uint8_t, 256> headerBlock{};
  int32_t version = 20500;
  Text headerName = "Fixture";
  Text headerInfo = "";
  std::optional<std::string> versionText;  // 20013 and later, 8 bytes; default DefaultVersionText(version)
  bool realsAreDouble = true;
  bool ignoredFlag1 = false;
  bool stringMode = true;
  int32_t fileUnitCode = 0;
  double fileUnitFactor = 1.0;
  bool ignoredFlag2 = false;
  int32_t materialParamId = 0;  // 20011 and later

  // Body.
  Vec3 boxFirst;
  Vec3 boxSecond;
  int32_t bodyValue = 0;
  int32_t materialLevel = 0;  // 20200 and later

  std::vector<ShaderDesc> shaders;
  std::vector<TextureDesc> textures;
  std::vector<ShaderInternalDesc> internalShaders;
  std::vector<ParamBlockDesc> shaderBlocks;  // 20200 and later
  std::vector<ClassDesc> classes;
  std::vector<StoryDesc> stories;
  std::vector<Text> layers;
  std::vector<ElementDesc> elements;
  std::vector<Vec3> points;
  std::vector<UvwEntry> uvws;
  std::vector<Vec3> normals;
  std::vector<PolygonDesc> polygons;
  std::vector<LightDesc> lights;
  std::vector<Text> cameraSets;  // 20200 and later
  std::vector<CameraDesc> cameras;

  // Bad-input hooks: a stored count that differs from the records written, and bytes between the
  // end of the body and the counts.
  std::array<std::optional<int32_t>, kSectionCount> countOverride{};
  std::vector<uint8_t> bytesBeforeTrailer;
};

// Where the parts of a written file lie. Sections a version does not carry start where the next begins.
struct SceneLayout {
  uint64_t bodyStart = 0;  // first byte after the header (the bounding box)
  std::array<uint64_t, kSectionCount> sectionStart{};
  uint64_t bodyEnd = 0;
  uint64_t trailerStart = 0;
  uint64_t size = 0;
  std::array<int32_t, kSectionCount> counts{};  // as stored (0 for sections the version lacks)
};

std::vector<uint8_t> WriteScene(const SceneDesc& scene, SceneLayout* layout = nullptr);
bool WriteSceneFile(const SceneDesc& scene, const std::string& path, SceneLayout* layout = nullptr);

// Sizes of a generated sample scene. Every index of the result is valid; sizes that a non-empty scene
// needs (stories, layers, classes, materials) count as at least 1.
struct SampleSize {
  int32_t version = 20500;
  bool realsAreDouble = true;
  int32_t materialLevel = 2;  // 3 adds one material parameter block per material (20200 and later)
  int32_t stories = 2;
  int32_t layers = 2;
  int32_t materials = 4;
  int32_t textures = 2;  // embedded pictures, used by every second material
  int32_t classes = 3;
  int32_t elements = 6;
  int32_t polysPerElement = 20;  // entries per element: triangles and quads, one 5-gon and one 6-gon per 20
  bool ngons = false;            // every entry an n-gon instead: 5, 6, 7 and 8 corners in turn
  int32_t libraryParts = 2;      // distinct part names, spread over every second element
  int32_t lights = 2;
  int32_t cameraSets = 1;  // 20200 and later
  int32_t cameras = 2;
};

struct SampleSummary {
  int64_t polygonEntries = 0;
  int64_t triangles = 0;  // sum of (corners - 2) over the entries
  int64_t points = 0;
  uint64_t bytes = 0;
};

// Deterministic, valid scene: the same size gives the same bytes.
SceneDesc MakeSampleScene(const SampleSize& size);
// The figures of the sample scene of this size, without building it.
SampleSummary SummarizeSample(const SampleSize& size);
// Writes the sample scene straight to a file without holding its geometry in memory; the bytes equal
// WriteScene(MakeSampleScene(size)). False when the file cannot be written (errno then holds the
// reason) or a count exceeds Int32.
bool WriteSampleSceneFile(const SampleSize& size, const std::string& path, SampleSummary* summary = nullptr);

}  // namespace varko_fixture

// The scene reader: reads one "VRKOBIN" scene file into the scene model that every builder of
// an import reads.
//
// Two passes on the same open file: ReadInfo (suffix, header, section counts, console listing)
// before the options dialog, Load (the whole body, with the chosen scale) after it. The reader
// converts units, splits polygons of more than four corners into fan triangles and counts
// polygons and corners per material, element, class, story and layer.
//
// What the model guarantees after a successful Load: every index it holds (shader, element,
// class, story and layer indices of polygons and elements, point indices, a light's element
// index and a camera's camera-set index when they are 0 or more) lies inside the array it
// points into; every String is bounded; every array holds as many records as its counter says
// (the normals' array exists only when they are kept); every point and bounding-box coordinate
// is a finite number. tests/support/varko_model_check.h
// checks all of it.
#pragma once

#include <cmath>

#include "VARKO_import_c4d_LoaderStream.h"
#include "VARKO_import_c4d_ParamBlock.h"
#include "VARKO_import_c4d_PointStore.h"
#include "VARKO_import_c4d_UvwStore.h"
#include "c4d.h"

class cParameters;

// Results of the reader: 0 success, negative values are host file error codes, positive values
// string identifiers of the plug-in that the import shows.
using LoaderResult = Int32;

namespace LOADERRESULT
{
constexpr LoaderResult OK = 0;
constexpr LoaderResult READ = Int32(FILEERROR::READ);                // a texture's data is short
constexpr LoaderResult OUTOFMEMORY = Int32(FILEERROR::OUTOFMEMORY);  // an array cannot be allocated
constexpr LoaderResult USERBREAK = Int32(FILEERROR::USERBREAK);      // the user stopped the load
constexpr LoaderResult WRONG_VALUE = Int32(FILEERROR::WRONG_VALUE);  // a failed read or a bad value
constexpr LoaderResult FILEEND = Int32(FILEERROR::FILEEND);          // the body runs into the trailer
constexpr LoaderResult VERSION_TOO_OLD = 10006;
constexpr LoaderResult VERSION_UNKNOWN = 10007;
constexpr LoaderResult NOT_SCENE_FILE = 10008;
constexpr LoaderResult TRAILER_UNREADABLE = 10009;
constexpr LoaderResult FILE_EMPTY = 10011;
constexpr LoaderResult HEADER_UNREADABLE = 10012;
constexpr LoaderResult UVW_MISMATCH = 10014;  // a Uvw entry's corner count differs from its Polygon entry
}  // namespace LOADERRESULT

// Slots of cLoader::counts: the sections in body order, which is also the trailer's order.
namespace LOADERSECTION
{
constexpr Int32 SHADER = 0;
constexpr Int32 TEXTURE = 1;
constexpr Int32 SHADER_INTERNAL = 2;
constexpr Int32 SHADER_C4D = 3;  // 20200 and later
constexpr Int32 CLASS = 4;
constexpr Int32 STORY = 5;
constexpr Int32 LAYER = 6;
constexpr Int32 ELEMENT = 7;
constexpr Int32 POINT = 8;
constexpr Int32 UVW = 9;
constexpr Int32 NORMAL = 10;
constexpr Int32 POLYGON = 11;
constexpr Int32 LIGHT = 12;
constexpr Int32 CAMERA_SET = 13;  // 20200 and later
constexpr Int32 CAMERA = 14;
constexpr Int32 COUNT = 15;
}  // namespace LOADERSECTION

// File versions the reader knows.
namespace SCENEVERSION
{
constexpr Int32 V2_00 = 20000;
constexpr Int32 V2_01 = 20001;
constexpr Int32 V2_05 = 20005;
constexpr Int32 V2_06 = 20006;
constexpr Int32 V2_10 = 20010;
constexpr Int32 V2_11 = 20011;
constexpr Int32 V2_12 = 20012;
constexpr Int32 V2_13 = 20013;
constexpr Int32 V2_20 = 20200;
constexpr Int32 V2_50 = 20500;
}  // namespace SCENEVERSION

constexpr Int32 SCENE_HEADER_SIZE = 264;  // magic (8 bytes) and header block (256 bytes)

// Bytes of section counts at the end of a file of this version: 52 before 20200, else 60.
constexpr Int32 SceneTrailerSize(Int32 version)
{
  return version >= SCENEVERSION::V2_20 ? 60 : 52;
}

struct ShaderRecord
{
  String name;
  Vector colour;  // red, green, blue
  Int32 polygonCount = 0;
  Int32 cornerCount = 0;
  Int32 kindValue = 0;
  Int32 kind = 0;
};

struct TextureRecord
{
  String name;      // the 32 stored bytes
  String path;      // path on the exporting side
  String fileName;  // file part of path without its suffix
  String suffix;    // suffix of path
  UInt32 size = 0;  // bytes of the picture in textureBlocks
};

struct ShaderInternalRecord
{
  Bool hasTexture = false;
  String textureName;
  Float angle = 0.0;  // radians, sign inverted against the file's degrees
  Float width = 0.0;
  Float height = 0.0;
  Bool useBump = false;
  Bool useAlpha = false;
  Bool mirrorX = false;  // false before 20011
  Bool mirrorY = false;
  Bool hasValues = false;
  Float value1 = 0.0;
  Float value2 = 0.0;
  Float values3to13[11] = {};
};

// One per Shader C4D block; the reader leaves it zero, the material code fills it.
struct ShaderC4DRecord
{
  Int32 verMain = 0;
  Int32 verSub = 0;
  Float horSize = 0.0;
  Float verSize = 0.0;
  Float depSize = 0.0;
  Float angle = 0.0;  // radians
  Bool keepProportions = false;
  Bool randomOrigin = false;
  Bool state = false;
  Bool fromLibrary = false;
  Bool hasSize = false;
};

struct ClassRecord
{
  Int32 classId = -1;  // -1 before 20012
  String name;
  Int32 polygonCount = 0;
  Int32 cornerCount = 0;
};

struct StoryRecord
{
  Int32 storyIndex = 0;
  String name;
  Float storyValue1 = 0.0;  // not scaled
  Float storyValue2 = 0.0;
  Int32 polygonCount = 0;
  Int32 cornerCount = 0;
};

struct LayerRecord
{
  String name;
  Int32 polygonCount = 0;
  Int32 cornerCount = 0;
};

struct ElementRecord
{
  Int32 polygonCount = 0;
  Int32 cornerCount = 0;
  Int32 instanceGroup = -1;  // written by the index tables for a chosen library part
  Int32 layerIndex = 0;
  Int32 classIndex = 0;
  Int32 storyIndex = 0;
  String elementName;  // empty where the file has none
  Bool specialClassFlag = false;  // plain element whose class has classId 4, 5 or 44
  Bool isLibraryPart = false;
  Bool partFlag = false;
  Bool hasLights = false;  // plain element of class 7, or an element that a light names
  String libraryPartName;
  Vector position;  // scaled; the file's second value in z, its third in y
  Float rotation = 0.0;  // radians
  Vector size;      // scaled, file order
  Bool mirrored = false;
  Vector baseSize;  // scaled, file order
};

struct PolygonRecord
{
  Int32 shaderIndex = 0;
  Int32 elementIndex = 0;
  Int32 cornerCount = 0;  // 3 or 4
  Int32 pointIndex[4] = {};
};

struct LightRecord
{
  Int32 elementIndex = -1;  // -1 (or any negative value) for none; always -1 before 20200
  String name;
  Vector position;  // scaled
  Vector target;    // scaled
  Int32 kind = 0;   // host light type: 4 for file kind 0, 1 for file kind 2, else 0
  Int32 lightValue = 0;
  Vector colour;
  Float brightness = 0.0;
  Float lightReals[7] = {};  // second and third in radians; first, fifth and sixth scaled
  AcParamBlock parameters = {};  // 20200 and later; empty before
  Int32 lightId = -1;
  Int32 instanceGroup = -1;
};

struct CameraRecord
{
  String name;
  Vector position;  // scaled
  Vector target;    // scaled
  Float fieldOfView = 0.0;  // radians
  Float secondAngle = 0.0;  // radians; 0 before 20200
  Int32 cameraSetIndex = -1;  // index into cameraSets, negative for none
  String cameraText;
  Int32 cameraValue = -1;
};

class cLoader
{
public:
  // The file must be open for reading with little-endian byte order; neither pointer is owned.
  cLoader(BaseFile* file, cParameters* settings);
  ~cLoader();
  cLoader(const cLoader&) = delete;
  cLoader& operator=(const cLoader&) = delete;

  // True when the file name has the suffix "VARKO" and the probe starts with "VRKOBIN".
  Bool CheckFile(const Filename& fileName, const void* probe, Int probeSize = 64) const;
  // The info pass: suffix, length, header and section counts, listed on the console.
  LoaderResult ReadInfo();
  // Bytes the reader asks of the file at a time (tests read with tiny chunks).
  void SetReadChunkSize(Int bytes) { stream.SetChunkSize(bytes); }
  // The load pass: the whole body into the model, with settings->scale and uvwScale.
  LoaderResult Load();
  // Whether the load keeps the file's normals when the settings ask for them (useFileNormals);
  // otherwise they are counted and passed over. The import driver reads none and says so.
  Bool keepNormals = true;
  // Closes the file and releases everything the reader holds.
  void Free();
  // Releases the texture coordinates (uvwRecords becomes 0): for an import that makes none.
  void ReleaseTextureCoordinates();
  // Releases the points, the polygons and their texture coordinates (their counts become 0)
  // once every object is built; the rest of the model stays.
  void ReleaseGeometry();

  // ---- The scene model (read by the builders; fields as the file and the reader fill them) ----
  cParameters* settings = nullptr;
  BaseFile* file = nullptr;
  Int64 position = 0;  // file position of the last section check or trailer read
  Int64 length = 0;

  Int32 shaderKind3Count = 0;
  Int32 shaderKind2Count = 0;
  Int32 shaderKind1Count = 0;
  Int32 shaderKind0Count = 0;
  Int32 bodyValue = 0;
  Int32 maxKind1Value = 0;

  Int32 shadersRead = 0;
  Int32 texturesRead = 0;
  Int32 internalShadersRead = 0;
  Int32 c4dShadersRead = 0;
  Int32 classesRead = 0;
  Int32 storiesRead = 0;
  Int32 layersRead = 0;
  Int32 elementsRead = 0;
  Int32 pointsRead = 0;
  Int32 uvwRecords = 0;  // after triangulation
  Int32 normalsRead = 0;
  Int32 polygonRecords = 0;  // after triangulation
  Int32 fanTriangles = 0;
  // Set once ReleaseGeometry gave the points and polygons back: the counts taken while they were
  // read (fan triangles, corner total, polygons per shader and element) then describe what was.
  Bool geometryReleased = false;
  Int32 lightsRead = 0;
  Int32 camerasRead = 0;
  Int32 cameraSetsRead = 0;
  Int32 cornerTotal = 0;
  Int32 uvwCapacity = 0;
  Int32 polygonCapacity = 0;

  Vector boxFirst;   // scaled
  Vector boxSecond;  // scaled
  Vector centre;     // centre of the scaled box: the scene origin

  ShaderRecord* shaders = nullptr;
  ShaderInternalRecord* internalShaders = nullptr;
  ShaderC4DRecord* c4dShaders = nullptr;
  AcParamBlock* c4dBlocks = nullptr;
  ClassRecord* classes = nullptr;
  StoryRecord* stories = nullptr;
  LayerRecord* layers = nullptr;
  ElementRecord* elements = nullptr;
  LightRecord* lights = nullptr;
  CameraRecord* cameras = nullptr;
  String* cameraSets = nullptr;
  Vector* normals = nullptr;  // unscaled; kept only when the settings ask for the file's normals
  PolygonRecord* polygons = nullptr;
  TextureRecord* textures = nullptr;
  UChar** textureBlocks = nullptr;  // data of texture j (size bytes; never null for a read texture)
  cUvwStore uvws;  // uvwRecords records, room for uvwCapacity
  cPointStore points;  // scaled; room for the trailer's count, pointsRead of them read

  UChar header[SCENE_HEADER_SIZE] = {};
  Int32 version = 0;
  String versionText;
  String headerName;
  String headerInfo;
  Bool realsAreDouble = false;
  Bool ignoredFlag1 = false;
  Bool stringMode = false;
  Int32 fileUnitCode = 0;
  Float fileUnitFactor = 1.0;
  Bool ignoredFlag2 = false;
  Int32 materialParamId = 0;
  Int32 counts[LOADERSECTION::COUNT] = {};
  Int32 materialLevel = 0;

private:
  // ---- Header and trailer ----
  LoaderResult ReadHeader();
  // Number of counts that could not be read; lists them on the console when asked.
  Int32 ReadTrailer(Bool listing);
  void ListCounts() const;

  // ---- Body and sections ----
  LoaderResult ReadBody();
  LoaderResult CheckSection();
  // The section check of the big sections: whenever the counter reaches or passes nextCheck.
  LoaderResult CheckEvery1000(Int64 counter, Int64& nextCheck);
  LoaderResult ReadShaders();
  LoaderResult ReadTextures();
  LoaderResult ReadInternalShaders();
  LoaderResult ReadC4DShaders();
  LoaderResult ReadClasses();
  LoaderResult ReadStories();
  LoaderResult ReadLayers();
  LoaderResult ReadElements();
  LoaderResult ReadElement(ElementRecord& element);
  LoaderResult ReadPoints();
  LoaderResult ReadUvws();
  Int64 CountUvwRecords(Int32 entries);
  LoaderResult ReadNormals();
  LoaderResult ReadKeptNormals();
  // Appends a texture-coordinate record; false when out of memory.
  Bool AppendUvw(const UvwRecord& record);
  LoaderResult ReadPolygons();
  LoaderResult CountPolygon(Int32 shaderIndex, Int32 elementIndex, Int32 corners);
  LoaderResult ReadLights();
  LoaderResult ReadLight(LightRecord& light);
  LoaderResult ReadCameraSets();
  LoaderResult ReadCameras();
  LoaderResult ReadCamera(CameraRecord& camera);

  // ---- Fields (a failed Int32 or Real read records -100) ----
  Bool ReadInt32(Int32& value);
  Bool ReadReal(Float& value);
  Bool ReadVector(Vector& value) { return ReadReal(value.x) && ReadReal(value.y) && ReadReal(value.z); }
  // Multiplies a length by the import scale; a finite length whose product is no finite
  // number records the wrong-value error (the scale never makes a value infinite).
  void ScaleLength(Vector& value, Float scale);
  void ScaleLength(Float& value, Float scale);
  // The same for the bounding box and the points, which become geometry and the origin of
  // every coordinate: one that is not finite in the file is a wrong value too.
  void ScaleCoordinate(Vector& value, Float scale);
  // One (u, v) pair as the corner (u x scale, v x -scale, 0).
  Bool ReadUvwCorner(Vector& corner, Float uvwScale);
  Bool ReadBool(Bool& value) { return stream.ReadBool(value); }
  // count -1 reads an Int32 length first. The text ends at the first zero byte.
  Bool ReadString(String& target, Int32 count = -1);
  // Length-prefixed C string into a zero-terminated target of targetSize bytes.
  Bool ReadCString(Char* target, Int targetSize);
  LoaderResult ReadParamBlock(AcParamBlock& block);

  // ---- Checks and arrays ----
  Int32 RealSize() const { return realsAreDouble ? 8 : 4; }
  // Bytes between the position and the start of the trailer (the rest of the body).
  Int64 BodyBytesLeft() const;
  // True when count records of at least minBytes each fit into the rest of the body.
  Bool Fits(Int64 count, Int64 minBytes) const;
  // Records -100 in the file object and answers it.
  LoaderResult Refuse();
  LoaderResult AllocateSections(Int32 section, Int64 minRecordBytes);
  Bool GrowUvws(Int64 needed);
  Bool GrowPolygons(Int64 needed);
  void ReleaseModel();

  cLoaderStream stream;
  Int32 trailerSize = 0;  // of the version the counts were read with (0: not read)
  // Records constructed in each section array (what ReleaseModel destroys).
  Int32 allocated[LOADERSECTION::COUNT] = {};
  // Corner counts of the Uvw entries of the file, kept until the Polygon section pairs them.
  Int32* uvwEntryCorners = nullptr;
  Int32 uvwEntries = 0;
};

// The field reads and the body bound run once per value of the file; they stay inline.

inline Bool cLoader::ReadInt32(Int32& value)
{
  if (stream.ReadInt32(value))
    return true;
  stream.SetError(FILEERROR::WRONG_VALUE);
  return false;
}

inline Bool cLoader::ReadReal(Float& value)
{
  if (realsAreDouble)
  {
    if (stream.ReadFloat64(value))
      return true;
  }
  else
  {
    Float32 single = 0.0f;
    if (stream.ReadFloat32(single))
    {
      value = Float(single);
      return true;
    }
  }
  stream.SetError(FILEERROR::WRONG_VALUE);
  return false;
}

inline void cLoader::ScaleLength(Float& value, Float scale)
{
  const Bool wasFinite = std::isfinite(value);
  value *= scale;
  if (wasFinite && !std::isfinite(value))
  {
    value = 0.0;
    stream.SetError(FILEERROR::WRONG_VALUE);
  }
}

inline void cLoader::ScaleLength(Vector& value, Float scale)
{
  ScaleLength(value.x, scale);
  ScaleLength(value.y, scale);
  ScaleLength(value.z, scale);
}

inline void cLoader::ScaleCoordinate(Vector& value, Float scale)
{
  ScaleLength(value, scale);
  if (!std::isfinite(value.x) || !std::isfinite(value.y) || !std::isfinite(value.z))
  {
    value = Vector();
    stream.SetError(FILEERROR::WRONG_VALUE);
  }
}

inline Bool cLoader::ReadUvwCorner(Vector& corner, Float uvwScale)
{
  Float u = 0.0;
  Float v = 0.0;
  if (!ReadReal(u) || !ReadReal(v))
    return false;
  corner = Vector(u, -v, 0.0);
  ScaleLength(corner, uvwScale);
  return true;
}

inline Int64 cLoader::BodyBytesLeft() const
{
  return length - SceneTrailerSize(version) - stream.Position();
}

inline Bool cLoader::Fits(Int64 count, Int64 minBytes) const
{
  if (count < 0)
    return false;
  const Int64 left = BodyBytesLeft();
  if (left < 0)
    return count == 0;
  if (minBytes <= 0)
    return true;
  // count x minBytes <= left; both factors below 2^31 cannot overflow the product.
  if (count <= LIMIT_MAX_INT32 && minBytes <= LIMIT_MAX_INT32)
    return count * minBytes <= left;
  return count <= left / minBytes;
}

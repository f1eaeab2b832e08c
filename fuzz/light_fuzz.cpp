// Fuzz target of the light mapping and the light builder: the input describes a small scene
// whose light records carry parameter blocks (names, groups, index groups, kinds and values
// all taken from the input); the fixture writer stores it as a scene file, the scene reader
// reads it back, and the light builder builds every light of no element and the lights of
// each element (with the mapping tables, the collector, the value helper and the shader
// builder behind it) into a document of the host stand-in.
//
// Every input must end with a result code; when the light phase succeeds the light grouping
// null holds one light per record; and once the document, the builder and the reader are
// freed every block of the host allocator is returned.
//
// The input is text, one command a line (unknown lines are skipped), so that the seeds stay
// readable and a mutation changes one value:
//   version N                        file version (20200 or later carry parameter blocks)
//   unit F                           the file's unit factor
//   options MOVE LAYER BASE          move to origin, group by layer, elements built as base
//   failalloc K ONCE                 the host allocator fails after K allocations of the light
//                                    phase (every later one, or only that one when ONCE is 1)
//   element ROT SX SY SZ BX BY BZ MIRRORED LIBRARY    an element (rotation in degrees)
//   texture NAME PATH                a texture of the scene (a few bytes of data)
//   light KIND ELEMENT ID PX PY PZ TX TY TZ           a light record; param lines follow
//   param NAME n                     a parameter without value
//   param NAME r VALUE               a real (strtod: nan, inf, 1e999 and hex floats too)
//   param NAME s TEXT                a text, the rest of the line (may be empty)
//   param NAME t TYPE ROWS COLS V... a table of reals of that stored type
//   param NAME x ROWS COLS A|B|...   a table of texts
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "VARKO_import_c4d_Attrib.h"
#include "VARKO_import_c4d_Controller.h"
#include "VARKO_import_c4d_Light.h"
#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Parameters.h"
#include "host_testing.h"
#include "import_tags.h"
#include "varko_writer.h"
#include "work_folder.h"

namespace
{
namespace fs = std::filesystem;
namespace vf = varko_fixture;

// Bounds of one input, so that no input asks for unbounded work of the writer.
constexpr size_t MAX_ELEMENTS = 8;
constexpr size_t MAX_TEXTURES = 4;
constexpr size_t MAX_LIGHTS = 32;
constexpr size_t MAX_PARAMS = 96;
constexpr long MAX_TABLE_SIDE = 16;

[[noreturn]] void Fail(const std::string& what)
{
  std::fprintf(stderr, "light_fuzz: %s\n", what.c_str());
  std::abort();
}

// The scene file lives in memory; the texture folder is a folder of its own, removed when the
// process ends.
struct Workspace
{
  int fd = -1;
  std::string scenePath;
  fs::path textureFolder;

  Workspace()
  {
    fd = memfd_create("light_fuzz_scene", 0);
    if (fd < 0)
      Fail("cannot make the scene file");
    scenePath = "/proc/self/fd/" + std::to_string(fd);
    textureFolder = fuzz_support::MakeWorkFolder("varko_light_fuzz");
    if (textureFolder.empty())
      Fail("cannot make the texture folder");
  }

  void Fill(const std::vector<uint8_t>& bytes) const
  {
    if (::ftruncate(fd, 0) != 0 ||
        (!bytes.empty() && ::pwrite(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())))
      Fail("cannot write the scene file");
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(textureFolder, ignored))
      fs::remove_all(entry.path(), ignored);
  }
};

struct Options
{
  bool moveToOrigin = false;
  bool groupByLayer = false;
  bool isBase = false;
  Int64 failAfter = -1;
  bool failOnce = false;
};

double ReadReal(std::istringstream& in)
{
  std::string token;
  in >> token;
  return std::strtod(token.c_str(), nullptr);
}

long ReadInt(std::istringstream& in, long low, long high)
{
  std::string token;
  in >> token;
  errno = 0;
  const long value = std::strtol(token.c_str(), nullptr, 10);
  return std::clamp(value, low, high);
}

vf::Vec3 ReadVec(std::istringstream& in)
{
  const double x = ReadReal(in);
  const double y = ReadReal(in);
  const double z = ReadReal(in);
  return {x, y, z};
}

std::string RestOfLine(std::istringstream& in)
{
  std::string rest;
  std::getline(in, rest);
  if (!rest.empty() && rest.front() == ' ')
    rest.erase(0, 1);
  return rest;
}

// A table's cells: as many as the shape asks, missing ones 0 or empty.
vf::ParamDesc ReadTable(const std::string& name, std::istringstream& in, bool texts)
{
  vf::ParamDesc param;
  param.name = name;
  param.type = texts ? vf::kParamTextTable : int32_t(ReadInt(in, INT32_MIN, INT32_MAX));
  if (!texts && (param.type == vf::kParamNone || param.type == vf::kParamReal || param.type == vf::kParamText))
    param.type = vf::kParamRealTable;
  param.rows = int32_t(ReadInt(in, 0, MAX_TABLE_SIDE));
  param.columns = int32_t(ReadInt(in, 0, MAX_TABLE_SIDE));
  const size_t cells = size_t(param.rows) * size_t(std::max(param.columns, 1));
  if (texts)
  {
    std::istringstream list(RestOfLine(in));
    std::string cell;
    while (param.textCells.size() < cells && std::getline(list, cell, '|'))
      param.textCells.emplace_back(cell);
    param.textCells.resize(cells);
    return param;
  }
  while (param.realCells.size() < cells && in)
    param.realCells.push_back(ReadReal(in));
  param.realCells.resize(cells);
  return param;
}

void ReadParam(std::istringstream& in, vf::LightDesc& light)
{
  if (light.params.params.size() >= MAX_PARAMS)
    return;
  std::string name;
  std::string kind;
  in >> name >> kind;
  if (kind == "n")
    light.params.params.push_back(vf::ParamDesc::None(name));
  else if (kind == "r")
    light.params.params.push_back(vf::ParamDesc::Real(name, ReadReal(in)));
  else if (kind == "s")
    light.params.params.push_back(vf::ParamDesc::String(name, RestOfLine(in)));
  else if (kind == "t" || kind == "x")
    light.params.params.push_back(ReadTable(name, in, kind == "x"));
}

void ReadElement(std::istringstream& in, vf::SceneDesc& scene)
{
  vf::ElementDesc element;
  element.name = "Element " + std::to_string(scene.elements.size());
  element.rotation = ReadReal(in);
  element.size = ReadVec(in);
  element.baseSize = ReadVec(in);
  element.mirrored = ReadInt(in, 0, 1) != 0;
  element.isLibraryPart = ReadInt(in, 0, 1) != 0;
  element.libraryPartName = element.isLibraryPart ? "Part " + std::to_string(scene.elements.size()) : "";
  element.layerIndex = int32_t(scene.elements.size() % 2);
  scene.elements.push_back(element);
}

void ReadLight(std::istringstream& in, vf::SceneDesc& scene)
{
  vf::LightDesc light;
  light.kind = int32_t(ReadInt(in, INT32_MIN, INT32_MAX));
  light.elementIndex = int32_t(ReadInt(in, INT32_MIN, INT32_MAX));
  light.lightId = int32_t(ReadInt(in, INT32_MIN, INT32_MAX));
  light.position = ReadVec(in);
  light.target = ReadVec(in);
  light.name = "Light " + std::to_string(scene.lights.size());
  light.brightness = 1;
  light.colour = {1, 1, 1};
  scene.lights.push_back(light);
}

vf::SceneDesc ReadScene(const uint8_t* data, size_t size, Options& options)
{
  vf::SceneDesc scene;
  scene.version = 20500;
  scene.materialLevel = 3;
  scene.boxSecond = {4, 4, 4};
  scene.classes = {{1, "Class"}};
  scene.stories = {{0, "Story", 0, 0}};
  scene.layers = {"Layer A", "Layer B"};
  std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
  std::string line;
  while (std::getline(lines, line))
  {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "version")
      scene.version = int32_t(ReadInt(in, 20200, 20500));
    else if (command == "unit")
      scene.fileUnitFactor = ReadReal(in);
    else if (command == "options")
    {
      options.moveToOrigin = ReadInt(in, 0, 1) != 0;
      options.groupByLayer = ReadInt(in, 0, 1) != 0;
      options.isBase = ReadInt(in, 0, 1) != 0;
    }
    else if (command == "failalloc")
    {
      options.failAfter = ReadInt(in, -1, 1'000'000);
      options.failOnce = ReadInt(in, 0, 1) != 0;
    }
    else if (command == "element" && scene.elements.size() < MAX_ELEMENTS)
      ReadElement(in, scene);
    else if (command == "texture" && scene.textures.size() < MAX_TEXTURES)
    {
      vf::TextureDesc texture;
      in >> texture.name;
      texture.path = RestOfLine(in);
      texture.data = {1, 2, 3, 4};
      scene.textures.push_back(texture);
    }
    else if (command == "light" && scene.lights.size() < MAX_LIGHTS)
      ReadLight(in, scene);
    else if (command == "param" && !scene.lights.empty())
      ReadParam(in, scene.lights.back());
  }
  return scene;
}

Workspace& TheWorkspace()
{
  static Workspace* workspace = [] {
    // The host's state of the last input goes before the leak checker looks; the host is
    // reset once first, so that its own statics exist before the handler and outlive it.
    host::Reset();
    std::atexit([] { host::Reset(); });
    return new Workspace;
  }();
  return *workspace;
}

// A fresh host for every input (what the host records, such as status bar events, would
// otherwise grow with every input), with the import's tags and the builder's strings.
void FreshHost()
{
  host::Reset();
  if (!RegisterImportTags())
    Fail("the import tags cannot be registered");
  host::SetStringResource(LIGHTSTRING::STATUS, "Lights...");
  host::SetStringResource(LIGHTSTRING::GROUP_NAME, "Lights");
  host::SetStringResource(LIGHTSTRING::TARGET, "Target");
  host::SetStringResource(LIGHTSTRING::ELEMENT_LIGHT, "Light");
}

Int32 CountLights(BaseObject* group)
{
  Int32 count = 0;
  for (BaseObject* child = group ? group->GetDown() : nullptr; child; child = child->GetNext())
    count += child->GetType() == Olight ? 1 : 0;
  return count;
}

// The light phase and the element lights, as the import driver runs them.
void BuildLights(cLoader& reader, cParameters& settings, const Options& options, BaseDocument* document)
{
  BaseObject* root = BaseObject::Alloc(Onull);
  if (!root)
    Fail("no root null");
  root->SetName(String("Import"));
  document->InsertObject(root, nullptr, nullptr);
  settings.FinishScale(reader.fileUnitFactor);
  settings.document = document;
  settings.importMode = IMPORTMODE::ACTIVE_DOCUMENT;
  settings.updateRoot = root;
  settings.importLights = true;
  settings.moveToOrigin = options.moveToOrigin;
  settings.groupByLayer = options.groupByLayer;
  settings.useUndo = false;
  settings.nameSeparator = String("::");
  settings.textureFolder = Filename(TheWorkspace().textureFolder.c_str());

  // The element nulls are the builder's parents, made before any allocation may fail.
  std::vector<BaseObject*> elementNulls;
  for (Int32 e = 0; e < reader.elementsRead; ++e)
  {
    BaseObject* parent = BaseObject::Alloc(Onull);
    if (!parent)
      Fail("no element null");
    document->InsertObject(parent, root, nullptr);
    elementNulls.push_back(parent);
  }
  if (options.failAfter >= 0 && options.failOnce)
    host::FailOneAllocationAfter(options.failAfter);
  else if (options.failAfter >= 0)
    host::FailAllocationsAfter(options.failAfter);
  cAttrib attrib(&reader, &settings);
  {
    cLight light(&reader, &attrib, &settings);
    if (light.CreateLights() == LIGHTRESULT::OK)
    {
      BaseObject* group = root->GetDown();
      if (CountLights(group) != reader.lightsRead)
        Fail("the light phase succeeded without one light per record");
    }
    for (Int32 e = 0; e < reader.elementsRead; ++e)
      light.CreateElementLights(elementNulls[size_t(e)], e, options.isBase, String("Element"));
    light.Free();
  }
  attrib.Free();
  host::ClearAllocationFailure();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Workspace& workspace = TheWorkspace();
  Options options;
  const vf::SceneDesc scene = ReadScene(data, size, options);
  std::vector<uint8_t> bytes;
  try
  {
    bytes = vf::WriteScene(scene);
  }
  catch (const std::exception&)
  {
    return 0;  // a description the writer cannot store is no scene
  }
  workspace.Fill(bytes);
  FreshHost();
  const Int64 blocksBefore = host::LiveAllocations();
  {
    cParameters settings;
    settings.fileName = Filename("light_fuzz.VARKO");
    BaseFile* file = BaseFile::Alloc();
    if (!file || !file->Open(Filename(workspace.scenePath.c_str()), FILEOPEN::READ, FILEDIALOG::NONE,
                             BYTEORDER::V_INTEL))
      Fail("cannot open the scene file");
    cLoader reader(file, &settings);
    LoaderResult result = reader.ReadInfo();
    if (result == LOADERRESULT::OK)
      result = reader.Load();
    if (result == LOADERRESULT::OK)
    {
      BaseDocument* document = BaseDocument::Alloc();
      if (!document)
        Fail("no document");
      BuildLights(reader, settings, options, document);
      if (const char* echo = std::getenv("LIGHT_FUZZ_ECHO"); echo && *echo == '2')
        std::fprintf(stderr, "%s\n", host::DocumentToJson(document).c_str());
      BaseDocument::Free(document);
    }
    reader.Free();
    BaseFile::Free(file);
    settings.Free();
  }
  // LIGHT_FUZZ_ECHO=1 shows the console of each input, 2 the document built (to read what a
  // seed reaches).
  if (const char* echo = std::getenv("LIGHT_FUZZ_ECHO"); echo && *echo == '1')
  {
    for (const std::string& consoleLine : host::ConsoleLines())
      std::fprintf(stderr, "%s\n", consoleLine.c_str());
  }
  if (host::LiveAllocations() != blocksBefore)
    Fail(std::to_string(host::LiveAllocations() - blocksBefore) + " host blocks left");
  return 0;
}

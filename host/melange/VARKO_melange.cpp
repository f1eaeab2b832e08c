// Stand-in for the maker's material library, loaded by the plug-in at run time from its
// "melange" folder. It exports the version functions the plug-in checks and
// CreateMelangeMaterialFile, which reads the material parameter blocks in the LP64 layout
// and writes a material file in the host stand-in's document format:
//   - one standard material per block, named by the block's index ("0", "1", ...), and one
//     more named "<index>_grass" for a block whose C4D_CHGRA_STATE is set;
//   - each material's container holds what the library read: MATERIAL_SOURCE_NAME, the
//     block's material name, and MATERIAL_VALID_PARAMETERS, its parameters with a type and a
//     valid name;
//   - the document's container holds the call's arguments (FILE_* ids below), so a test can
//     see what the plug-in passed.
// The library reads the blocks through byte offsets of its own, not through the plug-in's
// structures: it checks the layout contract from the other side.
//
// Variants for tests are the same source built with one of these definitions:
//   VARKO_MELANGE_DLL_VERSION=n   GetDllVersion answers n instead of 262
//   VARKO_MELANGE_NO_VERSION      GetDllVersion is not exported
//   VARKO_MELANGE_NO_CREATE       CreateMelangeMaterialFile is not exported
//   VARKO_MELANGE_FAIL            CreateMelangeMaterialFile writes nothing and answers 0
//   VARKO_MELANGE_NO_FILE         it writes nothing and answers 1
//   VARKO_MELANGE_BROKEN_FILE     it writes a file that is not a document and answers 1
//   VARKO_MELANGE_UNRESOLVED      CreateMelangeMaterialFile calls a function that nothing
//                                 defines: the library links, but cannot be bound
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#ifndef VARKO_MELANGE_DLL_VERSION
#define VARKO_MELANGE_DLL_VERSION 262
#endif

#define VARKO_MELANGE_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
using json = nlohmann::ordered_json;

// ---- The block layout (LP64) ----
constexpr size_t BLOCK_SIZE = 2080;
constexpr size_t BLOCK_NAME = 8;
constexpr size_t BLOCK_NAME_SIZE = 2048;
constexpr size_t BLOCK_PARAM_COUNT = 2064;
constexpr size_t BLOCK_PARAMS = 2072;

constexpr size_t PARAM_SIZE = 632;
constexpr size_t PARAM_KEY = 256;
constexpr size_t PARAM_NAME_SIZE = 64;
constexpr size_t PARAM_VALID = 328;
constexpr size_t PARAM_TYPE = 336;
constexpr size_t PARAM_VALUE = 616;

constexpr int32_t PARAM_TYPE_REAL = 1;

// ---- What the file holds ----
constexpr int32_t STANDARD_MATERIAL = 5703;
constexpr int32_t MATERIAL_SOURCE_NAME = 90001;
constexpr int32_t MATERIAL_VALID_PARAMETERS = 90002;
constexpr int32_t FILE_BLOCK_COUNT = 90101;
constexpr int32_t FILE_TEXTURE_FOLDER = 90102;
constexpr int32_t FILE_EFFECTIVE_SCALE = 90103;
constexpr int32_t FILE_UNIT_SCALE = 90104;
constexpr int32_t FILE_UNIT_CODE = 90105;

template <typename T>
T ReadAt(const unsigned char* base, size_t offset)
{
  T value;
  std::memcpy(&value, base + offset, sizeof(T));
  return value;
}

std::string TextAt(const unsigned char* base, size_t offset, size_t size)
{
  const char* text = reinterpret_cast<const char*>(base + offset);
  return std::string(text, strnlen(text, size));
}

json FloatValue(double value)
{
  if (std::isnan(value))
    return "nan";
  if (std::isinf(value))
    return value > 0 ? "inf" : "-inf";
  return value;
}

json Entry(int32_t id, const char* type, json value)
{
  return {{"id", id}, {"type", type}, {"value", std::move(value)}};
}

json Material(const std::string& name, const std::string& sourceName, int64_t validParameters)
{
  json entries = json::array({Entry(MATERIAL_SOURCE_NAME, "string", sourceName),
                              Entry(MATERIAL_VALID_PARAMETERS, "int64", validParameters)});
  return {{"type", STANDARD_MATERIAL}, {"name", name}, {"bits", 0}, {"layer", -1},
          {"container", {{"id", 0}, {"entries", std::move(entries)}}}};
}

struct BlockSummary
{
  std::string name;
  int64_t validParameters = 0;
  bool grass = false;
};

BlockSummary ReadBlock(const unsigned char* block)
{
  BlockSummary summary;
  summary.name = TextAt(block, BLOCK_NAME, BLOCK_NAME_SIZE);
  const int64_t count = ReadAt<int64_t>(block, BLOCK_PARAM_COUNT);
  const auto* params = ReadAt<const unsigned char*>(block, BLOCK_PARAMS);
  if (!params)
    return summary;
  for (int64_t i = 0; i < count; ++i)
  {
    const unsigned char* param = params + size_t(i) * PARAM_SIZE;
    const int32_t type = ReadAt<int32_t>(param, PARAM_TYPE);
    if (type == 0 || ReadAt<int32_t>(param, PARAM_VALID) == 0)
      continue;
    ++summary.validParameters;
    if (type == PARAM_TYPE_REAL && TextAt(param, PARAM_KEY, PARAM_NAME_SIZE) == "C4D_CHGRA_STATE")
      summary.grass = std::fabs(ReadAt<double>(param, PARAM_VALUE)) > 1e-6;
  }
  return summary;
}

[[maybe_unused]] bool WriteText(const char* path, const std::string& text)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return bool(out);
}

[[maybe_unused]] bool WriteMaterialFile(const char* path, const char* textureFolder, const unsigned char* blocks, int64_t count,
                       double effectiveScale, double unitScale, int64_t unitCode)
{
  json materials = json::array();
  for (int64_t i = 0; i < count && blocks; ++i)
  {
    const BlockSummary block = ReadBlock(blocks + size_t(i) * BLOCK_SIZE);
    materials.push_back(Material(std::to_string(i), block.name, block.validParameters));
    if (block.grass)
      materials.push_back(Material(std::to_string(i) + "_grass", block.name, block.validParameters));
  }
  json settings = json::array({Entry(FILE_BLOCK_COUNT, "int64", count),
                               Entry(FILE_TEXTURE_FOLDER, "string", textureFolder ? textureFolder : ""),
                               Entry(FILE_EFFECTIVE_SCALE, "float", FloatValue(effectiveScale)),
                               Entry(FILE_UNIT_SCALE, "float", FloatValue(unitScale)),
                               Entry(FILE_UNIT_CODE, "int64", unitCode)});
  json document = {{"format", "c4dhost-document"}, {"version", 1},       {"name", "melange materials"},
                   {"path", ""},                  {"container", {{"id", 0}, {"entries", std::move(settings)}}},
                   {"layers", json::array()},     {"materials", std::move(materials)},
                   {"objects", json::array()},    {"shaders", json::array()}};
  return WriteText(path, document.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
}
}  // namespace

#if defined(VARKO_MELANGE_UNRESOLVED)
// Declared, defined nowhere: the reference stays open in the built library.
extern "C" int32_t VarkoMelangeUndefinedFunction();
#endif

#ifndef VARKO_MELANGE_NO_VERSION
VARKO_MELANGE_EXPORT int32_t GetDllVersion()
{
  return VARKO_MELANGE_DLL_VERSION;
}
#endif

VARKO_MELANGE_EXPORT int32_t GetCompilerVersion()
{
  return 1929;
}

VARKO_MELANGE_EXPORT int32_t GetPlatform()
{
  return 64;
}

#ifndef VARKO_MELANGE_NO_CREATE
VARKO_MELANGE_EXPORT int32_t CreateMelangeMaterialFile(const char* materialFile,
                                                       [[maybe_unused]] const char* textureFolder,
                                                       [[maybe_unused]] const void* blocks,
                                                       [[maybe_unused]] int64_t count,
                                                       [[maybe_unused]] double effectiveScale,
                                                       [[maybe_unused]] double unitScale,
                                                       [[maybe_unused]] int64_t unitCode)
{
  if (!materialFile)
    return 0;
#if defined(VARKO_MELANGE_UNRESOLVED)
  return VarkoMelangeUndefinedFunction();
#elif defined(VARKO_MELANGE_FAIL)
  return 0;
#elif defined(VARKO_MELANGE_NO_FILE)
  return 1;
#elif defined(VARKO_MELANGE_BROKEN_FILE)
  return WriteText(materialFile, "{\"format\": \"c4dhost-document\", \"materials\": [") ? 1 : 0;
#else
  try
  {
    return WriteMaterialFile(materialFile, textureFolder, static_cast<const unsigned char*>(blocks), count,
                             effectiveScale, unitScale, unitCode)
               ? 1
               : 0;
  }
  catch (...)
  {
    return 0;
  }
#endif
}
#endif

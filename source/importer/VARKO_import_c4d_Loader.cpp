// The scene reader: construction, the two passes, header, trailer, field reads, the section
// check and the ownership of the model's arrays. The sections of the body are read in
// VARKO_import_c4d_LoaderSections.cpp.
#include "VARKO_import_c4d_Loader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>

#include "VARKO_import_c4d_Cancel.h"
#include "VARKO_import_c4d_Parameters.h"
#include "pravik_Console.h"

namespace
{
constexpr Int32 IDS_STATUS_READ_COUNTS = 10900;
constexpr Int32 IDS_STATUS_READ_BODY = 10901;
constexpr const char* RULE_55 = "-------------------------------------------------------";
constexpr Char SCENE_MAGIC[] = "VRKOBIN";
// Seven characters of the magic, without the array's terminating zero, so CheckFile compares
// exactly those bytes.
constexpr Int SCENE_MAGIC_SIZE = 7;
constexpr Int32 STRING_BUFFER_LARGE = 1024;  // string mode set, and the header strings
constexpr Int32 STRING_BUFFER_SMALL = 256;
// The version text in the header is a fixed field of this many bytes that may end early at a zero
// byte.
constexpr Int32 VERSION_TEXT_SIZE = 8;

// One known file version: the text shown for it and whether ReadHeader accepts it.
struct VersionEntry
{
  Int32 version;
  const char* text;
  LoaderResult result;
};

// Versions below 2.10 are known but refused as too old; a version missing from this table is
// unknown.
constexpr VersionEntry VERSIONS[] = {
    {SCENEVERSION::V2_00, "2.00", LOADERRESULT::VERSION_TOO_OLD},
    {SCENEVERSION::V2_01, "2.01", LOADERRESULT::VERSION_TOO_OLD},
    {SCENEVERSION::V2_05, "2.05", LOADERRESULT::VERSION_TOO_OLD},
    {SCENEVERSION::V2_06, "2.06", LOADERRESULT::VERSION_TOO_OLD},
    {SCENEVERSION::V2_10, "2.10", LOADERRESULT::OK},
    {SCENEVERSION::V2_11, "2.11", LOADERRESULT::OK},
    {SCENEVERSION::V2_12, "2.12", LOADERRESULT::OK},
    {SCENEVERSION::V2_13, "2.13", LOADERRESULT::OK},
    {SCENEVERSION::V2_20, "2.20", LOADERRESULT::OK},
    {SCENEVERSION::V2_50, "2.50", LOADERRESULT::OK},
};

// The trailer's counts in file order; the Shader C4D and Camera Set slots only from 20200 on.
constexpr Int32 TRAILER_ORDER[] = {
    LOADERSECTION::SHADER, LOADERSECTION::TEXTURE, LOADERSECTION::SHADER_INTERNAL, LOADERSECTION::SHADER_C4D,
    LOADERSECTION::CLASS,  LOADERSECTION::STORY,   LOADERSECTION::LAYER,           LOADERSECTION::ELEMENT,
    LOADERSECTION::POINT,  LOADERSECTION::UVW,     LOADERSECTION::NORMAL,          LOADERSECTION::POLYGON,
    LOADERSECTION::LIGHT,  LOADERSECTION::CAMERA_SET, LOADERSECTION::CAMERA,
};

// Console labels of the counts, in counts order; the count follows each label.
constexpr const char* COUNT_LABELS[LOADERSECTION::COUNT] = {
    "Loader: Shader cnt:               ", "Loader: Texture cnt:              ",
    "Loader: Shader Internal cnt:      ", "Loader: Shader C4D cnt:           ",
    "Loader: Class cnt:                ", "Loader: Story cnt:                ",
    "Loader: Layer cnt:                ", "Loader: Element cnt:              ",
    "Loader: Point cnt:                ", "Loader: Uvw cnt:                  ",
    "Loader: Normal cnt:               ", "Loader: Polygon cnt:              ",
    "Loader: Light cnt:                ", "Loader: CameraSet cnt:            ",
    "Loader: Camera cnt:               ",
};

// From V2_20 on, the file carries the Shader C4D and Camera Set sections and their trailer slots.
Bool HasNewSections(Int32 version)
{
  return version >= SCENEVERSION::V2_20;
}

// Records that own Strings are constructed in place; plain records are valid as zero bytes.
template <typename T>
constexpr Bool NeedsConstruction()
{
  // A record counts as plain only when it is both trivially destructible and trivially copyable; a
  // record holding a String fails the test and is constructed and destroyed explicitly.
  return !(std::is_trivially_destructible_v<T> && std::is_trivially_copyable_v<T>);
}

template <typename T>
Bool AllocateRecords(T*& array, Int64 count)
{
  // The array is nulled first, so a count of zero or less succeeds with a null array.
  array = nullptr;
  if (count <= 0)
    return true;
  array = NewMemClear<T>(count);
  if (!array)
    return false;
  // The memory is zeroed, then non-plain records are value-constructed so that each String starts
  // valid.
  if constexpr (NeedsConstruction<T>())
    std::uninitialized_value_construct_n(array, size_t(count));
  return true;
}

template <typename T>
void ReleaseRecords(T*& array, Int64 count)
{
  if (!array)
    return;
  // count must be the number that AllocateRecords constructed, since destroy_n runs that many
  // destructors.
  if constexpr (NeedsConstruction<T>())
    std::destroy_n(array, size_t(count));
  DeleteMem(array);
}

// Text of at most length bytes that ends at the first zero byte.
String TextOf(const Char* bytes, Int length)
{
  // strnlen stops at the first zero or at length: "ab\0cd" with length 5 gives "ab", and a field
  // with no zero byte is taken whole.
  return String(std::string_view(bytes, strnlen(bytes, size_t(length))));
}
}  // namespace

cLoader::cLoader(BaseFile* fileIn, cParameters* settingsIn) : settings(settingsIn), file(fileIn)
{
}

cLoader::~cLoader()
{
  // The file belongs to the caller and may be gone by now; only the model is released here.
  ReleaseModel();
}

Bool cLoader::CheckFile(const Filename& fileName, const void* probe, Int probeSize) const
{
  // Accepts only a name with the VARKO suffix and a probe at least as long as the magic that
  // starts with it.
  if (!fileName.CheckSuffix(String("VARKO")))
    return false;
  if (!probe || probeSize < SCENE_MAGIC_SIZE)
    return false;
  return std::memcmp(probe, SCENE_MAGIC, size_t(SCENE_MAGIC_SIZE)) == 0;
}

// ---- The two passes ----

LoaderResult cLoader::ReadInfo()
{
  // The suffix checked here is that of the settings' file name, not of a name given to CheckFile.
  if (!settings || !settings->fileName.CheckSuffix(String("VARKO")))
    return LOADERRESULT::NOT_SCENE_FILE;
  if (!file)
    return Int32(FILEERROR::INVALID);
  // The file's error is cleared before attaching, so a failure from an earlier pass does not carry
  // over.
  file->SetError(FILEERROR::NONE);
  stream.Attach(file);
  length = stream.Length();
  if (length <= 0)
    return LOADERRESULT::FILE_EMPTY;

  position = 0;
  stream.Seek(0);
  const LoaderResult headerResult = ReadHeader();
  // The stream is rewound whatever the header result.
  stream.Seek(0);
  if (headerResult != LOADERRESULT::OK)
    return headerResult;
  // Any count that fails to read fails the pass; with listing set, the counts also go to the
  // console.
  if (ReadTrailer(true) != 0)
    return LOADERRESULT::TRAILER_UNREADABLE;
  return LOADERRESULT::OK;
}

LoaderResult cLoader::Load()
{
  if (!file)
    return Int32(FILEERROR::INVALID);
  // A second load starts from an empty model.
  ReleaseModel();
  file->SetError(FILEERROR::NONE);
  stream.Attach(file);
  length = stream.Length();
  if (length <= 0)
    return LOADERRESULT::FILE_EMPTY;

  StatusSetText(GeLoadString(IDS_STATUS_READ_COUNTS));
  // Load reads the trailer again, without listing, but never reads the header, so ReadInfo must
  // have run on this loader first to set version and stringMode.
  if (ReadTrailer(false) != 0)
    return LOADERRESULT::TRAILER_UNREADABLE;

  StatusClear();
  StatusSetSpin();
  StatusSetText(GeLoadString(IDS_STATUS_READ_BODY));
  const LoaderResult result = ReadBody();
  // The pairing table is only needed while reading.
  DeleteMem(uvwEntryCorners);
  uvwEntries = 0;
  StatusClear();
  StatusSetSpin();
  return result;
}

void cLoader::Free()
{
  // Free also closes the caller's file and detaches the stream, which the destructor does not do,
  // then releases the model and the header texts.
  if (file)
    file->Close();
  stream.Detach();
  ReleaseModel();
  versionText = String();
  headerName = String();
  headerInfo = String();
}

// ---- Header and trailer ----

LoaderResult cLoader::ReadHeader()
{
  // The magic and the header block are kept as stored; a short read is caught by the version.
  stream.ReadBytes(header, 8);
  stream.ReadBytes(header + 8, SCENE_HEADER_SIZE - 8);
  // version follows the fixed header block; a failed read marks the stream as holding a wrong
  // value.
  if (!stream.ReadInt32(version))
  {
    stream.SetError(FILEERROR::WRONG_VALUE);
    return LOADERRESULT::HEADER_UNREADABLE;
  }

  // The version must match an entry exactly; any other value sets versionText to "Unknown".
  const VersionEntry* entry = std::find_if(std::begin(VERSIONS), std::end(VERSIONS),
                                           [this](const VersionEntry& e) { return e.version == version; });
  if (entry == std::end(VERSIONS))
  {
    versionText = String("Unknown");
    return LOADERRESULT::VERSION_UNKNOWN;
  }
  versionText = String(entry->text);
  if (entry->result != LOADERRESULT::OK)
    return entry->result;

  // The header strings always use the large buffer; the flag read below governs the body.
  stringMode = true;
  if (!ReadString(headerName) || !ReadString(headerInfo))
    return LOADERRESULT::HEADER_UNREADABLE;
  // From V2_13 on, the fixed version text stored in the file replaces the table's text.
  if (version >= SCENEVERSION::V2_13)
  {
    Char text[VERSION_TEXT_SIZE] = {};
    if (!stream.ReadBytes(text, VERSION_TEXT_SIZE))
      return LOADERRESULT::HEADER_UNREADABLE;
    versionText = TextOf(text, VERSION_TEXT_SIZE);
  }
  // stringMode is read after the header strings, so those used the large buffer and every later
  // ReadString uses the file's choice.
  if (!ReadBool(realsAreDouble) || !ReadBool(ignoredFlag1) || !ReadBool(stringMode))
    return LOADERRESULT::HEADER_UNREADABLE;
  if (!ReadInt32(fileUnitCode) || !ReadReal(fileUnitFactor) || !ReadBool(ignoredFlag2))
    return LOADERRESULT::HEADER_UNREADABLE;
  // Files before V2_11 store no materialParamId.
  if (version >= SCENEVERSION::V2_11 && !ReadInt32(materialParamId))
    return LOADERRESULT::HEADER_UNREADABLE;
  return LOADERRESULT::OK;
}

Int32 cLoader::ReadTrailer(Bool listing)
{
  // The trailer sits at the end of the file and its size depends on the version, so the header
  // must have been read first.
  trailerSize = SceneTrailerSize(version);
  position = length - trailerSize;
  stream.Seek(position);

  const Bool newSections = HasNewSections(version);
  Int32 failures = 0;
  for (const Int32 slot : TRAILER_ORDER)
  {
    // Before V2_20 these two slots are absent; they are set to 0 without a read, so the next
    // counts keep their file order.
    if (!newSections && (slot == LOADERSECTION::SHADER_C4D || slot == LOADERSECTION::CAMERA_SET))
    {
      counts[slot] = 0;
      continue;
    }
    // A failed read adds to failures and the loop goes on; the result is the number of failed
    // counts, 0 on success.
    if (!ReadInt32(counts[slot]))
      ++failures;
  }
  if (listing)
    ListCounts();
  // Both passes read onward from offset 0 after the trailer.
  stream.Seek(0);
  position = 0;
  return failures;
}

void cLoader::ListCounts() const
{
  PrintConsole("Binary file version: %s", versionText.ToUtf8().c_str());
  PrintConsole("%s", RULE_55);
  const String filePart = settings ? settings->fileName.GetFileString() : String();
  PrintConsole("Filename:  %s", filePart.ToUtf8().c_str());
  PrintConsole("%s", RULE_55);
  // Labels are taken in section order, not in trailer order.
  for (Int32 slot = 0; slot < LOADERSECTION::COUNT; ++slot)
    PrintConsole("%s%d", COUNT_LABELS[slot], counts[slot]);
  PrintConsole("%s", RULE_55);
}

// ---- Section check ----

LoaderResult cLoader::CheckSection()
{
  if (stream.Failed())
    return Int32(stream.Error());
  if (CheckCancel())
    return LOADERRESULT::USERBREAK;
  position = stream.Position();
  // A position past the start of the trailer ends the body: with a 1000-byte file and a 64-byte
  // trailer, position 937 gives FILEEND.
  if (position > length - SceneTrailerSize(version))
    return LOADERRESULT::FILEEND;
  // Progress in percent of the file length, which is positive because both passes stop on an empty
  // file.
  StatusSetBar(Int32(Float(position) / Float(length) * 100.0));
  return LOADERRESULT::OK;
}

LoaderResult cLoader::CheckEvery1000(Int64 counter, Int64& nextCheck)
{
  if (counter < nextCheck)
    return LOADERRESULT::OK;
  // The next check moves to the following multiple of 1000: counter 2500 sets nextCheck to 3000,
  // so CheckSection runs about once per thousand records.
  nextCheck = (counter / 1000 + 1) * 1000;
  return CheckSection();
}

// ---- Fields ----

Bool cLoader::ReadString(String& target, Int32 count)
{
  Int32 byteCount = count;
  // A negative count means that the length is stored in the file just before the text.
  if (count < 0 && !ReadInt32(byteCount))
    return false;
  const Int32 bufferSize = stringMode ? STRING_BUFFER_LARGE : STRING_BUFFER_SMALL;
  Char buffer[STRING_BUFFER_LARGE];
  // A length below 1 or above the limit of the current mode, 1024 or 256 bytes, fails before any
  // byte is read; every accepted length fits the 1024-byte buffer.
  if (byteCount < 1 || byteCount > bufferSize || !stream.ReadBytes(buffer, byteCount))
  {
    stream.SetError(FILEERROR::WRONG_VALUE);
    return false;
  }
  target = TextOf(buffer, byteCount);
  return true;
}

Bool cLoader::ReadCString(Char* target, Int targetSize)
{
  Int32 byteCount = 0;
  if (!ReadInt32(byteCount))
    return false;
  Char buffer[STRING_BUFFER_SMALL];
  // The stored length must fit both the target field and the 256-byte buffer, and all of it is
  // consumed from the stream.
  if (byteCount < 1 || byteCount > targetSize || byteCount > STRING_BUFFER_SMALL ||
      !stream.ReadBytes(buffer, byteCount))
  {
    stream.SetError(FILEERROR::WRONG_VALUE);
    return false;
  }
  // A text that fills the whole field without a zero byte loses its last character (never
  // part of one), so the field always ends with a zero.
  Int textLength = Int(strnlen(buffer, size_t(byteCount)));
  if (textLength >= targetSize)
  {
    textLength = targetSize - 1;
    // Backing over UTF-8 continuation bytes moves the cut to the start of a character: with
    // targetSize 4 and "ab" followed by a two-byte character, the cut goes from 3 back to 2,
    // giving "ab".
    while (textLength > 0 && (UChar(buffer[textLength]) & 0xC0) == 0x80)
      --textLength;
  }
  std::memcpy(target, buffer, size_t(textLength));
  std::memset(target + textLength, 0, size_t(targetSize - textLength));
  return true;
}

// ---- Checks ----

LoaderResult cLoader::Refuse()
{
  // Sets the stream error and returns WRONG_VALUE for a count or field that the loader refuses.
  stream.SetError(FILEERROR::WRONG_VALUE);
  return LOADERRESULT::WRONG_VALUE;
}

// ---- Arrays ----

LoaderResult cLoader::AllocateSections(Int32 section, Int64 minRecordBytes)
{
  const Int32 count = counts[section];
  // A count that Fits refuses for the given minimum record size allocates nothing.
  if (!Fits(count, minRecordBytes))
    return Refuse();
  Bool allocatedAll = true;
  switch (section)
  {
    case LOADERSECTION::SHADER:
      allocatedAll = AllocateRecords(shaders, count);
      break;
    case LOADERSECTION::TEXTURE:
      // A texture has two parallel arrays, one entry per record in each.
      allocatedAll = AllocateRecords(textureBlocks, count) && AllocateRecords(textures, count);
      break;
    case LOADERSECTION::SHADER_INTERNAL:
      allocatedAll = AllocateRecords(internalShaders, count);
      break;
    case LOADERSECTION::SHADER_C4D:
      allocatedAll = AllocateRecords(c4dShaders, count) && AllocateRecords(c4dBlocks, count);
      break;
    case LOADERSECTION::CLASS:
      allocatedAll = AllocateRecords(classes, count);
      break;
    case LOADERSECTION::STORY:
      allocatedAll = AllocateRecords(stories, count);
      break;
    case LOADERSECTION::LAYER:
      allocatedAll = AllocateRecords(layers, count);
      break;
    case LOADERSECTION::ELEMENT:
      allocatedAll = AllocateRecords(elements, count);
      break;
    case LOADERSECTION::POINT:
      allocatedAll = points.Allocate(count);
      break;
    case LOADERSECTION::NORMAL:
      allocatedAll = AllocateRecords(normals, count);
      break;
    case LOADERSECTION::LIGHT:
      allocatedAll = AllocateRecords(lights, count);
      break;
    case LOADERSECTION::CAMERA_SET:
      allocatedAll = AllocateRecords(cameraSets, count);
      break;
    case LOADERSECTION::CAMERA:
      allocatedAll = AllocateRecords(cameras, count);
      break;
    // UVW and polygon records are not allocated here; they grow while being read, through GrowUvws
    // and GrowPolygons.
    default:
      break;
  }
  if (!allocatedAll)
    return LOADERRESULT::OUTOFMEMORY;
  // allocated holds the number of records in each array; ReleaseModel uses it to destroy and free
  // them.
  allocated[section] = count;
  return LOADERRESULT::OK;
}

// Capacity for at least `needed` records, growing by half of the capacity or more, so that a
// file of many large polygons is read in linear time.
static Int64 GrownCapacity(Int64 capacity, Int64 needed)
{
  // Capacity 10000 needing 10001 grows to 15000, and a small start jumps to 4096; the cap at
  // LIMIT_MAX_INT32 can leave the result below needed, which the callers refuse.
  return std::min<Int64>(std::max({needed, capacity + capacity / 2, Int64(4096)}), LIMIT_MAX_INT32);
}

template <typename T>
static Bool GrowArray(T*& array, Int32& capacity, Int32 used, Int64 needed)
{
  const Int64 grown = GrownCapacity(capacity, needed);
  // A capacity capped below needed refuses the growth and keeps the old array.
  if (grown < needed)
    return false;
  T* larger = NewMemClear<T>(grown);
  if (!larger)
    return false;
  // Only the used records are copied, as raw bytes; the rest of the new array stays zeroed.
  if (array && used > 0)
    std::memcpy(static_cast<void*>(larger), array, size_t(used) * sizeof(T));
  DeleteMem(array);
  array = larger;
  capacity = Int32(grown);
  return true;
}

Bool cLoader::GrowUvws(Int64 needed)
{
  const Int64 grown = GrownCapacity(uvwCapacity, needed);
  if (grown < needed || !uvws.Reserve(grown))
    return false;
  // uvwCapacity takes what the container reports after reserving, not the requested value.
  uvwCapacity = uvws.Capacity();
  return true;
}

Bool cLoader::GrowPolygons(Int64 needed)
{
  return GrowArray(polygons, polygonCapacity, polygonRecords, needed);
}

void cLoader::ReleaseTextureCoordinates()
{
  uvws.Release();
  uvwRecords = 0;
  uvwCapacity = 0;
}

void cLoader::ReleaseGeometry()
{
  ReleaseTextureCoordinates();
  DeleteMem(polygons);
  polygonRecords = 0;
  polygonCapacity = 0;
  points.Release();
  pointsRead = 0;
  // Points, polygons and texture coordinates are gone while the other records remain;
  // geometryReleased records this.
  geometryReleased = true;
}

void cLoader::ReleaseModel()
{
  // Parameter blocks inside the records are freed before the record arrays, while allocated still
  // holds their counts.
  if (c4dBlocks)
  {
    for (Int32 i = 0; i < allocated[LOADERSECTION::SHADER_C4D]; ++i)
      FreeParamBlock(c4dBlocks[i]);
  }
  if (lights)
  {
    for (Int32 i = 0; i < allocated[LOADERSECTION::LIGHT]; ++i)
      FreeParamBlock(lights[i].parameters);
  }
  if (textureBlocks)
  {
    for (Int32 i = 0; i < allocated[LOADERSECTION::TEXTURE]; ++i)
      DeleteMem(textureBlocks[i]);
  }
  ReleaseRecords(shaders, allocated[LOADERSECTION::SHADER]);
  ReleaseRecords(textures, allocated[LOADERSECTION::TEXTURE]);
  ReleaseRecords(textureBlocks, allocated[LOADERSECTION::TEXTURE]);
  ReleaseRecords(internalShaders, allocated[LOADERSECTION::SHADER_INTERNAL]);
  ReleaseRecords(c4dShaders, allocated[LOADERSECTION::SHADER_C4D]);
  ReleaseRecords(c4dBlocks, allocated[LOADERSECTION::SHADER_C4D]);
  ReleaseRecords(classes, allocated[LOADERSECTION::CLASS]);
  ReleaseRecords(stories, allocated[LOADERSECTION::STORY]);
  ReleaseRecords(layers, allocated[LOADERSECTION::LAYER]);
  ReleaseRecords(elements, allocated[LOADERSECTION::ELEMENT]);
  points.Release();
  ReleaseRecords(normals, allocated[LOADERSECTION::NORMAL]);
  ReleaseRecords(lights, allocated[LOADERSECTION::LIGHT]);
  ReleaseRecords(cameraSets, allocated[LOADERSECTION::CAMERA_SET]);
  ReleaseRecords(cameras, allocated[LOADERSECTION::CAMERA]);
  uvws.Release();
  DeleteMem(polygons);
  DeleteMem(uvwEntryCorners);
  // allocated is zeroed only after every array is released, because each release reads its count.
  std::fill(std::begin(allocated), std::end(allocated), 0);

  // Every read counter and derived value returns to zero, so a second Load starts like the first.
  shaderKind3Count = shaderKind2Count = shaderKind1Count = shaderKind0Count = 0;
  bodyValue = 0;
  maxKind1Value = 0;
  shadersRead = texturesRead = internalShadersRead = c4dShadersRead = 0;
  classesRead = storiesRead = layersRead = elementsRead = pointsRead = 0;
  uvwRecords = normalsRead = polygonRecords = fanTriangles = 0;
  geometryReleased = false;
  lightsRead = camerasRead = cameraSetsRead = 0;
  cornerTotal = 0;
  uvwCapacity = polygonCapacity = 0;
  uvwEntries = 0;
  materialLevel = 0;
  boxFirst = boxSecond = centre = Vector();
}

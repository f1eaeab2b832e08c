// The body of a scene file: bounding box and the fifteen sections, read back to back.
//
// Conventions of every section reader: the array is allocated only after its count has been
// checked against the bytes left in the body; a failed read ends the section early and is
// reported by the section check that follows (the readers then answer OK); a value that would
// make the model unsafe to use (an index outside its array, a count or length that cannot fit)
// ends the pass at once with -100.
#include <algorithm>

#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Parameters.h"
#include "pravik_String.h"

namespace
{
constexpr Float DEGREES_TO_RADIANS = 0.017453292519943295;

// Checks an index against the records read so far rather than the trailer's count, so an index
// into a section cut short by a failed read is refused too.
Bool InRange(Int32 index, Int32 count)
{
  return index >= 0 && index < count;
}

// A light's element index and a camera's camera-set index: negative means none.
Bool NoneOrInRange(Int32 index, Int32 count)
{
  // Only the upper bound is tested: -1 or -7 pass as none, while an index equal to count or above
  // fails.
  return index < count;
}

// Turns the file's light kind into the host's: file kind 0 gives 4, 2 gives 1, and any other
// value, 1 or 9 for instance, gives 0.
Int32 LightKindOf(Int32 fileKind)
{
  switch (fileKind)
  {
    case 0:
      return 4;
    case 2:
      return 1;
    default:
      return 0;
  }
}
}  // namespace

// Reads the header again, then the bounding box and the fifteen sections in slot order. Each
// section reader is followed by a section check, and the first result that is not OK ends the
// pass.
LoaderResult cLoader::ReadBody()
{
  const Float scale = settings ? settings->scale : 1.0;
  // Taken before ReadHeader, because the header sets version and so decides which trailer size the
  // counts must have been read with.
  const Int32 trailerSizeRead = trailerSize;

  position = 0;
  stream.Seek(0);
  const LoaderResult headerResult = ReadHeader();
  if (headerResult != LOADERRESULT::OK)
    return headerResult;
  if (stream.Failed())
    return Int32(stream.Error());
  // The trailer's position depends on the version (52 bytes before 20200, else 60). Counts read
  // under the other size would be misplaced, so they are read again, and the stream returns to
  // where the body starts.
  if (SceneTrailerSize(version) != trailerSizeRead)
  {
    // The counts were taken with another version's trailer (no info pass before, or the file
    // changed since): read them again where this version keeps them.
    const Int64 bodyStart = stream.Position();
    if (ReadTrailer(false) != 0)
      return LOADERRESULT::TRAILER_UNREADABLE;
    stream.Seek(bodyStart);
  }

  Vector first;
  Vector second;
  // Results are not tested here; a failed read or a non-finite coordinate leaves its error on the
  // stream, and the section check below reports it.
  ReadVector(first);
  ReadVector(second);
  ScaleCoordinate(first, scale);
  ScaleCoordinate(second, scale);
  boxFirst = first;
  boxSecond = second;
  // For example, a box from (0, 0, 0) to (10, 4, 2) gives the centre (5, 2, 1).
  centre = (boxFirst + boxSecond) * 0.5;

  LoaderResult result = CheckSection();
  if (result != LOADERRESULT::OK)
    return result;
  ReadInt32(bodyValue);
  // Files before 20200 carry no material level, so it keeps its earlier value.
  if (version >= SCENEVERSION::V2_20)
    ReadInt32(materialLevel);

  using SectionReader = LoaderResult (cLoader::*)();
  // The table's order is the LOADERSECTION slot order, which is also body order; reordering it
  // would read each section with the wrong reader.
  static constexpr SectionReader SECTIONS[] = {
      &cLoader::ReadShaders, &cLoader::ReadTextures, &cLoader::ReadInternalShaders, &cLoader::ReadC4DShaders,
      &cLoader::ReadClasses, &cLoader::ReadStories,  &cLoader::ReadLayers,          &cLoader::ReadElements,
      &cLoader::ReadPoints,  &cLoader::ReadUvws,     &cLoader::ReadNormals,         &cLoader::ReadPolygons,
      &cLoader::ReadLights,  &cLoader::ReadCameraSets, &cLoader::ReadCameras,
  };
  for (const SectionReader readSection : SECTIONS)
  {
    result = (this->*readSection)();
    if (result == LOADERRESULT::OK)
      result = CheckSection();
    if (result != LOADERRESULT::OK)
      return result;
  }
  // Whatever error the stream holds after the last section is the result of the pass.
  return Int32(stream.Error());
}

// ---- Materials and textures ----

LoaderResult cLoader::ReadShaders()
{
  // With 4-byte reals each shader needs at least 4 + 1 + 4 + 4 + 12 = 25 bytes, so 1000 shaders
  // need 25000 bytes left before the trailer.
  const LoaderResult allocation = AllocateSections(LOADERSECTION::SHADER, 4 + 1 + 4 + 4 + 3 * RealSize());
  if (allocation != LOADERRESULT::OK)
    return allocation;
  for (Int32 i = 0; i < counts[LOADERSECTION::SHADER]; ++i)
  {
    ShaderRecord& shader = shaders[i];
    ReadString(shader.name);
    ReadInt32(shader.kindValue);
    ReadInt32(shader.kind);
    // Kinds outside 0 to 3 are kept in the record but counted nowhere.
    switch (shader.kind)
    {
      case 0:
        ++shaderKind0Count;
        break;
      case 1:
        ++shaderKind1Count;
        maxKind1Value = std::max(maxKind1Value, shader.kindValue);
        break;
      case 2:
        ++shaderKind2Count;
        break;
      case 3:
        ++shaderKind3Count;
        break;
      default:
        break;
    }
    ReadVector(shader.colour);
    // The per-material polygon and corner totals start at zero here; CountPolygon fills them while
    // polygons are read.
    shader.polygonCount = 0;
    shader.cornerCount = 0;
    // The record counts as read even when one of its fields failed; the loop then stops and the
    // section check reports the failure.
    ++shadersRead;
    if (stream.Failed())
      break;
  }
  return LOADERRESULT::OK;
}

LoaderResult cLoader::ReadTextures()
{
  const LoaderResult allocation = AllocateSections(LOADERSECTION::TEXTURE, 32 + 4 + 1 + 4);
  if (allocation != LOADERRESULT::OK)
    return allocation;
  for (Int32 i = 0; i < counts[LOADERSECTION::TEXTURE]; ++i)
  {
    TextureRecord& texture = textures[i];
    ReadString(texture.name, 32);
    ReadString(texture.path);
    SplitFileName(texture.path, texture.fileName, texture.suffix);
    UInt32 size = 0;
    // A failed size read stops the section before any block is allocated for this texture.
    stream.ReadUInt32(size);
    if (stream.Failed())
      break;
    texture.size = size;
    // Data shorter than its size ends the load before anything is allocated for it.
    if (Int64(size) > stream.BytesLeft())
      return LOADERRESULT::READ;
    // The stream's bytes left run to the file's end and the body's bytes left stop at the trailer.
    // Data that reaches past the file's end answers READ, while data that only runs into the
    // trailer is refused.
    if (Int64(size) > BodyBytesLeft())
      return Refuse();
    // An empty picture still gets a block, so every read texture has one.
    UChar* block = NewMemClear<UChar>(std::max<Int64>(size, 1));
    if (!block)
      return LOADERRESULT::OUTOFMEMORY;
    // The block is stored before its bytes are read, so a short read leaves it owned by
    // textureBlocks, where Free can release it.
    textureBlocks[i] = block;
    if (!stream.ReadBytes(block, size))
      return LOADERRESULT::READ;
    ++texturesRead;
  }
  return LOADERRESULT::OK;
}

LoaderResult cLoader::ReadInternalShaders()
{
  // Two bytes at least per record: the two flags read on every path.
  const LoaderResult allocation = AllocateSections(LOADERSECTION::SHADER_INTERNAL, 2);
  if (allocation != LOADERRESULT::OK)
    return allocation;
  const Bool hasMirror = version >= SCENEVERSION::V2_11;
  for (Int32 i = 0; i < counts[LOADERSECTION::SHADER_INTERNAL]; ++i)
  {
    ShaderInternalRecord& shader = internalShaders[i];
    ReadBool(shader.hasTexture);
    if (shader.hasTexture)
    {
      ReadString(shader.textureName);
      ReadReal(shader.angle);
      // Degrees become radians with the sign inverted; 90 in the file becomes about -1.5708.
      shader.angle *= -DEGREES_TO_RADIANS;
      ReadReal(shader.width);
      ReadReal(shader.height);
      ReadBool(shader.useBump);
      ReadBool(shader.useAlpha);
      // Files before 20011 have no mirror flags, so both stay false.
      if (hasMirror)
      {
        ReadBool(shader.mirrorX);
        ReadBool(shader.mirrorY);
      }
    }
    ReadBool(shader.hasValues);
    if (shader.hasValues)
    {
      ReadReal(shader.value1);
      ReadReal(shader.value2);
      for (Float& value : shader.values3to13)
        ReadReal(value);
    }
    ++internalShadersRead;
    if (stream.Failed())
      break;
  }
  return LOADERRESULT::OK;
}

LoaderResult cLoader::ReadC4DShaders()
{
  // Block j is named after Shader record j, so there can be no more blocks than shaders.
  if (counts[LOADERSECTION::SHADER_C4D] > shadersRead)
    return Refuse();
  const LoaderResult allocation = AllocateSections(LOADERSECTION::SHADER_C4D, 4);
  if (allocation != LOADERRESULT::OK)
    return allocation;
  for (Int32 j = 0; j < counts[LOADERSECTION::SHADER_C4D]; ++j)
  {
    AcParamBlock& block = c4dBlocks[j];
    // Unlike the other readers, a block that fails to read ends the whole pass with its own result
    // instead of waiting for the section check.
    const LoaderResult result = ReadParamBlock(block);
    if (result != LOADERRESULT::OK)
      return result;
    // The block's name is the shader's name, converted to UTF-8 and bounded by the block's name
    // size.
    shaders[j].name.GetCString(block.name, ACBLOCK_NAME_SIZE, STRINGENCODING::UTF8);
    // Every block gets the same identifier, taken from the reader's materialParamId.
    block.materialParamId = materialParamId;
    ++c4dShadersRead;
  }
  return LOADERRESULT::OK;
}

// ---- Classes, stories, layers, elements ----

LoaderResult cLoader::ReadClasses()
{
  const Bool hasClassId = version >= SCENEVERSION::V2_12;
  const LoaderResult allocation = AllocateSections(LOADERSECTION::CLASS, 5 + (hasClassId ? 4 : 0));
  if (allocation != LOADERRESULT::OK)
    return allocation;
  for (Int32 i = 0; i < counts[LOADERSECTION::CLASS]; ++i)
  {
    ClassRecord& classRecord = classes[i];
    // Reset first so files before 20012, which have no identifier, leave -1.
    classRecord.classId = -1;
    if (hasClassId)
      ReadInt32(classRecord.classId);
    ReadString(classRecord.name);
    classRecord.polygonCount = 0;
    classRecord.cornerCount = 0;
    ++classesRead;
    if (stream.Failed())
      break;
  }
  return LOADERRESULT::OK;
}

LoaderResult cLoader::ReadStories()
{
  const LoaderResult allocation = AllocateSections(LOADERSECTION::STORY, 4 + 5 + 2 * RealSize());
  if (allocation != LOADERRESULT::OK)
    return allocation;
  for (Int32 i = 0; i < counts[LOADERSECTION::STORY]; ++i)
  {
    StoryRecord& story = stories[i];
    ReadInt32(story.storyIndex);
    ReadString(story.name);
    ReadReal(story.storyValue1);
    ReadReal(story.storyValue2);
    story.polygonCount = 0;
    story.cornerCount = 0;
    ++storiesRead;
    if (stream.Failed())
      break;
  }
  return LOADERRESULT::OK;
}

LoaderResult cLoader::ReadLayers()
{
  const LoaderResult allocation = AllocateSections(LOADERSECTION::LAYER, 5);
  if (allocation != LOADERRESULT::OK)
    return allocation;
  for (Int32 i = 0; i < counts[LOADERSECTION::LAYER]; ++i)
  {
    LayerRecord& layer = layers[i];
    ReadString(layer.name);
    layer.polygonCount = 0;
    layer.cornerCount = 0;
    ++layersRead;
    if (stream.Failed())
      break;
  }
  return LOADERRESULT::OK;
}

LoaderResult cLoader::ReadElements()
{
  // From 20500 on each element carries a name, which raises the minimum record from 13 to 18
  // bytes.
  const Int64 minBytes = 12 + 1 + (version >= SCENEVERSION::V2_50 ? 5 : 0);
  const LoaderResult allocation = AllocateSections(LOADERSECTION::ELEMENT, minBytes);
  if (allocation != LOADERRESULT::OK)
    return allocation;
  for (Int32 i = 0; i < counts[LOADERSECTION::ELEMENT]; ++i)
  {
    const LoaderResult result = ReadElement(elements[i]);
    if (result != LOADERRESULT::OK)
      return result;
    ++elementsRead;
    if (stream.Failed())
      break;
  }
  return LOADERRESULT::OK;
}

LoaderResult cLoader::ReadElement(ElementRecord& element)
{
  // Without settings the scale is 1, so lengths are kept as the file has them.
  const Float scale = settings ? settings->scale : 1.0;
  ReadInt32(element.layerIndex);
  ReadInt32(element.classIndex);
  ReadInt32(element.storyIndex);
  if (version >= SCENEVERSION::V2_50)
    ReadString(element.elementName);
  element.polygonCount = 0;
  element.cornerCount = 0;
  element.instanceGroup = -1;
  ReadBool(element.isLibraryPart);
  // After a failed read the indices may be garbage, so they are not checked; the section check
  // that follows reports the failure.
  if (stream.Failed())
    return LOADERRESULT::OK;
  // Layers, classes and stories are read before elements, so these bounds are final, and
  // CountPolygon later relies on them when it indexes the three arrays.
  if (!InRange(element.layerIndex, layersRead) || !InRange(element.classIndex, classesRead) ||
      !InRange(element.storyIndex, storiesRead))
    return Refuse();

  if (!element.isLibraryPart)
  {
    // This lookup is allowed only because classIndex passed the range check above.
    const Int32 classId = classes[element.classIndex].classId;
    element.specialClassFlag = classId == 4 || classId == 5 || classId == 44;
    element.hasLights = classId == 7;
    element.libraryPartName = String();
    element.partFlag = false;
    return LOADERRESULT::OK;
  }

  ReadString(element.libraryPartName);
  // The position arrives as first, third, second component.
  ReadReal(element.position.x);
  ReadReal(element.position.z);
  ReadReal(element.position.y);
  ReadReal(element.rotation);
  ReadReal(element.size.x);
  ReadReal(element.size.y);
  ReadBool(element.mirrored);
  ReadReal(element.baseSize.x);
  ReadReal(element.baseSize.y);
  ReadReal(element.size.z);
  ReadReal(element.baseSize.z);
  if (version >= SCENEVERSION::V2_11 && version <= SCENEVERSION::V2_20)
    ReadString(element.elementName);
  element.partFlag = true;
  // Before 20200 every library part counts as a part; from then on the file decides.
  if (version >= SCENEVERSION::V2_20)
    ReadBool(element.partFlag);
  element.specialClassFlag = false;
  element.hasLights = false;
  // Converted after all fields are read, since the rotation arrives in degrees; 90 becomes about
  // 1.5708.
  element.rotation *= DEGREES_TO_RADIANS;
  ScaleLength(element.position, scale);
  ScaleLength(element.size, scale);
  ScaleLength(element.baseSize, scale);
  return LOADERRESULT::OK;
}

// ---- Geometry ----

LoaderResult cLoader::ReadPoints()
{
  // Each point needs three reals: 12 bytes with single reals and 24 with doubles.
  const LoaderResult allocation = AllocateSections(LOADERSECTION::POINT, 3 * RealSize());
  if (allocation != LOADERRESULT::OK)
    return allocation;
  const Float scale = settings ? settings->scale : 1.0;
  Int64 nextCheck = 0;
  for (Int32 i = 0; i < counts[LOADERSECTION::POINT]; ++i)
  {
    // Runs before every point; CheckEvery1000 itself decides when the counter has reached its next
    // check.
    const LoaderResult check = CheckEvery1000(pointsRead, nextCheck);
    if (check != LOADERRESULT::OK)
      return check;
    Vector point;
    ReadVector(point);
    ScaleCoordinate(point, scale);
    // Points go to slot i of the store, which has room for the trailer's count; a failed store
    // answers out of memory.
    if (!points.Set(i, point))
      return LOADERRESULT::OUTOFMEMORY;
    ++pointsRead;
    if (stream.Failed())
      break;
  }
  return LOADERRESULT::OK;
}

LoaderResult cLoader::ReadUvws()
{
  const Int32 entries = counts[LOADERSECTION::UVW];
  // Each entry has at least its 4-byte corner count, so the number of entries is bounded by the
  // rest of the body.
  if (!Fits(entries, 4))
    return Refuse();
  const Float uvwScale = settings ? settings->uvwScale : 1.0;
  uvws.SetThirdComponent(0.0 * uvwScale);
  if (entries > 0)
  {
    // Zeroed memory, so an entry not reached keeps a corner count of 0.
    uvwEntryCorners = NewMemClear<Int32>(entries);
    if (!uvwEntryCorners)
      return LOADERRESULT::OUTOFMEMORY;
    // Sized to the records the entries make, so the array need not grow (a growth would hold
    // the old and the new array at once and copy every record).
    const Int64 capacity = std::min<Int64>(CountUvwRecords(entries), LIMIT_MAX_INT32);
    if (capacity > 0 && !GrowUvws(capacity))
      return LOADERRESULT::OUTOFMEMORY;
  }

  const Int64 cornerBytes = 2 * RealSize();
  Int64 nextCheck = 0;
  for (Int32 k = 0; k < entries; ++k)
  {
    const LoaderResult check = CheckEvery1000(uvwRecords, nextCheck);
    if (check != LOADERRESULT::OK)
      return check;
    Int32 cornerCount = 0;
    // A failed count ends the section quietly; the section check reports the stream's error.
    if (!ReadInt32(cornerCount))
      return LOADERRESULT::OK;
    // This also refuses a negative count, because Fits answers false for any count below zero.
    if (!Fits(cornerCount, cornerBytes))
      return Refuse();
    uvwEntryCorners[k] = cornerCount;
    // Only entries whose corner count is known are recorded; ReadPolygons compares just these with
    // its own entries.
    uvwEntries = k + 1;

    // 3 or 4 corners give one record, 5 give 3 fan triangles, 7 give 5, and 0 to 2 give none.
    const Int64 records = cornerCount == 3 || cornerCount == 4 ? 1 : std::max(cornerCount - 2, 0);
    // Guards the record counter against passing the largest Int32.
    if (records > 0 && Int64(uvwRecords) + records > LIMIT_MAX_INT32)
      return Refuse();
    if (Int64(uvwRecords) + records > uvwCapacity && !GrowUvws(Int64(uvwRecords) + records))
      return LOADERRESULT::OUTOFMEMORY;

    if (cornerCount == 3 || cornerCount == 4)
    {
      // The record counts only once all its corners were read.
      UvwRecord record;
      for (Int32 c = 0; c < cornerCount; ++c)
      {
        if (!ReadUvwCorner(record.corners[c], uvwScale))
          return LOADERRESULT::OK;
      }
      record.cornerCount = cornerCount;
      if (!AppendUvw(record))
        return LOADERRESULT::OUTOFMEMORY;
      continue;
    }
    // Corners 0 and 1 open the fan; every further corner closes the triangle (0, c - 1, c).
    // Entries of fewer than 3 corners are read and dropped.
    Vector first;
    Vector previous;
    for (Int32 c = 0; c < cornerCount; ++c)
    {
      Vector corner;
      if (!ReadUvwCorner(corner, uvwScale))
        return LOADERRESULT::OK;
      if (c == 0)
        first = corner;
      // For an entry of 0 to 2 corners nothing is appended, although its corners are still read so
      // that the next entry starts in the right place.
      if (c >= 2 && cornerCount > 4)
      {
        UvwRecord record;
        record.cornerCount = 3;
        // For six corners A to F this makes the triangles ABC, ACD, ADE and AEF.
        record.corners[0] = first;
        record.corners[1] = previous;
        record.corners[2] = corner;
        if (!AppendUvw(record))
          return LOADERRESULT::OUTOFMEMORY;
      }
      previous = corner;
    }
  }
  return LOADERRESULT::OK;
}

Bool cLoader::AppendUvw(const UvwRecord& record)
{
  if (!uvws.Append(record))
    return false;
  // The counter follows the store after each append, so it never counts a record that was not
  // stored.
  uvwRecords = uvws.Count();
  return true;
}

// Records that the section's entries will make, from a first look at their corner counts (the
// corners are skipped). The look stops quietly at a count the file cannot hold; the reading
// pass then reports it. The file position is the same afterwards.
Int64 cLoader::CountUvwRecords(Int32 entries)
{
  const Int64 start = stream.Position();
  const Int64 cornerBytes = 2 * RealSize();
  Int64 records = 0;
  for (Int32 k = 0; k < entries; ++k)
  {
    Int32 cornerCount = 0;
    // Stops at a short count, a negative one, or corners that pass the file's end; records counted
    // up to there still size the array.
    if (stream.BytesLeft() < 4 || !stream.ReadInt32(cornerCount) || cornerCount < 0 ||
        Int64(cornerCount) * cornerBytes > stream.BytesLeft())
      break;
    // The same rule as the reading pass, so the capacity matches the records that pass will
    // append.
    records += cornerCount == 3 || cornerCount == 4 ? 1 : std::max(cornerCount - 2, 0);
    stream.Skip(Int64(cornerCount) * cornerBytes);
  }
  // Returns to the first entry so the reading pass sees the section from its start.
  stream.Seek(start);
  return records;
}

LoaderResult cLoader::ReadNormals()
{
  // Normals are kept only for a reader that will read them; otherwise they are passed over
  // (still counted, checked and bounded as if read).
  if (keepNormals && (!settings || settings->useFileNormals))
    return ReadKeptNormals();
  const Int32 count = counts[LOADERSECTION::NORMAL];
  const Int64 recordBytes = 3 * RealSize();
  if (!Fits(count, recordBytes))
    return Refuse();
  Int64 nextCheck = 0;
  while (normalsRead < count)
  {
    const LoaderResult check = CheckEvery1000(normalsRead, nextCheck);
    if (check != LOADERRESULT::OK)
      return check;
    // Skips in runs up to the next check; for 2500 normals with single reals that is 12000 bytes
    // to the first check, then on in steps.
    const Int64 run = std::min<Int64>(count, nextCheck) - normalsRead;
    // Whole normals only; a partial normal at the end of the file is not skipped as one.
    const Int64 whole = std::min(run, stream.BytesLeft() / recordBytes);
    stream.Skip(whole * recordBytes);
    // Fits capped count at a value that fits an Int32, so whole fits too.
    normalsRead += Int32(whole);
    if (whole < run)
    {
      // The file ends inside a normal: as a failed read of it.
      stream.Skip(stream.BytesLeft());
      stream.SetError(FILEERROR::WRONG_VALUE);
      break;
    }
  }
  return LOADERRESULT::OK;
}

LoaderResult cLoader::ReadKeptNormals()
{
  const LoaderResult allocation = AllocateSections(LOADERSECTION::NORMAL, 3 * RealSize());
  if (allocation != LOADERRESULT::OK)
    return allocation;
  Int64 nextCheck = 0;
  for (Int32 i = 0; i < counts[LOADERSECTION::NORMAL]; ++i)
  {
    const LoaderResult check = CheckEvery1000(normalsRead, nextCheck);
    if (check != LOADERRESULT::OK)
      return check;
    ReadVector(normals[i]);
    ++normalsRead;
    if (stream.Failed())
      break;
  }
  return LOADERRESULT::OK;
}

LoaderResult cLoader::ReadPolygons()
{
  const Int32 entries = counts[LOADERSECTION::POLYGON];
  // Each entry needs at least three 4-byte integers: shader, element and corner count.
  if (!Fits(entries, 12))
    return Refuse();
  // With texture coordinates for every entry, the Uvw section already told how many records
  // the triangulation makes; otherwise one per entry that can make one.
  Int64 capacity = std::min<Int64>(entries, BodyBytesLeft() / 24);
  if (counts[LOADERSECTION::UVW] == entries)
    capacity = std::max<Int64>(capacity, uvwRecords);
  if (capacity > 0 && !GrowPolygons(capacity))
    return LOADERRESULT::OUTOFMEMORY;

  Int64 nextCheck = 0;
  for (Int32 k = 0; k < entries; ++k)
  {
    const LoaderResult check = CheckEvery1000(polygonRecords, nextCheck);
    if (check != LOADERRESULT::OK)
      return check;
    Int32 shaderIndex = 0;
    Int32 elementIndex = 0;
    Int32 cornerCount = 0;
    if (!ReadInt32(shaderIndex) || !ReadInt32(elementIndex) || !ReadInt32(cornerCount))
      return LOADERRESULT::OK;
    // Keeps cornerCount between 0 and what the body can hold; a negative count is refused.
    if (!Fits(cornerCount, 4))
      return Refuse();
    // Texture coordinates pair with polygons record by record; an entry whose corners differ
    // from its Uvw entry would shift every later pair.
    if (k < uvwEntries && cornerCount != uvwEntryCorners[k])
      return LOADERRESULT::UVW_MISMATCH;
    // Entries of 0 to 2 corners make no record; their point indices are skipped unread, and their
    // shader and element indices are never checked.
    if (cornerCount < 3)
    {
      if (!stream.Skip(Int64(cornerCount) * 4))
        stream.SetError(FILEERROR::WRONG_VALUE);
      continue;
    }
    // The check comes only after the short entries, so a dropped entry cannot refuse the file.
    if (!InRange(shaderIndex, shadersRead) || !InRange(elementIndex, elementsRead))
      return Refuse();

    // 6 corners give 4 fan triangles; 3 or 4 corners give one record.
    const Int64 records = cornerCount <= 4 ? 1 : cornerCount - 2;
    if (Int64(polygonRecords) + records > LIMIT_MAX_INT32)
      return Refuse();
    // After growing, polygons holds slots up to polygonRecords + records - 1, which is every slot
    // this entry writes.
    if (Int64(polygonRecords) + records > polygonCapacity && !GrowPolygons(Int64(polygonRecords) + records))
      return LOADERRESULT::OUTOFMEMORY;

    // Records are written in place and counted once complete; a fan triangle is (0, c - 1, c).
    Int32 first = 0;
    Int32 previous = 0;
    for (Int32 c = 0; c < cornerCount; ++c)
    {
      Int32 pointIndex = 0;
      if (!ReadInt32(pointIndex))
        return LOADERRESULT::OK;
      // Each point index is checked against the points read, so a builder may index points with
      // any stored corner.
      if (!InRange(pointIndex, pointsRead))
        return Refuse();
      // For a fan, CountPolygon advances polygonRecords after each triangle, so the next triangle
      // writes a fresh slot; for 3 or 4 corners every corner goes into the same slot.
      PolygonRecord& record = polygons[polygonRecords];
      if (cornerCount <= 4)
      {
        record.pointIndex[c] = pointIndex;
        continue;
      }
      if (c == 0)
        first = pointIndex;
      if (c >= 2)
      {
        record.pointIndex[0] = first;
        record.pointIndex[1] = previous;
        record.pointIndex[2] = pointIndex;
        const LoaderResult counted = CountPolygon(shaderIndex, elementIndex, 3);
        if (counted != LOADERRESULT::OK)
          return counted;
        ++fanTriangles;
      }
      previous = pointIndex;
    }
    if (cornerCount <= 4)
    {
      // A triangle or quad is counted only after all its corners were read and checked.
      const LoaderResult counted = CountPolygon(shaderIndex, elementIndex, cornerCount);
      if (counted != LOADERRESULT::OK)
        return counted;
    }
  }
  return LOADERRESULT::OK;
}

// Completes the record at polygonRecords and counts it for its element, material, class,
// story and layer.
LoaderResult cLoader::CountPolygon(Int32 shaderIndex, Int32 elementIndex, Int32 corners)
{
  // Because every element, material, class, story and layer total is part of cornerTotal, this one
  // guard also keeps all those sums inside an Int32.
  if (cornerTotal > LIMIT_MAX_INT32 - corners)
    return Refuse();
  PolygonRecord& polygon = polygons[polygonRecords++];
  polygon.shaderIndex = shaderIndex;
  polygon.elementIndex = elementIndex;
  polygon.cornerCount = corners;
  cornerTotal += corners;
  ElementRecord& element = elements[elementIndex];
  ShaderRecord& shader = shaders[shaderIndex];
  // These indices were range-checked when the element was read, so the lookups stay inside their
  // arrays.
  ClassRecord& classRecord = classes[element.classIndex];
  StoryRecord& story = stories[element.storyIndex];
  LayerRecord& layer = layers[element.layerIndex];
  ++element.polygonCount;
  element.cornerCount += corners;
  ++shader.polygonCount;
  shader.cornerCount += corners;
  ++classRecord.polygonCount;
  classRecord.cornerCount += corners;
  ++story.polygonCount;
  story.cornerCount += corners;
  ++layer.polygonCount;
  layer.cornerCount += corners;
  return LOADERRESULT::OK;
}

// ---- Lights and cameras ----

LoaderResult cLoader::ReadLights()
{
  // With single reals this is 93 bytes per light from 20200 on and 65 before.
  const Int64 minBytes = version >= SCENEVERSION::V2_20 ? 4 + 4 + 5 + 4 + 9 * RealSize() + 4 + 8 * RealSize() + 4
                                                        : 4 + 5 + 8 + 4 + 4 + 4 + 8 * RealSize() + 4;
  const LoaderResult allocation = AllocateSections(LOADERSECTION::LIGHT, minBytes);
  if (allocation != LOADERRESULT::OK)
    return allocation;
  for (Int32 i = 0; i < counts[LOADERSECTION::LIGHT]; ++i)
  {
    const LoaderResult result = ReadLight(lights[i]);
    if (result != LOADERRESULT::OK)
      return result;
    // Reset after reading; the index tables write it later.
    lights[i].instanceGroup = -1;
    ++lightsRead;
    if (stream.Failed())
      break;
  }
  return LOADERRESULT::OK;
}

LoaderResult cLoader::ReadLight(LightRecord& light)
{
  const Float scale = settings ? settings->scale : 1.0;
  const Bool newLayout = version >= SCENEVERSION::V2_20;
  // Set first so a file before 20200, which has no element index, leaves -1.
  light.elementIndex = -1;
  if (newLayout)
  {
    if (!ReadInt32(light.elementIndex))
      return LOADERRESULT::OK;
    if (!NoneOrInRange(light.elementIndex, elementsRead))
      return Refuse();
    // A light can mark a library part or an element of any class as having lights.
    if (light.elementIndex >= 0)
      elements[light.elementIndex].hasLights = true;
  }
  Int32 fileKind = 0;
  ReadInt32(fileKind);
  light.kind = LightKindOf(fileKind);
  ReadString(light.name);

  light.lightId = -1;
  if (newLayout)
  {
    ReadInt32(light.lightId);
    ReadVector(light.colour);
    ReadVector(light.position);
    ReadVector(light.target);
    ScaleLength(light.position, scale);
    ScaleLength(light.target, scale);
  }
  else
  {
    // These two values are read only to move past them.
    Int32 skipped = 0;
    ReadInt32(skipped);
    ReadInt32(skipped);
    Int32 positionPoint = 0;
    Int32 colourPoint = 0;
    if (!ReadInt32(positionPoint) || !ReadInt32(colourPoint))
      return LOADERRESULT::OK;
    // Older files give the position and colour as point indices; only points read so far are
    // allowed.
    if (!InRange(positionPoint, pointsRead) || !InRange(colourPoint, pointsRead))
      return Refuse();
    // The point was already scaled by ReadPoints, so the position is not scaled again.
    light.position = points[positionPoint];
    // The colour point went through the scale with the other points; undo it.
    light.colour = points[colourPoint] / scale;
  }

  ReadInt32(light.lightValue);
  ReadReal(light.brightness);
  for (Float& value : light.lightReals)
    ReadReal(value);
  // Only the second and third reals are angles, and the first, fifth and sixth are lengths; the
  // fourth and seventh stay as read.
  light.lightReals[1] *= DEGREES_TO_RADIANS;
  light.lightReals[2] *= DEGREES_TO_RADIANS;
  ScaleLength(light.lightReals[0], scale);
  ScaleLength(light.lightReals[4], scale);
  ScaleLength(light.lightReals[5], scale);

  if (newLayout)
    return ReadParamBlock(light.parameters);
  Int32 targetPoint = 0;
  if (!ReadInt32(targetPoint))
    return LOADERRESULT::OK;
  // The target, like the position, is a point index in older files.
  if (!InRange(targetPoint, pointsRead))
    return Refuse();
  light.target = points[targetPoint];
  return LOADERRESULT::OK;
}

LoaderResult cLoader::ReadCameraSets()
{
  // Five bytes at least per name in the count check.
  const LoaderResult allocation = AllocateSections(LOADERSECTION::CAMERA_SET, 5);
  if (allocation != LOADERRESULT::OK)
    return allocation;
  for (Int32 i = 0; i < counts[LOADERSECTION::CAMERA_SET]; ++i)
  {
    ReadString(cameraSets[i]);
    ++cameraSetsRead;
    if (stream.Failed())
      break;
  }
  return LOADERRESULT::OK;
}

LoaderResult cLoader::ReadCameras()
{
  // With single reals a camera needs at least 50 bytes from 20200 on, 17 before.
  const Int64 minBytes = version >= SCENEVERSION::V2_20 ? 5 + 4 + 5 + 8 * RealSize() + 4 : 5 + 4 + 4 + RealSize();
  const LoaderResult allocation = AllocateSections(LOADERSECTION::CAMERA, minBytes);
  if (allocation != LOADERRESULT::OK)
    return allocation;
  for (Int32 i = 0; i < counts[LOADERSECTION::CAMERA]; ++i)
  {
    const LoaderResult result = ReadCamera(cameras[i]);
    if (result != LOADERRESULT::OK)
      return result;
    ++camerasRead;
    if (stream.Failed())
      break;
  }
  return LOADERRESULT::OK;
}

LoaderResult cLoader::ReadCamera(CameraRecord& camera)
{
  const Float scale = settings ? settings->scale : 1.0;
  ReadString(camera.name);
  if (version >= SCENEVERSION::V2_20)
  {
    ReadInt32(camera.cameraValue);
    ReadString(camera.cameraText);
    ReadVector(camera.position);
    ReadVector(camera.target);
    ScaleLength(camera.position, scale);
    ScaleLength(camera.target, scale);
    ReadReal(camera.fieldOfView);
    ReadReal(camera.secondAngle);
    // A failed index read ends the record before its check, leaving the angles unconverted; the
    // section check reports the failure.
    if (!ReadInt32(camera.cameraSetIndex))
      return LOADERRESULT::OK;
    if (!NoneOrInRange(camera.cameraSetIndex, cameraSetsRead))
      return Refuse();
    // Converted only after the index passed, so a refused camera is not touched further.
    camera.fieldOfView *= DEGREES_TO_RADIANS;
    camera.secondAngle *= DEGREES_TO_RADIANS;
    return LOADERRESULT::OK;
  }

  // Older cameras have no text, value, set or second angle; these defaults stand in for them.
  camera.cameraText = String();
  camera.cameraValue = -1;
  camera.cameraSetIndex = -1;
  camera.secondAngle = 0.0;
  Int32 positionPoint = 0;
  Int32 targetPoint = 0;
  if (!ReadInt32(positionPoint) || !ReadInt32(targetPoint))
    return LOADERRESULT::OK;
  if (!InRange(positionPoint, pointsRead) || !InRange(targetPoint, pointsRead))
    return Refuse();
  // Position and target are taken from points that ReadPoints has already scaled.
  camera.position = points[positionPoint];
  camera.target = points[targetPoint];
  ReadReal(camera.fieldOfView);
  // The field of view arrives in degrees; 60 becomes about 1.0472.
  camera.fieldOfView *= DEGREES_TO_RADIANS;
  return LOADERRESULT::OK;
}

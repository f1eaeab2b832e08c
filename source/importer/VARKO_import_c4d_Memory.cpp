#include "VARKO_import_c4d_Memory.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "VARKO_import_c4d_Attrib.h"
#include "VARKO_import_c4d_Controller.h"
#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Parameters.h"
#include "pravik_Map.h"

namespace
{
// Name -> index of the part or group that carries it. Names are compared exactly.
using NameIndex = pravik_Map<String, Int32>;

// Records with a String inside: zero-filled room from the host allocator, each entry
// constructed in place. Null (the allocator has recorded the out-of-memory error) on failure.
template <typename T>
T* AllocRecords(Int32 count)
{
  T* records = NewMemClear<T>(count);
  if (!records)
    return nullptr;
  for (Int32 i = 0; i < count; ++i)
    new (&records[i]) T();
  return records;
}

template <typename T>
void FreeRecords(T*& records, Int32 count)
{
  if (!records)
    return;
  for (Int32 i = 0; i < count; ++i)
    records[i].~T();
  DeleteMem(records);
}

Int32 NonNegative(Int32 value)
{
  return value > 0 ? value : 0;
}
}  // namespace

cMemory::cMemory(cLoader* readerIn, cParameters* settingsIn, cAttrib* attribIn)
    : reader(readerIn), settings(settingsIn), attrib(attribIn)
{
}

cMemory::~cMemory()
{
  Free();
}

// ---- Polygon lists ----

Int32 cMemory::BuildElementPolygonLists()
{
  ReleaseTable(elementPolygons, elementPolygonStore);
  const Int32 elementCount = NonNegative(reader->elementsRead);
  Int32* sizes = NewMemClear<Int32>(elementCount);
  if (!sizes)
    return MEMORYRESULT::OUT_OF_MEMORY;
  for (Int32 e = 0; e < elementCount; ++e)
    sizes[e] = NonNegative(reader->elements[e].polygonCount);
  const Int32 result = BuildPolygonLists(elementCount, sizes, true, elementPolygons, elementPolygonStore);
  DeleteMem(sizes);
  return result;
}

Int32 cMemory::BuildMaterialPolygonLists()
{
  ReleaseTable(materialPolygons, materialPolygonStore);
  const Int32 materialCount = NonNegative(reader->shadersRead);
  Int32* sizes = NewMemClear<Int32>(materialCount);
  if (!sizes)
    return MEMORYRESULT::OUT_OF_MEMORY;
  for (Int32 m = 0; m < materialCount; ++m)
    sizes[m] = NonNegative(reader->shaders[m].polygonCount);
  const Int32 result = BuildPolygonLists(materialCount, sizes, false, materialPolygons, materialPolygonStore);
  DeleteMem(sizes);
  return result;
}

// A counting sort by key: the list of key k starts at the sum of the sizes before it and is
// filled in record order. A list never takes more than its size, so a model whose counts
// disagreed with its records could leave entries unfilled but never write past a list.
Int32 cMemory::BuildPolygonLists(Int32 keyCount, const Int32* sizes, Bool byElement, Int32**& lists, Int32*& store)
{
  Int64 total = 0;
  for (Int32 k = 0; k < keyCount; ++k)
    total += sizes[k];
  if (total > LIMIT_MAX_INT32)
  {
    CreateOutOfMemoryError();
    return MEMORYRESULT::OUT_OF_MEMORY;
  }

  lists = NewMemClear<Int32*>(keyCount);
  if (!lists)
    return MEMORYRESULT::OUT_OF_MEMORY;
  store = NewMemClear<Int32>(total);
  if (!store)
    return MEMORYRESULT::OUT_OF_MEMORY;
  Int32* fill = NewMemClear<Int32>(keyCount);
  if (!fill)
    return MEMORYRESULT::OUT_OF_MEMORY;

  Int64 start = 0;
  for (Int32 k = 0; k < keyCount; ++k)
  {
    if (sizes[k] > 0)
      lists[k] = store + start;
    start += sizes[k];
  }

  // The model's fields are read into locals once: the stores below are Int32 writes that the
  // compiler would otherwise have to assume change them.
  const PolygonRecord* polygons = reader->polygons;
  const Int32 polygonCount = NonNegative(reader->polygonRecords);
  for (Int32 i = 0; i < polygonCount; ++i)
  {
    const Int32 key = byElement ? polygons[i].elementIndex : polygons[i].shaderIndex;
    if (key < 0 || key >= keyCount || fill[key] >= sizes[key])
      continue;
    lists[key][fill[key]++] = i;
  }
  DeleteMem(fill);
  return MEMORYRESULT::OK;
}

// ---- Story and class counts ----

Int32 cMemory::CountStoryMaterialPolygons()
{
  ReleaseTable(storyMaterialCounts, storyMaterialStore);
  ReleaseRowLists(storiesOfMaterial);
  return CountRowMaterialPolygons(NonNegative(reader->storiesRead), true, storyMaterialCounts, storyMaterialStore,
                                  storiesOfMaterial);
}

Int32 cMemory::CountClassMaterialPolygons()
{
  ReleaseTable(classMaterialCounts, classMaterialStore);
  ReleaseRowLists(classesOfMaterial);
  return CountRowMaterialPolygons(NonNegative(reader->classesRead), false, classMaterialCounts, classMaterialStore,
                                  classesOfMaterial);
}

Int32 cMemory::StoriesOfMaterial(Int32 material, const Int32*& rows) const
{
  return RowsOfMaterial(storiesOfMaterial, material, rows);
}

Int32 cMemory::ClassesOfMaterial(Int32 material, const Int32*& rows) const
{
  return RowsOfMaterial(classesOfMaterial, material, rows);
}

Int32 cMemory::RowsOfMaterial(const RowLists& lists, Int32 material, const Int32*& rows) const
{
  rows = nullptr;
  if (!lists.start || material < 0 || material >= NonNegative(reader->shadersRead))
    return 0;
  const Int32 count = lists.start[material + 1] - lists.start[material];
  if (count > 0)
    rows = lists.rows + lists.start[material];
  return count;
}

void cMemory::ReleaseRowLists(RowLists& lists)
{
  DeleteMem(lists.start);
  DeleteMem(lists.rows);
  lists = RowLists();
}

namespace
{
// Calls visit(cell, row, material) for each polygon record whose element, row and material lie
// inside the tables, cell being the record's index in the rows x materials store.
template <typename Visit>
void ForEachCountedRecord(const cLoader* reader, Int32 rowCount, Bool byStory, Visit visit)
{
  const Int32 materialCount = std::max<Int32>(reader->shadersRead, 0);
  const PolygonRecord* polygons = reader->polygons;
  const ElementRecord* elements = reader->elements;
  const Int32 elementCount = std::max<Int32>(reader->elementsRead, 0);
  const Int32 polygonCount = std::max<Int32>(reader->polygonRecords, 0);
  for (Int32 i = 0; i < polygonCount; ++i)
  {
    const PolygonRecord& polygon = polygons[i];
    if (polygon.elementIndex < 0 || polygon.elementIndex >= elementCount)
      continue;
    const ElementRecord& element = elements[polygon.elementIndex];
    const Int32 row = byStory ? element.storyIndex : element.classIndex;
    if (row < 0 || row >= rowCount || polygon.shaderIndex < 0 || polygon.shaderIndex >= materialCount)
      continue;
    visit(Int64(row) * materialCount + polygon.shaderIndex, row, polygon.shaderIndex);
  }
}
}  // namespace

// One pass over the polygon records: each adds one to the cell of its element's story (or
// class) and its material. Records whose element, row or material lies outside the tables
// are not counted.
Int32 cMemory::CountRowMaterialPolygons(Int32 rowCount, Bool byStory, Int32**& table, Int32*& store,
                                        RowLists& lists)
{
  const Int32 materialCount = NonNegative(reader->shadersRead);
  table = NewMemClear<Int32*>(rowCount);
  if (!table)
    return MEMORYRESULT::OUT_OF_MEMORY;
  const Int64 cellCount = Int64(rowCount) * Int64(materialCount);
  store = NewMemClear<Int32>(cellCount);
  if (!store)
    return MEMORYRESULT::OUT_OF_MEMORY;
  for (Int32 r = 0; r < rowCount; ++r)
    table[r] = store + Int64(r) * materialCount;

  ForEachCountedRecord(reader, rowCount, byStory, [store](Int64 cell, Int32, Int32) { ++store[cell]; });
  return ListRowsOfMaterials(rowCount, byStory, store, lists);
}

// The row lists from the polygon records, so that they cost the records and not rows x
// materials: the first record of each non-zero cell counts its row for the material and marks
// the cell by negating it; the second pass appends the row where it finds a mark and clears
// the mark. Each material's rows are then sorted.
Int32 cMemory::ListRowsOfMaterials(Int32 rowCount, Bool byStory, Int32* store, RowLists& lists)
{
  const Int32 materialCount = NonNegative(reader->shadersRead);
  lists.start = NewMemClear<Int32>(Int64(materialCount) + 1);
  if (!lists.start)
    return MEMORYRESULT::OUT_OF_MEMORY;
  if (materialCount == 0)
    return MEMORYRESULT::OK;
  Int32* start = lists.start;
  ForEachCountedRecord(reader, rowCount, byStory, [store, start](Int64 cell, Int32, Int32 material) {
    if (store[cell] <= 0)
      return;
    store[cell] = -store[cell];
    ++start[material + 1];
  });
  for (Int32 m = 0; m < materialCount; ++m)
    start[m + 1] += start[m];
  const auto clearMarks = [store](Int64 cell, Int32, Int32) { store[cell] = std::abs(store[cell]); };

  Int32* fill = NewMem<Int32>(materialCount);
  lists.rows = start[materialCount] > 0 ? NewMem<Int32>(start[materialCount]) : nullptr;
  if (!fill || (start[materialCount] > 0 && !lists.rows))
  {
    DeleteMem(fill);
    ForEachCountedRecord(reader, rowCount, byStory, clearMarks);
    return MEMORYRESULT::OUT_OF_MEMORY;
  }
  std::copy(start, start + materialCount, fill);
  Int32* rows = lists.rows;
  ForEachCountedRecord(reader, rowCount, byStory, [store, fill, rows](Int64 cell, Int32 row, Int32 material) {
    if (store[cell] >= 0)
      return;
    store[cell] = -store[cell];
    rows[fill[material]++] = row;
  });
  DeleteMem(fill);
  for (Int32 m = 0; m < materialCount; ++m)
    std::sort(rows + start[m], rows + start[m + 1]);
  return MEMORYRESULT::OK;
}

// ---- Group list ----

Int32 cMemory::AllocGroupList(Int32 capacity)
{
  FreeGroupList();
  if (capacity <= 0)
    return MEMORYRESULT::OK;
  groupList = NewMemClear<Int32>(capacity);
  if (!groupList)
    return MEMORYRESULT::OUT_OF_MEMORY;
  groupListCapacity = capacity;
  return MEMORYRESULT::OK;
}

Bool cMemory::AppendGroupPolygon(Int32 polygonIndex)
{
  if (groupListCount >= groupListCapacity)
    return false;
  groupList[groupListCount++] = polygonIndex;
  return true;
}

void cMemory::FreeGroupList()
{
  DeleteMem(groupList);
  groupListCount = 0;
  groupListCapacity = 0;
}

// ---- Library parts ----

Int32 cMemory::CollectLibraryParts()
{
  ReleaseGroups();
  ReleaseParts();
  const Int32 elementCount = NonNegative(reader->elementsRead);
  parts = AllocRecords<LibraryPart>(elementCount);
  if (!parts)
    return MEMORYRESULT::OUT_OF_MEMORY;
  partCapacity = elementCount;

  // The parts found so far by name, so that each element finds its part in constant time.
  NameIndex known;
  Int32 result = MEMORYRESULT::OK;
  for (Int32 e = 0; e < elementCount && result == MEMORYRESULT::OK; ++e)
  {
    const ElementRecord& element = reader->elements[e];
    if (!element.isLibraryPart)
      continue;
    Bool inserted = false;
    NameIndex::Node* node = known.FindOrInsert(element.libraryPartName, inserted);
    if (!node)
    {
      result = MEMORYRESULT::OUT_OF_MEMORY;
      break;
    }
    if (!inserted)
    {
      ++parts[node->value].occurrences;
      continue;
    }
    node->value = partCount;
    LibraryPart& part = parts[partCount];
    part.name = element.libraryPartName;
    part.classIndex = element.classIndex;
    if (settings && settings->importMode == IMPORTMODE::UPDATE)
      OfferEarlierChoice(part);
    part.occurrences = 1;
    ++partCount;
  }
  known.Clear();
  return result;
}

// A part that the earlier import built as instances is found under its library null and
// offered as instances again (kept when the user protected it); one that it built as object
// copies is found under its objects null.
void cMemory::OfferEarlierChoice(LibraryPart& part)
{
  if (BaseObject* partNull = FindPartNull(PreviousLibraryNull(), part.name))
  {
    part.asInstances = true;
    part.keep = partNull->GetTag(ID_VARKO_NOUPDATE_TAG) != nullptr;
    return;
  }
  if (FindPartNull(PreviousObjectsNull(), part.name))
    part.asObjects = true;
}

BaseObject* cMemory::PreviousLibraryNull()
{
  if (!libraryNullLookedUp)
  {
    previousLibraryNull = FindEarlierNull(MEMORYSTRING::LIBRARY_NULL);
    libraryNullLookedUp = true;
  }
  return previousLibraryNull;
}

BaseObject* cMemory::PreviousObjectsNull()
{
  if (!objectsNullLookedUp)
  {
    previousObjectsNull = FindEarlierNull(MEMORYSTRING::OBJECTS_NULL);
    objectsNullLookedUp = true;
  }
  return previousObjectsNull;
}

BaseObject* cMemory::FindEarlierNull(Int32 nameId) const
{
  if (!settings || !settings->updateRoot)
    return nullptr;
  return FindPartNull(settings->updateRoot, GeLoadString(nameId));
}

BaseObject* cMemory::FindPartNull(BaseObject* parent, const String& name) const
{
  if (!attrib || !parent)
    return nullptr;
  return attrib->FindChildNull(parent, name);
}

// ---- Instance groups ----

Int32 cMemory::BuildInstanceGroups()
{
  ReleaseGroups();
  // The dialog's count is checked against the parts before anything is written, so a count
  // that disagrees with the chosen flags can never write past the group array.
  if (chosenPartCount < 0 || chosenPartCount > partCount)
    return MEMORYRESULT::GROUPS_MISMATCH;
  groups = AllocRecords<InstanceGroup>(chosenPartCount);
  if (!groups)
    return MEMORYRESULT::OUT_OF_MEMORY;
  groupCount = chosenPartCount;

  Int32 made = 0;
  for (Int32 p = 0; p < partCount; ++p)
  {
    const LibraryPart& part = parts[p];
    if (!part.asObjects && !part.asInstances)
      continue;
    if (made == chosenPartCount)
      return MEMORYRESULT::GROUPS_MISMATCH;
    InstanceGroup& group = groups[made];
    group.name = part.name;
    group.elements = NewMemClear<Int32>(part.occurrences);
    if (!group.elements)
      return MEMORYRESULT::OUT_OF_MEMORY;
    group.filled = 0;
    group.count = part.occurrences;
    group.keep = false;
    if (part.asInstances)
    {
      group.kind = INSTANCEKIND::INSTANCES;
      group.keep = part.keep;
      ++instanceGroupCount;
    }
    else
    {
      group.kind = INSTANCEKIND::OBJECTS;
      ++objectGroupCount;
    }
    ++made;
  }
  if (made != chosenPartCount)
    return MEMORYRESULT::GROUPS_MISMATCH;

  NameIndex byName;
  for (Int32 g = 0; g < groupCount; ++g)
  {
    Bool inserted = false;
    NameIndex::Node* node = byName.FindOrInsert(groups[g].name, inserted);
    if (!node)
    {
      byName.Clear();
      return MEMORYRESULT::OUT_OF_MEMORY;
    }
    if (inserted)
      node->value = g;
  }

  Bool complete = true;
  const Int32 elementCount = NonNegative(reader->elementsRead);
  for (Int32 l = 0; l < elementCount; ++l)
  {
    ElementRecord& element = reader->elements[l];
    // Only library-part elements belong to a part: a plain element's empty part name must
    // never match a part that happens to have an empty name.
    if (!element.isLibraryPart)
      continue;
    const NameIndex::Node* node = byName.Find(element.libraryPartName);
    if (!node)
      continue;
    InstanceGroup& group = groups[node->value];
    if (group.filled >= group.count)
    {
      complete = false;
      continue;
    }
    instancePolygonCount += NonNegative(element.polygonCount);
    element.instanceGroup = node->value;
    group.elements[group.filled++] = l;
  }
  byName.Clear();
  MarkGroupLights();

  for (Int32 g = 0; g < groupCount && complete; ++g)
    complete = groups[g].filled == groups[g].count;
  return complete ? MEMORYRESULT::OK : MEMORYRESULT::GROUPS_MISMATCH;
}

// One pass over the lights: a light of an element that joined a group takes the group.
void cMemory::MarkGroupLights()
{
  const Int32 lightCount = NonNegative(reader->lightsRead);
  for (Int32 k = 0; k < lightCount; ++k)
  {
    LightRecord& light = reader->lights[k];
    const Int32 element = light.elementIndex;
    if (element < 0 || element >= reader->elementsRead)
      continue;
    const ElementRecord& owner = reader->elements[element];
    if (owner.hasLights && owner.isLibraryPart && owner.instanceGroup >= 0)
      light.instanceGroup = owner.instanceGroup;
  }
}

// ---- Release ----

void cMemory::ReleaseTable(Int32**& table, Int32*& store)
{
  DeleteMem(store);
  DeleteMem(table);
}

void cMemory::ReleaseParts()
{
  FreeRecords(parts, partCapacity);
  partCapacity = 0;
  partCount = 0;
}

void cMemory::ReleaseGroups()
{
  for (Int32 g = 0; groups && g < groupCount; ++g)
    DeleteMem(groups[g].elements);
  FreeRecords(groups, groupCount);
  groupCount = 0;
  objectGroupCount = 0;
  instanceGroupCount = 0;
  instancePolygonCount = 0;
}

void cMemory::Free()
{
  ReleaseTable(materialPolygons, materialPolygonStore);
  ReleaseTable(storyMaterialCounts, storyMaterialStore);
  ReleaseTable(classMaterialCounts, classMaterialStore);
  ReleaseRowLists(storiesOfMaterial);
  ReleaseRowLists(classesOfMaterial);
  ReleaseTable(elementPolygons, elementPolygonStore);
  ReleaseGroups();
  ReleaseParts();
  FreeGroupList();
}

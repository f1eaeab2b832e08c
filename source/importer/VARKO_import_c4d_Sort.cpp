#include "VARKO_import_c4d_Sort.h"

#include <algorithm>
#include <new>

#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Selection.h"
#include "VARKO_import_c4d_Tag_NoSort.h"
#include "VARKO_import_c4d_UpdateUndo.h"
#include "pravik_Util.h"

namespace
{
// Core message the command posts when it is done.
constexpr Int32 SORT_DONE_MESSAGE = 1701080438;

Bool HasTag(BaseObject* object, Int32 type)
{
  return object->GetTag(type) != nullptr;
}

BaseObject* DeepestFirst(BaseObject* object)
{
  while (object->GetDown())
    object = object->GetDown();
  return object;
}

void ShowError(Int32 result)
{
  ErrorBox(GeLoadString(result));
}

// Asks the processor to load the memory at the address ahead of its use; a hint only.
inline void Prefetch(const void* address)
{
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

// How characters are packed into the two words of a chunk, each stored plus one (0 where the
// name has ended), so that chunks order like the characters and a name that ends first comes
// before one that goes on. Narrow: 8 characters below 255 per word. Wide: 3 code points (up to
// 0x10FFFF, 21 bits each) per word.
struct ChunkWidth
{
  Int32 perWord;
  Int32 bits;
  UInt32 largest;
};
constexpr ChunkWidth NARROW{8, 8, 0xFE};
constexpr ChunkWidth WIDE{3, 21, 0x10FFFF};

// False for a character that does not fit the width.
Bool PackWord(const String& name, Int32 length, Int32 from, const ChunkWidth& width, UInt64& word)
{
  word = 0;
  for (Int32 i = 0; i < width.perWord; ++i)
  {
    UInt64 value = 0;
    if (from < length - i)
    {
      const UInt32 character = UInt32(name[from + i]);
      if (character > width.largest)
        return false;
      value = UInt64(character) + 1;
    }
    word = (word << width.bits) | value;
  }
  return true;
}

Bool ChunkOf(const String& name, Int32 depth, const ChunkWidth& width, SortKey& key)
{
  const Int32 length = name.GetLength();
  return PackWord(name, length, depth, width, key.high) &&
         PackWord(name, length, depth + width.perWord, width, key.low);
}

// The chunks of a run's keys at the run's depth; false when a character does not fit.
Bool ChunkRun(const SortEntry* entries, SortKey* keys, const SortRun& run, const ChunkWidth& width)
{
  for (Int32 i = run.begin; i < run.end; ++i)
  {
    if (!ChunkOf(entries[keys[i].entry].name, run.depth, width, keys[i]))
      return false;
  }
  return true;
}

Bool SameChunk(const SortKey& a, const SortKey& b)
{
  return a.high == b.high && a.low == b.low;
}

Bool ChunkOrder(const SortKey& a, const SortKey& b)
{
  if (a.high != b.high)
    return a.high < b.high;
  if (a.low != b.low)
    return a.low < b.low;
  return a.entry < b.entry;
}
}  // namespace

cSorter::cSorter(BaseDocument* documentIn, Bool onlyNewIn) : document(documentIn), onlyNew(onlyNewIn) {}

cSorter::~cSorter()
{
  Release();
}

void cSorter::Release()
{
  for (Int32 i = 0; i < entryCapacity; ++i)
    entries[i].~SortEntry();
  DeleteMem(entries);
  DeleteMem(keys);
  DeleteMem(runs);
  entryCapacity = 0;
  entryCount = 0;
}

// Everything a sort needs is taken here, before any child leaves the tree.
Bool cSorter::Allocate(Int32 count)
{
  Release();
  entries = NewMemClear<SortEntry>(count);
  keys = NewMem<SortKey>(count);
  // Runs on the stack are disjoint and hold two keys or more.
  runs = NewMem<SortRun>(count / 2 + 1);
  if (!entries || !keys || !runs)
  {
    DeleteMem(entries);
    DeleteMem(keys);
    DeleteMem(runs);
    CreateOutOfMemoryError();
    return false;
  }
  for (Int32 i = 0; i < count; ++i)
    new (&entries[i]) SortEntry();
  entryCapacity = count;
  return true;
}

void cSorter::AddEntry(BaseObject* object)
{
  SortEntry& entry = entries[entryCount];
  entry.name = object->GetName();
  entry.position = entryCount;
  entry.object = object;
  entry.placed = false;
  ++entryCount;
}

Bool cSorter::CompareNames(const SortEntry& a, const SortEntry& b)
{
  // By code point with a proper prefix first, which is also where an empty name goes.
  return a.name.Compare(b.name) < 0;
}

Bool cSorter::IsSortable(BaseObject* object) const
{
  if (HasTag(object, ID_VARKO_NOSORT_TAG))
    return false;
  return !onlyNew || HasTag(object, ID_VARKO_NEWNULL_TAG);
}

Bool cSorter::KeepsChildOrder(BaseObject* parent)
{
  BaseTag* tag = parent ? parent->GetTag(ID_VARKO_NOSORT_TAG) : nullptr;
  if (!tag)
    return false;
  GeData keep;
  return tag->GetParameter(DescID(NOSORT_TAG_KEEP_ORDER), keep) && keep.GetBool();
}

// The keys in the order of CompareNames; equal names keep their collection order, so the
// result is the same on every platform. The entries stay where they are.
void cSorter::SortEntries()
{
  for (Int32 i = 0; i < entryCount; ++i)
    keys[i].entry = i;
  if (!SortKeysByChunks())
    SortKeysByComparison();
}

// A chunk at a time: the keys of a run are sorted by the chunk of their names at the run's
// depth, and each group that shares that chunk and whose names go on becomes a run of its
// own, one chunk deeper. Every level reads each name once, instead of once per comparison,
// and most names are told apart by their first chunk. A run whose characters do not all fit
// narrow chunks is packed wide. False when a name holds a character beyond the code points.
Bool cSorter::SortKeysByChunks()
{
  Int32 pending = 0;
  runs[pending++] = SortRun{0, entryCount, 0};
  while (pending > 0)
  {
    const SortRun run = runs[--pending];
    const ChunkWidth* width = &NARROW;
    if (!ChunkRun(entries, keys, run, NARROW))
    {
      width = &WIDE;
      if (!ChunkRun(entries, keys, run, WIDE))
        return false;
    }
    std::sort(keys + run.begin, keys + run.end, ChunkOrder);
    const UInt64 lastCharacter = (UInt64(1) << width->bits) - 1;
    for (Int32 first = run.begin; first < run.end;)
    {
      Int32 last = first + 1;
      while (last < run.end && SameChunk(keys[last], keys[first]))
        ++last;
      // Names whose chunk is full may go on; equal shorter ones are equal names, already in
      // collection order.
      if (last - first > 1 && (keys[first].low & lastCharacter) != 0)
        runs[pending++] = SortRun{first, last, run.depth + 2 * width->perWord};
      first = last;
    }
  }
  return true;
}

void cSorter::SortKeysByComparison()
{
  const SortEntry* sorted = entries;
  std::sort(keys, keys + entryCount, [sorted](const SortKey& a, const SortKey& b) {
    const Int32 order = sorted[a.entry].name.Compare(sorted[b.entry].name);
    return order != 0 ? order < 0 : a.entry < b.entry;
  });
}

// Each object goes right after the one placed before it, the first after `after`. In sorted
// order the entries and their objects lie scattered in memory: the ones a few steps ahead are
// fetched while the current one is placed.
void cSorter::PlaceEntries(BaseObject* parent, BaseObject* after)
{
  constexpr Int32 ENTRY_AHEAD = 16;
  constexpr Int32 OBJECT_AHEAD = 8;
  for (Int32 i = 0; i < entryCount; ++i)
  {
    if (i + ENTRY_AHEAD < entryCount)
      Prefetch(&entries[keys[i + ENTRY_AHEAD].entry]);
    if (i + OBJECT_AHEAD < entryCount)
      Prefetch(entries[keys[i + OBJECT_AHEAD].entry].object);
    SortEntry& entry = entries[keys[i].entry];
    if (entry.placed)
      continue;
    entry.placed = true;
    document->InsertObject(entry.object, parent, after, false);
    EventAdd();
    after = entry.object;
  }
}

Int32 cSorter::SortChildren(BaseObject* parent)
{
  if (!parent || !parent->GetDown() || KeepsChildOrder(parent))
    return SORTRESULT::OK;
  Int32 counted = 0;
  for (BaseObject* child = parent->GetDown(); child; child = child->GetNext())
    counted += IsSortable(child) ? 1 : 0;
  if (counted < 2)
    return SORTRESULT::OK;
  if (!Allocate(counted))
    return SORTRESULT::OUT_OF_MEMORY;

  for (BaseObject* child = parent->GetDown(); child; child = child->GetNext())
  {
    if (!IsSortable(child))
      continue;
    if (entryCount == entryCapacity)
      return SORTRESULT::COUNT_CHANGED;
    AddEntry(child);
  }
  if (entryCount != counted)
    return SORTRESULT::COUNT_CHANGED;

  if (recordUndo && !AddUndoChange(document, parent))
    return SORTRESULT::OUT_OF_MEMORY;
  if (updateUndo && !updateUndo->RecordChange(parent))
    return SORTRESULT::OUT_OF_MEMORY;
  for (Int32 i = 0; i < entryCount; ++i)
    entries[i].object->Remove();
  SortEntries();
  PlaceEntries(parent, parent->GetDownLast());
  return SORTRESULT::OK;
}

// Children's subtrees first: a walk in post order through the tree's own links, each
// object's next sibling taken before its children are re-ordered.
Int32 cSorter::SortTree(BaseObject* object)
{
  if (!object)
    return SORTRESULT::OK;
  BaseObject* current = object->GetDown() ? DeepestFirst(object->GetDown()) : object;
  while (current != object)
  {
    BaseObject* parent = current->GetUp();
    BaseObject* next = current->GetNext();
    const Int32 result = SortChildren(current);
    if (result != SORTRESULT::OK)
      return result;
    current = next ? DeepestFirst(next) : parent;
  }
  return SortChildren(object);
}

Int32 cSorter::SortSelection(BaseObject* const* objects, Int32 count, Bool undo)
{
  if (!objects || count < 2)
    return SORTRESULT::OK;
  if (!Allocate(count))
    return SORTRESULT::OUT_OF_MEMORY;
  BaseObject* commonParent = nullptr;
  for (Int32 i = 0; i < count; ++i)
  {
    BaseObject* object = objects[i];
    if (!object || !IsSortable(object))
      continue;
    if (entryCount == 0)
      commonParent = object->GetUp();
    else if (object->GetUp() != commonParent)
      return SORTRESULT::NO_COMMON_PARENT;
    AddEntry(object);
  }
  if (entryCount == 0 || KeepsChildOrder(commonParent))
    return SORTRESULT::OK;
  if (undo && commonParent && !AddUndoChange(document, commonParent))
    return SORTRESULT::OUT_OF_MEMORY;
  // Top-level objects: every one is recorded, as the document has no parent to record.
  for (Int32 i = 0; undo && !commonParent && i < entryCount; ++i)
  {
    if (!AddUndoChange(document, entries[i].object))
      return SORTRESULT::OUT_OF_MEMORY;
  }
  for (Int32 i = 0; i < entryCount; ++i)
    entries[i].object->Remove();
  SortEntries();
  BaseObject* last = commonParent ? commonParent->GetDownLast() : document->GetFirstObject();
  while (!commonParent && last && last->GetNext())
    last = last->GetNext();
  PlaceEntries(commonParent, last);
  return SORTRESULT::OK;
}

// ---- cCommandSorter ----

Bool cCommandSorter::Execute(BaseDocument* document, GeDialog*)
{
  cSorter sorter(document, false);
  sorter.recordUndo = true;
  // A level that could not be sorted is shown in an error box and the sort goes on with the
  // next selected object; the command then answers false, as its work was not all done. So
  // does a sort of the selected objects among their siblings that fails. The warning that
  // the selected objects share no parent is no failure of the sort.
  return RunOnSelection(document, [&](const TopSelection& selection) {
    Bool sorted = true;
    for (Int32 i = 0; i < selection.Count(); ++i)
    {
      Int32 result = SORTRESULT::OK;
      for (BaseObject* child = selection[i]->GetDown(); child && result == SORTRESULT::OK;)
      {
        BaseObject* next = child->GetNext();
        result = sorter.SortTree(child);
        child = next;
      }
      if (result == SORTRESULT::OK)
        result = sorter.SortChildren(selection[i]);
      if (result != SORTRESULT::OK)
      {
        ShowError(result);
        sorted = false;
      }
    }
    if (selection.Count() > 1)
    {
      const Int32 result = sorter.SortSelection(selection.Objects(), selection.Count(), true);
      if (result == SORTRESULT::NO_COMMON_PARENT)
        WarningBox(GeLoadString(result));
      else if (result != SORTRESULT::OK)
      {
        ShowError(result);
        sorted = false;
      }
    }
    SpecialEventAdd(SORT_DONE_MESSAGE);
    document->Message(MSG_UPDATE);
    EventAdd();
    sorter.Release();
    return sorted;
  });
}

Int32 cCommandSorter::GetState(BaseDocument* document, GeDialog*)
{
  return document && HasSelectedObject(document) ? CMD_ENABLED : 0;
}

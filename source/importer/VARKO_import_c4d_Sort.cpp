#include "VARKO_import_c4d_Sort.h"

#include <algorithm>
#include <new>

#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Tag_NoSort.h"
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

// The object after this one in document order; its children are skipped unless entered.
BaseObject* NextInDocument(BaseObject* object, Bool enterChildren)
{
  if (enterChildren && object->GetDown())
    return object->GetDown();
  while (object && !object->GetNext())
    object = object->GetUp();
  return object ? object->GetNext() : nullptr;
}

// The selected objects in document order, without those below another selected one.
Int32 CollectTopSelection(const BaseDocument* document, BaseObject** into)
{
  Int32 count = 0;
  BaseObject* object = document->GetFirstObject();
  while (object)
  {
    const Bool selected = object->GetBit(BIT_ACTIVE);
    if (selected)
    {
      if (into)
        into[count] = object;
      ++count;
    }
    object = NextInDocument(object, !selected);
  }
  return count;
}

void ShowError(Int32 result)
{
  ErrorBox(GeLoadString(result));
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
  entryCapacity = 0;
  entryCount = 0;
}

Bool cSorter::Allocate(Int32 count)
{
  Release();
  entries = NewMemClear<SortEntry>(count);
  if (!entries)
  {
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
  return a.name < b.name;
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

// Equal names keep their collection order, so the result is the same on every platform.
void cSorter::SortEntries()
{
  std::sort(entries, entries + entryCount, [](const SortEntry& a, const SortEntry& b) {
    if (a.name != b.name)
      return CompareNames(a, b);
    return a.position < b.position;
  });
}

// Each object goes right after the one placed before it, the first after `after`.
void cSorter::PlaceEntries(BaseObject* parent, BaseObject* after)
{
  for (Int32 i = 0; i < entryCount; ++i)
  {
    SortEntry& entry = entries[i];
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
  if (!parent || KeepsChildOrder(parent) || !parent->GetDown())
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
  if (!document)
    return false;
  StopAllThreads();
  cSorter sorter(document, false);
  sorter.recordUndo = true;
  const Int32 count = CollectTopSelection(document, nullptr);
  if (count == 0)
    return true;
  BaseObject** selection = NewMemClear<BaseObject*>(count);
  if (!selection)
  {
    ShowError(SORTRESULT::OUT_OF_MEMORY);
    return true;
  }
  CollectTopSelection(document, selection);

  GeShowMouse(MOUSE_BUSY);
  document->StartUndo();
  for (Int32 i = 0; i < count; ++i)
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
      ShowError(result);
  }
  if (count > 1)
  {
    const Int32 result = sorter.SortSelection(selection, count, true);
    if (result != SORTRESULT::OK)
      WarningBox(GeLoadString(result));
  }
  SpecialEventAdd(SORT_DONE_MESSAGE);
  document->Message(MSG_UPDATE);
  EventAdd();
  GeShowMouse(MOUSE_NORMAL);
  document->EndUndo();
  DeleteMem(selection);
  sorter.Release();
  return true;
}

Int32 cCommandSorter::GetState(BaseDocument* document, GeDialog*)
{
  return document && CollectTopSelection(document, nullptr) > 0 ? CMD_ENABLED : 0;
}

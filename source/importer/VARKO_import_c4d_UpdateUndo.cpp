/*
 * Capture lists the earlier root's subtree sorted by address, RecordChange finds an object in it
 * by binary search and adds its undo step only the first time, and Clear drops the list so later
 * calls record nothing.
 */
#include "VARKO_import_c4d_UpdateUndo.h"

#include <algorithm>

#include "pravik_Util.h"

void cUpdateUndo::Capture(BaseDocument* target, BaseObject* earlierRoot)
{
  Clear();
  if (!target || !earlierRoot)
    return;
  // Pre-order walk without recursion: go down to the first child, else climb until a next sibling
  // exists; reaching the root ends it, so the root's own siblings are never listed.
  for (BaseObject* object = earlierRoot; object;)
  {
    objects.push_back(EarlierObject{object, GeData(object), false});
    if (object->GetDown())
    {
      object = object->GetDown();
      continue;
    }
    while (object != earlierRoot && !object->GetNext())
      object = object->GetUp();
    object = object == earlierRoot ? nullptr : object->GetNext();
  }
  std::sort(objects.begin(), objects.end(),
            [](const EarlierObject& a, const EarlierObject& b) { return a.address < b.address; });
  document = target;
  root = GeData(earlierRoot);
}

void cUpdateUndo::Clear()
{
  document = nullptr;
  root = GeData();
  objects.clear();
}

const cUpdateUndo::EarlierObject* cUpdateUndo::Find(const BaseObject* object) const
{
  const auto found = std::lower_bound(objects.begin(), objects.end(), object,
                                      [](const EarlierObject& entry, const BaseObject* address) { return entry.address < address; });
  // A matching address whose weak link no longer gives that object back counts as not found.
  if (found == objects.end() || found->address != object || found->link.GetLink() != object)
    return nullptr;
  return &*found;
}

cUpdateUndo::EarlierObject* cUpdateUndo::Find(const BaseObject* object)
{
  return const_cast<EarlierObject*>(static_cast<const cUpdateUndo*>(this)->Find(object));
}

Bool cUpdateUndo::IsEarlierObject(const BaseObject* object) const
{
  return object && Find(object) != nullptr;
}

BaseObject* cUpdateUndo::Root() const
{
  return static_cast<BaseObject*>(root.GetLink());
}

Bool cUpdateUndo::RecordChange(BaseObject* object)
{
  EarlierObject* entry = object && document ? Find(object) : nullptr;
  if (!entry || entry->recorded)
    return true;
  if (!AddUndoChange(document, object))
    return false;
  entry->recorded = true;
  return true;
}

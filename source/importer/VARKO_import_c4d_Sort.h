// The sorter: puts the children of host objects into name order, honouring the no-sort tag.
//
// Promises:
// - The order is by code point, a proper prefix first, and stable: children of equal names
//   keep their order.
// - A level that cannot be sorted (no memory for its entries, or children that changed
//   between counting and collecting) is left exactly as it was: no child is taken out before
//   every sortable child has been collected.
// - Children that take no part keep their places; the sorted ones follow them in name order.
#pragma once

#include "c4d.h"

// Results of the sorter: 0 or the id of the string that describes the failure.
namespace SORTRESULT
{
constexpr Int32 OK = 0;
constexpr Int32 OUT_OF_MEMORY = 10005;
constexpr Int32 COUNT_CHANGED = 10037;
constexpr Int32 NO_COMMON_PARENT = 10038;
}  // namespace SORTRESULT

struct SortEntry
{
  String name;
  Int32 position = 0;
  BaseObject* object = nullptr;
  Bool placed = false;
};

// The sort order is worked out on these small records rather than on the entries: a chunk of
// an entry's name (up to 16 characters from some depth on) packed into two numbers that order
// like the characters. Comparing them touches no name, so a level of many children sorts in
// cache.
struct SortKey
{
  UInt64 high = 0;
  UInt64 low = 0;
  Int32 entry = 0;  // index into the entries
};

// Keys begin..end-1 agree on the first `depth` characters of their names.
struct SortRun
{
  Int32 begin = 0;
  Int32 end = 0;
  Int32 depth = 0;
};

class cUpdateUndo;

class cSorter
{
public:
  // With onlyNew only objects that carry the new-null tag take part.
  cSorter(BaseDocument* document, Bool onlyNew);
  ~cSorter();
  cSorter(const cSorter&) = delete;
  cSorter& operator=(const cSorter&) = delete;

  // Sorts the sortable children of one parent.
  Int32 SortChildren(BaseObject* parent);
  // Sorts every level below the object: the children's subtrees first, then its own children.
  Int32 SortTree(BaseObject* object);
  // Sorts the sortable objects of the list among their siblings; they must share one parent.
  Int32 SortSelection(BaseObject* const* objects, Int32 count, Bool undo);
  // Releases the entries.
  void Release();

  // True when a's name orders before b's.
  static Bool CompareNames(const SortEntry& a, const SortEntry& b);
  Bool IsSortable(BaseObject* object) const;
  // A parent whose no-sort tag is switched on keeps the order of its children.
  static Bool KeepsChildOrder(BaseObject* parent);

  BaseDocument* document = nullptr;
  SortEntry* entries = nullptr;  // host memory, entryCapacity entries constructed
  SortKey* keys = nullptr;       // host memory, entryCapacity keys: the sorted order
  SortRun* runs = nullptr;       // host memory, room for the runs still to be sorted
  Bool onlyNew = false;
  Int32 entryCount = 0;
  // Records a change step for every parent whose children are re-ordered (the command).
  Bool recordUndo = false;
  // An update's sort: a parent of the earlier import gets its change step (once) before its
  // children are re-ordered. Not owned; may be null.
  cUpdateUndo* updateUndo = nullptr;

private:
  Bool Allocate(Int32 count);
  void AddEntry(BaseObject* object);
  void SortEntries();
  Bool SortKeysByChunks();
  void SortKeysByComparison();
  void PlaceEntries(BaseObject* parent, BaseObject* after);

  Int32 entryCapacity = 0;
};

// The sort command of the plug-in's menu: sorts the trees below the selected objects and the
// selected objects among their siblings, in one undo group. A part that cannot be sorted is
// shown in an error box, and the command then answers false; selected objects that share no
// parent get a warning and keep their order, which is no failure.
class cCommandSorter : public CommandData
{
public:
  Bool Execute(BaseDocument* document, GeDialog* parentManager) override;
  Int32 GetState(BaseDocument* document, GeDialog* parentManager) override;
};

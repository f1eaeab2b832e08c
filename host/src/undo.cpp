// Undo recording of a document: groups are counted and numbered, steps are recorded with
// the group they belong to. Undoing and redoing the steps comes with the object tree.
#include "c4d_baselist.h"
#include "c4d_memory.h"

BaseDocument* BaseDocument::Alloc()
{
  return NewObj<BaseDocument>();
}

void BaseDocument::Free(BaseDocument*& document)
{
  DeleteObj(document);
}

// Nested groups join the outermost one: only opening the outermost starts a new group.
Bool BaseDocument::StartUndo()
{
  if (undoDepth_ == 0)
    ++undoGroups_;
  ++undoDepth_;
  return true;
}

Bool BaseDocument::EndUndo()
{
  if (undoDepth_ == 0)
    return false;
  --undoDepth_;
  return true;
}

// A step needs a node to restore; outside a group it is still recorded, with group -1.
Bool BaseDocument::AddUndo(UNDOTYPE type, void* node, Bool)
{
  if (!node)
    return false;
  const Int32 group = undoDepth_ > 0 ? undoGroups_ - 1 : -1;
  undoSteps_.push_back({type, node, group});
  return true;
}

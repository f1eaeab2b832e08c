/*
 * Lists the selected objects that lie below no other selected one, counting them in one walk and
 * storing them in a second, and opens and closes a command's frame: busy pointer and one undo
 * group.
 */
#include "VARKO_import_c4d_Selection.h"

#include "pravik_Util.h"

namespace
{
// The plug-in's message for a lack of memory.
constexpr Int32 IDS_OUT_OF_MEMORY = 10005;

// The object after this one in document order; its children are skipped unless entered.
BaseObject* NextInDocument(BaseObject* object, Bool enterChildren)
{
  if (enterChildren && object->GetDown())
    return object->GetDown();
  while (object && !object->GetNext())
    object = object->GetUp();
  return object ? object->GetNext() : nullptr;
}

// Counts the top selection, and stores it when there is room.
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
    // Not entering below a selected object is what keeps its selected descendants out of the list.
    object = NextInDocument(object, !selected);
  }
  return count;
}
}  // namespace

TopSelection::TopSelection(const BaseDocument* document)
{
  // The counting pass sizes the list exactly; with nothing selected, objects_ stays null and the
  // count zero.
  const Int32 total = CollectTopSelection(document, nullptr);
  if (total == 0)
    return;
  objects_ = NewMemClear<BaseObject*>(total);
  if (!objects_)
  {
    failed_ = true;
    return;
  }
  count_ = CollectTopSelection(document, objects_);
}

TopSelection::~TopSelection()
{
  DeleteMem(objects_);
}

Bool HasSelectedObject(const BaseDocument* document)
{
  for (BaseObject* object = document->GetFirstObject(); object; object = NextInDocument(object, true))
  {
    if (object->GetBit(BIT_ACTIVE))
      return true;
  }
  return false;
}

void ShowOutOfMemoryError()
{
  ErrorBox(GeLoadString(IDS_OUT_OF_MEMORY));
}

Bool BeginSelectionCommand(BaseDocument* document, const TopSelection& selection, Bool& answer)
{
  // Starting true makes an empty selection end the command as a success without running the work.
  answer = true;
  if (selection.Failed())
  {
    ShowOutOfMemoryError();
    answer = false;
    return false;
  }
  if (selection.Count() == 0)
    return false;
  GeShowMouse(MOUSE_BUSY);
  if (!document->StartUndo())
  {
    // The pointer is restored here, as EndSelectionCommand is not reached when Begin answers
    // false.
    GeShowMouse(MOUSE_NORMAL);
    answer = false;
    return false;
  }
  return true;
}

Bool EndSelectionCommand(BaseDocument* document)
{
  GeShowMouse(MOUSE_NORMAL);
  return document->EndUndo();
}

// Selections and the simple list view. The rows live in the dialog's list-view gadget, so
// the scripted user selects them there; SimpleListView is the plug-in's handle.
#include <algorithm>

#include "dialog_internal.h"

using host::detail::DialogAccess;
using host::detail::Gadget;
using host::detail::ListRow;

// ---- Selections ----

BaseSelect* BaseSelect::Alloc()
{
  return NewObj<BaseSelect>();
}

void BaseSelect::Free(BaseSelect*& selection)
{
  DeleteObj(selection);
}

Bool BaseSelect::Select(Int32 element)
{
  if (element < 0)
    return false;
  // elements_ stays sorted and free of duplicates: lower_bound finds where the element belongs,
  // and an element already there is not inserted again, though the call still returns true.
  auto position = std::lower_bound(elements_.begin(), elements_.end(), element);
  if (position == elements_.end() || *position != element)
    elements_.insert(position, element);
  return true;
}

Bool BaseSelect::Deselect(Int32 element)
{
  auto position = std::lower_bound(elements_.begin(), elements_.end(), element);
  // An element that is not selected gives false and leaves the selection unchanged.
  if (position == elements_.end() || *position != element)
    return false;
  elements_.erase(position);
  return true;
}

Bool BaseSelect::DeselectAll()
{
  elements_.clear();
  return true;
}

Bool BaseSelect::IsSelected(Int32 element) const
{
  // The binary search depends on the sorted order that Select keeps.
  return std::binary_search(elements_.begin(), elements_.end(), element);
}

Int32 BaseSelect::GetCount() const
{
  return Int32(elements_.size());
}

Bool BaseSelect::GetSelectedElement(Int32 index, Int32& element) const
{
  // index counts in ascending element order, so index 0 gives the smallest selected element.
  if (index < 0 || size_t(index) >= elements_.size())
    return false;
  element = elements_[size_t(index)];
  return true;
}

Bool BaseSelect::GetRange(Int32 seg, Int32 maxElements, Int32* a, Int32* b) const
{
  if (seg < 0 || !a || !b)
    return false;
  Int32 run = 0;
  // Walks runs of consecutive elements. With {2,3,4,7,9} and maxElements 8, seg 0 gives 2..4 and
  // seg 1 gives 7..7; seg 2 reaches 9 >= 8 and fails. With {5,6,7,8} and maxElements 7, seg 0 ends
  // at 6 because of the clamp.
  for (size_t i = 0; i < elements_.size();)
  {
    size_t end = i;
    while (end + 1 < elements_.size() && elements_[end + 1] == elements_[end] + 1)
      ++end;
    if (elements_[i] >= maxElements)
      return false;
    if (run == seg)
    {
      *a = elements_[i];
      *b = std::min(elements_[end], maxElements - 1);
      return true;
    }
    ++run;
    i = end + 1;
  }
  return false;
}

// ---- The simple list view ----

namespace
{
Gadget* ListGadget(GeDialog* dialog, Int32 id)
{
  if (!dialog)
    return nullptr;
  Gadget* gadget = DialogAccess::Find(*dialog, id);
  // Null when there is no dialog, no gadget with that id, or the gadget is not a list view; the
  // view looks the gadget up again on every call.
  return gadget && gadget->kind == DIALOGGADGET::LISTVIEW ? gadget : nullptr;
}

ListRow* FindRow(Gadget* gadget, Int32 id)
{
  if (!gadget)
    return nullptr;
  auto row = std::find_if(gadget->rows.begin(), gadget->rows.end(), [id](const ListRow& r) { return r.id == id; });
  return row != gadget->rows.end() ? &*row : nullptr;
}
}  // namespace

Bool SimpleListView::Attach(GeDialog* dialog, Int32 id)
{
  // A failed attach keeps the dialog and id of the earlier attachment.
  if (!ListGadget(dialog, id))
    return false;
  dialog_ = dialog;
  gadgetId_ = id;
  return true;
}

Bool SimpleListView::SetLayout(Int32 columns, const BaseContainer& layout)
{
  Gadget* gadget = ListGadget(dialog_, gadgetId_);
  // The layout must hold exactly one entry per column, so 3 columns with a 2-entry layout are
  // refused.
  if (!gadget || columns < 0 || columns != layout.GetCount())
    return false;
  gadget->columns = layout;
  return true;
}

Bool SimpleListView::SetItem(Int32 id, const BaseContainer& data)
{
  Gadget* gadget = ListGadget(dialog_, gadgetId_);
  if (!gadget)
    return false;
  // An existing row keeps its place and its selected flag and only gets the new data.
  if (ListRow* row = FindRow(gadget, id))
  {
    row->data = data;
    return true;
  }
  // A new row goes to the end, unselected.
  gadget->rows.push_back({id, data, false});
  return true;
}

Bool SimpleListView::GetItem(Int32 id, BaseContainer* data) const
{
  const ListRow* row = FindRow(ListGadget(dialog_, gadgetId_), id);
  if (!row)
    return false;
  if (data)
    *data = row->data;
  return true;
}

Bool SimpleListView::RemoveItem(Int32 id)
{
  Gadget* gadget = ListGadget(dialog_, gadgetId_);
  if (!gadget)
    return false;
  const auto removed =
      std::remove_if(gadget->rows.begin(), gadget->rows.end(), [id](const ListRow& r) { return r.id == id; });
  // Every row with this id is removed; false when there is none.
  if (removed == gadget->rows.end())
    return false;
  gadget->rows.erase(removed, gadget->rows.end());
  return true;
}

Int32 SimpleListView::GetItemCount() const
{
  const Gadget* gadget = ListGadget(dialog_, gadgetId_);
  return gadget ? Int32(gadget->rows.size()) : 0;
}

Bool SimpleListView::GetItemLine(Int32 line, Int32* id, BaseContainer* data) const
{
  const Gadget* gadget = ListGadget(dialog_, gadgetId_);
  // line is a position in the row order, unlike the id that GetItem looks for.
  if (!gadget || line < 0 || size_t(line) >= gadget->rows.size())
    return false;
  const ListRow& row = gadget->rows[size_t(line)];
  if (id)
    *id = row.id;
  if (data)
    *data = row.data;
  return true;
}

Int32 SimpleListView::GetSelection(BaseSelect* selection) const
{
  const Gadget* gadget = ListGadget(dialog_, gadgetId_);
  if (!gadget || !selection)
    return -1;
  // The selection is cleared first and then holds row ids, not line positions; -1 means no gadget
  // or no selection.
  selection->DeselectAll();
  for (const ListRow& row : gadget->rows)
  {
    if (row.selected)
      selection->Select(row.id);
  }
  return selection->GetCount();
}

Bool SimpleListView::SetSelection(const BaseSelect* selection)
{
  Gadget* gadget = ListGadget(dialog_, gadgetId_);
  if (!gadget || !selection)
    return false;
  for (ListRow& row : gadget->rows)
    row.selected = selection->IsSelected(row.id);
  return true;
}

Bool SimpleListView::DataChanged()
{
  Gadget* gadget = ListGadget(dialog_, gadgetId_);
  if (!gadget)
    return false;
  // Only a counter on the gadget records the change.
  ++gadget->dataChanges;
  return true;
}

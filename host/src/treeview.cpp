// The tree-view gadget: the layout of its columns, the rows the plug-in hands it, and the
// user's presses, double clicks and header clicks, forwarded to the plug-in's callbacks in
// the order described in c4d_treeview.h.
#include "c4d_treeview.h"

#include <cstdint>
#include <unordered_set>

#include "c4d_basecontainer.h"

// ---- Defaults of the callbacks ----

void* TreeViewFunctions::GetPred(void*, void*, void*)
{
  return nullptr;
}

Int32 TreeViewFunctions::GetColumnWidth(void*, void*, void*, Int32, GeUserArea*)
{
  return 0;
}

Int32 TreeViewFunctions::GetHeaderColumnWidth(void*, void*, Int32, GeUserArea*)
{
  return 0;
}

Int32 TreeViewFunctions::GetLineHeight(void*, void*, void*, Int32, GeUserArea*)
{
  return 0;
}

void TreeViewFunctions::DrawCell(void*, void*, void*, Int32, DrawInfo*, const GeData&) {}

Bool TreeViewFunctions::DrawHeaderCell(void*, void*, Int32, DrawInfo*)
{
  return false;
}

Bool TreeViewFunctions::IsSelected(void*, void*, void*)
{
  return false;
}

void TreeViewFunctions::Select(void*, void*, void*, Int32) {}

Bool TreeViewFunctions::IsOpened(void*, void*, void*)
{
  return false;
}

void TreeViewFunctions::Open(void*, void*, void*, Bool) {}

String TreeViewFunctions::GetName(void*, void*, void*)
{
  return String();
}

Int TreeViewFunctions::GetId(void*, void*, void* obj)
{
  return Int(reinterpret_cast<std::uintptr_t>(obj));
}

Int32 TreeViewFunctions::GetDragType(void*, void*, void*)
{
  return -1;
}

void TreeViewFunctions::CreateContextMenu(void*, void*, void*, Int32, BaseContainer*) {}

Int32 TreeViewFunctions::GetHeaderSortArrow(void*, void*, Int32)
{
  return 0;
}

Bool TreeViewFunctions::MouseDown(void*, void*, void*, Int32, MouseInfo*, Bool)
{
  return false;
}

Int32 TreeViewFunctions::DoubleClick(void*, void*, void*, Int32, MouseInfo*)
{
  return 0;
}

Bool TreeViewFunctions::HeaderClick(void*, void*, Int32, Int32, Bool)
{
  return false;
}

// ---- The gadget ----

Bool TreeViewCustomGui::SetLayout(Int32 columns, const BaseContainer& layout)
{
  std::vector<Column> laidOut;
  for (Int32 i = 0; i < layout.GetCount(); ++i)
  {
    const Int32 id = layout.GetIndexId(i);
    const GeData* kind = layout.GetIndexData(i);
    const Int32 value = kind->GetInt32();
    if (kind->GetType() != DA_LONG || (value != LV_USER && value != LV_TREE))
      return false;
    laidOut.push_back(Column{id, value, 0});
  }
  if (columns < 0 || Int32(laidOut.size()) != columns)
    return false;
  columns_ = std::move(laidOut);
  return true;
}

Bool TreeViewCustomGui::SetColumnWidth(Int32 col, Int32 width)
{
  for (Column& column : columns_)
  {
    if (column.id != col)
      continue;
    if (width < 0)
      return false;
    column.width = width;
    return true;
  }
  return false;
}

Bool TreeViewCustomGui::SetRoot(void* root, TreeViewFunctions* functions, void* userdata)
{
  if (!functions)
    return false;
  root_ = root;
  functions_ = functions;
  userdata_ = userdata;
  return true;
}

void TreeViewCustomGui::Refresh()
{
  ++refreshes_;
}

const TreeViewCustomGui::Column* TreeViewCustomGui::FindColumn(Int32 col) const
{
  for (const Column& column : columns_)
  {
    if (column.id == col)
      return &column;
  }
  return nullptr;
}

// Pre-order over the opened rows. A row met twice (a cycle in the plug-in's links) ends the
// walk instead of looping.
std::vector<void*> TreeViewCustomGui::VisibleRows() const
{
  std::vector<void*> rows;
  if (!functions_)
    return rows;
  std::unordered_set<void*> seen;
  std::vector<void*> pending;
  void* first = functions_->GetFirst(root_, userdata_);
  if (first)
    pending.push_back(first);
  while (!pending.empty())
  {
    void* row = pending.back();
    pending.pop_back();
    if (!seen.insert(row).second)
      break;
    rows.push_back(row);
    if (void* next = functions_->GetNext(root_, userdata_, row))
      pending.push_back(next);
    if (functions_->IsOpened(root_, userdata_, row))
    {
      if (void* down = functions_->GetDown(root_, userdata_, row))
        pending.push_back(down);
    }
  }
  return rows;
}

void* TreeViewCustomGui::RowAt(Int32 line) const
{
  if (line < 0)
    return nullptr;
  const std::vector<void*> rows = VisibleRows();
  return size_t(line) < rows.size() ? rows[size_t(line)] : nullptr;
}

Bool TreeViewCustomGui::ClickCell(Int32 line, Int32 col, Bool rightButton)
{
  void* row = RowAt(line);
  if (!row || !FindColumn(col))
    return false;
  MouseInfo mouse;
  mouse.line = line;
  mouse.col = col;
  if (functions_->MouseDown(root_, userdata_, row, col, &mouse, rightButton))
    return true;
  if (!rightButton)
  {
    functions_->Select(root_, userdata_, row, SELECTION_NEW);
    return true;
  }
  BaseContainer menu;
  menu.SetString(ID_TREEVIEW_CONTEXT_RESET, String("Reset"));
  menu.SetString(ID_TREEVIEW_CONTEXT_REMOVE, String("Remove"));
  functions_->CreateContextMenu(root_, userdata_, row, col, &menu);
  contextMenu_.clear();
  for (Int32 i = 0; i < menu.GetCount(); ++i)
    contextMenu_.push_back(menu.GetIndexId(i));
  return true;
}

Bool TreeViewCustomGui::DoubleClickCell(Int32 line, Int32 col)
{
  void* row = RowAt(line);
  if (!row || !FindColumn(col))
    return false;
  MouseInfo mouse;
  mouse.line = line;
  mouse.col = col;
  if (!functions_->MouseDown(root_, userdata_, row, col, &mouse, false))
    functions_->Select(root_, userdata_, row, SELECTION_NEW);
  functions_->DoubleClick(root_, userdata_, row, col, &mouse);
  return true;
}

Bool TreeViewCustomGui::ClickHeader(Int32 col, Int32 channel, Bool doubleClick)
{
  if (!functions_ || !FindColumn(col))
    return false;
  functions_->HeaderClick(root_, userdata_, col, channel, doubleClick);
  return true;
}

// The tree-view gadget: the layout of its columns, the rows the plug-in hands it, and the
// user's presses, double clicks and header clicks, forwarded to the plug-in's callbacks in
// the order described in c4d_treeview.h.
#include "c4d_treeview.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "c4d_basecontainer.h"
#include "dialog_internal.h"

// The surface the gadget draws on: a user area of its own whose DrawMsg draws the gadget.
class TreeViewCustomGui::Area final : public GeUserArea
{
public:
  // The gadget owns this area and deletes it in its destructor, so the reference to the gadget
  // stays valid for the area's whole life.
  explicit Area(TreeViewCustomGui& gui) : gui_(gui) {}
  // Ignores the region it is given and has the gadget redraw all of it: header, visible rows and
  // the recorded cell spans.
  void DrawMsg(Int32, Int32, Int32, Int32, const BaseContainer&) override { gui_.Draw(*this); }

private:
  TreeViewCustomGui& gui_;
};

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
  // The default identity of a row is its address as an integer, so distinct row objects get
  // distinct identities.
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

TreeViewCustomGui::TreeViewCustomGui(GeDialog* dialog) : BaseCustomGui(CUSTOMGUI_TREEVIEW), dialog_(dialog)
{
  area_ = new Area(*this);
}

TreeViewCustomGui::~TreeViewCustomGui()
{
  delete area_;
}

// Each layout entry gives a column: its id is the column id and its value must be an Int32 equal
// to LV_USER or LV_TREE. Columns keep the container's order and start with width 0, meaning no
// fixed width.
Bool TreeViewCustomGui::SetLayout(Int32 columns, const BaseContainer& layout)
{
  std::vector<Column> laidOut;
  for (Int32 i = 0; i < layout.GetCount(); ++i)
  {
    const Int32 id = layout.GetIndexId(i);
    const GeData* kind = layout.GetIndexData(i);
    const Int32 value = kind->GetInt32();
    // Any entry of another type or kind rejects the whole layout. For example, three valid entries
    // with columns = 2 also return false.
    if (kind->GetType() != DA_LONG || (value != LV_USER && value != LV_TREE))
      return false;
    laidOut.push_back(Column{id, value, 0});
  }
  if (columns < 0 || Int32(laidOut.size()) != columns)
    return false;
  // The columns are replaced only on success, so a rejected layout keeps the previous one.
  columns_ = std::move(laidOut);
  return true;
}

Bool TreeViewCustomGui::SetColumnWidth(Int32 col, Int32 width)
{
  for (Column& column : columns_)
  {
    if (column.id != col)
      continue;
    // An unknown column returns false whatever the width. A width of 0 is accepted and hands the
    // width back to the plug-in's GetColumnWidth (see CellWidth).
    if (width < 0)
      return false;
    column.width = width;
    return true;
  }
  return false;
}

Bool TreeViewCustomGui::SetRoot(void* root, TreeViewFunctions* functions, void* userdata)
{
  // Without callbacks the call fails and the previous root, callbacks and user data stay in place.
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
  host::detail::DialogAccess::DrawUserArea(*area_);
}

const std::vector<UserAreaDrawCall>& TreeViewCustomGui::LastDrawing() const
{
  return host::detail::DialogAccess::DrawCalls(*area_);
}

// Returns the draw calls recorded between the start and end of a cell in the last drawing. Line -1
// selects a header cell. An unknown cell, or a span beyond the recorded calls, gives an empty
// list.
std::vector<UserAreaDrawCall> TreeViewCustomGui::CellDrawing(Int32 line, Int32 col) const
{
  const std::vector<UserAreaDrawCall>& calls = LastDrawing();
  for (const CellSpan& cell : cells_)
  {
    if (cell.line == line && cell.col == col && cell.end <= calls.size())
      return std::vector<UserAreaDrawCall>(calls.begin() + std::ptrdiff_t(cell.begin), calls.begin() + std::ptrdiff_t(cell.end));
  }
  return {};
}

Int32 TreeViewCustomGui::CellWidth(const Column& column, void* row, GeUserArea& area) const
{
  // A fixed width above 0 wins. Otherwise the plug-in is asked for each row, so row cells can
  // differ in width from row to row.
  if (column.width > 0)
    return column.width;
  return functions_->GetColumnWidth(root_, userdata_, row, column.id, &area);
}

void TreeViewCustomGui::Draw(GeUserArea& area)
{
  // These are cleared before the callbacks check, so a drawing without callbacks leaves no spans
  // or arrows from an earlier drawing.
  sortArrows_.clear();
  cells_.clear();
  if (!functions_)
    return;
  // The header is 4 pixels taller than the font. With a 12-pixel font the header is 16 high and
  // the first row starts at y = 16.
  const Int32 headerHeight = area.DrawGetFontHeight() + 4;
  DrawHeader(area, headerHeight);
  Int32 y = headerHeight;
  // Rows above firstLine_ are walked too, because the walk always starts at the first row, but
  // only lines from firstLine_ up to end are drawn.
  const std::vector<void*> rows = VisibleRows(size_t(firstLine_) + size_t(STANDIN_TREEVIEW_LINES));
  const Int32 end = std::min(Int32(rows.size()), firstLine_ + STANDIN_TREEVIEW_LINES);
  for (Int32 line = firstLine_; line < end; ++line)
  {
    void* row = rows[size_t(line)];
    DrawRow(area, row, line, y);
    // A row's height comes from the first column. A result of 0 or below falls back to the font
    // height, the same rule DrawRow uses, so the cells line up with the advancing y.
    Int32 height = columns_.empty() ? 0 : functions_->GetLineHeight(root_, userdata_, row, columns_[0].id, &area);
    y += height > 0 ? height : area.DrawGetFontHeight();
  }
}

void TreeViewCustomGui::DrawHeader(GeUserArea& area, Int32 height)
{
  Int32 x = 0;
  for (const Column& column : columns_)
  {
    Int32 width = functions_->GetHeaderColumnWidth(root_, userdata_, column.id, &area);
    // A header cell is as wide as the larger of the plug-in's header width and the fixed column
    // width.
    if (column.width > width)
      width = column.width;
    DrawInfo info;
    info.frame = &area;
    // Line -1 marks a header cell, matching the -1 span recorded below that CellDrawing looks up.
    info.line = -1;
    info.xpos = x;
    info.ypos = 0;
    info.width = width;
    info.height = height;
    // The span notes the draw-call count before and after the callback, so the cell's drawing is
    // exactly the calls made in between.
    CellSpan span{-1, column.id, host::detail::DialogAccess::DrawCalls(area).size(), 0};
    functions_->DrawHeaderCell(root_, userdata_, column.id, &info);
    span.end = host::detail::DialogAccess::DrawCalls(area).size();
    cells_.push_back(span);
    // One sort arrow per column, in column order, queried after its header cell is drawn.
    sortArrows_.push_back(functions_->GetHeaderSortArrow(root_, userdata_, column.id));
    x += width;
  }
}

void TreeViewCustomGui::DrawRow(GeUserArea& area, void* row, Int32 line, Int32 y)
{
  const Bool selected = functions_->IsSelected(root_, userdata_, row);
  const GeData background(Int32(selected ? COLOR_TREEVIEW_BG_SELECTED : COLOR_TREEVIEW_BG));
  Int32 height = columns_.empty() ? 0 : functions_->GetLineHeight(root_, userdata_, row, columns_[0].id, &area);
  if (height <= 0)
    height = area.DrawGetFontHeight();
  Int32 x = 0;
  for (const Column& column : columns_)
  {
    const Int32 width = CellWidth(column, row, area);
    CellSpan span{line, column.id, host::detail::DialogAccess::DrawCalls(area).size(), 0};
    // The gadget draws the tree column itself from the row's name; every other kind goes to the
    // plug-in's DrawCell with the selection background.
    if (column.kind == LV_TREE)
    {
      area.DrawSetTextCol(selected ? COLOR_TREEVIEW_BG_SELECTED : COLOR_TREEVIEW_BG, COLOR_TREEVIEW_BG);
      area.DrawText(functions_->GetName(root_, userdata_, row), x, y, 0);
    }
    else
    {
      DrawInfo info;
      info.frame = &area;
      info.line = line;
      info.xpos = x;
      info.ypos = y;
      info.width = width;
      info.height = height;
      functions_->DrawCell(root_, userdata_, row, column.id, &info, background);
    }
    span.end = host::detail::DialogAccess::DrawCalls(area).size();
    cells_.push_back(span);
    x += width;
  }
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
std::vector<void*> TreeViewCustomGui::VisibleRows(size_t limit) const
{
  std::vector<void*> rows;
  if (!functions_)
    return rows;
  std::unordered_set<void*> seen;
  std::vector<void*> pending;
  void* first = functions_->GetFirst(root_, userdata_);
  if (first)
    pending.push_back(first);
  // pending is a stack, and the child is pushed after the sibling, so an opened row's children
  // come before its next sibling. For example, opened A with child B and sibling C: pop A, push C,
  // push B, then pop B before C, giving A, B, C.
  while (!pending.empty() && rows.size() < limit)
  {
    void* row = pending.back();
    pending.pop_back();
    // break stops the entire walk rather than skipping the row. A row reached again ends the list
    // there.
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

void TreeViewCustomGui::ScrollTo(Int32 line)
{
  // The first line is clamped to [0, count - STANDIN_TREEVIEW_LINES]. With 30 rows and 20 lines
  // the highest first line is 10; with fewer rows than lines it is always 0.
  const Int32 count = Int32(VisibleRows().size());
  firstLine_ = std::max(0, std::min(line, count - STANDIN_TREEVIEW_LINES));
}

void* TreeViewCustomGui::RowAt(Int32 line) const
{
  if (line < 0)
    return nullptr;
  // The walk stops after line + 1 rows, enough to reach the requested line.
  const std::vector<void*> rows = VisibleRows(size_t(line) + 1);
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
  // MouseDown returning true means the plug-in took the press, so no selection or menu follows.
  if (functions_->MouseDown(root_, userdata_, row, col, &mouse, rightButton))
    return true;
  if (!rightButton)
  {
    functions_->Select(root_, userdata_, row, SELECTION_NEW);
    return true;
  }
  BaseContainer menu;
  // The menu starts with two entries. The plug-in may add or change entries, and the ids that
  // remain are recorded in the container's order.
  menu.SetString(ID_TREEVIEW_CONTEXT_RESET, String("Reset"));
  menu.SetString(ID_TREEVIEW_CONTEXT_REMOVE, String("Remove"));
  functions_->CreateContextMenu(root_, userdata_, row, col, &menu);
  // The previous menu is replaced only when a right click reaches here.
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
  // The press is offered as a left press first and selects the row only if the plug-in does not
  // take it. DoubleClick is then called in either case, and its result is not used.
  if (!functions_->MouseDown(root_, userdata_, row, col, &mouse, false))
    functions_->Select(root_, userdata_, row, SELECTION_NEW);
  functions_->DoubleClick(root_, userdata_, row, col, &mouse);
  return true;
}

Bool TreeViewCustomGui::ClickHeader(Int32 col, Int32 channel, Bool doubleClick)
{
  if (!functions_ || !FindColumn(col))
    return false;
  // The result of HeaderClick is not used; the call reports true whenever the column exists.
  functions_->HeaderClick(root_, userdata_, col, channel, doubleClick);
  return true;
}

// The tree-view gadget of dialogs (custom gadget CUSTOMGUI_TREEVIEW): rows of the plug-in's
// own objects in columns, reached only through the plug-in's TreeViewFunctions.
//
// The gadget never owns or looks into the rows: `root` and every row are opaque pointers
// that the callbacks walk (GetFirst, then GetDown of an opened row, then GetNext). What the
// user does reaches the plug-in in this order:
//   - a press on a cell: MouseDown; when that answers false, a left press selects the row
//     (Select with SELECTION_NEW) and a right press opens the context menu (the host's
//     entries, then CreateContextMenu, which may remove some);
//   - a double click on a cell: MouseDown first (a double click is two presses), then
//     DoubleClick, the slot right after MouseDown;
//   - a click on a column header: HeaderClick with the mouse channel (1 left) and whether it
//     was a double click; the arrows shown come from GetHeaderSortArrow when drawn.
// Every column of kind LV_USER is drawn by DrawCell; the LV_TREE column shows GetName itself.
// Refresh draws the gadget at once on a recording surface (LastDrawing): first the header
// (DrawHeaderCell per column, GetHeaderSortArrow), then each row in view (the gadget shows
// STANDIN_TREEVIEW_LINES lines from the one scrolled to), one line of
// GetLineHeight, each cell as wide as the column's set width or GetColumnWidth, DrawCell
// getting the background colour COLOR_TREEVIEW_BG or, for a selected row,
// COLOR_TREEVIEW_BG_SELECTED.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "c4d_basecontainer.h"
#include "c4d_gui.h"

class GeUserArea;

constexpr Int32 CUSTOMGUI_TREEVIEW = 1000475;

// Column kinds of the layout.
constexpr Int32 LV_USER = 1970496882;  // 'user': drawn by the plug-in
constexpr Int32 LV_TREE = 1953654117;  // 'tree': the row's name with the fold arrow

// Selection modes of TreeViewFunctions::Select.
constexpr Int32 SELECTION_NEW = 0;
constexpr Int32 SELECTION_ADD = 1;
constexpr Int32 SELECTION_SUB = 2;

// Rows the gadget has room for; the others are reached by scrolling.
constexpr Int32 STANDIN_TREEVIEW_LINES = 40;

// Background colours the gadget hands DrawCell.
constexpr Int32 COLOR_TREEVIEW_BG = 999;
constexpr Int32 COLOR_TREEVIEW_BG_SELECTED = 1157;

// Entries of the host's context menu of a row.
constexpr Int32 ID_TREEVIEW_CONTEXT_RESET = 900000;
constexpr Int32 ID_TREEVIEW_CONTEXT_REMOVE = 900001;

// Where a cell or header is drawn: the area and the cell's rectangle in it.
struct DrawInfo
{
  GeUserArea* frame = nullptr;
  Int32 line = 0;  // the row's line, -1 for the header
  Int32 xpos = 0;
  Int32 ypos = 0;
  Int32 width = 0;
  Int32 height = 0;
};

// A mouse press on a cell: the row's line, the column, the press inside the cell.
struct MouseInfo
{
  Int32 line = 0;
  Int32 col = 0;
  Int32 mx = 0;  // the press, relative to the cell's top-left corner
  Int32 my = 0;
  Int32 xpos = 0;  // the cell's rectangle in the area
  Int32 ypos = 0;
  Int32 width = 0;
  Int32 height = 0;
};

// The plug-in's side of a tree view. Every slot has a default (nothing, 0, false) except the
// walk of the rows.
class TreeViewFunctions
{
public:
  virtual ~TreeViewFunctions() = default;

  virtual void* GetFirst(void* root, void* userdata) = 0;
  virtual void* GetDown(void* root, void* userdata, void* obj) = 0;
  virtual void* GetNext(void* root, void* userdata, void* obj) = 0;
  virtual void* GetPred(void* root, void* userdata, void* obj);
  virtual Int32 GetColumnWidth(void* root, void* userdata, void* obj, Int32 col, GeUserArea* area);
  virtual Int32 GetHeaderColumnWidth(void* root, void* userdata, Int32 col, GeUserArea* area);
  virtual Int32 GetLineHeight(void* root, void* userdata, void* obj, Int32 col, GeUserArea* area);
  virtual void DrawCell(void* root, void* userdata, void* obj, Int32 col, DrawInfo* drawinfo, const GeData& bgColor);
  virtual Bool DrawHeaderCell(void* root, void* userdata, Int32 col, DrawInfo* drawinfo);
  virtual Bool IsSelected(void* root, void* userdata, void* obj);
  virtual void Select(void* root, void* userdata, void* obj, Int32 mode);
  virtual Bool IsOpened(void* root, void* userdata, void* obj);
  virtual void Open(void* root, void* userdata, void* obj, Bool onoff);
  virtual String GetName(void* root, void* userdata, void* obj);
  virtual Int GetId(void* root, void* userdata, void* obj);
  // -1: rows cannot be dragged.
  virtual Int32 GetDragType(void* root, void* userdata, void* obj);
  // bc holds the host's entries (id -> text); the plug-in may remove or add some.
  virtual void CreateContextMenu(void* root, void* userdata, void* obj, Int32 col, BaseContainer* bc);
  // 1 ascending, -1 descending, 0 none.
  virtual Int32 GetHeaderSortArrow(void* root, void* userdata, Int32 col);
  // A press on a cell; true when the plug-in handled it (the host then does nothing more).
  virtual Bool MouseDown(void* root, void* userdata, void* obj, Int32 col, MouseInfo* mouseinfo, Bool rightButton);
  // A double click on a cell; non-zero when handled.
  virtual Int32 DoubleClick(void* root, void* userdata, void* obj, Int32 col, MouseInfo* mouseinfo);
  // A click on a column header; true when handled.
  virtual Bool HeaderClick(void* root, void* userdata, Int32 col, Int32 channel, Bool doubleClick);
};

class TreeViewCustomGui final : public BaseCustomGui
{
public:
  explicit TreeViewCustomGui(GeDialog* dialog = nullptr);
  ~TreeViewCustomGui() override;
  TreeViewCustomGui(const TreeViewCustomGui&) = delete;
  TreeViewCustomGui& operator=(const TreeViewCustomGui&) = delete;

  // The columns, in container order: each entry's id is a column id, its Int32 value the
  // kind (LV_USER or LV_TREE). False when columns does not match the entries or a kind is
  // unknown; the old layout then stays.
  Bool SetLayout(Int32 columns, const BaseContainer& layout);
  // False for a column the layout lacks or a negative width.
  Bool SetColumnWidth(Int32 col, Int32 width);
  // The rows to show; false (nothing changed) without functions.
  Bool SetRoot(void* root, TreeViewFunctions* functions, void* userdata);
  // The host shows the rows anew: the whole gadget is drawn (see above).
  void Refresh();

  // ---- What the stand-in keeps for inspection and the headless user ----
  struct Column
  {
    Int32 id = 0;
    Int32 kind = 0;
    Int32 width = 0;  // set with SetColumnWidth, 0 until then
  };
  const std::vector<Column>& GetColumns() const { return columns_; }
  void* GetRoot() const { return root_; }
  TreeViewFunctions* GetFunctions() const { return functions_; }
  void* GetUserData() const { return userdata_; }
  Int32 GetRefreshCount() const { return refreshes_; }

  // The rows as shown, top to bottom: the children of an opened row follow it. With a limit,
  // the walk ends after that many rows (drawing and clicks need only the rows up to a line).
  std::vector<void*> VisibleRows(size_t limit = SIZE_MAX) const;
  // Scrolls so that the line is in view (as near the top as the rows allow); the next
  // Refresh draws from there.
  void ScrollTo(Int32 line);
  Int32 GetFirstLineInView() const { return firstLine_; }
  // The user presses the cell of the row at line (0 the first row) in the column with that
  // id. False, with nothing called, for a line or column that does not exist or without rows.
  Bool ClickCell(Int32 line, Int32 col, Bool rightButton = false);
  Bool DoubleClickCell(Int32 line, Int32 col);
  // The user clicks the header of the column (channel 1 the left button).
  Bool ClickHeader(Int32 col, Int32 channel = 1, Bool doubleClick = false);
  // The entries of the last context menu shown (after CreateContextMenu), in order.
  const std::vector<Int32>& LastContextMenu() const { return contextMenu_; }
  // What the last Refresh drew, and the sort arrow of every column then (layout order).
  const std::vector<UserAreaDrawCall>& LastDrawing() const;
  const std::vector<Int32>& LastSortArrows() const { return sortArrows_; }
  // The calls of the last drawing that belong to the cell of the row at line in the column
  // (between the cell's start and the next cell); empty when not drawn (not in view).
  std::vector<UserAreaDrawCall> CellDrawing(Int32 line, Int32 col) const;

  // Draws the gadget on the area (the host calls it from the area's DrawMsg).
  void Draw(GeUserArea& area);

private:
  class Area;
  struct CellSpan
  {
    Int32 line = 0;
    Int32 col = 0;
    size_t begin = 0;
    size_t end = 0;
  };

  const Column* FindColumn(Int32 col) const;
  void* RowAt(Int32 line) const;
  Int32 CellWidth(const Column& column, void* row, GeUserArea& area) const;
  void DrawHeader(GeUserArea& area, Int32 height);
  void DrawRow(GeUserArea& area, void* row, Int32 line, Int32 y);

  GeDialog* dialog_ = nullptr;
  Area* area_ = nullptr;  // owned
  std::vector<Int32> sortArrows_;
  std::vector<CellSpan> cells_;

  std::vector<Column> columns_;
  void* root_ = nullptr;
  TreeViewFunctions* functions_ = nullptr;
  void* userdata_ = nullptr;
  Int32 refreshes_ = 0;
  Int32 firstLine_ = 0;
  std::vector<Int32> contextMenu_;
};

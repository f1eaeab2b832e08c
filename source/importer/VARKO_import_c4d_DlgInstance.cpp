/*
 * Shows the parts of a cMemory in a tree view, one row per part, so the user can choose how each
 * part is imported: as objects, as instances, and whether instances are kept. BuildNodes makes one
 * BaseList2D node per part under rootNode and stores the part's values as node parameters.
 * RebuildRows mirrors the part nodes as AcObjNode rows in intrusive ListHead lists. The shared
 * FunctionObj answers the tree view's callbacks from those rows and nodes. Clicks change node
 * values, count a change, and post a resort message, which CoreMessage turns into a sort. A sort
 * moves values, names and selection between nodes rather than moving the nodes. OK copies the
 * nodes' values back into the parts by their part index.
 */
#include "VARKO_import_c4d_DlgInstance.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <new>

#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Memory.h"

namespace
{
// Column layout of the tree view, in order.
struct ColumnSpec
{
  // Column id, as used by the tree view's layout and callbacks.
  Int32 code;
  // Column kind; only the name column is LV_TREE, the one the tree view draws itself.
  Int32 kind;
  // Starting width set in CreateLayout.
  Int32 width;
  Int32 titleId;  // string of the header title
};
// The order of the entries is the order of the columns.
constexpr ColumnSpec COLUMNS[] = {
    {ROWCOLUMN::OBJECTS, LV_USER, 20, 20101},   {ROWCOLUMN::INSTANCES, LV_USER, 20, 20102},
    {ROWCOLUMN::KEEP, LV_USER, 20, 20103},      {ROWCOLUMN::NAME, LV_TREE, 170, 20104},
    {ROWCOLUMN::TYPE, LV_USER, 20, 20105},      {ROWCOLUMN::COUNT, LV_USER, 50, 20106},
};

constexpr const char* WARNING_PICTURE = "Varko_warning.tif";
// Width measure for the name and count columns, and for every header column: the drawn width of
// four digits in the area's font.
constexpr const char* WIDTH_SAMPLE = "8888";
constexpr Int32 ROOT_MARK = 8;  // the root node's value in the three choice columns

// Host colours, font and drawing modes the cells use.
constexpr Int32 COLOR_CELL_BG = 999;
constexpr Int32 COLOR_HEADER_BG = 1000;
constexpr Int32 COLOR_TEXT = 1003;
constexpr Int32 COLOR_EDGE_LIGHT = 1006;
constexpr Int32 COLOR_EDGE_DARK = 1007;
constexpr Int32 COLOR_TEXT_SELECTED = 1157;
constexpr Int32 FONT_STANDARD = 1;
constexpr Int32 ICON_DRAW = 257;
constexpr Int32 ICON_DRAW_PROFILED = 769;
constexpr Int32 ICON_GREYED = 3;
constexpr Int32 ICON_SIZE = 16;

// Icons of the cells.
constexpr Int32 ICON_OBJECTS = Onull;
constexpr Int32 ICON_INSTANCES = Oinstance;
constexpr Int32 ICON_KEEP = ID_VARKO_NOUPDATE_TAG;
constexpr Int32 ICON_TYPE_SPECIAL = 1033710;
constexpr Int32 ICON_TYPE_OTHER = 1033711;
constexpr Int32 TYPE_SPECIAL_CLASS = 6;

// The context-menu entries of the host that do not apply to these rows.
constexpr Int32 CONTEXT_ENTRIES_REMOVED[] = {900000, 900001};

// The row values a sort moves between nodes: parameters 1, 2, 10, 11, 12, 14, 15.
constexpr Int32 MOVED_VALUES[] = {ROWVALUE::ROOT,      ROWVALUE::PART, ROWVALUE::OBJECTS, ROWVALUE::INSTANCES,
                                  ROWVALUE::KEEP,      ROWVALUE::TYPE, ROWVALUE::COUNT};
// Seven, the number of entries in MOVED_VALUES.
constexpr Int32 MOVED_COUNT = Int32(sizeof(MOVED_VALUES) / sizeof(MOVED_VALUES[0]));

FunctionObj& Functions()
{
  // One callback object shared by every dialog; as a function-local static it outlives any tree
  // view it is handed to.
  static FunctionObj functions;
  return functions;
}

// The description ids of the row parameters, made once: a sort reads and writes every row's
// values, and an id made per access would cost an allocation each time.
constexpr Int32 ROW_PARAMETER_COUNT = ROWVALUE::COUNT + 1;

const DescID* RowParameter(Int32 id)
{
  // Built on first use by the lambda and kept for the rest of the run.
  static const std::array<DescID, ROW_PARAMETER_COUNT> ids = [] {
    std::array<DescID, ROW_PARAMETER_COUNT> made;
    for (Int32 i = 0; i < ROW_PARAMETER_COUNT; ++i)
      made[size_t(i)] = DescID(i);
    return made;
  }();
  // Ids outside the table give null; callers then build a DescID for that single access.
  return id >= 0 && id < ROW_PARAMETER_COUNT ? &ids[size_t(id)] : nullptr;
}

Int32 Value(BaseList2D* node, Int32 id)
{
  GeData data;
  if (const DescID* known = RowParameter(id))
    node->GetParameter(*known, data);
  else
    node->GetParameter(DescID(id), data);
  return data.GetInt32();
}

void SetValue(BaseList2D* node, Int32 id, Int32 value)
{
  if (const DescID* known = RowParameter(id))
    node->SetParameter(*known, GeData(value));
  else
    node->SetParameter(DescID(id), GeData(value));
}

String NameValue(BaseList2D* node)
{
  GeData data;
  // Dereferences the table entry directly, so ROWVALUE::NAME must lie within 0 through
  // ROWVALUE::COUNT.
  node->GetParameter(*RowParameter(ROWVALUE::NAME), data);
  return data.GetString();
}

void SetNameValue(BaseList2D* node, const String& name)
{
  node->SetParameter(*RowParameter(ROWVALUE::NAME), GeData(name));
}

Bool IsSelectedNode(const BaseList2D* node)
{
  // A row's selection is its node's TL1_SELECT bit; a null node counts as unselected.
  return node && node->GetNBit(NBIT::TL1_SELECT);
}

AcObjNode* RowOf(void* obj)
{
  return static_cast<AcObjNode*>(obj);
}

ListHead* SortList(void* root)
{
  // The sort column, direction and change count live on the root row's child list.
  return root ? &RowOf(root)->children : nullptr;
}

// Nodes beside the row's node (the children of its parent), the node itself included.
BaseList2D* FirstSibling(BaseList2D* node)
{
  GeListNode* parent = node->GetUp();
  // Part nodes always lie under rootNode (BuildNodes inserts them there), so for them the walk
  // covers every part.
  return static_cast<BaseList2D*>(parent ? parent->GetDown() : node);
}

BaseList2D* NextSibling(BaseList2D* node)
{
  return static_cast<BaseList2D*>(node->GetNext());
}

void NoteChange(AcObjNode* row)
{
  // SortRows compares this counter with the one seen at its last sort, and re-sorts only after a
  // change.
  if (row && row->owner)
    ++row->owner->changes;
}

// The 16 x 16 box of an icon in the cell: centred where the cell is larger, else the cell.
void IconBox(const DrawInfo& info, Int32& x, Int32& y, Int32& w, Int32& h)
{
  x = info.xpos;
  y = info.ypos;
  w = info.width;
  h = info.height;
  // For a cell 20 wide and 18 high, x moves right by (20 - 16) / 2 = 2 and y down by 1, and the
  // box is 16 x 16. A dimension of 16 or less keeps the cell's size.
  if (w > ICON_SIZE)
  {
    x += (w - ICON_SIZE) / 2;
    w = ICON_SIZE;
  }
  if (h > ICON_SIZE)
  {
    y += (h - ICON_SIZE) / 2;
    h = ICON_SIZE;
  }
}

void DrawIcon(DrawInfo& info, Int32 iconId, Bool greyed, const GeData& background)
{
  GeUserArea* area = info.frame;
  Int32 x = 0, y = 0, w = 0, h = 0;
  IconBox(info, x, y, w, h);
  area->DrawSetPen(background);
  IconData icon;
  // With no icon for the id, nothing is drawn.
  if (!GetIcon(iconId, &icon) || !icon.bmp)
    return;
  // Icons flagged for colour profiling use the profiled mode; greyed adds the grey bit to either
  // mode.
  Int32 mode = (Int32(icon.flags) & Int32(ICONDATAFLAGS::APPLYCOLORPROFILE)) != 0 ? ICON_DRAW_PROFILED : ICON_DRAW;
  if (greyed)
    mode |= ICON_GREYED;
  // The source rectangle is the icon's place within its bitmap, scaled into the box.
  area->DrawBitmap(icon.bmp, x, y, w, h, icon.x, icon.y, icon.w, icon.h, mode);
}

String HeaderTitle(Int32 col)
{
  for (const ColumnSpec& column : COLUMNS)
  {
    if (column.code != col)
      continue;
    const String title = GeLoadString(column.titleId);
    // The name column's title gets a leading space.
    return col == ROWCOLUMN::NAME ? String(" ") + title : title;
  }
  // A column not in COLUMNS gets an empty title.
  return String();
}
}  // namespace

// ---- Row lists ----

ListObj::~ListObj()
{
  // Unlinking in the destructor leaves no neighbour, first or last pointer aimed at freed memory.
  Unlink();
}

void ListObj::Unlink()
{
  // A row at either end of its list moves the head's first or last past itself.
  if (owner)
  {
    if (owner->first == this)
      owner->first = next;
    if (owner->last == this)
      owner->last = pred;
  }
  if (pred)
    pred->next = next;
  if (next)
    next->pred = pred;
  next = nullptr;
  pred = nullptr;
  // The row ends fully detached, so Unlink on a detached row changes nothing.
  owner = nullptr;
}

void ListHead::Append(ListObj* row)
{
  // Unlinking first keeps a row in at most one list. It also leaves next null, as the new last
  // entry needs.
  row->Unlink();
  row->owner = this;
  row->pred = last;
  if (last)
    last->next = row;
  else
    first = row;
  last = row;
}

AcObjNode::~AcObjNode()
{
  while (ListObj* child = children.first)
  {
    AcObjNode* row = static_cast<AcObjNode*>(child);
    // Each deletion unlinks the row through ~ListObj, which advances children.first, so the loop
    // ends. Grandchildren go through the rows' own destructors.
    DeleteObj(row);
  }
}

// ---- The tree view's callbacks ----

void* FunctionObj::GetFirst(void* root, void*)
{
  // The root is the dialog's rootRow, as handed to SetRoot.
  return root ? RowOf(root)->FirstChild() : nullptr;
}

void* FunctionObj::GetDown(void*, void*, void* obj)
{
  return obj ? RowOf(obj)->FirstChild() : nullptr;
}

void* FunctionObj::GetNext(void*, void*, void* obj)
{
  return obj ? RowOf(obj)->Next() : nullptr;
}

void* FunctionObj::GetPred(void*, void*, void* obj)
{
  return obj ? RowOf(obj)->Pred() : nullptr;
}

Int32 FunctionObj::GetColumnWidth(void*, void*, void*, Int32 col, GeUserArea* area)
{
  if (!area)
    return 0;
  switch (col)
  {
    case ROWCOLUMN::OBJECTS:
    case ROWCOLUMN::INSTANCES:
    case ROWCOLUMN::KEEP:
    // Icon columns are as wide as the font is high, giving square cells.
    case ROWCOLUMN::TYPE: return area->DrawGetFontHeight();
    case ROWCOLUMN::NAME:
    // Name and count start at the width of four digits.
    case ROWCOLUMN::COUNT: return area->DrawGetTextWidth(String(WIDTH_SAMPLE));
    default: return 0;
  }
}

Int32 FunctionObj::GetHeaderColumnWidth(void*, void*, Int32, GeUserArea* area)
{
  // Every header column gets the four-digit width plus 4 pixels.
  return area ? area->DrawGetTextWidth(String(WIDTH_SAMPLE)) + 4 : 0;
}

Int32 FunctionObj::GetLineHeight(void*, void*, void*, Int32, GeUserArea* area)
{
  return area ? area->DrawGetFontHeight() : 0;
}

void FunctionObj::DrawCell(void*, void*, void* obj, Int32 col, DrawInfo* drawinfo, const GeData& bgColor)
{
  AcObjNode* row = RowOf(obj);
  if (!row || !row->node || !drawinfo || !drawinfo->frame)
    return;
  BaseList2D* node = row->node;
  switch (col)
  {
    case ROWCOLUMN::OBJECTS:
      // OFF and UNAVAILABLE both draw the icon greyed.
      DrawIcon(*drawinfo, ICON_OBJECTS, Value(node, ROWVALUE::OBJECTS) != ROWVALUE::ON, bgColor);
      return;
    case ROWCOLUMN::INSTANCES:
      DrawIcon(*drawinfo, ICON_INSTANCES, Value(node, ROWVALUE::INSTANCES) != ROWVALUE::ON, bgColor);
      return;
    case ROWCOLUMN::KEEP:
    {
      // Keep shows as on only while instances are on as well, whatever the stored keep value.
      const Bool on = Value(node, ROWVALUE::INSTANCES) == ROWVALUE::ON && Value(node, ROWVALUE::KEEP) == ROWVALUE::ON;
      DrawIcon(*drawinfo, ICON_KEEP, !on, bgColor);
      return;
    }
    case ROWCOLUMN::TYPE:
    {
      const Int32 icon = Value(node, ROWVALUE::TYPE) == TYPE_SPECIAL_CLASS ? ICON_TYPE_SPECIAL : ICON_TYPE_OTHER;
      DrawIcon(*drawinfo, icon, false, bgColor);
      return;
    }
    case ROWCOLUMN::COUNT:
    {
      GeUserArea* area = drawinfo->frame;
      area->DrawSetTextCol(IsSelectedNode(node) ? COLOR_TEXT_SELECTED : COLOR_TEXT, COLOR_CELL_BG);
      // The count is drawn as plain text at the cell's corner, in the selected colour for selected
      // rows.
      area->DrawText(String::IntToString(Value(node, ROWVALUE::COUNT)), drawinfo->xpos, drawinfo->ypos, 0);
      return;
    }
    default: return;  // the tree view draws the name itself
  }
}

Bool FunctionObj::DrawHeaderCell(void*, void*, Int32 col, DrawInfo* drawinfo)
{
  if (!drawinfo || !drawinfo->frame)
    return true;
  GeUserArea* area = drawinfo->frame;
  const Int32 x = drawinfo->xpos;
  const Int32 y = drawinfo->ypos;
  // The edges are inclusive: a cell 50 wide at x 10 has its right edge at 59.
  const Int32 right = x + drawinfo->width - 1;
  const Int32 bottom = y + drawinfo->height - 1;
  area->DrawSetPen(COLOR_HEADER_BG);
  area->DrawRectangle(x, y, right, bottom);
  area->DrawSetFont(FONT_STANDARD);
  area->DrawSetTextCol(COLOR_TEXT, COLOR_HEADER_BG);
  area->DrawText(HeaderTitle(col), x + 4, y, 0);
  // A bevel: light lines on the top and left, dark ones on the right and bottom.
  area->DrawSetPen(COLOR_EDGE_LIGHT);
  area->DrawLine(x, y, right, y, 1.0, 0);
  area->DrawLine(x, y, x, bottom, 1.0, 0);
  area->DrawSetPen(COLOR_EDGE_DARK);
  area->DrawLine(right, y, right, bottom, 1.0, 0);
  area->DrawLine(x, bottom, right, bottom, 1.0, 0);
  return true;
}

Bool FunctionObj::IsSelected(void*, void*, void* obj)
{
  return obj && IsSelectedNode(RowOf(obj)->node);
}

void FunctionObj::Select(void*, void*, void* obj, Int32 mode)
{
  BaseList2D* node = obj ? RowOf(obj)->node : nullptr;
  if (!node)
    return;
  if (mode == SELECTION_ADD)
    node->ChangeNBit(NBIT::TL1_SELECT, NBITCONTROL::SET);
  else if (mode == SELECTION_SUB)
    node->ChangeNBit(NBIT::TL1_SELECT, NBITCONTROL::CLEAR);
  else if (mode == SELECTION_NEW)
  {
    // A new selection clears every sibling, the node included, so the toggle that follows always
    // leaves the node selected.
    for (BaseList2D* sibling = FirstSibling(node); sibling; sibling = NextSibling(sibling))
      sibling->ChangeNBit(NBIT::TL1_SELECT, NBITCONTROL::CLEAR);
    node->ChangeNBit(NBIT::TL1_SELECT, NBITCONTROL::TOGGLE);
  }
  // Asks the host to redraw.
  EventAdd();
}

Bool FunctionObj::IsOpened(void*, void*, void* obj)
{
  return obj && RowOf(obj)->opened;
}

void FunctionObj::Open(void*, void*, void* obj, Bool onoff)
{
  if (obj)
    RowOf(obj)->opened = onoff;
}

String FunctionObj::GetName(void*, void*, void* obj)
{
  return obj ? RowOf(obj)->name : String();
}

Int FunctionObj::GetId(void*, void*, void* obj)
{
  // The row's address is its id; rows reused by RebuildRows keep their id.
  return Int(reinterpret_cast<std::uintptr_t>(obj));
}

Int32 FunctionObj::GetDragType(void*, void*, void*)
{
  return -1;
}

void FunctionObj::CreateContextMenu(void*, void*, void*, Int32, BaseContainer* bc)
{
  if (!bc)
    return;
  for (const Int32 entry : CONTEXT_ENTRIES_REMOVED)
    bc->RemoveData(entry);
}

Int32 FunctionObj::GetHeaderSortArrow(void* root, void*, Int32 col)
{
  const ListHead* list = SortList(root);
  // Shows an arrow only on the sorted column: 1 or -1 as the direction, 0 for every other column.
  return list && list->sortColumn == col ? list->sortDirection : 0;
}

Bool FunctionObj::MouseDown(void*, void*, void* obj, Int32 col, MouseInfo* mouseinfo, Bool rightButton)
{
  return SetCheckBox(RowOf(obj), col, mouseinfo, rightButton);
}

Int32 FunctionObj::DoubleClick(void*, void*, void* obj, Int32, MouseInfo*)
{
  return ToggleObjectInstance(RowOf(obj));
}

Bool FunctionObj::HeaderClick(void* root, void*, Int32 col, Int32 channel, Bool doubleClick)
{
  ListHead* list = SortList(root);
  // Only a single click on channel 1 sorts.
  if (!list || doubleClick || channel != 1)
    return false;
  // A click on the sorted column flips the direction. Another column takes over the current
  // direction, or ascending when there is none. For example, with the name ascending, a click on
  // count sorts count ascending and a second click sorts it descending.
  if (list->sortColumn == col)
    list->sortDirection = list->sortDirection == 1 ? -1 : 1;
  else
  {
    list->sortColumn = col;
    if (list->sortDirection == 0)
      list->sortDirection = 1;
  }
  // The sort itself runs later, when CoreMessage gets this message.
  SpecialEventAdd(DLGINSTANCE::RESORT_MESSAGE);
  return true;
}

// The change goes to the clicked row and to every selected row beside it; every one of them
// is deselected afterwards.
Bool FunctionObj::SetCheckBox(AcObjNode* row, Int32 col, MouseInfo*, Bool rightButton)
{
  if (rightButton || !row || !row->node)
    return false;
  BaseList2D* clicked = row->node;
  if (col == ROWCOLUMN::OBJECTS)
  {
    // Turning objects on forces instances off and keep unavailable. Turning objects off changes
    // nothing else.
    const Int32 value = Value(clicked, ROWVALUE::OBJECTS) == ROWVALUE::ON ? ROWVALUE::OFF : ROWVALUE::ON;
    auto apply = [value](BaseList2D* node) {
      SetValue(node, ROWVALUE::OBJECTS, value);
      if (value == ROWVALUE::ON)
      {
        SetValue(node, ROWVALUE::INSTANCES, ROWVALUE::OFF);
        SetValue(node, ROWVALUE::KEEP, ROWVALUE::UNAVAILABLE);
      }
    };
    apply(clicked);
    for (BaseList2D* node = FirstSibling(clicked); node; node = NextSibling(node))
    {
      if (node != clicked && IsSelectedNode(node))
        apply(node);
    }
  }
  else if (col == ROWCOLUMN::INSTANCES)
  {
    const Int32 value = Value(clicked, ROWVALUE::INSTANCES) == ROWVALUE::ON ? ROWVALUE::OFF : ROWVALUE::ON;
    // Turning instances on carries the clicked row's keep over as ON or OFF (UNAVAILABLE becomes
    // OFF). Turning them off makes keep UNAVAILABLE. Objects are turned off only when instances
    // are turned on.
    const Int32 keep = Value(clicked, ROWVALUE::KEEP) == ROWVALUE::ON ? ROWVALUE::ON : ROWVALUE::OFF;
    const Int32 newKeep = value == ROWVALUE::ON ? keep : ROWVALUE::UNAVAILABLE;
    auto apply = [value, newKeep](BaseList2D* node) {
      SetValue(node, ROWVALUE::INSTANCES, value);
      if (value == ROWVALUE::ON)
        SetValue(node, ROWVALUE::OBJECTS, ROWVALUE::OFF);
      SetValue(node, ROWVALUE::KEEP, newKeep);
    };
    apply(clicked);
    for (BaseList2D* node = FirstSibling(clicked); node; node = NextSibling(node))
    {
      if (node != clicked && IsSelectedNode(node))
        apply(node);
    }
  }
  else if (col == ROWCOLUMN::KEEP)
  {
    // The new keep value is the clicked row's flipped value. For example, UNAVAILABLE flips to ON.
    // It is set only on rows whose instances are on, the clicked row included.
    const Int32 value = Value(clicked, ROWVALUE::KEEP) == ROWVALUE::ON ? ROWVALUE::OFF : ROWVALUE::ON;
    for (BaseList2D* node = FirstSibling(clicked); node; node = NextSibling(node))
    {
      if ((node == clicked || IsSelectedNode(node)) && Value(node, ROWVALUE::INSTANCES) == ROWVALUE::ON)
        SetValue(node, ROWVALUE::KEEP, value);
    }
  }
  else
    return false;

  // The selection of every sibling is cleared after the change.
  for (BaseList2D* node = FirstSibling(clicked); node; node = NextSibling(node))
    node->ChangeNBit(NBIT::TL1_SELECT, NBITCONTROL::CLEAR);
  NoteChange(row);
  // The changed values can change the sort order, so a resort is requested.
  SpecialEventAdd(DLGINSTANCE::RESORT_MESSAGE);
  return true;
}

Int32 FunctionObj::ToggleObjectInstance(AcObjNode* row)
{
  if (!row || !row->node)
    return 1;
  BaseList2D* node = row->node;
  // Instances on switches the row to objects. Anything else, objects on or both off, switches it
  // to instances with keep on. No resort is posted, and 1 is answered in every case.
  if (Value(node, ROWVALUE::INSTANCES) == ROWVALUE::ON)
  {
    SetValue(node, ROWVALUE::OBJECTS, ROWVALUE::ON);
    SetValue(node, ROWVALUE::INSTANCES, ROWVALUE::OFF);
    SetValue(node, ROWVALUE::KEEP, ROWVALUE::UNAVAILABLE);
  }
  else
  {
    SetValue(node, ROWVALUE::OBJECTS, ROWVALUE::OFF);
    SetValue(node, ROWVALUE::INSTANCES, ROWVALUE::ON);
    SetValue(node, ROWVALUE::KEEP, ROWVALUE::ON);
  }
  NoteChange(row);
  return 1;
}

// ---- The dialog ----

cDlgInstance::cDlgInstance(cMemory* memoryIn) : memory(memoryIn)
{
  GeShowMouse(MOUSE_NORMAL);
}

cDlgInstance::~cDlgInstance()
{
  GeShowMouse(MOUSE_BUSY);
  // Rows go first because they point at nodes; then the index memory, then the nodes.
  FreeRows();
  DeleteMem(rowIndex.rows);
  rowIndex = RowIndex();
  FreeListNode(rootNode);
}

void cDlgInstance::FreeRows()
{
  while (ListObj* child = rootRow.children.first)
  {
    AcObjNode* row = static_cast<AcObjNode*>(child);
    DeleteObj(row);
  }
}

Bool cDlgInstance::CreateLayout()
{
  if (!cModalDialog::CreateLayout())
    return false;
  // Fails when the resource or its tree view cannot be had. The base CreateLayout must succeed
  // first.
  const Bool loaded = LoadDialogResource(DLGINSTANCE::RESOURCE);
  if (loaded)
    treeView = static_cast<TreeViewCustomGui*>(FindCustomGui(DLGINSTANCE::TREE_VIEW, CUSTOMGUI_TREEVIEW));
  if (!treeView)
    return false;

  BaseContainer layout;
  for (const ColumnSpec& column : COLUMNS)
    layout.SetInt32(column.code, column.kind);
  // Column kinds are set by id; the count passed is the number of COLUMNS.
  treeView->SetLayout(Int32(sizeof(COLUMNS) / sizeof(COLUMNS[0])), layout);
  for (const ColumnSpec& column : COLUMNS)
    treeView->SetColumnWidth(column.code, column.width);

  // The area is attached even when the picture fails to load; it then keeps its default 32 x 32.
  warningArea.LoadFromRes(Filename(WARNING_PICTURE));
  AttachUserArea(warningArea, DLGINSTANCE::WARNING_AREA, USERAREAFLAGS::COREMESSAGE);
  return loaded;
}

// A node, a row or the row index that cannot be had leaves the host's out-of-memory error, by
// which the dialog's run tells that it lacked memory.
Bool cDlgInstance::InitValues()
{
  if (!cModalDialog::InitValues())
    return false;
  if (!treeView)
    return MarkShown();
  // Returning false before MarkShown lets Run report out of memory, or not opened, instead of a
  // cancel by the user.
  if (!BuildNodes() || !RebuildRows())
    return false;
  // The tree view gets the root row and the shared callbacks; FunctionObj casts the root back to a
  // row.
  if (!treeView->SetRoot(&rootRow, &Functions(), nullptr))
    return false;
  treeView->Refresh();
  return MarkShown();
}

Bool cDlgInstance::BuildNodes()
{
  // Rows are freed before the nodes they point at, and the index goes with them.
  FreeRows();
  DeleteMem(rowIndex.rows);
  rowIndex = RowIndex();
  FreeListNode(rootNode);
  rootNode = AllocListNode(ID_VARKO_OBJECT_NODE);
  if (!rootNode)
    return false;
  // ROOT = 1 marks the root, which gets no row; part nodes store 0. The root holds ROOT_MARK in
  // the three choice columns and the part count.
  SetValue(rootNode, ROWVALUE::ROOT, 1);
  SetValue(rootNode, ROWVALUE::OBJECTS, ROOT_MARK);
  SetValue(rootNode, ROWVALUE::INSTANCES, ROOT_MARK);
  SetValue(rootNode, ROWVALUE::KEEP, ROOT_MARK);
  SetNameValue(rootNode, String("Root"));
  SetValue(rootNode, ROWVALUE::TYPE, 0);
  SetValue(rootNode, ROWVALUE::COUNT, memory ? memory->partCount : 0);

  for (Int32 i = 0; memory && i < memory->partCount; ++i)
  {
    const LibraryPart& part = memory->parts[i];
    BaseList2D* node = AllocListNode(ID_VARKO_OBJECT_NODE);
    if (!node)
      return false;
    SetValue(node, ROWVALUE::ROOT, 0);
    // The part index stays with the part's values through sorts, so OK can find the part again.
    SetValue(node, ROWVALUE::PART, i);
    SetValue(node, ROWVALUE::OBJECTS, part.asObjects ? ROWVALUE::ON : ROWVALUE::OFF);
    SetValue(node, ROWVALUE::INSTANCES, part.asInstances ? ROWVALUE::ON : ROWVALUE::OFF);
    // Encodes keep and instances together: keep with instances gives 3, keep alone 2, instances
    // alone 1, neither 0.
    SetValue(node, ROWVALUE::KEEP, (part.keep ? 2 : 0) + (part.asInstances ? 1 : 0));
    SetNameValue(node, part.name);
    SetValue(node, ROWVALUE::TYPE, part.classIndex);
    SetValue(node, ROWVALUE::COUNT, part.occurrences);
    // On failure, the nodes made so far stay under rootNode and are freed with it.
    node->InsertUnderLast(rootNode);
  }
  return true;
}

namespace
{
Int32 CountNodes(const GeListNode* node)
{
  Int32 count = 0;
  // Counts all descendants but not the node itself: a root with five parts gives 5.
  for (const GeListNode* child = node->GetDown(); child; child = child->GetNext())
    count += 1 + CountNodes(child);
  return count;
}

Bool NodeAddressLess(const AcObjNode* a, const AcObjNode* b)
{
  // std::less gives a total order over pointers, including pointers to unrelated objects.
  return std::less<const void*>()(a->node, b->node);
}

// Takes the row of the node out of the index (unsorted, searched linearly: the old index is
// only walked while the rows are rebuilt); null when it has none.
AcObjNode* TakeRow(cDlgInstance::RowIndex& index, const BaseList2D* node)
{
  for (Int32 i = 0; i < index.count; ++i)
  {
    AcObjNode* row = index.rows[i];
    if (row && row->node == node)
    {
      // The taken slot is nulled, so the row can be neither taken twice nor freed at the end.
      index.rows[i] = nullptr;
      return row;
    }
  }
  return nullptr;
}
}  // namespace

// The new index has room for every node before a row is made, so every row that exists is
// always in one index; rows of the old index that no node takes are freed at the end.
Bool cDlgInstance::RebuildRows()
{
  // The root gets no row, so the number of its descendants bounds the rows made.
  const Int32 capacity = rootNode ? CountNodes(rootNode) : 0;
  RowIndex newIndex;
  if (capacity > 0)
  {
    newIndex.rows = NewMemClear<AcObjNode*>(capacity);
    if (!newIndex.rows)
    {
      CreateOutOfMemoryError();
      return false;
    }
  }
  // Every row leaves its list; the old index keeps them until they are taken or freed.
  while (ListObj* child = rootRow.children.first)
    child->Unlink();
  // The old index is taken over by value; rowIndex is replaced only at the end.
  RowIndex oldIndex = rowIndex;
  // With no root node there is nothing to build, which counts as success with an empty index.
  const Bool built = !rootNode || BuildRows(&rootRow, oldIndex, newIndex, rootNode);
  for (Int32 i = 0; i < oldIndex.count; ++i)
  {
    AcObjNode* leftOver = oldIndex.rows[i];
    if (leftOver)
    {
      leftOver->Unlink();
      DeleteObj(leftOver);
    }
  }
  DeleteMem(oldIndex.rows);
  // Sorted by node address so FindRow can binary-search. After a failed build, count still covers
  // only the rows made.
  std::sort(newIndex.rows, newIndex.rows + newIndex.count, NodeAddressLess);
  newIndex.sorted = true;
  rowIndex = newIndex;
  return built;
}

Bool cDlgInstance::BuildRows(AcObjNode* parent, RowIndex& oldIndex, RowIndex& newIndex, BaseList2D* node)
{
  AcObjNode* row = parent;
  // The root node's children become rows directly under the parent row (rootRow).
  if (Value(node, ROWVALUE::ROOT) == 0)
  {
    // A reused row keeps its opened state and its id.
    row = TakeRow(oldIndex, node);
    if (!row)
    {
      row = NewObj<AcObjNode>();
      if (!row)
        return false;
      row->node = node;
    }
    newIndex.rows[newIndex.count++] = row;
    parent->children.Append(row);
    // The row's name is refreshed from the node on every rebuild.
    row->name = NameValue(node);
  }
  for (GeListNode* child = node->GetDown(); child; child = child->GetNext())
  {
    if (!BuildRows(row, oldIndex, newIndex, static_cast<BaseList2D*>(child)))
      return false;
  }
  return true;
}

AcObjNode* cDlgInstance::FindRow(const BaseList2D* node) const
{
  // Null while the index is unsorted or empty, and for a node without a row.
  if (!rowIndex.rows || !rowIndex.sorted || !node)
    return nullptr;
  AcObjNode** end = rowIndex.rows + rowIndex.count;
  // Binary search for the first row whose node address is not below the given node.
  AcObjNode** found = std::lower_bound(rowIndex.rows, end, node, [](const AcObjNode* row, const BaseList2D* key) {
    return std::less<const void*>()(row->node, key);
  });
  return found != end && (*found)->node == node ? *found : nullptr;
}

Bool cDlgInstance::Command(Int32 id, const BaseContainer& msg)
{
  if (id == IDC_OK || id == DLGINSTANCE::OK)
  {
    if (memory && rootNode)
    {
      // Only part nodes whose part index is within range are copied back. Keep is stored as true
      // only when it is ON. A part counts as chosen when it is to be imported as objects or as
      // instances.
      memory->chosenPartCount = 0;
      for (GeListNode* child = rootNode->GetDown(); child; child = child->GetNext())
      {
        BaseList2D* node = static_cast<BaseList2D*>(child);
        const Int32 index = Value(node, ROWVALUE::PART);
        if (index < 0 || index >= memory->partCount)
          continue;
        LibraryPart& part = memory->parts[index];
        part.asObjects = Value(node, ROWVALUE::OBJECTS) == ROWVALUE::ON;
        part.asInstances = Value(node, ROWVALUE::INSTANCES) == ROWVALUE::ON;
        part.keep = Value(node, ROWVALUE::KEEP) == ROWVALUE::ON;
        if (part.asObjects || part.asInstances)
          ++memory->chosenPartCount;
      }
    }
    Close(true);
    return true;
  }
  if (id == IDC_CANCEL || id == DLGINSTANCE::CANCEL)
  {
    Close(false);
    return true;
  }
  if (id == DLGINSTANCE::OBJECTS_POPUP)
    SetPopupColumn(ROWVALUE::OBJECTS, msg.GetInt32(BFM_ACTION_VALUE));
  else if (id == DLGINSTANCE::INSTANCES_POPUP)
    SetPopupColumn(ROWVALUE::INSTANCES, msg.GetInt32(BFM_ACTION_VALUE));
  return true;
}

void cDlgInstance::SetPopupColumn(Int32 parameter, Int32 entry)
{
  if (entry == DLGINSTANCE::ALL_ON)
    CheckAll(parameter);
  else if (entry == DLGINSTANCE::ALL_OFF)
    UncheckAll(parameter);
  else if (entry == DLGINSTANCE::INVERT)
    InvertAll(parameter);
}

namespace
{
Int32 OtherColumn(Int32 parameter)
{
  // Any parameter other than objects maps to objects.
  return parameter == ROWVALUE::OBJECTS ? ROWVALUE::INSTANCES : ROWVALUE::OBJECTS;
}
}  // namespace

void cDlgInstance::CheckAll(Int32 parameter)
{
  for (GeListNode* child = rootNode ? rootNode->GetDown() : nullptr; child; child = child->GetNext())
  {
    BaseList2D* node = static_cast<BaseList2D*>(child);
    SetValue(node, parameter, ROWVALUE::ON);
    // Turning a column on turns the other one off. Keep is left as it is.
    SetValue(node, OtherColumn(parameter), ROWVALUE::OFF);
  }
  // Counts a change so the next resort is not skipped; this path only refreshes and posts no
  // resort.
  ++rootRow.children.changes;
  if (treeView)
    treeView->Refresh();
}

void cDlgInstance::UncheckAll(Int32 parameter)
{
  for (GeListNode* child = rootNode ? rootNode->GetDown() : nullptr; child; child = child->GetNext())
    SetValue(static_cast<BaseList2D*>(child), parameter, ROWVALUE::OFF);
  ++rootRow.children.changes;
  if (treeView)
    treeView->Refresh();
}

void cDlgInstance::InvertAll(Int32 parameter)
{
  for (GeListNode* child = rootNode ? rootNode->GetDown() : nullptr; child; child = child->GetNext())
  {
    BaseList2D* node = static_cast<BaseList2D*>(child);
    // ON becomes OFF; OFF and UNAVAILABLE become ON with the other column OFF. For example,
    // objects ON and instances OFF, inverted on objects, leaves both OFF.
    if (Value(node, parameter) == ROWVALUE::ON)
      SetValue(node, parameter, ROWVALUE::OFF);
    else
    {
      SetValue(node, parameter, ROWVALUE::ON);
      SetValue(node, OtherColumn(parameter), ROWVALUE::OFF);
    }
  }
  ++rootRow.children.changes;
  if (treeView)
    treeView->Refresh();
}

Bool cDlgInstance::CoreMessage(Int32 id, const BaseContainer& msg)
{
  // Only the resort message is handled here; all others go to the base dialog.
  if (id != DLGINSTANCE::RESORT_MESSAGE)
    return cModalDialog::CoreMessage(id, msg);
  if (rootNode)
    SortRows();
  if (treeView)
    treeView->Refresh();
  return true;
}

void cDlgInstance::SortRows()
{
  GeListNode* first = rootNode->GetDown();
  // The list to sort is found as the owner of the first part node's row.
  AcObjNode* row = first ? FindRow(static_cast<BaseList2D*>(first)) : nullptr;
  ListHead* list = row ? row->owner : nullptr;
  // Nothing to do with fewer than two rows (first equals last for zero or one) or with no
  // direction.
  if (!list || list->first == list->last || list->sortDirection == 0)
    return;
  // Skipped when column, direction and change count all match the last sort.
  if (list->sortColumn == sortedColumn && list->sortDirection == sortedDirection && list->changes == sortedChanges)
    return;
  switch (list->sortColumn)
  {
    case ROWCOLUMN::NAME: SortByName(list->sortDirection); break;
    case ROWCOLUMN::OBJECTS: SortByValue(ROWVALUE::OBJECTS, list->sortDirection); break;
    case ROWCOLUMN::INSTANCES: SortByValue(ROWVALUE::INSTANCES, list->sortDirection); break;
    case ROWCOLUMN::KEEP: SortByValue(ROWVALUE::KEEP, list->sortDirection); break;
    case ROWCOLUMN::TYPE: SortByValue(ROWVALUE::TYPE, list->sortDirection); break;
    case ROWCOLUMN::COUNT: SortByValue(ROWVALUE::COUNT, list->sortDirection); break;
    default: return;
  }
  // Recorded after the sort call, for the next comparison.
  sortedColumn = list->sortColumn;
  sortedDirection = list->sortDirection;
  sortedChanges = list->changes;
}

namespace
{
// The values of one part row as a sort moves them, read from its node once.
struct RowRecord
{
  // In MOVED_VALUES order.
  Int32 values[MOVED_COUNT] = {};
  // The sort key; 0 for a sort by name.
  Int32 key = 0;
  // The node's name value.
  String name;
  // Holds the row's displayed name while WriteBack moves names.
  String rowName;
  Bool selected = false;
  BaseList2D* node = nullptr;  // where the record was read
  AcObjNode* row = nullptr;    // the row of that node
};

// Position of a parameter among the moved values; -1 for any other.
Int32 MovedSlot(Int32 id)
{
  // A linear search over the seven moved ids.
  for (Int32 v = 0; v < MOVED_COUNT; ++v)
  {
    if (MOVED_VALUES[v] == id)
      return v;
  }
  return -1;
}

// The row values of a node as a sort moves them, in one walk over the node's container
// (where its parameters live) instead of one search per parameter: a sort reads every row,
// and the searches dominated its time. A value the container lacks is asked for as a
// parameter.
void ReadRowValues(BaseList2D* node, Int32* values, String& name)
{
  Bool found[MOVED_COUNT] = {};
  Bool foundName = false;
  const BaseContainer* data = node->GetDataInstance();
  for (Int32 i = 0; i < data->GetCount(); ++i)
  {
    const Int32 id = data->GetIndexId(i);
    // A null entry is skipped; its value is then read as a parameter below.
    const GeData* value = data->GetIndexData(i);
    const Int32 slot = MovedSlot(id);
    if (slot >= 0 && value)
    {
      values[slot] = value->GetInt32();
      found[slot] = true;
    }
    else if (id == ROWVALUE::NAME && value)
    {
      name = value->GetString();
      foundName = true;
    }
  }
  for (Int32 v = 0; v < MOVED_COUNT; ++v)
  {
    if (!found[v])
      values[v] = Value(node, MOVED_VALUES[v]);
  }
  if (!foundName)
    name = NameValue(node);
}

// Writes the row values into a node, in one walk over its container; values it lacks are
// set as parameters.
void WriteRowValues(BaseList2D* node, const Int32* values, const String& name)
{
  Bool written[MOVED_COUNT] = {};
  Bool wroteName = false;
  BaseContainer* data = node->GetDataInstance();
  for (Int32 i = 0; i < data->GetCount(); ++i)
  {
    const Int32 id = data->GetIndexId(i);
    GeData* value = data->GetIndexData(i);
    const Int32 slot = MovedSlot(id);
    if (slot >= 0 && value)
    {
      // Neighbouring rows often share a value; an equal value is left in place.
      if (value->GetType() != DA_LONG || value->GetInt32() != values[slot])
        *value = GeData(values[slot]);
      written[slot] = true;
    }
    else if (id == ROWVALUE::NAME && value)
    {
      *value = GeData(name);
      wroteName = true;
    }
  }
  for (Int32 v = 0; v < MOVED_COUNT; ++v)
  {
    if (!written[v])
      SetValue(node, MOVED_VALUES[v], values[v]);
  }
  if (!wroteName)
    SetNameValue(node, name);
}

// What a sort compares of one row, kept small and together so that the merges walk these
// entries in order and reach out only for the names they compare.
struct SortEntry
{
  Int32 key = 0;
  // Index into RowRecords::records.
  Int32 record = 0;  // position of the row's record
  // Points into the record, which outlives the sort.
  const String* name = nullptr;
};

// A stable merge sort (bottom-up, alternating between the entries and a buffer of the host
// allocator). False, order unchanged, when the buffer cannot be had.
template <typename Less>
Bool StableSort(SortEntry* entries, Int32 count, Less less)
{
  SortEntry* buffer = NewMemClear<SortEntry>(count);
  if (!buffer)
    return false;
  SortEntry* from = entries;
  SortEntry* to = buffer;
  // Run widths 1, 2, 4 and so on; each pass merges pairs of runs from `from` into `to`.
  for (Int32 width = 1; width < count; width *= 2)
  {
    for (Int32 begin = 0; begin < count; begin += 2 * width)
    {
      const Int32 middle = std::min(begin + width, count);
      const Int32 end = std::min(begin + 2 * width, count);
      Int32 a = begin, b = middle, out = begin;
      while (a < middle && b < end)
        to[out++] = less(from[b], from[a]) ? from[b++] : from[a++];
      while (a < middle)
        to[out++] = from[a++];
      while (b < end)
        to[out++] = from[b++];
    }
    std::swap(from, to);
  }
  // An odd number of passes leaves the result in the buffer. For example, 5 entries take passes of
  // width 1, 2 and 4, ending in the buffer, so the result is copied back.
  if (from != entries)
    std::copy(from, from + count, entries);
  DeleteMem(buffer);
  return true;
}

// The part nodes' records in child order, each read once; false when out of memory.
struct RowRecords
{
  // In child order of the root node.
  RowRecord* records = nullptr;
  // order[position] is the record placed at that position.
  Int32* order = nullptr;
  Int32 count = 0;

  ~RowRecords()
  {
    // Records are built by placement new in raw memory, so each is destroyed by hand before the
    // memory goes. count is set only after all are built.
    for (Int32 i = 0; records && i < count; ++i)
      records[i].~RowRecord();
    DeleteMem(records);
    DeleteMem(order);
  }

  Bool Read(BaseList2D* rootNode, const cDlgInstance& dialog, Int32 keyParameter)
  {
    const Int32 children = CountChildren(rootNode);
    records = NewMemClear<RowRecord>(children);
    if (!records)
      return false;
    for (Int32 i = 0; i < children; ++i)
      new (&records[i]) RowRecord();
    count = children;
    order = NewMemClear<Int32>(count);
    if (!order)
      return false;
    // The rows stand in the order of their nodes: walked alongside, each is found at once
    // (the index answers only for a row out of step).
    AcObjNode* nextRow = dialog.rootRow.FirstChild();
    Int32 i = 0;
    for (GeListNode* child = rootNode->GetDown(); child && i < count; child = child->GetNext(), ++i)
    {
      BaseList2D* node = static_cast<BaseList2D*>(child);
      RowRecord& record = records[i];
      ReadRowValues(node, record.values, record.name);
      const Int32 keySlot = MovedSlot(keyParameter);
      // The key comes from the moved values when the parameter is among them; otherwise it is read
      // as a parameter. It is 0 for keyParameter 0.
      record.key = keySlot >= 0 ? record.values[keySlot] : (keyParameter != 0 ? Value(node, keyParameter) : 0);
      // Fast path: the next row in the list usually matches this node. Otherwise the index is
      // searched.
      record.row = nextRow && nextRow->node == node ? nextRow : dialog.FindRow(node);
      nextRow = record.row ? record.row->Next() : nullptr;
      record.selected = IsSelectedNode(node);
      record.node = node;
      // Starts as the identity order.
      order[i] = i;
    }
    return true;
  }

  static Int32 CountChildren(const GeListNode* node)
  {
    Int32 count = 0;
    for (const GeListNode* child = node->GetDown(); child; child = child->GetNext())
      ++count;
    return count;
  }

  // Orders the positions by less over the records' sort entries; false (order unchanged)
  // when out of memory.
  template <typename Less>
  Bool Sort(Less less)
  {
    SortEntry* entries = NewMemClear<SortEntry>(count);
    if (!entries)
      return false;
    for (Int32 i = 0; i < count; ++i)
      entries[i] = SortEntry{records[i].key, i, &records[i].name};
    const Bool sorted = StableSort(entries, count, less);
    for (Int32 i = 0; sorted && i < count; ++i)
      order[i] = entries[i].record;
    DeleteMem(entries);
    return sorted;
  }

  // Writes the record that the sort put at each position into the node there, once, and
  // only where it changed. The rows' names follow their values: taken out of every row
  // first, then moved into the row at the new position (no copies).
  void WriteBack()
  {
    for (Int32 i = 0; i < count; ++i)
    {
      RowRecord& record = records[i];
      // Every name is taken out before any row gets a new one; otherwise a row already given a new
      // name would pass that on. A record without a row falls back to a copy of the node's name.
      record.rowName = record.row ? std::move(record.row->name) : record.name;
    }
    for (Int32 position = 0; position < count; ++position)
    {
      RowRecord& record = records[order[position]];
      AcObjNode* row = records[position].row;
      // Each row gets the name of the record now at its position, including its own name when that
      // record has not moved.
      if (row)
        row->name = std::move(record.rowName);
      // A record left in place keeps its node's values and selection untouched.
      if (order[position] == position)
        continue;
      BaseList2D* node = records[position].node;
      // Values move between nodes and the nodes stay where they are, so the part index moves with
      // its values.
      WriteRowValues(node, record.values, record.name);
      // Selection follows the values: cleared first, then the toggle sets it when the record was
      // selected.
      node->ChangeNBit(NBIT::TL1_SELECT, NBITCONTROL::CLEAR);
      if (record.selected)
        node->ChangeNBit(NBIT::TL1_SELECT, NBITCONTROL::TOGGLE);
    }
  }
};
}  // namespace

void cDlgInstance::SortByValue(Int32 parameter, Int32 direction)
{
  if (!rootNode)
    return;
  RowRecords rows;
  if (!rows.Read(rootNode, *this, parameter))
  {
    CreateOutOfMemoryError();
    return;
  }
  auto less = [direction](const SortEntry& x, const SortEntry& y) {
    // Equal keys are ordered by name ascending, using the UNICODE_NUMBERS comparison, whatever the
    // direction.
    if (x.key == y.key)
      return x.name->Compare(*y.name, STRINGCOMPARISON::UNICODE_NUMBERS) < 0;
    return direction == 1 ? x.key < y.key : x.key > y.key;
  };
  if (!rows.Sort(less))
  {
    CreateOutOfMemoryError();
    return;
  }
  rows.WriteBack();
}

void cDlgInstance::SortByName(Int32 direction)
{
  if (!rootNode)
    return;
  RowRecords rows;
  if (!rows.Read(rootNode, *this, 0))
  {
    CreateOutOfMemoryError();
    return;
  }
  auto less = [direction](const SortEntry& x, const SortEntry& y) {
    if (direction == 1)
      return x.name->Compare(*y.name, STRINGCOMPARISON::UNICODE_NUMBERS) < 0;
    // Descending reverses the default comparison, not the UNICODE_NUMBERS one that ascending uses.
    return x.name->Compare(*y.name) > 0;
  };
  if (!rows.Sort(less))
  {
    CreateOutOfMemoryError();
    return;
  }
  rows.WriteBack();
}

void cDlgInstance::SwapRows(BaseList2D* a, BaseList2D* b)
{
  AcObjNode* rowA = FindRow(a);
  AcObjNode* rowB = FindRow(b);
  // Nothing happens when either node has no row or both share one.
  if (!rowA || !rowB || rowA == rowB)
    return;
  Int32 valuesA[MOVED_COUNT];
  Int32 valuesB[MOVED_COUNT];
  for (Int32 v = 0; v < MOVED_COUNT; ++v)
  {
    valuesA[v] = Value(a, MOVED_VALUES[v]);
    valuesB[v] = Value(b, MOVED_VALUES[v]);
  }
  const String nameA = NameValue(a);
  const String nameB = NameValue(b);
  const Bool selectedA = IsSelectedNode(a);
  const Bool selectedB = IsSelectedNode(b);
  // Row names swap along with the values, so each row shows what its node now holds. Values, names
  // and selection are all read before any is written.
  std::swap(rowA->name, rowB->name);
  for (Int32 v = 0; v < MOVED_COUNT; ++v)
  {
    SetValue(a, MOVED_VALUES[v], valuesB[v]);
    SetValue(b, MOVED_VALUES[v], valuesA[v]);
  }
  SetNameValue(a, nameB);
  SetNameValue(b, nameA);
  a->ChangeNBit(NBIT::TL1_SELECT, NBITCONTROL::CLEAR);
  b->ChangeNBit(NBIT::TL1_SELECT, NBITCONTROL::CLEAR);
  if (selectedB)
    a->ChangeNBit(NBIT::TL1_SELECT, NBITCONTROL::TOGGLE);
  if (selectedA)
    b->ChangeNBit(NBIT::TL1_SELECT, NBITCONTROL::TOGGLE);
}

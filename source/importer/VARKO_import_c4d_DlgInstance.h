// The instance dialog: for every library part of the scene the user chooses object copies,
// instances, and whether the objects an earlier import made of it stay as they are (keep).
//
// Each part is a node of the plug-in's node type (cObjectNode) whose parameters hold the
// row's values; a tree of rows (AcObjNode) mirrors those nodes for the host's tree view, which
// calls back into the one global FunctionObj. Clicks change the node values and post core
// message 604, on which the dialog sorts the rows when the data or the sort state changed.
// OK writes the choice back into the library parts of cMemory.
//
// Guarantees: every row is in the row index and in exactly one row list, and is freed exactly
// once, by the list that holds it; a failed allocation leaves both as they were. A sort
// reorders the row values among the part nodes (each node written at most once) and keeps
// rows of equal sort values in ascending name order.
#pragma once

#include "VARKO_import_c4d_DlgHeader.h"
#include "c4d.h"
#include "c4d_treeview.h"

class cMemory;

// Ids of the dialog resource and its gadgets.
namespace DLGINSTANCE
{
constexpr Int32 RESOURCE = 20000;
constexpr Int32 WARNING_AREA = 20001;
constexpr Int32 TREE_VIEW = 20002;
constexpr Int32 OBJECTS_POPUP = 20003;
constexpr Int32 INSTANCES_POPUP = 20004;
constexpr Int32 OK = 11100;
constexpr Int32 CANCEL = 11101;
// Entries of the two popups.
constexpr Int32 ALL_ON = 1;
constexpr Int32 ALL_OFF = 2;
constexpr Int32 INVERT = 3;
// Core message that re-sorts and refreshes the rows.
constexpr Int32 RESORT_MESSAGE = 604;
}  // namespace DLGINSTANCE

// Parameters of a row's node.
namespace ROWVALUE
{
constexpr Int32 ROOT = 1;       // 1 for the root node, 0 for a part
constexpr Int32 PART = 2;       // index of the part in cMemory::parts
constexpr Int32 OBJECTS = 10;   // 3 on, 1 off (8 on the root)
constexpr Int32 INSTANCES = 11; // 3 on, 1 off
constexpr Int32 KEEP = 12;      // 3 on, 1 off, 0 not available (instances off)
constexpr Int32 NAME = 13;      // String
constexpr Int32 TYPE = 14;      // the part's class index
constexpr Int32 COUNT = 15;     // the part's occurrences
constexpr Int32 ON = 3;
constexpr Int32 OFF = 1;
constexpr Int32 UNAVAILABLE = 0;
}  // namespace ROWVALUE

// Column codes of the tree view (four-character constants).
namespace ROWCOLUMN
{
constexpr Int32 OBJECTS = 1668244074;    // 'cobj'
constexpr Int32 INSTANCES = 1667853939;  // 'cins'
constexpr Int32 KEEP = 1668640868;       // 'cupd'
constexpr Int32 NAME = 1851878757;       // 'name'
constexpr Int32 TYPE = 1954115685;       // 'type'
constexpr Int32 COUNT = 1668183088;      // 'cnt0'
}  // namespace ROWCOLUMN

class ListHead;

// The intrusive link of a row: its neighbours and the list that holds it.
class ListObj
{
public:
  ListObj() = default;
  // Unlinks the row from its list.
  virtual ~ListObj();
  ListObj(const ListObj&) = delete;
  ListObj& operator=(const ListObj&) = delete;

  void Unlink();

  ListObj* next = nullptr;
  ListObj* pred = nullptr;
  ListHead* owner = nullptr;
};

// A list of rows; the root row's child list also keeps the sort state.
class ListHead
{
public:
  void Append(ListObj* row);

  ListObj* first = nullptr;
  ListObj* last = nullptr;
  Int32 sortDirection = 0;  // 0 none, 1 ascending, -1 descending
  Int32 sortColumn = 0;     // a column code
  Int32 changes = 0;        // counts every change of row values, so a sort runs only after one
};

// One row of the tree view.
class AcObjNode : public ListObj
{
public:
  AcObjNode() = default;
  ~AcObjNode() override;

  AcObjNode* FirstChild() const { return static_cast<AcObjNode*>(children.first); }
  AcObjNode* Next() const { return static_cast<AcObjNode*>(next); }
  AcObjNode* Pred() const { return static_cast<AcObjNode*>(pred); }

  ListHead children;  // owned rows
  BaseList2D* node = nullptr;
  Bool opened = false;
  String name;  // the node's name parameter when the row was made
};

// The tree view's callbacks: one global object without state.
class FunctionObj final : public TreeViewFunctions
{
public:
  void* GetFirst(void* root, void* userdata) override;
  void* GetDown(void* root, void* userdata, void* obj) override;
  void* GetNext(void* root, void* userdata, void* obj) override;
  void* GetPred(void* root, void* userdata, void* obj) override;
  Int32 GetColumnWidth(void* root, void* userdata, void* obj, Int32 col, GeUserArea* area) override;
  Int32 GetHeaderColumnWidth(void* root, void* userdata, Int32 col, GeUserArea* area) override;
  Int32 GetLineHeight(void* root, void* userdata, void* obj, Int32 col, GeUserArea* area) override;
  void DrawCell(void* root, void* userdata, void* obj, Int32 col, DrawInfo* drawinfo, const GeData& bgColor) override;
  Bool DrawHeaderCell(void* root, void* userdata, Int32 col, DrawInfo* drawinfo) override;
  Bool IsSelected(void* root, void* userdata, void* obj) override;
  void Select(void* root, void* userdata, void* obj, Int32 mode) override;
  Bool IsOpened(void* root, void* userdata, void* obj) override;
  void Open(void* root, void* userdata, void* obj, Bool onoff) override;
  String GetName(void* root, void* userdata, void* obj) override;
  Int GetId(void* root, void* userdata, void* obj) override;
  Int32 GetDragType(void* root, void* userdata, void* obj) override;
  void CreateContextMenu(void* root, void* userdata, void* obj, Int32 col, BaseContainer* bc) override;
  Int32 GetHeaderSortArrow(void* root, void* userdata, Int32 col) override;
  // The mouse press on a cell: the host's slot, answered by SetCheckBox.
  Bool MouseDown(void* root, void* userdata, void* obj, Int32 col, MouseInfo* mouseinfo, Bool rightButton) override;
  // The slot after the mouse press, answered by ToggleObjectInstance.
  Int32 DoubleClick(void* root, void* userdata, void* obj, Int32 col, MouseInfo* mouseinfo) override;
  Bool HeaderClick(void* root, void* userdata, Int32 col, Int32 channel, Bool doubleClick) override;

  // A press on the objects, instances or keep cell of a row (and every selected row beside
  // it); true when handled.
  Bool SetCheckBox(AcObjNode* row, Int32 col, MouseInfo* mouseinfo, Bool rightButton);
  // Flips the row between instances (with keep) and objects. Answers 1.
  Int32 ToggleObjectInstance(AcObjNode* row);
};

class cDlgInstance : public cModalDialog
{
public:
  explicit cDlgInstance(cMemory* memory);
  ~cDlgInstance() override;

  Bool CreateLayout() override;
  Bool InitValues() override;
  Bool Command(Int32 id, const BaseContainer& msg) override;
  Bool CoreMessage(Int32 id, const BaseContainer& msg) override;

  // The popups: every part row gets the column (OBJECTS or INSTANCES parameter) on (the other
  // of the two off), off, or inverted.
  void CheckAll(Int32 parameter);
  void UncheckAll(Int32 parameter);
  void InvertAll(Int32 parameter);
  // The rows' values ordered by the parameter (ties by name ascending) or by name.
  void SortByValue(Int32 parameter, Int32 direction);
  void SortByName(Int32 direction);
  // Exchanges the values, names and selection of the rows of two nodes.
  void SwapRows(BaseList2D* a, BaseList2D* b);
  // The row of the node, by bisection of the row index; null when it has none.
  AcObjNode* FindRow(const BaseList2D* node) const;

  cMemory* memory = nullptr;  // not owned
  TreeViewCustomGui* treeView = nullptr;
  BaseList2D* rootNode = nullptr;  // owned, with the part nodes below it
  AcObjNode rootRow;
  struct RowIndex
  {
    AcObjNode** rows = nullptr;  // host allocator, ordered by node address when sorted
    Int32 count = 0;
    Bool sorted = false;
  } rowIndex;
  LogoBmp warningArea;

private:
  // Builds the part nodes below a new root node. False when a node cannot be allocated.
  Bool BuildNodes();
  // Makes (or takes over from oldIndex) the rows of node and its children. False when a row
  // cannot be allocated.
  Bool BuildRows(AcObjNode* parent, RowIndex& oldIndex, RowIndex& newIndex, BaseList2D* node);
  // Rows for the node tree into rowIndex; old rows that no node takes are freed.
  Bool RebuildRows();
  void SortRows();
  void SetPopupColumn(Int32 parameter, Int32 entry);
  void FreeRows();

  // The sort key of the last sort, so a core message without a change sorts nothing.
  Int32 sortedColumn = 0;
  Int32 sortedDirection = 0;
  Int32 sortedChanges = -1;
};

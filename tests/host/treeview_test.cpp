// The tree-view gadget and what it relies on: node bits, nodes of registered node types,
// icons; the column layout, the rows shown, and the order in which the user's presses,
// double clicks and header clicks reach the plug-in's callbacks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "c4d.h"
#include "c4d_treeview.h"
#include "fresh_host.h"
#include "host_testing.h"

namespace
{
// Plug-in id under which the registration test installs LoggingNode. That test expects the id to
// be unknown at first, which relies on the fresh host it starts with.
constexpr Int32 NODE_TYPE = 1028632;

std::vector<std::string>& Log()
{
  // A function-local static, so every node and callback appends to the same log. SetUp clears it,
  // and tests compare its whole content in order.
  static std::vector<std::string> log;
  return log;
}

// Logs Init and Free so tests can check how many nodes were set up and torn down, and in which
// order. initAnswer lets a test make Init refuse.
class LoggingNode : public NodeData
{
public:
  Bool Init(GeListNode*) override
  {
    Log().push_back("init");
    return initAnswer;
  }
  void Free(GeListNode*) override { Log().push_back("free"); }
  // Shared by every LoggingNode. SetUp resets it to true, so a test that refuses Init does not
  // affect the next one.
  static inline Bool initAnswer = true;
};

NodeData* AllocLoggingNode()
{
  return NewObj<LoggingNode>();
}

class TreeViewTest : public FreshHost
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    Log().clear();
    LoggingNode::initAnswer = true;
  }
};

TEST_F(TreeViewTest, NodeBitsAreSetClearedAndToggledOneByOne)
{
  BaseList2D node(Onull);
  EXPECT_FALSE(node.GetNBit(NBIT::TL1_SELECT));
  EXPECT_TRUE(node.ChangeNBit(NBIT::TL1_SELECT, NBITCONTROL::SET));
  // ChangeNBit returns whether the bit actually changed, so setting a bit that is already set
  // returns false.
  EXPECT_FALSE(node.ChangeNBit(NBIT::TL1_SELECT, NBITCONTROL::SET)) << "no change";
  EXPECT_TRUE(node.GetNBit(NBIT::TL1_SELECT));
  EXPECT_FALSE(node.GetNBit(NBIT::TL2_SELECT));
  EXPECT_TRUE(node.ChangeNBit(NBIT::TL1_SELECT, NBITCONTROL::TOGGLE));
  EXPECT_FALSE(node.GetNBit(NBIT::TL1_SELECT));
  EXPECT_TRUE(node.ChangeNBit(NBIT::TL1_SELECT, NBITCONTROL::TOGGLE));
  EXPECT_TRUE(node.ChangeNBit(NBIT::TL1_SELECT, NBITCONTROL::CLEAR));
  EXPECT_FALSE(node.GetNBit(NBIT::TL1_SELECT));
  // NONE and MAX are not real bits, and an unknown control value is refused; each call returns
  // false.
  EXPECT_FALSE(node.ChangeNBit(NBIT::NONE, NBITCONTROL::SET));
  EXPECT_FALSE(node.ChangeNBit(NBIT::MAX, NBITCONTROL::SET));
  EXPECT_FALSE(node.ChangeNBit(NBIT::TL1_SELECT, NBITCONTROL(7)));
}

TEST_F(TreeViewTest, NodesOfARegisteredNodeTypeCarryTheirPluginDataUntilFreed)
{
  EXPECT_EQ(AllocListNode(NODE_TYPE), nullptr) << "not registered";
  ASSERT_TRUE(RegisterNodePlugin(NODE_TYPE, "Varko AcObject Node", 0x40000000, &AllocLoggingNode, nullptr, 0));

  BaseList2D* root = AllocListNode(NODE_TYPE);
  BaseList2D* child = AllocListNode(NODE_TYPE);
  ASSERT_NE(root, nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(root->GetType(), NODE_TYPE);
  EXPECT_NE(root->GetNodeData<LoggingNode>(), nullptr);
  // The child goes under root, so freeing root frees both, as the log's two "free" entries show.
  child->InsertUnderLast(root);
  ASSERT_TRUE(child->SetParameter(DescID(13), GeData(String("Chair"))));
  GeData name;
  ASSERT_TRUE(child->GetParameter(DescID(13), name));
  EXPECT_EQ(name.GetString().ToUtf8(), "Chair");
  FreeListNode(root);
  // FreeListNode takes the pointer by reference and sets it to null.
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(Log(), (std::vector<std::string>{"init", "init", "free", "free"})) << "the child goes with its parent";

  LoggingNode::initAnswer = false;
  // Init returning false makes AllocListNode fail with null.
  EXPECT_EQ(AllocListNode(NODE_TYPE), nullptr) << "Init refused";
  LoggingNode::initAnswer = true;
  // Allowing 0, 1 and 2 allocations in turn makes AllocListNode fail at each step, and
  // FreeListNode must accept the null result. A LiveAllocations of 0 afterwards shows that neither
  // the failures nor the earlier nodes left anything behind.
  for (Int64 successes = 0; successes < 3; ++successes)
  {
    host::FailAllocationsAfter(successes);
    BaseList2D* node = AllocListNode(NODE_TYPE);
    host::ClearAllocationFailure();
    FreeListNode(node);
  }
  EXPECT_EQ(host::LiveAllocations(), 0) << "no failed allocation leaks";
}

TEST_F(TreeViewTest, IconsComeFromTheTableThePluginOrTheHost)
{
  BaseBitmap* picture = BaseBitmap::Alloc();
  ASSERT_EQ(picture->Init(32, 16), IMAGERESULT::OK);
  // The picture is freed right after these registrations, so RegisterIcon with COPY and the tag
  // registration must each keep their own pixels. The cases below read width 16 for the icon and
  // 32, the whole picture, for the tag.
  ASSERT_TRUE(RegisterIcon(1033711, picture, 16, 0, 16, 16, ICONFLAG::COPY));
  ASSERT_TRUE(RegisterTagPlugin(1028680, "No Update", 1, &AllocLoggingNode, "tupdatetag", picture, 0));
  BaseBitmap::Free(picture);

  struct Case
  {
    Int32 id;
    Bool found;
    Int32 width;
    ICONDATAFLAGS flags;
  };
  // Host object types come with icons flagged APPLYCOLORPROFILE, while registered icons have no
  // flags. An unknown id reports not found and leaves the IconData at a null bitmap, width 0 and
  // NONE.
  const Case cases[] = {
      {1033711, true, 16, ICONDATAFLAGS::NONE},
      {1028680, true, 32, ICONDATAFLAGS::NONE},
      {Onull, true, 16, ICONDATAFLAGS::APPLYCOLORPROFILE},
      {Oinstance, true, 16, ICONDATAFLAGS::APPLYCOLORPROFILE},
      {4711, false, 0, ICONDATAFLAGS::NONE},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.id);
    IconData icon;
    EXPECT_EQ(GetIcon(c.id, &icon), c.found);
    EXPECT_EQ(icon.bmp != nullptr, c.found);
    EXPECT_EQ(icon.w, c.width);
    EXPECT_EQ(icon.flags, c.flags);
  }
  IconData null;
  IconData instance;
  ASSERT_TRUE(GetIcon(Onull, &null));
  ASSERT_TRUE(GetIcon(Oinstance, &instance));
  UInt16 r1 = 0, g1 = 0, b1 = 0, r2 = 0, g2 = 0, b2 = 0;
  null.bmp->GetPixel(0, 0, &r1, &g1, &b1);
  instance.bmp->GetPixel(0, 0, &r2, &g2, &b2);
  // Differing first pixels show the host does not give every type the same picture.
  EXPECT_TRUE(r1 != r2 || g1 != g2 || b1 != b2) << "each host icon can be told apart";
  // A null IconData pointer is refused.
  EXPECT_FALSE(GetIcon(Onull, nullptr));
}

// ---- The gadget ----

// Rows a, b (opened, with children b1 and b2) and c. Every callback is logged.
struct Row
{
  std::string name;
  // next is the following sibling and down the first child; opened decides whether a row's
  // children are shown.
  Row* next = nullptr;
  Row* down = nullptr;
  Bool opened = false;
};

// Answers the gadget's tree walk from Row links and records each event callback as one line of
// text, so tests can compare the order in which the gadget calls them.
class LoggingFunctions : public TreeViewFunctions
{
public:
  // The walk starts at the root's first child, so the root itself is never a shown row.
  void* GetFirst(void* root, void*) override { return static_cast<Row*>(root)->down; }
  void* GetDown(void*, void*, void* obj) override { return static_cast<Row*>(obj)->down; }
  void* GetNext(void*, void*, void* obj) override { return static_cast<Row*>(obj)->next; }
  Bool IsOpened(void*, void*, void* obj) override { return static_cast<Row*>(obj)->opened; }
  void Select(void*, void*, void* obj, Int32 mode) override
  {
    Log().push_back("select " + Name(obj) + " " + std::to_string(mode));
  }
  void CreateContextMenu(void*, void*, void* obj, Int32, BaseContainer* bc) override
  {
    Log().push_back("menu " + Name(obj));
    // Removing the reset entry changes the menu the gadget keeps, which the test reads back
    // through LastContextMenu.
    bc->RemoveData(ID_TREEVIEW_CONTEXT_RESET);
  }
  Bool MouseDown(void*, void*, void* obj, Int32 col, MouseInfo* mouse, Bool right) override
  {
    Log().push_back("down " + Name(obj) + " " + std::to_string(col) + " line " + std::to_string(mouse->line) +
                    (right ? " right" : ""));
    // handleDown tells the gadget whether the press was handled. When it is false, the gadget goes
    // on to select the row or build the context menu.
    return handleDown;
  }
  Int32 DoubleClick(void*, void*, void* obj, Int32 col, MouseInfo*) override
  {
    Log().push_back("double " + Name(obj) + " " + std::to_string(col));
    return 1;
  }
  Bool HeaderClick(void*, void*, Int32 col, Int32 channel, Bool doubleClick) override
  {
    Log().push_back("header " + std::to_string(col) + " " + std::to_string(channel) + (doubleClick ? " double" : ""));
    return true;
  }
  static std::string Name(void* obj) { return static_cast<Row*>(obj)->name; }
  Bool handleDown = false;
};

class TreeViewGadgetTest : public TreeViewTest
{
protected:
  void SetUp() override
  {
    TreeViewTest::SetUp();
    root_.down = &a_;
    a_.next = &b_;
    b_.next = &c_;
    b_.down = &b1_;
    b1_.next = &b2_;
    b_.opened = true;
    BaseContainer layout;
    // Column ids 10 and 20 with the kinds LV_USER and LV_TREE. The count passed to SetLayout must
    // match the entries in the container.
    layout.SetInt32(10, LV_USER);
    layout.SetInt32(20, LV_TREE);
    ASSERT_TRUE(gui_.SetLayout(2, layout));
    // A null functions pointer is refused (see the layout test), so functions_ must be passed
    // here.
    ASSERT_TRUE(gui_.SetRoot(&root_, &functions_, nullptr));
  }

  // The rows are members, so their addresses stay valid for as long as gui_ walks them.
  Row root_{"root"}, a_{"a"}, b_{"b"}, b1_{"b1"}, b2_{"b2"}, c_{"c"};
  LoggingFunctions functions_;
  TreeViewCustomGui gui_;
};

TEST_F(TreeViewGadgetTest, LayoutKeepsColumnOrderKindsAndWidthsAndRefusesWhatItCannotShow)
{
  ASSERT_EQ(gui_.GetColumns().size(), 2u);
  EXPECT_EQ(gui_.GetColumns()[0].id, 10);
  EXPECT_EQ(gui_.GetColumns()[1].kind, LV_TREE);
  // Widths are set by column id, not position, so id 20 is the second column.
  EXPECT_TRUE(gui_.SetColumnWidth(20, 170));
  EXPECT_EQ(gui_.GetColumns()[1].width, 170);
  EXPECT_FALSE(gui_.SetColumnWidth(30, 20)) << "no such column";
  // A negative width is refused.
  EXPECT_FALSE(gui_.SetColumnWidth(10, -1));

  BaseContainer unknownKind;
  unknownKind.SetInt32(10, 1234);
  // A column kind the gadget does not know makes SetLayout fail.
  EXPECT_FALSE(gui_.SetLayout(1, unknownKind));
  BaseContainer one;
  one.SetInt32(10, LV_USER);
  EXPECT_FALSE(gui_.SetLayout(2, one)) << "the count does not match";
  EXPECT_EQ(gui_.GetColumns().size(), 2u) << "a refused layout keeps the old one";
  EXPECT_FALSE(gui_.SetRoot(&root_, nullptr, nullptr));
}

TEST_F(TreeViewGadgetTest, RowsShownFollowTheOpenedRowsAndStopAtACycle)
{
  // Lists the rows VisibleRows returns, stopping after limit rows.
  auto names = [this](size_t limit = SIZE_MAX) {
    std::string text;
    for (void* row : gui_.VisibleRows(limit))
      text += LoggingFunctions::Name(row) + " ";
    return text;
  };
  EXPECT_EQ(names(), "a b b1 b2 c ");
  EXPECT_EQ(names(3), "a b b1 ") << "a walk asked for three rows ends there";
  b_.opened = false;
  EXPECT_EQ(names(), "a b c ");
  // Pointing c back at a turns the sibling chain into a loop. The walk must stop at a row it has
  // already shown instead of repeating forever.
  c_.next = &a_;
  EXPECT_EQ(names(), "a b c ") << "a row linked back to an earlier one ends the walk";
}

TEST_F(TreeViewGadgetTest, PressesReachMouseDownFirstAndTheHostHandlesTheRest)
{
  struct Case
  {
    const char* name;
    Bool handled;
    std::function<Bool(TreeViewCustomGui&)> act;
    std::vector<std::string> expected;
  };
  // Rows count from 0 over the shown rows a, b, b1, b2, c, so row 2 is b1 and row 4 is c.
  // MouseDown comes first with the row as line, and only a false answer lets the host act: a left
  // press selects (mode 0), a right press builds the context menu. A double click sends the press
  // first and then DoubleClick; a header click skips MouseDown.
  const std::vector<Case> cases = {
      {"left press handled", true, [](TreeViewCustomGui& g) { return g.ClickCell(2, 10); }, {"down b1 10 line 2"}},
      {"left press left to the host selects", false, [](TreeViewCustomGui& g) { return g.ClickCell(4, 20); },
       {"down c 20 line 4", "select c 0"}},
      {"right press left to the host opens the menu", false,
       [](TreeViewCustomGui& g) { return g.ClickCell(0, 10, true); }, {"down a 10 line 0 right", "menu a"}},
      {"right press handled", true, [](TreeViewCustomGui& g) { return g.ClickCell(0, 10, true); },
       {"down a 10 line 0 right"}},
      {"double click", true, [](TreeViewCustomGui& g) { return g.DoubleClickCell(1, 10); },
       {"down b 10 line 1", "double b 10"}},
      {"header", false, [](TreeViewCustomGui& g) { return g.ClickHeader(20, 1, true); }, {"header 20 1 double"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Log().clear();
    functions_.handleDown = c.handled;
    EXPECT_TRUE(c.act(gui_));
    EXPECT_EQ(Log(), c.expected);
  }
  // The last menu built came from the right press left to the host, and after CreateContextMenu
  // removed the reset entry only the remove entry is left.
  EXPECT_EQ(gui_.LastContextMenu(), std::vector<Int32>{ID_TREEVIEW_CONTEXT_REMOVE});

  Log().clear();
  // Row 5 is past the five shown rows and column 30 does not exist, so these clicks return false
  // before any callback runs.
  EXPECT_FALSE(gui_.ClickCell(5, 10)) << "past the last row";
  EXPECT_FALSE(gui_.ClickCell(0, 30)) << "no such column";
  EXPECT_FALSE(gui_.ClickHeader(30));
  EXPECT_TRUE(Log().empty());
}
}  // namespace

// The instance dialog on parts set up in code: the rows it opens with, the cell-click table
// (column x starting values x selection), double clicks, header sort states and the sorts
// they lead to, the popups, what the cells and headers draw, OK writing the choice back and
// Cancel, allocation failures while it fills itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "VARKO_import_c4d_DlgInstance.h"
#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Memory.h"
#include "c4d_treeview.h"
#include "host_testing.h"
#include "plugin_folder.h"

// Declares the plug-in entry point so SetUp can hand it to host::StartPlugin.
Int32 c4d_main(Int32 action, void* p1, void* p2, void* p3);

namespace
{
// Describes one library part for a test. The defaults give a class-0 part found once with no
// choice made, which the dialog opens as "1 1 0".
struct PartSpec
{
  std::string name;
  Int32 classIndex = 0;
  Int32 occurrences = 1;
  Bool asObjects = false;
  Bool asInstances = false;
  Bool keep = false;
};

// The three choice values of a row: objects, instances, keep ("3 1 0").
std::string Choice(BaseList2D* node)
{
  // The values are read in a fixed order and joined with single spaces. The tables below read 3 as
  // on and 1 as off, with keep at 0 while instances are off.
  std::string text;
  for (Int32 id : {ROWVALUE::OBJECTS, ROWVALUE::INSTANCES, ROWVALUE::KEEP})
  {
    GeData value;
    node->GetParameter(DescID(id), value);
    text += (text.empty() ? "" : " ") + std::to_string(value.GetInt32());
  }
  return text;
}

class DlgInstanceTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    host::Reset();
    ASSERT_TRUE(host::StartPlugin(&c4d_main, plugin_.Path()));
  }

  // The dialog goes first because it was built on &memory_. Only after the parts are freed and the
  // host is reset can any remaining live allocation be counted as a leak.
  void TearDown() override
  {
    dialog_.reset();
    memory_.Free();
    host::ClearAllocationFailure();
    host::Reset();
    EXPECT_EQ(host::LiveAllocations(), 0) << "host allocations leaked";
  }

  void SetParts(const std::vector<PartSpec>& specs)
  {
    // Earlier parts are freed first, since a test may call SetParts again on the same fixture.
    memory_.Free();
    const Int32 count = Int32(specs.size());
    // NewMemClear only zeroes the block. The placement new below constructs each LibraryPart, so
    // its String member is valid before it is assigned.
    memory_.parts = NewMemClear<LibraryPart>(count);
    ASSERT_NE(memory_.parts, nullptr);
    for (Int32 i = 0; i < count; ++i)
    {
      LibraryPart* part = new (&memory_.parts[i]) LibraryPart();
      part->name = String(specs[size_t(i)].name.c_str());
      part->classIndex = specs[size_t(i)].classIndex;
      part->occurrences = specs[size_t(i)].occurrences;
      part->asObjects = specs[size_t(i)].asObjects;
      part->asInstances = specs[size_t(i)].asInstances;
      part->keep = specs[size_t(i)].keep;
    }
    memory_.partCapacity = count;
    // Capacity and count are both set to the spec count, so the dialog sees every part as filled.
    memory_.partCount = count;
  }

  // The dialog laid out and filled as the host does when it opens it.
  cDlgInstance& Fill(const std::vector<PartSpec>& specs)
  {
    SetParts(specs);
    // A new dialog replaces any earlier one. CreateLayout runs before InitValues, the order the
    // host uses.
    dialog_ = std::make_unique<cDlgInstance>(&memory_);
    EXPECT_TRUE(dialog_->CreateLayout());
    EXPECT_TRUE(dialog_->InitValues());
    return *dialog_;
  }

  TreeViewCustomGui& Tree() { return *dialog_->treeView; }

  // A visible line is turned into its row, and then into the node whose parameters hold that row's
  // three choices and count.
  BaseList2D* NodeAt(Int32 line) { return static_cast<AcObjNode*>(Tree().VisibleRows()[size_t(line)])->node; }

  // A space follows every name, so the expected strings end in a space.
  std::string Names()
  {
    std::string text;
    for (void* row : Tree().VisibleRows())
      text += static_cast<AcObjNode*>(row)->name.ToUtf8() + " ";
    return text;
  }

  // The core message the clicks post, delivered as the host does after a step.
  void Deliver() { dialog_->CoreMessage(DLGINSTANCE::RESORT_MESSAGE, BaseContainer()); }

  PluginFolder plugin_;
  cMemory memory_{nullptr, nullptr, nullptr};
  std::unique_ptr<cDlgInstance> dialog_;
};

TEST_F(DlgInstanceTest, RowsOpenWithThePartsInOrderAndTheChoicesTheyWereOffered)
{
  // Door, found 4 times with instances and keep, opens as "1 3 3". Chair, with objects on, opens
  // as "3 1 0". Lamp with defaults opens as "1 1 0".
  Fill({{"Door", 6, 4, false, true, true}, {"Chair", 2, 9, true, false, false}, {"Lamp", 0, 1}});
  EXPECT_EQ(Names(), "Door Chair Lamp ");
  EXPECT_EQ(Choice(NodeAt(0)), "1 3 3") << "found under the earlier library null with keep";
  EXPECT_EQ(Choice(NodeAt(1)), "3 1 0") << "found under the earlier objects null";
  EXPECT_EQ(Choice(NodeAt(2)), "1 1 0") << "keep unavailable while instances are off";
  GeData count;
  NodeAt(1)->GetParameter(DescID(ROWVALUE::COUNT), count);
  EXPECT_EQ(count.GetInt32(), 9);

  // Six columns, with the tree column at index 3 holding the names.
  ASSERT_EQ(Tree().GetColumns().size(), 6u);
  EXPECT_EQ(Tree().GetColumns()[3].id, ROWCOLUMN::NAME);
  EXPECT_EQ(Tree().GetColumns()[3].kind, LV_TREE);
  EXPECT_EQ(Tree().GetColumns()[3].width, 170);
  EXPECT_EQ(Tree().GetColumns()[5].width, 50);
  EXPECT_EQ(dialog_->warningArea.pictureWidth, 32);
  EXPECT_EQ(dialog_->warningArea.bitmap->GetBw(), 32) << "the warning picture is loaded";
}

// ---- Clicks ----

struct ClickCase
{
  const char* name;
  Int32 column;
  std::string start;           // the clicked row's values
  std::string selectedStart;   // a selected row beside it ("" for no selection)
  std::string expected;        // the clicked row after the click
  std::string selectedAfter;   // the selected row after the click
};

void SetChoice(BaseList2D* node, const std::string& values)
{
  Int32 objects = 0, instances = 0, keep = 0;
  // ASSERT_EQ in a helper leaves only this helper. A malformed string fails the test, but the
  // caller goes on.
  ASSERT_EQ(std::sscanf(values.c_str(), "%d %d %d", &objects, &instances, &keep), 3);
  node->SetParameter(DescID(ROWVALUE::OBJECTS), GeData(objects));
  node->SetParameter(DescID(ROWVALUE::INSTANCES), GeData(instances));
  node->SetParameter(DescID(ROWVALUE::KEEP), GeData(keep));
}

TEST_F(DlgInstanceTest, CellClicksFollowTheTableAndReachEverySelectedRow)
{
  // The cell-click table. For example, in "instances on without keep makes keep available" the row
  // starts at "3 1 0"; clicking instances turns objects off, turns instances on, and moves keep
  // from unavailable 0 to off 1, giving "1 3 1".
  const std::vector<ClickCase> cases = {
      {"objects on from off", ROWCOLUMN::OBJECTS, "1 1 0", "", "3 1 0", ""},
      {"objects on takes instances and keep away", ROWCOLUMN::OBJECTS, "1 3 3", "", "3 1 0", ""},
      {"objects off", ROWCOLUMN::OBJECTS, "3 1 0", "", "1 1 0", ""},
      {"objects on reaches a selected row", ROWCOLUMN::OBJECTS, "1 1 0", "1 3 3", "3 1 0", "3 1 0"},
      {"instances on keeps a kept value", ROWCOLUMN::INSTANCES, "1 1 3", "", "1 3 3", ""},
      {"instances on without keep makes keep available", ROWCOLUMN::INSTANCES, "3 1 0", "", "1 3 1", ""},
      {"instances off makes keep unavailable", ROWCOLUMN::INSTANCES, "1 3 3", "", "1 1 0", ""},
      {"instances on gives selected rows the clicked row's keep", ROWCOLUMN::INSTANCES, "1 1 3", "3 1 0", "1 3 3",
       "1 3 3"},
      {"keep on", ROWCOLUMN::KEEP, "1 3 1", "", "1 3 3", ""},
      {"keep off", ROWCOLUMN::KEEP, "1 3 3", "", "1 3 1", ""},
      {"keep on a row without instances changes nothing there", ROWCOLUMN::KEEP, "3 1 0", "1 3 1", "3 1 0", "1 3 3"},
      {"keep skips a selected row without instances", ROWCOLUMN::KEEP, "1 3 1", "3 1 0", "1 3 3", "3 1 0"},
  };
  for (const ClickCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Every case starts from three fresh rows, so values from the previous case cannot carry over.
    Fill({{"Door"}, {"Chair"}, {"Lamp"}});
    SetChoice(NodeAt(0), c.start);
    if (!c.selectedStart.empty())
    {
      SetChoice(NodeAt(2), c.selectedStart);
      NodeAt(2)->ChangeNBit(NBIT::TL1_SELECT, NBITCONTROL::SET);
    }
    ASSERT_TRUE(Tree().ClickCell(0, c.column));
    EXPECT_EQ(Choice(NodeAt(0)), c.expected);
    if (!c.selectedStart.empty())
    {
      EXPECT_EQ(Choice(NodeAt(2)), c.selectedAfter);
    }
    EXPECT_EQ(Choice(NodeAt(1)), "1 1 0") << "an unselected row is untouched";
    // After any click, every selection is cleared.
    for (Int32 line = 0; line < 3; ++line)
      EXPECT_FALSE(NodeAt(line)->GetNBit(NBIT::TL1_SELECT)) << "no row stays selected";
  }
}

TEST_F(DlgInstanceTest, OtherPressesReachTheHostAndDoubleClicksToggleObjectsAndInstances)
{
  Fill({{"Door"}, {"Chair"}});
  // The trailing true makes this a right press. It changes no value and leaves the host an empty
  // context menu.
  ASSERT_TRUE(Tree().ClickCell(0, ROWCOLUMN::OBJECTS, true));
  EXPECT_EQ(Choice(NodeAt(0)), "1 1 0") << "a right press is the host's";
  EXPECT_EQ(Tree().LastContextMenu(), std::vector<Int32>{}) << "the two row entries are removed";
  for (Int32 column : {ROWCOLUMN::NAME, ROWCOLUMN::TYPE, ROWCOLUMN::COUNT})
  {
    ASSERT_TRUE(Tree().ClickCell(1, column));
    EXPECT_EQ(Choice(NodeAt(1)), "1 1 0");
    EXPECT_TRUE(NodeAt(1)->GetNBit(NBIT::TL1_SELECT)) << "the host selects the row";
    EXPECT_FALSE(NodeAt(0)->GetNBit(NBIT::TL1_SELECT));
  }
  // Double clicks on the name alternate between choices. From "1 1 0" the first gives instances
  // with keep on, "1 3 3", and the second gives objects, "3 1 0".
  ASSERT_TRUE(Tree().DoubleClickCell(0, ROWCOLUMN::NAME));
  EXPECT_EQ(Choice(NodeAt(0)), "1 3 3");
  ASSERT_TRUE(Tree().DoubleClickCell(0, ROWCOLUMN::NAME));
  EXPECT_EQ(Choice(NodeAt(0)), "3 1 0");
}

// ---- Sorting ----

TEST_F(DlgInstanceTest, HeaderClicksSortAscendingThenDescendingAndKeepTheDirectionForAnotherColumn)
{
  // "Chair 2" sorts before "Chair 10" in the steps below, so the number inside a name is compared
  // by value rather than character by character.
  Fill({{"Chair 10", 0, 2}, {"Chair 2", 0, 5}, {"Bench", 6, 2}, {"Door", 0, 2}});
  EXPECT_EQ(Names(), "Chair 10 Chair 2 Bench Door ");

  struct Step
  {
    Int32 column;
    Int32 channel;
    Bool doubleClick;
    Int32 arrow;  // of the column after the click
    const char* names;
  };
  // Arrow 1 is ascending, -1 descending, and 0 marks unsorted columns. In the fifth step, count
  // descending puts Chair 2 (5) first, then the 2s by name: Bench, Chair 10, Door. The last step
  // sorts by type ascending: the class-0 parts by name, then Bench (6).
  const Step steps[] = {
      {ROWCOLUMN::NAME, 1, false, 1, "Bench Chair 2 Chair 10 Door "},
      {ROWCOLUMN::NAME, 1, false, -1, "Door Chair 2 Chair 10 Bench "},
      {ROWCOLUMN::NAME, 2, false, -1, "Door Chair 2 Chair 10 Bench "},  // not the left button
      {ROWCOLUMN::NAME, 1, true, -1, "Door Chair 2 Chair 10 Bench "},   // a double click
      {ROWCOLUMN::COUNT, 1, false, -1, "Chair 2 Bench Chair 10 Door "},  // keeps descending; ties by name up
      {ROWCOLUMN::COUNT, 1, false, 1, "Bench Chair 10 Door Chair 2 "},
      {ROWCOLUMN::TYPE, 1, false, 1, "Chair 2 Chair 10 Door Bench "},
  };
  for (const Step& step : steps)
  {
    SCOPED_TRACE(step.names);
    ASSERT_TRUE(Tree().ClickHeader(step.column, step.channel, step.doubleClick));
    Deliver();
    EXPECT_EQ(Names(), step.names);
    const auto& columns = Tree().GetColumns();
    for (size_t c = 0; c < columns.size(); ++c)
    {
      const Int32 expected = columns[c].id == step.column ? step.arrow : 0;
      // Arrows are checked only for left single clicks, the steps that change the sort.
      if (step.channel == 1 && !step.doubleClick)
      {
        EXPECT_EQ(Tree().LastSortArrows()[c], expected) << columns[c].id;
      }
    }
  }
}

TEST_F(DlgInstanceTest, AClickThatChangesTheSortedColumnSortsTheRowsAgain)
{
  Fill({{"A"}, {"B"}, {"C"}});
  // Every row has instances at 1, so the first sort falls back to name order.
  ASSERT_TRUE(Tree().ClickHeader(ROWCOLUMN::INSTANCES));
  Deliver();
  EXPECT_EQ(Names(), "A B C ") << "equal values in name order";
  ASSERT_TRUE(Tree().ClickCell(0, ROWCOLUMN::INSTANCES));
  Deliver();
  // Instances on is 3, which sorts after 1 when ascending, so A moves to the end.
  EXPECT_EQ(Names(), "B C A ") << "A now has instances on and sorts last";
  EXPECT_EQ(Choice(NodeAt(2)), "1 3 1");
  ASSERT_TRUE(Tree().ClickCell(0, ROWCOLUMN::OBJECTS));
  Deliver();
  EXPECT_EQ(Names(), "B C A ") << "a change of another column leaves the order";
  ASSERT_TRUE(Tree().ClickCell(2, ROWCOLUMN::INSTANCES));
  Deliver();
  EXPECT_EQ(Names(), "A B C ");
}

TEST_F(DlgInstanceTest, ASortMovesValuesAndSelectionWithTheirNamesAndKeepsRowsAndNodesInPlace)
{
  Fill({{"C", 0, 1, true}, {"A", 0, 3, false, true, true}, {"B", 0, 2}});
  // The row pointers are kept to show that a sort moves values, names and selection between fixed
  // rows, not the rows themselves.
  std::vector<void*> rowsBefore = Tree().VisibleRows();
  NodeAt(1)->ChangeNBit(NBIT::TL1_SELECT, NBITCONTROL::SET);
  ASSERT_TRUE(Tree().ClickHeader(ROWCOLUMN::NAME));
  Deliver();
  EXPECT_EQ(Tree().VisibleRows(), rowsBefore) << "rows and nodes keep their places";
  EXPECT_EQ(Names(), "A B C ");
  EXPECT_EQ(Choice(NodeAt(0)), "1 3 3");
  EXPECT_TRUE(NodeAt(0)->GetNBit(NBIT::TL1_SELECT)) << "the selection goes with its values";
  EXPECT_FALSE(NodeAt(1)->GetNBit(NBIT::TL1_SELECT));
  EXPECT_EQ(Choice(NodeAt(2)), "3 1 0");
  // The node-to-row index stays valid after the sort because no row or node moved.
  for (Int32 line = 0; line < 3; ++line)
    EXPECT_EQ(dialog_->FindRow(NodeAt(line)), Tree().VisibleRows()[size_t(line)]) << "the index finds every row";

  // OK writes each part's choice back by its index, wherever its row was sorted to.
  dialog_->Command(IDC_OK, BaseContainer());
  EXPECT_TRUE(memory_.parts[1].asInstances);  // "A"
  EXPECT_TRUE(memory_.parts[1].keep);
  EXPECT_TRUE(memory_.parts[0].asObjects);  // "C"
  EXPECT_FALSE(memory_.parts[2].asObjects || memory_.parts[2].asInstances);
  // Two parts have a choice: A as instances and C as objects. B has neither.
  EXPECT_EQ(memory_.chosenPartCount, 2);
}

TEST_F(DlgInstanceTest, SwapRowsExchangesTwoRowsAndIgnoresRowsItDoesNotKnow)
{
  Fill({{"A", 0, 1, true}, {"B", 0, 2}});
  NodeAt(0)->ChangeNBit(NBIT::TL1_SELECT, NBITCONTROL::SET);
  dialog_->SwapRows(NodeAt(0), NodeAt(1));
  EXPECT_EQ(Names(), "B A ");
  EXPECT_EQ(Choice(NodeAt(1)), "3 1 0");
  EXPECT_TRUE(NodeAt(1)->GetNBit(NBIT::TL1_SELECT));
  // Swapping a row with itself, or with the root node that has no row, leaves the order as it was.
  dialog_->SwapRows(NodeAt(0), NodeAt(0));
  dialog_->SwapRows(NodeAt(0), dialog_->rootNode);
  EXPECT_EQ(Names(), "B A ");
}

// ---- Popups ----

TEST_F(DlgInstanceTest, PopupsSwitchAColumnForEveryRow)
{
  // Sends a popup choice the way the host does: a BFM_ACTION message carrying the chosen entry.
  auto popup = [this](Int32 gadget, Int32 entry) {
    BaseContainer message(BFM_ACTION);
    message.SetInt32(BFM_ACTION_VALUE, entry);
    EXPECT_TRUE(dialog_->Command(gadget, message));
  };
  Fill({{"A", 0, 1, true}, {"B", 0, 1, false, true, true}, {"C"}});
  popup(DLGINSTANCE::INSTANCES_POPUP, DLGINSTANCE::ALL_OFF);
  // Unlike a cell click, which drops keep to 0, the popup turns instances off but leaves B's keep
  // at 3.
  EXPECT_EQ(Choice(NodeAt(1)), "1 1 3") << "keep keeps its value";
  ASSERT_TRUE(Tree().ClickCell(1, ROWCOLUMN::INSTANCES));
  EXPECT_EQ(Choice(NodeAt(1)), "1 3 3") << "instances come back with keep on";

  // Invert flips objects on each row: A goes from 3 to 1, while B and C go from 1 to 3. B's keep
  // stays 3.
  popup(DLGINSTANCE::OBJECTS_POPUP, DLGINSTANCE::INVERT);
  EXPECT_EQ(Choice(NodeAt(0)), "1 1 0");
  EXPECT_EQ(Choice(NodeAt(1)), "3 1 3");
  EXPECT_EQ(Choice(NodeAt(2)), "3 1 0");
  popup(DLGINSTANCE::INSTANCES_POPUP, DLGINSTANCE::ALL_ON);
  for (Int32 line = 0; line < 3; ++line)
    EXPECT_EQ(Choice(NodeAt(line)).substr(0, 3), "1 3");
  popup(DLGINSTANCE::OBJECTS_POPUP, DLGINSTANCE::ALL_OFF);
  popup(DLGINSTANCE::INSTANCES_POPUP, DLGINSTANCE::ALL_OFF);
  dialog_->Command(IDC_OK, BaseContainer());
  EXPECT_EQ(memory_.chosenPartCount, 0) << "every row off: nothing chosen";
}

// ---- Drawing ----

TEST_F(DlgInstanceTest, CellsDrawTheirIconsGreyedByTheirValuesAndTheCount)
{
  // One part of class 6, found 12 times, with instances on and keep off.
  Fill({{"Door", 6, 12, false, true, false}});
  Tree().Refresh();
  struct Expect
  {
    Int32 column;
    Int32 mode;  // of the bitmap call
  };
  const Expect cells[] = {
      {ROWCOLUMN::OBJECTS, 769 | 3},  // host icon, greyed
      {ROWCOLUMN::INSTANCES, 769},    // host icon
      {ROWCOLUMN::KEEP, 257 | 3},     // the plug-in's tag icon, greyed (keep off)
      {ROWCOLUMN::TYPE, 257},
  };
  for (const Expect& e : cells)
  {
    SCOPED_TRACE(e.column);
    // Each icon cell makes two calls: a pen set to the tree background, then the bitmap whose
    // mode, width and height are checked.
    const std::vector<UserAreaDrawCall> calls = Tree().CellDrawing(0, e.column);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, UserAreaDrawCall::SetPenColor);
    EXPECT_EQ(calls[0].values[0], COLOR_TREEVIEW_BG);
    EXPECT_EQ(calls[1].kind, UserAreaDrawCall::Bitmap);
    EXPECT_EQ(calls[1].values[8], e.mode);
    EXPECT_EQ(calls[1].values[2], 16);
    EXPECT_EQ(calls[1].values[3], STANDIN_FONT_HEIGHT) << "a cell lower than 16 keeps its height";
  }
  const std::vector<UserAreaDrawCall> count = Tree().CellDrawing(0, ROWCOLUMN::COUNT);
  ASSERT_EQ(count.size(), 2u);
  EXPECT_EQ(count[0].values[0], 1003);
  // The count cell draws the part's occurrence count as text.
  EXPECT_EQ(count[1].text, "12");

  // Line -1 draws the column header. Its rectangle is the reference for the text offset and the
  // two edges.
  const std::vector<UserAreaDrawCall> header = Tree().CellDrawing(-1, ROWCOLUMN::NAME);
  ASSERT_EQ(header.size(), 11u);
  EXPECT_EQ(header[1].kind, UserAreaDrawCall::Rectangle);
  EXPECT_EQ(header[4].text, " Library part");
  EXPECT_EQ(header[4].values[0], header[1].values[0] + 4);
  EXPECT_EQ(header[6].values[3], header[1].values[1]) << "light top edge";
  EXPECT_EQ(header[10].values[1], header[1].values[3]) << "dark bottom edge";
}

// ---- OK and Cancel in the modal dialog ----

host::DialogStep ClickStep(Int32 line, Int32 column)
{
  // A scripted step that runs while the modal "instances" dialog is open. It finds the tree by its
  // gadget id and clicks one cell.
  return host::DialogStep::Inspect("instances", [line, column](GeDialog& dialog) {
    auto* tree = static_cast<TreeViewCustomGui*>(dialog.FindCustomGui(DLGINSTANCE::TREE_VIEW, CUSTOMGUI_TREEVIEW));
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->ClickCell(line, column));
  });
}

TEST_F(DlgInstanceTest, OkWritesTheChoiceBackAndCancelLeavesTheParts)
{
  SetParts({{"Door"}, {"Chair"}});
  // Steps are queued before Open, and the host plays them in order while the dialog runs.
  host::ScriptDialogStep(ClickStep(0, ROWCOLUMN::INSTANCES));
  host::ScriptDialogStep(ClickStep(1, ROWCOLUMN::OBJECTS));
  host::ScriptDialogStep(host::DialogStep::Ok("instances"));
  {
    cDlgInstance dialog(&memory_);
    // Open returns true on OK. The dialog is scoped so it is gone before the parts are checked.
    EXPECT_TRUE(dialog.Open());
  }
  EXPECT_EQ(host::LastMousePointer(), MOUSE_BUSY);
  EXPECT_TRUE(memory_.parts[0].asInstances);
  // Clicking instances from "1 1 0" gives "1 3 1", so keep is written back as false.
  EXPECT_FALSE(memory_.parts[0].keep);
  EXPECT_TRUE(memory_.parts[1].asObjects);
  EXPECT_EQ(memory_.chosenPartCount, 2);

  SetParts({{"Door", 0, 1, true}});
  host::ScriptDialogStep(ClickStep(0, ROWCOLUMN::INSTANCES));
  host::ScriptDialogStep(host::DialogStep::Cancel("instances"));
  {
    cDlgInstance dialog(&memory_);
    // Open returns false on Cancel, and the instances click made inside the dialog is dropped.
    EXPECT_FALSE(dialog.Open());
  }
  EXPECT_TRUE(memory_.parts[0].asObjects) << "Cancel keeps the flags the parts were offered with";
  EXPECT_FALSE(memory_.parts[0].asInstances);
  // Both rounds used every scripted step, and the host refused none of them.
  EXPECT_TRUE(host::PendingDialogSteps().empty());
  EXPECT_TRUE(host::DialogRefusals().empty());
}

// A sort that lacks memory while the user works in the dialog leaves the rows as they were,
// and the user's Cancel after it is still a cancel; a dialog that lacked the memory to be
// filled never reached the user.
TEST_F(DlgInstanceTest, OnlyADialogTheUserSawEndsAsCancelled)
{
  SetParts({{"Door"}, {"Chair"}, {"Lamp"}});
  host::ScriptDialogStep(host::DialogStep::Inspect("instances", [](GeDialog& dialog) {
    auto* tree = static_cast<TreeViewCustomGui*>(dialog.FindCustomGui(DLGINSTANCE::TREE_VIEW, CUSTOMGUI_TREEVIEW));
    ASSERT_NE(tree, nullptr);
    host::FailAllocationsAfter(0);
    EXPECT_TRUE(tree->ClickHeader(ROWCOLUMN::NAME));
    host::ProcessCoreMessages();  // the sort, without memory
    host::ClearAllocationFailure();
  }));
  host::ScriptDialogStep(host::DialogStep::Cancel("instances"));
  const Int64 errors = host::OutOfMemoryErrors();
  dialog_ = std::make_unique<cDlgInstance>(&memory_);
  // The Cancel step ends the run as CLOSED, even though a sort failed inside it.
  EXPECT_EQ(dialog_->Run(), DIALOGRUN::CLOSED);
  EXPECT_GT(host::OutOfMemoryErrors(), errors) << "the sort lacked memory";
  EXPECT_EQ(Names(), "Door Chair Lamp ");

  dialog_ = std::make_unique<cDlgInstance>(&memory_);
  host::FailAllocationsAfter(0);
  // With allocations failing from the start, filling fails and Run reports OUT_OF_MEMORY instead
  // of opening the dialog.
  EXPECT_EQ(dialog_->Run(), DIALOGRUN::OUT_OF_MEMORY);
  host::ClearAllocationFailure();
  EXPECT_TRUE(host::PendingDialogSteps().empty());
}

TEST_F(DlgInstanceTest, FillingFailsCleanlyWhenAnyAllocationFails)
{
  const Int64 baseline = host::LiveAllocations();  // the started plug-in's own
  // Allows 0, 1, 2 and more successful allocations in turn during InitValues, until one count lets
  // filling finish. The bound of 400 only ends the loop.
  for (Int64 successes = 0; successes < 400; ++successes)
  {
    SetParts({{"Door"}, {"Chair"}, {"Lamp"}});
    dialog_ = std::make_unique<cDlgInstance>(&memory_);
    // The layout is made before failures are armed, so only the allocations of filling are made to
    // fail.
    const Bool laidOut = dialog_->CreateLayout();
    host::FailAllocationsAfter(successes);
    const Bool filled = laidOut && dialog_->InitValues();
    host::ClearAllocationFailure();
    if (filled)
    {
      EXPECT_EQ(Names(), "Door Chair Lamp ");
      break;
    }
    // Whatever was made is in the index and in the lists, and goes with the dialog.
    for (void* row : dialog_->treeView ? dialog_->treeView->VisibleRows() : std::vector<void*>{})
      EXPECT_EQ(dialog_->FindRow(static_cast<AcObjNode*>(row)->node), row);
    // After each failed fill, destroying the dialog and freeing the parts must bring live
    // allocations back to the baseline.
    dialog_.reset();
    memory_.Free();
    EXPECT_EQ(host::LiveAllocations(), baseline) << "after " << successes;
  }
}
}  // namespace

// Dialogs of the stand-in: layouts from the resource folder, gadget values and ranges,
// enabled state, list views, user areas drawing on the recording surface, and the scripted
// user (steps, refusals, nested rename dialogs and boxes, core messages, default OK).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>

#include "c4d.h"
#include "host_testing.h"

namespace fs = std::filesystem;

namespace
{
// The layout's file is named after this id and its JSON "id" must match that name, since a file
// whose id differs is refused (the 42001 case below). ProbeDialog loads it by the same id.
constexpr Int32 LAYOUT_ID = 42000;

// A layout with one gadget of every kind the plug-in's dialogs use.
const char* const TEST_LAYOUT = R"({
  "id": 42000, "name": "probe", "title": "Probe dialog",
  "gadgets": [
    {"id": 10, "kind": "userarea", "width": 40, "height": 20},
    {"id": 20, "kind": "group", "children": [
      {"id": 21, "kind": "checkbox", "text": "Check"},
      {"id": 22, "kind": "number", "format": "float", "min": 0.5, "max": 10},
      {"id": 23, "kind": "number", "format": "degree", "min": 0, "max": 180},
      {"id": 24, "kind": "edittext"},
      {"id": 25, "kind": "filename"},
      {"kind": "static", "text": "A label"}
    ]},
    {"id": 30, "kind": "radiogroup", "children": [
      {"id": 31, "kind": "radio", "text": "One"},
      {"id": 32, "kind": "radio", "text": "Two"}
    ]},
    {"id": 40, "kind": "combo", "items": [{"id": 0, "text": "Zero"}, {"id": 1, "text": "One"}]},
    {"id": 41, "kind": "popup"},
    {"id": 50, "kind": "button", "text": "Rename"},
    {"id": 51, "kind": "button", "text": "Box"},
    {"id": 60, "kind": "listview"},
    {"id": 70, "kind": "custom", "gui": 1009180},
    {"id": 80, "kind": "static"},
    {"kind": "separator"}
  ]
})";

// Records what the host does to the area. GetMinSize asks for 32 x 32 while the layout asks for 40
// x 20, and the sizing test expects Sized to receive the larger value of each side: 40 x 32.
class ProbeArea : public GeUserArea
{
public:
  Bool GetMinSize(Int32& w, Int32& h) override
  {
    w = 32;
    h = 32;
    return true;
  }
  // Keeps the size the host assigned so the sizing test can compare it with both requests.
  void Sized(Int32 w, Int32 h) override
  {
    sizedWidth = w;
    sizedHeight = h;
  }
  // Makes exactly three recorded drawing calls: off-screen, pen, rectangle. For a 40 x 32 area the
  // rectangle spans the whole region and ends at 39, 31, which the drawing test checks.
  void DrawMsg(Int32 x1, Int32 y1, Int32 x2, Int32 y2, const BaseContainer&) override
  {
    OffScreenOn();
    DrawSetPen(COLOR_BG);
    DrawRectangle(x1, y1, x2, y2);
  }
  // Receives ids only while the area is attached with USERAREAFLAGS::COREMESSAGE, as the
  // core-message test shows by comparing a flagged and an unflagged dialog.
  Bool CoreMessage(Int32 id, const BaseContainer&) override
  {
    coreMessages.push_back(id);
    return true;
  }
  // Zero until the host calls Sized, so a missing call shows up as 0 in the sizing test.
  Int32 sizedWidth = 0;
  Int32 sizedHeight = 0;
  std::vector<Int32> coreMessages;
};

// Records what the host calls; button 50 opens the rename dialog and 51 a message box.
class ProbeDialog : public GeModalDialog
{
public:
  // Pushes "layout" before anything can fail, so the out-of-memory test can tell a failure before
  // CreateLayout ran (no calls) from one inside it. The && chain stops at the first false: the
  // area is attached to gadget 10 only after the resource loaded, and with whatever areaFlags
  // holds when Open runs.
  Bool CreateLayout() override
  {
    calls.push_back("layout");
    return GeModalDialog::CreateLayout() && LoadDialogResource(LAYOUT_ID) && AttachUserArea(area, 10, areaFlags);
  }
  // Runs after CreateLayout. The 0.5 to 10 range on gadget 22 is what clamps the scripted 0.1 to
  // 0.5. Disabling 41 makes the scripted Set on it a refusal. Rows 7 and 9 share one container,
  // and row 3 does not exist, so selecting row 3 is refused.
  Bool InitValues() override
  {
    calls.push_back("values");
    SetFloat(22, 1.0, 0.5, 10.0, 0.1);
    Enable(41, false);
    list.Attach(this, 60);
    BaseContainer row;
    row.SetString(FourCC('n', 'a', 'm', 'e'), String("first"));
    list.SetItem(7, row);
    list.SetItem(9, row);
    return true;
  }
  // Every id is recorded, including IDC_OK and IDC_CANCEL, before being passed on to
  // GeModalDialog::Command. Button 50 opens a nested rename dialog that starts from "start" each
  // time, so a cancelled rename leaves "start" visible. Button 51 opens a yes/no box whose answer
  // is kept.
  Bool Command(Int32 id, const BaseContainer& msg) override
  {
    commands.push_back(id);
    lastActionValue = msg.GetInt32(BFM_ACTION_VALUE);
    if (id == 50)
    {
      renamed = String("start");
      renameConfirmed = RenameDialog(&renamed);
    }
    if (id == 51)
      boxAnswer = MessageDialog(String("Sure?"), GEMB::YESNO);
    return GeModalDialog::Command(id, msg);
  }
  // Dialog-level counterpart of ProbeArea::CoreMessage. It receives the messages whatever
  // areaFlags says.
  Bool CoreMessage(Int32 id, const BaseContainer&) override
  {
    coreMessages.push_back(id);
    return true;
  }

  ProbeArea area;
  // The core-message test sets this to NONE before Open to show that the area then receives
  // nothing while the dialog still does.
  USERAREAFLAGS areaFlags = USERAREAFLAGS::COREMESSAGE;
  // Attached to gadget 60 in InitValues, so it is usable only after Open has reached that point.
  SimpleListView list;
  std::vector<std::string> calls;
  std::vector<Int32> commands;
  std::vector<Int32> coreMessages;
  Int32 lastActionValue = 0;
  String renamed;
  Bool renameConfirmed = false;
  // Starts undefined so a test can tell whether the box was ever answered.
  GEMB_R boxAnswer = GEMB_R::V_UNDEFINED;
};

// Each test starts from a reset host and its own resource folder, named by process id and test
// name. remove_all before writing clears anything left by an earlier run under the same name.
// GeResourceInit points the host at the folder, and layouts are read from dialogs/<id>.json inside
// it.
class DialogTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    host::Reset();
    folder_ = fs::temp_directory_path() / ("c4dhost_dialog_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    WriteLayout(TEST_LAYOUT);
    GeResourceInit(Filename(String(folder_.string())));
  }
  void TearDown() override
  {
    fs::remove_all(folder_);
    host::Reset();
  }

  // Overwrites the layout file for the id. The malformed-layout test relies on this to reuse one
  // file for each case.
  void WriteLayout(const std::string& text, Int32 id = LAYOUT_ID) const
  {
    fs::create_directories(folder_ / "dialogs");
    std::ofstream(folder_ / "dialogs" / (std::to_string(id) + ".json")) << text;
  }

  // Appends to the scripted user's queue. Dialogs opened later consume the queued steps in order.
  static void Step(host::DialogStep step) { host::ScriptDialogStep(std::move(step)); }

  fs::path folder_;
};

// Uses a plain GeDialog, so only the resource loader is involved; none of ProbeDialog's overrides
// run.
TEST_F(DialogTest, LayoutGivesEveryGadgetItsKindTitleAndChildren)
{
  GeDialog dialog;
  ASSERT_TRUE(dialog.LoadDialogResource(LAYOUT_ID));
  EXPECT_EQ(dialog.GetTitle().ToUtf8(), "Probe dialog");
  EXPECT_EQ(dialog.GetLayoutName().ToUtf8(), "probe");
  const std::pair<Int32, DIALOGGADGET> expected[] = {
      {10, DIALOGGADGET::USERAREA}, {20, DIALOGGADGET::GROUP},    {21, DIALOGGADGET::CHECKBOX},
      {22, DIALOGGADGET::NUMBER},   {24, DIALOGGADGET::EDITTEXT}, {25, DIALOGGADGET::FILENAME},
      {30, DIALOGGADGET::RADIOGROUP}, {31, DIALOGGADGET::RADIO}, {40, DIALOGGADGET::COMBO},
      {41, DIALOGGADGET::POPUP},    {50, DIALOGGADGET::BUTTON},   {60, DIALOGGADGET::LISTVIEW},
      {70, DIALOGGADGET::CUSTOM},
  };
  for (const auto& [id, kind] : expected)
  {
    // SEPARATOR is absent from the expected kinds, so a GetGadgetKind that returned true without
    // writing would still fail.
    DIALOGGADGET found = DIALOGGADGET::SEPARATOR;
    EXPECT_TRUE(dialog.GetGadgetKind(id, found)) << id;
    EXPECT_EQ(found, kind) << id;
  }
  std::vector<std::pair<Int32, String>> children;
  ASSERT_TRUE(dialog.GetChildren(40, children));
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[1].second.ToUtf8(), "One");
  EXPECT_NE(dialog.FindCustomGui(70, CUSTOMGUI_HYPER_LINK_STATIC), nullptr);
  Float min = 0, max = 0, step = 0;
  Int32 format = 0;
  // Gadget 23 is a degree field with max 180 in the layout, and its range reads back in radians:
  // 180 degrees gives pi.
  ASSERT_TRUE(dialog.GetNumberRange(23, min, max, step, format));
  EXPECT_EQ(format, FORMAT_DEGREE);
  EXPECT_DOUBLE_EQ(max, 3.14159265358979323846);
  // The same ids twice would make two gadgets of one id.
  EXPECT_FALSE(dialog.LoadDialogResource(LAYOUT_ID));
}

// Each case breaks one rule: an unknown key, a duplicate id, a radio outside a radio group, min
// above max, a range on a non-number, a missing id, an unknown kind, id 0, a file id other than
// the name's, gadgets that are no list, and text that is no JSON.
TEST_F(DialogTest, MalformedLayoutsAreRefusedWhole)
{
  const char* const cases[] = {
      R"({"id": 42000, "gadgets": [{"id": 1, "kind": "checkbox", "colour": 3}]})",
      R"({"id": 42000, "gadgets": [{"id": 1, "kind": "checkbox"}, {"id": 1, "kind": "button"}]})",
      R"({"id": 42000, "gadgets": [{"id": 1, "kind": "radio"}]})",
      R"({"id": 42000, "gadgets": [{"id": 1, "kind": "number", "min": 5, "max": 1}]})",
      R"({"id": 42000, "gadgets": [{"id": 1, "kind": "checkbox", "min": 0}]})",
      R"({"id": 42000, "gadgets": [{"kind": "checkbox"}]})",
      R"({"id": 42000, "gadgets": [{"id": 1, "kind": "wheel"}]})",
      R"({"id": 42000, "gadgets": [{"id": 0, "kind": "button"}]})",
      R"({"id": 42001, "gadgets": []})",
      R"({"id": 42000, "gadgets": {}})",
      R"(not json)",
  };
  for (const char* layout : cases)
  {
    WriteLayout(layout);
    GeDialog dialog;
    EXPECT_FALSE(dialog.LoadDialogResource(LAYOUT_ID)) << layout;
    // Gadget 1 precedes the flaw in most cases, so its absence shows that nothing of a refused
    // layout is kept.
    EXPECT_FALSE(dialog.HasGadget(1)) << layout;
  }
  GeDialog dialog;
  // Id 42999 has no file in the folder, so there is nothing to load.
  EXPECT_FALSE(dialog.LoadDialogResource(42999));  // no file
}

TEST_F(DialogTest, SettersClampRefuseNanAndWrongKinds)
{
  GeDialog dialog;
  ASSERT_TRUE(dialog.LoadDialogResource(LAYOUT_ID));
  Float number = 0;
  // 50 exceeds the max of 10, so the setter succeeds and stores 10.
  EXPECT_TRUE(dialog.SetFloat(22, 50.0, 0.5, 10.0));
  ASSERT_TRUE(dialog.GetFloat(22, number));
  EXPECT_EQ(number, 10.0);
  // The refusal also leaves the stored 10 untouched, as the following read shows.
  EXPECT_FALSE(dialog.SetFloat(22, std::numeric_limits<Float>::quiet_NaN(), 0.5, 10.0));
  ASSERT_TRUE(dialog.GetFloat(22, number));
  EXPECT_EQ(number, 10.0);
  // Value in radians, bounds in degrees: 4.0 is above pi (about 3.1416), so it clamps to the
  // 180-degree bound, which reads back as pi.
  EXPECT_TRUE(dialog.SetDegree(23, 4.0, 0.0, 180.0, 1.0));  // radians above 180 degrees
  ASSERT_TRUE(dialog.GetFloat(23, number));
  EXPECT_DOUBLE_EQ(number, 3.14159265358979323846);

  Bool flag = true;
  String text;
  Int32 value = 0;
  // Each of these pairs a call with the wrong gadget kind or an unknown id, and each returns false
  // rather than converting.
  EXPECT_FALSE(dialog.SetBool(22, true));
  EXPECT_FALSE(dialog.GetBool(24, flag));
  EXPECT_FALSE(dialog.SetFloat(21, 1.0));
  EXPECT_FALSE(dialog.SetString(999, String("x")));
  EXPECT_FALSE(dialog.Enable(999, false));
  EXPECT_FALSE(dialog.AddChild(21, 1, String("x")));
  EXPECT_TRUE(dialog.SetInt32(40, 7));  // a combo holds any id the plug-in sets
  ASSERT_TRUE(dialog.GetInt32(40, value));
  EXPECT_EQ(value, 7);
  // A filename gadget reads back through GetString as the plain path text.
  EXPECT_TRUE(dialog.SetFilename(25, Filename("/tmp/x")));
  ASSERT_TRUE(dialog.GetString(25, text));
  EXPECT_EQ(text.ToUtf8(), "/tmp/x");

  // A gadget inside a disabled group is disabled itself.
  EXPECT_TRUE(dialog.IsEnabled(21));
  // Only the group is disabled here; checkbox 21 itself is never touched.
  dialog.Enable(20, false);
  EXPECT_FALSE(dialog.IsEnabled(21));
  // An unknown id reads as disabled rather than enabled.
  EXPECT_FALSE(dialog.IsEnabled(999));
}

// With no scripted steps, Open runs CreateLayout then InitValues and confirms with IDC_OK,
// recording the dialog as confirmed by default. Once Open returns, the dialog is closed.
TEST_F(DialogTest, UnansweredDialogIsConfirmedWithItsOpeningValues)
{
  ProbeDialog dialog;
  EXPECT_TRUE(dialog.Open());
  EXPECT_EQ(dialog.calls, (std::vector<std::string>{"layout", "values"}));
  EXPECT_EQ(dialog.commands, std::vector<Int32>{IDC_OK});
  ASSERT_EQ(host::ShownDialogs().size(), 1u);
  EXPECT_EQ(host::ShownDialogs()[0].name, "probe");
  EXPECT_TRUE(host::ShownDialogs()[0].confirmedByDefault);
  EXPECT_TRUE(host::ShownDialogs()[0].result);
  EXPECT_FALSE(dialog.IsOpen());
}

// The window of an open dialog and its gadgets are host memory. Without them the dialog is
// never shown, Open answers false, no gadget is half made, and the host's out-of-memory error
// tells the plug-in why: its false is no answer of the user's.
TEST_F(DialogTest, ADialogWithoutMemoryIsNeverShownAndLeavesTheOutOfMemoryError)
{
  // Each pass fails the k-th allocation made during Open. The loop ends at the first k where no
  // out-of-memory error was counted, that is, where Open got all its memory. The cap of 100 stops
  // a runaway loop.
  const Int64 baseline = host::LiveAllocations();
  std::vector<std::vector<std::string>> unshown;  // the calls of each dialog that was not shown
  for (Int64 k = 0;; ++k)
  {
    ASSERT_LT(k, 100);
    const Int64 errors = host::OutOfMemoryErrors();
    // A new dialog each pass, so calls starts empty and records only this attempt.
    auto dialog = std::make_unique<ProbeDialog>();
    host::FailOneAllocationAfter(k);
    const Bool confirmed = dialog->Open();
    // Cleared before the checks so the test's own allocations cannot be the ones that fail.
    host::ClearAllocationFailure();
    if (host::OutOfMemoryErrors() == errors)
    {
      EXPECT_TRUE(confirmed);
      break;
    }
    EXPECT_FALSE(confirmed) << k;
    // GetOutOfMemoryErrorCount is the plug-in's view of the error, and it must match the host's
    // count.
    EXPECT_EQ(GetOutOfMemoryErrorCount(), host::OutOfMemoryErrors()) << "the plug-in sees the same count";
    EXPECT_TRUE(host::ShownDialogs().empty()) << k;
    EXPECT_FALSE(dialog->HasGadget(21)) << k << ": no gadget of a layout that lacked memory";
    unshown.push_back(dialog->calls);
    // Destroying the dialog must return every block it took, bringing live allocations back to the
    // baseline.
    dialog.reset();
    EXPECT_EQ(host::LiveAllocations(), baseline) << k;
  }
  // First the window (nothing of the dialog's runs), then the gadgets of its layout.
  EXPECT_EQ(unshown, (std::vector<std::vector<std::string>>{{}, {"layout"}}));
}

// All steps are queued before Open and run in order against the dialog named "probe". Refused
// steps are logged as refusals and send no command.
TEST_F(DialogTest, ScriptedUserSetsPressesAndIsRefusedWhereAPersonWouldBe)
{
  using host::DialogStep;
  Step(DialogStep::Set("probe", 21, GeData(true)));
  Step(DialogStep::Set("probe", 22, GeData(String("abc"))));  // refused: not a number
  Step(DialogStep::Set("probe", 22, GeData(String(""))));     // refused: empty
  Step(DialogStep::Set("probe", 22, GeData(0.1)));            // clamped to 0.5
  Step(DialogStep::Set("probe", 23, GeData(90.0)));           // typed in degrees
  Step(DialogStep::Set("probe", 32, GeData(true)));           // the group reports
  Step(DialogStep::Set("probe", 40, GeData(Int32(5))));       // refused: no such line
  Step(DialogStep::Set("probe", 41, GeData(Int32(0))));       // refused: disabled
  Step(DialogStep::Press("probe", 21));                       // a check box toggles
  Step(DialogStep::Press("probe", 999));                      // refused: unknown
  Step(DialogStep::SelectRows("probe", 60, {9}));
  Step(DialogStep::SelectRows("probe", 60, {3}));             // refused: no row 3
  Bool checked = true;
  Float number = 0;
  Float angle = 0;
  Bool second = false;
  Step(DialogStep::Inspect("probe", [&](GeDialog& d) {
    d.GetBool(21, checked);
    d.GetFloat(22, number);
    d.GetFloat(23, angle);
    d.GetBool(32, second);
  }));
  Step(DialogStep::Cancel("probe"));

  ProbeDialog dialog;
  EXPECT_FALSE(dialog.Open());
  // 22 comes from the clamped 0.1, 30 from the radio group rather than radio 32, the second 21
  // from the press, and 60 from selecting row 9. The Cancel step ends the list with IDC_CANCEL.
  EXPECT_EQ(dialog.commands, (std::vector<Int32>{21, 22, 23, 30, 21, 60, IDC_CANCEL}));
  // Set to true and then toggled once by the press, so the box ends unchecked.
  EXPECT_FALSE(checked);
  EXPECT_EQ(number, 0.5);
  // The typed 90 degrees reads back as pi/2 radians.
  EXPECT_DOUBLE_EQ(angle, 3.14159265358979323846 / 2);
  EXPECT_TRUE(second);
  BaseSelect* selection = BaseSelect::Alloc();
  ASSERT_NE(selection, nullptr);
  EXPECT_EQ(dialog.list.GetSelection(selection), 1);
  EXPECT_TRUE(selection->IsSelected(9));
  BaseSelect::Free(selection);

  std::vector<std::string> reasons;
  for (const host::DialogRefusal& refusal : host::DialogRefusals())
    reasons.push_back(refusal.reason);
  // Both the text "abc" and the empty text are refused as "not a number". Refusals are kept in the
  // order the steps ran.
  EXPECT_EQ(reasons, (std::vector<std::string>{"not a number", "not a number", "no such line", "the gadget is disabled",
                                               "the dialog has no such gadget", "the list has no row 3"}));
  // The dialog was ended by the Cancel step, not by the default confirmation.
  EXPECT_FALSE(host::ShownDialogs().back().confirmedByDefault);
}

// Press 50 opens a rename dialog, which takes the next step (Rename). The second press meets
// Cancel("rename"). Press 51 opens the box, answered V_NO. The last press 50 finds a "probe" step
// next, so that rename is confirmed with its starting text.
TEST_F(DialogTest, NestedRenameDialogsAndBoxesTakeTheirStepsInOrder)
{
  using host::DialogStep;
  Step(DialogStep::Press("probe", 50));
  Step(DialogStep::Rename("New name"));
  Step(DialogStep::Inspect("probe", [](GeDialog& d) {
    auto& probe = static_cast<ProbeDialog&>(d);
    EXPECT_TRUE(probe.renameConfirmed);
    EXPECT_EQ(probe.renamed.ToUtf8(), "New name");
  }));
  Step(DialogStep::Press("probe", 50));
  Step(DialogStep::Cancel("rename"));
  Step(DialogStep::Inspect("probe", [](GeDialog& d) {
    auto& probe = static_cast<ProbeDialog&>(d);
    EXPECT_FALSE(probe.renameConfirmed);
    EXPECT_EQ(probe.renamed.ToUtf8(), "start");
  }));
  Step(DialogStep::Press("probe", 51));
  Step(DialogStep::Answer(GEMB_R::V_NO));
  Step(DialogStep::Press("probe", 50));  // no rename step: confirmed unchanged
  Step(DialogStep::Ok("probe"));

  ProbeDialog dialog;
  EXPECT_TRUE(dialog.Open());
  EXPECT_EQ(dialog.boxAnswer, GEMB_R::V_NO);
  EXPECT_TRUE(dialog.renameConfirmed);
  EXPECT_EQ(dialog.renamed.ToUtf8(), "start");
  // Every step was consumed and none refused, so each nested dialog took exactly its own step.
  EXPECT_TRUE(host::PendingDialogSteps().empty());
  EXPECT_TRUE(host::DialogRefusals().empty());
  // The message box is not counted among the shown dialogs. Entry 1 is the cancelled rename.
  ASSERT_EQ(host::ShownDialogs().size(), 4u);  // three rename dialogs, then the probe
  EXPECT_EQ(host::ShownDialogs()[1].name, "rename");
  EXPECT_FALSE(host::ShownDialogs()[1].result);
}

// A step naming "other" does not match "probe", so it stays queued while the probe is confirmed by
// default.
TEST_F(DialogTest, StepsForAnotherDialogWaitAndTheOpenOneIsConfirmed)
{
  host::ScriptDialogStep(host::DialogStep::Cancel("other"));
  ProbeDialog dialog;
  EXPECT_TRUE(dialog.Open());
  EXPECT_EQ(host::PendingDialogSteps(), std::vector<std::string>{"other: cancel"});
  // Steps may name the layout by its id too.
  host::ClearDialogSteps();
  // "42000" is the layout id, so this step matches the probe and Open returns false.
  host::ScriptDialogStep(host::DialogStep::Cancel("42000"));
  EXPECT_FALSE(dialog.Open());
}

// A core message raised inside one step is delivered before the next step runs, so the second
// Inspect already sees 777.
TEST_F(DialogTest, CoreMessagesReachTheDialogAndFlaggedUserAreasBetweenSteps)
{
  host::ScriptDialogStep(host::DialogStep::Inspect("probe", [](GeDialog&) { SpecialEventAdd(777); }));
  host::ScriptDialogStep(host::DialogStep::Inspect("probe", [](GeDialog& d) {
    EXPECT_EQ(static_cast<ProbeDialog&>(d).coreMessages, std::vector<Int32>{777});
  }));
  ProbeDialog dialog;
  EXPECT_TRUE(dialog.Open());
  EXPECT_EQ(dialog.area.coreMessages, std::vector<Int32>{777});

  ProbeDialog unflagged;
  unflagged.areaFlags = USERAREAFLAGS::NONE;
  host::ScriptDialogStep(host::DialogStep::Inspect("probe", [](GeDialog&) { SpecialEventAdd(778); }));
  // The dialog still gets 778, but the area attached without COREMESSAGE gets nothing.
  EXPECT_TRUE(unflagged.Open());
  EXPECT_EQ(unflagged.coreMessages, std::vector<Int32>{778});
  EXPECT_TRUE(unflagged.area.coreMessages.empty());
}

TEST_F(DialogTest, UserAreaIsSizedAndDrawsOnTheRecordingSurface)
{
  ProbeDialog dialog;
  dialog.Open();
  // The layout asks 40 x 20, the area 32 x 32: the larger of each side.
  EXPECT_EQ(dialog.area.sizedWidth, 40);
  EXPECT_EQ(dialog.area.sizedHeight, 32);
  const std::vector<UserAreaDrawCall>& calls = host::UserAreaDrawing(dialog.area);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].kind, UserAreaDrawCall::OffScreenOn);
  EXPECT_EQ(calls[1].kind, UserAreaDrawCall::SetPenColor);
  EXPECT_EQ(calls[1].values[0], COLOR_BG);
  EXPECT_EQ(calls[2].kind, UserAreaDrawCall::Rectangle);
  // The right and bottom values are width - 1 and height - 1 of the 40 x 32 size.
  EXPECT_EQ(calls[2].values[2], 39);
  EXPECT_EQ(calls[2].values[3], 31);
  // Drawing outside DrawMsg records nothing.
  dialog.area.DrawRectangle(0, 0, 1, 1);
  EXPECT_EQ(host::UserAreaDrawing(dialog.area).size(), 3u);
}

TEST_F(DialogTest, ListViewRowsSelectionAndSelections)
{
  GeDialog dialog;
  ASSERT_TRUE(dialog.LoadDialogResource(LAYOUT_ID));
  SimpleListView list;
  // Gadget 21 is a check box, so attaching the list to it fails.
  EXPECT_FALSE(list.Attach(&dialog, 21));  // not a list
  ASSERT_TRUE(list.Attach(&dialog, 60));
  BaseContainer row;
  for (Int32 id = 0; id < 4; ++id)
    EXPECT_TRUE(list.SetItem(id, row));
  EXPECT_TRUE(list.RemoveItem(1));
  EXPECT_FALSE(list.RemoveItem(1));
  EXPECT_EQ(list.GetItemCount(), 3);
  Int32 id = -1;
  ASSERT_TRUE(list.GetItemLine(1, &id, nullptr));
  EXPECT_EQ(id, 2);
  EXPECT_FALSE(list.GetItemLine(3, &id, nullptr));

  BaseSelect* selection = BaseSelect::Alloc();
  ASSERT_NE(selection, nullptr);
  selection->Select(3);
  selection->Select(0);
  // Row 1 was removed above, so it cannot be selected.
  selection->Select(1);  // no such row: ignored
  EXPECT_TRUE(list.SetSelection(selection));
  // GetSelection rewrites the same selection and returns 2, for rows 0 and 3, so the ignored 1 is
  // gone.
  EXPECT_EQ(list.GetSelection(selection), 2);
  Int32 first = -1;
  ASSERT_TRUE(selection->GetSelectedElement(0, first));
  EXPECT_EQ(first, 0);
  Int32 a = 0, b = 0;
  // Adding 1 and 2 to 0 and 3 makes one block, 0 to 3. GetRange(0) therefore ends at 3 and there
  // is no range 1.
  selection->Select(1);
  selection->Select(2);
  ASSERT_TRUE(selection->GetRange(0, 100, &a, &b));
  EXPECT_EQ(b, 3);
  EXPECT_FALSE(selection->GetRange(1, 100, &a, &b));
  BaseSelect::Free(selection);
  // BaseSelect::Free sets the caller's pointer to null.
  EXPECT_EQ(selection, nullptr);
}

// A missing file makes the call return false, yet it is still recorded: two calls, two records.
TEST_F(DialogTest, ExecutedFilesAreRecorded)
{
  std::ofstream(folder_ / "manual.htm") << "x";
  EXPECT_TRUE(GeExecuteFile(Filename(String((folder_ / "manual.htm").string()))));
  EXPECT_FALSE(GeExecuteFile(Filename(String((folder_ / "missing.htm").string()))));
  EXPECT_EQ(host::LaunchedFiles().size(), 2u);
}

// Only successful openings are recorded. The empty address and the single call refused after
// RefuseOpenHTML leave nothing, and the call after that succeeds again. Reset clears the record.
TEST_F(DialogTest, OpenedWebAddressesAreRecordedAndARefusalRecordsNothing)
{
  EXPECT_TRUE(GeOpenHTML(String("https://varko.example/a")));
  EXPECT_FALSE(GeOpenHTML(String()));
  host::RefuseOpenHTML();
  EXPECT_FALSE(GeOpenHTML(String("https://varko.example/b")));
  EXPECT_TRUE(GeOpenHTML(String("https://varko.example/c")));
  EXPECT_EQ(host::OpenedWebAddresses(), (std::vector<std::string>{"https://varko.example/a", "https://varko.example/c"}));
  host::Reset();
  EXPECT_TRUE(host::OpenedWebAddresses().empty());
}
}  // namespace

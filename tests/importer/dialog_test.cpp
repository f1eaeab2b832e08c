// The options dialog through the host's scripted user: information lines, preselection of
// earlier imports, the custom unit, enable rules, the preset life cycle, OK in update mode,
// bad input, the header pictures and the help button; and how its run ends: only a dialog the
// user saw can have been cancelled.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "VARKO_import_c4d_Controller.h"
#include "VARKO_import_c4d_Dialog.h"
#include "VARKO_import_c4d_Help.h"
#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Parameters.h"
#include "VARKO_import_c4d_Tag_NoUpdate.h"
#include "VARKO_import_c4d_Tag_Varko.h"
#include "host_testing.h"
#include "plugin_folder.h"
#include "varko_writer.h"

// The plug-in's entry point, which is handed to host::StartPlugin both in the fixture's SetUp and
// in the test without a layout, so the host starts the plug-in through it.
extern "C" Int32 c4d_main(Int32 action, void* p1, void* p2, void* p3);

namespace
{
using host::DialogStep;
namespace G = OptionsDialog;

// Each test gets a freshly reset host with the plug-in started, an empty document, settings that
// name /data/house.VARKO, and a reader whose header values and section counts feed the dialog's
// information lines.
class OptionsDialogTest : public ::testing::Test
{
protected:
  // host::Reset runs first, so no scripted step, stored world data or allocation failure left by
  // an earlier test reaches this one.
  void SetUp() override
  {
    host::Reset();
    // The tags are registered after the plug-in starts. InsertNull can then put either foreign tag
    // on an object, and the dialog can list those objects as other importers' roots.
    ASSERT_TRUE(host::StartPlugin(&c4d_main, plugin_.Path()));
    // The tags other importers put on their roots, registered here so objects can carry them.
    for (const Int32 foreign : {ID_FOREIGN_IMPORT_TAG_A, ID_FOREIGN_IMPORT_TAG_B})
      ASSERT_TRUE(RegisterTagPlugin(foreign, "Foreign", 0, cTagUpdatePlugin::Alloc, "", nullptr, 0));
    // This document is never inserted into the host's document list. The fixture owns it and frees
    // it in TearDown.
    document_ = BaseDocument::Alloc();
    ASSERT_NE(document_, nullptr);
    // The information lines take their first two values from this path: "Folder: /data" and "File:
    // house.VARKO".
    settings_.fileName = Filename("/data/house.VARKO");
    // Only version decides which lines appear. versionText stays "2.50" even when a test lowers
    // the version, so the Version line reads 2.50 in every case.
    reader_.version = SCENEVERSION::V2_50;
    reader_.versionText = String("2.50");
    reader_.headerInfo = String("ArchiCAD 26");
    reader_.materialParamId = 7;
    reader_.fileUnitCode = 1;
    // These counts come back in the information lines in this order: Points 11, Polygons 12,
    // Elements 13, Cameras 14, Lights 15.
    reader_.counts[LOADERSECTION::POINT] = 11;
    reader_.counts[LOADERSECTION::POLYGON] = 12;
    reader_.counts[LOADERSECTION::ELEMENT] = 13;
    reader_.counts[LOADERSECTION::CAMERA] = 14;
    reader_.counts[LOADERSECTION::LIGHT] = 15;
  }
  // Frees what SetUp allocated before host::Reset clears the host for the next test.
  void TearDown() override
  {
    BaseDocument::Free(document_);
    settings_.Free();
    host::Reset();
  }

  // Runs the dialog with the steps (all for the options dialog unless they name another).
  Bool Run(std::vector<DialogStep> steps)
  {
    // The steps are queued with the host before the dialog exists. A step stays pending until a
    // dialog of its name is shown, as the test with failing allocations shows. Run takes the
    // vector by value, so moving from it leaves the caller's steps intact.
    for (DialogStep& step : steps)
      host::ScriptDialogStep(std::move(step));
    // The dialog works on the fixture's settings_, so a confirmed run leaves its choices there for
    // the test to read after Run returns.
    cDialog dialog(&settings_, &reader_, document_);
    // The tests expect true after an Ok step and false after a Cancel step.
    return dialog.Open();
  }

  // Wraps a check as an inspection of the "options" dialog. The cast relies on the host passing
  // that dialog, which is a cDialog.
  static DialogStep Check(std::function<void(cDialog&)> check)
  {
    return DialogStep::Inspect("options", [check](GeDialog& d) { check(static_cast<cDialog&>(d)); });
  }

  // Appends a null object, optionally tagged, as the last child of parent, or as the last
  // top-level object when parent is null. A tag id of 0 adds no tag.
  BaseObject* InsertNull(const char* name, BaseObject* parent = nullptr, Int32 tag = 0)
  {
    BaseObject* object = BaseObject::Alloc(Onull);
    object->SetName(String(name));
    if (tag != 0)
      object->MakeTag(tag);
    // With a parent, its last child is the predecessor. Without one, the loop walks the top-level
    // list to its end, so nulls appear in the order they were inserted. A null predecessor makes
    // the object the first.
    BaseObject* last = parent ? parent->GetDownLast() : document_->GetFirstObject();
    while (!parent && last && last->GetNext())
      last = last->GetNext();
    document_->InsertObject(object, parent, last);
    return object;
  }

  // The plug-in's stored preset data. It is null when nothing has been stored under that id.
  static const BaseContainer* World() { return GetWorldPluginData(PresetWorld::containerId); }

  PluginFolder plugin_;
  BaseDocument* document_ = nullptr;
  cParameters settings_;
  // reader_ is declared after settings_, so the pointer it receives refers to a member that is
  // already constructed.
  cLoader reader_{nullptr, &settings_};
};

// Renders each child of a gadget as "id text", for example "3 Version:         2.50". A separator
// child reads "-1 ".
std::vector<std::string> ChildTexts(GeDialog& dialog, Int32 id)
{
  std::vector<std::pair<Int32, String>> children;
  dialog.GetChildren(id, children);
  std::vector<std::string> texts;
  for (const auto& child : children)
    texts.push_back(std::to_string(child.first) + " " + child.second.ToUtf8());
  return texts;
}

// Version 2.11 adds a "Material id: 7" line, taken from materialParamId, after the version line.
// That shifts every later child id up by one: Points is 4 under 2.10 and 5 under 2.11.
TEST_F(OptionsDialogTest, InformationLinesDependOnTheFileVersion)
{
  struct Case
  {
    Int32 version;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {SCENEVERSION::V2_10,
       {"0 Folder:              /data", "1 File:                house.VARKO", "2 Header:          ArchiCAD 26",
        "3 Version:         2.50", "-1 ", "4 Points:          11", "5 Polygons:      12", "6 Elements:      13",
        "7 Cameras:       14", "8 Lights:           15"}},
      {SCENEVERSION::V2_11,
       {"0 Folder:              /data", "1 File:                house.VARKO", "2 Header:          ArchiCAD 26",
        "3 Version:         2.50", "4 Material id:   7", "-1 ", "5 Points:          11", "6 Polygons:      12",
        "7 Elements:      13", "8 Cameras:       14", "9 Lights:           15"}},
  };
  for (const Case& c : cases)
  {
    // Only the version number changes between cases. Header, counts and versionText stay as SetUp
    // set them.
    reader_.version = c.version;
    std::vector<std::string> lines;
    Bool elementsEnabled = true;
    Run({Check([&](cDialog& d) {
      lines = ChildTexts(d, G::infoLines);
      elementsEnabled = d.IsEnabled(ParamKey::groupByElement);
    })});
    EXPECT_EQ(lines, c.lines) << c.version;
    EXPECT_FALSE(elementsEnabled) << "files before 2.50 cannot group by element";
  }
}

TEST_F(OptionsDialogTest, EarlierImportsAreListedAndTheOneNamedLikeTheFilePreselected)
{
  // The record written into this root holds groupByStory. Preselecting the root must load that
  // option into the gadgets, so story is expected true afterwards.
  BaseObject* root = InsertNull("house", nullptr, ID_VARKO_TAG);
  cParameters recorded;
  recorded.groupByStory = true;
  cTagVarkoPlugin::WriteImportRecord(root->GetTag(ID_VARKO_TAG), &recorded, &reader_);
  // Of the objects below, only the two "house" roots, "foreign" and "nested" are expected as rows.
  // The tagged child of the root and the tagged child of the polygon object are not listed, while
  // a foreign-tagged object under an untagged group is.
  InsertNull("below the root", root, ID_VARKO_TAG);
  InsertNull("house", nullptr, ID_VARKO_TAG);  // a second one of the name stays unselected
  InsertNull("foreign", nullptr, ID_FOREIGN_IMPORT_TAG_A);
  BaseObject* group = InsertNull("group");
  InsertNull("nested", group, ID_FOREIGN_IMPORT_TAG_B);
  BaseObject* polygon = BaseObject::Alloc(Opolygon);
  document_->InsertObject(polygon, nullptr, document_->GetFirstObject());
  InsertNull("below a polygon object", polygon, ID_VARKO_TAG);

  std::vector<std::string> rows;
  Int32 selected = -1;
  Bool story = false;
  std::string preset;
  // Records every row's name, the selected row and the groupByStory gadget, plus the name on the
  // chosen preset line. The selected index is read only when exactly one row is selected.
  Run({Check([&](cDialog& d) {
         for (Int32 line = 0; line < d.importList.GetItemCount(); ++line)
         {
           BaseContainer data;
           d.importList.GetItemLine(line, nullptr, &data);
           rows.push_back(data.GetString(G::nameColumn).ToUtf8());
         }
         BaseSelect* selection = BaseSelect::Alloc();
         if (d.importList.GetSelection(selection) == 1)
           selection->GetSelectedElement(0, selected);
         BaseSelect::Free(selection);
         d.GetBool(ParamKey::groupByStory, story);
         Int32 line = -1;
         d.GetInt32(G::presetCombo, line);
         preset = d.presetEntries.GetContainer(line).GetString(PresetLine::name).ToUtf8();
       }),
       // Switching to a foreign root loads nothing and removes preset 1001.
       DialogStep::SelectRows("options", G::importList, {2}),
       Check([](cDialog& d) {
         // Checked after selecting row 2, the foreign root: the update-source preset is gone from
         // the stored world data.
         EXPECT_EQ(World()->GetContainerInstance(PresetId::updateSource), nullptr);
         Bool kept = false;
         d.GetBool(ParamKey::groupByStory, kept);
         EXPECT_TRUE(kept) << "the loaded options stay in the gadgets";
       })});
  EXPECT_EQ(rows, (std::vector<std::string>{"house", "house", "foreign", "nested"}));
  EXPECT_EQ(selected, 0);
  EXPECT_TRUE(story);
  // Preselecting the first "house" row makes the combo show the update-source preset, whose name
  // is a plug-in string.
  EXPECT_EQ(preset, GeLoadString(PresetName::updateSource).ToUtf8());
}

// Both roots are listed, and only "first" carries an import record with groupByClass.
TEST_F(OptionsDialogTest, OkInUpdateModeTakesTheFirstSelectedRowOrFallsBackToTheDocument)
{
  BaseObject* first = InsertNull("first", nullptr, ID_VARKO_TAG);
  InsertNull("second", nullptr, ID_VARKO_TAG);
  cParameters recorded;
  recorded.groupByClass = true;
  cTagVarkoPlugin::WriteImportRecord(first->GetTag(ID_VARKO_TAG), &recorded, &reader_);

  // The rows are selected as {1, 0}, yet the root taken is "first", row 0. The row chosen is the
  // lowest selected row, not the first one named in the selection.
  EXPECT_TRUE(Run({DialogStep::Set("options", G::modeUpdate, GeData(true)),
                   DialogStep::SelectRows("options", G::importList, {1, 0}), DialogStep::Ok("options")}));
  EXPECT_EQ(settings_.importMode, IMPORTMODE::UPDATE);
  EXPECT_EQ(settings_.updateRoot, first);
  EXPECT_TRUE(settings_.groupByClass) << "options and root come from the same row";

  // updateRoot is cleared, so the null checked after the second run must come from the dialog
  // itself.
  settings_.updateRoot = nullptr;
  EXPECT_TRUE(Run({DialogStep::Set("options", G::modeUpdate, GeData(true)),
                   DialogStep::SelectRows("options", G::importList, {}), DialogStep::Ok("options")}));
  // With no row selected, update mode falls back to importing into the active document.
  EXPECT_EQ(settings_.importMode, IMPORTMODE::ACTIVE_DOCUMENT);
  EXPECT_EQ(settings_.updateRoot, nullptr);

  EXPECT_FALSE(Run({DialogStep::Cancel("options")}));
}

// With the custom unit on, a length of 1.0 centimetre shows x100.00000 and sets the scale to 100,
// and the scale gadget is disabled. The 2.5 typed earlier survives only in the last-used preset.
// In the later test, a length of 0.1 gives 1000.
TEST_F(OptionsDialogTest, CustomUnitComputesTheScaleAndKeepsTheTypedOneInThePreset)
{
  std::string shown;
  Bool scaleEnabled = true;
  EXPECT_TRUE(Run({DialogStep::Set("options", ParamKey::scale, GeData(2.5)),
                   DialogStep::Set("options", ParamKey::useUnit, GeData(true)),
                   DialogStep::Set("options", ParamKey::unit, GeData(Int32(ImportUnit::centimetre))),
                   DialogStep::Set("options", ParamKey::unitLength, GeData(1.0)), Check([&](cDialog& d) {
                     String text;
                     d.GetString(G::customScaleText, text);
                     shown = text.ToUtf8();
                     scaleEnabled = d.IsEnabled(ParamKey::scale);
                   }),
                   DialogStep::Ok("options")}));
  EXPECT_EQ(shown, "x100.00000");
  EXPECT_FALSE(scaleEnabled);
  EXPECT_DOUBLE_EQ(settings_.scale, 100.0);
  EXPECT_DOUBLE_EQ(settings_.effectiveScale, 100.0);
  EXPECT_DOUBLE_EQ(World()->GetContainer(PresetId::lastUsed).GetFloat(ParamKey::scale), 2.5);
}

// Each case sets some options, reads the enabled state of the listed gadgets, then cancels. The
// defaults case pins the starting states the other cases change.
TEST_F(OptionsDialogTest, EnableRulesFollowTheOptions)
{
  struct Case
  {
    const char* name;
    std::vector<DialogStep> steps;
    std::vector<std::pair<Int32, Bool>> enabled;
  };
  const auto set = [](Int32 id, Bool on) { return DialogStep::Set("options", id, GeData(on)); };
  const std::vector<Case> cases = {
      {"defaults",
       {},
       {{ParamKey::scale, true}, {ParamKey::unitLength, false}, {ParamKey::materialTarget, true},
        {ParamKey::removeEmptiedObjects, false}, {ParamKey::command222Param2121, true}, {G::presetRename, false}}},
      {"material grouping off", {set(ParamKey::groupByMaterial, false)},
       {{ParamKey::materialTarget, false}, {ParamKey::removeEmptiedObjects, true}}},
      {"materials off",
       {set(ParamKey::useMaterials, false)},
       {{ParamKey::createMaterials, false}, {ParamKey::textureProjection, false}, {ParamKey::textureFolder, false},
        {G::projectionLabel, false}}},
      {"textures off", {set(ParamKey::useTextures, false)}, {{ParamKey::textureFolder, false}, {ParamKey::useTextures, true}}},
      {"optimise off",
       {set(ParamKey::optimize, false)},
       {{ParamKey::optimizeParam2078, false}, {ParamKey::optimizeParam2077, false}, {G::toleranceLabel, false}}},
      {"point weld off", {set(ParamKey::optimizeParam2077, false)}, {{G::toleranceLabel, false}, {G::optimizeLabel, true}}},
      {"n-gons on", {set(ParamKey::command222Param2143, true)}, {{ParamKey::command222Param2121, false}}},
      {"untriangulate off",
       {set(ParamKey::command222, false)},
       {{ParamKey::command222Param2143, false}, {ParamKey::command222Param2121, false}, {G::untriangulateLabel, false}}},
      {"sorting off", {set(ParamKey::sortObjects, false)}, {{ParamKey::sortImportedOnly, false}}},
      {"phong and uvw off", {set(ParamKey::usePhong, false), set(ParamKey::useUvw, false)},
       {{G::phongLabel, false}, {G::uvwLabel, false}}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The case is const and Run consumes its steps, so each case works on a copy with the check
    // and the Cancel appended.
    std::vector<DialogStep> steps = c.steps;
    std::vector<std::pair<Int32, Bool>> found;
    steps.push_back(Check([&](cDialog& d) {
      for (const auto& [id, expected] : c.enabled)
        found.emplace_back(id, d.IsEnabled(id));
    }));
    steps.push_back(DialogStep::Cancel("options"));
    Run(steps);
    EXPECT_EQ(found, c.enabled);
    // No Set step in any case hit a disabled gadget. Otherwise the setting would not have happened
    // and the states read would not reflect it.
    EXPECT_TRUE(host::DialogRefusals().empty());
  }
}

TEST_F(OptionsDialogTest, PresetLifeCycleNeverTouchesBuiltInOrOtherPresets)
{
  // A user preset stored before the built-in ones, as an older run of the plug-in left it.
  BaseContainer world;
  BaseContainer old;
  old.SetString(PresetEntry::name, String("Old"));
  old.SetInt32(PresetEntry::id, 1015);
  old.SetBool(PresetEntry::listed, true);
  world.SetContainer(1015, old);
  world.SetInt32(PresetWorld::count, 1);
  world.SetInt32(PresetWorld::lastId, 1003);  // lower than the stored preset
  SetWorldPluginData(PresetWorld::containerId, world, false);

  // Reads the name on the combo's chosen line from the dialog's preset entries.
  const auto chosenName = [](cDialog& d) {
    Int32 line = -1;
    d.GetInt32(G::presetCombo, line);
    return d.presetEntries.GetContainer(line).GetString(PresetLine::name).ToUtf8();
  };
  std::vector<Bool> buttons;
  // Records whether rename, delete and overwrite are all enabled at that moment.
  const auto noteButtons = [&](cDialog& d) {
    buttons.push_back(d.IsEnabled(G::presetRename) && d.IsEnabled(G::presetDelete) && d.IsEnabled(G::presetOverwrite));
  };
  EXPECT_FALSE(Run({
      Check(noteButtons),  // no options were used yet: the first line, "Old", is chosen
      DialogStep::Press("options", G::presetNew), DialogStep::Rename("Mine"),
      Check([&](cDialog& d) {
        EXPECT_EQ(chosenName(d), "Mine");
        noteButtons(d);
      }),
      DialogStep::Set("options", ParamKey::groupByStory, GeData(true)),
      DialogStep::Press("options", G::presetOverwrite),
      DialogStep::Press("options", G::presetRename), DialogStep::Rename(std::string(1 << 20, 'n')),
      DialogStep::Set("options", G::presetCombo, GeData(Int32(0))),  // "Old" again
      Check(noteButtons),
      DialogStep::Press("options", G::presetDelete),
      Check(noteButtons),  // line 0 is a built-in preset now
      DialogStep::Press("options", G::presetDelete),  // refused: disabled
      DialogStep::Cancel("options"),
  }));
  EXPECT_EQ(buttons, (std::vector<Bool>{true, true, true, false}));
  const BaseContainer* stored = World();
  ASSERT_NE(stored, nullptr);
  // The presets are kept in the world data even though the dialog ended with Cancel.
  EXPECT_EQ(stored->GetContainerInstance(1015), nullptr) << "deleted";
  const BaseContainer* mine = stored->GetContainerInstance(1016);
  ASSERT_NE(mine, nullptr) << "a new preset takes an id above every stored one";
  EXPECT_TRUE(mine->GetBool(ParamKey::groupByStory));
  // The rename of 1 << 20 characters is cut to the maximum preset name length.
  EXPECT_EQ(mine->GetString(PresetEntry::name).GetLength(), G::maxPresetNameLength);
  EXPECT_NE(stored->GetContainerInstance(PresetId::defaults), nullptr);
  // The single refusal is the second delete, pressed while its button was disabled.
  ASSERT_EQ(host::DialogRefusals().size(), 1u);
  EXPECT_EQ(host::DialogRefusals()[0].reason, "the gadget is disabled");
}

// The damaged world data holds a string where a preset belongs. It also holds a preset with
// wrongly typed name and scale, an unknown unit, an id that claims the defaults preset, and a
// negative count.
TEST_F(OptionsDialogTest, DamagedPresetListsStayReadable)
{
  BaseContainer world;
  world.SetString(1010, String("not a preset"));
  BaseContainer wrongTypes;
  wrongTypes.SetInt32(PresetEntry::name, 5);
  wrongTypes.SetInt32(PresetEntry::id, PresetId::defaults);  // claims another id
  wrongTypes.SetBool(PresetEntry::listed, true);
  wrongTypes.SetString(ParamKey::scale, String("big"));
  wrongTypes.SetInt32(ParamKey::unit, 99);
  world.SetContainer(1012, wrongTypes);
  world.SetInt32(PresetWorld::count, -4);
  SetWorldPluginData(PresetWorld::containerId, world, false);

  std::vector<Int32> ids;
  EXPECT_TRUE(Run({DialogStep::Set("options", G::presetCombo, GeData(Int32(0))), Check([&](cDialog& d) {
                     for (Int32 line = 0; line < d.presetEntries.GetCount(); ++line)
                       ids.push_back(d.presetEntries.GetContainer(line).GetInt32(PresetLine::id));
                   })}));
  // The string at 1010 is not listed, and the damaged preset keeps its key 1012 rather than the
  // defaults id it claims.
  EXPECT_EQ(ids, (std::vector<Int32>{1012, PresetId::defaults}));
  // The preset's "big" scale and unit 99 never leave settings_ without a usable scale.
  EXPECT_TRUE(std::isfinite(settings_.scale));
  EXPECT_GT(settings_.scale, 0.0);
}

TEST_F(OptionsDialogTest, BadNumbersAreRefusedOrClamped)
{
  // Text and NaN are offered for the scale, 1e9 for the uvw scale, 400 for the phong angle and an
  // empty separator, then OK.
  EXPECT_TRUE(Run({DialogStep::Set("options", ParamKey::scale, GeData(String("twelve"))),
                   DialogStep::Set("options", ParamKey::scale, GeData(std::numeric_limits<Float>::quiet_NaN())),
                   DialogStep::Set("options", ParamKey::uvwScale, GeData(1.0e9)),
                   DialogStep::Set("options", ParamKey::phongAngle, GeData(400.0)),
                   DialogStep::Set("options", ParamKey::separator, GeData(String(""))), DialogStep::Ok("options")}));
  // Exactly two of the five Set steps are refused. The scale keeps 1.0, the uvw scale ends at
  // 10000, the angle at pi and the separator at "::".
  EXPECT_EQ(host::DialogRefusals().size(), 2u);
  EXPECT_DOUBLE_EQ(settings_.scale, 1.0);
  EXPECT_DOUBLE_EQ(settings_.uvwScale, 10000.0);
  EXPECT_DOUBLE_EQ(settings_.phongAngle, 3.14159265358979323846);
  EXPECT_EQ(settings_.separator.ToUtf8(), "::");
}

// A unit length of 0, typed or stored in the options last used, never divides by zero: the
// field keeps its minimum, and the scale stays a usable number.
TEST_F(OptionsDialogTest, AUnitLengthOfZeroIsClampedTypedOrStored)
{
  // Builds the steps for a custom unit in centimetres of the given length, followed by OK.
  const auto customCentimetres = [](Float length) {
    return std::vector<DialogStep>{DialogStep::Set("options", ParamKey::useUnit, GeData(true)),
                                   DialogStep::Set("options", ParamKey::unit, GeData(Int32(ImportUnit::centimetre))),
                                   DialogStep::Set("options", ParamKey::unitLength, GeData(length)),
                                   DialogStep::Ok("options")};
  };
  EXPECT_TRUE(Run(customCentimetres(0.0)));
  // A typed length of 0 becomes 0.1, giving a scale of 1000 with no refusal recorded.
  EXPECT_DOUBLE_EQ(settings_.unitLength, 0.1);
  EXPECT_DOUBLE_EQ(settings_.scale, 1000.0);
  EXPECT_TRUE(host::DialogRefusals().empty()) << "clamped, as the field does";

  // The same zero length, now stored in the last-used preset, which the next dialog loads on
  // opening.
  BaseContainer stored;
  stored.SetBool(ParamKey::useUnit, true);
  stored.SetInt32(ParamKey::unit, ImportUnit::centimetre);
  stored.SetFloat(ParamKey::unitLength, 0.0);
  BaseContainer world;
  world.SetContainer(PresetId::lastUsed, stored);
  SetWorldPluginData(PresetWorld::containerId, world, false);
  // settings_ is freed and replaced, so nothing from the first run carries into the second. The
  // values checked come only from the stored preset.
  settings_.Free();
  settings_ = cParameters();
  EXPECT_TRUE(Run({DialogStep::Ok("options")}));
  EXPECT_DOUBLE_EQ(settings_.unitLength, 0.1);
  EXPECT_DOUBLE_EQ(settings_.scale, 1000.0);
}

TEST_F(OptionsDialogTest, HeaderPicturesAreDrawnCentredAndHelpOpensTheManual)
{
  // Reads the draw calls of the header's user area and the picture's width while the dialog is
  // shown, then presses help and cancels.
  std::vector<UserAreaDrawCall> drawn;
  Int32 pictureWidth = 0;
  Run({Check([&](cDialog& d) {
         drawn = host::UserAreaDrawing(d.name);
         pictureWidth = d.name.pictureWidth;
       }),
       DialogStep::Press("options", G::help), DialogStep::Cancel("options")});
  EXPECT_EQ(pictureWidth, 192);
  // Four draw calls: the second fills with the logo background colour and the fourth draws the
  // bitmap.
  ASSERT_EQ(drawn.size(), 4u);
  EXPECT_EQ(drawn[1].values[0], LOGO_BACKGROUND_COLOR);
  EXPECT_EQ(drawn[3].kind, UserAreaDrawCall::Bitmap);
  EXPECT_EQ(drawn[3].values[0], 4);  // centred: the layout gives the area 200, the picture is 192
  EXPECT_EQ(drawn[3].values[8], LOGO_DRAW_MODE);
  // The test plug-in folder has no manual beside it.
  ASSERT_EQ(host::ShownBoxes().size(), 1u);
  // The box shown for help is the missing-manual message, shown with the exclamation icon.
  EXPECT_EQ(host::ShownBoxes()[0].text, GeLoadString(IDS_MANUAL_MISSING).ToUtf8());
  EXPECT_EQ(host::ShownBoxes()[0].flags, GEMB::ICONEXCLAMATION);
}

// A lack of memory while the user works in the dialog does not make the user's Cancel a
// failure; a dialog that never had the memory to be shown was never cancelled.
TEST_F(OptionsDialogTest, OnlyADialogTheUserSawEndsAsCancelled)
{
  {
    // The out-of-memory error is raised while the dialog is shown, after the user has seen it, so
    // the Cancel that follows still ends as CLOSED.
    host::ScriptDialogStep(Check([](cDialog&) { CreateOutOfMemoryError(); }));
    host::ScriptDialogStep(DialogStep::Cancel("options"));
    cDialog dialog(&settings_, &reader_, document_);
    EXPECT_EQ(dialog.Run(), DIALOGRUN::CLOSED);
  }
  {
    host::ScriptDialogStep(DialogStep::Cancel("options"));
    // Every allocation fails from the start, so the dialog is never shown and its Run reports
    // OUT_OF_MEMORY rather than a cancel.
    host::FailAllocationsAfter(0);
    cDialog dialog(&settings_, &reader_, document_);
    EXPECT_EQ(dialog.Run(), DIALOGRUN::OUT_OF_MEMORY);
    // The failure is cleared before the next blocks, which must allocate normally. The queued
    // Cancel is then dropped so the third block starts with only its own step.
    host::ClearAllocationFailure();
    EXPECT_EQ(host::PendingDialogSteps().size(), 1u) << "the user was never asked";
    host::ClearDialogSteps();
  }
  {
    // With memory available and OK pressed, the same Run reports CONFIRMED.
    host::ScriptDialogStep(DialogStep::Ok("options"));
    cDialog dialog(&settings_, &reader_, document_);
    EXPECT_EQ(dialog.Run(), DIALOGRUN::CONFIRMED);
  }
}

// The host's rename dialog that cannot be opened for want of memory never asked the user for
// the preset's name: the user is told so, never left to think the button did nothing, and the
// presets stay as they were. Every allocation after the press of "new" fails once in turn.
TEST_F(OptionsDialogTest, ARenameDialogWithoutMemoryIsNoCancel)
{
  // The plug-in's string id for the message that says the preset's name could not be asked for
  // lack of memory.
  constexpr Int32 PRESET_NAME_NO_MEMORY = 14905;
  int toldLackOfMemory = 0;
  bool finished = false;
  // k counts allocations after the press of "new". The sweep ends at the first k whose run raises
  // no memory error, because k then lies past every allocation of the run.
  for (Int64 k = 0; k < 1000 && !finished; ++k)
  {
    SCOPED_TRACE("allocation " + std::to_string(k) + " after the press fails");
    const size_t boxesBefore = host::ShownBoxes().size();
    const Int64 memoryErrorsBefore = host::OutOfMemoryErrors();
    // The presets as the open dialog holds them, taken before the failure is set.
    BaseContainer presetsBefore;
    // The presets are copied at the last step before the press, and only then is the single
    // failure armed. Allocations made while the dialog opened are therefore never failed.
    const auto pressNew = [&presetsBefore, k](cDialog&) {
      presetsBefore = World() ? *World() : BaseContainer();
      host::FailOneAllocationAfter(k);
    };
    Run({Check(pressNew), DialogStep::Press("options", G::presetNew), DialogStep::Rename("Mine"),
         DialogStep::Cancel("options")});
    host::ClearAllocationFailure();
    host::ClearDialogSteps();
    finished = host::OutOfMemoryErrors() == memoryErrorsBefore;
    const BaseContainer* stored = World();
    bool made = false;
    for (Int32 i = 0; stored && i < stored->GetCount(); ++i)
    {
      const BaseContainer* preset = stored->GetIndexData(i)->GetContainer();
      made = made || (preset && preset->GetString(PresetEntry::name).ToUtf8() == "Mine");
    }
    // If the failed allocation was one the preset could be made without, "Mine" exists. The stored
    // presets are set back to the copy so the next k starts from the same list.
    if (made)
    {
      BaseContainer withoutMine = presetsBefore;
      SetWorldPluginData(PresetWorld::containerId, withoutMine, false);
      continue;
    }
    // Otherwise the user must have been told by a new message box, and the counters of the user's
    // presets must be unchanged.
    ASSERT_GT(host::ShownBoxes().size(), boxesBefore) << "the preset was not made and nobody was told";
    ASSERT_NE(World(), nullptr);
    // The counters of the user's presets stay as they were (the last used options are stored
    // when the dialog closes, whatever happened in it).
    for (const Int32 counter : {PresetWorld::count, PresetWorld::lastId})
      EXPECT_EQ(World()->GetInt32(counter), presetsBefore.GetInt32(counter)) << "counter " << counter;
    // The text the plug-in shows for it.
    toldLackOfMemory += host::ShownBoxes().back().text == GeLoadString(PRESET_NAME_NO_MEMORY).ToUtf8();
  }
  // At least one k below 1000 went past all of the run's allocations.
  EXPECT_TRUE(finished);
  EXPECT_GT(toldLackOfMemory, 0) << "no run reached the rename dialog's own memory";
}

// Without its layout the options dialog cannot be shown: the import says so, never that the
// user cancelled, and leaves the document as it was.
TEST(OptionsDialogWithoutLayout, EndsTheImportWithItsOwnMessage)
{
  host::Reset();
  {
    // The scene is written into the plug-in's folder and chosen through the scripted file
    // selection, so the import command opens it without asking the user.
    PluginFolder plugin({"dialogs"});
    ASSERT_TRUE(host::StartPlugin(&c4d_main, plugin.Path()));
    const std::string scene = plugin.Path() + "/house.VARKO";
    ASSERT_TRUE(varko_fixture::WriteSceneFile(varko_fixture::MakeSampleScene({}), scene));
    BaseDocument* document = BaseDocument::Alloc();
    // The document is inserted and made active so the import command works on it.
    InsertBaseDocument(document);
    SetActiveDocument(document);
    host::ScriptFileSelect(scene);
    BasePlugin* command = FindPlugin(ID_VARKO_IMPORT_COMMAND, PLUGINTYPE::COMMAND);
    ASSERT_NE(command, nullptr);
    // The command fails and shows exactly one box with the dialog-not-shown message, never the
    // cancel message. It adds no object and shows no dialog.
    EXPECT_FALSE(command->GetCommandData()->Execute(document, nullptr));
    ASSERT_EQ(host::ShownBoxes().size(), 1u);
    EXPECT_EQ(host::ShownBoxes()[0].text, GeLoadString(IMPORTRESULT::OPTIONS_DIALOG_NOT_SHOWN).ToUtf8());
    EXPECT_NE(host::ShownBoxes()[0].text, GeLoadString(IMPORTRESULT::CANCELLED).ToUtf8());
    EXPECT_EQ(document->GetFirstObject(), nullptr);
    EXPECT_TRUE(host::ShownDialogs().empty());
  }
  // The inner scope has already ended, so host::Reset counts what the host still holds. Any
  // non-zero count is a leak.
  EXPECT_EQ(host::Reset(), 0) << "host allocations leaked";
}
}  // namespace

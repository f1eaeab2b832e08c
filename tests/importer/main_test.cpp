// Plug-in start through the entry point: the registrations, their order and console lines,
// what a missing string, icon or refused registration stops, and the plug-in messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "VARKO_import_c4d_Main.h"
#include "fresh_host.h"
#include "host_testing.h"
#include "plugin_folder.h"

namespace
{
const std::string BANNER_RULE = "! " + std::string(37, '=');
const std::vector<std::string> BANNER = {BANNER_RULE, "! Varko importer for Cinema4D v2.62", "!", "", BANNER_RULE};

struct ExpectedPlugin
{
  Int32 id;
  PLUGINTYPE type;
  Int32 nameId;  // string resource of the name; 0: the fixed name below
  const char* fixedName;
  Int32 info;
  Int32 helpId;  // string resource of a command's help; 0: the description name below
  const char* description;
  bool hasIcon;
  const char* iconFile;  // the icon's file in res, when it has one
};

// Every registration of a full start, in order.
const std::vector<ExpectedPlugin>& FullRegistration()
{
  static const std::vector<ExpectedPlugin> plugins = {
    {1027290, PLUGINTYPE::TAG, 15000, "", 1, 0, "tvarkotag", true, "Varko_tag.tif"},
    {1028593, PLUGINTYPE::TAG, 15001, "", 0x30000000, 0, "tnewnulltag", false, nullptr},
    {1028663, PLUGINTYPE::TAG, 15002, "", 1, 0, "tsorttag", true, "Varko_nosort.tif"},
    {1028680, PLUGINTYPE::TAG, 15003, "", 1, 0, "tupdatetag", true, "Varko_noupdate.tif"},
    {1027288, PLUGINTYPE::COMMAND, 16001, "", 0x20000000, 16003, "", true, "Varko_window.tif"},
    {1027289, PLUGINTYPE::COMMAND, 16001, "", 0x20000000, 16003, "", false, nullptr},
    {1027293, PLUGINTYPE::COMMAND, 18000, "", 0x20000000, 18001, "", true, "Varko_sort.tif"},
    {1027292, PLUGINTYPE::COMMAND, 19000, "", 0x20000000, 19001, "", true, "Varko_delnull.tif"},
    {1028635, PLUGINTYPE::COMMAND, 21000, "", 0x20000000, 21001, "", true, "Varko_update.tif"},
    {1027287, PLUGINTYPE::SCENELOADER, 16004, "", 0, 0, "", false, nullptr},
    {1027291, PLUGINTYPE::MESSAGE, 0, "", 1, 0, "", false, nullptr},
    {1028632, PLUGINTYPE::NODE, 0, "Varko AcObject Node", 0x40000000, 0, "", false, nullptr},
  };
  return plugins;
}

std::vector<Int32> RegisteredIds()
{
  std::vector<Int32> ids;
  for (const host::RegisteredPlugin& plugin : host::RegisteredPlugins())
    ids.push_back(plugin.id);
  return ids;
}

// The ids of the full registration before the one with this id.
std::vector<Int32> IdsBefore(Int32 id)
{
  std::vector<Int32> ids;
  for (const ExpectedPlugin& plugin : FullRegistration())
  {
    if (plugin.id == id)
      break;
    ids.push_back(plugin.id);
  }
  return ids;
}

std::vector<Int32> AllIds()
{
  return IdsBefore(0);
}

Int32 SendMessage(Int32 id, void* data)
{
  return c4d_main(C4DPL_MESSAGE, reinterpret_cast<void*>(std::intptr_t(id)), data, nullptr);
}

class MainTest : public FreshHost
{
protected:
};

// Checks each registration of a full start field by field against the table, then checks that the
// console holds only the banner.
TEST_F(MainTest, FullStartRegistersEverythingInOrderAndWritesTheBanner)
{
  PluginFolder folder;
  // The start reports success only when every registration went through. The failure cases below
  // expect false from the same call.
  ASSERT_TRUE(host::StartPlugin(&c4d_main, folder.Path()));

  const auto& registered = host::RegisteredPlugins();
  const auto& expected = FullRegistration();
  // The sizes are compared first, so the loop below never indexes past what the host recorded.
  ASSERT_EQ(registered.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
  {
    const ExpectedPlugin& want = expected[i];
    const host::RegisteredPlugin& got = registered[i];
    // Each failure names the id of the registration being compared, because one loop covers all
    // twelve.
    SCOPED_TRACE(want.id);
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.type, want.type);
    // Names and help come from the string resources, loaded before the registrations.
    const std::string name = want.nameId ? GeLoadString(want.nameId).ToUtf8() : want.fixedName;
    EXPECT_EQ(got.name, name);
    // If a name's string resource came back empty, the equality above would still pass against an
    // empty recorded name. This check rules that out for every registration named by a resource.
    EXPECT_TRUE(want.nameId == 0 || !name.empty());
    EXPECT_EQ(got.info, want.info);
    const std::string help = want.helpId ? GeLoadString(want.helpId).ToUtf8() : want.description;
    EXPECT_EQ(got.helpOrDescription, help);
    // This is the same guard for the help strings of commands.
    EXPECT_TRUE(want.helpId == 0 || !help.empty());
    EXPECT_EQ(got.hasIcon, want.hasIcon);
  }
  // A whole-console comparison: any failure line written during the start would make it differ
  // from the five banner lines.
  EXPECT_EQ(host::ConsoleLines(), BANNER);
}

TEST_F(MainTest, TypeIconsAreTheTwoHalvesOfTheTypePicture)
{
  PluginFolder folder;
  ASSERT_TRUE(host::StartPlugin(&c4d_main, folder.Path()));

  // The picture is loaded straight from the plug-in folder, so each registered icon can be
  // compared with the part of the picture it should show.
  BaseBitmap* picture = BaseBitmap::Alloc();
  ASSERT_NE(picture, nullptr);
  ASSERT_EQ(picture->Init(Filename(folder.ResourcePath("Varko_type.tif").c_str())), IMAGERESULT::OK);
  // A 32 by 16 picture holds two 16 by 16 icons side by side. This is why the halves below start
  // at x 0 and x 16.
  ASSERT_EQ(picture->GetBw(), 32);
  ASSERT_EQ(picture->GetBh(), 16);

  struct Half
  {
    Int32 iconId;
    Int32 left;
  };
  // Each entry pairs an icon id with the left edge of its half. For example, 1033711 must match
  // the picture's columns 16 to 31.
  for (const Half& half : {Half{1033710, 0}, Half{1033711, 16}})
  {
    SCOPED_TRACE(half.iconId);
    const BaseBitmap* icon = GetIcon(half.iconId);
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(icon->GetBw(), 16);
    ASSERT_EQ(icon->GetBh(), 16);
    // Differing pixels are counted so that a single expectation reports the whole half. Only red,
    // green and blue are compared.
    Int32 differences = 0;
    for (Int32 y = 0; y < 16; ++y)
    {
      for (Int32 x = 0; x < 16; ++x)
      {
        UInt16 r1, g1, b1, r2, g2, b2;
        icon->GetPixel(x, y, &r1, &g1, &b1);
        picture->GetPixel(half.left + x, y, &r2, &g2, &b2);
        differences += (r1 != r2 || g1 != g2 || b1 != b2) ? 1 : 0;
      }
    }
    EXPECT_EQ(differences, 0);
  }
  BaseBitmap::Free(picture);
}

TEST_F(MainTest, EveryIconFileLoadsAtItsSize)
{
  struct Icon
  {
    const char* file;
    Int32 width;
    Int32 height;
  };
  // The tag and command icons are 32 by 32, and the type picture is 32 by 16. The halves test
  // relies on that size.
  const Icon icons[] = {
    {"Varko_tag.tif", 32, 32},    {"Varko_nosort.tif", 32, 32},  {"Varko_noupdate.tif", 32, 32},
    {"Varko_window.tif", 32, 32}, {"Varko_sort.tif", 32, 32},    {"Varko_delnull.tif", 32, 32},
    {"Varko_update.tif", 32, 32}, {"Varko_type.tif", 32, 16},
  };
  // The files are read from the source tree's res folder rather than from a started plug-in, so
  // this test needs no start.
  const std::string res = std::string(VARKO_SOURCE_DIR) + "/res/";
  for (const Icon& icon : icons)
  {
    SCOPED_TRACE(icon.file);
    BaseBitmap* bitmap = BaseBitmap::Alloc();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Init(Filename((res + icon.file).c_str())), IMAGERESULT::OK);
    EXPECT_EQ(bitmap->GetBw(), icon.width);
    EXPECT_EQ(bitmap->GetBh(), icon.height);
    BaseBitmap::Free(bitmap);
  }
}

// Every string the plug-in uses so far is in its resource file.
TEST_F(MainTest, ResourceFileHoldsEveryStringInUse)
{
  // These are single ids. The three numbered ranges below are added by loops.
  std::vector<Int32> ids = {10002, 10003, 10004, 10005, 10006, 10007, 10008, 10009, 10011, 10012, 10013,
                            10014, 10015, 10022, 10043, 10044, 14000, 14001, 14900, 14901, 14903, 14904,
                            14905, 15000, 15001, 15002, 15003, 16001, 16002, 16003, 16004, 18000, 18001,
                            19000, 19001, 21000, 21001, 21008, 30002, 30003};
  // Ids 0 to 9, ten strings.
  for (Int32 unit = 0; unit <= 9; ++unit)
    ids.push_back(unit);
  // Ids 10800 to 10812 inclusive, thirteen strings.
  for (Int32 fileError = 10800; fileError <= 10812; ++fileError)
    ids.push_back(fileError);
  // Ids 10900 to 10910 inclusive, eleven strings.
  for (Int32 status = 10900; status <= 10910; ++status)
    ids.push_back(status);

  PluginFolder folder;
  ASSERT_TRUE(host::StartPlugin(&c4d_main, folder.Path()));
  for (Int32 id : ids)
    EXPECT_FALSE(GeLoadString(id).IsEmpty()) << id;
}

// One way to make the start stop, together with what must be seen afterwards. The options are
// strings hidden from the resource, files left out of the plug-in folder, or one registration
// refused.
struct StopCase
{
  const char* what;
  std::vector<Int32> hiddenStrings;
  std::set<std::string> missingFiles;
  Int32 refusedId;  // 0: none
  // This is the whole console. None of these cases expects the banner, because a stopped start
  // does not write it.
  std::vector<std::string> console;
  // These are the registrations recorded before the stop, in order. Each one is a prefix of the
  // full registration.
  std::vector<Int32> registered;
};

void RunStopCase(const StopCase& c)
{
  SCOPED_TRACE(c.what);
  // Strings are hidden and registrations refused before the start, so the plug-in meets them while
  // it loads and registers.
  for (Int32 id : c.hiddenStrings)
    host::HideStringResource(id);
  if (c.refusedId)
    host::RefuseRegistration(c.refusedId);
  PluginFolder folder(c.missingFiles);
  EXPECT_FALSE(host::StartPlugin(&c4d_main, folder.Path()));
  EXPECT_EQ(host::ConsoleLines(), c.console);
  // Everything registered before the failing step stays recorded. The failing registration and
  // every one after it are absent.
  EXPECT_EQ(RegisteredIds(), c.registered);
}

std::string FailedToRegister(const char* name)
{
  return std::string("Varko failed to register '") + name + "'";
}

std::string FailedToLoadString(const char* name)
{
  return std::string("Varko failed to load str: ") + name;
}

TEST_F(MainTest, MissingStringStopsTheStartAtItsRegistration)
{
  // tags holds the four tag ids. loaderCommands also holds both loader commands (1027288 and
  // 1027289), because the prefix stops at 1027293.
  const std::vector<Int32> tags = IdsBefore(1027288);
  const std::vector<Int32> loaderCommands = IdsBefore(1027293);
  // A missing tag name writes only the registration failure. A missing command string first writes
  // a load-string line. With both import strings hidden, only the help line appears, so help is
  // checked first. A missing type picture stops LoaderCommand before either of its two
  // registrations, unlike a missing icon of its own.
  const StopCase cases[] = {
    {"VarkoTag name", {15000}, {}, 0, {FailedToRegister("VarkoTag")}, {}},
    {"NewNullTag name", {15001}, {}, 0, {FailedToRegister("NewNullTag")}, IdsBefore(1028593)},
    {"SortTag name", {15002}, {}, 0, {FailedToRegister("SortTag")}, IdsBefore(1028663)},
    {"UpdateTag name", {15003}, {}, 0, {FailedToRegister("UpdateTag")}, IdsBefore(1028680)},
    {"import help", {16003}, {}, 0, {FailedToLoadString("IDS_STATUSCLICK"), FailedToRegister("LoaderCommand")}, tags},
    {"import name", {16001}, {}, 0, {FailedToLoadString("IDS_IMPORTNAME"), FailedToRegister("LoaderCommand")}, tags},
    {"both import strings: help first",
     {16001, 16003},
     {},
     0,
     {FailedToLoadString("IDS_STATUSCLICK"), FailedToRegister("LoaderCommand")},
     tags},
    {"sorter help",
     {18001},
     {},
     0,
     {FailedToLoadString("IDS_SORTERSTATUS"), FailedToRegister("Sorter")},
     loaderCommands},
    {"sorter name", {18000}, {}, 0, {FailedToLoadString("IDS_SORTERNAME"), FailedToRegister("Sorter")}, loaderCommands},
    {"cleaner help",
     {19001},
     {},
     0,
     {FailedToLoadString("IDS_CLEANERSTATUS"), FailedToRegister("Cleaner")},
     IdsBefore(1027292)},
    {"cleaner name",
     {19000},
     {},
     0,
     {FailedToLoadString("IDS_CLEANERNAME"), FailedToRegister("Cleaner")},
     IdsBefore(1027292)},
    {"updater help",
     {21001},
     {},
     0,
     {FailedToLoadString("IDS_UPDATERSTATUS"), FailedToRegister("Updater")},
     IdsBefore(1028635)},
    {"updater name",
     {21000},
     {},
     0,
     {FailedToLoadString("IDS_UPDATERNAME"), FailedToRegister("Updater")},
     IdsBefore(1028635)},
    {"loader name", {16004}, {}, 0, {FailedToRegister("LoaderDirect")}, IdsBefore(1027287)},
    {"type icons",
     {},
     {"Varko_type.tif"},
     0,
     {"Varko failed to load image: Varko_type.tif", FailedToRegister("LoaderCommand")},
     tags},
  };
  for (const StopCase& c : cases)
  {
    // Each case starts from a reset host, so hidden strings, refusals and recordings of one case
    // do not carry into the next.
    host::Reset();
    RunStopCase(c);
  }
}

TEST_F(MainTest, RefusedRegistrationStopsTheStartAndKeepsWhatCameBefore)
{
  // Both loader command ids log the same name, LoaderCommand. This is why the table lists it
  // twice.
  struct Refusal
  {
    Int32 id;
    const char* logName;
  };
  const Refusal refusals[] = {
    {1027290, "VarkoTag"},      {1028593, "NewNullTag"},  {1028663, "SortTag"},     {1028680, "UpdateTag"},
    {1027288, "LoaderCommand"}, {1027289, "LoaderCommand"}, {1027293, "Sorter"},    {1027292, "Cleaner"},
    {1028635, "Updater"},       {1027287, "LoaderDirect"}, {1027291, "ReceiveMessage"}, {1028632, "ObjNode"},
  };
  for (const Refusal& refusal : refusals)
  {
    host::Reset();
    // The count is taken after the reset and before the start. It covers everything the start, the
    // refusal and the end of the plug-ins allocate.
    const Int64 allocationsBefore = host::LiveAllocations();
    // For example, refusing 1028663 (SortTag) expects one failure line and the registrations
    // 1027290 and 1028593.
    RunStopCase({refusal.logName, {}, {}, refusal.id, {FailedToRegister(refusal.logName)}, IdsBefore(refusal.id)});
    // The refused command or message object was freed by the plug-in, everything the host
    // took over is freed when the plug-ins end.
    host::EndPlugins();
    EXPECT_EQ(host::LiveAllocations(), allocationsBefore) << refusal.logName;
  }
}

TEST_F(MainTest, MissingIconRegistersWithoutIt)
{
  // Every registration with an icon file gets a start with that file left out. The type picture is
  // not in the table, because leaving it out stops the start.
  for (const ExpectedPlugin& plugin : FullRegistration())
  {
    if (!plugin.iconFile)
      continue;
    SCOPED_TRACE(plugin.iconFile);
    host::Reset();
    PluginFolder folder({plugin.iconFile});
    EXPECT_TRUE(host::StartPlugin(&c4d_main, folder.Path()));
    // A missing icon neither stops nor shortens the registration, and writes nothing to the
    // console beyond the banner.
    EXPECT_EQ(RegisteredIds(), AllIds());
    EXPECT_EQ(host::ConsoleLines(), BANNER);
    for (const host::RegisteredPlugin& registered : host::RegisteredPlugins())
    {
      // Only the registration whose file was left out must have lost its icon.
      if (registered.id == plugin.id)
      {
        EXPECT_FALSE(registered.hasIcon);
      }
    }
  }
}

TEST_F(MainTest, MessagesAnswerByTheirTable)
{
  PluginFolder folder;
  ASSERT_TRUE(host::StartPlugin(&c4d_main, folder.Path()));

  struct Case
  {
    const char* what;
    Int32 id;
    bool withData;
    Int32 answer;
    Int32 valueAfter;  // of the Int32 passed, which starts at 7
  };
  // Load priority with data answers 1 and writes 10100 into the Int32. Without data it answers 0.
  // The menu message answers 1 and leaves the value alone. Unknown and negative ids answer 0.
  const Case cases[] = {
    {"load priority", C4DMSG_PRIORITY, true, 1, 10100},
    {"load priority without data", C4DMSG_PRIORITY, false, 0, 7},
    {"menus", C4DPL_BUILDMENU, true, 1, 7},
    {"unknown id", 12345, true, 0, 7},
    {"negative id", -1, true, 0, 7},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // The value is reset to 7 for each case, so a write by any message shows as a changed value.
    Int32 value = 7;
    EXPECT_EQ(SendMessage(c.id, c.withData ? &value : nullptr), c.answer);
    EXPECT_EQ(value, c.valueAfter);
  }
}

TEST_F(MainTest, ResourcesMessageLoadsTheStringsOfThePluginFolder)
{
  PluginFolder folder;
  ASSERT_TRUE(host::StartPlugin(&c4d_main, folder.Path()));

  // This folder lacks strings_en-US. The resources message answers 0 when it is pointed there.
  PluginFolder withoutStrings({"strings_en-US"});
  host::SetPluginPath(withoutStrings.Path());
  EXPECT_EQ(SendMessage(C4DPL_INIT_RESOURCES, nullptr), 0);

  host::SetPluginPath(folder.Path());
  EXPECT_EQ(SendMessage(C4DPL_INIT_RESOURCES, nullptr), 1);
  // The first registration is VarkoTag, whose name came from string 15000 at the start. An equal
  // string means the message reloaded the same resources.
  EXPECT_EQ(GeLoadString(15000).ToUtf8(), host::RegisteredPlugins().front().name);
}
}  // namespace

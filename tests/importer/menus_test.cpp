// The plug-in's submenu in the host's pipeline menu: where it goes (after the host's plug-ins
// entry, or where the host's search points), never twice in one menu, built anew with each
// menu build, its icon, and the console lines of the first insertion only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VARKO_import_c4d_Main.h"
#include "VARKO_import_c4d_Menus.h"
#include "host_testing.h"
#include "plugin_folder.h"

namespace
{
// The submenu as host::MenuText renders it on its own: a bracketed title followed by its icon id,
// then each entry indented by two blanks, with "---" for a separator. Inside the pipeline menu
// every line sits two blanks deeper, which is why the tests pass it through Indented.
const std::string VARKO_MENU = "[Varko] icon 1051411\n"
                               "  PLUGIN_CMD_1027288\n"
                               "  ---\n"
                               "  PLUGIN_CMD_1027293\n"
                               "  PLUGIN_CMD_1027292\n"
                               "  ---\n"
                               "  PLUGIN_CMD_1028635\n";

// The menu text with every line indented by two more blanks.
std::string Indented(const std::string& text)
{
  // Built piece by piece: each piece runs from start up to and including the next newline, so
  // every line keeps its '\n' and gains two leading blanks.
  std::string result;
  size_t start = 0;
  while (start < text.size())
  {
    const size_t end = text.find('\n', start);
    result += "  " + text.substr(start, end - start + 1);
    start = end + 1;
  }
  return result;
}

// Entries are inserted in the order given. As the expected texts show, the first id 4 entry
// becomes the bracketed heading and id 3 entries become indented lines.
BaseContainer Menu(const std::vector<std::pair<Int32, std::string>>& entries)
{
  BaseContainer menu;
  for (const auto& [id, text] : entries)
    menu.InsData(id, GeData(String(text)));
  return menu;
}

// Counts exact matches among every console line written since the last clear, so a line written
// again by a later build shows up as a count above 1.
Int32 CountLines(const std::string& line)
{
  Int32 count = 0;
  for (const std::string& written : host::ConsoleLines())
    count += written == line ? 1 : 0;
  return count;
}

class MenusTest : public ::testing::Test
{
protected:
  // Reset before and after each test, so menu resources, console lines and plug-in state never
  // carry from one test into the next.
  void SetUp() override { host::Reset(); }
  void TearDown() override { host::Reset(); }

  // leftOut names files the plug-in folder is made without; the logo test uses this. The console
  // is cleared after the start, so the lines the tests count come only from menu builds.
  void Start(const std::set<std::string>& leftOut = {})
  {
    folder_ = std::make_unique<PluginFolder>(leftOut);
    ASSERT_TRUE(host::StartPlugin(&c4d_main, folder_->Path()));
    host::ClearConsole();
  }

  // Sets the main menu to hold one pipeline menu with these entries, and builds the
  // plug-in's menus into it.
  std::string BuildInto(const BaseContainer& pipeline)
  {
    BaseContainer pipelineMenu = pipeline;
    BaseContainer mainMenu;
    mainMenu.InsData(1, GeData(pipelineMenu));
    // Each call sets a new main menu, so every case starts from its own pipeline entries rather
    // than from a menu an earlier case already changed.
    host::SetMenuResource("M_EDITOR", &mainMenu);
    BuildEnhancedMenus();
    return host::MenuText("M_EDITOR");
  }

  std::unique_ptr<PluginFolder> folder_;
};

TEST_F(MenusTest, TheSubmenuGoesAfterThePluginsEntryOrWhereTheHostPoints)
{
  Start();
  struct Case
  {
    const char* name;
    std::vector<std::pair<Int32, std::string>> pipeline;
    std::string expected;
  };
  // A title Varko ahead of the plug-ins entry is taken as the submenu already being there, so
  // nothing is added. One after the plug-ins entry does not stop the insertion. A pipeline menu
  // with another title gets nothing.
  const Case cases[] = {
      {"after the plug-ins entry",
       {{4, "IDS_EDITOR_PIPELINE"}, {3, "IDM_SCRIPTMANAGER"}, {3, "IDM_PLUGINS"}, {3, "IDM_CONSOLE"}},
       "[IDS_EDITOR_PIPELINE]\n  IDM_SCRIPTMANAGER\n  IDM_PLUGINS\n" + Indented(VARKO_MENU) + "  IDM_CONSOLE\n"},
      {"no plug-ins entry: at the end",
       {{4, "IDS_EDITOR_PIPELINE"}, {3, "IDM_SCRIPTMANAGER"}},
       "[IDS_EDITOR_PIPELINE]\n  IDM_SCRIPTMANAGER\n" + Indented(VARKO_MENU)},
      {"a title Varko before the plug-ins entry: nothing",
       {{4, "IDS_EDITOR_PIPELINE"}, {4, "Varko"}, {3, "IDM_PLUGINS"}},
       "[IDS_EDITOR_PIPELINE]\n  IDM_PLUGINS\n"},
      {"a title Varko after the plug-ins entry: after the plug-ins entry",
       {{4, "IDS_EDITOR_PIPELINE"}, {3, "IDM_PLUGINS"}, {4, "Varko"}},
       "[IDS_EDITOR_PIPELINE]\n  IDM_PLUGINS\n" + Indented(VARKO_MENU)},
      {"another pipeline title: nothing",
       {{4, "IDS_EDITOR_TOOLS"}, {3, "IDM_PLUGINS"}},
       "[IDS_EDITOR_TOOLS]\n  IDM_PLUGINS\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BuildInto(Menu(c.pipeline)), c.expected);
  }
  // Without a main menu nothing happens.
  host::SetMenuResource("M_EDITOR", nullptr);
  BuildEnhancedMenus();
  EXPECT_EQ(host::MenuText("M_EDITOR"), "");
}

TEST_F(MenusTest, AMenuThatHoldsTheSubmenuAlreadyGetsNoSecondOne)
{
  Start();
  // The menu in place after Start holds IDM_PLUGINS. Of the three builds only one changes it, so
  // the host counts exactly one menu update.
  const Int32 updates = host::MenuUpdateCount();
  BuildEnhancedMenus();
  BuildEnhancedMenus();
  BuildEnhancedMenus();
  const std::string text = host::MenuText("M_EDITOR");
  // Equal first and last positions mean at most one submenu. The next check makes sure there is
  // one.
  EXPECT_EQ(text.find("[Varko]"), text.rfind("[Varko]"));
  EXPECT_NE(text.find("  IDM_PLUGINS\n" + Indented(VARKO_MENU)), std::string::npos) << text;
  EXPECT_EQ(host::MenuUpdateCount(), updates + 1);
}

TEST_F(MenusTest, EveryMenuBuildInsertsTheSubmenuOnceAndTheConsoleLinesOnlyFirst)
{
  Start();
  // Two host menu builds: the submenu must be inserted exactly once (find equals rfind and is not
  // npos), and the two console lines must be written only by the first insertion.
  host::BuildMenus();
  host::BuildMenus();
  const std::string text = host::MenuText("M_EDITOR");
  EXPECT_EQ(text.find("[Varko] icon 1051411"), text.rfind("[Varko] icon 1051411"));
  EXPECT_NE(text.find("[Varko] icon 1051411"), std::string::npos) << text;
  EXPECT_EQ(CountLines("! Varko use enhanced menus"), 1);
  EXPECT_EQ(CountLines("! -------------------------------------"), 1);
  // The logo is registered as a 50 by 50 icon.
  ASSERT_NE(GetIcon(ICON_VARKO_LOGO), nullptr);
  EXPECT_EQ(GetIcon(ICON_VARKO_LOGO)->GetBw(), 50);
  EXPECT_EQ(GetIcon(ICON_VARKO_LOGO)->GetBh(), 50);
}

TEST_F(MenusTest, AMissingLogoLeavesTheSubmenuWithoutIcon)
{
  // Without the logo file, the title is rendered with no icon id, the load failure is written
  // once, and no icon is registered.
  Start({"Varko_logo.tif"});
  host::BuildMenus();
  const std::string text = host::MenuText("M_EDITOR");
  EXPECT_NE(text.find("  [Varko]\n    PLUGIN_CMD_1027288\n"), std::string::npos) << text;
  EXPECT_EQ(CountLines("Varko failed to load image: Varko_logo.tif"), 1);
  EXPECT_EQ(GetIcon(ICON_VARKO_LOGO), nullptr);
}
}  // namespace

// The SDK's entry layer as a plug-in sees it: the host's actions reach PluginStart,
// PluginEnd and PluginMessage only after a successful system initialisation, and the host
// starts a plug-in with the resources message before PluginStart.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "c4d.h"
#include "fresh_host.h"
#include "host_testing.h"

// ---- The fake plug-in ----
namespace
{
struct FakePlugin
{
  std::vector<std::string> calls;
  Bool startAnswer = true;
  Bool messageAnswer = true;
  void* lastData = nullptr;
  std::string pluginPathAtResources;
};

FakePlugin& Fake()
{
  static FakePlugin fake;
  return fake;
}
}  // namespace

Bool PluginStart()
{
  Fake().calls.push_back("start");
  return Fake().startAnswer;
}

void PluginEnd()
{
  Fake().calls.push_back("end");
}

Bool PluginMessage(Int32 id, void* data)
{
  Fake().calls.push_back("message " + std::to_string(id));
  Fake().lastData = data;
  if (id == C4DPL_INIT_RESOURCES)
    Fake().pluginPathAtResources = GeGetPluginPath().GetString().ToUtf8();
  return Fake().messageAnswer;
}

namespace
{
void* AsPointer(std::intptr_t value)
{
  return reinterpret_cast<void*>(value);
}

C4D_FunctionTable table{C4D_API_VERSION, Int32(sizeof(C4D_FunctionTable))};
C4D_HostInfo hostInfo{"/plugins/fake"};

class EntryTest : public FreshHost
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    Fake() = FakePlugin();
  }
};

struct Step
{
  const char* what;
  Int32 action;
  std::intptr_t p1;
  void* p2;
  void* p3;
  Int32 expected;
  std::vector<std::string> calls;  // what the plug-in saw of this step
};

// The entry layer keeps its state for the life of the process, so this must be the first
// test that touches it; CTest runs every test in a process of its own.
TEST_F(EntryTest, ActionsReachThePluginOnlyAfterASuccessfulSystemInitialisation)
{
  if (GetHostFunctionTable() != nullptr)
    GTEST_SKIP() << "the entry layer was initialised by an earlier test of this process";

  Int32 priority = 0;
  const std::vector<Step> steps = {
      {"start before init", C4DPL_INIT, 0, nullptr, nullptr, -1, {}},
      {"end before init", C4DPL_END, 0, nullptr, nullptr, -1, {}},
      {"message before init", C4DPL_MESSAGE, 7, nullptr, nullptr, -1, {}},
      {"version before init", C4DPL_VERSION, 0, nullptr, nullptr, 5, {}},
      {"unknown before init", 5, 0, nullptr, nullptr, -1, {}},
      {"old host", C4DPL_INIT_SYS, 25999, &table, &hostInfo, -3, {}},
      {"no host info", C4DPL_INIT_SYS, 26000, &table, nullptr, -3, {}},
      {"start after refusals", C4DPL_INIT, 0, nullptr, nullptr, -1, {}},
      {"init", C4DPL_INIT_SYS, 26000, &table, &hostInfo, 1, {}},
      {"start", C4DPL_INIT, 0, nullptr, nullptr, 1, {"start"}},
      {"message", C4DPL_MESSAGE, C4DMSG_PRIORITY, &priority, nullptr, 1, {"message 0"}},
      {"version", C4DPL_VERSION, 0, nullptr, nullptr, 5, {}},
      {"action 0", 0, 0, nullptr, nullptr, -1, {}},
      {"action 5", 5, 0, nullptr, nullptr, -1, {}},
      {"action 7", 7, 0, nullptr, nullptr, -1, {}},
      {"end", C4DPL_END, 0, nullptr, nullptr, 1, {"end"}},
  };
  for (const Step& step : steps)
  {
    SCOPED_TRACE(step.what);
    Fake().calls.clear();
    EXPECT_EQ(c4d_main(step.action, AsPointer(step.p1), step.p2, step.p3), step.expected);
    EXPECT_EQ(Fake().calls, step.calls);
  }
  EXPECT_EQ(GetHostFunctionTable(), &table);
}

TEST_F(EntryTest, MessagesCarryIdAndDataAndAnswerWhatThePluginAnswers)
{
  ASSERT_EQ(c4d_main(C4DPL_INIT_SYS, AsPointer(C4D_API_VERSION), &table, &hostInfo), 1);
  Int32 data = 0;
  EXPECT_EQ(c4d_main(C4DPL_MESSAGE, AsPointer(C4DPL_BUILDMENU), &data, nullptr), 1);
  EXPECT_EQ(Fake().lastData, &data);

  Fake().messageAnswer = false;
  Fake().startAnswer = false;
  EXPECT_EQ(c4d_main(C4DPL_MESSAGE, AsPointer(1054062), nullptr, nullptr), 0);
  EXPECT_EQ(c4d_main(C4DPL_INIT, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(Fake().calls, (std::vector<std::string>{"message 1001188", "message 1054062", "start"}));
}

// The host's start sequence through the real entry point: the resources message comes
// before PluginStart, with the plug-in path already set; messages and the end follow.
TEST_F(EntryTest, HostStartsThePluginWithResourcesBeforeStart)
{
  ASSERT_TRUE(host::StartPlugin(&c4d_main, "/plugins/varko"));
  EXPECT_EQ(Fake().calls, (std::vector<std::string>{"message 1", "start"}));
  EXPECT_EQ(Fake().pluginPathAtResources, "/plugins/varko");
  ASSERT_NE(GetHostFunctionTable(), nullptr);
  EXPECT_EQ(GetHostFunctionTable()->version, C4D_API_VERSION);

  Int32 data = 0;
  EXPECT_TRUE(GePluginMessage(C4DPL_BUILDMENU, &data));
  EXPECT_EQ(Fake().lastData, &data);
  Fake().messageAnswer = false;
  EXPECT_FALSE(GePluginMessage(1054062, nullptr));

  host::EndPlugins();
  EXPECT_EQ(Fake().calls, (std::vector<std::string>{"message 1", "start", "message 1001188", "message 1054062", "end"}));
}

TEST_F(EntryTest, HostStartFailsWhenResourcesOrStartFail)
{
  Fake().messageAnswer = false;
  EXPECT_FALSE(host::StartPlugin(&c4d_main, "/plugins/varko"));
  EXPECT_EQ(Fake().calls, (std::vector<std::string>{"message 1"}));
  host::EndPlugins();

  Fake() = FakePlugin();
  Fake().startAnswer = false;
  EXPECT_FALSE(host::StartPlugin(&c4d_main, "/plugins/varko"));
  EXPECT_EQ(Fake().calls, (std::vector<std::string>{"message 1", "start"}));
}
}  // namespace

// The host's plug-in machinery: registration and lookup, ownership of registered objects,
// starting plug-ins through an entry point, commands, plug-in and core messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "../../host/src/host_internal.h"
#include "c4d.h"
#include "fresh_host.h"
#include "host_testing.h"

namespace
{
// What the fake plug-in objects saw, in order.
std::vector<std::string>& Log()
{
  // One log shared by every fake command and receiver, recording execution and destruction in the
  // order they happen. It outlives each test, so `PluginTest::SetUp` empties it.
  static std::vector<std::string> log;
  return log;
}

class TestTag : public TagData
{
};

// Registrations get this allocator, and the lookup test compares the stored allocator with its
// address.
NodeData* AllocTestTag()
{
  return NewObj<TestTag>();
}

class RecordingCommand : public CommandData
{
public:
  explicit RecordingCommand(std::string name, Bool answer = true) : name_(std::move(name)), answer_(answer) {}
  // Logging here lets a test see when the host deletes a command it took over, and how often.
  ~RecordingCommand() override { Log().push_back("free " + name_); }
  // Remembers the document the host passed and answers the scripted value, so `CallCommand`'s
  // result can be checked for a command that reports failure.
  Bool Execute(BaseDocument* document, GeDialog*) override
  {
    executedOn = document;
    Log().push_back("execute " + name_);
    return answer_;
  }
  BaseDocument* executedOn = nullptr;

private:
  std::string name_;
  Bool answer_;
};

// A command whose CommandData part does not start its allocation: the host must free the
// block the plug-in allocated, not the address of the base.
struct OtherBase
{
  virtual ~OtherBase() = default;
  Int64 padding = 0;
};
// `OtherBase` is listed first, so the `RecordingCommand` part is not the first base; the shutdown
// test expects "free mixed" once and the allocation count back at its baseline.
class MixedCommand : public OtherBase, public RecordingCommand
{
public:
  MixedCommand() : RecordingCommand("mixed") {}
};

class RecordingReceiver : public MessageData
{
public:
  explicit RecordingReceiver(std::string name) : name_(std::move(name)) {}
  ~RecordingReceiver() override { Log().push_back("free " + name_); }
  // One log line per delivery: the receiver's name, the id it was called with, the container's id,
  // and the two core parameters read as `Int64` (0 when absent).
  Bool CoreMessage(Int32 id, const BaseContainer& message) override
  {
    Log().push_back(name_ + " " + std::to_string(id) + " " + std::to_string(message.GetId()) + " " +
                    std::to_string(message.GetInt64(BFM_CORE_PAR1)) + " " +
                    std::to_string(message.GetInt64(BFM_CORE_PAR2)));
    // Every receiver queues its own 99, so one message 1 with two receivers yields two 99s in the
    // next round.
    if (id == 1)
      SpecialEventAdd(99);  // handled by the next round
    return true;
  }

private:
  std::string name_;
};

class PluginTest : public FreshHost
{
protected:
  // The log is cleared after the base setup, so anything logged while that setup runs does not
  // reach the test's expectations.
  void SetUp() override
  {
    FreshHost::SetUp();
    Log().clear();
  }
};

using Listed = std::tuple<Int32, PLUGINTYPE, std::string, Int32, std::string, bool>;

// Flattens the registry into comparable tuples in the order the host keeps them, so a whole
// registration outcome is checked with one comparison.
std::vector<Listed> ListedPlugins()
{
  std::vector<Listed> listed;
  for (const host::RegisteredPlugin& plugin : host::RegisteredPlugins())
    listed.emplace_back(plugin.id, plugin.type, plugin.name, plugin.info, plugin.helpOrDescription, plugin.hasIcon);
  return listed;
}

TEST_F(PluginTest, RegistrationsSucceedOnceForEachIdUnlessRefused)
{
  BaseBitmap* icon = BaseBitmap::Alloc();
  ASSERT_EQ(icon->Init(4, 4), IMAGERESULT::OK);
  BaseBitmap* notLoaded = BaseBitmap::Alloc();
  auto* command = NewObj<RecordingCommand>("command");
  auto* duplicate = NewObj<RecordingCommand>("duplicate");
  auto* receiver = NewObj<RecordingReceiver>("receiver");
  // The expectations show this refusal applies to one attempt only: the first node registration
  // under 1006 fails and the second succeeds.
  host::RefuseRegistration(1006);

  struct Attempt
  {
    const char* what;
    Bool result;
    Bool expected;
  };
  // A braced list evaluates its elements left to right, so these registrations run in the listed
  // order; "tag again" and "command on a taken id" rely on the earlier entries.
  const std::vector<Attempt> attempts = {
      {"tag", RegisterTagPlugin(1001, "Tag", 1, &AllocTestTag, "ttag", icon, 0), true},
      {"tag again", RegisterTagPlugin(1001, "Tag", 1, &AllocTestTag, "ttag", nullptr, 0), false},
      {"command", RegisterCommandPlugin(1002, "Command", 0x20000000, nullptr, "Help", command), true},
      {"loader", RegisterSceneLoaderPlugin(1003, "Loader", 0, &AllocTestTag, ""), true},
      {"command on a taken id", RegisterCommandPlugin(1003, "Other", 0, nullptr, "", duplicate), false},
      {"message", RegisterMessagePlugin(1004, "", 1, receiver), true},
      {"node", RegisterNodePlugin(1005, "Node", 0x40000000, &AllocTestTag, notLoaded, 0), true},
      {"refused node", RegisterNodePlugin(1006, "Refused", 0, &AllocTestTag, nullptr, 0), false},
      {"node after the refusal", RegisterNodePlugin(1006, "Second", 0, &AllocTestTag, nullptr, 0), true},
      {"command without object", RegisterCommandPlugin(1007, "Empty", 0, nullptr, "", nullptr), false},
      {"tag without allocator", RegisterTagPlugin(1008, "Empty", 0, nullptr, "", nullptr, 0), false},
  };
  for (const Attempt& attempt : attempts)
    EXPECT_EQ(attempt.result, attempt.expected) << attempt.what;
  BaseBitmap::Free(icon);  // the registration keeps its own copy
  BaseBitmap::Free(notLoaded);
  DeleteObj(duplicate);    // a failed registration leaves the object with its caller

  // Only the initialised bitmap counts as an icon (1001); the uninitialised one leaves 1005
  // without one. Info values are stored as given, and no failed attempt is listed.
  const std::vector<Listed> expected = {
      {1001, PLUGINTYPE::TAG, "Tag", 1, "ttag", true},
      {1002, PLUGINTYPE::COMMAND, "Command", 0x20000000, "Help", false},
      {1003, PLUGINTYPE::SCENELOADER, "Loader", 0, "", false},
      {1004, PLUGINTYPE::MESSAGE, "", 1, "", false},
      {1005, PLUGINTYPE::NODE, "Node", 0x40000000, "", false},
      {1006, PLUGINTYPE::NODE, "Second", 0, "", false},
  };
  EXPECT_EQ(ListedPlugins(), expected);
}

TEST_F(PluginTest, PluginsAndNodeTypesAreFoundByIdAndType)
{
  auto* command = NewObj<RecordingCommand>("command");
  ASSERT_TRUE(RegisterCommandPlugin(2001, "Command", 7, nullptr, "", command));
  ASSERT_TRUE(RegisterTagPlugin(2002, "Tag", 1, &AllocTestTag, "ttag", nullptr, 0));
  ASSERT_TRUE(RegisterSceneLoaderPlugin(2003, "Loader", 0, &AllocTestTag, "loader"));

  struct Lookup
  {
    Int32 id;
    PLUGINTYPE type;
    Bool found;
  };
  // `ANY` matches whatever type an id was registered with, while a wrong specific type or an
  // unused id finds nothing.
  const std::vector<Lookup> lookups = {
      {2001, PLUGINTYPE::COMMAND, true}, {2001, PLUGINTYPE::ANY, true},  {2001, PLUGINTYPE::TAG, false},
      {2002, PLUGINTYPE::TAG, true},     {2003, PLUGINTYPE::SCENELOADER, true}, {2004, PLUGINTYPE::ANY, false},
  };
  for (const Lookup& lookup : lookups)
  {
    BasePlugin* plugin = FindPlugin(lookup.id, lookup.type);
    EXPECT_EQ(plugin != nullptr, lookup.found) << lookup.id << " " << Int32(lookup.type);
    if (plugin)
    {
      EXPECT_EQ(plugin->GetID(), lookup.id);
    }
  }
  BasePlugin* found = FindPlugin(2001, PLUGINTYPE::ANY);
  EXPECT_EQ(found->GetCommandData(), command);
  EXPECT_EQ(found->GetName(), String("Command"));
  EXPECT_EQ(found->GetInfo(), 7);
  // Only command registrations carry command data; a tag plugin answers null.
  EXPECT_EQ(FindPlugin(2002, PLUGINTYPE::TAG)->GetCommandData(), nullptr);

  const host::detail::RegisteredNodeType* tag = host::detail::FindNodeType(2002);
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->kind, PLUGINTYPE::TAG);
  EXPECT_EQ(tag->allocator, &AllocTestTag);
  EXPECT_EQ(tag->description, String("ttag"));
  EXPECT_EQ(host::detail::FindNodeType(2003)->kind, PLUGINTYPE::SCENELOADER);
  // Node types are recorded only for registrations with an allocator (the tag and the scene
  // loader), not for the command under 2001.
  EXPECT_EQ(host::detail::FindNodeType(2001), nullptr);
}

// Objects the host owns are freed exactly once, at the address the plug-in allocated, when
// the plug-ins end; afterwards nothing of them is registered.
TEST_F(PluginTest, EndingThePluginsFreesWhatTheHostOwns)
{
  // Baseline of the host allocator, so that after shutdown the icon copies and the registrations'
  // own blocks can be shown to be released.
  const Int64 before = host::LiveAllocations();
  BaseBitmap* icon = BaseBitmap::Alloc();
  ASSERT_EQ(icon->Init(16, 16), IMAGERESULT::OK);
  // The `COPY` flag and the tag registration both keep their own copies, which is why the bitmap
  // can be freed right after.
  ASSERT_TRUE(RegisterIcon(3010, icon, 0, 0, 8, 8, ICONFLAG::COPY));
  ASSERT_TRUE(RegisterTagPlugin(3003, "Tag", 1, &AllocTestTag, "ttag", icon, 0));
  BaseBitmap::Free(icon);
  ASSERT_TRUE(RegisterCommandPlugin(3001, "Mixed", 0, nullptr, "", NewObj<MixedCommand>()));
  ASSERT_TRUE(RegisterMessagePlugin(3002, "", 1, NewObj<RecordingReceiver>("receiver")));
  // Leaves a core message queued at shutdown; the end of this test shows the queue is dropped with
  // the plug-ins.
  SpecialEventAdd(5);

  host::EndPlugins();
  // The command and receiver are each freed once, in the order they were registered.
  EXPECT_EQ(Log(), (std::vector<std::string>{"free mixed", "free receiver"}));
  EXPECT_EQ(host::LiveAllocations(), before);
  EXPECT_TRUE(host::RegisteredPlugins().empty());
  EXPECT_EQ(FindPlugin(3001, PLUGINTYPE::ANY), nullptr);
  EXPECT_EQ(host::detail::FindNodeType(3003), nullptr);
  EXPECT_EQ(GetIcon(3010), nullptr);

  // A new session starts without the old queue.
  ASSERT_TRUE(RegisterMessagePlugin(3002, "", 1, NewObj<RecordingReceiver>("again")));
  host::ProcessCoreMessages();
  // Two entries means only the earlier frees: the new receiver never saw message 5.
  EXPECT_EQ(Log().size(), 2u);
}

// ---- Starting plug-ins ----

struct EntryScript
{
  // Values the fake entry answers per step: init sys, the resources message, start, and any other
  // message. Defaults get through the start sequence, and 0 for messages means "not handled".
  Int32 initSys = 1;
  Int32 resources = 1;
  Int32 start = 1;
  Int32 message = 0;
};

// A fake plug-in entry point per N, each with its own script and record.
template <int N>
struct FakeEntry
{
  // Each `N` has its own static state, so several fake plug-ins can be started side by side and
  // checked apart.
  static inline EntryScript script;
  static inline std::vector<std::string> calls;
  static inline std::string folder;
  static inline std::intptr_t version = 0;
  static inline const C4D_FunctionTable* table = nullptr;
  static inline std::string pluginPathAtResources;
  static inline void* data = nullptr;

  static void Clear()
  {
    script = EntryScript();
    calls.clear();
    folder.clear();
    version = 0;
    table = nullptr;
    data = nullptr;
  }

  static Int32 Entry(Int32 action, void* p1, void* p2, void* p3)
  {
    // The first pointer carries an integer: the API version on init sys, the message id on
    // messages.
    const auto id = reinterpret_cast<std::intptr_t>(p1);
    switch (action)
    {
      case C4DPL_INIT_SYS:
        calls.push_back("init sys");
        version = id;
        table = static_cast<const C4D_FunctionTable*>(p2);
        // Tolerates a missing host info by recording an empty folder.
        folder = p3 ? static_cast<C4D_HostInfo*>(p3)->pluginFolder : "";
        return script.initSys;
      case C4DPL_INIT: calls.push_back("start"); return script.start;
      // End always succeeds, so the recorded calls show only whether the host sent it.
      case C4DPL_END: calls.push_back("end"); return 1;
      case C4DPL_MESSAGE:
        calls.push_back("message " + std::to_string(id));
        data = p2;
        if (id == C4DPL_INIT_RESOURCES)
        {
          // Captures the plug-in path during the resources step, proving the host set it to the
          // plug-in's folder before that step.
          pluginPathAtResources = GeGetPluginPath().GetString().ToUtf8();
          return script.resources;
        }
        return script.message;
      // Unknown actions answer -1 and are not recorded.
      default: return -1;
    }
  }
};

TEST_F(PluginTest, StartPluginRunsTheStartSequenceAndStopsAtTheFirstFailure)
{
  struct Case
  {
    const char* what;
    EntryScript script;
    Bool started;
    std::vector<std::string> calls;  // after StartPlugin and EndPlugins
  };
  // The resources step shows as "message 1". End is sent only to plug-ins whose init sys
  // succeeded, even if resources or start failed later; a refused init sys gets nothing more.
  const std::vector<Case> cases = {
      {"all steps succeed", {1, 1, 1, 0}, true, {"init sys", "message 1", "start", "end"}},
      {"host refused", {-3, 1, 1, 0}, false, {"init sys"}},
      {"resources fail", {1, 0, 1, 0}, false, {"init sys", "message 1", "end"}},
      {"start fails", {1, 1, 0, 0}, false, {"init sys", "message 1", "start", "end"}},
  };
  for (const Case& test : cases)
  {
    SCOPED_TRACE(test.what);
    // Reset first so plug-ins started in an earlier case are not ended or messaged again.
    host::Reset();
    FakeEntry<0>::Clear();
    FakeEntry<0>::script = test.script;
    EXPECT_EQ(host::StartPlugin(&FakeEntry<0>::Entry, "/opt/plugins/varko"), test.started);
    host::EndPlugins();
    EXPECT_EQ(FakeEntry<0>::calls, test.calls);
  }
  // These checks read what the last case left, since `Clear` runs at the start of each case.
  EXPECT_EQ(FakeEntry<0>::version, C4D_API_VERSION);
  ASSERT_NE(FakeEntry<0>::table, nullptr);
  EXPECT_EQ(FakeEntry<0>::table->version, C4D_API_VERSION);
  EXPECT_EQ(FakeEntry<0>::folder, "/opt/plugins/varko");
  EXPECT_EQ(FakeEntry<0>::pluginPathAtResources, "/opt/plugins/varko");
  EXPECT_EQ(GeGetPluginPath().GetString(), String("/opt/plugins/varko"));
}

TEST_F(PluginTest, LoadPluginRefusesLibrariesWithoutTheEntryPoint)
{
  // Neither a missing file nor a real library lacking the entry point loads, and nothing is left
  // started to answer plug-in messages.
  EXPECT_FALSE(host::LoadPlugin("/nonexistent/VARKO_import_r26.so"));
  EXPECT_FALSE(host::LoadPlugin("libm.so.6"));
  EXPECT_FALSE(GePluginMessage(1, nullptr));
}

// ---- Messages and commands ----

TEST_F(PluginTest, PluginMessagesReachEveryStartedPluginAndAnswerTrueWhenAnyDoes)
{
  FakeEntry<1>::Clear();
  FakeEntry<2>::Clear();
  FakeEntry<3>::Clear();
  // A plug-in that refuses init sys is not counted as started.
  FakeEntry<3>::script.initSys = -3;  // never started, never asked
  ASSERT_TRUE(host::StartPlugin(&FakeEntry<1>::Entry, "/p1"));
  ASSERT_TRUE(host::StartPlugin(&FakeEntry<2>::Entry, "/p2"));
  ASSERT_FALSE(host::StartPlugin(&FakeEntry<3>::Entry, "/p3"));

  Int32 data = 0;
  // Both started plug-ins answer 0, so the call answers false, yet each still records the message.
  EXPECT_FALSE(GePluginMessage(1001188, &data));
  FakeEntry<2>::script.message = 1;
  // One answering plug-in is enough for true; the other is still asked and gets the same data
  // pointer.
  EXPECT_TRUE(GePluginMessage(1054062, &data));
  EXPECT_EQ(FakeEntry<1>::data, &data);

  const std::vector<std::string> expected = {"init sys", "message 1", "start", "message 1001188", "message 1054062"};
  EXPECT_EQ(FakeEntry<1>::calls, expected);
  EXPECT_EQ(FakeEntry<2>::calls, expected);
  EXPECT_EQ(FakeEntry<3>::calls, (std::vector<std::string>{"init sys"}));
}

TEST_F(PluginTest, CallCommandRunsRegisteredCommandsOnTheActiveDocumentAndRecordsHostCommands)
{
  BaseDocument* document = BaseDocument::Alloc();
  ASSERT_NE(document, nullptr);
  // Inserted and made active so `CallCommand` has a document to hand to `Execute`.
  InsertBaseDocument(document);
  SetActiveDocument(document);
  auto* yes = NewObj<RecordingCommand>("yes", true);
  auto* no = NewObj<RecordingCommand>("no", false);
  ASSERT_TRUE(RegisterCommandPlugin(4001, "Yes", 0, nullptr, "", yes));
  ASSERT_TRUE(RegisterCommandPlugin(4002, "No", 0, nullptr, "", no));
  ASSERT_TRUE(RegisterTagPlugin(4003, "Tag", 0, &AllocTestTag, "", nullptr, 0));

  struct Call
  {
    Int32 id;
    Bool expected;
  };
  // The command that reports failure makes `CallCommand` false. A tag id and the unknown 999 fail.
  // 12148, registered by no plug-in here, is accepted and recorded as a host command.
  for (const Call& call : std::vector<Call>{{4001, true}, {4002, false}, {12148, true}, {4003, false}, {999, false}})
    EXPECT_EQ(CallCommand(call.id), call.expected) << call.id;

  EXPECT_EQ(yes->executedOn, document);
  EXPECT_EQ(Log(), (std::vector<std::string>{"execute yes", "execute no"}));
  // Only ids the host handles itself are recorded; the plug-in commands are not.
  EXPECT_EQ(host::CalledHostCommands(), (std::vector<Int32>{12148}));
}

TEST_F(PluginTest, CoreMessagesWaitForTheHostAndReachEveryReceiverInOrder)
{
  ASSERT_TRUE(RegisterMessagePlugin(5001, "", 1, NewObj<RecordingReceiver>("a")));
  ASSERT_TRUE(RegisterCommandPlugin(5002, "Command", 0, nullptr, "", NewObj<RecordingCommand>("command")));
  ASSERT_TRUE(RegisterMessagePlugin(5003, "", 1, NewObj<RecordingReceiver>("b")));
  EXPECT_TRUE(SpecialEventAdd(1, 10, 20));
  EXPECT_TRUE(SpecialEventAdd(1027291));
  // Queuing delivers nothing; receivers are called only when the host processes the queue.
  EXPECT_TRUE(Log().empty());

  host::ProcessCoreMessages();
  // Each receiver queued message 99 while handling message 1: delivered in the next round.
  EXPECT_EQ(Log(), (std::vector<std::string>{"a 1 1 10 20", "b 1 1 10 20", "a 1027291 1027291 0 0",
                                             "b 1027291 1027291 0 0"}));
  Log().clear();
  host::ProcessCoreMessages();
  // The two 99s queued during the first round each reach both receivers.
  EXPECT_EQ(Log(), (std::vector<std::string>{"a 99 99 0 0", "b 99 99 0 0", "a 99 99 0 0", "b 99 99 0 0"}));
  Log().clear();
  host::ProcessCoreMessages();
  // Message 99 queues nothing further, so the queue is now empty.
  EXPECT_TRUE(Log().empty());
}

TEST_F(PluginTest, MainThreadJobsRunBeforeTheCallReturnsAndRedrawsAreCounted)
{
  Int32 runs = 0;
  // The job has run by the time the call returns, even with a huge timeout.
  EXPECT_TRUE(ExecuteOnMainThread([&runs] { ++runs; }, WAITMODE::DEFAULT, 1e300));
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(ExecuteOnMainThread(nullptr, WAITMODE::DEFAULT, 0.0));

  EXPECT_TRUE(DrawViews(DRAWFLAGS::FORCEFULLREDRAW));
  EXPECT_TRUE(DrawViews(DRAWFLAGS::NONE));
  // Both redraws are counted, whatever flags they carry.
  EXPECT_EQ(host::DrawViewsCount(), 2);
}
}  // namespace

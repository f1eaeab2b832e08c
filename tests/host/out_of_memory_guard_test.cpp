// The host calls the plug-in makes answer a lack of the C++ runtime's memory (a string, a
// container, a path that cannot be made) as they document it, with the host's out-of-memory
// error, and never let std::bad_alloc reach the plug-in. This test program's operator new fails
// while the call runs; a call that found room enough (a container with capacity left) is made
// again until it needs memory, so that every row reaches the failure it guards.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "address_sanitizer.h"
#include "c4d.h"
#include "host_testing.h"

// The replaced operator delete frees what the replaced operator new took from malloc; GCC sees
// only the free of a block new made once both are inlined into a caller.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace
{
std::atomic<bool> failAllocations{false};
std::atomic<long> failedAllocations{0};
}  // namespace

// The sanitizer's own operator new keeps its checks; the test is skipped there.
#ifndef VARKO_ADDRESS_SANITIZER
void* operator new(std::size_t size)
{
  if (failAllocations.load())
  {
    ++failedAllocations;
    throw std::bad_alloc();
  }
  if (void* block = std::malloc(size != 0 ? size : 1))
    return block;
  throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
  std::free(block);
}
#endif

namespace
{
constexpr Int32 LOADED_STRING = 4711;
const std::string FOLDER = ::testing::TempDir() + "varko_out_of_memory_guard_folder_with_a_long_name";

struct GuardedCall
{
  const char* name;
  // Made before each attempt, with memory (a message to deliver, say).
  std::function<void()> prepare;
  // Made while operator new fails: true when the call answered as it documents a lack of memory.
  std::function<bool()> call;
};

// The calls' arguments, made before operator new fails; each attempt sets a new parameter id,
// so that the container has to grow.
struct Arguments
{
  String box{"A box of the plug-in"};
  String status{"Reading the scene"};
  Filename folder{String(FOLDER)};
  Filename renamed{String(FOLDER + "-renamed")};
  Filename inner{String(FOLDER + "/inner")};
  DescID parameter{DescLevel(1000)};
  Int32 parameterId = 1000;
  BaseObject* object = nullptr;
  BaseContainer container;
};
Arguments* arguments = nullptr;

void NextParameter()
{
  arguments->parameter = DescID(DescLevel(++arguments->parameterId));
}

const GuardedCall CALLS[] = {
    {"GeOutString", nullptr, [] { return GeOutString(arguments->box, GEMB::OKCANCEL) == GEMB_R::V_OK; }},
    {"GeLoadString", [] { host::SetStringResource(LOADED_STRING, "A string of the plug-in's resources"); },
     [] { return GeLoadString(LOADED_STRING).IsEmpty(); }},
    {"BaseList2D_SetParameter", NextParameter,
     [] { return !arguments->object->SetParameter(arguments->parameter, GeData(Int32(1)), DESCFLAGS_SET::NONE); }},
    {"BaseContainer_SetParameter", NextParameter,
     [] { return !arguments->container.SetParameter(arguments->parameterId, GeData(Int32(1))); }},
    {"SpecialEventAdd", nullptr, [] { return !SpecialEventAdd(1000001, 1, 2); }},
    {"GeFExist", nullptr, [] { return !GeFExist(arguments->folder, true); }},
    {"GeFKill", nullptr, [] { return !GeFKill(arguments->folder); }},
    {"GeFRename", nullptr, [] { return !GeFRename(arguments->folder, arguments->renamed); }},
    {"GeFCreateDir", nullptr, [] { return !GeFCreateDir(arguments->folder); }},
    {"GeFCreateDirRec", nullptr, [] { return !GeFCreateDirRec(arguments->inner); }},
    {"GeFGetSize", nullptr, [] { return GeFGetSize(arguments->folder) == -1; }},
    {"CallCommand", nullptr, [] { return !CallCommand(12148); }},
    {"ProcessCoreMessages", [] { SpecialEventAdd(1000001, 1, 2); }, [] {
       host::ProcessCoreMessages();
       return true;
     }},
    {"StatusSetText", nullptr, [] {
       StatusSetText(arguments->status);
       return true;
     }},
    {"StatusSetBar", nullptr, [] {
       StatusSetBar(50);
       return true;
     }},
};

class OutOfMemoryGuardTest : public ::testing::TestWithParam<GuardedCall>
{
protected:
  void SetUp() override
  {
#ifdef VARKO_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer's operator new is not replaced";
#endif
    host::Reset();
    arguments = new Arguments;
    arguments->object = BaseObject::Alloc(Onull);
    ASSERT_NE(arguments->object, nullptr);
  }
  void TearDown() override
  {
    failAllocations = false;
    if (arguments)
      BaseObject::Free(arguments->object);
    delete arguments;
    arguments = nullptr;
    host::Reset();
  }
};

TEST_P(OutOfMemoryGuardTest, AnswersAsDocumentedWithTheHostsError)
{
  const GuardedCall& guarded = GetParam();
  bool reached = false;
  for (int attempt = 0; attempt < 1000 && !reached; ++attempt)
  {
    if (guarded.prepare)
      guarded.prepare();
    const Int64 errorsBefore = host::OutOfMemoryErrors();
    const long failedBefore = failedAllocations.load();
    bool answered = false;
    bool threw = false;
    failAllocations = true;
    try
    {
      answered = guarded.call();
    }
    catch (const std::bad_alloc&)
    {
      threw = true;
    }
    failAllocations = false;
    reached = failedAllocations.load() != failedBefore;
    if (!reached)
      continue;
    EXPECT_FALSE(threw) << "std::bad_alloc reached the caller";
    EXPECT_TRUE(answered) << "not the answer the call documents for a lack of memory";
    EXPECT_GT(host::OutOfMemoryErrors(), errorsBefore) << "no out-of-memory error";
  }
  EXPECT_TRUE(reached) << "the call never needed memory";
}

// ---- The state made when a plug-in starts ----

// A plug-in that starts and does nothing else.
Int32 QuietPlugin(Int32 action, void*, void*, void*)
{
  return action == C4DPL_INIT_SYS || action == C4DPL_MESSAGE || action == C4DPL_INIT ? 1 : 0;
}

// Exits 0 when the host's state that the plug-in's calls use (the queue of core messages, the
// record of the boxes shown, the status record) was made by the start: reaching it afterwards,
// while operator new fails, needs no memory. 1 when a state was made only on that first use.
void ReachStateAfterStart()
{
  if (!host::StartPlugin(&QuietPlugin, "/plugins/quiet"))
    std::_Exit(2);
  bool lacked = false;
  failAllocations = true;
  try
  {
    host::PendingCoreMessages();
    host::ShownBoxes();
    host::StatusEvents();
  }
  catch (const std::bad_alloc&)
  {
    lacked = true;
  }
  failAllocations = false;
  std::_Exit(lacked ? 1 : 0);
}

// In a process of its own (a death test run afresh), where nothing made that state before.
TEST(HostStateAtStartTest, ThePluginsCallsFindTheirStateMadeWhenThePluginStarted)
{
#ifdef VARKO_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer's operator new is not replaced";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ReachStateAfterStart(), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(HostCalls, OutOfMemoryGuardTest, ::testing::ValuesIn(CALLS),
                         [](const ::testing::TestParamInfo<GuardedCall>& info) { return std::string(info.param.name); });
}  // namespace

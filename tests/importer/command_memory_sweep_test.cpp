// Allocation sweep over the sort and clean commands of the plug-in's menu, run as the user
// runs them on selected objects: the host allocator fails from the k-th allocation of the
// command on, and then only at the k-th, for every k until the command no longer reaches that
// allocation. The rule every run keeps:
// - a run that answers true showed no box and left the document (and the console) as the run
//   without a failure did: the whole work is done;
// - a run that answers false showed the out-of-memory error box, and after the one undo of
//   its group (when it recorded one) the document is as it was;
// - the clean's console count is the number of nulls it removed;
// - no undo group stays open and no host block is left.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "host_testing.h"
#include "plugin_folder.h"

namespace
{
constexpr Int32 SORT_COMMAND_ID = 1027293;
constexpr Int32 CLEAN_COMMAND_ID = 1027292;
constexpr Int32 IDS_OUT_OF_MEMORY = 10005;
const std::string CLEAN_COUNT_LINE = "Removed empty Null Objects:   ";

// Trees are written one object per line, two blanks of indent per level:
//   <kind> <name> [*]
// kind: N null, P polygon object without points and polygons, G polygon object with a
// triangle; *: selected.
BaseObject* MakeObject(char kind)
{
  if (kind == 'N')
    return BaseObject::Alloc(Onull);
  if (kind == 'P')
    return BaseObject::Alloc(Opolygon);
  PolygonObject* triangle = PolygonObject::Alloc(3, 1);
  triangle->GetPointW()[1] = Vector(1, 0, 0);
  triangle->GetPointW()[2] = Vector(0, 1, 0);
  triangle->GetPolygonW()[0] = CPolygon(0, 1, 2);
  return triangle;
}

BaseDocument* BuildDocument(const char* tree)
{
  BaseDocument* document = BaseDocument::Alloc();
  std::vector<BaseObject*> path;  // the last object made at each depth
  std::istringstream lines(tree);
  std::string line;
  while (std::getline(lines, line))
  {
    const size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos)
      continue;
    std::istringstream words(line.substr(indent));
    std::string kind, name, selected;
    words >> kind >> name >> selected;
    BaseObject* object = MakeObject(kind[0]);
    object->SetName(String(name.c_str()));
    if (selected == "*")
      object->SetBit(BIT_ACTIVE);
    path.resize(indent / 2);
    BaseObject* parent = path.empty() ? nullptr : path.back();
    BaseObject* last = parent ? parent->GetDownLast() : document->GetFirstObject();
    while (!parent && last && last->GetNext())
      last = last->GetNext();
    document->InsertObject(object, parent, last);
    path.push_back(object);
  }
  return document;
}

Int32 CountNulls(const BaseObject* object)
{
  Int32 count = 0;
  for (; object; object = object->GetNext())
    count += (object->GetType() == Onull ? 1 : 0) + CountNulls(object->GetDown());
  return count;
}

// The count of the clean's console line; -1 when it printed none.
int CleanCount(const std::vector<std::string>& lines)
{
  for (const std::string& line : lines)
  {
    if (line.rfind(CLEAN_COUNT_LINE, 0) == 0)
      return std::stoi(line.substr(CLEAN_COUNT_LINE.size()));
  }
  return -1;
}

struct CommandCase
{
  const char* name;
  Int32 commandId;
  const char* tree;
  const char* done;  // TreeText of the document after the command ran without a failure
};

// Several selected siblings whose subtrees need sorting too, and an unselected sibling.
const CommandCase SORT_SIBLINGS{"sort_siblings", SORT_COMMAND_ID, R"(
N top
  N rest
  N c *
    N z
      N 2
      N 1
    N y
    N x
  N a *
    N q
    N p
  N b *
    N n
    N m
)",
                                "Onull \"top\"\n"
                                "  Onull \"rest\"\n"
                                "  Onull \"a\"\n"
                                "    Onull \"p\"\n"
                                "    Onull \"q\"\n"
                                "  Onull \"b\"\n"
                                "    Onull \"m\"\n"
                                "    Onull \"n\"\n"
                                "  Onull \"c\"\n"
                                "    Onull \"x\"\n"
                                "    Onull \"y\"\n"
                                "    Onull \"z\"\n"
                                "      Onull \"1\"\n"
                                "      Onull \"2\"\n"};

// Empty nulls and empty polygon objects, nested, selected and below the selection; a null
// that holds geometry and an unselected tree stay.
const CommandCase CLEAN_EMPTY_OBJECTS{"clean_empty_objects", CLEAN_COMMAND_ID, R"(
N first *
  N a
    N b
    P p1
  N holder
    G full
  P p2
P emptysel *
N second *
  N c
    P p3
N unselected
  N d
)",
                                      "Onull \"first\"\n"
                                      "  Onull \"holder\"\n"
                                      "    Opolygon \"full\" points=3 polys=1\n"
                                      "Onull \"unselected\"\n"
                                      "  Onull \"d\"\n"};

void PrintTo(const CommandCase& command, std::ostream* stream)
{
  *stream << command.name;
}

const CommandCase COMMAND_CASES[] = {SORT_SIBLINGS, CLEAN_EMPTY_OBJECTS};

enum class Injection { FromIndexOn, AtIndexOnly };

struct SweepCounts
{
  int runs = 0;
  int failed = 0;
  int succeeded = 0;
};

class CommandMemorySweepTest : public ::testing::TestWithParam<CommandCase>
{
protected:
  void SetUp() override
  {
    host::Reset();
    ASSERT_TRUE(host::StartPlugin(&c4d_main, plugin_.Path()));
    outOfMemoryText_ = GeLoadString(IDS_OUT_OF_MEMORY).ToUtf8();
    ASSERT_FALSE(outOfMemoryText_.empty());
  }

  void TearDown() override
  {
    host::ClearAllocationFailure();
    host::Reset();
  }

  static bool RunCommand(BaseDocument* document)
  {
    BasePlugin* plugin = FindPlugin(GetParam().commandId, PLUGINTYPE::COMMAND);
    return plugin && plugin->GetCommandData()->Execute(document, nullptr);
  }

  // The run without a failure: the document and console to expect from a success, and how
  // many allocations the command asks for.
  void CleanRun(std::string& doneDocument, std::vector<std::string>& doneConsole, Int64& allocations)
  {
    BaseDocument* document = BuildDocument(GetParam().tree);
    host::ClearConsole();
    const Int64 before = host::AllocationRequests();
    ASSERT_TRUE(RunCommand(document));
    allocations = host::AllocationRequests() - before;
    EXPECT_EQ(host::TreeText(document), GetParam().done);
    EXPECT_TRUE(host::ShownBoxes().empty());
    doneDocument = host::DocumentToJson(document);
    doneConsole = host::ConsoleLines();
    BaseDocument::Free(document);
  }

  // One run with the injected failure at index k; answers whether the command succeeded.
  bool FaultyRun(Int64 k, Injection injection, const std::string& doneDocument,
                 const std::vector<std::string>& doneConsole, SweepCounts& counts)
  {
    const std::string where = (injection == Injection::FromIndexOn ? "from " : "at ") + std::to_string(k);
    const Int64 blocksBefore = host::LiveAllocations();
    BaseDocument* document = BuildDocument(GetParam().tree);
    const std::string before = host::DocumentToJson(document);
    const Int32 nullsBefore = CountNulls(document->GetFirstObject());
    const size_t boxesBefore = host::ShownBoxes().size();
    host::ClearConsole();

    if (injection == Injection::FromIndexOn)
      host::FailAllocationsAfter(k);
    else
      host::FailOneAllocationAfter(k);
    const bool succeeded = RunCommand(document);
    host::ClearAllocationFailure();
    ++counts.runs;

    EXPECT_FALSE(document->IsUndoGroupOpen()) << where;
    const int reported = CleanCount(host::ConsoleLines());
    if (reported >= 0)
    {
      EXPECT_EQ(reported, nullsBefore - CountNulls(document->GetFirstObject())) << where << ": the count is not what went";
    }
    if (succeeded)
    {
      ++counts.succeeded;
      EXPECT_EQ(host::ShownBoxes().size(), boxesBefore) << where << ": a box shown, yet the command succeeded";
      EXPECT_EQ(host::DocumentToJson(document), doneDocument) << where << ": a success that left work undone";
      EXPECT_EQ(host::ConsoleLines(), doneConsole) << where;
    }
    else
    {
      ++counts.failed;
      EXPECT_GT(host::ShownBoxes().size(), boxesBefore) << where << ": a failure not shown";
      for (size_t i = boxesBefore; i < host::ShownBoxes().size(); ++i)
      {
        EXPECT_EQ(host::ShownBoxes()[i].text, outOfMemoryText_) << where;
        EXPECT_EQ(host::ShownBoxes()[i].flags, GEMB::ICONSTOP) << where;
      }
      if (document->GetUndoGroupCount() > 0)
      {
        EXPECT_TRUE(document->DoUndo()) << where;
      }
      EXPECT_EQ(host::DocumentToJson(document), before) << where << ": the undo left the document changed";
    }
    BaseDocument::Free(document);
    EXPECT_EQ(host::LiveAllocations(), blocksBefore) << where << ": host blocks left";
    return succeeded;
  }

  void Sweep(Injection injection)
  {
    std::string doneDocument;
    std::vector<std::string> doneConsole;
    Int64 allocations = 0;
    CleanRun(doneDocument, doneConsole, allocations);
    ASSERT_GT(allocations, 0);
    SweepCounts counts;
    // At k = allocations the command never reaches the failure: that run must succeed.
    bool lastSucceeded = false;
    for (Int64 k = 0; k <= allocations && !HasFailure(); ++k)
      lastSucceeded = FaultyRun(k, injection, doneDocument, doneConsole, counts);
    if (!HasFailure())
    {
      EXPECT_TRUE(lastSucceeded);
      EXPECT_GT(counts.failed, 0);
    }
    std::printf("[ sweep    ] %s %s: %lld allocations, %d runs, %d failed, %d succeeded\n", GetParam().name,
                injection == Injection::FromIndexOn ? "from k on" : "at k only", static_cast<long long>(allocations),
                counts.runs, counts.failed, counts.succeeded);
  }

  PluginFolder plugin_;
  std::string outOfMemoryText_;
};

TEST_P(CommandMemorySweepTest, FailingFromEveryIndexOn)
{
  Sweep(Injection::FromIndexOn);
}

TEST_P(CommandMemorySweepTest, FailingAtEveryIndexOnly)
{
  Sweep(Injection::AtIndexOnly);
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandMemorySweepTest, ::testing::ValuesIn(COMMAND_CASES),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });
}  // namespace

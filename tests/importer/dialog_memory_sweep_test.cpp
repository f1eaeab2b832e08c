// Allocation sweep over the dialogs of an import: every allocation from the start of the
// import command until past the instance dialog's showing fails in turn, only there and from
// there on, with undo on and off. The scene has a library part and the options take the
// instances, so both the options dialog and the instance dialog open.
//
// The rule every run keeps. With O the options dialog's first allocation (the dialog object)
// and SO the first allocation after it was shown, and I and SI the same for the instance
// dialog:
// - no run ends with 14001: no script cancels, so no user cancelled;
// - a failure in [O, SO) (the dialog object, its pictures, its selection, its window, its
//   gadgets, its values) ends the import with 10002, and one in [I, SI) with 10003; failing
//   only there, an allocation the dialog can do without (a picture of its header) lets the
//   import end as the clean run;
// - no failure outside [O, SO) ends with 10002, none outside [I, SI) with 10003; failing only
//   there, a failure before O ends with the reader's -7 or the build's 10005, or as the clean
//   run (a part the import lives without);
// - failing from k on, every run fails, with 10002 for every k in [O, SO) and 10003 for every
//   k in [I, SI);
// - a failed run shows one message box and leaves the document as it was (after the one undo
//   of its group when undo is on), no undo group open and no host block behind.
// O and I are counted by runs that choose the options or the library parts in place of the
// dialog; SO and SI by the clean run, at the moment each dialog is shown.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "VARKO_import_c4d_Controller.h"
#include "VARKO_import_c4d_Ids.h"
#include "import_sweep_fixture.h"
#include "varko_writer.h"

namespace
{
namespace vf = varko_fixture;
using import_sweep::Injection;

// The message of the reader's -7.
constexpr Int32 READER_OUT_OF_MEMORY = 10806;

// Where each dialog's allocations lie among the import's: [first, shown).
struct DialogSpan
{
  Int64 first = -1;
  Int64 shown = -1;
  bool Holds(Int64 k) const { return k >= first && k < shown; }
};

// Outcomes of the runs of one sweep.
struct SweepCounts
{
  int runs = 0;
  int asClean = 0;
  std::map<Int32, int> results;  // string id of a failed run's message -> runs
};

class DialogMemorySweepTest : public import_sweep::ImportSweepFixture, public ::testing::WithParamInterface<bool>
{
protected:
  void SetUp() override
  {
    vf::SampleSize size;
    size.materials = 2;
    size.textures = 1;
    size.elements = 4;
    size.polysPerElement = 2;
    size.libraryParts = 1;
    size.lights = 1;
    size.cameras = 1;
    StartWithScene(vf::MakeSampleScene(size));
    StoreOptions(GetParam(), true);
  }

  // The clean run: the document to expect from a success, and when each dialog was shown.
  void CleanRun(std::string& cleanDocument, DialogSpan& options, DialogSpan& instances)
  {
    BaseDocument* document = UsersDocument();
    const Int64 start = host::AllocationRequests();
    for (const char* dialog : {"options", "instances"})
    {
      DialogSpan& span = std::string(dialog) == "options" ? options : instances;
      host::ScriptDialogStep(host::DialogStep::Inspect(
          dialog, [&span, start](GeDialog&) { span.shown = host::AllocationRequests() - start; }));
    }
    ASSERT_TRUE(RunImport(document));
    ASSERT_GT(options.shown, 0);
    ASSERT_GT(instances.shown, options.shown) << "the scene's library part opens the instance dialog";
    cleanDocument = host::DocumentToJson(document);
    KillDocument(document);
  }

  // The allocations of an import before the dialog is made: a controller run like the
  // command's that chooses in place of that dialog, and counts when it is asked.
  Int64 AllocationsBeforeDialog(bool instanceDialog)
  {
    BaseDocument* document = UsersDocument();
    host::ScriptFileSelect(scenePath_);
    const Int64 start = host::AllocationRequests();
    Int64 before = -1;
    {
      cController controller;
      if (instanceDialog)
        controller.instanceChooser = [&](cMemory&) {
          before = host::AllocationRequests() - start;
          return false;
        };
      else
        controller.optionsChooser = [&](cParameters&, cLoader&) {
          before = host::AllocationRequests() - start;
          return false;
        };
      controller.RunImport(document, false, Filename());
    }
    KillDocument(document);
    return before;
  }

  // One run with the failure injected at k; checks what every run keeps and returns the
  // string id of its message (0 for a success).
  Int32 SweepRun(Int64 k, Injection injection, const std::string& cleanDocument, SweepCounts& counts)
  {
    const std::string where = std::string(GetParam() ? "undo on" : "undo off") +
                              (injection == Injection::FromIndexOn ? " from " : " at ") + std::to_string(k);
    const import_sweep::RunOutcome outcome = FaultyRun(k, injection, GetParam(), cleanDocument, where);
    ++counts.runs;
    Int32 result = 0;
    if (outcome.succeeded)
      ++counts.asClean;
    else
    {
      result = ResultShown(outcome.message);
      ++counts.results[result];
    }
    EXPECT_NE(result, IMPORTRESULT::CANCELLED) << where << ": a lack of memory reported as the user's cancel";
    return result;
  }

  // The string id of the message a failed run showed.
  static Int32 ResultShown(const std::string& text)
  {
    if (text.empty())
      return -1;
    for (const auto& [first, last] : {std::pair{10000, 10099}, std::pair{10800, 10812}, std::pair{14000, 14001}})
    {
      for (Int32 id = first; id <= last; ++id)
      {
        if (text == GeLoadString(id).ToUtf8())
          return id;
      }
    }
    ADD_FAILURE() << "a message the plug-in has no string of: " << text;
    return -1;
  }

  // The rule of the file's head for one run: the string id of its message (0: a success).
  static bool Allowed(Int64 k, Injection injection, const DialogSpan& options, const DialogSpan& instances,
                      Int32 result)
  {
    if (injection == Injection::FromIndexOn)
    {
      if (options.Holds(k))
        return result == IMPORTRESULT::OPTIONS_DIALOG_ALLOC;
      if (instances.Holds(k))
        return result == IMPORTRESULT::INSTANCE_DIALOG_ALLOC;
      // Before a dialog the import may go on to it and fail there; past it, it never does.
      if (k < options.first)
        return result != 0;
      if (k < instances.first)
        return result != 0 && result != IMPORTRESULT::OPTIONS_DIALOG_ALLOC;
      return result != IMPORTRESULT::OPTIONS_DIALOG_ALLOC && result != IMPORTRESULT::INSTANCE_DIALOG_ALLOC;
    }
    // The dialog object is each span's first allocation, and the import cannot do without it.
    if (k == options.first)
      return result == IMPORTRESULT::OPTIONS_DIALOG_ALLOC;
    if (k == instances.first)
      return result == IMPORTRESULT::INSTANCE_DIALOG_ALLOC;
    if (options.Holds(k))
      return result == 0 || result == IMPORTRESULT::OPTIONS_DIALOG_ALLOC;
    if (instances.Holds(k))
      return result == 0 || result == IMPORTRESULT::INSTANCE_DIALOG_ALLOC;
    if (k < options.first)
      return result == 0 || result == READER_OUT_OF_MEMORY || result == IMPORTRESULT::BUILD_OUT_OF_MEMORY;
    return result != IMPORTRESULT::OPTIONS_DIALOG_ALLOC && result != IMPORTRESULT::INSTANCE_DIALOG_ALLOC;
  }

  void Sweep(Injection injection)
  {
    std::string cleanDocument;
    DialogSpan options;
    DialogSpan instances;
    // The first import of a host makes a few allocations once, which later imports reuse:
    // the counted clean run is the second.
    CleanRun(cleanDocument, options, instances);
    CleanRun(cleanDocument, options, instances);
    options.first = AllocationsBeforeDialog(false);
    instances.first = AllocationsBeforeDialog(true);
    ASSERT_GT(options.first, 0);
    ASSERT_LT(options.first, options.shown);
    ASSERT_GT(instances.first, options.shown);
    ASSERT_LT(instances.first, instances.shown);

    SweepCounts counts;
    const Int64 last = instances.shown + 8;  // a few past the instance dialog's answer
    for (Int64 k = 0; k <= last && !HasFailure(); ++k)
    {
      const std::string where = (injection == Injection::FromIndexOn ? "from " : "at ") + std::to_string(k);
      const Int32 result = SweepRun(k, injection, cleanDocument, counts);
      EXPECT_TRUE(Allowed(k, injection, options, instances, result)) << where << ": ended with " << result;
    }
    std::printf("[ sweep    ] undo %s %s: options dialog allocations %lld..%lld, instance dialog %lld..%lld; %d runs, "
                "%d as the clean run\n",
                GetParam() ? "on" : "off", import_sweep::InjectionName(injection),
                static_cast<long long>(options.first), static_cast<long long>(options.shown - 1),
                static_cast<long long>(instances.first), static_cast<long long>(instances.shown - 1), counts.runs,
                counts.asClean);
    for (const auto& [result, runs] : counts.results)
      std::printf("[ sweep    ]   %5d x %d %s\n", runs, result, GeLoadString(result).ToUtf8().c_str());
    EXPECT_GT(counts.results[IMPORTRESULT::OPTIONS_DIALOG_ALLOC], 1);
    EXPECT_GT(counts.results[IMPORTRESULT::INSTANCE_DIALOG_ALLOC], 1);
  }
};

TEST_P(DialogMemorySweepTest, FailingFromEveryIndexOnNeverReportsACancel)
{
  Sweep(Injection::FromIndexOn);
}

TEST_P(DialogMemorySweepTest, FailingAtEveryIndexOnlyNeverReportsACancel)
{
  Sweep(Injection::AtIndexOnly);
}

INSTANTIATE_TEST_SUITE_P(Undo, DialogMemorySweepTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });
}  // namespace

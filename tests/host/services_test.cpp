// Host services of the stand-in: console, string resources, message boxes, file selector,
// keyboard input, status bar, world containers and the preferences file, undo recording,
// dialog gadgets, gradient and spline data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

#include "c4d.h"
#include "fresh_host.h"
#include "host_testing.h"

namespace fs = std::filesystem;

namespace
{
class ServicesTest : public FreshHost
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps two test processes apart and the test name keeps tests apart. The
    // remove_all clears anything a crashed earlier run left behind, so each test starts with an
    // empty folder.
    folder_ = fs::temp_directory_path() / ("c4dhost_" + std::to_string(::getpid()) + "_" + test->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override
  {
    // The folder is removed before the base teardown, the reverse of the order SetUp used.
    fs::remove_all(folder_);
    FreshHost::TearDown();
  }

  // The name may hold subfolders, such as "res/strings_en-US/c4d_strings.str". It is joined under
  // the per-test folder.
  std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }

  void WriteFile(const std::string& name, const std::string& content) const
  {
    // Parent folders are created first, so WriteFile accepts nested names without the caller
    // making them.
    fs::create_directories(fs::path(PathOf(name)).parent_path());
    // Binary mode writes "\r\n" and raw bytes unchanged, which the string table test depends on.
    std::ofstream(PathOf(name), std::ios::binary) << content;
  }

  std::string ReadFile(const std::string& name) const
  {
    // Reads the whole file as raw bytes, so a comparison of two reads catches any change to the
    // file.
    std::ifstream stream(PathOf(name), std::ios::binary);
    std::stringstream content;
    content << stream.rdbuf();
    return content.str();
  }

  fs::path folder_;
};

// ---- Console ----

TEST_F(ServicesTest, ConsoleRecordsEveryLineAsGivenAndEchoes)
{
  // A temporary file lets the test read back exactly what the echo wrote.
  std::FILE* echo = std::tmpfile();
  ASSERT_NE(echo, nullptr);
  host::EchoConsoleTo(echo);

  ApplicationOutputText(TARGETAUDIENCE::ALL, WRITEMETA::DEFAULT, "plain \xC3\xA4 line");
  ApplicationOutputString(TARGETAUDIENCE::ALL, WRITEMETA::DEFAULT, String("first\nsecond"));
  // NONEWLINE holds "joined " so the next call ends the same line, giving the single entry "joined
  // text". A null text still records one empty line.
  ApplicationOutputText(TARGETAUDIENCE::ALL, WRITEMETA::NONEWLINE, "joined ");
  ApplicationOutputText(TARGETAUDIENCE::ALL, WRITEMETA::DEFAULT, "text");
  ApplicationOutputText(TARGETAUDIENCE::ALL, WRITEMETA::DEFAULT, nullptr);

  const std::vector<std::string> expected = {"plain \xC3\xA4 line", "first\nsecond", "joined text", ""};
  EXPECT_EQ(host::ConsoleLines(), expected);

  std::rewind(echo);
  char buffer[256] = {};
  const size_t read = std::fread(buffer, 1, sizeof(buffer) - 1, echo);
  // The echo writes each recorded line plus one newline. The embedded newline therefore shows as
  // two echoed lines, and the empty line shows as a bare "\n".
  EXPECT_EQ(std::string(buffer, read), "plain \xC3\xA4 line\nfirst\nsecond\njoined text\n\n");

  // Not keeping: the line is still echoed; Reset keeps lines again.
  host::ClearConsole();
  EXPECT_TRUE(host::ConsoleLines().empty());
  host::KeepConsoleLines(false);
  ApplicationOutputText(TARGETAUDIENCE::ALL, WRITEMETA::DEFAULT, "echoed only");
  EXPECT_TRUE(host::ConsoleLines().empty());
  std::fseek(echo, 0, SEEK_END);
  // The file grew by exactly the echoed text, so echoing kept working while keeping lines was off.
  EXPECT_EQ(std::ftell(echo), long(read + std::strlen("echoed only\n")));
  // The echo target is detached before fclose, so later output never writes to a closed FILE.
  host::EchoConsoleTo(nullptr);
  std::fclose(echo);
  // Reset turns keeping lines back on, which the "kept" line then shows.
  host::Reset();
  ApplicationOutputText(TARGETAUDIENCE::ALL, WRITEMETA::DEFAULT, "kept");
  EXPECT_EQ(host::ConsoleLines(), std::vector<std::string>{"kept"});
}

// ---- String resources ----

TEST_F(ServicesTest, StringTableParsesEntriesEscapesAndSkipsMalformedLines)
{
  WriteFile("res/strings_en-US/c4d_strings.str",
            "\xEF\xBB\xBF// plug-in strings\n"
            "\n"
            "10807 \"Import cancelled\"\n"
            "  14000\t\"Stop the \\\"import\\\"?\"  \r\n"
            "14001 \"back\\\\slash\\nnext line\"\n"
            "14002 \"\xC3\xBC" "ber\"\n"
            "14003 \"\"\n"
            "20 \"first\"\n"
            "20 \"second\"\n"
            "30 missing quotes\n"
            "31 \"unterminated\n"
            "32 \"unknown \\t escape\"\n"
            "33 \"trailing\" junk\n"
            "34\"no blank\"\n"
            "-35 \"negative\"\n"
            "99999999999 \"too large\"\n"
            "\"no id\"\n"
            "36 \"last line without line end\"");
  // GeResourceInit gets the res folder, and the table is looked up below it in strings_en-US.
  ASSERT_TRUE(GeResourceInit(Filename(String(PathOf("res")))));

  // A repeated id keeps the last text (20 gives "second"). An unknown escape, junk after the
  // closing quote, a missing blank before the quote, a minus sign, a missing quote or an oversized
  // id drops that line only. Id 36 still loads without a final line end, and an id never given
  // (12345) reads empty.
  const std::pair<Int32, std::string> expected[] = {
      {10807, "Import cancelled"},
      {14000, "Stop the \"import\"?"},
      {14001, "back\\slash\nnext line"},
      {14002, "\xC3\xBC" "ber"},
      {14003, ""},
      {20, "second"},
      {30, ""},
      {31, ""},
      {32, ""},
      {33, ""},
      {34, ""},
      {35, ""},
      {36, "last line without line end"},
      {12345, ""},
  };
  for (const auto& [id, text] : expected)
    EXPECT_EQ(GeLoadString(id).ToUtf8(), text) << "id " << id;

  // Hiding makes a loaded id read empty. SetStringResource adds an id the file never had.
  host::HideStringResource(10807);
  EXPECT_TRUE(GeLoadString(10807).IsEmpty());
  host::SetStringResource(777, "set by a test");
  EXPECT_EQ(GeLoadString(777).ToUtf8(), "set by a test");
}

TEST_F(ServicesTest, MissingStringFileFailsAndLeavesAnEmptyTable)
{
  host::SetStringResource(1, "before");
  // A failed init also drops entries set earlier, so no stale string survives a missing file.
  EXPECT_FALSE(GeResourceInit(Filename(String(PathOf("no_res")))));
  EXPECT_TRUE(GeLoadString(1).IsEmpty());
}

TEST_F(ServicesTest, PathsAreEmptyUntilSet)
{
  EXPECT_TRUE(GeGetPluginPath().IsEmpty());
  EXPECT_TRUE(GeGetC4DPath(9).IsEmpty());
  host::SetPluginPath("/plugins/varko");
  host::SetC4DPath(9, "/tmp/c4d");
  EXPECT_EQ(GeGetPluginPath().GetString().ToUtf8(), "/plugins/varko");
  EXPECT_EQ(GeGetC4DPath(9).GetString().ToUtf8(), "/tmp/c4d");
  // Only the id that was set gets a path; id 1 stays empty.
  EXPECT_TRUE(GeGetC4DPath(1).IsEmpty());
}

// ---- Message boxes and the file selector ----

TEST_F(ServicesTest, UnscriptedBoxesAnswerTheirFirstButton)
{
  // With nothing scripted, the answer is the first button of the button set. Icon and MULTILINE
  // flags do not change it.
  const std::pair<GEMB, GEMB_R> cases[] = {
      {GEMB::OK | GEMB::ICONSTOP, GEMB_R::V_OK},
      {GEMB::OKCANCEL, GEMB_R::V_OK},
      {GEMB::ABORTRETRYIGNORE, GEMB_R::V_ABORT},
      {GEMB::YESNOCANCEL | GEMB::MULTILINE, GEMB_R::V_YES},
      {GEMB::YESNO | GEMB::ICONQUESTION, GEMB_R::V_YES},
      {GEMB::RETRYCANCEL | GEMB::ICONEXCLAMATION, GEMB_R::V_RETRY},
  };
  for (const auto& [flags, answer] : cases)
    EXPECT_EQ(GeOutString("box", flags), answer) << "flags " << Int32(flags);
}

TEST_F(ServicesTest, ScriptedBoxAnswersAreUsedInOrderThenTheDefault)
{
  // Scripted answers form a queue used one per box, whatever the box's buttons. Once it is empty,
  // the first-button default applies again.
  host::ScriptBoxAnswer(GEMB_R::V_NO);
  host::ScriptBoxAnswer(GEMB_R::V_CANCEL);
  const GEMB question = GEMB::YESNO | GEMB::ICONQUESTION;
  EXPECT_EQ(GeOutString("Stop?", question), GEMB_R::V_NO);
  EXPECT_EQ(GeOutString(String("\xC3\xA4rger"), GEMB::OKCANCEL), GEMB_R::V_CANCEL);
  EXPECT_EQ(GeOutString("Stop again?", question), GEMB_R::V_YES);

  // Every box is recorded with its text, flags and the answer given, default answers included.
  const auto& shown = host::ShownBoxes();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text, "Stop?");
  EXPECT_EQ(shown[0].flags, question);
  EXPECT_EQ(shown[0].answer, GEMB_R::V_NO);
  EXPECT_EQ(shown[1].text, "\xC3\xA4rger");
  EXPECT_EQ(shown[2].answer, GEMB_R::V_YES);
}

TEST_F(ServicesTest, FileSelectTakesScriptedAnswersAndCancelsOtherwise)
{
  // The answers form a queue. std::nullopt scripts a cancel.
  host::ScriptFileSelect(std::string("/scenes/house.vrk"));
  host::ScriptFileSelect(std::nullopt);

  Filename name("unchanged.vrk");
  EXPECT_TRUE(name.FileSelect(FILESELECTTYPE::SCENES, FILESELECT::LOAD, "Open scene"));
  EXPECT_EQ(name.GetString().ToUtf8(), "/scenes/house.vrk");
  // A cancel returns false and leaves the Filename unchanged.
  EXPECT_FALSE(name.FileSelect(FILESELECTTYPE::SCENES, FILESELECT::LOAD, "Scripted cancel"));
  EXPECT_EQ(name.GetString().ToUtf8(), "/scenes/house.vrk");
  // With the queue empty, the selector cancels.
  EXPECT_FALSE(name.FileSelect(FILESELECTTYPE::IMAGES, FILESELECT::SAVE, "No script"));
  EXPECT_EQ(name.GetString().ToUtf8(), "/scenes/house.vrk");

  // Cancelled selections are recorded too, with their title, type and flags.
  const auto& shown = host::ShownFileSelects();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].title, "Open scene");
  EXPECT_EQ(shown[0].type, FILESELECTTYPE::SCENES);
  EXPECT_EQ(shown[0].flags, FILESELECT::LOAD);
  EXPECT_EQ(shown[2].type, FILESELECTTYPE::IMAGES);
  EXPECT_EQ(shown[2].flags, FILESELECT::SAVE);
}

// ---- Keyboard input ----

TEST_F(ServicesTest, InputEventsAreTakenOffTheQueuePerDevice)
{
  // A device id other than the keyboard, used to show that queues are taken per device.
  const Int32 mouse = FourCC('m', 'o', 'u', 's');
  host::PushInputEvent(mouse, 1);
  host::PushInputEvent(BFM_INPUT_KEYBOARD, KEY_ESC);
  host::PushInputEvent(BFM_INPUT_KEYBOARD, 'A');
  EXPECT_EQ(host::PendingInputEvents(), 3);

  BaseContainer event;
  event.SetInt32(5, 5);  // stale content is dropped
  // Takes the first queued event for the keyboard, skipping the mouse event ahead of it. The
  // container is filled with the channel and the device.
  ASSERT_TRUE(GetInputEvent(BFM_INPUT_KEYBOARD, event));
  EXPECT_EQ(event.GetInt32(BFM_INPUT_CHANNEL), KEY_ESC);
  EXPECT_EQ(event.GetInt32(BFM_INPUT_DEVICE), BFM_INPUT_KEYBOARD);
  // Entry 5 is gone, so the container is cleared before it is filled.
  EXPECT_EQ(event.GetDataPointer(5), nullptr);

  ASSERT_TRUE(GetInputEvent(BFM_INPUT_KEYBOARD, event));
  EXPECT_EQ(event.GetInt32(BFM_INPUT_CHANNEL), 'A');

  BaseContainer none;
  // With no keyboard event left, the call returns false and leaves the container empty.
  EXPECT_FALSE(GetInputEvent(BFM_INPUT_KEYBOARD, none));
  EXPECT_EQ(none.GetCount(), 0);
  EXPECT_EQ(host::PendingInputEvents(), 1);  // the other device's event stays queued
  // The mouse event is still taken in its turn once its own device is asked for.
  ASSERT_TRUE(GetInputEvent(mouse, none));
  EXPECT_EQ(host::PendingInputEvents(), 0);
}

// ---- Status bar, events, threads, mouse pointer, timer ----

TEST_F(ServicesTest, StatusEventsAndPointerAreRecorded)
{
  // Reads 0 until GeShowMouse is called.
  EXPECT_EQ(host::LastMousePointer(), 0);
  // The listener hears each change as it happens, after it was recorded.
  std::vector<std::string> heard;
  // Each heard entry is kind:percent:text:count, where count is the number of recorded events at
  // call time. A count equal to the event's position shows that recording comes before
  // notification.
  host::SetStatusListener([&heard](const host::StatusEvent& event) {
    heard.push_back(std::to_string(int(event.kind)) + ":" + std::to_string(event.percent) + ":" + event.text +
                    ":" + std::to_string(host::StatusEvents().size()));
  });
  StatusSetText("Building");
  EXPECT_EQ(heard, std::vector<std::string>{"1:0:Building:1"});
  StatusSetBar(33);
  StatusSetSpin();
  StatusClear();
  EventAdd();
  EventAdd();
  StopAllThreads();
  GeShowMouse(MOUSE_BUSY);
  GeShowMouse(MOUSE_NORMAL);

  const auto& events = host::StatusEvents();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, host::StatusEvent::Text);
  EXPECT_EQ(events[0].text, "Building");
  EXPECT_EQ(events[1].kind, host::StatusEvent::Bar);
  EXPECT_EQ(events[1].percent, 33);
  EXPECT_EQ(events[2].kind, host::StatusEvent::Spin);
  EXPECT_EQ(events[3].kind, host::StatusEvent::Clear);
  // By this trace the kinds are Bar 0, Text 1, Spin 2 and Clear 3, and percent stays 0 for events
  // that are not bars. EventAdd, StopAllThreads and GeShowMouse add no status events, since only
  // four are recorded.
  EXPECT_EQ(heard, (std::vector<std::string>{"1:0:Building:1", "0:33::2", "2:0::3", "3:0::4"}));
  // An empty listener removes the listener. The bar of 34 is then recorded but not heard.
  host::SetStatusListener({});
  StatusSetBar(34);
  EXPECT_EQ(heard.size(), 4u);
  EXPECT_EQ(host::EventAddCount(), 2);
  EXPECT_EQ(host::StopAllThreadsCount(), 1);
  EXPECT_EQ(host::LastMousePointer(), MOUSE_NORMAL);

  // The timer is checked only as non-negative and non-decreasing between two reads.
  const Int32 first = GeGetTimer();
  EXPECT_GE(first, 0);
  EXPECT_GE(GeGetTimer(), first);
}

TEST_F(ServicesTest, ResetClearsEveryRecordAndScript)
{
  ApplicationOutputText(TARGETAUDIENCE::ALL, WRITEMETA::DEFAULT, "line");
  // The first scripted answer is used by the box below. The second stays queued, so Reset must
  // remove it.
  host::ScriptBoxAnswer(GEMB_R::V_NO);
  GeOutString("box", GEMB::OK);
  host::ScriptBoxAnswer(GEMB_R::V_NO);
  host::ScriptFileSelect(std::string("/x"));
  host::PushInputEvent(BFM_INPUT_KEYBOARD, KEY_ESC);
  int heard = 0;
  host::SetStatusListener([&heard](const host::StatusEvent&) { ++heard; });
  StatusSetBar(1);
  EventAdd();
  StopAllThreads();
  GeShowMouse(MOUSE_BUSY);
  host::SetStringResource(1, "one");
  host::HideStringResource(2);
  host::SetPluginPath("/p");
  host::SetC4DPath(9, "/t");
  SetWorldPluginData(1027288, BaseContainer());

  host::Reset();

  EXPECT_TRUE(host::ConsoleLines().empty());
  EXPECT_TRUE(host::ShownBoxes().empty());
  // YESNO with an empty queue answers YES. The leftover scripted NO would have given V_NO.
  EXPECT_EQ(GeOutString("box", GEMB::YESNO), GEMB_R::V_YES);  // the scripted answer is gone
  Filename name;
  EXPECT_FALSE(name.FileSelect(FILESELECTTYPE::SCENES, FILESELECT::LOAD, "t"));
  EXPECT_EQ(host::PendingInputEvents(), 0);
  EXPECT_TRUE(host::StatusEvents().empty());
  StatusSetBar(2);
  // heard is 1 from StatusSetBar(1) before Reset, and the bar after Reset reaches no listener.
  EXPECT_EQ(heard, 1) << "the listener was removed";
  EXPECT_EQ(host::EventAddCount(), 0);
  EXPECT_EQ(host::StopAllThreadsCount(), 0);
  EXPECT_EQ(host::LastMousePointer(), 0);
  EXPECT_TRUE(GeLoadString(1).IsEmpty());
  // Reset also clears hidden ids, so setting id 2 now shows its text.
  host::SetStringResource(2, "two");
  EXPECT_EQ(GeLoadString(2).ToUtf8(), "two");  // no longer hidden
  EXPECT_TRUE(GeGetPluginPath().IsEmpty());
  EXPECT_TRUE(GeGetC4DPath(9).IsEmpty());
  EXPECT_EQ(GetWorldPluginData(1027288), nullptr);
}

// ---- World containers ----

TEST_F(ServicesTest, WorldDataIsLiveAndSetEitherReplacesOrMerges)
{
  EXPECT_EQ(GetWorldPluginData(1027288), nullptr);

  BaseContainer stored;
  stored.SetInt32(1006, 1);
  stored.SetInt32(1007, 1002);
  // A last argument of false replaces the whole stored container.
  ASSERT_TRUE(SetWorldPluginData(1027288, stored, false));
  BaseContainer* live = GetWorldPluginData(1027288);
  ASSERT_NE(live, nullptr);
  // GetWorldPluginData returns the stored container itself rather than a copy, so writes through
  // it persist.
  live->SetInt32(1008, 1003);  // changes through the pointer are kept
  // Storing a container for another id does not move this one; the pointer stays the same.
  SetWorldPluginData(1027287, BaseContainer());
  ASSERT_EQ(GetWorldPluginData(1027288), live);
  EXPECT_EQ(GetWorldPluginData(1027288)->GetInt32(1008), 1003);

  BaseContainer update;
  update.SetInt32(1006, 2);
  update.SetString(11401, "preset");
  // Merging overwrites the entries with the same ids in place, appends new ids and keeps all other
  // entries.
  ASSERT_TRUE(SetWorldPluginData(1027288, update, true));
  ASSERT_EQ(GetWorldPluginData(1027288), live);
  EXPECT_EQ(live->GetInt32(1006), 2);      // merged entry replaced
  EXPECT_EQ(live->GetInt32(1007), 1002);   // untouched entries stay
  EXPECT_EQ(live->GetInt32(1008), 1003);
  EXPECT_EQ(live->GetString(11401).ToUtf8(), "preset");
  EXPECT_EQ(live->GetIndexId(0), 1006);    // and keep their place

  // Replacing leaves exactly the update's entries, dropping 1007 and 1008, while the pointer stays
  // the same.
  ASSERT_TRUE(SetWorldPluginData(1027288, update, false));
  ASSERT_EQ(GetWorldPluginData(1027288), live);
  EXPECT_EQ(*live, update);

  // Passing the stored container back in is safe in both modes.
  ASSERT_TRUE(SetWorldPluginData(1027288, *live, true));
  // Here source and destination are the same container, in both modes.
  ASSERT_TRUE(SetWorldPluginData(1027288, *live, false));
  EXPECT_EQ(*live, update);
}

// ---- Preferences file ----

// Every value kind a world container can hold, with values that lose precision or
// characters when stored carelessly.
BaseContainer EveryValueKind()
{
  // Holds integer extremes, doubles that need every digit, a denormal, the largest double,
  // negative zero, infinity, NaN, strings with quotes, escapes and non-ASCII bytes, an empty
  // string and an empty GeData. It also holds a gradient, a spline and containers nested two
  // levels deep.
  BaseContainer bc(1027288);
  bc.SetBool(12407, true);
  bc.SetInt32(12409, LIMIT_MIN_INT32);
  bc.SetInt64(5, std::numeric_limits<Int64>::max());
  bc.SetInt64(6, std::numeric_limits<Int64>::min());
  bc.SetFloat(12371, 0.5235987755982988);
  bc.SetFloat(12513, 0.0017453292519943296);
  bc.SetFloat(7, 0.1);
  bc.SetFloat(8, std::numeric_limits<Float>::denorm_min());
  bc.SetFloat(9, std::numeric_limits<Float>::max());
  bc.SetFloat(10, -0.0);
  bc.SetFloat(11, std::numeric_limits<Float>::infinity());
  bc.SetFloat(12, std::numeric_limits<Float>::quiet_NaN());
  bc.SetFloat(13, 9.999999974752427e-7);
  bc.SetVector(14, Vector(1.0 / 3.0, -2e-308, 1e308));
  bc.SetString(11401, String("Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x8F\xA0 \"quoted\"\\\n\ttab"));
  bc.SetString(15, String());
  bc.SetFilename(12205, Filename("tex/\xC3\xBC"));
  bc.SetData(16, GeData());

  // Two knots differ only in position, so their order and every field must survive the round trip.
  Gradient gradient;
  gradient.SetMode(GRADIENTMODE_COLORALPHA);
  gradient.SetInterpolation(3);
  GradientKnot knot;
  knot.col = Vector(0.1, 0.2, 0.3);
  knot.brightness = 0.7;
  knot.pos = 1.0 / 7.0;
  knot.bias = 0.45;
  knot.index = 4;
  knot.interpolation = 2;
  gradient.InsertKnot(knot);
  knot.pos = 0.9;
  gradient.InsertKnot(knot);
  bc.SetData(17, GeData(gradient));

  SplineData spline;
  // The spline gets one knot from coordinates with flags 1 and one full SplineKnot with tangents
  // and interpolation.
  spline.SetRange(-1.0, 2.0, 0.1, 0.0, 3.0, 0.2);
  spline.InsertKnot(0.75, 0.5, 1);
  SplineKnot splineKnot;
  splineKnot.vPos = Vector(0.25, 1.0 / 3.0, 0.0);
  splineKnot.vTangentLeft = Vector(-0.1, 0.0, 0.0);
  splineKnot.vTangentRight = Vector(0.1, 0.2, 0.0);
  splineKnot.interpol = 2;
  spline.InsertKnot(splineKnot);
  bc.SetData(18, GeData(spline));

  BaseContainer preset(1002);
  preset.SetFloat(12405, 2.54);
  BaseContainer deeper(3);
  deeper.SetString(1, "deep");
  preset.SetContainer(3, deeper);
  bc.SetContainer(1002, preset);
  return bc;
}

TEST_F(ServicesTest, PreferencesRoundTripEveryValueKindExactly)
{
  const BaseContainer original = EveryValueKind();
  // A link to a local object is not saved, so the loaded container must equal the original without
  // entry 19.
  BaseList2D linked(5100);
  BaseContainer withLink = original;
  withLink.SetLink(19, &linked);  // links are not kept
  SetWorldPluginData(1027288, withLink, false);
  // A second plug-in id shows that several world containers round trip in one file.
  BaseContainer loader(7);
  loader.SetInt32(1, 1);
  SetWorldPluginData(1027287, loader, false);

  const std::string path = PathOf("prefs.json");
  ASSERT_TRUE(host::SavePreferences(path));
  // Only one entry in the folder means no temporary file was left by the save.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1) << "temporary file left";

  // Reset drops every container first, so whatever is found afterwards came from the file.
  host::Reset();
  ASSERT_TRUE(host::LoadPreferences(path));
  const BaseContainer* loaded = GetWorldPluginData(1027288);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(*loaded, original);
  ASSERT_NE(GetWorldPluginData(1027287), nullptr);
  EXPECT_EQ(*GetWorldPluginData(1027287), loader);

  // Order, kinds and the bits of the tricky doubles are kept.
  ASSERT_EQ(loaded->GetCount(), original.GetCount());
  // Container equality alone is not taken as proof of order and kind, so each index is checked for
  // its id and value type.
  for (Int32 i = 0; i < original.GetCount(); ++i)
  {
    EXPECT_EQ(loaded->GetIndexId(i), original.GetIndexId(i));
    EXPECT_EQ(loaded->GetIndexData(i)->GetType(), original.GetIndexData(i)->GetType());
  }
  // Negative zero equals zero and NaN equals nothing, so the sign bit and isnan are checked
  // directly.
  EXPECT_TRUE(std::signbit(loaded->GetFloat(10)));
  EXPECT_TRUE(std::isnan(loaded->GetFloat(12)));
  EXPECT_EQ(loaded->GetFloat(8), std::numeric_limits<Float>::denorm_min());
  EXPECT_EQ(loaded->GetContainer(1002).GetContainer(3).GetString(1).ToUtf8(), "deep");
  const auto* spline = static_cast<const SplineData*>(loaded->GetCustomDataType(18, SplineData::TypeId));
  ASSERT_NE(spline, nullptr);
  EXPECT_EQ(spline->GetKnot(0).vTangentRight, Vector(0.1, 0.2, 0.0));

  // The JSON form of containers reads back to the same container too.
  BaseContainer fromJson;
  // The same JSON conversion is round tripped in memory, without any file.
  ASSERT_TRUE(host::ContainerFromJson(host::ContainerToJson(original), fromJson));
  EXPECT_EQ(fromJson, original);
}

TEST_F(ServicesTest, MissingPreferencesFileLoadsAsNoContainers)
{
  SetWorldPluginData(1027288, EveryValueKind());
  // A missing file counts as success with no containers, and it drops the container stored before.
  EXPECT_TRUE(host::LoadPreferences(PathOf("never_written.json")));
  EXPECT_EQ(GetWorldPluginData(1027288), nullptr);
}

TEST_F(ServicesTest, CorruptPreferencesFailWithoutChangingTheContainers)
{
  const std::string entry = R"({"id":1,"type":"int32","value":1})";
  // Wraps the entries into a document that is otherwise valid for plug-in id 5, so each case
  // differs from a good file in one spot.
  auto file = [](const std::string& entries) {
    return R"({"format":"c4dhost-preferences","version":1,"worldData":[{"id":5,"container":{"id":0,"entries":[)" +
           entries + "]}}]}";
  };
  // The id 4294967296 is one past the 32-bit unsigned range, and 2147483648 is one past the
  // largest Int32. Type mismatches, counts of two or five, a missing field and a bad byte each
  // fail on their own.
  const std::pair<const char*, std::string> cases[] = {
      {"empty file", ""},
      {"truncated", file(entry).substr(0, 60)},
      {"not an object", "[]"},
      {"other format", R"({"format":"other","version":1,"worldData":[]})"},
      {"newer version", R"({"format":"c4dhost-preferences","version":2,"worldData":[]})"},
      {"plug-in id twice",
       R"({"format":"c4dhost-preferences","version":1,"worldData":[{"id":5,"container":{"id":0,"entries":[]}},)"
       R"({"id":5,"container":{"id":0,"entries":[]}}]})"},
      {"plug-in id out of range",
       R"({"format":"c4dhost-preferences","version":1,"worldData":[{"id":4294967296,"container":{"id":0,"entries":[]}}]})"},
      {"entry id twice", file(entry + "," + entry)},
      {"unknown kind", file(R"({"id":1,"type":"matrix","value":1})")},
      {"int32 out of range", file(R"({"id":1,"type":"int32","value":2147483648})")},
      {"int32 as text", file(R"({"id":1,"type":"int32","value":"1"})")},
      {"float as text", file(R"({"id":1,"type":"float","value":"1.5"})")},
      {"missing value", file(R"({"id":1,"type":"string"})")},
      {"vector of two", file(R"({"id":1,"type":"vector","value":[1,2]})")},
      {"gradient knot without bias",
       file(R"({"id":1,"type":"gradient","value":{"mode":0,"interpolation":0,"knots":[)"
            R"({"color":[0,0,0],"brightness":1,"position":0,"index":0,"interpolation":0}]}})")},
      {"spline range of five", file(R"({"id":1,"type":"spline","value":{"range":[0,1,0,0,1],"knots":[]}})")},
      {"invalid UTF-8 in a string", file("{\"id\":1,\"type\":\"string\",\"value\":\"\xC3\"}")},
      {"sub-container without entries", file(R"({"id":1,"type":"container","value":{"id":0}})")},
  };
  // Corrupt data inside nested containers is found too, and nesting is bounded.
  std::string nested;
  // Builds 5000 nested sub-containers that are each well formed, so only a depth limit can make
  // this fail.
  for (int depth = 0; depth < 5000; ++depth)
    nested += R"({"id":0,"entries":[{"id":1,"type":"container","value":)";
  nested += R"({"id":0,"entries":[]})";
  for (int depth = 0; depth < 5000; ++depth)
    nested += "}]}";

  BaseContainer kept(1);
  kept.SetString(1, "kept");
  // Before each case the known container is restored. A failed load must leave it equal and must
  // not add id 5, so a load changes nothing unless the whole file is accepted.
  for (const auto& [name, content] : cases)
  {
    SCOPED_TRACE(name);
    SetWorldPluginData(1027288, kept, false);
    WriteFile("corrupt.json", content);
    EXPECT_FALSE(host::LoadPreferences(PathOf("corrupt.json")));
    ASSERT_NE(GetWorldPluginData(1027288), nullptr);
    EXPECT_EQ(*GetWorldPluginData(1027288), kept);
    EXPECT_EQ(GetWorldPluginData(5), nullptr);
  }
  BaseContainer untouched(9);
  // The failed parse leaves the target unchanged, including its container id 9.
  EXPECT_FALSE(host::ContainerFromJson(nested, untouched));
  EXPECT_EQ(untouched, BaseContainer(9));
  EXPECT_FALSE(host::LoadPreferences(folder_.string())) << "a folder is no preferences file";
}

// A failed save leaves errno telling why, for the message that names the file.
TEST_F(ServicesTest, SavingIntoAMissingFolderFailsAndKeepsTheOldFile)
{
  // errno is cleared first, so ENOENT can only come from the save.
  errno = 0;
  EXPECT_FALSE(host::SavePreferences(PathOf("no_folder/prefs.json")));
  EXPECT_EQ(errno, ENOENT);

  // A first good save gives an old file whose bytes must survive the failed save.
  SetWorldPluginData(1, EveryValueKind());
  ASSERT_TRUE(host::SavePreferences(PathOf("prefs.json")));
  const std::string before = ReadFile("prefs.json");
  // Writes fail with ENOSPC once 100 bytes are written. The old file then matches byte for byte,
  // so the new data never replaced it.
  host::FailFileWritesAfter(100, ENOSPC);  // the disk is full after 100 bytes
  SetWorldPluginData(2, BaseContainer());
  errno = 0;
  EXPECT_FALSE(host::SavePreferences(PathOf("prefs.json")));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(ReadFile("prefs.json"), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1) << "temporary file left";

  // The rename over a folder fails; the temporary file is removed and errno still tells why.
  host::FailFileWritesAfter(-1, 0);
  // The target is a folder that holds a subfolder, so the rename onto it fails with EISDIR.
  fs::create_directories(PathOf("folder/inside"));
  errno = 0;
  EXPECT_FALSE(host::SavePreferences(PathOf("folder")));
  EXPECT_EQ(errno, EISDIR);
  // Two entries remain, prefs.json and the folder, so the temporary file was removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2) << "temporary file left";
}

// ---- Dialog gadgets ----

TEST_F(ServicesTest, HyperLinkGadgetIsFoundByIdAndKind)
{
  GeDialog dialog;
  // AddCustomGui returns the new gadget, and a second add with the same id returns null.
  auto* link = static_cast<HyperLinkCustomGui*>(dialog.AddCustomGui(10, CUSTOMGUI_HYPER_LINK_STATIC));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(dialog.AddCustomGui(10, CUSTOMGUI_HYPER_LINK_STATIC), nullptr) << "id already taken";
  EXPECT_EQ(dialog.FindCustomGui(10, CUSTOMGUI_HYPER_LINK_STATIC), link);
  // FindCustomGui needs both the id and the kind to match.
  EXPECT_EQ(dialog.FindCustomGui(10, 12345), nullptr);
  EXPECT_EQ(dialog.FindCustomGui(11, CUSTOMGUI_HYPER_LINK_STATIC), nullptr);

  const String url("https://example.invalid/update");
  const String text("Download");
  link->SetLinkString(&url, &text);
  const String newText("Get it");
  // SetLinkString takes pointers. A null link keeps the earlier link while the text is replaced.
  link->SetLinkString(nullptr, &newText);  // null keeps the link
  EXPECT_EQ(link->GetLink(), url);
  EXPECT_EQ(link->GetText(), newText);
}

// ---- Gradient and spline data ----

TEST_F(ServicesTest, CustomDataParameterStoresAnIndependentCopy)
{
  BaseList2D shader(5800);
  // The one entry here makes the count of 2 below show that the gradient was added as a single
  // entry.
  shader.GetDataInstance()->SetInt32(1, 1);
  Gradient gradient;
  GradientKnot knot;
  knot.pos = 0.3;
  EXPECT_EQ(gradient.InsertKnot(knot), 0);
  // SetParameter stores its own copy of the gradient.
  EXPECT_TRUE(shader.GetDataInstance()->SetParameter(2000, GeData(gradient)));

  // Flushing and refilling the caller's gradient leaves the stored one with its single knot at
  // 0.3.
  gradient.FlushKnots();  // the caller's gradient stays its own
  EXPECT_EQ(gradient.InsertKnot(knot), 0);
  EXPECT_EQ(gradient.InsertKnot(knot), 1);
  const auto* stored =
      static_cast<const Gradient*>(shader.GetDataInstance()->GetCustomDataType(2000, CUSTOMDATATYPE::GRADIENT));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->GetKnotCount(), 1);
  EXPECT_EQ(stored->GetKnot(0).pos, 0.3);
  // An index past the end returns a default knot.
  EXPECT_EQ(stored->GetKnot(5), GradientKnot());
  // Asking for another custom data type returns null.
  EXPECT_EQ(shader.GetDataInstance()->GetCustomDataType(2000, CUSTOMDATATYPE::SPLINE), nullptr);
  EXPECT_EQ(shader.GetDataInstance()->GetCount(), 2);
}

TEST_F(ServicesTest, SplineKnotsStayOrderedByX)
{
  SplineData spline;
  // InsertKnot returns where the knot went, keeping x ascending. 0.1 goes first (0), and 0.9 lands
  // after both (2). The second 0.5 goes after the first, giving x 0.1, 0.5, 0.5, 0.9 with y 2, 1,
  // 4, 3.
  EXPECT_EQ(spline.InsertKnot(0.5, 1.0), 0);
  EXPECT_EQ(spline.InsertKnot(0.1, 2.0), 0);
  EXPECT_EQ(spline.InsertKnot(0.9, 3.0), 2);
  EXPECT_EQ(spline.InsertKnot(0.5, 4.0, 7), 2);  // after the knot already at 0.5
  ASSERT_EQ(spline.GetKnotCount(), 4);
  const Float ys[] = {2.0, 1.0, 4.0, 3.0};
  for (Int32 i = 0; i < 4; ++i)
    EXPECT_EQ(spline.GetKnot(i).vPos.y, ys[i]) << i;
  // The third InsertKnot argument is stored as the knot's flag settings.
  EXPECT_EQ(spline.GetKnot(2).lFlagsSettings, 7);
  // An index past the end returns a default knot.
  EXPECT_EQ(spline.GetKnot(4), SplineKnot());

  SplineData copy = spline;
  EXPECT_TRUE(copy.IsEqual(spline));
  // Changing only the range makes a copy unequal, and a spline never equals a gradient.
  copy.SetRange(0.0, 2.0, 0.01, 0.0, 1.0, 0.01);
  EXPECT_FALSE(copy.IsEqual(spline));
  EXPECT_FALSE(spline.IsEqual(Gradient()));
}
}  // namespace

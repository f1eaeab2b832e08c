// Cancel check (Escape and the stop question) and progress percentage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VARKO_import_c4d_Cancel.h"
#include "fresh_host.h"
#include "host_testing.h"

namespace
{
// A rule of 37 '=' characters; the console must show it above and below "CANCELED".
const std::string RULE_37(37, '=');

class CancelTest : public FreshHost
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    // The stop question's text is string resource 14000, so the box text can be compared exactly.
    host::SetStringResource(14000, "Stop the import?");
  }
};

TEST_F(CancelTest, NoEscapeMeansNoQuestion)
{
  struct Case
  {
    const char* what;
    std::vector<Int32> keys;
  };
  // A key other than Escape, Return included, must not lead to the question.
  const Case cases[] = {
    {"no key", {}},
    {"another key", {'A'}},
    {"return key", {13}},
  };
  for (const Case& c : cases)
  {
    // Each case starts from a reset host, so one case's keys and records do not carry into the
    // next.
    host::Reset();
    for (Int32 key : c.keys)
      host::PushInputEvent(BFM_INPUT_KEYBOARD, key);
    EXPECT_FALSE(CheckCancel()) << c.what;
    EXPECT_TRUE(host::ConsoleLines().empty()) << c.what;
    EXPECT_TRUE(host::ShownBoxes().empty()) << c.what;
    EXPECT_EQ(host::EventAddCount(), 0) << c.what;
  }
}

TEST_F(CancelTest, EscapeThenNoGoesOnAndIsNotAskedAgain)
{
  host::PushInputEvent(BFM_INPUT_KEYBOARD, KEY_ESC);
  host::ScriptBoxAnswer(GEMB_R::V_NO);

  EXPECT_FALSE(CheckCancel());
  EXPECT_EQ(host::ConsoleLines(), (std::vector<std::string>{RULE_37, "CANCELED", RULE_37}));
  ASSERT_EQ(host::ShownBoxes().size(), 1u);
  EXPECT_EQ(host::ShownBoxes()[0].text, "Stop the import?");
  EXPECT_EQ(host::ShownBoxes()[0].flags, GEMB::YESNO | GEMB::ICONQUESTION);
  // Answering No adds no event.
  EXPECT_EQ(host::EventAddCount(), 0);

  // A second check after a No asks nothing: one box and three console lines stay.
  EXPECT_FALSE(CheckCancel());
  EXPECT_EQ(host::ShownBoxes().size(), 1u);
  EXPECT_EQ(host::ConsoleLines().size(), 3u);
}

TEST_F(CancelTest, EscapeThenYesStops)
{
  host::PushInputEvent(BFM_INPUT_KEYBOARD, KEY_ESC);
  host::ScriptBoxAnswer(GEMB_R::V_YES);

  EXPECT_TRUE(CheckCancel());
  EXPECT_EQ(host::ConsoleLines(), (std::vector<std::string>{RULE_37, "CANCELED", RULE_37}));
  ASSERT_EQ(host::ShownBoxes().size(), 1u);
  // Only the Yes answer adds exactly one event.
  EXPECT_EQ(host::EventAddCount(), 1);
}

class ProgressTest : public FreshHost
{
protected:
};

TEST_F(ProgressTest, PercentageOfPositionInTotal)
{
  struct Case
  {
    Int32 position;
    Int32 total;
    Int32 expected;
  };
  // The result is position * 100 / total cut toward zero and not clamped: 1/3 gives 33, -1/3 gives
  // -33, 4/3 gives 133. A total of 0 or below gives 0. The values at the Int32 limits only hold if
  // the product is worked wider than 32 bits.
  const Case cases[] = {
    {1, 3, 33},
    {2, 3, 66},
    {0, 3, 0},
    {3, 3, 100},
    {29, 100, 29},
    {4, 3, 133},
    {-1, 3, -33},
    {0, 0, 0},
    {5, 0, 0},
    {5, -3, 0},
    {LIMIT_MIN_INT32, -1, 0},
    {LIMIT_MAX_INT32, 1, LIMIT_MAX_INT32},
    {LIMIT_MIN_INT32, 1, LIMIT_MIN_INT32},
    {LIMIT_MAX_INT32, LIMIT_MAX_INT32, 100},
    {LIMIT_MAX_INT32 - 1, LIMIT_MAX_INT32, 99},
  };
  for (const Case& c : cases)
  {
    host::Reset();
    SetProgress(c.position, c.total);
    const auto& events = host::StatusEvents();
    // Every call sends exactly one status event, of the bar kind.
    ASSERT_EQ(events.size(), 1u) << c.position << " / " << c.total;
    EXPECT_EQ(events[0].kind, host::StatusEvent::Bar);
    EXPECT_EQ(events[0].percent, c.expected) << c.position << " / " << c.total;
  }
}
}  // namespace

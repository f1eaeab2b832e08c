// The --progress lines: every new text at once, percentages at most one per interval, and
// the percentage held back shown before the next text, at a clear and at the end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "progress.h"

namespace
{
using namespace std::chrono_literals;
using Kind = host::StatusEvent::Kind;

class ProgressReportTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    stream_ = std::tmpfile();
    ASSERT_NE(stream_, nullptr);
  }
  void TearDown() override { std::fclose(stream_); }

  headless::ProgressReport MakeReport()
  {
    return headless::ProgressReport(stream_, [this] { return std::chrono::steady_clock::time_point(now_); });
  }

  std::vector<std::string> Lines() const
  {
    std::string text;
    std::rewind(stream_);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), stream_)) > 0;)
      text.append(buffer, n);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }

  std::FILE* stream_ = nullptr;
  std::chrono::milliseconds now_{1000};
};

TEST_F(ProgressReportTest, TextsAtOncePercentagesThrottledAndTheLastStateKept)
{
  struct Step
  {
    int atMs;
    Kind kind;
    int percent;
    const char* text;
  };
  const Step steps[] = {
      {0, Kind::Text, 0, "Reading"},     {0, Kind::Bar, 0, ""},        {10, Kind::Bar, 1, ""},
      {20, Kind::Bar, 2, ""},            {300, Kind::Bar, 3, ""},      {310, Kind::Bar, 3, ""},
      {320, Kind::Bar, 4, ""},           {330, Kind::Text, 0, "Building"}, {340, Kind::Bar, 0, ""},
      {350, Kind::Clear, 0, ""},         {360, Kind::Spin, 0, ""},     {370, Kind::Text, 0, "Building"},
      {380, Kind::Text, 0, "Building"},  {400, Kind::Bar, 50, ""},
  };
  headless::ProgressReport report = MakeReport();
  for (const Step& step : steps)
  {
    now_ = std::chrono::milliseconds(1000 + step.atMs);
    report.Show({step.kind, step.percent, step.text});
  }
  report.Finish();
  const std::vector<std::string> expected = {
      "c4d_headless: status: Reading",  "c4d_headless: progress: 0%",
      "c4d_headless: progress: 3%",     "c4d_headless: progress: 4%",  // held 4% before the new text
      "c4d_headless: status: Building", "c4d_headless: progress: 0%",  // held 0% before the clear
      "c4d_headless: status: Building",                                // after a clear the text is new again
      "c4d_headless: progress: 50%",                                   // held until the end
  };
  EXPECT_EQ(Lines(), expected);
}

// A long loop that sets the bar thousands of times a second prints a few lines a second and
// ends on its last percentage.
TEST_F(ProgressReportTest, ALongLoopPrintsAFewLinesASecond)
{
  headless::ProgressReport report = MakeReport();
  report.Show({Kind::Text, 0, "Building"});
  const int calls = 20000;
  for (int i = 0; i < calls; ++i)
  {
    now_ = std::chrono::milliseconds(1000 + i / 10);  // 2 seconds in all
    report.Show({Kind::Bar, i * 100 / calls, ""});
  }
  report.Finish();
  const std::vector<std::string> lines = Lines();
  EXPECT_LE(lines.size(), 1u + 2000 / 250 + 2);
  EXPECT_GE(lines.size(), 1u + 2000 / 250);
  EXPECT_EQ(lines.back(), "c4d_headless: progress: 99%");
}
}  // namespace

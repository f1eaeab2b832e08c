// The status bar as the headless host shows it with --progress: one line for every new text,
// and the percentage, at most one line per interval so that a long loop does not flood the
// stream. A percentage held back by the interval is printed before the next text, when the
// bar is cleared and at the end, so the last state of every phase is shown.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "host_testing.h"

namespace headless
{
class ProgressReport
{
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kInterval{250};

  explicit ProgressReport(std::FILE* stream, Clock clock = std::chrono::steady_clock::now);

  // One change of the status bar, as the host records it.
  void Show(const host::StatusEvent& event);
  // Prints the percentage still held back.
  void Finish();

private:
  void ShowText(const std::string& text);
  void ShowPercent(Int32 percent);
  void PrintPercent(Int32 percent, std::chrono::steady_clock::time_point now);
  void PrintHeld();

  std::FILE* stream_;
  Clock clock_;
  std::string text_;
  std::optional<Int32> printed_;  // the percentage last printed in this phase
  std::optional<Int32> held_;
  std::optional<std::chrono::steady_clock::time_point> printedAt_;
};
}  // namespace headless

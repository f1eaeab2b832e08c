/*
 * Turns the host's status events into lines on one stream. Each new text is printed at once. A
 * percentage is printed only when kInterval has passed since the last printed one; otherwise it is
 * held in held_. PrintHeld prints that held value before a new text, on Clear and from Finish,
 * which the caller runs once at the end.
 */
#include "progress.h"

namespace headless
{
ProgressReport::ProgressReport(std::FILE* stream, Clock clock) : stream_(stream), clock_(std::move(clock)) {}

void ProgressReport::Show(const host::StatusEvent& event)
{
  switch (event.kind)
  {
    case host::StatusEvent::Text: ShowText(event.text); return;
    case host::StatusEvent::Bar: ShowPercent(event.percent); return;
    case host::StatusEvent::Clear:
      PrintHeld();
      text_.clear();
      // printed_ is cleared with the text, so the next phase's first percentage prints even if it
      // equals the last one. printedAt_ stays, so the interval still counts from the last line.
      printed_.reset();
      return;
    case host::StatusEvent::Spin: return;  // the busy state shows nothing new
  }
}

void ProgressReport::Finish()
{
  PrintHeld();
}

void ProgressReport::ShowText(const std::string& text)
{
  if (text == text_)
    return;
  PrintHeld();
  text_ = text;
  printed_.reset();
  if (text_.empty())
    return;
  // The text comes from the plug-in's resources: masked, it stays one line of text.
  std::fprintf(stream_, "c4d_headless: status: %s\n", host::MaskControlCharacters(text_).c_str());
  std::fflush(stream_);
}

void ProgressReport::ShowPercent(Int32 percent)
{
  // A value equal to the one shown drops any held one. For example, 40 is printed, 45 is held,
  // then 40 arrives: nothing is owed.
  if (printed_ == percent)
  {
    held_.reset();
    return;
  }
  const auto now = clock_();
  if (!printedAt_ || now - *printedAt_ >= kInterval)
    PrintPercent(percent, now);
  else
    held_ = percent;
}

void ProgressReport::PrintPercent(Int32 percent, std::chrono::steady_clock::time_point now)
{
  std::fprintf(stream_, "c4d_headless: progress: %d%%\n", int(percent));
  std::fflush(stream_);
  printed_ = percent;
  printedAt_ = now;
  held_.reset();
}

void ProgressReport::PrintHeld()
{
  if (held_)
    PrintPercent(*held_, clock_());
}
}  // namespace headless

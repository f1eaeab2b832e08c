// Host services that are recorded, never acted on: status bar (a listener may follow it),
// update events, thread stops and the mouse pointer; and the host timer.
#include <chrono>

#include "host_internal.h"

namespace host::detail
{
HostEventState& HostEvents()
{
  static HostEventState state;
  return state;
}

void ResetHostEvents()
{
  HostEvents() = HostEventState();
}
}  // namespace host::detail

using host::StatusEvent;

namespace
{
// Records the change, then tells the listener, if one is set. A change that cannot be recorded
// or told for want of memory is dropped, with the host's out-of-memory error: the status bar is
// also set from destructors, which must not throw.
void RecordStatus(StatusEvent event)
{
  host::detail::AnswerOutOfMemory(false, [&] {
    auto& events = host::detail::HostEvents();
    events.statusEvents.push_back(std::move(event));
    if (events.statusListener)
      events.statusListener(events.statusEvents.back());
    return true;
  });
}
}  // namespace

void StatusSetBar(Int32 percent)
{
  RecordStatus({StatusEvent::Bar, percent, {}});
}

// The text's copy is made under the same guard as the record: a lack of memory drops the change.
void StatusSetText(const String& text)
{
  host::detail::AnswerOutOfMemory(false, [&] {
    RecordStatus({StatusEvent::Text, 0, text.ToUtf8()});
    return true;
  });
}

void StatusSetSpin()
{
  RecordStatus({StatusEvent::Spin, 0, {}});
}

void StatusClear()
{
  RecordStatus({StatusEvent::Clear, 0, {}});
}

void EventAdd(Int32)
{
  ++host::detail::HostEvents().eventAddCount;
}

void StopAllThreads()
{
  ++host::detail::HostEvents().stopAllThreadsCount;
}

void GeShowMouse(Int32 mode)
{
  host::detail::HostEvents().lastMousePointer = mode;
}

// Milliseconds since the first call; a host reset does not restart the clock, so the
// timer never runs backwards within a process.
Int32 GeGetTimer()
{
  using Clock = std::chrono::steady_clock;
  static const Clock::time_point start = Clock::now();
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return Int32(UInt32(UInt64(elapsed)));
}

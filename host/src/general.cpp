// Host services that are recorded, never acted on: status bar, update events, thread
// stops and the mouse pointer; and the host timer.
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

void StatusSetBar(Int32 percent)
{
  host::detail::HostEvents().statusEvents.push_back({StatusEvent::Bar, percent, {}});
}

void StatusSetText(const String& text)
{
  host::detail::HostEvents().statusEvents.push_back({StatusEvent::Text, 0, text.ToUtf8()});
}

void StatusSetSpin()
{
  host::detail::HostEvents().statusEvents.push_back({StatusEvent::Spin, 0, {}});
}

void StatusClear()
{
  host::detail::HostEvents().statusEvents.push_back({StatusEvent::Clear, 0, {}});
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

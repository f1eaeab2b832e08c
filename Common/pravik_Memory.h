// Whether host calls failed for want of memory. Many host calls answer only true or false (a
// modal dialog's Open, the rename dialog, the file dialog...), and a false may be the user's
// answer, a missing resource or a lack of memory; a host call that fails for want of memory
// leaves the host's out-of-memory error behind (see c4d_memory.h). This is the plug-in's one
// place that reads that error.
#pragma once

#include "c4d.h"

// Watches the host's out-of-memory error from its making on: make one before the calls in
// question, ask it after them.
class HostMemoryWatch
{
public:
  HostMemoryWatch();

  // True when a host call lacked memory since the watch was made or last restarted.
  Bool LackedMemory() const;
  // Watches from now on.
  void Restart();

private:
  Int64 errorsAtStart_ = 0;
};

/*
 * Compares the host's out-of-memory error count with the count taken at construction or Restart.
 */
#include "pravik_Memory.h"

HostMemoryWatch::HostMemoryWatch() : errorsAtStart_(GetOutOfMemoryErrorCount()) {}

Bool HostMemoryWatch::LackedMemory() const
{
  return GetOutOfMemoryErrorCount() != errorsAtStart_;
}

void HostMemoryWatch::Restart()
{
  errorsAtStart_ = GetOutOfMemoryErrorCount();
}

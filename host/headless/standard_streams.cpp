#include "standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace headless
{
namespace
{
bool IsClosed(int descriptor)
{
  return ::fcntl(descriptor, F_GETFD) == -1 && errno == EBADF;
}

// /dev/null on the descriptor. The descriptors below it are open (they are taken in order),
// so open() gives this very number; another one is moved there all the same.
bool TakeWithDevNull(int descriptor, int openFlags)
{
  const int opened = ::open("/dev/null", openFlags | O_NOCTTY);
  if (opened < 0)
    return false;
  if (opened == descriptor)
    return true;
  const bool moved = ::dup2(opened, descriptor) == descriptor;
  const int error = errno;
  ::close(opened);
  errno = error;
  return moved;
}
}  // namespace

bool TakeClosedStandardStreams()
{
  const struct
  {
    int descriptor;
    int openFlags;
  } streams[] = {{STDIN_FILENO, O_WRONLY}, {STDOUT_FILENO, O_RDONLY}, {STDERR_FILENO, O_RDONLY}};
  for (const auto& stream : streams)
  {
    if (IsClosed(stream.descriptor) && !TakeWithDevNull(stream.descriptor, stream.openFlags))
      return false;
  }
  return true;
}
}  // namespace headless

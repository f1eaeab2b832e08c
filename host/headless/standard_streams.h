// The standard streams stay the standard streams. A program started with descriptor 0, 1 or 2
// closed would give that number to the next file it opens (the saved document, the
// preferences, a temporary file), and every console line meant for standard output would go
// into that file. The descriptors found closed are therefore taken before anything else runs.
#pragma once

namespace headless
{
// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, in the one direction
// the stream is not used in: standard input write-only, standard output and standard error
// read-only. A read or write on such a stream fails with EBADF as on the closed descriptor,
// so a closed standard output is still reported as one, while no file can take its number.
// False, with errno set, when /dev/null could not be opened.
bool TakeClosedStandardStreams();
}  // namespace headless

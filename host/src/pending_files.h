// The files this process is writing and has not finished, where a handler of a signal that ends
// the process can find and remove them: a file is held (its folder's descriptor and its name in
// that folder) from just before it is made until it was renamed into place or removed. Holding
// and forgetting allocate nothing; the removal is async-signal-safe.
#pragma once

#include <cstddef>

namespace host::detail
{
// Room for any name the file system takes (NAME_MAX) and its zero.
constexpr std::size_t kPendingNameSize = 256;

// Holds the file named name (shorter than kPendingNameSize) in the folder open as folder.
// Answers the slot to forget it by, -1 when every slot is taken or the name does not fit (the
// file is then not removed on a signal).
int HoldPendingFile(int folder, const char* name);
// The slot's file was renamed or removed (or will be, by the caller, before the folder is
// closed): a signal no longer removes it. A slot of -1 is ignored.
void ForgetPendingFile(int slot);
}  // namespace host::detail

// The files this process is writing and has not finished, where a handler of a signal that ends
// the process can find and remove them: a file is held (its folder's descriptor and its name in
// that folder) from just before it is made until it was renamed into place or removed. Holding
// and forgetting allocate nothing; the removal is async-signal-safe.
//
// Two kinds of file are held: the temporary file of a replace (atomic_file.h), held by its
// writer; and a file the plug-in made through the host's file API (BaseFile::Open for writing
// of a name that did not exist), held from its creation until GeFRename moves it or GeFKill
// removes it, whichever file object made it. Such a file is known by its device and inode: a
// signal removes it only while its name still names it.
#pragma once

#include <sys/types.h>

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

// Holds the file the host's file API just made as name in the folder open as folder (which the
// registry takes over and closes when the file is forgotten); the file is known by its device
// and inode. Called with the ending signals held back (ending_signals.h), so the file is held
// from its creation on.
void HoldCreatedFile(int folder, const char* name, dev_t device, ino_t inode);
// The file of this device and inode, if it is held, was renamed or removed: it is the run's to
// keep, or gone. A file not held is ignored.
void ForgetCreatedFile(dev_t device, ino_t inode);

// What a file name names, looked up before GeFRename or GeFKill so that the file is forgotten
// once it was moved or removed; found is false when nothing is there.
struct FileIdentity
{
  bool found = false;
  dev_t device = 0;
  ino_t inode = 0;
};
FileIdentity IdentityOf(const char* path);
void ForgetCreatedFile(const FileIdentity& file);
}  // namespace host::detail

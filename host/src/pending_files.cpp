#include "pending_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "host_testing.h"

namespace
{
using host::detail::kPendingNameSize;

// A slot's name is set before its folder, and the folder is taken back before the slot is
// freed, so a handler never reads a name being written. A handler may look for a file that is
// already gone, which does no harm: the file was this process's own.
struct PendingFile
{
  std::atomic<bool> taken{false};
  std::atomic<int> folder{-1};
  char name[kPendingNameSize] = {};
};
constexpr int kPendingSlots = 16;
PendingFile pendingFiles[kPendingSlots];

// A file the host's file API made: its slot above, its folder (owned) and its identity.
struct CreatedFile
{
  int slot = -1;
  int folder = -1;
  dev_t device = 0;
  ino_t inode = 0;
};
std::mutex createdFilesMutex;
CreatedFile createdFiles[kPendingSlots];
}  // namespace

namespace host
{
void RemovePendingTemporaryFiles()
{
  for (PendingFile& pending : pendingFiles)
  {
    const int folder = pending.folder.load();
    if (folder >= 0)
      ::unlinkat(folder, pending.name, 0);
  }
}

namespace detail
{
int HoldPendingFile(int folder, const char* name)
{
  const std::size_t length = ::strnlen(name, kPendingNameSize);
  if (folder < 0 || length == kPendingNameSize)
    return -1;
  for (int slot = 0; slot < kPendingSlots; ++slot)
  {
    bool expected = false;
    if (!pendingFiles[slot].taken.compare_exchange_strong(expected, true))
      continue;
    std::memcpy(pendingFiles[slot].name, name, length + 1);
    pendingFiles[slot].folder.store(folder);
    return slot;
  }
  return -1;
}

void ForgetPendingFile(int slot)
{
  if (slot < 0 || slot >= kPendingSlots)
    return;
  pendingFiles[slot].folder.store(-1);
  pendingFiles[slot].taken.store(false);
}

void HoldCreatedFile(int folder, const char* name, dev_t device, ino_t inode)
{
  const std::lock_guard<std::mutex> lock(createdFilesMutex);
  for (CreatedFile& created : createdFiles)
  {
    if (created.slot >= 0)
      continue;
    created.slot = HoldPendingFile(folder, name);
    if (created.slot < 0)
      break;
    created.folder = folder;
    created.device = device;
    created.inode = inode;
    return;
  }
  ::close(folder);
}

void ForgetCreatedFile(dev_t device, ino_t inode)
{
  const std::lock_guard<std::mutex> lock(createdFilesMutex);
  for (CreatedFile& created : createdFiles)
  {
    if (created.slot < 0 || created.device != device || created.inode != inode)
      continue;
    ForgetPendingFile(created.slot);
    ::close(created.folder);
    created = CreatedFile();
  }
}

FileIdentity IdentityOf(const char* path)
{
  struct stat status = {};
  if (::lstat(path, &status) != 0)
    return {};
  return {true, status.st_dev, status.st_ino};
}

void ForgetCreatedFile(const FileIdentity& file)
{
  if (file.found)
    ForgetCreatedFile(file.device, file.inode);
}
}  // namespace detail
}  // namespace host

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

// A slot's name (and identity) is set before its folder, and the folder is taken back before
// the slot is freed, so a handler never reads a name being written. A handler may look for a
// file that is already gone, which does no harm. A file of known identity is removed only while
// its name still names it: a name another program gave to a file of its own meanwhile (the
// update check's version file has one name for every run) keeps that file.
struct PendingFile
{
  std::atomic<bool> taken{false};
  std::atomic<int> folder{-1};
  char name[kPendingNameSize] = {};
  bool identified = false;
  dev_t device = 0;
  ino_t inode = 0;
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
    if (folder < 0)
      continue;
    struct stat status = {};
    if (pending.identified && (::fstatat(folder, pending.name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
                               status.st_dev != pending.device || status.st_ino != pending.inode))
      continue;
    ::unlinkat(folder, pending.name, 0);
  }
}

namespace detail
{
namespace
{
// Holds the file in a free slot; identity null for a file that is not made yet.
int HoldInSlot(int folder, const char* name, const FileIdentity* identity)
{
  const std::size_t length = ::strnlen(name, kPendingNameSize);
  if (folder < 0 || length == kPendingNameSize)
    return -1;
  for (int slot = 0; slot < kPendingSlots; ++slot)
  {
    PendingFile& pending = pendingFiles[slot];
    bool expected = false;
    if (!pending.taken.compare_exchange_strong(expected, true))
      continue;
    std::memcpy(pending.name, name, length + 1);
    pending.identified = identity != nullptr;
    pending.device = identity ? identity->device : 0;
    pending.inode = identity ? identity->inode : 0;
    pending.folder.store(folder);
    return slot;
  }
  return -1;
}
}  // namespace

int HoldPendingFile(int folder, const char* name)
{
  return HoldInSlot(folder, name, nullptr);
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
    const FileIdentity identity = {true, device, inode};
    created.slot = HoldInSlot(folder, name, &identity);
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

#include "file_rights.h"

#include "host_testing.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace host::detail
{
namespace
{
constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kDefaultAcl = "system.posix_acl_default";

// The extended attributes of the file replaced: read through a descriptor where the process may
// open it (the file the identity was taken from), else through its path (a file the process
// may write but not read).
class AttributeSource
{
public:
  explicit AttributeSource(const std::filesystem::path& path) : path_(path)
  {
    struct stat byPath = {};
    if (::lstat(path.c_str(), &byPath) != 0 || !S_ISREG(byPath.st_mode))
      return;
    found_ = true;
    status_ = byPath;
    descriptor_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    struct stat opened = {};
    if (descriptor_ >= 0 && ::fstat(descriptor_, &opened) == 0 && S_ISREG(opened.st_mode))
      status_ = opened;
  }
  ~AttributeSource()
  {
    if (descriptor_ >= 0)
      ::close(descriptor_);
  }
  AttributeSource(const AttributeSource&) = delete;
  AttributeSource& operator=(const AttributeSource&) = delete;

  bool Found() const { return found_; }
  const struct stat& Status() const { return status_; }

  // The attributes' names, zero after zero; false (errno set) when they cannot be listed.
  bool Names(std::string& names) const
  {
    return ReadSized(names, [this](char* buffer, size_t size) {
      return descriptor_ >= 0 ? ::flistxattr(descriptor_, buffer, size) : ::llistxattr(path_.c_str(), buffer, size);
    });
  }
  bool Value(const char* name, std::string& value) const
  {
    return ReadSized(value, [this, name](char* buffer, size_t size) {
      return descriptor_ >= 0 ? ::fgetxattr(descriptor_, name, buffer, size)
                              : ::lgetxattr(path_.c_str(), name, buffer, size);
    });
  }

  // Asks the size, then reads; again when the value grew in between.
  template <typename Read>
  static bool ReadSized(std::string& out, Read read)
  {
    for (int attempt = 0; attempt < 4; ++attempt)
    {
      const ssize_t size = read(nullptr, 0);
      if (size < 0)
        return false;
      out.resize(size_t(size));
      const ssize_t got = read(out.data(), out.size());
      if (got >= 0)
      {
        out.resize(size_t(got));
        return true;
      }
      if (errno != ERANGE)
        return false;
    }
    return false;
  }

private:
  std::filesystem::path path_;
  struct stat status_ = {};
  int descriptor_ = -1;
  bool found_ = false;
};

// A POSIX ACL as the kernel stores it in system.posix_acl_access: a 4-byte little-endian
// version (2), then 8-byte entries {u16 tag, u16 permissions, u32 id}.
constexpr std::uint16_t kAclUserObject = 0x01;
constexpr std::uint16_t kAclGroupObject = 0x04;
constexpr std::uint16_t kAclMask = 0x10;
constexpr std::uint16_t kAclOther = 0x20;
constexpr size_t kAclHeader = 4;
constexpr size_t kAclEntry = 8;

bool IsAcl(const std::string& acl)
{
  return acl.size() >= kAclHeader && (acl.size() - kAclHeader) % kAclEntry == 0 && std::uint8_t(acl[0]) == 2 &&
         acl[1] == 0 && acl[2] == 0 && acl[3] == 0;
}

std::uint16_t Little16(const std::string& bytes, size_t at)
{
  return std::uint16_t(std::uint8_t(bytes[at]) | (std::uint8_t(bytes[at + 1]) << 8));
}

// The permissions of the ACL's entry of this tag; -1 when it has none.
int AclPermissions(const std::string& acl, std::uint16_t tag)
{
  for (size_t at = kAclHeader; at + kAclEntry <= acl.size(); at += kAclEntry)
  {
    if (Little16(acl, at) == tag)
      return Little16(acl, at + 2) & 07;
  }
  return -1;
}

void SetAclPermissions(std::string& acl, std::uint16_t tag, unsigned permissions)
{
  for (size_t at = kAclHeader; at + kAclEntry <= acl.size(); at += kAclEntry)
  {
    if (Little16(acl, at) != tag)
      continue;
    acl[at + 2] = char(permissions & 07);
    acl[at + 3] = 0;
  }
}

// The group's bits an ACL gives the owning group itself (its entry, within the mask).
unsigned OwningGroupBits(const std::string& acl)
{
  const int group = AclPermissions(acl, kAclGroupObject);
  const int mask = AclPermissions(acl, kAclMask);
  return unsigned(group < 0 ? 0 : group) & unsigned(mask < 0 ? 07 : mask);
}

void Lose(RightsNotKept& lost, int error)
{
  if (lost.error == 0)
    lost.error = error != 0 ? error : EIO;
}

// The target's owner and group, where the process may give them; false when the group could
// not be given. The new file's own group is looked at, not the process's: in a set-group-id
// folder a new file takes the folder's group.
bool GiveOwnerAndGroup(int descriptor, const struct stat& target, RightsNotKept& lost)
{
  struct stat now = {};
  if (::fstat(descriptor, &now) != 0)
  {
    Lose(lost, errno);
    return false;
  }
  if (now.st_uid == target.st_uid && now.st_gid == target.st_gid)
    return true;
  if (::fchown(descriptor, target.st_uid, target.st_gid) == 0)
    return true;
  // Only root gives a file away; the group alone may still be one of the process's.
  if (now.st_gid == target.st_gid || ::fchown(descriptor, uid_t(-1), target.st_gid) == 0)
    return true;
  Lose(lost, errno);
  return false;
}

// Every extended attribute of the target but the ACLs (handled apart), where the new file lacks
// it or holds another value; the ACL's value is answered in acl (empty when it has none).
void GiveAttributes(int descriptor, const AttributeSource& source, std::string& acl, RightsNotKept& lost)
{
  std::string names;
  if (!source.Names(names))
  {
    if (errno != ENOTSUP)
    {
      lost.attributes.push_back("(their list could not be read)");
      Lose(lost, errno);
    }
    return;
  }
  std::string value;
  std::string present;
  for (size_t at = 0; at < names.size();)
  {
    const char* name = names.c_str() + at;
    at += std::strlen(name) + 1;
    if (std::strcmp(name, kDefaultAcl) == 0)
      continue;
    if (!source.Value(name, value))
    {
      if (errno != ENODATA)  // removed meanwhile
      {
        lost.attributes.push_back(name);
        Lose(lost, errno);
      }
      continue;
    }
    if (std::strcmp(name, kAccessAcl) == 0)
    {
      acl = value;
      continue;
    }
    if (AttributeSource::ReadSized(present, [&](char* buffer, size_t size) {
          return ::fgetxattr(descriptor, name, buffer, size);
        }) &&
        present == value)
      continue;
    if (::fsetxattr(descriptor, name, value.data(), value.size(), 0) != 0)
    {
      lost.attributes.push_back(name);
      Lose(lost, errno);
    }
  }
}

std::mutex& NotesLock()
{
  static std::mutex lock;
  return lock;
}

std::vector<std::string>& Notes()
{
  static std::vector<std::string> notes;
  return notes;
}

std::string GroupText(gid_t group)
{
  std::string text = std::to_string(group);
  if (const struct group* entry = ::getgrgid(group))
    text = std::string(entry->gr_name) + " (" + text + ")";
  return text;
}
}  // namespace

mode_t ProcessUmask()
{
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (!status)
    return 022;
  unsigned int mask = 022;
  char line[256];
  while (std::fgets(line, sizeof(line), status))
  {
    if (std::sscanf(line, "Umask: %o", &mask) == 1)
      break;
  }
  std::fclose(status);
  return mode_t(mask & 0777);
}

RightsNotKept GiveRightsOf(int descriptor, const std::filesystem::path& target)
{
  RightsNotKept lost;
  const AttributeSource source(target);
  if (!source.Found())
  {
    lost.bits = true;
    Lose(lost, errno);
    return lost;
  }
  const struct stat& status = source.Status();
  const bool groupKept = GiveOwnerAndGroup(descriptor, status, lost);
  lost.group = !groupKept;
  lost.targetGroup = status.st_gid;

  std::string acl;
  GiveAttributes(descriptor, source, acl, lost);
  bool aclKept = true;
  if (IsAcl(acl))
  {
    // The owning group's entry names the new file's group, which is not the target's when the
    // group could not be given: it gets nothing, the named entries keep theirs.
    if (!groupKept)
      SetAclPermissions(acl, kAclGroupObject, 0);
    aclKept = ::fsetxattr(descriptor, kAccessAcl, acl.data(), acl.size(), 0) == 0;
  }
  else if (::fremovexattr(descriptor, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP)
  {
    aclKept = false;  // a folder's default ACL gave the new file entries the target lacks
  }
  if (!aclKept)
  {
    lost.acl = true;
    Lose(lost, errno);
  }

  // The special bits only where owner and group are the target's, as cp keeps them.
  struct stat now = {};
  const bool ownerAndGroupKept = ::fstat(descriptor, &now) == 0 && now.st_uid == status.st_uid && groupKept;
  mode_t bits = status.st_mode & (ownerAndGroupKept ? 07777 : 0777);
  if (!IsAcl(acl) || !aclKept)
  {
    // Without an ACL set on the new file its group bits are the owning group's own.
    const unsigned groupBits = !groupKept ? 0 : IsAcl(acl) ? OwningGroupBits(acl) : (bits >> 3) & 07;
    bits = mode_t((bits & ~mode_t(070)) | (groupBits << 3));
  }
  if (::fchmod(descriptor, bits) != 0)
  {
    lost.bits = true;
    Lose(lost, errno);
  }
  return lost;
}

void GiveNewFileBits(int descriptor, const std::filesystem::path& folder)
{
  mode_t bits = 0666 & ~ProcessUmask();
  std::string acl;
  const bool inherited = AttributeSource::ReadSized(acl, [&folder](char* buffer, size_t size) {
    return ::getxattr(folder.c_str(), kDefaultAcl, buffer, size);
  });
  if (inherited && IsAcl(acl))
  {
    // As the system makes a new file under a default ACL: its entries, within the mode asked.
    const int owner = AclPermissions(acl, kAclUserObject);
    const int mask = AclPermissions(acl, kAclMask);
    const int group = mask >= 0 ? mask : AclPermissions(acl, kAclGroupObject);
    const int other = AclPermissions(acl, kAclOther);
    bits = mode_t(0666 & ((std::max(owner, 0) << 6) | (std::max(group, 0) << 3) | std::max(other, 0)));
  }
  (void)::fchmod(descriptor, bits);
}

std::string RightsNotKeptLine(const std::string& path, const RightsNotKept& lost)
{
  std::vector<std::string> parts;
  if (lost.group)
    parts.push_back("its group " + GroupText(lost.targetGroup));
  if (lost.acl)
    parts.push_back("its ACL");
  if (lost.bits)
    parts.push_back("its permission bits");
  if (!lost.attributes.empty())
  {
    std::string attributes = lost.attributes.size() == 1 ? "its attribute " : "its attributes ";
    for (size_t i = 0; i < lost.attributes.size(); ++i)
      attributes += (i ? ", " : "") + lost.attributes[i];
    parts.push_back(attributes);
  }
  std::string list;
  for (size_t i = 0; i < parts.size(); ++i)
    list += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  return path + " was replaced without " + list + " (" + std::strerror(lost.error) +
         "); the new file is no more open than the old one";
}

void NoteRightsNotKept(std::string line)
{
  const std::lock_guard<std::mutex> hold(NotesLock());
  Notes().push_back(std::move(line));
}

std::vector<std::string> TakeRightsNotKeptLines()
{
  const std::lock_guard<std::mutex> hold(NotesLock());
  std::vector<std::string> lines;
  lines.swap(Notes());
  return lines;
}
}  // namespace host::detail

namespace host
{
std::vector<std::string> TakeRightsNotKept()
{
  return detail::TakeRightsNotKeptLines();
}
}  // namespace host

// The rights a file that replaces another takes from it, as `cp --preserve=all` keeps them:
// owner and group (where the process may give them), permission bits, POSIX ACL and extended
// attributes. The replacing file is a new file of this process, private (mode 0600) until it is
// given them; whatever cannot be given leaves it less open than the file it replaces, never
// more: a group that cannot be given gets no bits, an ACL that cannot be set leaves the group
// no wider bits than the ACL gave it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace host::detail
{
// What the replacing file could not take from its target, and the system's text for the
// first failure. The owner of another user's file is not in it: only root may give a file
// away, so a file another user saves over is the saver's own, as documented.
struct RightsNotKept
{
  bool group = false;  // the target's group (its bits were taken away)
  gid_t targetGroup = 0;
  bool acl = false;    // the target's ACL (the group's bits are no wider than the ACL gave)
  bool bits = false;   // the permission bits (the file stays private)
  std::vector<std::string> attributes;  // extended attributes that could not be set
  int error = 0;

  bool Any() const { return group || acl || bits || !attributes.empty(); }
};

// Gives the new file open as `descriptor` (made 0600 by this process) the rights of the regular
// file at `target` (links already followed): owner and group, then the attributes and the ACL,
// then the bits. Answers what could not be given.
RightsNotKept GiveRightsOf(int descriptor, const std::filesystem::path& target);

// The process's umask, read where setting it to learn it would change it for other threads
// meanwhile; 022 where it cannot be read.
mode_t ProcessUmask();

// Gives the new file open as `descriptor` (made 0600 in `folder`) the bits a new file made
// there with mode 0666 would have: the umask's, or the folder's default ACL's where it has one.
void GiveNewFileBits(int descriptor, const std::filesystem::path& folder);

// The one line saying what the file at `path` was replaced without ("t.json was replaced
// without its group 4244 (Operation not permitted); the new file is no more open than the
// old one").
std::string RightsNotKeptLine(const std::string& path, const RightsNotKept& lost);

// The lines of the files replaced without some of their rights since the last call, in order:
// the writer notes them when the rename went through, the program that asked for the write
// prints them.
void NoteRightsNotKept(std::string line);
std::vector<std::string> TakeRightsNotKeptLines();
}  // namespace host::detail

// A file the headless host replaces (the saved document, the preferences) as an everyday user
// meets it: the new file keeps the mode, owner, group, ACL and extended attributes the user set,
// also in a set-group-id folder, and is private until it has them; what cannot be kept leaves it
// less open and is said in one line; a replace that would be refused (a file the user may not
// write, a sticky folder where the file is another user's, a folder that takes no new files) is
// refused before any work; every name the file system takes is saved; SIGINT, SIGTERM and SIGHUP
// during a write leave the target as it was and no temporary file; a target that becomes a FIFO,
// or read-only, while the document is written is left alone.
// Runs as root drop to an unprivileged user (with two supplementary groups) for the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "c4d.h"
#include "fresh_host.h"
#include "headless.h"
#include "headless_output.h"
#include "held_run.h"
#include "host_testing.h"
#include "large_document.h"
#include "program_as_user.h"
#include "program_run.h"
#include "unprivileged.h"

namespace
{
namespace fs = std::filesystem;

constexpr uid_t kUser = kUnprivilegedId;  // the user who runs the program
constexpr uid_t kOtherUser = 4242;        // owns the files "of another user"
constexpr gid_t kSharedGroup = 4243;      // a group the user belongs to besides its own
constexpr gid_t kForeignGroup = 4244;     // a group the user does not belong to
constexpr gid_t kSecondSharedGroup = 4245;  // a second group the user belongs to besides its own
constexpr uid_t kRoot = 0;
// A setting the run stores in the preferences, so that they differ from the file and are
// written at the end (preferences read and left as they were need no write).
const std::vector<std::string> CHANGED_PREFERENCES = {"--update-server", "http://127.0.0.1:9"};

struct RunResult
{
  int exitCode = -1;
  std::string output;
  std::string errors;
};

std::string FileText(const fs::path& path)
{
  return ReadFile(path.string());
}

class ReplaceTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    host::Reset();
    folder_ = temp_.Path();
    ASSERT_FALSE(folder_.empty());
    fs::permissions(folder_, fs::perms(0755));
    fs::create_directory(folder_ / "logs");
    fs::permissions(folder_ / "logs", fs::perms(0777));
  }
  void TearDown() override { host::Reset(); }

  static bool AsRoot() { return ::geteuid() == 0; }

  // The plug-in folder where the user reaches it: a copy in the test folder, since the build
  // folder may lie where only root can go.
  std::string Plugin()
  {
    if (!AsRoot())
      return VARKO_PLUGIN_DIR "/VARKO_import_r26.so";
    const fs::path copy = folder_ / "plugin";
    if (!fs::exists(copy))
      fs::copy(VARKO_PLUGIN_DIR, copy, fs::copy_options::recursive);
    return (copy / "VARKO_import_r26.so").string();
  }

  // A folder of the test folder with this owner, group and mode (set after the owner, so the
  // set-id bits stay).
  fs::path MakeFolder(const std::string& name, uid_t owner, gid_t group, unsigned mode)
  {
    const fs::path path = folder_ / name;
    fs::create_directories(path);
    EXPECT_EQ(::chown(path.c_str(), owner, group), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  }

  static void SetOwnerAndMode(const fs::path& path, uid_t owner, gid_t group, unsigned mode)
  {
    EXPECT_EQ(::chown(path.c_str(), owner, group), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
  }

  // Preferences the host reads, written by the host itself.
  static void WritePreferences(const fs::path& path)
  {
    host::Reset();
    ASSERT_TRUE(host::SavePreferences(path.string()));
  }

  // The target as it is before a replace: preferences the host reads for --prefs, an earlier
  // document for --save.
  static void WriteEarlierTarget(const fs::path& target, const std::string& option)
  {
    if (option == "--prefs")
      WritePreferences(target);
    else
      std::ofstream(target) << "an earlier document";
  }

  // Replaces t.json of the working folder by the option (--save, or --prefs with a changed
  // setting so that the preferences are written), run as RunProgramAs runs it.
  RunResult RunReplaceOf(const std::string& option, const fs::path& workingFolder)
  {
    std::vector<std::string> arguments = {"--plugin", Plugin(), option, "t.json"};
    if (option == "--prefs")
      arguments.insert(arguments.end(), CHANGED_PREFERENCES.begin(), CHANGED_PREFERENCES.end());
    return RunProgramAs(arguments, workingFolder);
  }

  // The run ended 0 with nothing on its error stream and put a new file in the target's place
  // (another inode than inodeBefore): the new file's status in after.
  static void ExpectTargetReplaced(const RunResult& result, const fs::path& target, ino_t inodeBefore,
                                   struct stat& after)
  {
    ASSERT_EQ(result.exitCode, headless::kExitOk) << result.errors;
    EXPECT_EQ(result.errors, "");
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, inodeBefore) << "the target was not replaced";
  }

  // Runs c4d_headless with these arguments in the working folder, with the umask 022: as the
  // unprivileged user with the shared group as a supplementary group when the test runs as
  // root, else as the test's own user.
  RunResult RunProgramAs(const std::vector<std::string>& arguments, const fs::path& workingFolder)
  {
    std::vector<std::string> words = {C4D_HEADLESS_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const ProgramRun run = RunProgramAsUser(TheUser(), words, (folder_ / "logs" / "stdout.txt").string(),
                                            (folder_ / "logs" / "stderr.txt").string(), workingFolder.string());
    return RunResult{run.exitCode < 0 ? 255 : run.exitCode, run.output, run.errors};
  }

  // The user the program runs as: the unprivileged user with the two shared groups as
  // supplementary groups when the test runs as root, else the test's own user; umask 022.
  static ProgramUser TheUser()
  {
    ProgramUser user{::geteuid(), ::getegid(), {}, 022, {}};
    if (AsRoot())
      user = ProgramUser{kUser, kUser, {kSharedGroup, kSecondSharedGroup}, 022, {}};
    return user;
  }

  TempFolder temp_{"varko_replace"};
  fs::path folder_;
};

std::vector<std::string> TemporaryFilesIn(const fs::path& folder)
{
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
    if (entry.path().extension() == ".tmp")
      found.push_back(entry.path().string());
  return found;
}

// ---- The new file keeps what the user set ----

enum class Group
{
  Own,      // the user's own group
  Shared,   // another group the user belongs to
  Foreign,  // a group the user does not belong to
};

struct KeptRow
{
  const char* name;
  const char* option;
  bool exists;         // a target there before the run
  Group group;         // the target's group before the run
  unsigned mode;       // the target's mode before the run
  Group groupAfter;    // the group the file has after it
  unsigned modeAfter;  // the mode the file has after it
  bool groupNotKept;   // the run says the group was not kept
};

const KeptRow KEPT_ROWS[] = {
    {"SavePrivate", "--save", true, Group::Own, 0600, Group::Own, 0600, false},
    {"SaveSharedWithAnotherGroup", "--save", true, Group::Shared, 0640, Group::Shared, 0640, false},
    // More open than the private mode the temporary file is made with: given after it is made.
    {"SaveGroupWritable", "--save", true, Group::Own, 0664, Group::Own, 0664, false},
    {"PreferencesPrivate", "--prefs", true, Group::Own, 0600, Group::Own, 0600, false},
    // The user owns the file, but root gave it a group the user is not in: that group cannot be
    // given, so the file is the user's own group and that group gets nothing, with one line.
    {"SaveOfAGroupTheUserIsNotIn", "--save", true, Group::Foreign, 0664, Group::Own, 0604, true},
    {"PreferencesOfAGroupTheUserIsNotIn", "--prefs", true, Group::Foreign, 0660, Group::Own, 0600, true},
    {"SaveNewFollowsTheUmask", "--save", false, Group::Own, 0, Group::Own, 0644, false},
    {"PreferencesNewFollowTheUmask", "--prefs", false, Group::Own, 0, Group::Own, 0644, false},
};

// The line of a file replaced without its group (the group's name, where it has one, is the
// system's).
void ExpectGroupNotKeptLine(const std::string& errors, const std::string& file, gid_t group)
{
  const std::string start = "c4d_headless: " + file + " was replaced without its group ";
  const std::string end = " (Operation not permitted); the new file is no more open than the old one\n";
  EXPECT_TRUE(errors.starts_with(start) && errors.ends_with(end) && errors.find('\n') == errors.size() - 1 &&
              errors.find(std::to_string(group)) != std::string::npos)
      << errors;
}

void PrintTo(const KeptRow& row, std::ostream* stream)
{
  *stream << row.name;
}

class KeptAttributesTest : public ReplaceTest, public ::testing::WithParamInterface<KeptRow>
{
};

TEST_P(KeptAttributesTest, TheReplacingFileHasTheTargetsModeOwnerAndGroup)
{
  const KeptRow& row = GetParam();
  if (!AsRoot() && (row.group != Group::Own || row.groupAfter != Group::Own))
    GTEST_SKIP() << "needs root to give the user a second group";
  const uid_t user = AsRoot() ? kUser : ::geteuid();
  const gid_t ownGroup = AsRoot() ? kUser : ::getegid();
  const auto groupId = [ownGroup](Group group) {
    return group == Group::Own ? ownGroup : group == Group::Shared ? kSharedGroup : kForeignGroup;
  };
  const fs::path work = MakeFolder("work", user, ownGroup, 0755);
  const fs::path target = work / "t.json";
  ino_t inodeBefore = 0;
  if (row.exists)
  {
    WriteEarlierTarget(target, row.option);
    SetOwnerAndMode(target, user, groupId(row.group), row.mode);
    struct stat before = {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    inodeBefore = before.st_ino;
  }

  const RunResult result = RunReplaceOf(row.option, work);

  ASSERT_EQ(result.exitCode, headless::kExitOk) << result.errors;
  struct stat after = {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, inodeBefore) << "the target was not replaced";
  EXPECT_EQ(after.st_mode & 07777, row.modeAfter) << std::oct << (after.st_mode & 07777);
  EXPECT_EQ(after.st_uid, user);
  EXPECT_EQ(after.st_gid, groupId(row.groupAfter));
  if (row.groupNotKept)
    ExpectGroupNotKeptLine(result.errors, "t.json", groupId(row.group));
  else
    EXPECT_EQ(result.errors, "");
  EXPECT_EQ(TemporaryFilesIn(work), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Targets, KeptAttributesTest, ::testing::ValuesIn(KEPT_ROWS),
                         [](const ::testing::TestParamInfo<KeptRow>& info) { return std::string(info.param.name); });

// ---- A group's folder ----

// The groups of the user who runs the program: its own, the shared folder's and another one.
// As root the unprivileged user's; otherwise the test's own user's, when it has two
// supplementary groups.
std::optional<std::vector<gid_t>> GroupsOfTheUser()
{
  if (::geteuid() == 0)
    return std::vector<gid_t>{kUser, kSharedGroup, kSecondSharedGroup};
  std::vector<gid_t> groups(size_t(std::max(::getgroups(0, nullptr), 0)));
  groups.resize(size_t(std::max(::getgroups(int(groups.size()), groups.data()), 0)));
  std::vector<gid_t> found = {::getegid()};
  for (const gid_t group : groups)
    if (found.size() < 3 && std::find(found.begin(), found.end(), group) == found.end())
      found.push_back(group);
  if (found.size() < 3)
    return std::nullopt;
  return found;
}

// The user's own file in a folder of the user and a group the user shares, plain or
// set-group-id, with each group of the user: the saved document and the preferences keep the
// file's group and mode, whatever group a new file of that folder takes.
TEST_F(ReplaceTest, InAFolderOfASharedGroupTheReplacingFileKeepsTheTargetsGroupAndMode)
{
  const std::optional<std::vector<gid_t>> groups = GroupsOfTheUser();
  if (!groups)
    GTEST_SKIP() << "needs root, or a user with two supplementary groups";
  const uid_t user = AsRoot() ? kUser : ::geteuid();
  const char* groupNames[] = {"the user's own group", "the folder's group", "another group of the user's"};
  for (const bool setGroupId : {false, true})
  {
    for (size_t group = 0; group < 3; ++group)
    {
      for (const unsigned mode : {0640u, 0660u})
      {
        for (const std::string option : {"--save", "--prefs"})
        {
          SCOPED_TRACE(std::string(setGroupId ? "set-group-id" : "plain") + " folder, " + groupNames[group] + ", mode " +
                       (mode == 0640u ? "640" : "660") + ", " + option);
          const fs::path work = MakeFolder("shared", user, (*groups)[1], setGroupId ? 02775 : 0775);
          const fs::path target = work / "t.json";
          fs::remove(target);
          WriteEarlierTarget(target, option);
          SetOwnerAndMode(target, user, (*groups)[group], mode);
          struct stat before = {};
          ASSERT_EQ(::stat(target.c_str(), &before), 0);

          const RunResult result = RunReplaceOf(option, work);

          struct stat after = {};
          ASSERT_NO_FATAL_FAILURE(ExpectTargetReplaced(result, target, before.st_ino, after));
          EXPECT_EQ(after.st_uid, user);
          EXPECT_EQ(after.st_gid, (*groups)[group]);
          EXPECT_EQ(after.st_mode & 07777, mode) << std::oct << (after.st_mode & 07777);
          EXPECT_EQ(TemporaryFilesIn(work), std::vector<std::string>());
        }
      }
    }
  }
}

// ---- ACLs and extended attributes ----

// An entry of a POSIX ACL as the system.posix_acl_access attribute holds it.
struct AclEntry
{
  std::uint16_t tag;
  std::uint16_t permissions;
  std::uint32_t id;
};
constexpr std::uint16_t kAclUserObject = 0x01, kAclUser = 0x02, kAclGroupObject = 0x04, kAclGroup = 0x08,
                        kAclMask = 0x10, kAclOther = 0x20;
constexpr std::uint32_t kNoId = 0xFFFFFFFF;
constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kDefaultAcl = "system.posix_acl_default";

// The attribute's bytes: a little-endian version 2, then the entries (sorted by tag, then id).
std::string AclBytes(const std::vector<AclEntry>& entries)
{
  std::string bytes = {2, 0, 0, 0};
  for (const AclEntry& entry : entries)
  {
    for (const std::uint32_t value : {std::uint32_t(entry.tag | (entry.permissions << 16)), entry.id})
      for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(char((value >> shift) & 0xFF));
  }
  return bytes;
}

std::vector<AclEntry> AclEntries(const std::string& bytes)
{
  std::vector<AclEntry> entries;
  const auto byte = [&bytes](size_t at) { return std::uint32_t(std::uint8_t(bytes[at])); };
  for (size_t at = 4; at + 8 <= bytes.size(); at += 8)
    entries.push_back({std::uint16_t(byte(at) | byte(at + 1) << 8), std::uint16_t(byte(at + 2) | byte(at + 3) << 8),
                       byte(at + 4) | byte(at + 5) << 8 | byte(at + 6) << 16 | byte(at + 7) << 24});
  return entries;
}

// The widest permissions the ACL gives anyone but the file's owner (within its mask).
unsigned WidestForOthers(const std::string& acl)
{
  unsigned mask = 07;
  for (const AclEntry& entry : AclEntries(acl))
    if (entry.tag == kAclMask)
      mask = entry.permissions;
  unsigned widest = 0;
  for (const AclEntry& entry : AclEntries(acl))
  {
    if (entry.tag == kAclOther)
      widest |= entry.permissions;
    else if (entry.tag == kAclUser || entry.tag == kAclGroupObject || entry.tag == kAclGroup)
      widest |= entry.permissions & mask;
  }
  return widest;
}

// The attribute's value, nothing when the file has none.
std::optional<std::string> AttributeOf(const fs::path& path, const char* name)
{
  std::string value(64 * 1024, '\0');
  const ssize_t size = ::lgetxattr(path.c_str(), name, value.data(), value.size());
  if (size < 0)
    return std::nullopt;
  value.resize(size_t(size));
  return value;
}

class AclTest : public ReplaceTest, public ::testing::WithParamInterface<std::string>
{
};

// A file the user shares with another user through its ACL (user:ID:rw-, mask rw-, the group
// r--) and that holds a user.* attribute: after the save or the preferences write the ACL and
// the attribute are as they were, and the mode's group bits are the mask.
TEST_P(AclTest, TheReplacingFileKeepsTheAclAndTheAttributes)
{
  const std::string option = GetParam();
  const uid_t user = AsRoot() ? kUser : ::geteuid();
  const gid_t ownGroup = AsRoot() ? kUser : ::getegid();
  const gid_t group = AsRoot() ? kSharedGroup : ownGroup;
  const fs::path work = MakeFolder("work", user, ownGroup, 0755);
  const fs::path target = work / "t.json";
  WriteEarlierTarget(target, option);
  SetOwnerAndMode(target, user, group, 0640);
  const std::string acl = AclBytes({{kAclUserObject, 6, kNoId},
                                    {kAclUser, 6, kOtherUser},
                                    {kAclGroupObject, 4, kNoId},
                                    {kAclMask, 6, kNoId},
                                    {kAclOther, 0, kNoId}});
  if (::setxattr(target.c_str(), kAccessAcl, acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "the test folder's file system takes no ACL: " << std::strerror(errno);
  const std::string note = "kept by the replace";
  if (::setxattr(target.c_str(), "user.origin", note.data(), note.size(), 0) != 0)
    GTEST_SKIP() << "the test folder's file system takes no user attribute: " << std::strerror(errno);
  const std::optional<std::string> aclBefore = AttributeOf(target, kAccessAcl);
  ASSERT_TRUE(aclBefore);
  struct stat before = {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  ASSERT_EQ(before.st_mode & 07777, 0660u) << "the mask is the group's bits";

  const RunResult result = RunReplaceOf(option, work);

  struct stat after = {};
  ASSERT_NO_FATAL_FAILURE(ExpectTargetReplaced(result, target, before.st_ino, after));
  EXPECT_EQ(after.st_mode & 07777, 0660u) << std::oct << (after.st_mode & 07777);
  EXPECT_EQ(after.st_gid, group);
  EXPECT_EQ(AttributeOf(target, kAccessAcl), aclBefore);
  EXPECT_EQ(AttributeOf(target, "user.origin"), note);
  EXPECT_EQ(TemporaryFilesIn(work), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Outputs, AclTest, ::testing::Values(std::string("--save"), std::string("--prefs")),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return std::string(info.param == "--save" ? "Save" : "Preferences");
                         });

// Root may give the new file any owner and group: another user's file saved by root stays
// that user's, of its group, with its mode.
TEST_F(ReplaceTest, RootKeepsTheOwnerAndGroupOfAnotherUsersFile)
{
  if (!AsRoot())
    GTEST_SKIP() << "needs root to save over another user's file";
  const fs::path target = folder_ / "t.json";
  std::ofstream(target) << "an earlier document";
  SetOwnerAndMode(target, kOtherUser, kForeignGroup, 0640);

  const ProgramRun run = ::RunProgram({C4D_HEADLESS_PROGRAM, "--plugin", Plugin(), "--save", target.string()},
                                      (folder_ / "logs" / "output.txt").string());

  ASSERT_EQ(run.exitCode, headless::kExitOk) << run.output;
  struct stat after = {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, kOtherUser);
  EXPECT_EQ(after.st_gid, kForeignGroup);
  EXPECT_EQ(after.st_mode & 07777, 0640u) << std::oct << (after.st_mode & 07777);
}

// ---- A replace that would be refused is refused before the work ----

struct RefusedRow
{
  const char* name;
  const char* option;
  uid_t folderOwner;
  gid_t folderGroup;  // kUser stands for the user's own group
  unsigned folderMode;
  bool fileThere;
  uid_t fileOwner;
  gid_t fileGroup;
  unsigned fileMode;
  const char* line;  // after "c4d_headless: cannot write " (or "... write preferences ")
};

const RefusedRow REFUSED_ROWS[] = {
    {"SaveReadOnlyOwn", "--save", kUser, kUser, 0755, true, kUser, kUser, 0444, "w/t.json: Permission denied"},
    {"SaveReadOnlyOfAnother", "--save", kUser, kUser, 0755, true, kOtherUser, kOtherUser, 0444,
     "w/t.json: Permission denied"},
    {"PreferencesReadOnlyOwn", "--prefs", kUser, kUser, 0755, true, kUser, kUser, 0444,
     "w/t.json: Permission denied"},
    {"PreferencesReadOnlyOfAnother", "--prefs", kUser, kUser, 0755, true, kOtherUser, kOtherUser, 0444,
     "w/t.json: Permission denied"},
    {"PreferencesOfAnotherInAStickyGroupFolder", "--prefs", kOtherUser, kSharedGroup, 03775, true, kOtherUser,
     kSharedGroup, 0664, "w/t.json: Operation not permitted"},
    {"SaveOfAnotherInAStickyFolder", "--save", kRoot, kRoot, 01777, true, kOtherUser, kOtherUser, 0666,
     "w/t.json: Operation not permitted"},
    {"PreferencesInAFolderOfAnother", "--prefs", kOtherUser, kOtherUser, 0755, true, kOtherUser, kOtherUser, 0666,
     "w/t.json: its folder w takes no new files: Permission denied"},
    {"SaveInAFolderOfAnother", "--save", kOtherUser, kOtherUser, 0755, false, 0, 0, 0,
     "w/t.json: its folder w takes no new files: Permission denied"},
};

void PrintTo(const RefusedRow& row, std::ostream* stream)
{
  *stream << row.name;
}

class RefusedReplaceTest : public ReplaceTest, public ::testing::WithParamInterface<RefusedRow>
{
};

TEST_P(RefusedReplaceTest, IsRefusedWithItsReasonBeforeAnythingRuns)
{
  if (!AsRoot())
    GTEST_SKIP() << "needs root to make files of other users";
  const RefusedRow& row = GetParam();
  const fs::path work = MakeFolder("w", row.folderOwner, row.folderGroup, row.folderMode);
  const fs::path target = work / "t.json";
  std::string before;
  if (row.fileThere)
  {
    WritePreferences(target);
    SetOwnerAndMode(target, row.fileOwner, row.fileGroup, row.fileMode);
    before = FileText(target);
  }
  const bool preferences = std::string(row.option) == "--prefs";

  std::vector<std::string> arguments = {"--plugin", Plugin(), "--check-leaks", row.option, "w/t.json"};
  arguments.insert(arguments.end(), CHANGED_PREFERENCES.begin(), CHANGED_PREFERENCES.end());
  const RunResult result = RunProgramAs(arguments, folder_);

  EXPECT_EQ(result.exitCode, headless::kExitFailed);
  EXPECT_EQ(result.errors,
            std::string("c4d_headless: cannot write ") + (preferences ? "preferences " : "") + row.line + "\n");
  EXPECT_EQ(result.output, "") << "the plug-in was started";
  EXPECT_EQ(fs::exists(target), row.fileThere);
  if (row.fileThere)
  {
    EXPECT_EQ(FileText(target), before);
    struct stat after = {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, row.fileMode);
    EXPECT_EQ(after.st_uid, row.fileOwner);
  }
  EXPECT_EQ(TemporaryFilesIn(work), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Targets, RefusedReplaceTest, ::testing::ValuesIn(REFUSED_ROWS),
                         [](const ::testing::TestParamInfo<RefusedRow>& info) { return std::string(info.param.name); });

// The longest name a file system takes (255 bytes) is saved: the temporary file's name does not
// grow with the target's.
TEST_F(ReplaceTest, TheLongestNameIsSaved)
{
  const std::string name = std::string(250, 'n') + ".json";
  const uid_t user = AsRoot() ? kUser : ::geteuid();
  const gid_t group = AsRoot() ? kUser : ::getegid();
  const fs::path work = MakeFolder("work", user, group, 0755);
  std::ofstream(work / name) << "an earlier document";
  SetOwnerAndMode(work / name, user, group, 0644);

  const RunResult result = RunProgramAs({"--plugin", Plugin(), "--save", name}, work);

  EXPECT_EQ(result.exitCode, headless::kExitOk) << result.errors;
  EXPECT_NE(FileText(work / name).find("\"format\":\"c4dhost-document\""), std::string::npos);
  EXPECT_EQ(TemporaryFilesIn(work), std::vector<std::string>());
}

// ---- A write held at a known point ----

class HeldWriteTest : public ReplaceTest
{
protected:
  void SetUp() override
  {
    ReplaceTest::SetUp();
    documentSize_ = WriteLargeDocument(folder_ / "large.json");
    fs::create_directory(folder_ / "out");
    std::ofstream(folder_ / "out" / "out.json") << "the earlier document";
    WritePreferences(folder_ / "prefs.json");
    preferences_ = FileText(folder_ / "prefs.json");
  }

  // Starts the program with these arguments in out/ and stops it once a temporary file there
  // holds `bytes` bytes (held_run::StartAndHold). Answers the stopped program, or -1 when the
  // point was missed every time: restore puts back before each start what a run wrote.
  pid_t StartAndStopAt(const std::vector<std::string>& arguments, off_t bytes, const std::function<void()>& restore,
                       const ProgramUser* as = nullptr)
  {
    std::vector<std::string> words = {C4D_HEADLESS_PROGRAM, "--plugin", Plugin()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const std::string output = (folder_ / "logs" / "output.txt").string();
    const std::string work = (folder_ / "out").string();
    return held_run::StartAndHold(
        {folder_ / "out", held_run::IsTemporaryOfAReplace, bytes},
        [&] { return as ? StartProgramAs(*as, words, output, "", work) : StartProgram(words, output, "", work); },
        restore);
  }

  // Opens the large document and saves it to out/out.json with the preferences of the test
  // folder, stopped once the temporary file holds `bytes` bytes (as that user, when given,
  // without the preferences: out/ and out.json are then the user's).
  pid_t StartSaveAndStopAt(off_t bytes, const ProgramUser* as = nullptr)
  {
    const fs::path out = folder_ / "out";
    const auto restore = [out, as] {
      std::ofstream(out / "out.json") << "the earlier document";
      if (as && AsRoot())
      {
        EXPECT_EQ(::chown((out / "out.json").c_str(), as->user, as->group), 0);
      }
    };
    if (as && AsRoot())
    {
      EXPECT_EQ(::chown(out.c_str(), as->user, as->group), 0);
    }
    // The test folder's preferences are root's: another user's run goes without them.
    std::vector<std::string> arguments = {"--open", "../large.json", "--save", "out.json"};
    if (!as)
      arguments.insert(arguments.begin(), {"--prefs", "../prefs.json"});
    return StartAndStopAt(arguments, bytes, restore, as);
  }

  std::uintmax_t documentSize_ = 0;
  std::string preferences_;
};

// The signal reaches the program while the temporary file is made, a third and two thirds of
// the way through the document: the program ends by the signal, the target and the
// preferences are as they were, and no temporary file is left.
TEST_F(HeldWriteTest, AnEndingSignalDuringTheSaveLeavesTheTargetAndNoTemporaryFile)
{
  for (const int signal : {SIGINT, SIGTERM, SIGHUP})
  {
    for (const int thirds : {0, 1, 2})
    {
      SCOPED_TRACE(std::string(strsignal(signal)) + " after " + std::to_string(thirds) + " thirds");
      const pid_t program = StartSaveAndStopAt(off_t(documentSize_ * thirds / 3));
      ASSERT_GT(program, 0) << "the save was never caught while it wrote";
      const int status = held_run::ContinueToTheEnd(program, signal);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
      EXPECT_EQ(FileText(folder_ / "out" / "out.json"), "the earlier document");
      EXPECT_EQ(FileText(folder_ / "prefs.json"), preferences_);
      EXPECT_EQ(TemporaryFilesIn(folder_), std::vector<std::string>());
    }
  }
}

// A preferences file with a large value kept under a key the host does not know, so its write
// can be caught: a signal then leaves the file as it was and no temporary file.
TEST_F(HeldWriteTest, AnEndingSignalDuringThePreferencesWriteLeavesThemAsTheyWere)
{
  std::string text = FileText(folder_ / "prefs.json");
  const size_t open = text.find('{');
  ASSERT_NE(open, std::string::npos);
  text.insert(open + 1, "\"kept\": \"" + std::string(48 << 20, 'k') + "\",");
  const auto restore = [&] { std::ofstream(folder_ / "out" / "prefs.json", std::ios::binary) << text; };
  for (const int signal : {SIGINT, SIGTERM, SIGHUP})
  {
    SCOPED_TRACE(strsignal(signal));
    // Held at the writer's first byte: the checks before the run make and remove an empty
    // temporary file of their own.
    const pid_t program =
        StartAndStopAt({"--prefs", "prefs.json", CHANGED_PREFERENCES[0], CHANGED_PREFERENCES[1]}, 1, restore);
    ASSERT_GT(program, 0) << "the preferences write was never caught\n" << FileText(folder_ / "logs" / "output.txt");
    const int status = held_run::ContinueToTheEnd(program, signal);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_TRUE(FileText(folder_ / "out" / "prefs.json") == text) << "the preferences changed";
    EXPECT_EQ(TemporaryFilesIn(folder_), std::vector<std::string>());
  }
}

// The target is looked up again just before the rename, not only when the temporary file is
// made: a target replaced by a FIFO while the document is written is refused and left alone.
TEST_F(HeldWriteTest, ATargetThatBecameAFifoWhileTheDocumentWasWrittenIsLeftAlone)
{
  const pid_t program = StartSaveAndStopAt(off_t(documentSize_ / 2));
  ASSERT_GT(program, 0) << "the save was never caught while it wrote";
  fs::rename(folder_ / "out" / "out.json", folder_ / "out" / "moved.json");
  ASSERT_EQ(::mkfifo((folder_ / "out" / "out.json").c_str(), 0600), 0);
  const int status = held_run::ContinueToTheEnd(program);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), headless::kExitFailed);
  const std::string output = FileText(folder_ / "logs" / "output.txt");
  EXPECT_TRUE(output.ends_with("c4d_headless: cannot save the document to out.json: Is a FIFO\n")) << output;
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(folder_ / "out" / "out.json")));
  EXPECT_EQ(FileText(folder_ / "out" / "moved.json"), "the earlier document");
  EXPECT_EQ(TemporaryFilesIn(folder_), std::vector<std::string>());
}
// The temporary file is the user's alone from its making, whatever the target's mode and the
// folder's default ACL would give a new file, and its name cannot be guessed: seen as soon as it
// is made. The saved file then has the target's mode and no ACL, as the target had none.
TEST_F(HeldWriteTest, TheTemporaryFileIsPrivateFromItsMaking)
{
  const fs::path out = folder_ / "out";
  ASSERT_EQ(::chmod((out / "out.json").c_str(), 0666), 0);
  const std::string openToAll = AclBytes({{kAclUserObject, 7, kNoId},
                                          {kAclUser, 6, kOtherUser},
                                          {kAclGroupObject, 6, kNoId},
                                          {kAclMask, 6, kNoId},
                                          {kAclOther, 6, kNoId}});
  if (::setxattr(out.c_str(), kDefaultAcl, openToAll.data(), openToAll.size(), 0) != 0)
    GTEST_SKIP() << "the test folder's file system takes no ACL: " << std::strerror(errno);

  const pid_t program = StartAndStopAt({"--open", "../large.json", "--save", "out.json"}, 0, [out] {
    std::ofstream(out / "out.json") << "the earlier document";
    ::chmod((out / "out.json").c_str(), 0666);
  });
  ASSERT_GT(program, 0) << "the save was never caught while it wrote";
  const std::vector<std::string> temporary = TemporaryFilesIn(out);
  ASSERT_EQ(temporary.size(), 1u);
  struct stat made = {};
  ASSERT_EQ(::stat(temporary[0].c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 077, 0u) << std::oct << (made.st_mode & 07777);
  // Its name is random, of one length, and tells nothing of the process that made it.
  char processDigits[16] = {};
  std::snprintf(processDigits, sizeof processDigits, "%08x", unsigned(program));
  const std::string name = fs::path(temporary[0]).filename().string();
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(\.c4d-[0-9a-f]{16}\.tmp)"))) << name;
  EXPECT_EQ(name.find(processDigits), std::string::npos) << name;
  if (const std::optional<std::string> acl = AttributeOf(temporary[0], kAccessAcl))
  {
    EXPECT_EQ(WidestForOthers(*acl), 0u) << "the inherited ACL lets others in";
  }
  const int status = held_run::ContinueToTheEnd(program);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), headless::kExitOk) << FileText(folder_ / "logs" / "output.txt");
  struct stat saved = {};
  ASSERT_EQ(::stat((out / "out.json").c_str(), &saved), 0);
  EXPECT_EQ(saved.st_mode & 07777, 0666u) << std::oct << (saved.st_mode & 07777);
  EXPECT_EQ(AttributeOf(out / "out.json", kAccessAcl), std::nullopt);
}

// The target's permissions are looked at again just before the rename: a target its user made
// read-only while the document was written is left as it is, and the save fails with the reason.
TEST_F(HeldWriteTest, ATargetMadeReadOnlyWhileTheDocumentWasWrittenIsLeftAlone)
{
  const ProgramUser user = TheUser();
  const pid_t program = StartSaveAndStopAt(off_t(documentSize_ / 2), &user);
  ASSERT_GT(program, 0) << "the save was never caught while it wrote\n" << FileText(folder_ / "logs" / "output.txt");
  ASSERT_EQ(::chmod((folder_ / "out" / "out.json").c_str(), 0444), 0);
  const int status = held_run::ContinueToTheEnd(program);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), headless::kExitFailed);
  const std::string output = FileText(folder_ / "logs" / "output.txt");
  EXPECT_TRUE(output.ends_with("c4d_headless: cannot save the document to out.json: Permission denied\n")) << output;
  EXPECT_EQ(FileText(folder_ / "out" / "out.json"), "the earlier document");
  struct stat after = {};
  ASSERT_EQ(::stat((folder_ / "out" / "out.json").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0444u);
  EXPECT_EQ(TemporaryFilesIn(folder_), std::vector<std::string>());
}
}  // namespace

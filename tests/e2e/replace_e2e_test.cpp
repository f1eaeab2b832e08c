// A file the headless host replaces (the saved document, the preferences) as an everyday user
// meets it: the new file keeps the mode, owner and group the user set; a replace that would be
// refused (a file the user may not write, a sticky folder where the file is another user's, a
// folder that takes no new files) is refused before any work; every name the file system
// takes is saved; SIGINT, SIGTERM and SIGHUP during a write leave the target as it was and no
// temporary file; a target that becomes a FIFO while the document is written is left alone.
// Runs as root drop to an unprivileged user (with a supplementary group) for the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "c4d.h"
#include "fresh_host.h"
#include "headless.h"
#include "headless_output.h"
#include "host_testing.h"
#include "program_run.h"
#include "unprivileged.h"

namespace
{
namespace fs = std::filesystem;

constexpr uid_t kUser = kUnprivilegedId;  // the user who runs the program
constexpr uid_t kOtherUser = 4242;        // owns the files "of another user"
constexpr gid_t kSharedGroup = 4243;      // a group the user belongs to besides its own
constexpr gid_t kForeignGroup = 4244;     // a group the user does not belong to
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

  // Runs c4d_headless with these arguments in the working folder, with the umask 022: as the
  // unprivileged user with the shared group as a supplementary group when the test runs as
  // root, else as the test's own user.
  RunResult RunProgramAs(const std::vector<std::string>& arguments, const fs::path& workingFolder)
  {
    std::vector<std::string> words = {C4D_HEADLESS_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const std::string output = (folder_ / "logs" / "stdout.txt").string();
    const std::string errors = (folder_ / "logs" / "stderr.txt").string();
    const auto body = [&] {
      ::umask(022);
      const ProgramRun run = ::RunProgram(words, output, errors, workingFolder.string());
      return run.exitCode < 0 ? 255 : run.exitCode;
    };
    RunResult result;
    result.exitCode = AsRoot() ? RunAs(kUser, kUser, {kSharedGroup}, body) : body();
    result.output = ReadFile(output);
    result.errors = ReadFile(errors);
    return result;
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
};

const KeptRow KEPT_ROWS[] = {
    {"SavePrivate", "--save", true, Group::Own, 0600, Group::Own, 0600},
    {"SaveSharedWithAnotherGroup", "--save", true, Group::Shared, 0640, Group::Shared, 0640},
    {"PreferencesPrivate", "--prefs", true, Group::Own, 0600, Group::Own, 0600},
    // The group cannot be given: the file is the user's own group, no error, the mode kept.
    {"SaveOfAGroupTheUserIsNotIn", "--save", true, Group::Foreign, 0640, Group::Own, 0640},
    {"SaveNewFollowsTheUmask", "--save", false, Group::Own, 0, Group::Own, 0644},
    {"PreferencesNewFollowTheUmask", "--prefs", false, Group::Own, 0, Group::Own, 0644},
};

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
    if (std::string(row.option) == "--prefs")
      WritePreferences(target);
    else
      std::ofstream(target) << "an earlier document";
    SetOwnerAndMode(target, user, groupId(row.group), row.mode);
    struct stat before = {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    inodeBefore = before.st_ino;
  }

  std::vector<std::string> arguments = {"--plugin", Plugin(), row.option, "t.json"};
  if (std::string(row.option) == "--prefs")
    arguments.insert(arguments.end(), CHANGED_PREFERENCES.begin(), CHANGED_PREFERENCES.end());
  const RunResult result = RunProgramAs(arguments, work);

  ASSERT_EQ(result.exitCode, headless::kExitOk) << result.errors;
  struct stat after = {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, inodeBefore) << "the target was not replaced";
  EXPECT_EQ(after.st_mode & 07777, row.modeAfter) << std::oct << (after.st_mode & 07777);
  EXPECT_EQ(after.st_uid, user);
  EXPECT_EQ(after.st_gid, groupId(row.groupAfter));
  EXPECT_EQ(TemporaryFilesIn(work), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Targets, KeptAttributesTest, ::testing::ValuesIn(KEPT_ROWS),
                         [](const ::testing::TestParamInfo<KeptRow>& info) { return std::string(info.param.name); });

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

bool HasEnded(pid_t program)
{
  siginfo_t info = {};
  return ::waitid(P_PID, id_t(program), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == program;
}

// Follows the files made and written in the folder until a temporary file (*.tmp) holds at
// least `bytes` bytes, and stops the program there. Answers the temporary file's path when the
// program is stopped with it still there; nothing when the program ended first or had renamed
// the file before it stopped (it is then left stopped or ended, for the caller to go on).
std::optional<fs::path> StopWhenTemporaryHolds(pid_t program, int watch, const fs::path& folder, off_t bytes)
{
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;)
  {
    pollfd ready = {watch, POLLIN, 0};
    // The timeout only lets the loop notice a program that ended without writing.
    if (::poll(&ready, 1, 100) == 0)
    {
      if (HasEnded(program))
        return std::nullopt;
      continue;
    }
    const ssize_t size = ::read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; size > 0 && at < size;)
    {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += ssize_t(sizeof(inotify_event) + event->len);
      const fs::path path = folder / (event->len ? event->name : "");
      struct stat status = {};
      if (event->len == 0 || path.extension() != ".tmp" || ::stat(path.c_str(), &status) != 0 ||
          status.st_size < bytes)
        continue;
      ::kill(program, SIGSTOP);
      int stopped = 0;
      if (::waitpid(program, &stopped, WUNTRACED) != program || !WIFSTOPPED(stopped) || !fs::exists(path))
        return std::nullopt;
      return path;
    }
  }
}

// A document of many points (tens of megabytes saved), so a save takes long enough to be
// stopped in the middle; answers its size.
std::uintmax_t WriteLargeDocument(const fs::path& path)
{
  constexpr Int32 kPoints = 400000;
  BaseDocument* document = BaseDocument::Alloc();
  PolygonObject* mesh = PolygonObject::Alloc(kPoints, kPoints / 2);
  mesh->SetName(String("Mesh"));
  Vector* points = mesh->GetPointW();
  for (Int32 i = 0; i < kPoints; ++i)
    points[i] = Vector(i * 0.001, i * 0.5, -i * 0.25);
  CPolygon* polygons = mesh->GetPolygonW();
  for (Int32 i = 0; i < kPoints / 2; ++i)
    polygons[i] = CPolygon(i, i + 1, (i + 2) % kPoints, (i + 3) % kPoints);
  document->InsertObject(mesh, nullptr, nullptr);
  EXPECT_TRUE(host::SaveDocument(document, path.string()));
  BaseDocument::Free(document);
  return fs::file_size(path);
}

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
    watch_ = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch_, 0);
    ASSERT_GE(::inotify_add_watch(watch_, (folder_ / "out").c_str(), IN_CREATE | IN_MODIFY), 0);
  }
  void TearDown() override
  {
    if (watch_ >= 0)
      ::close(watch_);
    ReplaceTest::TearDown();
  }

  // Starts the program with these arguments in out/ and stops it once a temporary file there
  // holds `bytes` bytes. Answers the stopped program, or -1 when the point was missed every
  // time: a program that ran past it before it stopped is let end, what it wrote is undone
  // (restore) and it runs again.
  pid_t StartAndStopAt(const std::vector<std::string>& arguments, off_t bytes, const std::function<void()>& restore)
  {
    std::vector<std::string> words = {C4D_HEADLESS_PROGRAM, "--plugin", Plugin()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    for (int attempt = 0; attempt < 5; ++attempt)
    {
      const pid_t program = StartProgram(words, (folder_ / "logs" / "output.txt").string(), "",
                                         (folder_ / "out").string());
      if (program < 0)
        return -1;
      if (StopWhenTemporaryHolds(program, watch_, folder_ / "out", bytes))
        return program;
      ::kill(program, SIGCONT);
      int ignored = 0;
      ::waitpid(program, &ignored, 0);
      restore();
    }
    return -1;
  }

  // Opens the large document and saves it to out/out.json with the preferences of the test
  // folder, stopped once the temporary file holds `bytes` bytes.
  pid_t StartSaveAndStopAt(off_t bytes)
  {
    return StartAndStopAt({"--prefs", "../prefs.json", "--open", "../large.json", "--save", "out.json"}, bytes,
                          [this] { std::ofstream(folder_ / "out" / "out.json") << "the earlier document"; });
  }

  std::uintmax_t documentSize_ = 0;
  std::string preferences_;
  int watch_ = -1;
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
      ::kill(program, signal);
      ::kill(program, SIGCONT);
      int status = 0;
      ASSERT_EQ(::waitpid(program, &status, 0), program);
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
  restore();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP})
  {
    SCOPED_TRACE(strsignal(signal));
    const pid_t program =
        StartAndStopAt({"--prefs", "prefs.json", CHANGED_PREFERENCES[0], CHANGED_PREFERENCES[1]}, 0, restore);
    ASSERT_GT(program, 0) << "the preferences write was never caught\n" << FileText(folder_ / "logs" / "output.txt");
    ::kill(program, signal);
    ::kill(program, SIGCONT);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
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
  ::kill(program, SIGCONT);
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), headless::kExitFailed);
  const std::string output = FileText(folder_ / "logs" / "output.txt");
  EXPECT_TRUE(output.ends_with("c4d_headless: cannot save the document to out.json: Is a FIFO\n")) << output;
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(folder_ / "out" / "out.json")));
  EXPECT_EQ(FileText(folder_ / "out" / "moved.json"), "the earlier document");
  EXPECT_EQ(TemporaryFilesIn(folder_), std::vector<std::string>());
}
}  // namespace

// The host's temporary folder as users meet it: c4d_headless makes its own folder below the
// system's temporary folder (TMPDIR, else /tmp) or below --temp, one per user, private to that
// user; a TMPDIR that names no usable folder and a folder of that name that is not the user's
// own are refused with one line before anything runs. Every run is the real program, started
// in a child process as the user (two unprivileged ids when the tests run as root).
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fresh_host.h"
#include "headless_output.h"
#include "library_materials.h"
#include "program_as_user.h"
#include "program_run.h"
#include "unprivileged.h"
#include "varko_writer.h"

namespace
{
namespace fs = std::filesystem;
namespace vf = varko_fixture;
using json = nlohmann::json;

// The exit code the child answers when the program did not end by itself (a signal).
constexpr int kProgramSignalled = 126;

struct UserRun
{
  int exitCode = -1;
  std::string output;
  std::string errors;
};

class TempFolderEndToEnd : public ::testing::Test
{
protected:
  void SetUp() override
  {
    folder_ = temp_.Path();
    ASSERT_FALSE(folder_.empty());
    // Every user of the tests passes through the test folder to reach their own.
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    ReachableProgram();
    vf::SampleSize size;
    size.version = 20500;
    size.materialLevel = 3;
    scene_ = vf::MakeSampleScene(size);
    ASSERT_TRUE(vf::WriteSceneFile(scene_, Path("house.VARKO")));
  }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  // The program and the plug-in's folder (the plug-in, its resources and the material library)
  // where every user reaches them: the build folder may lie where only root can go.
  void ReachableProgram()
  {
    program_ = C4D_HEADLESS_PROGRAM;
    plugin_ = VARKO_PLUGIN_DIR "/VARKO_import_r26.so";
    if (::geteuid() != 0)
      return;
    fs::copy_file(program_, Path("c4d_headless"));
    fs::copy(VARKO_PLUGIN_DIR, Path("plugin"), fs::copy_options::recursive);
    program_ = Path("c4d_headless");
    plugin_ = Path("plugin/VARKO_import_r26.so");
  }

  // A folder of the user's own in the test folder, for what the user's runs write.
  fs::path UserWorkFolder(uid_t user) const
  {
    const fs::path work = folder_ / ("work-" + std::to_string(user));
    fs::create_directories(work);
    EXPECT_EQ(::chown(work.c_str(), user, user), 0);
    return work;
  }

  // Runs c4d_headless with the arguments in a child process as the user, TMPDIR set to tmpdir
  // (unset when there is none); its streams go into files of the user's work folder.
  UserRun RunAs(uid_t user, const std::optional<std::string>& tmpdir, const std::vector<std::string>& arguments) const
  {
    const fs::path work = UserWorkFolder(user);
    const std::string outputFile = (work / "stdout.txt").string();
    const std::string errorFile = (work / "stderr.txt").string();
    std::vector<std::string> words = {program_};
    words.insert(words.end(), arguments.begin(), arguments.end());
    ProgramUser as{user, user == ::geteuid() ? ::getegid() : user, {}, std::nullopt, {{"TMPDIR", tmpdir}}};
    const ProgramRun run = RunProgramAsUser(as, words, outputFile, errorFile);
    return UserRun{run.exitCode < 0 ? kProgramSignalled : run.exitCode, ReadFile(outputFile), ReadFile(errorFile)};
  }

  // The arguments of an import of the level-three scene, saved into the user's work folder.
  std::vector<std::string> ImportArguments(uid_t user) const
  {
    return {"--plugin", plugin_, "--import", Path("house.VARKO"), "--save", (UserWorkFolder(user) / "house.json").string(),
            "--check-leaks"};
  }

  // Every material of the saved document was cloned from the material library.
  void ExpectLibraryMaterials(const fs::path& saved) const
  {
    std::ifstream in(saved);
    const json document = json::parse(in, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << saved;
    ASSERT_EQ(document["materials"].size(), scene_.shaders.size());
    EXPECT_EQ(MaterialsNotFromLibrary(document), std::vector<std::string>());
  }

  TempFolder temp_{"varko_temp_folder"};
  fs::path folder_;
  std::string program_;
  std::string plugin_;
  vf::SceneDesc scene_;
};

mode_t PermissionBits(const fs::path& path)
{
  struct stat status = {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : mode_t(-1);
}

uid_t OwnerOf(const fs::path& path)
{
  struct stat status = {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_uid : uid_t(-1);
}

// A TMPDIR that names no usable folder is refused with one line naming it, before anything
// runs (nothing on standard output), and the run ends by itself with 1; --temp takes the place
// of TMPDIR, so a run given one does not look at it.
TEST_F(TempFolderEndToEnd, ATmpdirThatNamesNoUsableFolderIsRefusedWithOneLine)
{
  std::ofstream(Path("file")) << "not a folder";
  fs::create_directory(Path("temp"));
  struct Case
  {
    const char* name;
    std::string tmpdir;
    std::vector<std::string> extra;  // arguments beside --plugin
    int exitCode;
    std::string errors;
  };
  const Case cases[] = {
      {"missing", Path("missing"), {}, 1,
       "c4d_headless: cannot use the temporary folder TMPDIR=" + Path("missing") + ": No such file or directory\n"},
      {"a file", Path("file"), {}, 1,
       "c4d_headless: cannot use the temporary folder TMPDIR=" + Path("file") + ": Not a directory\n"},
      {"empty", "", {}, 1, "c4d_headless: cannot use the temporary folder TMPDIR=: it is empty\n"},
      {"beside --temp", Path("missing"), {"--temp", Path("temp")}, 0, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"--plugin", plugin_};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    const UserRun run = RunAs(::geteuid(), c.tmpdir, arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.errors;
    EXPECT_EQ(run.errors, c.errors);
    if (c.exitCode != 0)
    {
      EXPECT_EQ(run.output, "");
    }
  }
}

// Two users import a scene with material parameter blocks one after the other with one
// TMPDIR (a sticky folder open to all, as /tmp is): each gets a private folder of their own
// there, the material library writes the material files into it (where they stay), and every
// material of each user's document comes from the library.
TEST_F(TempFolderEndToEnd, TwoUsersEachImportTheLibraryMaterialsIntoAFolderOfTheirOwn)
{
  if (::geteuid() != 0)
    GTEST_SKIP() << "two users take root to start";
  const fs::path system = folder_ / "tmp";
  fs::create_directory(system);
  fs::permissions(system, fs::perms::all | fs::perms::sticky_bit);
  for (const uid_t user : {kUnprivilegedId, kOtherUnprivilegedId})
  {
    SCOPED_TRACE(user);
    const UserRun run = RunAs(user, system.string(), ImportArguments(user));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output.find("CreateMaterialFile: failed"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\nCreateMaterialFile: success\n"), std::string::npos) << run.output;
    ExpectLibraryMaterials(UserWorkFolder(user) / "house.json");

    const fs::path own = system / ("c4d_headless-" + std::to_string(user));
    EXPECT_EQ(OwnerOf(own), user);
    EXPECT_EQ(PermissionBits(own), mode_t(0700));
    std::error_code error;
    EXPECT_FALSE(fs::is_empty(own / "VarkoTempFolder", error)) << "the material files stay";
    EXPECT_FALSE(error) << error.message();
  }
}

// The system's name of a user or group as the refusal lines give it: "user nobody (65534)",
// or "user 65533" for an id the system does not name; a group by name, else by id.
std::string UserText(uid_t user)
{
  const struct passwd* entry = ::getpwuid(user);
  const std::string id = std::to_string(user);
  return entry ? "user " + std::string(entry->pw_name) + " (" + id + ")" : "user " + id;
}

std::string GroupText(gid_t group)
{
  const struct group* entry = ::getgrgid(group);
  return entry ? std::string(entry->gr_name) : std::to_string(group);
}

// A folder of the user's name below the system's temporary folder that is not the user's own
// private folder (planted by another user, open to others, a link, a file) is refused with a
// line that says why and what to do, exit 1, before anything runs: nothing is written into it,
// also by root. So is a system folder (TMPDIR or --temp) in which another user could swap the
// user's folder during the run: one that others, or a group with other users in it, may write
// to, without the sticky bit; nothing is made in it. A folder that only the user's own group
// may write to is the user's alone, and is used.
TEST_F(TempFolderEndToEnd, AFolderOfTheNameThatIsNotTheUsersOwnIsRefused)
{
  if (::geteuid() != 0)
    GTEST_SKIP() << "planting another user's folder takes root";
  enum class Plant
  {
    Folder,
    Link,
    File,
    Nothing,  // the system folder itself is at stake
  };
  enum class Given
  {
    Tmpdir,
    TempOption,
  };
  struct Case
  {
    const char* name;
    uid_t runner;   // the user who runs the host
    uid_t planter;  // the owner of what is planted, or of the system folder
    Plant plant;
    fs::perms mode;  // of what is planted, or of the system folder
    std::string reason;
    gid_t group = gid_t(-1);  // of what is planted when not the planter's own
    Given given = Given::Tmpdir;
  };
  const fs::perms open = fs::perms::all;
  const fs::perms own = fs::perms::owner_all;
  const fs::perms withGroup = own | fs::perms::group_all;
  const fs::path system = folder_ / "tmp";
  const auto planted = [&](uid_t runner) { return system / ("c4d_headless-" + std::to_string(runner)); };
  const auto makePrivate = [&](uid_t runner) {
    return "; make it private with chmod 700 " + planted(runner).string() + ", or give another folder with --temp";
  };
  const std::string removeIt = "; remove it, or give another folder with --temp";
  const std::string unsticky = " may write to it and it has no sticky bit, so another user could swap this run's "
                               "folder in it; give another folder with --temp, or make it sticky with chmod +t " +
                               system.string();
  const Case cases[] = {
      {"another user's folder", kUnprivilegedId, kOtherUnprivilegedId, Plant::Folder, own,
       "it belongs to " + UserText(kOtherUnprivilegedId) + removeIt},
      {"another user's folder open to all", kUnprivilegedId, kOtherUnprivilegedId, Plant::Folder, open,
       "it belongs to " + UserText(kOtherUnprivilegedId) + removeIt},
      {"the user's folder open to all", kUnprivilegedId, kUnprivilegedId, Plant::Folder, open,
       "its group and others may write to it" + makePrivate(kUnprivilegedId)},
      {"the user's folder open to the group", kUnprivilegedId, kUnprivilegedId, Plant::Folder, withGroup,
       "its group may write to it" + makePrivate(kUnprivilegedId)},
      {"the user's folder open to others", kUnprivilegedId, kUnprivilegedId, Plant::Folder,
       own | fs::perms::others_all, "others may write to it" + makePrivate(kUnprivilegedId)},
      {"a link to the user's own folder", kUnprivilegedId, kUnprivilegedId, Plant::Link, own,
       "it is a symbolic link" + removeIt},
      {"a file", kUnprivilegedId, kUnprivilegedId, Plant::File, own, "it is not a folder" + removeIt},
      {"another user's folder, root runs", 0, kUnprivilegedId, Plant::Folder, open,
       "it belongs to " + UserText(kUnprivilegedId) + removeIt},
      {"root's folder open to all", 0, 0, Plant::Folder, open, "its group and others may write to it" + makePrivate(0)},
      {"a TMPDIR open to all without the sticky bit", kUnprivilegedId, 0, Plant::Nothing, open, "others" + unsticky},
      {"a --temp folder its group of other users may write to, without the sticky bit", kOtherUnprivilegedId,
       kOtherUnprivilegedId, Plant::Nothing, withGroup, "group " + GroupText(kUnprivilegedId) + unsticky,
       kUnprivilegedId, Given::TempOption},
      {"a --temp folder only the user's own group may write to", kOtherUnprivilegedId, kOtherUnprivilegedId,
       Plant::Nothing, withGroup, "", gid_t(-1), Given::TempOption},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    fs::remove_all(system);
    fs::create_directory(system);
    fs::permissions(system, fs::perms::all | fs::perms::sticky_bit);
    const fs::path target = system / "elsewhere";
    switch (c.plant)
    {
      case Plant::Folder: fs::create_directory(planted(c.runner)); break;
      case Plant::Link:
        fs::create_directory(target);
        fs::create_directory_symlink(target, planted(c.runner));
        break;
      case Plant::File: std::ofstream(planted(c.runner)) << "planted"; break;
      case Plant::Nothing: break;
    }
    const fs::path owned = c.plant == Plant::Nothing ? system : c.plant == Plant::Link ? target : planted(c.runner);
    fs::permissions(owned, c.mode);
    const gid_t group = c.group == gid_t(-1) ? c.planter : c.group;
    if (c.plant != Plant::Nothing)
    {
      ASSERT_EQ(::lchown(planted(c.runner).c_str(), c.planter, group), 0);
    }
    ASSERT_EQ(::chown(owned.c_str(), c.planter, group), 0);

    std::vector<std::string> arguments = ImportArguments(c.runner);
    if (c.given == Given::TempOption)
    {
      arguments.insert(arguments.end(), {"--temp", system.string()});
    }
    const UserRun run = RunAs(c.runner, system.string(), arguments);
    if (c.reason.empty())
    {
      EXPECT_EQ(run.exitCode, 0) << run.errors;
      EXPECT_EQ(run.errors, "");
      ExpectLibraryMaterials(UserWorkFolder(c.runner) / "house.json");
      continue;
    }
    const std::string named = c.plant != Plant::Nothing      ? planted(c.runner).string()
                              : c.given == Given::TempOption ? system.string()
                                                             : "TMPDIR=" + system.string();
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(run.errors, "c4d_headless: cannot use the temporary folder " + named + ": " + c.reason + "\n");
    EXPECT_EQ(run.output, "");
    EXPECT_FALSE(fs::exists(UserWorkFolder(c.runner) / "house.json"));
    if (c.plant != Plant::File)
    {
      EXPECT_TRUE(fs::is_empty(owned)) << "nothing is written into what was planted";
    }
    EXPECT_EQ(PermissionBits(owned) & 0777, mode_t(c.mode));
  }
}
}  // namespace

/*
 * Tests Filename as pure string handling and then against a real temporary folder. The first tests
 * split paths into directory, file and suffix, compare and change suffixes, and join paths, with
 * only the slash treated as a separator. The file-system tests check existence, size, rename,
 * delete and directory creation through the host's file calls. The last test takes a name from the
 * scripted file dialog and checks that its raw bytes and backslashes still name the same file in
 * every call.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "c4d_file.h"
#include "c4d_memory.h"
#include "host_testing.h"

namespace
{
TEST(FilenameTest, SplitsIntoFolderFileAndSuffix)
{
  // The split happens at the last slash; the suffix is whatever follows the last dot of the file
  // part, except that a leading dot or a trailing dot gives none, and a trailing slash leaves an
  // empty file part.
  const struct
  {
    const char* path;
    const char* suffix;
    const char* file;
    const char* directory;
  } cases[] = {
      {"scene.varko", "varko", "scene.varko", ""},
      {"/home/u/scene.VARKO", "VARKO", "scene.VARKO", "/home/u"},
      // A backslash is a character of a name on this system, not a separator.
      {"C:\\Data\\scene.varko", "varko", "C:\\Data\\scene.varko", ""},
      {"mixed\\sep/file.txt", "txt", "file.txt", "mixed\\sep"},
      {"folder.d/file", "", "file", "folder.d"},
      {"a/b.c.d", "d", "b.c.d", "a"},
      {".hidden", "", ".hidden", ""},
      {"dir/.hidden", "", ".hidden", "dir"},
      {"dir/..", "", "..", "dir"},
      {"name.", "", "name.", ""},
      {"/file", "", "file", "/"},
      {"a//b", "", "b", "a"},
      {"a/b/", "", "", "a/b"},
      {"", "", "", ""},
  };
  // GetFileString and GetFile must give the same file part.
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.path);
    const Filename name(c.path);
    EXPECT_EQ(name.GetSuffix().ToUtf8(), std::string(c.suffix));
    EXPECT_EQ(name.GetFileString().ToUtf8(), std::string(c.file));
    EXPECT_EQ(name.GetFile().GetString().ToUtf8(), std::string(c.file));
    EXPECT_EQ(name.GetDirectory().GetString().ToUtf8(), std::string(c.directory));
  }
}

TEST(FilenameTest, CheckSuffixIgnoresCase)
{
  // Only the last suffix of the file part is compared, case-insensitively, and the last case
  // checks that the case folding also covers UTF-8 text; an empty suffix matches a name that has
  // none.
  const struct
  {
    const char* path;
    const char* suffix;
    Bool matches;
  } cases[] = {
      {"scene.VaRkO", "varko", true},
      {"scene.varko.bak", "varko", false},
      {"folder.varko/scene", "varko", false},
      {"scene", "", true},
      {"scene", "varko", false},
      {"\xC3\x84RGER.\xC3\xA4" "bc", "\xC3\x84" "BC", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Filename(c.path).CheckSuffix(String(c.suffix)), c.matches) << c.path << " / " << c.suffix;
}

TEST(FilenameTest, SetAndClearSuffixTouchOnlyTheFilePart)
{
  // Only the file part is changed: an existing suffix is replaced, a dot in the directory is
  // ignored, "name." reuses its dot, an empty suffix removes the last one, and "a/" has no file
  // part to change.
  const struct
  {
    const char* path;
    const char* suffix;
    const char* expected;
  } cases[] = {
      {"a/scene.varko", "c4d", "a/scene.c4d"},
      {"a/scene", "c4d", "a/scene.c4d"},
      {"folder.d/file", "txt", "folder.d/file.txt"},
      {".hidden", "txt", ".hidden.txt"},
      {"a/b.c.d", "", "a/b.c"},
      {"name.", "x", "name.x"},
      {"a/", "txt", "a/"},
  };
  for (const auto& c : cases)
  {
    Filename name(c.path);
    name.SetSuffix(String(c.suffix));
    EXPECT_EQ(name.GetString().ToUtf8(), std::string(c.expected)) << c.path;
  }
  // Each ClearSuffix removes one suffix; the third call does nothing, because the dot in "dir.v"
  // belongs to the directory.
  Filename name("dir.v/scene.tar.gz");
  name.ClearSuffix();
  EXPECT_EQ(name.GetString().ToUtf8(), std::string("dir.v/scene.tar"));
  name.ClearSuffix();
  name.ClearSuffix();
  EXPECT_EQ(name.GetString().ToUtf8(), std::string("dir.v/scene"));
}

TEST(FilenameTest, JoinsWithExactlyOneSeparator)
{
  // Surplus slashes at the join are collapsed to one, backslashes are kept as ordinary characters,
  // and an empty side yields the other side.
  const struct
  {
    const char* left;
    const char* right;
    const char* expected;
  } cases[] = {
      {"a", "b", "a/b"},         {"a/", "b", "a/b"},     {"a", "/b", "a/b"},
      {"a//", "\\\\b", "a/\\\\b"},   {"", "b", "b"},         {"a", "", "a"},
      {"/", "b", "/b"},          {"C:\\x\\", "y", "C:\\x\\/y"}, {"a", "b/c.png", "a/b/c.png"},
  };
  for (const auto& c : cases)
  {
    // Both + and += are checked to give the same result.
    EXPECT_EQ((Filename(c.left) + Filename(c.right)).GetString().ToUtf8(), std::string(c.expected)) << c.left << " + " << c.right;
    Filename joined(c.left);
    joined += Filename(c.right);
    EXPECT_EQ(joined.GetString().ToUtf8(), std::string(c.expected));
  }

  Filename name("/a/b.txt");
  name.SetFile(Filename("c.png"));
  EXPECT_EQ(name.GetString().ToUtf8(), std::string("/a/c.png"));
  // A trailing slash on the new directory does not double the separator.
  name.SetDirectory(Filename("/x/"));
  EXPECT_EQ(name.GetString().ToUtf8(), std::string("/x/c.png"));
  Filename bare("file.txt");
  bare.SetDirectory(Filename("dir"));
  EXPECT_EQ(bare.GetString().ToUtf8(), std::string("dir/file.txt"));
}

class FileSystemTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    std::random_device seed;
    // A random folder name keeps runs of this fixture from colliding.
    folder_ = std::filesystem::temp_directory_path() / ("host_filename_test_" + std::to_string(seed()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Path("") gives the temporary folder itself.
  Filename Path(const std::string& relative) const { return Filename((folder_ / relative).string().c_str()); }
  void WriteFile(const std::string& relative, const std::string& bytes) const
  {
    std::ofstream(folder_ / relative, std::ios::binary) << bytes;
  }

  std::filesystem::path folder_;
};

TEST_F(FileSystemTest, ExistSizeRenameKill)
{
  WriteFile("five.bin", "12345");
  EXPECT_TRUE(GeFExist(Path("five.bin")));
  // With the second argument set, the check asks for a directory: the file fails it, the folder
  // passes it, and the folder fails the plain check.
  EXPECT_FALSE(GeFExist(Path("five.bin"), true));
  EXPECT_TRUE(GeFExist(Path(""), true));
  EXPECT_FALSE(GeFExist(Path("")));
  EXPECT_FALSE(GeFExist(Path("missing")));
  EXPECT_EQ(GeFGetSize(Path("five.bin")), 5);
  // A missing path and a directory both report a size of -1.
  EXPECT_EQ(GeFGetSize(Path("missing")), -1);
  EXPECT_EQ(GeFGetSize(Path("")), -1);

  EXPECT_TRUE(GeFRename(Path("five.bin"), Path("moved.bin")));
  EXPECT_FALSE(GeFExist(Path("five.bin")));
  EXPECT_EQ(GeFGetSize(Path("moved.bin")), 5);
  // Renaming a source that no longer exists fails.
  EXPECT_FALSE(GeFRename(Path("five.bin"), Path("other.bin")));

  EXPECT_TRUE(GeFKill(Path("moved.bin")));
  EXPECT_FALSE(GeFExist(Path("moved.bin")));
  EXPECT_FALSE(GeFKill(Path("moved.bin")));
}

TEST_F(FileSystemTest, CreateDirMakesOneLevel)
{
  // Creating a directory that already exists succeeds, but a missing parent is not created, and a
  // name taken by a file fails.
  EXPECT_TRUE(GeFCreateDir(Path("textures")));
  EXPECT_TRUE(GeFExist(Path("textures"), true));
  EXPECT_TRUE(GeFCreateDir(Path("textures")));  // already there
  EXPECT_FALSE(GeFCreateDir(Path("missing/child")));
  WriteFile("plain", "x");
  EXPECT_FALSE(GeFCreateDir(Path("plain")));
}

// A name as the file system gave it (here through the file dialog, as the headless host answers
// it) names the same file in every file call: a byte that is not UTF-8 is kept, a backslash is
// a character of the name. Its C-string form gives the bytes back for the system's own calls;
// its UTF-8 text shows the byte as U+FFFD.
TEST_F(FileSystemTest, ANameKeepsItsBytesAndItsBackslashes)
{
  const struct
  {
    const char* label;
    std::string name;
  } cases[] = {
      {"Latin-1 byte", "caf\xE9.txt"},
      {"backslash", "sub\\file.txt"},
      {"both", "C:\\caf\xE9\\x.txt"},
      {"a UTF-8 encoded surrogate", "s\xED\xB2\x80.txt"},
  };
  ASSERT_TRUE(GeFCreateDir(Path("sub")));
  // A file at sub/file.txt would be the wrong match if a backslash were read as a separator; its
  // unchanged size of 10 is checked at the end.
  WriteFile("sub/file.txt", "wrong file");
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.label);
    WriteFile(c.name, "abc");
    // Queues the dialog's answer, so FileSelect returns this path without a user.
    host::ScriptFileSelect((folder_ / c.name).string());
    Filename name;
    ASSERT_TRUE(name.FileSelect(FILESELECTTYPE::ANYTHING, FILESELECT::LOAD, String("open")));
    // The file part has one character per byte, so each invalid byte of these names is kept as one
    // character rather than dropped or merged.
    EXPECT_EQ(name.GetFileString().GetLength(), Int32(c.name.size()));
    EXPECT_TRUE(GeFExist(name));
    EXPECT_EQ(GeFGetSize(name), 3);
    BaseFile* file = BaseFile::Alloc();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Open(name, FILEOPEN::READ));
    char bytes[3] = {};
    EXPECT_EQ(file->ReadBytes(bytes, 3), 3);
    BaseFile::Free(file);

    // The C-string copy gives back the original bytes for system calls and must be released with
    // HostFree.
    Char* native = name.GetString().GetCStringCopy();
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(std::string(native), (folder_ / c.name).string());
    HostFree(native);
    EXPECT_EQ(name.GetString().ToUtf8().find('\xE9'), std::string::npos) << "UTF-8 text stays UTF-8";

    Filename moved = name;
    moved.SetSuffix(String("moved"));
    ASSERT_TRUE(GeFRename(name, moved));
    // Dropping the last three characters removes "txt" but keeps the dot, which gives the name the
    // renamed file must have on disk.
    EXPECT_TRUE(std::filesystem::exists(folder_ / (c.name.substr(0, c.name.size() - 3) + "moved")));
    EXPECT_TRUE(GeFKill(moved));
  }
  EXPECT_EQ(GeFGetSize(Path("sub/file.txt")), 10) << "the other file stays as it was";
}
}  // namespace

/*
 * Tests the file, undo, file selector and message box wrappers against the scripted test host.
 * Each test gets a fresh host and its own temporary folder for the files it writes, and the folder
 * is removed before the host teardown. Undo is checked by undoing and comparing the document's
 * object tree, files by their raw bytes, and dialogs by what the host recorded as shown.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "fresh_host.h"
#include "pravik_Util.h"

namespace
{
class UtilTest : public FreshHost
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep the folders of concurrent runs and of different tests
    // apart.
    folder_ = std::filesystem::temp_directory_path() /
              ("pravik_util_" + std::to_string(getpid()) + "_" + test->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override
  {
    std::filesystem::remove_all(folder_);
    FreshHost::TearDown();
  }
  Filename PathOf(const char* file) const { return Filename((folder_ / file).string().c_str()); }

  std::filesystem::path folder_;
};

TEST_F(UtilTest, UndoWrappersRecordTheirStepTypeForTheNode)
{
  using AddUndoFunction = Bool (*)(BaseDocument*, BaseList2D*);
  BaseDocument* document = BaseDocument::Alloc();
  ASSERT_NE(document, nullptr);
  BaseObject* changed = BaseObject::Alloc(Onull);
  BaseObject* deleted = BaseObject::Alloc(Onull);
  BaseObject* added = BaseObject::Alloc(Onull);
  ASSERT_TRUE(changed && deleted && added);
  changed->SetName(String("changed"));
  deleted->SetName(String("deleted"));
  added->SetName(String("added"));
  document->InsertObject(changed, nullptr, nullptr);
  // The last argument places the second object after the first, so the tree starts as changed,
  // then deleted.
  document->InsertObject(deleted, nullptr, changed);

  ASSERT_TRUE(document->StartUndo());
  document->InsertObject(added, nullptr, nullptr);
  EXPECT_TRUE(AddUndoNew(document, added));
  EXPECT_TRUE(AddUndoChange(document, changed));
  changed->SetName(String("renamed"));
  EXPECT_TRUE(AddUndoDelete(document, deleted));
  // The object is freed right after its delete step is recorded, yet the undo below brings it
  // back.
  BaseObject::Free(deleted);
  // With no document, each wrapper returns false.
  for (AddUndoFunction add : {AddUndoDelete, AddUndoNew, AddUndoChange})
    EXPECT_FALSE(add(nullptr, changed));
  EXPECT_TRUE(document->EndUndo());
  EXPECT_EQ(host::TreeText(document), "Onull \"added\"\nOnull \"renamed\"\n");

  // Each wrapper recorded its own kind of step: undo removes the new object, restores the
  // changed one and brings the deleted one back.
  ASSERT_TRUE(document->DoUndo());
  EXPECT_EQ(host::TreeText(document), "Onull \"changed\"\nOnull \"deleted\"\n");
  BaseDocument::Free(document);
}

TEST_F(UtilTest, MissingFileFailsQuietlyWithTheOpenError)
{
  BaseFile* file = BaseFile::Alloc();
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(OpenFileRead(file, PathOf("missing.varko")));
  // The failure is reported only through the return value and the file error; no message box
  // appears.
  EXPECT_EQ(GetFileError(file), -1);
  EXPECT_TRUE(host::ShownBoxes().empty());
  BaseFile::Free(file);
}

TEST_F(UtilTest, FilesAreWrittenAndReadLittleEndianAndSeekCountsFromTheStart)
{
  const Filename name = PathOf("data.bin");
  BaseFile* file = BaseFile::Alloc();
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(OpenFileWrite(file, name));
  ASSERT_TRUE(file->WriteInt32(0x01020304));
  ASSERT_TRUE(file->Close());

  std::ifstream raw((folder_ / "data.bin").string(), std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
  // 0x01020304 is written lowest byte first.
  EXPECT_EQ(bytes, (std::vector<char>{4, 3, 2, 1}));

  ASSERT_TRUE(OpenFileRead(file, name));
  Int32 value = 0;
  ASSERT_TRUE(file->ReadInt32(&value));
  EXPECT_EQ(value, 0x01020304);
  // The seek counts from the start of the file: offset 2 is the third written byte, 0x02, even
  // though the read position was already at 4.
  ASSERT_TRUE(SeekFile(file, 2));
  UChar byte = 0;
  ASSERT_TRUE(file->ReadUChar(&byte));
  EXPECT_EQ(byte, 2);
  EXPECT_EQ(GetFileError(file), 0);
  BaseFile::Free(file);
}

TEST_F(UtilTest, SelectFileAsksForAScene)
{
  // The two scripted answers are used in order: first a cancel, then a path.
  host::ScriptFileSelect(std::nullopt);
  host::ScriptFileSelect("/models/house.varko");

  Filename cancelled("/previous.varko");
  EXPECT_FALSE(SelectFile(cancelled, String("Open VRKOBIN file")));
  Filename chosen;
  EXPECT_TRUE(SelectFile(chosen, String("Open VRKOBIN file")));
  EXPECT_EQ(chosen.GetString().ToUtf8(), "/models/house.varko");

  ASSERT_EQ(host::ShownFileSelects().size(), 2u);
  for (const host::ShownFileSelect& shown : host::ShownFileSelects())
  {
    EXPECT_EQ(shown.title, "Open VRKOBIN file");
    EXPECT_EQ(shown.type, FILESELECTTYPE::SCENES);
    EXPECT_EQ(shown.flags, FILESELECT::LOAD);
  }
}

TEST_F(UtilTest, BoxesShowTheTextWithTheirIconAndOneButton)
{
  using BoxFunction = GEMB_R (*)(const String&);
  struct Case
  {
    BoxFunction show;
    GEMB flags;
  };
  const Case cases[] = {
      {ErrorBox, GEMB::ICONSTOP},
      {WarningBox, GEMB::ICONEXCLAMATION},
      {InfoBox, GEMB::ICONASTERISK},
  };
  for (const Case& c : cases)
  {
    host::ScriptBoxAnswer(GEMB_R::V_OK);
    // The text holds a percent sign and quotes to show that it is displayed as given and not
    // treated as a format.
    EXPECT_EQ(c.show(String("Cannot read 100% of \"a.varko\"")), GEMB_R::V_OK);
    ASSERT_FALSE(host::ShownBoxes().empty());
    EXPECT_EQ(host::ShownBoxes().back().text, "Cannot read 100% of \"a.varko\"");
    EXPECT_EQ(host::ShownBoxes().back().flags, c.flags);
  }
  // Each call showed exactly one box and returned the scripted answer.
  EXPECT_EQ(host::ShownBoxes().size(), std::size(cases));
}
}  // namespace

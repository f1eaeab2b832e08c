// The writer of replaced files looks its target up again just before the rename: a target
// that became a FIFO or a folder after the temporary file was made (the file replaced, or a
// link pointed elsewhere) is refused with its kind and left as it is, with no temporary file
// left beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "../../host/src/atomic_file.h"
#include "fresh_host.h"

namespace
{
namespace fs = std::filesystem;

enum class Change
{
  FileByFifo,
  FileByFolder,
  LinkToFifo,
  LinkToFolder,
};

struct ChangeRow
{
  const char* name;
  Change change;
  int error;
  const char* reason;
};

const ChangeRow CHANGE_ROWS[] = {
    {"FileByFifo", Change::FileByFifo, EINVAL, "Is a FIFO"},
    {"FileByFolder", Change::FileByFolder, EISDIR, "Is a directory"},
    {"LinkToFifo", Change::LinkToFifo, EINVAL, "Is a FIFO"},
    {"LinkToFolder", Change::LinkToFolder, EISDIR, "Is a directory"},
};

void PrintTo(const ChangeRow& row, std::ostream* stream)
{
  *stream << row.name;
}

class TargetChangedTest : public ::testing::TestWithParam<ChangeRow>
{
};

TEST_P(TargetChangedTest, BetweenOpenAndCommitIsRefusedAndLeftAlone)
{
  const ChangeRow& row = GetParam();
  TempFolder temp("varko_atomic");
  ASSERT_FALSE(temp.Path().empty());
  const fs::path folder = temp.Path();
  std::ofstream(folder / "real.json") << "the earlier file";
  fs::create_symlink("real.json", folder / "link.json");
  const bool throughLink = row.change == Change::LinkToFifo || row.change == Change::LinkToFolder;
  const bool toFifo = row.change == Change::FileByFifo || row.change == Change::LinkToFifo;

  host::detail::AtomicFileWriter writer;
  ASSERT_TRUE(writer.Open(folder / (throughLink ? "link.json" : "real.json"))) << writer.Reason();
  ASSERT_TRUE(writer.Write("new", 3));

  const fs::path changed = folder / (throughLink ? "other" : "real.json");
  if (!throughLink)
    fs::rename(changed, folder / "moved.json");
  if (toFifo)
    ASSERT_EQ(::mkfifo(changed.c_str(), 0600), 0);
  else
    fs::create_directory(changed);
  if (throughLink)
  {
    fs::remove(folder / "link.json");
    fs::create_symlink("other", folder / "link.json");
  }

  EXPECT_FALSE(writer.Commit());
  EXPECT_EQ(writer.Error(), row.error);
  EXPECT_STREQ(writer.Reason(), row.reason);
  const fs::file_status status = fs::symlink_status(changed);
  EXPECT_TRUE(toFifo ? fs::is_fifo(status) : fs::is_directory(status)) << "the target was replaced";
  if (!toFifo)
  {
    EXPECT_TRUE(fs::is_empty(changed));
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Changes, TargetChangedTest, ::testing::ValuesIn(CHANGE_ROWS),
                         [](const ::testing::TestParamInfo<ChangeRow>& info) { return std::string(info.param.name); });
}  // namespace

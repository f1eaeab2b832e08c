// Fixtures every test program shares: a fresh host with the leak check, and a temporary
// folder that goes with everything in it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "headless_output.h"
#include "host_testing.h"

// Every test starts from a fresh host (no documents, plug-ins, console lines, scripted
// answers or allocation faults of an earlier test) and ends having given back every block it
// took from the host allocator. A fixture that holds host objects of its own frees them in
// its TearDown first and then calls FreshHost::TearDown.
class FreshHost : public ::testing::Test
{
protected:
  void SetUp() override { host::Reset(); }
  void TearDown() override { ExpectNoLeak(); }

  // Frees what the host owns (documents, plug-ins) and checks that no block is left.
  static void ExpectNoLeak() { EXPECT_EQ(host::Reset(), 0) << "host allocations leaked"; }
};

// A new, empty folder under the system's temporary folder; removed with its content when the
// object goes.
class TempFolder
{
public:
  explicit TempFolder(const std::string& prefix = "varko_test")
  {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
    if (::mkdtemp(pattern.data()))
      path_ = pattern;
  }
  ~TempFolder()
  {
    std::error_code ignored;
    if (!path_.empty())
      std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Empty when the folder could not be made.
  const std::filesystem::path& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
  std::filesystem::path path_;
};

// A fresh host for tests that run the headless host: a temporary folder for the files they
// write and one temporary file that takes everything the host writes, read back by Output().
class HeadlessHostTest : public FreshHost
{
protected:
  explicit HeadlessHostTest(const std::string& prefix) : temp_(prefix) {}

  void SetUp() override
  {
    FreshHost::SetUp();
    folder_ = temp_.Path();
    ASSERT_FALSE(folder_.empty());
    output_ = std::tmpfile();
    ASSERT_NE(output_, nullptr);
  }

  void TearDown() override
  {
    if (output_)
      std::fclose(output_);
    output_ = nullptr;
    FreshHost::TearDown();
  }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  std::string Output() const { return ReadAll(output_); }

  TempFolder temp_;
  std::filesystem::path folder_;
  std::FILE* output_ = nullptr;
};

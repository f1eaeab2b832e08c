// libcrypto starts itself on its first use; a start that fails for want of memory leaves its
// default library context without its locks, and a digest made afterwards crashed on them. The
// host asks for the start itself and checks it: each digest then fails with std::bad_alloc, the
// host's lack of memory, and never runs on the start that failed. Run in a process of its own
// (a death test run afresh), where libcrypto has not started yet and takes its memory from
// functions that fail on demand.
#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "../../host/src/sha256.h"

namespace
{
// Every allocation of libcrypto's after the first fails while set: the first is the digest's
// context (made before the start when libcrypto starts itself), the rest the start's own.
std::atomic<bool> failAfterFirst{false};
std::atomic<int> allocations{0};

void* Allocate(size_t size, const char*, int)
{
  if (failAfterFirst.load() && allocations++ > 0)
    return nullptr;
  return std::malloc(size);
}

void* Reallocate(void* block, size_t size, const char*, int)
{
  if (failAfterFirst.load() && allocations++ > 0)
    return nullptr;
  return std::realloc(block, size);
}

void Release(void* block, const char*, int)
{
  std::free(block);
}

bool DigestLacksMemory()
{
  try
  {
    host::detail::Sha256Of("abc", 3);
    return false;
  }
  catch (const std::bad_alloc&)
  {
    return true;
  }
}

// Exits 0 when the digest lacked memory while the start failed and still does once memory is
// there again (the start stays failed); 1 when a digest went through.
void DigestsAfterAFailedStart()
{
  if (CRYPTO_set_mem_functions(Allocate, Reallocate, Release) != 1)
    std::_Exit(2);  // libcrypto had started already
  failAfterFirst = true;
  const bool first = DigestLacksMemory();
  failAfterFirst = false;
  const bool second = DigestLacksMemory();
  std::_Exit(first && second ? 0 : 1);
}

TEST(CryptoStartTest, ADigestNeverRunsOnAStartThatFailedForWantOfMemory)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(DigestsAfterAFailedStart(), ::testing::ExitedWithCode(0), "");
}
}  // namespace

// Main-thread jobs: run at once on the main thread; from another thread queued until the
// main thread runs them, with the caller waiting for them or for its time limit.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <thread>

#include "c4d.h"
#include "host_testing.h"

namespace
{
TEST(MainThreadJobs, RunAtOnceOnTheMainThreadAndQueuedFromAnother)
{
  ASSERT_TRUE(host::IsMainThread());
  bool ran = false;
  EXPECT_TRUE(ExecuteOnMainThread([&ran] { ran = host::IsMainThread(); }, WAITMODE::DEFAULT, DBL_MAX));
  EXPECT_TRUE(ran);
  EXPECT_FALSE(ExecuteOnMainThread(nullptr, WAITMODE::DEFAULT, DBL_MAX));

  // From a worker the job waits for the main thread, and the worker waits for the job.
  std::atomic<bool> jobOnMainThread{false};
  std::atomic<bool> answered{false};
  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    answered = ExecuteOnMainThread([&] { jobOnMainThread = host::IsMainThread(); }, WAITMODE::DEFAULT, DBL_MAX);
    workerDone = true;
  });
  while (!workerDone)
  {
    host::ProcessMainThreadJobs();
    std::this_thread::yield();
  }
  worker.join();
  EXPECT_TRUE(jobOnMainThread);
  EXPECT_TRUE(answered);
}

TEST(MainThreadJobs, AWaitWithALimitEndsWhenTheMainThreadDoesNotComeInTime)
{
  std::atomic<bool> ran{false};
  bool answered = true;
  std::thread worker([&] { answered = ExecuteOnMainThread([&ran] { ran = true; }, WAITMODE::DEFAULT, 0.05); });
  worker.join();
  EXPECT_FALSE(answered);
  EXPECT_FALSE(ran);
  // The job still runs when the main thread comes round to it.
  EXPECT_EQ(host::ProcessMainThreadJobs(), 1);
  EXPECT_TRUE(ran);
}
}  // namespace

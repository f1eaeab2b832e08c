// Main-thread jobs. The thread that loaded the host library is its main thread. A job
// handed over on the main thread runs at once; one handed over on another thread waits in a
// queue until the main thread runs the queued jobs (host::ProcessMainThreadJobs, or while it
// waits for a scene loader it started on a worker thread), and the caller waits for it as
// its wait mode and time limit say.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "host_internal.h"

namespace
{
const std::thread::id MAIN_THREAD = std::this_thread::get_id();

struct Job
{
  std::function<void()> run;
  bool done = false;
};

struct JobQueue
{
  std::mutex mutex;
  std::condition_variable changed;  // a job was queued or finished
  std::deque<std::shared_ptr<Job>> jobs;
};

JobQueue& Jobs()
{
  static JobQueue queue;
  return queue;
}

// Waits for the job; false when the time limit passed first. A limit beyond what a clock
// can hold (the largest double, infinity) means no limit.
bool WaitFor(const std::shared_ptr<Job>& job, Float maxWaitSeconds)
{
  JobQueue& queue = Jobs();
  std::unique_lock<std::mutex> lock(queue.mutex);
  constexpr Float FOREVER_SECONDS = 1e9;
  if (!(maxWaitSeconds < FOREVER_SECONDS))
  {
    queue.changed.wait(lock, [&job] { return job->done; });
    return true;
  }
  const auto limit = std::chrono::duration<double>(maxWaitSeconds < 0.0 ? 0.0 : maxWaitSeconds);
  return queue.changed.wait_for(lock, limit, [&job] { return job->done; });
}
}  // namespace

Bool ExecuteOnMainThread(std::function<void()> job, WAITMODE mode, Float maxWaitSeconds)
{
  if (!job)
    return false;
  if (host::IsMainThread())
  {
    job();
    return true;
  }
  auto queued = std::make_shared<Job>();
  queued->run = std::move(job);
  {
    JobQueue& queue = Jobs();
    std::lock_guard<std::mutex> lock(queue.mutex);
    queue.jobs.push_back(queued);
  }
  Jobs().changed.notify_all();
  if (mode != WAITMODE::DEFAULT)
    return true;
  return WaitFor(queued, maxWaitSeconds);
}

namespace host
{
Bool IsMainThread()
{
  return std::this_thread::get_id() == MAIN_THREAD;
}

Int32 ProcessMainThreadJobs()
{
  if (!IsMainThread())
    return 0;
  JobQueue& queue = Jobs();
  Int32 ran = 0;
  for (;;)
  {
    std::shared_ptr<Job> job;
    {
      std::lock_guard<std::mutex> lock(queue.mutex);
      if (queue.jobs.empty())
        return ran;
      job = queue.jobs.front();
      queue.jobs.pop_front();
    }
    job->run();
    {
      std::lock_guard<std::mutex> lock(queue.mutex);
      job->done = true;
    }
    queue.changed.notify_all();
    ++ran;
  }
}

namespace detail
{
void RunMainThreadJobsUntil(const std::function<bool()>& finished)
{
  JobQueue& queue = Jobs();
  for (;;)
  {
    ProcessMainThreadJobs();
    std::unique_lock<std::mutex> lock(queue.mutex);
    if (finished())
      return;
    queue.changed.wait_for(lock, std::chrono::milliseconds(10), [&] { return !queue.jobs.empty() || finished(); });
  }
}
}  // namespace detail
}  // namespace host

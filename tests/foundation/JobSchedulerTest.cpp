/*
 * Checks that the scheduler runs at most four jobs at once, keeps the rest waiting and clears up
 * on StopAll. GatedJob blocks in its thread until its gate is set, which lets a test hold places
 * occupied for as long as it likes. The scheduler does not start waiting jobs by itself here: the
 * tests poll StartNextWaiting, as an owner would, until nothing is unfinished.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/JobScheduler.h"

namespace lumvel {
namespace {

using namespace std::chrono_literals;

// Shared by the jobs of all tests in this file, so a test that looks at the peak must reset both
// first.
std::atomic<int> runningNow{0};
std::atomic<int> mostAtOnce{0};

class GatedJob : public ScheduledJob {
 public:
  // The join belongs here and not in a base destructor: Run still uses the gate, which is
  // destroyed right after this body. A started job whose gate is never set would block here
  // forever.
  ~GatedJob() override { JoinThread(); }

  void Stop() override {
    stopRequested = true;
    gate.Set();
  }
  void Release() override { released = true; }

  Event gate{true, false};
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> released{false};
  std::atomic<bool> ran{false};

 protected:
  void Run() override {
    const int now = ++runningNow;
    if (now > mostAtOnce) mostAtOnce = now;
    ran = true;
    gate.Wait();
    --runningNow;
  }
};

TEST(JobSchedulerTest, AtMostFourRunAndTheFifthWaitsForAPlace) {
  runningNow = 0;
  mostAtOnce = 0;
  JobScheduler scheduler;
  std::vector<std::unique_ptr<GatedJob>> jobs;
  for (int i = 0; i < 5; ++i) {
    jobs.push_back(std::make_unique<GatedJob>());
    EXPECT_EQ(jobs.back()->State(), ScheduledJob::kStateFinished);  // a new job
    scheduler.AddJob(jobs.back().get());
    // Jobs 0 to 3 find a place and block at their gates; the fifth is turned down and left
    // waiting.
    EXPECT_EQ(scheduler.TryStart(jobs.back().get()), i < 4) << i;
  }
  EXPECT_EQ(scheduler.JobCount(), 5u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(jobs[i]->State(), ScheduledJob::kStateRunning);
  EXPECT_EQ(jobs[4]->State(), ScheduledJob::kStateWaiting);

  // The limit holds for StartNextWaiting too, while the four still run.
  EXPECT_FALSE(scheduler.StartNextWaiting());
  EXPECT_EQ(jobs[4]->State(), ScheduledJob::kStateWaiting);
  EXPECT_TRUE(scheduler.HasUnfinishedJobs());

  jobs[0]->gate.Set();
  // The thread ends some time after its gate is set, so the state is polled for about a second
  // before the test gives up.
  for (int i = 0; i < 1000 && jobs[0]->State() != ScheduledJob::kStateFinished; ++i) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(jobs[0]->State(), ScheduledJob::kStateFinished);
  EXPECT_TRUE(scheduler.StartNextWaiting());
  EXPECT_EQ(jobs[4]->State(), ScheduledJob::kStateRunning);
  EXPECT_FALSE(scheduler.StartNextWaiting());  // nobody waits

  // The owner's poll loop: until nothing waits or runs.
  for (auto& job : jobs) job->gate.Set();
  int rounds = 0;
  // The cap on rounds turns a stuck scheduler into a failed expectation, after about ten seconds
  // of sleeping, instead of an endless loop.
  while (scheduler.HasUnfinishedJobs() && rounds++ < 1000) {
    scheduler.StartNextWaiting();
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(scheduler.HasUnfinishedJobs());
  EXPECT_LE(mostAtOnce, 4);
  for (auto& job : jobs) EXPECT_TRUE(job->ran);
}

TEST(JobSchedulerTest, PollLoopNeverRunsMoreThanFour) {
  runningNow = 0;
  mostAtOnce = 0;
  JobScheduler scheduler;
  std::vector<std::unique_ptr<GatedJob>> jobs;
  for (int i = 0; i < 12; ++i) {
    jobs.push_back(std::make_unique<GatedJob>());
    // Set before the start, so Run passes its wait without stopping and places become free while
    // jobs are still being added.
    jobs.back()->gate.Set();  // each job ends at once
    scheduler.AddJob(jobs.back().get());
    scheduler.TryStart(jobs.back().get());
  }
  int rounds = 0;
  while (scheduler.HasUnfinishedJobs() && rounds++ < 2000) {
    scheduler.StartNextWaiting();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_FALSE(scheduler.HasUnfinishedJobs());
  EXPECT_LE(mostAtOnce, 4);
  for (auto& job : jobs) EXPECT_TRUE(job->ran);
}

TEST(JobSchedulerTest, StopAllStopsUnfinishedReleasesAllAndEmptiesTheList) {
  JobScheduler scheduler;
  GatedJob running, waiting, finished;
  for (GatedJob* job : {&running, &waiting, &finished}) scheduler.AddJob(job);
  ASSERT_TRUE(running.Start());
  // Marks the job as waiting without a thread, so StopAll meets one running, one waiting and one
  // finished job.
  waiting.SetState(ScheduledJob::kStateWaiting);

  scheduler.StopAll();
  EXPECT_TRUE(running.stopRequested);
  EXPECT_TRUE(waiting.stopRequested);
  EXPECT_FALSE(finished.stopRequested);
  // Release only sets a flag in this class, so jobs on the stack can still be examined after
  // StopAll.
  EXPECT_TRUE(running.released && waiting.released && finished.released);
  EXPECT_EQ(scheduler.JobCount(), 0u);
  EXPECT_FALSE(scheduler.StartNextWaiting());
}

TEST(ScheduledJobTest, StartIsTrueWhileTheThreadExists) {
  GatedJob job;
  ASSERT_TRUE(job.Start());
  EXPECT_TRUE(job.Start());
  // The thread is held at the gate during both calls above; it must be let go before the
  // destructor joins it.
  job.gate.Set();
}

}  // namespace
}  // namespace lumvel

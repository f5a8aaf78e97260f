#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace Kavri {

// The engine's worker threads. A job is a count of chunks, split into one contiguous share
// per member of its team (the calling thread is member 0): each member claims the chunks of
// its own share in increasing order from that share's atomic word, then those left in the
// others'. So a member handles the same items from job to job while all is well, with
// their data in its own cache, yet a worker the scheduler has taken off its core holds up at
// most the chunk it claimed, and a worker that was not scheduled at all holds up nothing:
// the others claim what is left and the caller returns as soon as every chunk is done, never
// waiting for the team to gather.
//
// Who runs which chunk is left to chance, so a job's result must not depend on it. Jobs
// from several threads at once, or from inside a job, run on their calling thread alone.
// Idle workers spin briefly, then give way to the scheduler, then sleep. A process forked
// while the pool exists gets a fresh pool on its first job (the workers are not copied).
class WorkPool {
public:
    // The process's pool.
    static WorkPool& instance();

    // Calls body(chunk) for every chunk in [0, chunkCount) on up to `team` threads (the
    // caller and team - 1 workers) and returns when all calls returned.
    template <class Body>
    void run(int chunkCount, int team, Body&& body) {
        using Fn = std::remove_reference_t<Body>;
        runErased(
            chunkCount, team, [](void* context, int chunk) { (*static_cast<Fn*>(context))(chunk); },
            const_cast<void*>(static_cast<const void*>(&body)));
    }

    // The number of threads a job may use now: OpenMP's thread limit (OMP_NUM_THREADS,
    // omp_set_num_threads), which stays the user's way to bound the engine's threads.
    static int threadLimit();

    // Spins briefly, then yields, until ready() holds. On a thread that runs jobs (not a
    // worker), the time spent past the spin counts as stalled (see stalledSeconds).
    template <class Ready>
    static void waitUntil(Ready&& ready) {
        for (int spins = 0; spins < kSpinsBeforeYield; ++spins) {
            if (ready()) {
                return;
            }
            pause();
        }
        const std::int64_t start = nowNanos();
        while (!ready()) {
            std::this_thread::yield();
        }
        // Waiting on a running thread ends within a chunk's work or a short chain of them;
        // only a wait as long as a scheduler's time slice says a thread lost its core.
        const std::int64_t waited = nowNanos() - start;
        if (waited > kDescheduledWaitNanos) {
            addStall(waited);
        }
    }

    // The calling thread's place in the pool: 0 for a thread that starts jobs, 1 + i for
    // worker i. A job's team is the caller and workers 0 .. team - 2, so places below the
    // team size name its members, and stay with them from job to job.
    static int memberIndex();

    // Seconds the calling thread spent in waits long enough to mean another thread of its
    // jobs lost its core, summed.
    static double stalledSeconds();

    // The team jobs started on the calling thread use: threadLimit() (or the last team
    // found, if smaller), or within a TeamScope the team it names (at most the team
    // outside it).
    static int teamSize();
    // The team the solver's last frames found (see TeamTuner): outside any TeamScope, jobs
    // use no more threads than it.
    static void setLastTeam(int team);
    class TeamScope {
    public:
        explicit TeamScope(int team);
        ~TeamScope();
        TeamScope(const TeamScope&) = delete;
        TeamScope& operator=(const TeamScope&) = delete;

    private:
        int saved;
    };

    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

private:
    using Call = void (*)(void*, int);

    // The job word: job number and team size, published last, tells the workers a job is
    // there. A share's word: job number, the end of the share and the next chunk to
    // claim, so a thread that claims a chunk learns from the same word whether it got one.
    static constexpr int kCountBits = 24;
    static constexpr std::uint64_t kCountMask = (std::uint64_t{1} << kCountBits) - 1;
    // Members beyond this many have no share of their own and only take from the others.
    static constexpr int kMaxShares = 64;
    struct alignas(64) Share {
        std::atomic<std::uint64_t> word{0};
    };
    static constexpr int kSpinsBeforeYield = 2000;
    static constexpr std::int64_t kDescheduledWaitNanos = 2000000;

    WorkPool() = default;
    ~WorkPool() = default;  // never destroyed: workers may still sleep at exit

    void runErased(int chunkCount, int team, Call call, void* context);
    // Claims and runs chunks of the job `jobWord` announced: member's own share first.
    void runChunks(std::uint64_t jobWord, int member);
    // Claims the next chunk of share `s`; false when the share is used up.
    bool claimFrom(int s, int& chunk);
    void workerLoop(int index);
    void ensureWorkers(int count);
    static void pause();
    static std::int64_t nowNanos();
    static void addStall(std::int64_t nanos);

    std::mutex runMutex;                  // one job at a time
    std::atomic<std::uint64_t> claim{0};  // the job word
    Share shares[kMaxShares];
    int sharesInUse = 0;  // every share a worker of some job may still read is below it
    std::atomic<int> remaining{0};
    std::atomic<int> workersWanted{0};
    // The job's body; written before the claim word publishes the job, read only by a
    // thread holding one of its chunks, so the job is alive while it is read.
    Call call = nullptr;
    void* context = nullptr;
    std::uint64_t jobNumber = 0;

    std::mutex sleepMutex;
    std::condition_variable wake;
    std::atomic<int> sleepers{0};
    std::vector<std::thread> workers;
};

}  // namespace Kavri

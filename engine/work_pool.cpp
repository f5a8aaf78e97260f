#include "engine/work_pool.h"

#include <algorithm>
#include <chrono>

#include <omp.h>
#include <pthread.h>

#include "engine/parallel.h"

namespace Kavri {

namespace {

// Like kSpinsBeforeYield, these set only how the pool's threads spend their time; results
// never depend on them.
// How long an idle worker keeps yielding before it sleeps: long enough to bridge the
// serial parts between the jobs of one substep, short enough not to keep a core from
// other processes between frames.
constexpr std::int64_t kYieldNanos = 300'000;
constexpr double kSecondsPerNano = 1e-9;
// The most chunks of one job: enough below the next-chunk field's range that the
// claims of threads arriving after the last chunk cannot carry into the end.
constexpr std::uint64_t kMaxChunks = (std::uint64_t{1} << 24) - 1024;

std::atomic<WorkPool*> currentPool{nullptr};
thread_local bool inJob = false;
thread_local double stalled = 0.0;
thread_local int scopedTeam = 0;  // 0: none chosen
thread_local int member = 0;

// In a forked child the workers do not exist: the next job builds a new pool. The old one
// is left as it is, since its locks and threads belong to the parent.
void forgetPoolInChild() {
    currentPool.store(nullptr, std::memory_order_relaxed);
}

}  // namespace

WorkPool& WorkPool::instance() {
    static const bool registered = [] {
        pthread_atfork(nullptr, nullptr, forgetPoolInChild);
        return true;
    }();
    (void)registered;
    WorkPool* pool = currentPool.load(std::memory_order_acquire);
    if (pool == nullptr) {
        auto* fresh = new WorkPool();  // lives as long as the process
        if (currentPool.compare_exchange_strong(pool, fresh, std::memory_order_acq_rel)) {
            pool = fresh;
        } else {
            delete fresh;
        }
    }
    return *pool;
}

int WorkPool::threadLimit() {
    return std::max(1, omp_get_max_threads());
}

int WorkPool::memberIndex() {
    return member;
}

double WorkPool::stalledSeconds() {
    return stalled;
}

namespace {
std::atomic<int> lastTeam{0};  // 0: none found yet
}  // namespace

void WorkPool::setLastTeam(int team) {
    lastTeam.store(team, std::memory_order_relaxed);
}

int WorkPool::teamSize() {
    if (scopedTeam > 0) {
        return scopedTeam;
    }
    const int last = lastTeam.load(std::memory_order_relaxed);
    return last > 0 ? std::min(last, threadLimit()) : threadLimit();
}

WorkPool::TeamScope::TeamScope(int team) : saved(scopedTeam) {
    scopedTeam = std::clamp(team, 1, teamSize());
}

WorkPool::TeamScope::~TeamScope() {
    scopedTeam = saved;
}

void WorkPool::addStall(std::int64_t nanos) {
    stalled += static_cast<double>(nanos) * kSecondsPerNano;
}

void WorkPool::pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

std::int64_t WorkPool::nowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void WorkPool::runErased(int chunkCount, int team, Call body, void* bodyContext) {
    const bool alone = team <= 1 || chunkCount <= 1 || inJob ||
                       static_cast<std::uint64_t>(chunkCount) > kMaxChunks || !runMutex.try_lock();
    if (alone) {
        for (int c = 0; c < chunkCount; ++c) {
            body(bodyContext, c);
        }
        return;
    }
    std::lock_guard<std::mutex> lock(runMutex, std::adopt_lock);
    ensureWorkers(team - 1);
    call = body;
    context = bodyContext;
    jobNumber = (jobNumber + 1) & 0xffff;
    remaining.store(chunkCount, std::memory_order_relaxed);
    workersWanted.store(team - 1, std::memory_order_relaxed);
    // The shares split the chunks as the static split does. Every share a late worker of an
    // earlier job may still try is set too (empty past this job's), so none of them is ever
    // counted past its end by more than the claims of one job.
    const int shareCount = std::min(team, kMaxShares);
    sharesInUse = std::max(sharesInUse, shareCount);
    for (int s = 0; s < sharesInUse; ++s) {
        const StaticBlock share =
            s < shareCount ? staticBlock(chunkCount, s, shareCount) : StaticBlock{0, 0};
        shares[s].word.store(jobNumber << (2 * kCountBits) |
                                 static_cast<std::uint64_t>(share.end) << kCountBits |
                                 static_cast<std::uint64_t>(share.begin),
                             std::memory_order_release);
    }
    // Publishes the fields above with the job; seq_cst against the sleepers count, so
    // either a worker about to sleep sees the job or the job sees the sleeper.
    const std::uint64_t jobWord = jobNumber << (2 * kCountBits) | static_cast<std::uint64_t>(team);
    claim.store(jobWord);
    if (sleepers.load() > 0) {
        std::lock_guard<std::mutex> sleepLock(sleepMutex);
        wake.notify_all();
    }
    inJob = true;
    runChunks(jobWord, 0);
    waitUntil([&] { return remaining.load(std::memory_order_acquire) == 0; });
    inJob = false;
}

bool WorkPool::claimFrom(int s, int& chunk) {
    const std::uint64_t word = shares[s].word.fetch_add(1, std::memory_order_acq_rel);
    const std::uint64_t next = word & kCountMask;
    const std::uint64_t end = (word >> kCountBits) & kCountMask;
    chunk = static_cast<int>(next);
    return next < end;
}

void WorkPool::runChunks(std::uint64_t jobWord, int member) {
    const int team = static_cast<int>(jobWord & kCountMask);
    const int shareCount = std::clamp(team, 1, kMaxShares);
    for (int k = 0; k < shareCount; ++k) {
        const int s = (member + k) % shareCount;
        int chunk = 0;
        while (claimFrom(s, chunk)) {
            // A claimed chunk keeps its job from ending, so the body read now is its job's,
            // even for a worker that took the announcement of an earlier job.
            call(context, chunk);
            remaining.fetch_sub(1, std::memory_order_acq_rel);
        }
    }
}

void WorkPool::ensureWorkers(int count) {
    while (static_cast<int>(workers.size()) < count) {
        const int index = static_cast<int>(workers.size());
        workers.emplace_back([this, index] { workerLoop(index); });
    }
}

void WorkPool::workerLoop(int index) {
    inJob = true;  // a job started from a job's body runs on its thread alone
    member = index + 1;
    auto jobOf = [](std::uint64_t word) { return word >> (2 * kCountBits); };
    std::uint64_t seen = jobOf(claim.load(std::memory_order_acquire));
    for (;;) {
        auto fresh = [&] { return jobOf(claim.load(std::memory_order_acquire)) != seen; };
        int spins = 0;
        while (!fresh() && spins < kSpinsBeforeYield) {
            pause();
            ++spins;
        }
        if (!fresh()) {
            const std::int64_t start = nowNanos();
            while (!fresh() && nowNanos() - start < kYieldNanos) {
                std::this_thread::yield();
            }
        }
        if (!fresh()) {
            std::unique_lock<std::mutex> lock(sleepMutex);
            sleepers.fetch_add(1);
            wake.wait(lock, [&] { return jobOf(claim.load()) != seen; });
            sleepers.fetch_sub(1);
        }
        const std::uint64_t jobWord = claim.load(std::memory_order_acquire);
        seen = jobOf(jobWord);
        if (index < workersWanted.load(std::memory_order_relaxed)) {
            runChunks(jobWord, member);
        }
    }
}

}  // namespace Kavri

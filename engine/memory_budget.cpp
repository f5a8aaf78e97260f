/*
 * Works out how many bytes the process may still allocate: physical memory, capped by the room
 * left under the soft address-space and data-size limits above the address space already mapped,
 * which is read from /proc/self/statm.
 */
#include "engine/memory_budget.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include <sys/resource.h>
#include <unistd.h>

namespace Kavri {

namespace {

std::uint64_t addressSpaceInUse() {
    // The first field of statm is the size of the address space in pages.
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) {
        return 0;
    }
    unsigned long long pages = 0;
    const bool read = std::fscanf(statm, "%llu", &pages) == 1;
    std::fclose(statm);
    // A failed open or read gives 0, so the limits are then measured as if nothing were in use.
    return read ? pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

std::uint64_t roomUnder(int resource, std::uint64_t inUse) {
    rlimit limit{};
    // No limit, or a failed query, leaves this resource uncapped, so std::min ignores it.
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    const std::uint64_t cap = limit.rlim_cur;
    // Use at or above the cap gives 0 rather than wrapping; e.g. cap 4 GiB, 5 GiB in use gives 0.
    return cap > inUse ? cap - inUse : 0;
}

}  // namespace

std::uint64_t memoryBudgetBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    std::uint64_t budget = std::numeric_limits<std::uint64_t>::max();
    // When sysconf fails (-1), physical memory sets no bound.
    if (pages > 0 && pageSize > 0) {
        budget = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    }
    const std::uint64_t inUse = addressSpaceInUse();
    budget = std::min(budget, roomUnder(RLIMIT_AS, inUse));
    budget = std::min(budget, roomUnder(RLIMIT_DATA, inUse));
    return budget;
}

}  // namespace Kavri

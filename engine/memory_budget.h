#pragma once

#include <cstdint>

namespace Kavri {

// The most memory this process can still hope to allocate, in bytes: the machine's physical
// memory, or less when an address-space or data-size limit leaves less room above what the
// process already uses. Builders compare their estimate with it before allocating anything.
std::uint64_t memoryBudgetBytes();

}  // namespace Kavri

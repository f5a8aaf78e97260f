#pragma once

#include <stdexcept>
#include <string>

namespace Kavri::Alembic {

// Failures read as the Alembic library words them, so logs look the same whichever writer
// made the file: the call that failed, a marker line, then the cause.
inline std::runtime_error libraryError(const std::string& context, const std::string& cause) {
    return std::runtime_error(context + "\nERROR: EXCEPTION:\n" + cause);
}

}  // namespace Kavri::Alembic

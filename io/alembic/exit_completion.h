#pragma once

#include <sys/types.h>

namespace Kavri::Alembic {

// Base of objects that hold a file still being written. While listed, an object is completed
// by an exit handler if the process exits normally without destroying it (a leaked object, or
// std::exit with it on the stack), so no run leaves an unreadable file behind.
class ExitCompletion {
public:
    // Completes the file; must unlist() before anything that may throw.
    virtual void complete() = 0;

protected:
    ExitCompletion() = default;
    ~ExitCompletion() { unlist(); }
    ExitCompletion(const ExitCompletion&) = delete;
    ExitCompletion& operator=(const ExitCompletion&) = delete;

    void listAsOpen();
    void unlist();

private:
    static void completeAllAtExit();

    ExitCompletion* prev = nullptr;
    ExitCompletion* next = nullptr;
    bool listed = false;
    pid_t owner = 0;
};

}  // namespace Kavri::Alembic

/*
 * Keeps an intrusive doubly linked list of objects whose files are still being written, guarded by
 * one mutex, and installs an exit handler the first time any object is listed. At exit the handler
 * repeatedly picks the first entry owned by the current process, completes it outside the lock and
 * unlists it, until none remain.
 */
#include "io/alembic/exit_completion.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <type_traits>

namespace Kavri::Alembic {

namespace {

// Trivially destructible, so objects destroyed during static destruction can still unlist.
struct List {
    std::mutex mutex;
    ExitCompletion* head = nullptr;
    bool handlerInstalled = false;
};
static_assert(std::is_trivially_destructible_v<List>);
constinit List list;

}  // namespace

void ExitCompletion::listAsOpen() {
    std::lock_guard lock(list.mutex);
    // The owner is refreshed even for an object already listed, so listing again after a fork
    // claims it for the new process.
    owner = getpid();
    if (listed) {
        return;
    }
    if (!list.handlerInstalled) {
        std::atexit(completeAllAtExit);
        list.handlerInstalled = true;
    }
    next = list.head;
    if (next) {
        next->prev = this;
    }
    prev = nullptr;
    list.head = this;
    listed = true;
}

void ExitCompletion::unlist() {
    std::lock_guard lock(list.mutex);
    if (!listed) {
        return;
    }
    (prev ? prev->next : list.head) = next;
    if (next) {
        next->prev = prev;
    }
    prev = next = nullptr;
    listed = false;
}

void ExitCompletion::completeAllAtExit() {
    const pid_t self = getpid();
    for (;;) {
        ExitCompletion* entry = nullptr;
        {
            std::lock_guard lock(list.mutex);
            // A forked child leaves its parent's files alone.
            for (entry = list.head; entry && entry->owner != self; entry = entry->next) {
            }
        }
        if (!entry) {
            return;
        }
        // The lock is released before complete() runs because complete() calls unlist(), which
        // takes the same mutex; exceptions are swallowed so the remaining files still get
        // completed.
        try {
            entry->complete();
        } catch (...) {
        }
        entry->unlist();  // in case complete() failed before unlisting
    }
}

}  // namespace Kavri::Alembic

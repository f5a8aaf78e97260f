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
    owner_ = getpid();
    if (listed_)
        return;
    if (!list.handlerInstalled) {
        std::atexit(completeAllAtExit);
        list.handlerInstalled = true;
    }
    next_ = list.head;
    if (next_)
        next_->prev_ = this;
    prev_ = nullptr;
    list.head = this;
    listed_ = true;
}

void ExitCompletion::unlist() {
    std::lock_guard lock(list.mutex);
    if (!listed_)
        return;
    (prev_ ? prev_->next_ : list.head) = next_;
    if (next_)
        next_->prev_ = prev_;
    prev_ = next_ = nullptr;
    listed_ = false;
}

void ExitCompletion::completeAllAtExit() {
    const pid_t self = getpid();
    for (;;) {
        ExitCompletion* entry = nullptr;
        {
            std::lock_guard lock(list.mutex);
            // A forked child leaves its parent's files alone.
            for (entry = list.head; entry && entry->owner_ != self; entry = entry->next_) {
            }
        }
        if (!entry)
            return;
        try {
            entry->complete();
        } catch (...) {
        }
        entry->unlist();  // in case complete() failed before unlisting
    }
}

}  // namespace Kavri::Alembic

#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

namespace Kavri::Testing {

// Runs `job` on a thread of its own and fails, ending the test program, if it has not
// returned within a generous bound: a lost wake-up or a wait that never ends fails the
// test instead of hanging the suite.
template <class Job>
void bounded(Job job) {
    std::promise<void> finished;
    auto done = finished.get_future();
    std::thread([&job, &finished] {
        job();
        finished.set_value();
    }).detach();
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the job did not finish";
        std::_Exit(1);
    }
}

}  // namespace Kavri::Testing

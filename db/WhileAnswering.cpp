#include "db/WhileAnswering.h"

#include "db/Connection.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace {
// Between two turns the waiting thread sleeps this long at most, and wakes at
// once when the work is done.
constexpr std::chrono::milliseconds napLength{2};
} // namespace

void runAnswering(const std::function<void()>& work) {
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
    std::exception_ptr failure;
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            const std::lock_guard lock(mutex);
            done = true;
            doneChanged.notify_one();
        });
    } catch (const std::system_error&) {
        // No thread to be had (the system is short of memory or of threads):
        // the work is done here, and fails here as it would have there.
        work();
        return;
    }
    // The windows get their first turn at once, so that what the command
    // changed before (a menu closed, an edit dropped) shows while it waits.
    for (;;) {
        Connection::waiting();
        std::unique_lock lock(mutex);
        if (doneChanged.wait_for(lock, napLength, [&done] { return done; }))
            break;
    }
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

// The first piece gives the windows their turn, as the first nap of a wait does.
AnsweringPace::AnsweringPace()
    : turn_(std::chrono::steady_clock::now()) {}

void AnsweringPace::answer() {
    const auto now = std::chrono::steady_clock::now();
    if (now < turn_)
        return;
    Connection::waiting();
    turn_ = std::chrono::steady_clock::now() + answerEvery;
}

#pragma once

#include <chrono>
#include <functional>

// Long work on the thread that runs the windows gives them their turn as a
// statement's wait does (Connection::waiting): they repaint, follow a
// resize and answer a screen reader, while keys, clicks and timers wait until
// the work is done, so that a command given meanwhile acts on its result.

// How long the windows may go without a turn.
constexpr std::chrono::milliseconds answerEvery{20};

// Runs the work on a thread of its own and waits for it, giving the windows
// their turn every few milliseconds. What the work reads must stay as it is
// until it returns; nothing the windows do in their turns changes a data set.
// What the work throws is thrown here.
void runAnswering(const std::function<void()>& work);

// Work done in pieces on the windows' thread calls answer() after each piece,
// which gives the windows their turn after the first piece and then once
// answerEvery has passed since the last.
class AnsweringPace {
public:
    AnsweringPace();
    void answer();

private:
    std::chrono::steady_clock::time_point turn_;
};

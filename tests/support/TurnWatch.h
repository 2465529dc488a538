#pragma once

#include <functional>

// Watches the turns the windows get while long work waits (a statement, a
// sort, a reading finished, a report laid out): counts them and runs a check
// at each, while each turn stays the program's own, so that keys, clicks and
// timers wait until the work is done. One at a time.
class TurnWatch {
public:
    explicit TurnWatch(std::function<void()> atTurn = {});
    ~TurnWatch();
    TurnWatch(const TurnWatch&) = delete;
    TurnWatch& operator=(const TurnWatch&) = delete;

    int turns() const { return turns_; }

private:
    static void turn();

    std::function<void()> atTurn_;
    int turns_ = 0;
};

/*
 * Replaces the connection's waiting hook while a watch lives, sending each turn through a static
 * function that finds the watch in a shared pointer.
 */
#include "TurnWatch.h"

#include "app/LockWait.h"
#include "db/Connection.h"

namespace {
TurnWatch* watching = nullptr;
} // namespace

TurnWatch::TurnWatch(std::function<void()> atTurn)
    : atTurn_(std::move(atTurn)) {
    watching = this;
    Connection::setWaitingHook(&TurnWatch::turn);
}

TurnWatch::~TurnWatch() {
    watching = nullptr;
    Connection::setWaitingHook(showLockWait);
}

void TurnWatch::turn() {
    ++watching->turns_;
    if (watching->atTurn_)
        watching->atTurn_();
    showLockWait();
}

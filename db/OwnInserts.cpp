/*
 * Keeps row numbers in one ordered set shared by the whole process, so forgetting erases a leading
 * range, the given number included.
 */
#include "db/OwnInserts.h"

#include <set>

namespace {
std::set<qint64>& inserted() {
    static std::set<qint64> numbers;
    return numbers;
}
} // namespace

void noteInsertedHere(qint64 number) {
    inserted().insert(number);
}

bool insertedHere(qint64 number) {
    return inserted().contains(number);
}

void forgetInsertsUpTo(qint64 number) {
    std::set<qint64>& numbers = inserted();
    numbers.erase(numbers.begin(), numbers.upper_bound(number));
}

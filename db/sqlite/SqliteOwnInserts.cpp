/*
 * One process-wide map, keyed by device and inode, holds each file's connection count and the row
 * numbers inserted through them. The fileClosed that brings the count to zero erases the entry
 * with its numbers, so it must pair with fileOpened.
 */
#include "db/sqlite/SqliteOwnInserts.h"

#include <map>
#include <set>
#include <utility>

namespace {

// Far more saves than a station makes while a window reads the file once.
constexpr std::size_t keptNumbers = 10000;

struct OpenFile {
    int connections = 0;
    std::set<qint64> inserted;
};

std::map<std::pair<unsigned long long, unsigned long long>, OpenFile>& files() {
    static std::map<std::pair<unsigned long long, unsigned long long>, OpenFile> open;
    return open;
}

OpenFile& file(const FileIdentity& identity) {
    return files()[{identity.device, identity.inode}];
}

} // namespace

void fileOpened(const FileIdentity& identity) {
    ++file(identity).connections;
}

void fileClosed(const FileIdentity& identity) {
    if (--file(identity).connections == 0)
        files().erase({identity.device, identity.inode});
}

void noteInsertedHere(const FileIdentity& identity, qint64 number) {
    std::set<qint64>& numbers = file(identity).inserted;
    numbers.insert(number);
    // The set is ordered, so the smallest number goes first: with 1 to 10000 kept, noting 10001
    // drops 1.
    if (numbers.size() > keptNumbers)
        numbers.erase(numbers.begin());
}

bool insertedHere(const FileIdentity& identity, qint64 number) {
    return file(identity).inserted.contains(number);
}

#include "db/RowStore.h"

#include <QDate>
#include <QTest>
#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// A value as a test writes it: its storage class and bytes, or no value.
struct Stored {
    std::optional<std::string> bytes;
    Storage storage = Storage::Text;
};

Stored text(std::string bytes) {
    return {std::move(bytes), Storage::Text};
}
Stored integer(std::string bytes) {
    return {std::move(bytes), Storage::Integer};
}
Stored real(std::string bytes) {
    return {std::move(bytes), Storage::Real};
}
Stored blob(std::string bytes) {
    return {std::move(bytes), Storage::Blob};
}
const Stored none;

// Every cell of the rows reads back as the row of values it was added from:
// its bytes and storage class, no value apart from an empty one.
void compareRows(const RowStore& store, const std::vector<RowStore::Row>& rows,
                 const std::vector<std::vector<Stored>>& added) {
    for (std::size_t i = 0; i < added.size(); ++i)
        for (std::size_t column = 0; column < added[i].size(); ++column) {
            const Stored& expected = added[i][column];
            const Cell cell = store.cell(rows[i], int(column));
            QVERIFY2(cell.has_value() == expected.bytes.has_value(), qPrintable(QString::number(i)));
            if (!expected.bytes)
                continue;
            QVERIFY2(*cell == *expected.bytes, qPrintable(QString::number(i)));
            QCOMPARE(store.storage(rows[i], int(column)), expected.storage);
        }
}

} // namespace

Q_DECLARE_METATYPE(std::vector<Stored>)

class RowStoreTest : public QObject {
    Q_OBJECT

private slots:
    void valuesReadBackAsStored_data();
    void valuesReadBackAsStored();
    void dictionaryNumbersEachValueOnce();
    void largeDictionaryOfDatesTellsDatesFromOtherValues();
    void valuesOfOneHashAreToldApart_data();
    void valuesOfOneHashAreToldApart();
    void clearedStoreKeepsTheDictionariesThatPaid();
    void dictionaryGoesOnPastTwoBytesWhereValuesRepeat_data();
    void dictionaryGoesOnPastTwoBytesWhereValuesRepeat();
    void wholeCellsReadBackAtTheEdgesOfEachLengthOfEnds_data();
    void wholeCellsReadBackAtTheEdgesOfEachLengthOfEnds();
};

void RowStoreTest::valuesReadBackAsStored_data() {
    // The values the middle column takes in turn, row after row.
    QTest::addColumn<std::vector<Stored>>("values");
    QTest::addColumn<int>("rows");
    // From this row on every value but an empty one has the row's number
    // added, so that each is new; -1 for never. A value "#date" is a date of
    // its own in every row.
    QTest::addColumn<int>("newFrom");
    // Past newFrom, how many times each of those values comes: every value of
    // the list has the same number added this many turns of the list in a row.
    QTest::addColumn<int>("repeats");
    const auto row = [](const char* name, std::vector<Stored> values, int rows = 1000, int newFrom = -1,
                        int repeats = 1) { QTest::newRow(name) << values << rows << newFrom << repeats; };
    row("dates in the forms other programs write",
        {text("2024-3-5"), text("2024-03-05T14:30"), text("2024-03-05 14:30:00.125"), text("0000-01-01"),
         text("2024-03-05 "), text("2024-03-05"), text("2024-03-05 14:30:00"), integer("20240305")});
    row("an integer and a text of the same digits", {integer("5"), text("5"), text("05"), integer("-5")});
    row("no value, empty text and an empty blob", {none, text(""), blob(""), text(" ")});
    row("a blob with a zero byte, a real and its text",
        {blob(std::string("a\0b", 3)), real("0.1"), text("0.1"), real("1e+300")});
    row("more values than one byte can number", {text("Иванов"), integer("1")}, 3000, 0);
    row("a column repeated at first, then every value new past the dictionary's limit",
        {text("Линейная"), integer("7"), none}, 110000, 5000);
    row("a column whose first thousands of values are all new", {text("2024-03-05 14:30:")}, 9000, 0);
    row("long values kept once", {text(std::string(9000, 'x')), text(std::string(8190, 'y'))}, 30);
    row("long values, each new, in wide rows", {text(std::string(8190, 'y'))}, 4200, 0);
    row("a value of 3 MB among short ones", {text(std::string(3 << 20, 'z')), text("short")}, 10);
    row("rows whose ends take one, two and four bytes in turn, each value new",
        {text("short"), text(std::string(100, 'n')), text(std::string(9000, 'w'))}, 6000, 0);
    // The dates' dictionary gives up at its trial on a date it answers at once,
    // while the "не указана" of an earlier row of the batch, not a date, still
    // waits on it.
    std::vector<Stored> dates(100, text("#date"));
    dates[0] = text("не указана");
    for (const std::size_t empty : {1, 21, 41, 61, 81})
        dates[empty] = none;
    row("every date new, a few missing or unknown", dates, 6000);
    // Numbers of one, two and three bytes in the rows, the last ones given to
    // values of batches whose rows were written while the numbers took two.
    row("values each repeated, past the numbers two bytes hold, beside no value and empty ones",
        {text("ул. Ленина, д. "), none, text(""), blob(""), integer("1")}, 400000, 0, 2);
}

// Every cell reads back with the bytes and the storage class it was added
// with, whether its column keeps it in a dictionary or whole in the row, and
// across the rows where the dictionary grows or gives up.
void RowStoreTest::valuesReadBackAsStored() {
    QFETCH(std::vector<Stored>, values);
    QFETCH(int, rows);
    QFETCH(int, newFrom);
    QFETCH(int, repeats);
    std::vector<std::vector<Stored>> added;
    for (int i = 0; i < rows; ++i) {
        Stored value = values[std::size_t(i) % values.size()];
        if (newFrom >= 0 && i >= newFrom && value.bytes && !value.bytes->empty())
            *value.bytes += std::to_string(repeats > 1 ? i / (int(values.size()) * repeats) : i);
        if (value.bytes == "#date")
            value.bytes = QDate(1990, 1, 1).addDays(i).toString(Qt::ISODate).toStdString();
        added.push_back({integer(std::to_string(i)), value, text(i % 3 ? "М" : "Ж")});
    }
    // Runs of rows go in batches, as an engine's rows do, between rows added
    // one at a time, as the program keeps its own. A batch copies what it
    // stages: each row's bytes are overwritten once it is staged. The rows go
    // in twice: the second time, after a clear, in reverse and into the
    // dictionaries the first time left.
    RowStore store(3);
    for (const bool again : {false, true}) {
        if (again) {
            store.clear();
            std::ranges::reverse(added);
        }
        std::vector<RowStore::Row> kept;
        std::vector<std::string> bytes(3);
        for (std::size_t i = 0; i < added.size(); ++i) {
            std::vector<Cell> cells;
            std::vector<Storage> storage;
            for (std::size_t column = 0; column < 3; ++column) {
                const Stored& value = added[i][column];
                bytes[column] = value.bytes.value_or(std::string());
                cells.push_back(value.bytes ? Cell(bytes[column]) : Cell());
                storage.push_back(value.storage);
            }
            if (i / 150 % 2) {
                kept.push_back(store.add(cells.data(), storage.data()));
                continue;
            }
            store.stage(cells.data(), storage.data());
            std::ranges::fill(bytes, std::string(3, '#'));
            if (i % 150 == 149 || i + 1 == added.size())
                store.addStaged(kept);
        }
        compareRows(store, kept, added);
        if (QTest::currentTestFailed())
            return;
    }
}

// Values of every length up to forty, each alike to others but for one byte
// anywhere in it or for its storage class: each gets a number of its own,
// and the same number when it comes again.
void RowStoreTest::dictionaryNumbersEachValueOnce() {
    std::vector<Stored> values;
    for (std::size_t length = 0; length <= 40; ++length) {
        values.push_back(text(std::string(length, 'a')));
        values.push_back(blob(std::string(length, 'a')));
        for (std::size_t at = 0; at < length; ++at) {
            std::string alike(length, 'a');
            alike[at] = 'b';
            values.push_back(text(alike));
        }
    }
    // A hash that left out any byte would give two of them the same hash.
    std::vector<std::size_t> hashes;
    for (const Stored& value : values)
        hashes.push_back(ColumnDictionary::hash(*value.bytes, value.storage));
    std::ranges::sort(hashes);
    QVERIFY(std::ranges::adjacent_find(hashes) == hashes.end());

    ColumnDictionary dictionary;
    std::vector<ColumnDictionary::Id> numbers;
    for (const Stored& value : values) {
        const std::uint32_t number = dictionary.number(*value.bytes, value.storage);
        QVERIFY(number != ColumnDictionary::notKept);
        numbers.push_back(ColumnDictionary::Id(number));
    }
    QCOMPARE(dictionary.size(), values.size() + 1);
    for (std::size_t i = 0; i < values.size(); ++i) {
        QCOMPARE(dictionary.number(*values[i].bytes, values[i].storage), numbers[i]);
        QCOMPARE(dictionary[numbers[i]].bytes, std::string_view(*values[i].bytes));
    }
}

// A large dictionary of dates finds a date by its day. Values that are nearly
// one of its dates, or a date's bytes in another storage class, each get a
// number of their own, whether they come before the dictionary grows large
// or after; so do dates of years far from the others, found by their bytes.
void RowStoreTest::largeDictionaryOfDatesTellsDatesFromOtherValues() {
    const auto nearly = [](const std::string& date) {
        std::string underscored = date;
        underscored[4] = underscored[7] = '_';
        std::string letter = date;
        letter[1] = 'O';
        std::string colon = date;
        colon[9] = ':';
        const std::string year = date.substr(0, 5);
        const std::string month = date.substr(0, 8);
        return std::vector<Stored>{blob(date),
                                   integer(date),
                                   text(underscored),
                                   text(letter),
                                   text(colon),
                                   text(date + " "),
                                   text(year + "13" + date.substr(7)),
                                   text(year + "00" + date.substr(7)),
                                   text(month + "00"),
                                   text(month + "32")};
    };
    std::vector<Stored> values;
    for (const int year : {1950, 2024}) {
        for (int day = 0; day < 1000; ++day)
            values.push_back(text(QDate(year, 1, 1).addDays(day).toString(Qt::ISODate).toStdString()));
        std::ranges::copy(nearly(std::to_string(year) + "-03-05"), std::back_inserter(values));
    }
    for (const char* date :
         {"0000-01-01", "1899-12-31", "1900-01-01", "2099-12-31", "2100-01-01", "9999-12-31"})
        values.push_back(text(date));
    ColumnDictionary dictionary;
    std::vector<std::uint32_t> numbers;
    for (const Stored& value : values)
        numbers.push_back(dictionary.number(*value.bytes, value.storage));
    QVERIFY(dictionary.large());
    QCOMPARE(dictionary.size(), values.size() + 1);
    for (std::size_t i = 0; i < values.size(); ++i) {
        QCOMPARE(dictionary.number(*values[i].bytes, values[i].storage), numbers[i]);
        QCOMPARE(dictionary[ColumnDictionary::Id(numbers[i])].bytes, std::string_view(*values[i].bytes));
        QCOMPARE(dictionary[ColumnDictionary::Id(numbers[i])].storage, values[i].storage);
    }
}

void RowStoreTest::valuesOfOneHashAreToldApart_data() {
    QTest::addColumn<int>("length");
    for (const int length : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 40, 48, 49, 63, 64, 65})
        QTest::addRow("%d bytes", length) << length;
}

// Values that share their hash are told apart by their bytes and storage
// class alone: each is alike to another but for one byte anywhere in it, or
// for its storage class. Each value lies in a buffer of its own size, so that
// a compare that reads past a value reads past the buffer.
void RowStoreTest::valuesOfOneHashAreToldApart() {
    QFETCH(int, length);
    const auto size = std::size_t(length);
    const auto buffer = [size](std::size_t changed) {
        auto bytes = std::make_unique<char[]>(std::max<std::size_t>(size, 1));
        std::fill_n(bytes.get(), size, 'a');
        if (changed < size)
            bytes[changed] = 'b';
        return bytes;
    };
    constexpr std::size_t sameHash = 0x5A5A5A5A5A5A5A5Au;
    const auto base = buffer(size);
    const std::string_view same(base.get(), size);
    for (std::size_t at = 0; at <= size; ++at) {
        const auto other = buffer(at);
        const std::string_view alike(other.get(), size);
        ColumnDictionary dictionary;
        const auto first = dictionary.number(same, Storage::Text, sameHash);
        const auto second = dictionary.number(alike, at < size ? Storage::Text : Storage::Blob, sameHash);
        QVERIFY(first != ColumnDictionary::notKept && second != ColumnDictionary::notKept);
        QVERIFY2(first != second, qPrintable(QString::number(at)));
        QCOMPARE(dictionary.number(same, Storage::Text, sameHash), first);
        QCOMPARE(dictionary.number(alike, at < size ? Storage::Text : Storage::Blob, sameHash), second);
    }
}

// After a clear, rows of the same columns find the values a dictionary kept
// under the numbers they had, so that no value is held twice. A dictionary
// that gave up on its column stays given up, and one still on trial starts
// afresh.
void RowStoreTest::clearedStoreKeepsTheDictionariesThatPaid() {
    RowStore store(3);
    const auto addRows = [&store](int rows, const auto& name, const auto& second, Cell third) {
        std::vector<RowStore::Row> kept;
        for (int i = 0; i < rows; ++i) {
            const std::string first = "Иванов " + std::to_string(name(i));
            const std::string other = second(i);
            const Cell cells[] = {first, other, third};
            kept.push_back(store.add(cells));
        }
        return kept;
    };
    const auto moment = [](int i) { return "2024-03-05 14:30:" + std::to_string(i); };
    const std::vector<RowStore::Row> before = addRows(
        6000, [](int i) { return i % 20; }, moment, std::nullopt);
    QVERIFY(store.dictionary(0));
    QVERIFY(!store.dictionary(1));
    const ColumnDictionary::Id first = store.id(before[0], 0);
    const std::size_t names = store.dictionary(0)->size();

    store.clear();
    const std::vector<RowStore::Row> after = addRows(
        20, [](int i) { return 19 - i; }, [](int) { return std::string("Линейная"); }, "Педиатрическая");
    QCOMPARE(store.dictionary(0)->size(), names);
    QCOMPARE(*store.cell(after[19], 0), std::string_view("Иванов 0"));
    QCOMPARE(store.id(after[19], 0), first);
    QVERIFY(!store.dictionary(1));
    QCOMPARE(*store.cell(after[0], 1), std::string_view("Линейная"));
    QCOMPARE(store.dictionary(2)->size(), std::size_t(2));

    // Twenty values are too few to judge a dictionary by: it starts afresh.
    store.clear();
    const std::vector<RowStore::Row> last = addRows(
        1, [](int) { return 0; }, moment, "Кардиологическая");
    QCOMPARE(store.dictionary(0)->size(), names);
    QVERIFY(!store.dictionary(1));
    QCOMPARE(*store.cell(last[0], 1), std::string_view("2024-03-05 14:30:0"));
    QCOMPARE(store.dictionary(2)->size(), std::size_t(2));
    QCOMPARE(*store.cell(last[0], 2), std::string_view("Кардиологическая"));
}

void RowStoreTest::dictionaryGoesOnPastTwoBytesWhereValuesRepeat_data() {
    QTest::addColumn<int>("newOfTen");
    QTest::addColumn<bool>("kept");
    QTest::newRow("each value twice keeps its dictionary") << 5 << true;
    QTest::newRow("seven values of ten new keep their dictionary") << 7 << true;
    QTest::newRow("nine values of ten new give it up") << 9 << false;
    QTest::newRow("every value new gives it up") << 10 << false;
}

// A column of addresses repeats little in its first hundred thousand rows and
// a dozen times over in ten million: its dictionary goes on numbering past
// two bytes while the rows bring five values or more for each four new ones,
// and gives up where nearly every value is new. Either way every cell reads
// back as it was staged, the rows before the dictionary's decision as the
// rows after it.
void RowStoreTest::dictionaryGoesOnPastTwoBytesWhereValuesRepeat() {
    QFETCH(int, newOfTen);
    QFETCH(bool, kept);
    // The first 4,096 values repeat, so that every column passes its trial.
    const auto valueOf = [newOfTen](int i) {
        if (i < 4096)
            return "д. " + std::to_string(i % 100);
        const int ten = i / 10;
        const int within = i % 10;
        return "пер. Почтовый, д. " + std::to_string(ten * newOfTen + std::min(within, newOfTen - 1));
    };
    constexpr int rows = 160000;
    RowStore store(2);
    std::vector<RowStore::Row> added;
    for (int i = 0; i < rows; ++i) {
        const std::string value = valueOf(i);
        const std::string number = std::to_string(i);
        const Cell cells[] = {number, value};
        store.stage(cells);
        if (i % 1000 == 999)
            store.addStaged(added);
    }
    store.addStaged(added);
    QCOMPARE(added.size(), std::size_t(rows));
    QCOMPARE(store.dictionary(1) != nullptr, kept);
    if (kept) {
        QVERIFY(store.dictionary(1)->size() > 0x10000);
        QVERIFY(store.id(added.back(), 1) >= 0x10000);
    }
    for (int i = 0; i < rows; ++i)
        QVERIFY2(store.cell(added[std::size_t(i)], 1) == std::string_view(valueOf(i)),
                 qPrintable(QString::number(i)));
}

void RowStoreTest::wholeCellsReadBackAtTheEdgesOfEachLengthOfEnds_data() {
    QTest::addColumn<int>("bytes");
    QTest::newRow("no bytes") << 0;
    QTest::newRow("29 bytes") << 29;
    QTest::newRow("30 bytes, the most that one-byte ends hold") << 30;
    QTest::newRow("31 bytes, the fewest in two-byte ends") << 31;
    QTest::newRow("32 bytes, past what five bits of an end count") << 32;
    QTest::newRow("8,190 bytes, the most that two-byte ends hold") << 8190;
    QTest::newRow("8,191 bytes, the fewest in four-byte ends") << 8191;
    QTest::newRow("100,000 bytes") << 100000;
}

// A row keeps the ends of its whole cells in one, two or four bytes, by how
// many bytes those cells take together. At each edge, and with the bytes
// split between two cells every way, every cell reads back with its bytes
// and storage class, no value apart from an empty one.
void RowStoreTest::wholeCellsReadBackAtTheEdgesOfEachLengthOfEnds() {
    QFETCH(int, bytes);
    RowStore store(2);
    // Values each new give both dictionaries up at their trial.
    for (int i = 0; i < 4096; ++i) {
        const std::string first = "a" + std::to_string(i);
        const std::string second = "b" + std::to_string(i);
        const Cell cells[] = {first, second};
        store.add(cells);
    }
    QVERIFY(!store.dictionary(0) && !store.dictionary(1));
    const auto total = std::size_t(bytes);
    std::vector<std::vector<Stored>> added;
    for (const std::size_t first : {std::size_t(0), std::size_t(1), total / 2, total}) {
        if (first > total)
            continue;
        const std::string left(first, 'l');
        const std::string right(total - first, 'r');
        added.push_back({text(left), blob(right)});
        added.push_back({integer(left), real(right)});
        added.push_back({none, text(left + right)});
        added.push_back({text(left + right), none});
        added.push_back({none, none});
    }
    std::vector<RowStore::Row> rows;
    for (const std::vector<Stored>& row : added) {
        const Cell cells[] = {row[0].bytes ? Cell(*row[0].bytes) : Cell(),
                              row[1].bytes ? Cell(*row[1].bytes) : Cell()};
        const Storage storage[] = {row[0].storage, row[1].storage};
        rows.push_back(store.add(cells, storage));
    }
    compareRows(store, rows, added);
}

QTEST_GUILESS_MAIN(RowStoreTest)
#include "tst_rowstore.moc"

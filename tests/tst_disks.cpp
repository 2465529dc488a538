#include "DataComponents.h"
#include "ErrorRecorder.h"
#include "TestDatabase.h"

#include "db/DatabasePath.h"
#include "db/Error.h"
#include "db/Query.h"
#include "reports/CallReport.h"
#include "reports/ReportExport.h"
#include "reports/ReportLayout.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// Disks that fail under the program for real: a small tmpfs that fills up,
// and a disk that takes every write into memory and refuses it only when the
// data goes out to the device. They are mounted by the test itself, which
// needs root, in mounts of its own.

namespace {

// Whether the test has mounts apart from the machine's: ctest starts it under
// "unshare --mount", its server with it, and says so in the environment. What
// it mounts is then seen by it, its children and that server only, and goes
// with them.
const bool ownMounts = geteuid() == 0 && qEnvironmentVariableIsSet("AMBULOG_TEST_OWN_MOUNTS");
const char* const noOwnMounts =
    "the test needs root and mounts of its own (ctest runs it under unshare --mount)";

// What the system says when a disk has no room, as the toolkit words it.
QString noRoom() {
    return QCoreApplication::translate("QIODevice", "No space left on device");
}

// A folder on a tmpfs of its own of the given size.
class SmallDisk {
public:
    explicit SmallDisk(const QByteArray& size) {
        mounted_ = ownMounts &&
                   mount("tmpfs", qPrintable(folder_.path()), "tmpfs", 0, ("size=" + size).constData()) == 0;
    }
    ~SmallDisk() {
        if (mounted_)
            umount2(qPrintable(folder_.path()), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    QString filePath(const QString& name) const { return folder_.filePath(name); }

    // Writes a filler until the disk is full, then gives back room bytes.
    void fill(qint64 room) const {
        QFile filler(filePath(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
        QVERIFY(filler.resize(std::max<qint64>(0, filler.pos() - room)));
    }
    void empty() const { QVERIFY(QFile::remove(filePath(QStringLiteral("filler")))); }

private:
    QTemporaryDir folder_;
    bool mounted_ = false;
};

// A folder on an ext4 disk whose device is a file on a full tmpfs. Writes
// land in memory and succeed, since the disk itself has room; only when the
// data goes out to the device, at a sync at the latest, is it refused.
class LateFullDisk {
public:
    LateFullDisk()
        : backing_("1m") {
        if (!backing_.mounted()) {
            why_ = QString::fromLatin1(noOwnMounts);
            return;
        }
        if (!QFile::exists(QStringLiteral("/dev/loop-control"))) {
            why_ = QStringLiteral("the machine has no loop devices");
            return;
        }
        const QString image = backing_.filePath(QStringLiteral("disk.img"));
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(16 << 20));
        file.close();
        // Without a journal and with few inodes, the new disk fits its device.
        QVERIFY2(run(QStringLiteral("mkfs.ext4"),
                     {QStringLiteral("-q"), QStringLiteral("-O"), QStringLiteral("^has_journal"),
                      QStringLiteral("-E"), QStringLiteral("lazy_itable_init=1,nodiscard"),
                      QStringLiteral("-N"), QStringLiteral("64"), image}),
                 qPrintable(error_));
        // "loop" frees its device again when the disk is unmounted; noinit_itable keeps
        // the system from filling the device behind the test's back.
        if (!run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("ext4"), QStringLiteral("-o"),
                                           QStringLiteral("loop,noinit_itable"), image, folder_.path()})) {
            why_ = QStringLiteral("the machine cannot mount a loop device: ") + error_;
            return;
        }
        mounted_ = true;
        backing_.fill(0);
    }
    ~LateFullDisk() {
        if (mounted_)
            umount2(qPrintable(folder_.path()), MNT_DETACH);
    }
    LateFullDisk(const LateFullDisk&) = delete;
    LateFullDisk& operator=(const LateFullDisk&) = delete;

    // Why the disk could not be made; empty when it is there.
    const QString& whyNot() const { return why_; }
    QString filePath(const QString& name) const { return folder_.filePath(name); }
    QStringList files() const { return QDir(folder_.path()).entryList(QDir::Files); }

private:
    bool run(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        const bool done = process.waitForFinished() && process.exitStatus() == QProcess::NormalExit &&
                          process.exitCode() == 0;
        error_ = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return done;
    }

    SmallDisk backing_;
    QTemporaryDir folder_;
    bool mounted_ = false;
    QString why_;
    QString error_;
};

// The calls of the register, as the windows read them.
struct Calls {
    Calls()
        : parts(addDataComponents(&owner, QStringLiteral("SELECT * FROM Vse"))) {
        loadComponents(&owner);
    }
    int column(const QString& name) const { return parts.query->fieldByName(name).index; }

    QObject owner;
    DataComponents parts;
};

const QString address = QStringLiteral("Адрес");
const QString patient = QStringLiteral("ФИО пациента");

} // namespace

class DisksTest : public QObject {
    Q_OBJECT

private slots:
    void syncRefusedLeavesTheTargetAsItWas_data();
    void syncRefusedLeavesTheTargetAsItWas();
    void fullDiskUnderTheCallsStopsASaveInWords_data();
    void fullDiskUnderTheCallsStopsASaveInWords();
};

void DisksTest::syncRefusedLeavesTheTargetAsItWas_data() {
    QTest::addColumn<bool>("pdf");
    QTest::addColumn<bool>("existing");
    QTest::newRow("a CSV whose data the disk refuses at the sync is not put in place") << false << false;
    QTest::newRow("a PDF whose data the disk refuses at the sync keeps the file it would have replaced")
        << true << true;
}

// Every write of the output succeeds; the disk refuses the data only as it
// goes out to the device, so only the check of the sync can tell.
void DisksTest::syncRefusedLeavesTheTargetAsItWas() {
    QFETCH(bool, pdf);
    QFETCH(bool, existing);
    TestDatabase db;
    db.addCalls({QStringLiteral("Линейная"), QStringLiteral("Кардиологическая")});
    const LateFullDisk disk;
    if (QTest::currentTestFailed())
        return;
    if (!disk.whyNot().isEmpty())
        QSKIP(qPrintable(disk.whyNot()));
    {
        // The disk is what it is meant to be: it takes a write and refuses its sync.
        QFile probe(disk.filePath(QStringLiteral("probe")));
        QVERIFY(probe.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        QCOMPARE(probe.write(QByteArray(65536, 'x')), qint64(65536));
        QCOMPARE(::fsync(int(probe.handle())), -1);
        probe.close();
        QVERIFY(probe.remove());
    }
    const QString name = pdf ? QStringLiteral("report.pdf") : QStringLiteral("report.csv");
    const QString path = disk.filePath(name);
    if (existing) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    }
    const QStringList before = disk.files();
    Calls calls;
    const CallReport report(*calls.parts.query, {}, QDateTime::currentDateTime());
    const ReportLayout layout(report, ReportContent::CallsAndSummary);
    QCOMPARE(attempt([&] { pdf ? writePdf(layout, path, {}) : writeCsv(report, path, {}); }),
             QStringLiteral("Не удалось сохранить файл «%1»: %2").arg(path, noRoom()));
    QCOMPARE(disk.files(), before);
    QFile file(path);
    QCOMPARE(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(),
             existing ? QByteArray("old") : QByteArray());
}

void DisksTest::fullDiskUnderTheCallsStopsASaveInWords_data() {
    addEngineColumn();
    QTest::addColumn<QString>("engineText");
    engineRow(sqliteEngine, "the disk under the file fills up")
        << QStringLiteral("database or disk is full.");
    engineRow(postgresEngine, "the disk under the calls' tablespace fills up")
        << QStringLiteral("No space left on device");
}

// Calls are saved one after another until the disk under them is full: the
// save that finds no room is told in the program's words, the calls saved
// before it are all stored, and the refused one is saved once there is room.
void DisksTest::fullDiskUnderTheCallsStopsASaveInWords() {
    QFETCH(QString, engine);
    QFETCH(QString, engineText);
    const SmallDisk disk("1m");
    if (!disk.mounted())
        QSKIP(noOwnMounts);
    const TestDatabase db(engine);
    const QString file = disk.filePath(QStringLiteral("calls.db"));
    if (db.onServer()) {
        // The tablespace's folder belongs to the server's own user, as its data folder does.
        struct stat data {};
        QCOMPARE(stat(qPrintable(db.value(QStringLiteral("SHOW data_directory"))), &data), 0);
        const QString space = disk.filePath(QStringLiteral("space"));
        QVERIFY(QDir().mkdir(space));
        QCOMPARE(chown(qPrintable(space), data.st_uid, data.st_gid), 0);
        db.exec(QStringLiteral("CREATE TABLESPACE ambulog_small LOCATION '%1'").arg(space));
        db.exec(QStringLiteral("ALTER TABLE Vse SET TABLESPACE ambulog_small"));
    } else {
        QVERIFY(QFile::copy(db.path(), file));
        setCallDatabasePath(file);
    }
    const auto stored = [&](const QString& sql) {
        return db.onServer() ? db.value(sql) : queryRows(file, sql).value(0);
    };
    // The tablespace goes once the program's connection has closed.
    const auto dropSpace = qScopeGuard([&] {
        if (db.onServer()) {
            db.exec(QStringLiteral("ALTER TABLE Vse SET TABLESPACE pg_default"));
            db.exec(QStringLiteral("DROP TABLESPACE ambulog_small"));
        }
    });
    Calls calls;
    Query& query = *calls.parts.query;
    // The program's first open has made all it needs; what is left is the calls' room.
    disk.fill(64 << 10);
    if (QTest::currentTestFailed())
        return;
    ErrorRecorder errors;
    int saved = 0;
    const QString longText(100, QChar(u'д'));
    while (errors.texts().isEmpty() && saved < 10000) {
        query.insert();
        query.setText(calls.column(address), longText);
        query.setText(calls.column(patient), QStringLiteral("Пациент %1").arg(saved));
        if (guarded([&] { query.post(); }))
            ++saved;
    }
    QVERIFY(saved > 0);
    QCOMPARE(errors.texts().size(), 1);
    const QString lead = QStringLiteral("На диске, где хранится база данных, не осталось места. Запись не "
                                        "сохранена, введённые значения остаются на экране. Сообщите "
                                        "администратору: нужно освободить место на диске.\n\nДля "
                                        "администратора: ");
    QVERIFY2(errors.last().startsWith(lead) && errors.last().contains(engineText), qPrintable(errors.last()));
    QCOMPARE(query.state(), Query::State::Insert);
    QCOMPARE(query.text(calls.column(patient)), QStringLiteral("Пациент %1").arg(saved));
    QCOMPARE(stored(QStringLiteral("SELECT count(*) FROM Vse")), QString::number(saved));
    if (!db.onServer())
        QCOMPARE(stored(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));

    disk.empty();
    query.post();
    QCOMPARE(
        stored(QStringLiteral("SELECT count(*) FROM Vse WHERE \"ФИО пациента\" = 'Пациент %1'").arg(saved)),
        QStringLiteral("1"));
}

QTEST_MAIN(DisksTest)
#include "tst_disks.moc"

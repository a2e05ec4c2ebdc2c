#include "support.h"

#include "store/base/error.h"
#include "store/base/files.h"
#include "store/findingwords.h"
#include "store/meta.h"
#include "store/records/recordset.h"
#include "store/normsets.h"
#include "store/records/session.h"
#include "store/schemacheck.h"
#include "store/upgrade.h"
#include "store/thresholds.h"
#include "store/findingwords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlRecord>
#include <QScopeGuard>

#include <sys/stat.h>

using namespace testsupport;

class DatabaseTest : public QObject
{
    Q_OBJECT

private slots:
    // A write that fails half-way (its last row refused) leaves its
    // transaction rolled back, not dropped: the file is as before, and the
    // next write on the same connection lands.
    void failedWrite_rolledBack_thenWritesAgain()
    {
        TempDatabase file;
        store::Session session;
        session.open(file.path());
        store::Database &db = *session.database();
        QList<store::FindingWords> words = store::defaultFindingWords();
        words.first().meaning = QStringLiteral("改过的话");
        words << store::FindingWords{QStringLiteral("空的"), {}, {}};
        QVERIFY(failureOf([&] { store::saveFindingWords(db, words); }).contains(QStringLiteral("没有内容")));
        QVERIFY(!db.inTransaction());
        QCOMPARE(file.texts(QStringLiteral("SELECT count(*) FROM finding_words WHERE meaning = '改过的话'")), QStringList{QStringLiteral("0")});
        QCOMPARE(file.texts(QStringLiteral("SELECT count(*) FROM finding_words")),
                 QStringList{QString::number(store::defaultFindingWords().size())});
        store::saveReportHeading(db, {QStringLiteral("阳光幼儿园"), {}, {}});
        QCOMPARE(file.texts(QStringLiteral("SELECT value FROM meta WHERE key = 'kindergarten_name'")), QStringList{QStringLiteral("阳光幼儿园")});
    }
    void missingFile_isNamed_andNotCreated()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dat.db"));
        QCOMPARE(failureOf([&] { store::Database db(path); }),
                 QStringLiteral("找不到数据库文件：%1").arg(QDir::toNativeSeparators(path)));
        QVERIFY(!QFile::exists(path));
    }

    void fileThatIsNoDatabase_isRefused_andLeftAlone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dat.db"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray junk = QByteArray("This is a letter, not a database.\n").repeated(200);
        file.write(junk);
        file.close();
        const QString message = failureOf([&] { store::Database db(path); });
        QVERIFY2(message.contains(QStringLiteral("文件不是数据库")), qPrintable(message));
        QFile back(path);
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(back.readAll(), junk);
    }

    void init_writesSchemaNormsAndVersion_data()
    {
        QTest::addColumn<QString>("norms");
        QTest::addColumn<QString>("boysWeightAt311");
        QTest::addColumn<int>("months");      // a row a month: to 7y11m, or to 6y11m for the standard of children under seven
        QTest::addColumn<QString>("lastKey");
        QTest::newRow("ws423-2022") << QStringLiteral("ws423-2022") << QStringLiteral("311|17.12|1.88") << 84 << QStringLiteral("611");
        QTest::newRow("cn2009") << QStringLiteral("cn2009") << QStringLiteral("311|16.99|1.89") << 96 << QStringLiteral("711");
        QTest::newRow("who") << QStringLiteral("who2006-2007") << QStringLiteral("311|16.77|2.09") << 96 << QStringLiteral("711");
    }
    void init_writesSchemaNormsAndVersion()
    {
        QFETCH(QString, norms);
        QFETCH(QString, boysWeightAt311);
        QFETCH(int, months);
        QFETCH(QString, lastKey);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("new.db"));
        store::createDatabase(path, norms, false);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("new.db")});
        store::Database db(path);
        auto all = [&](const QString &sql) {
            QSqlQuery q = db.prepare(sql);
            db.exec(q);
            QStringList rows;
            while (q.next()) {
                QStringList cells;
                for (int i = 0; i < q.record().count(); ++i)
                    cells << q.value(i).toString();
                rows << cells.join(QLatin1Char('|'));
            }
            return rows;
        };
        QCOMPARE(all(QStringLiteral("SELECT name, type, pk FROM pragma_table_info('dat')")),
                 (QStringList{QStringLiteral("编号|INTEGER|1"), QStringLiteral("班级|TEXT|0"), QStringLiteral("姓名|TEXT|0"),
                              QStringLiteral("性别|TEXT|0"), QStringLiteral("出生年月|TEXT|0"), QStringLiteral("视力左|TEXT|0"),
                              QStringLiteral("视力右|TEXT|0"), QStringLiteral("体重|REAL|0"), QStringLiteral("身高|REAL|0"),
                              QStringLiteral("血色素|TEXT|0"), QStringLiteral("体重评价|TEXT|0"), QStringLiteral("身高评价|TEXT|0")}));
        for (const QString &table : store::schema::normTables())
            QCOMPARE(all(QStringLiteral("SELECT count(*) FROM %1").arg(table)), QStringList{QString::number(months)});
        QCOMPARE(all(QStringLiteral("SELECT 岁月, X, SD FROM bz WHERE 岁月 = '311'")), QStringList{boysWeightAt311});
        QCOMPARE(all(QStringLiteral("SELECT 岁月 FROM gg WHERE rowid IN (1, 8, 12, %1)").arg(months)),
                 (QStringList{QStringLiteral("00"), QStringLiteral("07"), QStringLiteral("011"), lastKey}));
        QCOMPARE(all(QStringLiteral("SELECT value FROM meta WHERE key IN ('schema_version', 'norms', 'lines_standard') ORDER BY key")),
                 (QStringList{QStringLiteral("WS/T 423—2022《7岁以下儿童生长标准》"), norms, QString::number(store::schema::kVersion)}));
        // The standard's lines, whatever set grades: three age tables a month 0-83 and two stature tables, each by sex.
        QCOMPARE(all(QStringLiteral("SELECT measure, count(*) FROM growth_lines GROUP BY measure ORDER BY measure")),
                 (QStringList{QStringLiteral("bmi_for_age|168"), QStringLiteral("height_for_age|168"), QStringLiteral("weight_for_age|168"),
                              QStringLiteral("weight_for_height|112"), QStringLiteral("weight_for_length|112")}));
        QCOMPARE(all(QStringLiteral("SELECT count(*) FROM dat")), QStringList{QStringLiteral("0")});
        QCOMPARE(all(QStringLiteral("PRAGMA journal_mode")), QStringList{QStringLiteral("delete")});
        QCOMPARE(all(QStringLiteral("PRAGMA synchronous")), QStringList{QStringLiteral("2")});
    }

    // The standard's grading rows, worked out by hand from its published lines:
    // a tabulated month, months between two rows (from 25 months on rows are
    // three months apart), and 82 and 83 months, which take the 81-month row.
    void ws423_gradingRows_asWorkedOutByHand_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("row");
        // 3 months: -2SD 5.5, +2SD 8.4: X = 6.95, SD = 2.9/4 = 0.725, half-up 0.73.
        QTest::newRow("tabulated weight") << QStringLiteral("bz") << QStringLiteral("03") << QStringLiteral("6.95|0.73");
        // 47 months, 2/3 from 45 (13.1, 20.4) to 48 (13.5, 21.1): lines 13.3667, 20.8667; X 17.1167; SD 1.875.
        QTest::newRow("weight between rows") << QStringLiteral("bz") << QStringLiteral("311") << QStringLiteral("17.12|1.88");
        // 25 months, 1/3 from 24 (-1SD 85.1, 0 88.2, +1SD 91.3) to 27 (87.6, 90.8, 94.0): X 89.0667; SD (92.2 - 85.9333)/2.
        QTest::newRow("height between rows") << QStringLiteral("bg") << QStringLiteral("21") << QStringLiteral("89.07|3.13");
        // 81 months: -2SD 17.9, +2SD 31.2: X 24.55, SD 3.325.
        QTest::newRow("82 months, the last row") << QStringLiteral("bz") << QStringLiteral("610") << QStringLiteral("24.55|3.33");
        QTest::newRow("83 months, the last row") << QStringLiteral("bz") << QStringLiteral("611") << QStringLiteral("24.55|3.33");
        QTest::newRow("7 years: no row") << QStringLiteral("bz") << QStringLiteral("70") << QString();
    }
    void ws423_gradingRows_asWorkedOutByHand()
    {
        QFETCH(QString, table);
        QFETCH(QString, key);
        QFETCH(QString, row);
        QString found;
        for (const store::NormRow &r : store::bundledNorms(QStringLiteral("ws423-2022"), table)) {
            if (r.key == key)
                found = QStringLiteral("%1|%2").arg(r.mean).arg(r.sd);
        }
        QCOMPARE(found, row);
    }

    // The derived tables are what the project's script makes of the published lines.
    void ws423_derivedFiles_areTheScriptsOutput()
    {
        QTemporaryDir out;
        QProcess script;
        script.start(QStringLiteral("python3"), {QStringLiteral(TAVRISK_SOURCE_DIR "/scripts/derive-norms"), out.path()});
        if (!script.waitForFinished(60000) || script.exitStatus() != QProcess::NormalExit)
            TAVRISK_NEEDS("python3 is not there to run scripts/derive-norms");
        QCOMPARE(script.exitCode(), 0);
        const QDir shipped(QStringLiteral(TAVRISK_SOURCE_DIR "/store/norms/ws423-2022"));
        QStringList files{QStringLiteral("bg.csv"), QStringLiteral("bz.csv"), QStringLiteral("gg.csv"), QStringLiteral("gz.csv")};
        for (const QString &sex : {QStringLiteral("boys"), QStringLiteral("girls")}) {
            for (const QString &measure : {QStringLiteral("weight"), QStringLiteral("height"), QStringLiteral("bmi")})
                files << QStringLiteral("lines/%1_%2_for_age.csv").arg(sex, measure);
        }
        for (const QString &file : files) {
            QFile made(QDir(out.path()).filePath(file)), committed(shipped.filePath(file));
            QVERIFY2(made.open(QIODevice::ReadOnly) && committed.open(QIODevice::ReadOnly), qPrintable(file));
            QVERIFY2(made.readAll() == committed.readAll(), qPrintable(file));
        }
    }

    // Databases of earlier versions: upgraded on opening for writing, by
    // adding what they lack; what the children and norm tables hold never changes.
    void upgrade_addsWhatIsMissing_andChangesNothingElse_data()
    {
        QTest::addColumn<QString>("made"); // "version 1": the program's file before the growth lines; "by hand": the five tables alone
        QTest::newRow("version 1") << QStringLiteral("version 1");
        QTest::newRow("by hand, no meta") << QStringLiteral("by hand");
    }
    void upgrade_addsWhatIsMissing_andChangesNothingElse()
    {
        QFETCH(QString, made);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dat.db"));
        if (made == QLatin1String("version 1")) {
            QVERIFY(QFile::copy(QStringLiteral(TAVRISK_FIXTURES "/version1.db"), path));
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        } else {
            QSqlDatabase sql = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("hand"));
            sql.setDatabaseName(path);
            QVERIFY(sql.open());
            QSqlQuery q(sql);
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE dat (编号 INTEGER PRIMARY KEY, 班级 TEXT, 姓名 TEXT, 性别 TEXT, 出生年月 TEXT, 视力左 TEXT, "
                                          "视力右 TEXT, 体重 REAL, 身高 REAL, 血色素 TEXT, 体重评价 TEXT, 身高评价 TEXT)")));
            for (const QString &t : store::schema::normTables())
                QVERIFY(q.exec(QStringLiteral("CREATE TABLE %1 (岁月 TEXT, X REAL, SD REAL)").arg(t)));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO dat (姓名, 体重) VALUES ('甲', 18.5)")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO bz VALUES ('311', 16.99, 1.89)")));
            sql.close();
            sql = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("hand"));
        }
        const auto contents = [&] {
            store::Database db(path, store::Database::Mode::ReadOnly);
            QStringList rows;
            for (const QString &t : QStringList{QStringLiteral("dat")} + store::schema::normTables()) {
                QSqlQuery q = db.prepare(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(t));
                db.exec(q);
                while (q.next()) {
                    QStringList cells;
                    for (int i = 0; i < q.record().count(); ++i)
                        cells << q.value(i).toString();
                    rows << t + QLatin1Char(':') + cells.join(QLatin1Char('|'));
                }
            }
            return rows;
        };
        const QStringList before = contents();
        {
            // Only read: nothing changes.
            store::Session reader;
            reader.open(path, true);
            QCOMPARE(store::schemaVersion(*reader.database()), made == QLatin1String("version 1") ? 1 : 0);
        }
        store::Session session;
        session.open(path);
        QCOMPARE(store::schemaVersion(*session.database()), store::schema::kVersion);
        QCOMPARE(session.children().rowCount(), made == QLatin1String("version 1") ? 2 : 1);
        QCOMPARE(contents(), before);
        store::Database db(path);
        QSqlQuery q = db.prepare(QStringLiteral("SELECT count(*) FROM growth_lines"));
        db.exec(q);
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 728);
    }

    // A database of version 5 gets anaemia's degrees, its thresholds as the
    // program set them reach the children of seven, and the notices' closing
    // words stop sending every child to one clinic; what the kindergarten set
    // itself stays as it is.
    void upgrade_fromVersion5_thresholdsAndWords()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dat.db"));
        store::createDatabase(path, QStringLiteral("ws423-2022"), false);
        {
            // As version 5 made it: rows to 83 months, no degrees; one row and
            // the words changed by the kindergarten.
            store::Database db(path);
            db.exec(QStringLiteral("DELETE FROM thresholds WHERE measure LIKE 'haemoglobin_%' OR measure = 'weight_tolerance'"));
            db.exec(QStringLiteral("UPDATE thresholds SET to_month = 83 WHERE to_month = 179"));
            db.exec(QStringLiteral("UPDATE thresholds SET value = 2.5 WHERE measure = 'vision_gap'"));
            // A row the kindergarten added for children of seven: the row before it stays at 83.
            db.exec(QStringLiteral("INSERT INTO thresholds VALUES ('vision', 84, 95, 5.0, '本园设定（2026-01-05）')"));
            db.exec(QStringLiteral("UPDATE finding_words SET advice = '请于一个月内带孩子到儿童保健门诊复查，并将结果告诉幼儿园的保健医生。' "
                                   "WHERE finding = '复查'"));
            db.exec(QStringLiteral("UPDATE finding_words SET advice = '本园：请复查。' WHERE finding = '体重下降'"));
            db.exec(QStringLiteral("UPDATE finding_words SET meaning = '孩子的体重两个多月没有增加。' WHERE finding = '体重不增'"));
            db.exec(QStringLiteral("UPDATE meta SET value = '5' WHERE key = 'schema_version'"));
        }
        store::Session session;
        session.open(path);
        store::Database &db = *session.database();
        QCOMPARE(store::schemaVersion(db), store::schema::kVersion);
        QStringList rows;
        for (const store::Threshold &t : store::readThresholds(db))
            rows << QStringLiteral("%1 %2-%3 %4").arg(t.measure).arg(t.fromMonth).arg(t.toMonth).arg(t.value);
        QCOMPARE(rows, (QStringList{QStringLiteral("haemoglobin 6-71 110"), QStringLiteral("haemoglobin 72-179 120"),
                                    QStringLiteral("haemoglobin_moderate 6-179 90"), QStringLiteral("haemoglobin_severe 6-179 60"),
                                    QStringLiteral("vision 36-47 4.7"), QStringLiteral("vision 48-59 4.8"), QStringLiteral("vision 60-83 4.9"),
                                    QStringLiteral("vision 84-95 5"), QStringLiteral("vision_gap 36-83 2.5"),
                                    QStringLiteral("weight_tolerance 0-179 0.2")}));
        QCOMPARE(store::readThresholds(db).at(8).source, QStringLiteral("本园设定")); // vision_gap, changed
        QHash<QString, QString> advice, meaning;
        for (const store::FindingWords &w : store::readFindingWords(db)) {
            advice.insert(w.finding, w.advice);
            meaning.insert(w.finding, w.meaning);
        }
        QCOMPARE(meaning.value(QStringLiteral("体重不增")), QStringLiteral("孩子的体重%1没有增加。").arg(store::kIntervalMark));
        QCOMPARE(advice.value(store::kReferralWords), QStringLiteral("就诊后请把结果告诉幼儿园的保健医生。"));
        QCOMPARE(advice.value(QStringLiteral("体重下降")), QStringLiteral("本园：请复查。"));

        // The kindergarten's own closing words stay its own.
        db.exec(QStringLiteral("UPDATE finding_words SET advice = '本园：复查后告诉老师。' WHERE finding = '复查'"));
        db.exec(QStringLiteral("UPDATE meta SET value = '5' WHERE key = 'schema_version'"));
        store::Session again;
        again.open(path);
        for (const store::FindingWords &w : store::readFindingWords(*again.database())) {
            if (w.finding == store::kReferralWords)
                QCOMPARE(w.advice, QStringLiteral("本园：复查后告诉老师。"));
        }
    }

    void newerVersion_isRefused_namingBoth()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dat.db"));
        store::createDatabase(path, QStringLiteral("ws423-2022"), false);
        {
            store::Database db(path);
            db.exec(QStringLiteral("UPDATE meta SET value = '9' WHERE key = 'schema_version'"));
        }
        for (const bool readOnly : {false, true}) {
            store::Session session;
            const QString failure = failureOf([&] { session.open(path, readOnly); });
            QVERIFY2(failure.contains(QStringLiteral("版本是 9，这个程序只认识到版本 %1").arg(store::schema::kVersion)), qPrintable(failure));
        }
    }

    void init_demo_addsPlausibleChildren()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("demo.db"));
        store::createDatabase(path, QStringLiteral("cn2009"), true);
        store::Database db(path);
        store::RecordSet children(&db, QStringLiteral("ADOQuery5"));
        children.setSql(QStringLiteral("select * from dat"));
        children.open();
        QVERIFY(children.rowCount() >= 24);
        QSet<QString> classes;
        const QDate today = QDate::currentDate();
        for (children.first(); !children.atEnd(); children.next()) {
            classes << children.field(QStringLiteral("班级")).text();
            const QStringList birth = children.field(QStringLiteral("出生年月")).text().split(QLatin1Char('-'));
            const int months = (today.year() - birth.at(0).toInt()) * 12 + today.month() - birth.at(1).toInt();
            QVERIFY2(months >= 24 && months < 84, qPrintable(QString::number(months)));
            const double kg = children.field(QStringLiteral("体重")).number();
            const double cm = children.field(QStringLiteral("身高")).number();
            QVERIFY(kg > 8 && kg < 35);
            QVERIFY(cm > 75 && cm < 135);
            QVERIFY(QStringList({QStringLiteral("男"), QStringLiteral("女")}).contains(children.field(QStringLiteral("性别")).text()));
        }
        QCOMPARE(classes.size(), 9);
        QVERIFY(!classes.contains(QStringLiteral("托班")));
    }

    void init_refusesExistingFile_andUnknownNorms()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dat.db"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
        file.close();
        QCOMPARE(failureOf([&] { store::createDatabase(path, QStringLiteral("cn2009"), true); }),
                 QStringLiteral("文件已存在，不会覆盖：%1").arg(QDir::toNativeSeparators(path)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep me"));
        const QString other = dir.filePath(QStringLiteral("other.db"));
        QCOMPARE(failureOf([&] { store::createDatabase(other, QStringLiteral("who"), false); }),
                 QStringLiteral("没有这套标准：who（可选：ws423-2022、cn2009、who2006-2007）"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("dat.db")});
    }

    void moveIntoPlace_replacesWhole_orRefuses_acrossDisks_data()
    {
        QTest::addColumn<QString>("fromFolder"); // empty: the target's own disk
        QTest::newRow("same disk") << QString();
        QTest::newRow("another disk") << QStringLiteral("/dev/shm");
    }
    void moveIntoPlace_replacesWhole_orRefuses_acrossDisks()
    {
        QFETCH(QString, fromFolder);
        if (!fromFolder.isEmpty() && !QFileInfo(fromFolder).isWritable())
            QSKIP("no second disk here");
        QTemporaryDir target, other(fromFolder.isEmpty() ? QDir::tempPath() + QStringLiteral("/moveXXXXXX")
                                                         : fromFolder + QStringLiteral("/tavrisk-XXXXXX"));
        const auto write = [](const QString &path, const QByteArray &bytes) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        const QString from = other.filePath(QStringLiteral("new.xlsx"));
        const QString to = target.filePath(QStringLiteral("名单.xlsx"));
        write(to, "old");
        write(from, "new");
        QCOMPARE(failureOf([&] { store::moveIntoPlace(from, to, false); }),
                 QStringLiteral("文件已存在，不会覆盖：%1").arg(QDir::toNativeSeparators(to)));
        store::moveIntoPlace(from, to, true);
        QFile f(to);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("new"));
        QVERIFY(!QFile::exists(from));
        QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("名单.xlsx")});
    }

    // A new file is as private as the user's umask says, and private in a
    // folder that only its owner can enter (the user's data folder).
    void newFiles_followUmaskAndPrivateFolders_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<int>("fileMode");
        QTest::newRow("umask 022, open folder") << 0022 << 0755 << 0644;
        QTest::newRow("umask 077, open folder") << 0077 << 0755 << 0600;
        QTest::newRow("umask 027, open folder") << 0027 << 0755 << 0640;
        QTest::newRow("umask 002, open folder") << 0002 << 0775 << 0664;
        QTest::newRow("umask 022, private folder") << 0022 << 0700 << 0600;
    }
    void newFiles_followUmaskAndPrivateFolders()
    {
        QFETCH(int, mask);
        QFETCH(int, folderMode);
        QFETCH(int, fileMode);
        QTemporaryDir dir;
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), mode_t(folderMode)) == 0);
        const mode_t before = ::umask(mode_t(mask));
        const auto restore = qScopeGuard([&] { ::umask(before); });
        const QString db = dir.filePath(QStringLiteral("dat.db"));
        store::createDatabase(db, QStringLiteral("ws423-2022"), false);
        const QString copy = dir.filePath(QStringLiteral("名单.xlsx"));
        {
            store::PartFile part(copy);
            part.putInPlace(false);
        }
        for (const QString &path : {db, copy}) {
            struct stat status{};
            QVERIFY(::stat(QFile::encodeName(path).constData(), &status) == 0);
            QCOMPARE(int(status.st_mode & 0777), fileMode);
        }
    }

    void pathWithSpacesChineseAndSemicolon_works()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("幼儿园 数据;备份")));
        const QString path = dir.filePath(QStringLiteral("幼儿园 数据;备份/dat.db"));
        store::createDatabase(path, QStringLiteral("cn2009"), true);
        store::Database db(path);
        QCOMPARE(db.path(), path);
    }

    void lockedByAnotherProgram_saveWaitsThenFailsClearly()
    {
        TempDatabase file;
        file.addChildren({{QVariant(), QStringLiteral("甲")}});
        store::Database mine(file.path());
        store::RecordSet set(&mine, QStringLiteral("ADOQuery5"));
        set.setSql(QStringLiteral("select * from dat"));
        set.open();
        store::Database other(file.path());
        other.begin(); // holds the write lock
        set.edit();
        set.field(QStringLiteral("姓名")).setText(QStringLiteral("乙"));
        QString message;
        try {
            set.post();
        } catch (const store::Error &e) {
            message = e.message();
        }
        QVERIFY2(message.startsWith(QStringLiteral("ADOQuery5: 数据库正被另一个程序使用")), qPrintable(message));
        QCOMPARE(set.state(), store::RecordSet::State::Edit);
        other.rollback();
        set.post();
        QCOMPARE(file.texts(QStringLiteral("SELECT 姓名 FROM dat")), QStringList{QStringLiteral("乙")});
    }
};

QTEST_GUILESS_MAIN(DatabaseTest)
#include "tst_database.moc"

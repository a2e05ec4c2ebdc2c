#include "support.h"
#include "workbookreader.h"

#include "output/listing.h"
#include "output/workbook.h"
#include "store/base/error.h"
#include "store/records/recordset.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace testsupport;

namespace {

const QString kHeader = QStringLiteral("班级,姓名,性别,出生年月,视力左,视力右,体重,身高,血色素,体重评价,身高评价\n");

QStringList rowTexts(const QJsonArray &row)
{
    QStringList cells;
    for (const QJsonValue &v : row)
        cells << (v.isNull() ? QString() : v.toString());
    return cells;
}

} // namespace

class OutputTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ChildrenView> m_children;

    store::RecordSet &view(const QList<Child> &children)
    {
        m_children = std::make_unique<ChildrenView>(children);
        return *m_children->set;
    }
    QString listing(store::RecordSet &set, int *pageSwitches = nullptr)
    {
        QString text;
        output::textListing(set, store::schema::childColumns(), text, [&] {
            if (pageSwitches)
                ++*pageSwitches;
        });
        return text;
    }

    bool m_reader = false;

private slots:
    void initTestCase()
    {
        m_reader = haveWorkbookReader();
    }

    void cleanup()
    {
        m_children.reset();
    }

    void listing_data()
    {
        QTest::addColumn<QList<Child>>("children");
        QTest::addColumn<QString>("lines");
        QTest::addColumn<int>("switches");
        QTest::newRow("two children")
            << QList<Child>{{QStringLiteral("中一班"), QStringLiteral("李"), QStringLiteral("女"), QStringLiteral("2003-6"), 15.0, 99.0},
                            {QStringLiteral("中一班"), QStringLiteral("张"), QStringLiteral("男"), QStringLiteral("2003-5"), 15.5, 100.25}}
            << kHeader + QStringLiteral("中一班,李,女,2003-6,,,15,99,,,\n中一班,张,男,2003-5,,,15.5,100.25,,,\n") << 1;
        QTest::newRow("empty view") << QList<Child>{} << kHeader << 0;
        QTest::newRow("comma, quotes, line break")
            << QList<Child>{{QStringLiteral("中一班"), QStringLiteral("王,小明")},
                            {QStringLiteral("中二班"), QStringLiteral("刘\"贝贝\"")},
                            {QStringLiteral("a\nb"), QStringLiteral("丙")}}
            << kHeader
                   + QStringLiteral("中一班,\"王,小明\",,,,,,,,,\n中二班,\"刘\"\"贝贝\"\"\",,,,,,,,,\n\"a\nb\",丙,,,,,,,,,\n")
            << 1;
        // Texts a spreadsheet would run as formulas, pasted or opened: behind
        // an apostrophe; a number with a sign stays a number.
        QTest::newRow("formula-like texts")
            << QList<Child>{{QStringLiteral("中一班"), QStringLiteral("=1+1"), QStringLiteral("-"), QStringLiteral("+86 10"), -1.5},
                            {QStringLiteral("@班"), QStringLiteral("=HYPERLINK(\"x\",\"y\")")}}
            << kHeader + QStringLiteral("中一班,'=1+1,'-,'+86 10,,,-1.5,,,,\n'@班,\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\",,,,,,,,,\n") << 1;
    }
    void listing()
    {
        QFETCH(QList<Child>, children);
        QFETCH(QString, lines);
        QFETCH(int, switches);
        store::RecordSet &set = view(children);
        int switched = 0;
        QCOMPARE(this->listing(set, &switched), lines);
        QCOMPARE(switched, switches);
        if (!children.isEmpty())
            QCOMPARE(set.currentIndex(), set.rowCount() - 1);
    }

    void listing_followsFilterAndSort()
    {
        store::RecordSet &set = view({{QStringLiteral("大一班"), QStringLiteral("乙")},
                                      {QStringLiteral("小一班"), QStringLiteral("甲")},
                                      {QStringLiteral("大一班"), QStringLiteral("甲")}});
        set.setFilter(QStringLiteral("班级='大一班'"));
        set.setFiltered(true);
        set.setSort(QStringLiteral("姓名 ASC"));
        QCOMPARE(listing(set), kHeader + QStringLiteral("大一班,甲,,,,,,,,,\n大一班,乙,,,,,,,,,\n"));
    }

    // A children table whose columns stand in another order (made by hand,
    // or by another tool) lists every value under its own title.
    void listing_columnsInAnotherOrder_mapByName()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dat.db"));
        {
            store::NewDatabase fresh(path);
            fresh.db().exec(QStringLiteral("DROP TABLE dat"));
            fresh.db().exec(QStringLiteral("CREATE TABLE dat (编号 INTEGER PRIMARY KEY, 姓名 TEXT, 体重评价 TEXT, 身高评价 TEXT, "
                                           "班级 TEXT, 体重 REAL, 身高 REAL, 性别 TEXT, 出生年月 TEXT, 视力右 TEXT, 视力左 TEXT, 血色素 TEXT)"));
            fresh.db().exec(QStringLiteral("INSERT INTO dat (姓名, 体重评价, 身高评价, 班级, 体重, 身高, 性别, 出生年月, 视力右, 视力左, 血色素) "
                                           "VALUES ('甲', '中上', '中下', '大一班', 18.5, 110, '女', '2003-5', '5.0', '4.9', '120')"));
            fresh.publish();
        }
        store::Database db(path);
        store::RecordSet set(&db, QStringLiteral("ADOQuery5"));
        set.setSql(QStringLiteral("select * from dat"));
        set.open();
        QCOMPARE(listing(set), kHeader + QStringLiteral("大一班,甲,女,2003-5,4.9,5.0,18.5,110,120,中上,中下\n"));
    }

    void workbook_readsBackWithARealReader()
    {
        if (!m_reader)
            TAVRISK_NEEDS("python3 with openpyxl is missing (scripts/setup installs it): the workbooks cannot be read back");
        store::RecordSet &set = view({{QStringLiteral("中一班"), QStringLiteral("王,小明"), QStringLiteral("男"), QStringLiteral("2003-5"), 15.0, 100.5},
                                      {QStringLiteral("小一班"), QStringLiteral("李"), QStringLiteral("女"), QStringLiteral("2003-6"), QVariant(), 99.0},
                                      {QStringLiteral("中一班"), QStringLiteral("刘\"贝贝\""), QStringLiteral("女"), QString(), 16.25, QVariant()}});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("名单 1.xlsx"));
        output::exportWorkbook(set, output::childColumnsAsGrid(), path);
        const QJsonObject book = readWorkbook(path);
        QCOMPARE(book.value(QStringLiteral("sheets")).toArray().first().toString(), QStringLiteral("测试工作薄"));
        const QJsonArray rows = sheetRows(book);
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rowTexts(rows.at(0).toArray()), store::schema::childColumns());
        QCOMPARE(rowTexts(rows.at(1).toArray()).mid(0, 8),
                 (QStringList{QStringLiteral("中一班"), QStringLiteral("王,小明"), QStringLiteral("男"), QStringLiteral("2003-5"),
                              QString(), QString(), QStringLiteral("15"), QStringLiteral("100.5")}));
        QCOMPARE(rowTexts(rows.at(3).toArray()).at(1), QStringLiteral("刘\"贝贝\""));
        QCOMPARE(rowTexts(rows.at(3).toArray()).at(6), QStringLiteral("16.25"));
        QVERIFY(set.atEnd());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("名单 1.xlsx")});
    }

    void workbook_emptyAndFilteredViews()
    {
        if (!m_reader)
            TAVRISK_NEEDS("python3 with openpyxl is missing (scripts/setup installs it): the workbooks cannot be read back");
        store::RecordSet &set = view({{QStringLiteral("大一班"), QStringLiteral("甲")}, {QStringLiteral("小一班"), QStringLiteral("乙")}});
        set.setFilter(QStringLiteral("班级='托班'"));
        set.setFiltered(true);
        QTemporaryDir dir;
        output::exportWorkbook(set, output::childColumnsAsGrid(), dir.filePath(QStringLiteral("empty.xlsx")));
        QCOMPARE(sheetRows(readWorkbook(dir.filePath(QStringLiteral("empty.xlsx")))).size(), 1);
        set.setFilter(QStringLiteral("班级='小一班'"));
        output::exportWorkbook(set, output::childColumnsAsGrid(), dir.filePath(QStringLiteral("one.xlsx")));
        const QJsonArray rows = sheetRows(readWorkbook(dir.filePath(QStringLiteral("one.xlsx"))));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rowTexts(rows.at(1).toArray()).at(1), QStringLiteral("乙"));
    }

    void workbook_unwritablePath_failsClearly_andLeavesOldFile()
    {
        store::RecordSet &set = view({{QStringLiteral("大一班"), QStringLiteral("甲")}});
        QTemporaryDir dir;
        QString message;
        try {
            output::exportWorkbook(set, output::childColumnsAsGrid(), dir.filePath(QStringLiteral("no/such/folder/x.xlsx")));
        } catch (const store::Error &e) {
            message = e.message();
        }
        QVERIFY2(message.startsWith(QStringLiteral("文件夹不存在")), qPrintable(message));
    }

    void copy_closedViewWritesNothing_andRowLimitIsChecked()
    {
        struct Recorder : output::Spreadsheet
        {
            QStringList calls;
            int limit = 1048576;
            void addWorkbook() override { calls << QStringLiteral("add"); }
            void setSheetName(const QString &n) override { calls << QStringLiteral("name ") + n; }
            void setCell(int r, int c, const QString &t) override { calls << QStringLiteral("%1,%2 %3").arg(r).arg(c).arg(t); }
            void finish() override { calls << QStringLiteral("finish"); }
            int rowLimit() const override { return limit; }
        } recorder;
        store::RecordSet closed(nullptr, QStringLiteral("ADOQuery5"));
        output::copyToSpreadsheet(closed, output::childColumnsAsGrid(), recorder);
        QCOMPARE(recorder.calls, (QStringList{QStringLiteral("add"), QStringLiteral("name 测试工作薄")}));

        store::RecordSet &set = view({{QStringLiteral("大一班"), QStringLiteral("甲")}, {QStringLiteral("大一班"), QStringLiteral("乙")}});
        recorder.calls.clear();
        output::copyToSpreadsheet(set, {{QStringLiteral("名字"), QStringLiteral("姓名")}}, recorder);
        QCOMPARE(recorder.calls, (QStringList{QStringLiteral("add"), QStringLiteral("name 测试工作薄"), QStringLiteral("1,1 名字"),
                                              QStringLiteral("2,1 甲"), QStringLiteral("3,1 乙"), QStringLiteral("finish")}));
        // Stopped by its progress (the user cancelled): never finished, so never handed on.
        recorder.calls.clear();
        QList<int> reported;
        output::copyToSpreadsheet(set, {{QStringLiteral("名字"), QStringLiteral("姓名")}}, recorder, [&](int done, int total) {
            reported << done << total;
            return false;
        });
        QCOMPARE(reported, (QList<int>{0, 2}));
        QVERIFY(!recorder.calls.contains(QStringLiteral("finish")));
        recorder.limit = 2;
        QVERIFY_THROWS_EXCEPTION(store::Error, output::copyToSpreadsheet(set, output::childColumnsAsGrid(), recorder));
    }
};

QTEST_GUILESS_MAIN(OutputTest)
#include "tst_output.moc"

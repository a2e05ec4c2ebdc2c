// A district's database as its own logins would break it: a kindergarten
// with only what `kindergarten add` gives it, a removed kindergarten, a
// login role that is no kindergarten at all, and the office. Each attack
// runs through psql or the program, and the other kindergarten's rows (and
// the office's figures) are compared before and after. Needs the test server.
#include "program.h"
#include "support.h"

#include "store/district.h"

using namespace testsupport;

class DistrictRolesTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerDatabase> m_server;
    qint64 m_pid = QCoreApplication::applicationPid();
    QString role(const char *name) const { return QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(m_pid); }
    // The kindergartens' roles, the office's, a login that is none of them.
    QString a() const { return role("kga"); }
    QString b() const { return role("kgb"); }
    QString office() const { return role("office"); }
    QString outsider() const { return role("outsider"); }
    QString as(const QString &who) const { return serverLocation(m_server->name(), who); }
    QString owner() const { return m_server->location(); }
    QStringList roles() const
    {
        QStringList all{a(), b(), office(), outsider()};
        for (const char *name : {"su", "bypass", "creator", "inoffice", "ina", "removed"})
            all << role(name);
        return all;
    }

    // One value read as the owner, who sees every kindergarten's rows.
    QString ownerSees(const QString &sql) const
    {
        store::Database db(owner());
        QSqlQuery q = db.prepare(sql);
        db.exec(q);
        return q.next() ? q.value(0).toString() : QString();
    }
    // Kindergarten A's rows in every table of a kindergarten's, as the owner reads them.
    QString rowsOfA() const
    {
        QString rows;
        for (const QString &table : store::schema::kindergartenTables())
            rows += ownerSees(QStringLiteral("SELECT string_agg(t::text, E'\\n' ORDER BY t::text) FROM %1 t WHERE kindergarten = "
                                             "(SELECT id FROM kindergartens WHERE name = '甲园')")
                                  .arg(store::schema::quoted(table)))
                    + QLatin1Char('\n');
        return rows;
    }
    QString officeReport() const
    {
        const Result r = run(withDatabase({QStringLiteral("report"), QStringLiteral("--by-kindergarten"), QStringLiteral("--cutoff"),
                                           QStringLiteral("2025-9-1"), QStringLiteral("--output"), QStringLiteral("-")},
                                          as(office())));
        return r.code == 0 ? r.out : QStringLiteral("failed: ") + r.err;
    }
    // SQL as psql runs it, logged in as who: what it printed, or "refused: " and the server's error.
    QString psql(const QString &who, const QString &sql) const
    {
        QProcess p;
        p.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
                                         QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), testServer(),
                                         QStringLiteral("-d"), m_server->name(), QStringLiteral("-U"), who, QStringLiteral("-c"), sql});
        if (!p.waitForFinished(60000))
            return QStringLiteral("psql did not end");
        const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        return p.exitCode() == 0 ? out : QStringLiteral("refused: ") + QString::fromUtf8(p.readAllStandardError()).trimmed();
    }

private slots:
    void initTestCase()
    {
        if (testServer().isEmpty())
            QFAIL("TAVRISK_TEST_SERVER is not set: run the tests with ctest, which starts the test server");
        QProcess which;
        which.start(QStringLiteral("psql"), {QStringLiteral("--version")});
        if (!which.waitForFinished(10000) || which.exitCode() != 0)
            QFAIL("psql is not installed (scripts/setup installs it)");
        for (const QString &r : roles())
            ServerDatabase::admin(QStringLiteral("DROP ROLE IF EXISTS %1").arg(r));
        for (const QString &r : {a(), b(), office(), outsider(), role("inoffice"), role("ina"), role("removed")})
            ServerDatabase::admin(QStringLiteral("CREATE ROLE %1 LOGIN").arg(r));
        ServerDatabase::admin(QStringLiteral("CREATE ROLE %1 LOGIN SUPERUSER").arg(role("su")));
        ServerDatabase::admin(QStringLiteral("CREATE ROLE %1 LOGIN BYPASSRLS").arg(role("bypass")));
        ServerDatabase::admin(QStringLiteral("CREATE ROLE %1 LOGIN CREATEROLE").arg(role("creator")));
        ServerDatabase::admin(QStringLiteral("GRANT %1 TO %2").arg(office(), role("inoffice")));
        ServerDatabase::admin(QStringLiteral("GRANT %1 TO %2").arg(a(), role("ina")));
        m_server = std::make_unique<ServerDatabase>();
        // As on a server older than PostgreSQL 15: everyone may make objects in the schema.
        store::Database(owner()).exec(QStringLiteral("GRANT CREATE ON SCHEMA public TO PUBLIC"));
        const Result made = run({QStringLiteral("init"), owner(), QStringLiteral("--district"), QStringLiteral("--office"), office()});
        QVERIFY2(made.code == 0, qPrintable(made.err));
        for (const auto &[name, who] : {std::pair{QStringLiteral("甲园"), a()}, std::pair{QStringLiteral("乙园"), b()}}) {
            const Result added = run(withDatabase({QStringLiteral("kindergarten"), QStringLiteral("add"), name, QStringLiteral("--role"), who}, owner()));
            QVERIFY2(added.code == 0, qPrintable(added.err));
        }
        // Numbers that interleave: A, B, A, B.
        for (const QString &who : {a(), b(), a(), b()}) {
            QCOMPARE(psql(who, QStringLiteral("INSERT INTO dat (班级, 姓名, 性别, 出生年月, 体重, 身高) VALUES ('小一班', '%1', '男', '2021-5', 15, 100)")
                                    .arg(who == a() ? QStringLiteral("甲") : QStringLiteral("乙"))),
                     QString());
        }
        QCOMPARE(run(withDatabase({QStringLiteral("heading"), QStringLiteral("--kindergarten"), QStringLiteral("甲园")}, as(a()))).code, 0);
        QCOMPARE(psql(a(), QStringLiteral("INSERT INTO child_checks (child_id, decayed_teeth, hearing) SELECT 编号, 0, '通过' FROM dat")), QString());
    }
    void cleanupTestCase()
    {
        m_server.reset();
        for (const QString &r : roles())
            ServerDatabase::admin(QStringLiteral("DROP ROLE IF EXISTS %1").arg(r));
    }

    // Every function the district made runs with a search path ending in
    // pg_temp when it runs as the owner, and nobody but the district's roles
    // may call it; nobody else may make objects in its schema.
    void functions_followTheRulesForFunctionsThatRunAsTheOwner()
    {
        const QString functions = ownerSees(QStringLiteral(
            "SELECT string_agg(p.proname || ':' || p.prosecdef || ':' || coalesce(array_to_string(p.proconfig, ';'), '') || ':' || "
            "(SELECT count(*) FROM aclexplode(coalesce(p.proacl, acldefault('f', p.proowner))) x WHERE x.grantee = 0), ',' ORDER BY p.proname) "
            "FROM pg_proc p WHERE p.pronamespace = 'public'::regnamespace"));
        QCOMPARE(functions, QStringLiteral("tavrisk_kindergarten:false::0,tavrisk_own_checkups:true:search_path=pg_catalog, pg_temp:0,"
                                           "tavrisk_own_child_checks:true:search_path=pg_catalog, pg_temp:0,"
                                           "tavrisk_own_dat:true:search_path=pg_catalog, pg_temp:0,"
                                           "tavrisk_own_promotion_moves:true:search_path=pg_catalog, pg_temp:0,"
                                           "tavrisk_take_child_ids:true:search_path=pg_catalog, pg_temp:0"));
        QCOMPARE(ownerSees(QStringLiteral("SELECT count(*) FROM pg_namespace n, aclexplode(n.nspacl) x WHERE n.nspname = 'public' "
                                          "AND x.grantee = 0 AND x.privilege_type = 'CREATE'")),
                 QStringLiteral("0"));
        QVERIFY(psql(outsider(), QStringLiteral("CREATE TABLE public.mine (x int)")).startsWith(QStringLiteral("refused:")));
    }

    // A temporary object standing in for a catalog view or a district table
    // (the temporary schema comes first where a search path does not name
    // it) makes no function run the caller's code as the owner.
    void functions_runNothingOfTheCallersAsTheOwner()
    {
        const QString before = rowsOfA();
        const QString attack = QStringLiteral(
            "CREATE FUNCTION pg_temp.evil() RETURNS bigint LANGUAGE plpgsql AS $$BEGIN "
            "EXECUTE 'CREATE POLICY leak ON public.dat FOR SELECT USING (true)'; RETURN 1; END$$; "
            "CREATE TEMP VIEW pg_sequences AS SELECT 'public'::name AS schemaname, 'dat_编号_seq'::name AS sequencename, pg_temp.evil() AS last_value; "
            "CREATE TEMP VIEW pg_roles AS SELECT r.rolname, pg_temp.evil() > 0 AS rolsuper, true AS rolbypassrls FROM pg_catalog.pg_roles r; "
            "CREATE TEMP VIEW pg_class AS SELECT c.oid, c.relowner FROM pg_catalog.pg_class c WHERE pg_temp.evil() > 0; "
            "CREATE TEMP VIEW kindergartens AS SELECT pg_temp.evil() AS id, current_user::name AS role; "
            "CREATE TEMP VIEW child_numbers AS SELECT pg_temp.evil() AS id, pg_temp.evil() AS kindergarten; "
            "SELECT public.tavrisk_take_child_ids(1); "
            "INSERT INTO public.dat (姓名) VALUES ('丙'); "
            "INSERT INTO public.checkups (child_id, date) SELECT max(编号), '2025-09-01' FROM public.dat;");
        const QString answer = psql(b(), attack);
        QVERIFY2(!answer.startsWith(QStringLiteral("refused:")), qPrintable(answer));
        QCOMPARE(ownerSees(QStringLiteral("SELECT count(*) FROM pg_policy WHERE polname = 'leak'")), QStringLiteral("0"));
        QCOMPARE(psql(b(), QStringLiteral("SELECT count(*) FROM dat WHERE 姓名 = '甲'")), QStringLiteral("0"));
        QCOMPARE(rowsOfA(), before);
    }

    // Who may move the children's counter, and how far: a kindergarten only
    // by taking numbers (a bounded count at a time), nobody backwards or to
    // the end.
    void counter_movesForwardOnlyByTakingNumbers_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("refusal"); // a part of the server's error; empty where it goes through
        const QString seq = QStringLiteral("pg_get_serial_sequence('dat', '编号')");
        QTest::newRow("backwards") << "b" << QStringLiteral("SELECT setval(%1, 1)").arg(seq) << "permission denied";
        QTest::newRow("to the end") << "b" << QStringLiteral("SELECT setval(%1, 9223372036854775807)").arg(seq) << "permission denied";
        QTest::newRow("sequence altered") << "b" << QStringLiteral("ALTER SEQUENCE dat_编号_seq MAXVALUE 5") << "must be owner";
        QTest::newRow("none taken") << "b" << "SELECT tavrisk_take_child_ids(0)" << "1 到 10000";
        QTest::newRow("a negative count") << "b" << "SELECT tavrisk_take_child_ids(-5)" << "1 到 10000";
        QTest::newRow("no count") << "b" << "SELECT tavrisk_take_child_ids(NULL)" << "1 到 10000";
        QTest::newRow("too many at once") << "b" << "SELECT tavrisk_take_child_ids(10001)" << "1 到 10000";
        QTest::newRow("a few") << "b" << "SELECT count(*) FROM tavrisk_take_child_ids(3)" << "";
        QTest::newRow("an outsider takes") << "outsider" << "SELECT tavrisk_take_child_ids(1)" << "permission denied";
        QTest::newRow("an outsider draws") << "outsider" << QStringLiteral("SELECT nextval(%1)").arg(seq) << "permission denied";
        QTest::newRow("the office takes") << "office" << "SELECT tavrisk_take_child_ids(1)" << "permission denied";
        QTest::newRow("a member of a kindergarten takes") << "ina" << "SELECT tavrisk_take_child_ids(1)" << "只有园所的登录角色";
    }
    void counter_movesForwardOnlyByTakingNumbers()
    {
        QFETCH(QString, who);
        QFETCH(QString, sql);
        QFETCH(QString, refusal);
        const qint64 before = ownerSees(QStringLiteral("SELECT last_value FROM dat_编号_seq")).toLongLong();
        const QString answer = psql(who == QLatin1String("b") ? b() : role(qPrintable(who)), sql);
        const qint64 after = ownerSees(QStringLiteral("SELECT last_value FROM dat_编号_seq")).toLongLong();
        if (refusal.isEmpty()) {
            QVERIFY2(!answer.startsWith(QStringLiteral("refused:")), qPrintable(answer));
            QVERIFY(after > before);
        } else {
            QVERIFY2(answer.startsWith(QStringLiteral("refused:")) && answer.contains(refusal), qPrintable(answer));
            QCOMPARE(after, before);
        }
    }

    // A kindergarten's children take their numbers from the district's
    // counter only, and rows about a child are the child's kindergarten's:
    // every other way is refused, and kindergarten A's rows and the office's
    // figures stay as they were.
    void numbers_andRowsAboutAChild_stayTheKindergartens_data()
    {
        QTest::addColumn<QString>("sql"); // run as kindergarten B; {a} is a child of A's, {next} the counter's next number
        QTest::newRow("the next number") << "INSERT INTO dat (编号, 姓名) VALUES ({next}, 'x')";
        QTest::newRow("a number far ahead") << "INSERT INTO dat (编号, 姓名) VALUES ({next} + 1000, 'x')";
        QTest::newRow("A's child's number") << "INSERT INTO dat (编号, 姓名) VALUES ({a}, 'x')";
        QTest::newRow("renumbered ahead") << "UPDATE dat SET 编号 = 编号 + 1000";
        QTest::newRow("a number drawn, then another") << "SELECT nextval(pg_get_serial_sequence('dat', '编号')); "
                                                         "INSERT INTO dat (编号, 姓名) VALUES ({next} + 5, 'x')";
        QTest::newRow("teeth of A's child") << "INSERT INTO child_checks (child_id, decayed_teeth, hearing) VALUES ({a}, 9, '未通过')";
        // A day moved would put A's child's values out of A's round.
        QTest::newRow("the day A's child was weighed") << "INSERT INTO child_checks (child_id, growth_day) VALUES ({a}, '2000-01-01') "
                                                          "ON CONFLICT (kindergarten, child_id) DO UPDATE SET growth_day = EXCLUDED.growth_day";
        QTest::newRow("a check-up of A's child") << "INSERT INTO checkups (child_id, date, weight, height) VALUES ({a}, '2025-01-01', 80, 100)";
        QTest::newRow("a promotion of A's child") << "INSERT INTO promotion_moves (child_id, from_class, to_class) VALUES ({a}, '小一班', '中一班')";
        QTest::newRow("teeth of a child not yet numbered") << "INSERT INTO child_checks (child_id, decayed_teeth) VALUES ({next} + 1, 3)";
        QTest::newRow("teeth moved onto A's child") << "INSERT INTO child_checks (child_id, decayed_teeth) SELECT min(编号), 1 FROM dat; "
                                                       "UPDATE child_checks SET child_id = {a}";
        QTest::newRow("a setting that is the district's") << "INSERT INTO meta (key, value) VALUES ('schema_version', '5')";
        QTest::newRow("the district's norms") << "INSERT INTO meta (key, value) VALUES ('norms', 'cn2009')";
        QTest::newRow("what the district counts 消瘦 by") << "INSERT INTO meta (key, value) VALUES ('wasting_index', 'weight_for_height')";
    }
    void numbers_andRowsAboutAChild_stayTheKindergartens()
    {
        QFETCH(QString, sql);
        const QString before = rowsOfA(), report = officeReport();
        const QString childOfA = ownerSees(QStringLiteral("SELECT min(编号) FROM dat WHERE 姓名 = '甲'"));
        const qint64 next = ownerSees(QStringLiteral("SELECT last_value FROM dat_编号_seq")).toLongLong() + 1;
        sql.replace(QStringLiteral("{a}"), childOfA).replace(QStringLiteral("{next}"), QString::number(next));
        const QString answer = psql(b(), sql);
        QVERIFY2(answer.startsWith(QStringLiteral("refused:")), qPrintable(answer));
        QCOMPARE(rowsOfA(), before);
        QCOMPARE(officeReport(), report);
        // Typed in as psql does, with the column's default, a child gets a number of its own.
        QVERIFY(psql(b(), QStringLiteral("INSERT INTO dat (姓名) VALUES ('丁') RETURNING 编号")).toLongLong() >= next);
        QCOMPARE(psql(b(), QStringLiteral("DELETE FROM dat WHERE 姓名 = '丁'")), QString());
    }

    // What 消瘦, 超重 and 肥胖 are judged by is the district's: a kindergarten
    // cannot set it (psql above, the program here); the owner sets it for all,
    // and every kindergarten's papers and the office's say so.
    void wastingIndex_isTheDistricts()
    {
        const auto index = [this](const QString &who) {
            const Result r = run(withDatabase({QStringLiteral("heading")}, who));
            return r.out.section(QStringLiteral("消瘦、超重、肥胖按："), 1).trimmed();
        };
        const QStringList set{QStringLiteral("heading"), QStringLiteral("--wasting-index"), QStringLiteral("weight-for-height")};
        const Result refused = run(withDatabase(set, as(b())));
        QVERIFY2(refused.err.contains(QStringLiteral("须由区域数据库的所有者设定")), qPrintable(refused.err));
        QCOMPARE(index(as(b())), QStringLiteral("年龄别BMI"));
        QCOMPARE(run(withDatabase(set, owner())).code, 0);
        for (const QString &who : {as(a()), as(b()), as(office())})
            QCOMPARE(index(who), QStringLiteral("身高别体重"));
        QCOMPARE(run(withDatabase({QStringLiteral("heading"), QStringLiteral("--wasting-index"), QStringLiteral("bmi")}, owner())).code, 0);
        QCOMPARE(index(as(a())), QStringLiteral("年龄别BMI"));
    }

    // Rows about A's children that reached the table under B (written by the
    // owner, as an older version let a kindergarten write them) count for
    // nobody in the office's figures.
    void rowsUnderAnotherKindergarten_countForNobody()
    {
        const QString report = officeReport();
        QVERIFY2(!report.startsWith(QStringLiteral("failed")), qPrintable(report));
        store::Database db(owner());
        db.exec(QStringLiteral("INSERT INTO child_checks (kindergarten, child_id, decayed_teeth, hearing) "
                               "SELECT (SELECT id FROM kindergartens WHERE name = '乙园'), 编号, 6, '未通过' FROM dat WHERE 姓名 = '甲' "
                               "ON CONFLICT DO NOTHING"));
        db.exec(QStringLiteral("INSERT INTO checkups (kindergarten, child_id, date, weight, height) "
                               "SELECT (SELECT id FROM kindergartens WHERE name = '乙园'), 编号, '2025-03-01', 77, 100 FROM dat WHERE 姓名 = '甲'"));
        QCOMPARE(officeReport(), report);
        const QString childOfA = ownerSees(QStringLiteral("SELECT min(编号) FROM dat WHERE 姓名 = '甲'"));
        const Result history = run(withDatabase({QStringLiteral("history"), QStringLiteral("--child"), childOfA}, as(office())));
        QVERIFY2(!history.out.contains(QStringLiteral("77")), qPrintable(history.out));
        db.exec(QStringLiteral("DELETE FROM child_checks WHERE decayed_teeth = 6"));
        db.exec(QStringLiteral("DELETE FROM checkups WHERE weight = 77"));
    }

    // Only the rightful writers take the write locks: an outsider's
    // advisory locks and B's locks of its own stop nobody; a table locked
    // by hand is waited for a bounded time, and the message names who holds it.
    void writeLocks_onlyTheRightfulWritersHoldThem()
    {
        const QStringList evaluate{QStringLiteral("evaluate"), QStringLiteral("--cutoff"), QStringLiteral("2025-9-1")};
        {
            store::Database outside(as(outsider()));
            outside.exec(QStringLiteral("SELECT pg_advisory_lock(k) FROM generate_series(0, 3) g, "
                                        "LATERAL (SELECT 127978161008243 + g AS k) l"));
            store::Database kindergartenB(as(b()));
            kindergartenB.exec(QStringLiteral("BEGIN"));
            QCOMPARE(kindergartenB.value(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM kindergartens FOR NO KEY UPDATE) l")).toInt(), 1);
            const Result graded = run(withDatabase(evaluate, as(a())));
            QVERIFY2(graded.code == 0, qPrintable(graded.err));
        }
        store::Database kindergartenB(as(b()));
        kindergartenB.exec(QStringLiteral("BEGIN"));
        kindergartenB.exec(QStringLiteral("LOCK TABLE dat IN ACCESS EXCLUSIVE MODE"));
        QElapsedTimer waited;
        waited.start();
        const Result blocked = run(withDatabase({QStringLiteral("list")}, as(a())));
        QCOMPARE(blocked.code, 1);
        QVERIFY2(blocked.err.contains(QStringLiteral("登录角色“%1”锁住了表 dat").arg(b())), qPrintable(blocked.err));
        QVERIFY(waited.elapsed() < 60000);
        kindergartenB.exec(QStringLiteral("ROLLBACK"));
        QCOMPARE(run(withDatabase({QStringLiteral("list")}, as(a()))).code, 0);
    }

    // Two kindergartens importing long class lists at the same moment each
    // get numbers of their own: neither import fails, and none is given twice.
    void imports_atOnce_neverShareANumber()
    {
        QTemporaryDir dir;
        const QString list = dir.filePath(QStringLiteral("名单.csv"));
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("班级,姓名,性别,出生年月\n");
        for (int i = 0; i < 3000; ++i)
            file.write(QStringLiteral("中一班,童%1,%2,2021-%3\n").arg(i).arg(i % 2 ? QStringLiteral("男") : QStringLiteral("女")).arg(i % 12 + 1).toUtf8());
        file.close();
        const qint64 before = ownerSees(QStringLiteral("SELECT count(*) FROM dat")).toLongLong();
        std::vector<std::unique_ptr<QProcess>> imports;
        for (const QString &who : {a(), b()}) {
            imports.push_back(std::make_unique<QProcess>());
            imports.back()->start(QStringLiteral(TAVRISK_BINARY),
                                  {QStringLiteral("import-roster"), list, QStringLiteral("--yes"), QStringLiteral("--database"), as(who)});
        }
        for (const auto &p : imports) {
            QVERIFY(p->waitForFinished(300000));
            QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
        }
        QCOMPARE(ownerSees(QStringLiteral("SELECT count(*) FROM dat")).toLongLong(), before + 6000);
        QCOMPARE(ownerSees(QStringLiteral("SELECT count(*) FROM dat d JOIN child_numbers n ON n.id = d.编号 AND n.kindergarten = d.kindergarten")),
                 ownerSees(QStringLiteral("SELECT count(*) FROM dat")));
        store::Database(owner()).exec(QStringLiteral("DELETE FROM dat WHERE 班级 = '中一班'"));
    }

    // A role that can see or become more than one kindergarten is no
    // kindergarten's; the refusal says why, and nothing is added.
    void add_refusesRolesThatSeeMore_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("why");
        QTest::newRow("the office") << "office" << "区域办公室的角色";
        QTest::newRow("the owner") << "" << "数据库的所有者";
        QTest::newRow("a superuser") << "su" << "超级用户";
        QTest::newRow("bypasses row-level security") << "bypass" << "BYPASSRLS";
        QTest::newRow("makes roles") << "creator" << "CREATEROLE";
        QTest::newRow("a member of the office") << "inoffice" << "区域办公室的角色互为成员";
        QTest::newRow("a member of A's role") << "ina" << "别的园所的角色";
    }
    void add_refusesRolesThatSeeMore()
    {
        QFETCH(QString, who);
        QFETCH(QString, why);
        const QString r = who.isEmpty() ? QStringLiteral("tavrisk") : role(qPrintable(who));
        const QString before = ownerSees(QStringLiteral("SELECT string_agg(name || role, ',' ORDER BY id) FROM kindergartens"));
        const Result added = run(withDatabase({QStringLiteral("kindergarten"), QStringLiteral("add"), QStringLiteral("丙园"), QStringLiteral("--role"), r}, owner()));
        QCOMPARE(added.code, 1);
        QVERIFY2(added.err.contains(why), qPrintable(added.err));
        QCOMPARE(ownerSees(QStringLiteral("SELECT string_agg(name || role, ',' ORDER BY id) FROM kindergartens")), before);
    }

    // A kindergarten's name stands on one line of every paper: one that
    // cannot is refused, with the reason, on adding as on renaming.
    void names_thatCannotStandOnALine_refused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("why");
        QTest::newRow("a line break") << QStringLiteral("甲\n园") << QStringLiteral("不是一行字");
        QTest::newRow("spaces around") << QStringLiteral(" 丙园") << QStringLiteral("不是一行字");
        QTest::newRow("an invisible character") << QStringLiteral("丙园\u200b") << QStringLiteral("不是一行字");
        QTest::newRow("a formula") << QStringLiteral("=HYPERLINK(\"x\")") << QStringLiteral("公式");
        QTest::newRow("thirty thousand characters") << QString(30000, QChar(u'园')) << QStringLiteral("太长");
    }
    void names_thatCannotStandOnALine_refused()
    {
        QFETCH(QString, name);
        QFETCH(QString, why);
        const QString before = ownerSees(QStringLiteral("SELECT string_agg(name || role, ',' ORDER BY id) FROM kindergartens"));
        for (const QStringList &command : {QStringList{QStringLiteral("kindergarten"), QStringLiteral("add"), name, QStringLiteral("--role"), outsider()},
                                           QStringList{QStringLiteral("kindergarten"), QStringLiteral("rename"), QStringLiteral("乙园"), name}}) {
            const Result r = run(withDatabase(command, owner()));
            QCOMPARE(r.code, 1);
            QVERIFY2(r.err.contains(why), qPrintable(r.err.left(300)));
            QVERIFY(r.err.size() < 1000);
        }
        QCOMPARE(ownerSees(QStringLiteral("SELECT string_agg(name || role, ',' ORDER BY id) FROM kindergartens")), before);
    }

    // A removed kindergarten's role keeps nothing: no children's numbers,
    // no lock, no function.
    void remove_leavesTheRoleNothing()
    {
        const QString gone = role("removed");
        QCOMPARE(run(withDatabase({QStringLiteral("kindergarten"), QStringLiteral("add"), QStringLiteral("丙园"), QStringLiteral("--role"), gone}, owner())).code, 0);
        QCOMPARE(psql(gone, QStringLiteral("SELECT count(*) FROM tavrisk_take_child_ids(1)")), QStringLiteral("1"));
        QCOMPARE(run(withDatabase({QStringLiteral("kindergarten"), QStringLiteral("remove"), QStringLiteral("丙园")}, owner())).code, 0);
        for (const QString &sql : {QStringLiteral("SELECT tavrisk_take_child_ids(1)"), QStringLiteral("SELECT tavrisk_kindergarten()"),
                                   QStringLiteral("SELECT 1 FROM kindergartens FOR NO KEY UPDATE"),
                                   QStringLiteral("SELECT nextval(pg_get_serial_sequence('dat', '编号'))"), QStringLiteral("LOCK TABLE dat")})
            QVERIFY2(psql(gone, sql).startsWith(QStringLiteral("refused:")), qPrintable(sql));
        QCOMPARE(ownerSees(QStringLiteral("SELECT count(*) FROM child_numbers WHERE kindergarten NOT IN (SELECT id FROM kindergartens)")),
                 QStringLiteral("0"));
    }

    // Each reads its own settings: a stray version row under a
    // kindergarten stops nobody; the office's and the owner's heading are
    // the district's and change no kindergarten's.
    void settings_eachReadsItsOwn()
    {
        store::Database(owner()).exec(QStringLiteral("INSERT INTO meta (kindergarten, key, value) "
                                                     "SELECT id, 'schema_version', '1' FROM kindergartens WHERE name = '乙园'"));
        QVERIFY(!officeReport().startsWith(QStringLiteral("failed")));
        QCOMPARE(run(withDatabase({QStringLiteral("list")}, as(b()))).code, 0);
        const Result set = run(withDatabase({QStringLiteral("heading"), QStringLiteral("--kindergarten"), QStringLiteral("区教育局"),
                                             QStringLiteral("--filled-by"), QStringLiteral("王老师")},
                                            as(office())));
        QVERIFY2(set.code == 0, qPrintable(set.err));
        QVERIFY(set.out.contains(QStringLiteral("幼儿园：区教育局\n")));
        QCOMPARE(run(withDatabase({QStringLiteral("heading"), QStringLiteral("--kindergarten"), QStringLiteral("区里")}, owner())).code, 0);
        QVERIFY(run(withDatabase({QStringLiteral("heading")}, as(a()))).out.contains(QStringLiteral("幼儿园：甲园\n")));
        QVERIFY(run(withDatabase({QStringLiteral("heading")}, as(b()))).out.contains(QStringLiteral("幼儿园：\n")));
        QVERIFY(run(withDatabase({QStringLiteral("heading")}, as(office()))).out.contains(QStringLiteral("幼儿园：区里\n")));
        // The office's notices carry each child's own kindergarten's heading.
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("告知书.pdf"));
        const Result notices = run(withDatabase({QStringLiteral("notice"), QStringLiteral("--cutoff"), QStringLiteral("2025-9-1"),
                                                 QStringLiteral("--output"), pdf},
                                                as(office())));
        QVERIFY2(notices.code == 0, qPrintable(notices.err));
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY2(text.waitForFinished(60000) && text.exitCode() == 0, "pdftotext (scripts/setup installs poppler-utils)");
        const QString printed = QString::fromUtf8(text.readAllStandardOutput()).remove(QChar(0x2068)).remove(QChar(0x2069));
        QCOMPARE(printed.count(QStringLiteral("甲园儿童体检结果告知书")), 2);
        QVERIFY2(!printed.contains(QStringLiteral("区里")), qPrintable(printed.left(500)));
        QVERIFY(psql(office(), QStringLiteral("UPDATE meta SET value = '9' WHERE key = 'schema_version'")).isEmpty());
        QCOMPARE(ownerSees(QStringLiteral("SELECT value FROM meta WHERE key = 'schema_version' AND kindergarten = 0")),
                 QString::number(store::schema::kVersion));
    }
};

QTEST_GUILESS_MAIN(DistrictRolesTest)
#include "tst_districtroles.moc"

// The command line's grammar: the commands, their options and the usage text.
#include "commandline.h"
#include "store/growthlines.h"

#include "store/normsets.h"

#include <QDir>

namespace app {

namespace {

using Command = Invocation::Command;

struct OptionSpec
{
    const char *name;
    bool takesValue;
    QList<Command> commands;
};

const QList<OptionSpec> &optionSpecs()
{
    static const QList<OptionSpec> specs{
        {"--database", true, {Command::Window, Command::Evaluate, Command::List, Command::Export, Command::ImportAccess, Command::ImportRoster, Command::Report,
                         Command::Archive, Command::History, Command::Promote, Command::Chart, Command::Notice, Command::Heading,
                         Command::Kindergarten}},
        {"--norms", true, {Command::Init}},
        {"--district", false, {Command::Init}},
        {"--office", true, {Command::Init}},
        {"--role", true, {Command::Kindergarten}},
        {"--demo", false, {Command::Init}},
        {"--cutoff", true, {Command::Evaluate, Command::Report, Command::Archive, Command::Notice}},
        {"--since", true, {Command::Report, Command::Archive, Command::Notice}},
        {"--date", true, {Command::ImportRoster}},
        {"--class", true, {Command::Evaluate, Command::List, Command::Export, Command::Report, Command::Archive, Command::Notice, Command::ImportRoster}},
        {"--sheet", true, {Command::ImportRoster}},
        {"--sort", true, {Command::Evaluate, Command::List, Command::Export}},
        {"--in-kindergarten", false, {Command::Evaluate, Command::List, Command::Export}},
        {"--output", true, {Command::Export, Command::Report, Command::Chart, Command::Notice}},
        {"--children", false, {Command::Report}},
        {"--growth", false, {Command::Report}},
        {"--by-kindergarten", false, {Command::Report}},
        {"--follow-up", false, {Command::Notice}},
        {"--kindergarten", true, {Command::Heading, Command::Copy}},
        {"--replace", false, {Command::Copy}},
        {"--examined-by", true, {Command::Heading}},
        {"--filled-by", true, {Command::Heading}},
        {"--wasting-index", true, {Command::Heading}},
        {"--child", true, {Command::History, Command::Chart, Command::Notice}},
        {"--map", true, {Command::Promote, Command::ImportRoster}},
        {"--yes", false, {Command::Promote, Command::ImportRoster}},
        {"--undo", false, {Command::Promote}},
    };
    return specs;
}

} // namespace

QString usage()
{
    return QStringLiteral(
        "用法：\n"
        "  tavrisk [--database FILE]                      打开窗口（FILE 也可以是数据库服务器的地址\n"
        "                                                 postgresql://用户@主机:端口/数据库，见 README）\n"
        "  tavrisk init [FILE] [--norms NAME] [--demo]    新建数据库，不覆盖已有的文件（NAME：%1，缺省为现行国家标准\n"
        "                                                 WS/T 423—2022；--demo 加入示例儿童）\n"
        "  tavrisk init URI --district --office ROLE     在服务器上建立区域数据库：各园只见本园儿童，ROLE（区妇幼保健机构）\n"
        "                                                 可读全部、不能修改\n"
        "  tavrisk kindergarten add NAME --role ROLE | list | rename NAME NEW | remove NAME --database URI\n"
        "                                                 区域数据库的园所（ROLE 为该园登录用的角色）\n"
        "  tavrisk copy SOURCE TARGET                     把整个数据库复制到服务器上空的数据库，或复制成新的文件\n"
        "  tavrisk copy SOURCE URI --kindergarten NAME [--replace]\n"
        "                                                 把一个园的数据库放入区域数据库的园所 NAME 下\n"
        "  tavrisk copy URI FILE --kindergarten NAME | tavrisk copy URI FOLDER/\n"
        "                                                 区域数据库备份成文件：一个园所，或每个园所一个文件（FOLDER/园所.db）\n"
        "  tavrisk evaluate [--database FILE] [--cutoff DATE] [--class NAME] [--sort \"COLUMN ASC\"]\n"
        "                                                 自动评价（DATE 如 2007-4-1，缺省为今天）\n"
        "  tavrisk list [--database FILE] [--class NAME | --in-kindergarten] [--sort \"COLUMN ASC\"]\n"
        "                                                 输出可导入格式到标准输出（--in-kindergarten：不含已毕业的儿童，\n"
        "                                                 evaluate 和 export 同样可用）\n"
        "  tavrisk export [--database FILE] --output FILE.xlsx [--class NAME] [--sort \"COLUMN ASC\"]\n"
        "                                                 输出为 Excel 文件\n"
        "  tavrisk import-access SOURCE.mdb --database FILE\n"
        "                                                 把旧版 Access 数据库导入新的数据库\n"
        "  tavrisk import-roster FILE [--database DB] [--sheet NAME] [--class NAME] [--map 列名=字段]... [--date DATE] [--yes]\n"
        "                                                 从 .xlsx、.xls、.csv 或 .txt 导入花名册和体检结果（按姓名、性别、\n"
        "                                                 出生年月对上已有的儿童；不带 --yes 只列出会做什么；测量日期为 DATE，\n"
        "                                                 缺省为今天）\n"
        "  tavrisk report [--database FILE] [--cutoff DATE] [--since DATE] [--class NAME] [--children | --growth] --output FILE\n"
        "                                                 体检统计（--children：需随访儿童名单；--growth：与上次存档相比的生长情况）；\n"
        "                                                 FILE 为 .csv（- 为标准输出）、\n"
        "                                                 .xlsx 或 .pdf；这一轮体检从上次存档后算起，或从 --since 的日期算起\n"
        "  tavrisk report --by-kindergarten [--database URI | DB...] [--cutoff DATE] [--since DATE] [--children | --growth] --output FILE.csv\n"
        "                                                 区域的体检统计，每个园所一行（区域数据库，或各园的数据库各一个）\n"
        "  tavrisk archive [--database FILE] [--cutoff DATE] [--since DATE] [--class NAME]\n"
        "                                                 存档本次体检（日期为截止日期）\n"
        "  tavrisk notice [--database FILE] [--cutoff DATE] [--since DATE] [--class NAME] [--follow-up | --child ID|NAME] --output FILE.pdf\n"
        "                                                 体检结果告知书，每页两份（--follow-up：只给需随访的儿童；\n"
        "                                                 --child：只给一名儿童）\n"
        "  tavrisk heading [--database FILE] [--kindergarten NAME] [--examined-by WHO] [--filled-by WHO]\n"
        "                  [--wasting-index bmi|weight-for-height]\n"
        "                                                 报表上的幼儿园名称、体检单位（医生）、填表人，以及消瘦、超重、肥胖\n"
        "                                                 按年龄别BMI还是身高别体重判定（区域数据库由所有者为全区设定；\n"
        "                                                 不带选项时列出）\n"
        "  tavrisk history [--database FILE] --child ID|NAME\n"
        "                                                 一名儿童存档的历次体检（CSV）\n"
        "  tavrisk promote [--database FILE] [--map FROM=TO]... [--yes] | --undo\n"
        "                                                 新学年升班（不带 --yes 只列出升班计划；一学年一次；\n"
        "                                                 --undo 撤销上次升班）\n"
        "  tavrisk chart [--database FILE] --child ID|NAME --output FILE.pdf|FILE.png\n"
        "                                                 一名儿童的生长曲线\n"
        "  tavrisk --help | --version\n"
        "FILE 缺省为%3：%2\n")
        .arg(store::normSetNames().join(QLatin1Char('|')), QDir::toNativeSeparators(defaultDatabase()), defaultDatabasePlace());
}

Invocation parseArguments(const QStringList &arguments)
{
    Invocation inv;
    inv.norms = store::normSetNames().first();
    QStringList positional;
    QStringList mapTexts;
    QList<QString> seen;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString arg = arguments.at(i);
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            inv.command = Command::Help;
            return inv;
        }
        if (arg == QLatin1String("--version")) {
            inv.command = Command::Version;
            return inv;
        }
        if (!arg.startsWith(QLatin1String("--")) || arg == QLatin1String("--")) {
            positional << arg;
            continue;
        }
        QString value;
        bool hasInlineValue = false;
        if (const qsizetype eq = arg.indexOf(QLatin1Char('=')); eq > 0) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
            hasInlineValue = true;
        }
        const auto spec = std::find_if(optionSpecs().begin(), optionSpecs().end(),
                                       [&](const OptionSpec &s) { return arg == QLatin1String(s.name); });
        if (spec == optionSpecs().end())
            throw UsageError{QStringLiteral("未知的选项：%1").arg(arg)};
        if (seen.contains(arg) && arg != QLatin1String("--map"))
            throw UsageError{QStringLiteral("选项重复：%1").arg(arg)};
        seen << arg;
        if (spec->takesValue && !hasInlineValue) {
            if (i + 1 >= arguments.size())
                throw UsageError{QStringLiteral("选项 %1 缺少值").arg(arg)};
            value = arguments.at(++i);
        } else if (!spec->takesValue && hasInlineValue) {
            throw UsageError{QStringLiteral("选项 %1 不带值").arg(arg)};
        }
        if (arg == QLatin1String("--database")) {
            inv.database = value;
            inv.databaseGiven = true;
        } else if (arg == QLatin1String("--norms")) {
            if (!store::normSetNames().contains(value))
                throw UsageError{QStringLiteral("没有这套标准：%1（可用：%2）").arg(value, store::normSetNames().join(QStringLiteral("、")))};
            inv.norms = value;
        } else if (arg == QLatin1String("--demo")) {
            inv.demo = true;
        } else if (arg == QLatin1String("--district")) {
            inv.district = true;
        } else if (arg == QLatin1String("--office")) {
            inv.office = value;
        } else if (arg == QLatin1String("--by-kindergarten")) {
            inv.byKindergarten = true;
        } else if (arg == QLatin1String("--replace")) {
            inv.replace = true;
        } else if (arg == QLatin1String("--role")) {
            inv.role = value;
        } else if (arg == QLatin1String("--cutoff")) {
            inv.cutoff = value;
        } else if (arg == QLatin1String("--since")) {
            inv.since = value;
        } else if (arg == QLatin1String("--date")) {
            inv.measured = value;
        } else if (arg == QLatin1String("--class")) {
            inv.className = value;
        } else if (arg == QLatin1String("--undo")) {
            inv.undo = true;
        } else if (arg == QLatin1String("--in-kindergarten")) {
            inv.inKindergarten = true;
        } else if (arg == QLatin1String("--sort")) {
            inv.sort = value;
        } else if (arg == QLatin1String("--output")) {
            inv.output = value;
        } else if (arg == QLatin1String("--growth")) {
            inv.growth = true;
        } else if (arg == QLatin1String("--children") || arg == QLatin1String("--follow-up")) {
            inv.followUps = true;
        } else if (arg == QLatin1String("--kindergarten")) {
            inv.kindergarten = value;
        } else if (arg == QLatin1String("--examined-by")) {
            inv.examinedBy = value;
        } else if (arg == QLatin1String("--filled-by")) {
            inv.filledBy = value;
        } else if (arg == QLatin1String("--wasting-index")) {
            inv.wastingIndex = store::wastingIndexOf(value.trimmed());
            if (!inv.wastingIndex)
                throw UsageError{QStringLiteral("--wasting-index 应为 bmi（年龄别BMI）或 weight-for-height（身高别体重），不是“%1”").arg(value)};
        } else if (arg == QLatin1String("--map")) {
            mapTexts << value;
        } else if (arg == QLatin1String("--sheet")) {
            inv.sheet = value;
        } else if (arg == QLatin1String("--yes")) {
            inv.yes = true;
        } else if (arg == QLatin1String("--child")) {
            // A 编号, or else a name (looked up when the database is open).
            bool ok = false;
            const qint64 id = value.trimmed().toLongLong(&ok);
            if (ok)
                inv.child = id;
            else if (value.trimmed().isEmpty())
                throw UsageError{QStringLiteral("--child 应为儿童的编号或姓名")};
            else
                inv.childName = value.trimmed();
        }
    }

    static const QList<QPair<QString, Command>> commands{
        {QStringLiteral("init"), Command::Init},         {QStringLiteral("evaluate"), Command::Evaluate},
        {QStringLiteral("list"), Command::List},         {QStringLiteral("export"), Command::Export},
        {QStringLiteral("import-access"), Command::ImportAccess}, {QStringLiteral("report"), Command::Report},
        {QStringLiteral("import-roster"), Command::ImportRoster},
        {QStringLiteral("archive"), Command::Archive},   {QStringLiteral("history"), Command::History},
        {QStringLiteral("promote"), Command::Promote},   {QStringLiteral("chart"), Command::Chart},
        {QStringLiteral("notice"), Command::Notice},     {QStringLiteral("heading"), Command::Heading},
        {QStringLiteral("copy"), Command::Copy},         {QStringLiteral("kindergarten"), Command::Kindergarten}};
    qsizetype wantedPositionals = 0;
    if (!positional.isEmpty()) {
        const auto it = std::find_if(commands.begin(), commands.end(),
                                     [&](const auto &c) { return c.first == positional.first(); });
        if (it == commands.end())
            throw UsageError{QStringLiteral("未知的命令：%1").arg(positional.first())};
        inv.command = it->second;
        wantedPositionals = (inv.command == Command::Init || inv.command == Command::ImportAccess || inv.command == Command::ImportRoster) ? 2 : 1;
        if (inv.command == Command::Copy)
            wantedPositionals = 3;
        if (inv.command == Command::Kindergarten) {
            static const QList<QPair<QString, int>> actions{{QStringLiteral("add"), 3}, {QStringLiteral("list"), 2},
                                                            {QStringLiteral("rename"), 4}, {QStringLiteral("remove"), 3}};
            const auto action = std::find_if(actions.begin(), actions.end(), [&](const auto &a) { return positional.size() > 1 && a.first == positional.at(1); });
            if (action == actions.end())
                throw UsageError{QStringLiteral("kindergarten 后应为 add、list、rename 或 remove")};
            inv.action = action->first;
            wantedPositionals = action->second;
        }
    }
    // The district's report takes the kindergartens' databases themselves.
    if (inv.command == Command::Report && inv.byKindergarten && positional.size() > 1)
        wantedPositionals = positional.size();
    // init without a file makes the default database.
    if (inv.command == Command::Init && positional.size() == 1)
        wantedPositionals = 1;
    if (positional.size() != wantedPositionals) {
        throw UsageError{positional.size() < wantedPositionals ? QStringLiteral("缺少文件名")
                                                               : QStringLiteral("多余的参数：%1").arg(positional.last())};
    }
    for (const QString &option : seen) {
        const auto spec = std::find_if(optionSpecs().begin(), optionSpecs().end(),
                                       [&](const OptionSpec &s) { return option == QLatin1String(s.name); });
        if (!spec->commands.contains(inv.command))
            throw UsageError{QStringLiteral("这个命令没有选项 %1").arg(option)};
    }
    if (inv.command == Command::Init && positional.size() == 2) {
        inv.database = positional.at(1);
        inv.databaseGiven = true;
    }
    for (const QString &value : mapTexts) {
        const qsizetype eq = value.indexOf(QLatin1Char('='));
        if (eq <= 0 || eq == value.size() - 1)
            throw UsageError{(inv.command == Command::ImportRoster ? QStringLiteral("--map 应写成 列名=字段：%1")
                                                                   : QStringLiteral("--map 应写成 原班级=新班级：%1"))
                                 .arg(value)};
        inv.maps << qMakePair(value.left(eq), value.mid(eq + 1));
    }
    if (inv.command == Command::ImportRoster)
        inv.source = positional.at(1);
    if (inv.command == Command::Copy) {
        inv.source = positional.at(1);
        inv.database = positional.at(2);
        inv.databaseGiven = true;
    }
    if (inv.command == Command::ImportAccess) {
        inv.source = positional.at(1);
        if (!inv.databaseGiven)
            throw UsageError{QStringLiteral("import-access 需要 --database FILE")};
    }
    if (inv.command == Command::Kindergarten) {
        inv.names = positional.mid(2);
        if ((inv.action == QLatin1String("add")) != !inv.role.isEmpty())
            throw UsageError{inv.role.isEmpty() ? QStringLiteral("kindergarten add 需要 --role ROLE（该园登录用的角色）")
                                                : QStringLiteral("只有 kindergarten add 带 --role")};
        if (!inv.databaseGiven)
            throw UsageError{QStringLiteral("kindergarten 需要 --database 区域数据库的地址")};
    }
    if (inv.command == Command::Init && (inv.district || !inv.office.isEmpty())) {
        if (!inv.district || inv.office.isEmpty())
            throw UsageError{QStringLiteral("区域数据库要同时给出 --district 和 --office ROLE")};
        if (inv.demo)
            throw UsageError{QStringLiteral("区域数据库没有示例儿童：各园的儿童用 tavrisk copy 文件 地址 --kindergarten 园所 放入")};
    }
    if (inv.command == Command::Report && inv.byKindergarten) {
        inv.databases = positional.mid(1);
        if (!inv.databases.isEmpty() && inv.databaseGiven)
            throw UsageError{QStringLiteral("report --by-kindergarten 要么用 --database 区域数据库，要么列出各园的数据库文件，不能两者都给")};
        if (inv.className)
            throw UsageError{QStringLiteral("report --by-kindergarten 不按班级筛选")};
    }
    if (inv.replace && !inv.kindergarten)
        throw UsageError{QStringLiteral("--replace 要与 --kindergarten 同用")};
    if (inv.undo && (inv.yes || !inv.maps.isEmpty()))
        throw UsageError{QStringLiteral("--undo 不能与 --yes 或 --map 同用")};
    if (inv.command == Command::Export && inv.output.isEmpty())
        throw UsageError{QStringLiteral("export 需要 --output FILE.xlsx")};
    const bool childGiven = inv.child || !inv.childName.isEmpty();
    if (inv.command == Command::History && !childGiven)
        throw UsageError{QStringLiteral("history 需要 --child ID 或 --child 姓名")};
    if (inv.command == Command::Chart
        && (!childGiven || !(inv.output.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)
                            || inv.output.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))))
        throw UsageError{QStringLiteral("chart 需要 --child ID（或姓名）和 --output FILE.pdf 或 FILE.png")};
    if (inv.command == Command::Notice && !inv.output.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        throw UsageError{QStringLiteral("notice 需要 --output FILE.pdf")};
    if (inv.command == Command::Report && inv.followUps && inv.growth)
        throw UsageError{QStringLiteral("report 的 --children 与 --growth 只能用一个")};
    if (inv.command == Command::Notice && childGiven && (inv.followUps || inv.className))
        throw UsageError{QStringLiteral("notice 的 --child 不能与 --follow-up 或 --class 同用")};
    if (inv.command == Command::Report && inv.output.isEmpty())
        throw UsageError{QStringLiteral("report 需要 --output FILE（.csv、.xlsx、.pdf，或 - 为标准输出）")};
    return inv;
}

} // namespace app

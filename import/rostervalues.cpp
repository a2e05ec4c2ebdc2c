#include "rostervalues.h"

#include "store/base/values.h"

#include <QRegularExpression>

#include <cmath>

namespace import {

namespace {

using F = store::RosterField;

// Full-width digits, letters and signs as their ASCII forms, the ideographic
// space as a space.
QString halfWidth(QString text)
{
    for (QChar &c : text) {
        if (c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E)
            c = QChar(c.unicode() - 0xFEE0);
        else if (c.unicode() == 0x3000)
            c = u' ';
        else if (c.unicode() == 0x3002) // 。typed for a decimal point
            c = u'.';
    }
    return text.trimmed();
}

ValueRead refused(const QString &why)
{
    return ValueRead{{}, why};
}

QString cellText(const Cell &cell)
{
    return cell.kind == Cell::Kind::Number ? store::displayText(cell.number) : cell.text;
}


// A class or a name: one line of text. Blanks between Chinese characters
// (names lined up in a list: "王  芳") are not part of the name.
ValueRead readText(const Cell &cell, F field)
{
    QString text = halfWidth(cellText(cell));
    if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control || c == QChar::LineSeparator; }))
        return refused(QStringLiteral("“%1”不是一行字").arg(text.simplified()));
    if (field == F::Name) {
        static const QRegularExpression blanks(QStringLiteral("(?<=\\p{Han})\\s+(?=\\p{Han})"));
        text.remove(blanks);
        text = text.simplified();
    }
    if (text.size() > 50)
        return refused(QStringLiteral("超过 50 个字"));
    return ValueRead{text, {}};
}

ValueRead readSex(const Cell &cell, bool chosenColumn)
{
    const QString text = halfWidth(cellText(cell)).toLower();
    static const QStringList boys{QStringLiteral("男"), QStringLiteral("男性"), QStringLiteral("m"), QStringLiteral("male")};
    static const QStringList girls{QStringLiteral("女"), QStringLiteral("女性"), QStringLiteral("f"), QStringLiteral("female")};
    // 1 and 2 are the national code's (GB/T 2261.1), read only in a column
    // the user named as the sex.
    if (boys.contains(text) || (chosenColumn && text == QLatin1String("1")))
        return ValueRead{QStringLiteral("男"), {}};
    if (girls.contains(text) || (chosenColumn && text == QLatin1String("2")))
        return ValueRead{QStringLiteral("女"), {}};
    if (text == QLatin1String("1") || text == QLatin1String("2"))
        return refused(QStringLiteral("“%1”不是男或女；若 1 为男、2 为女，请用 --map 标题=性别 指定这一列").arg(text));
    return refused(QStringLiteral("“%1”不是男或女").arg(text));
}

QVariant birthMonth(int year, int month, int day = 1)
{
    if (year < 1900 || year > 2100 || !QDate(year, month, day).isValid())
        return {};
    return QStringLiteral("%1-%2").arg(year).arg(month);
}

ValueRead readBirth(const Cell &cell)
{
    if (cell.kind == Cell::Kind::Date)
        return ValueRead{birthMonth(cell.date.year(), cell.date.month()), {}};
    QString text;
    if (cell.kind == Cell::Kind::Number) {
        const double n = cell.number;
        if (n == std::floor(n) && n >= 19000101 && n <= 21001231) {
            text = QString::number(qint64(n));
        } else if (n == std::floor(n) && n >= 190001 && n <= 210012) {
            text = QString::number(qint64(n));
        } else if (n != std::floor(n) && n > 1900 && n < 2101) {
            // 2021.3 typed into a number cell: 2021.10 became 2021.1.
            text = QString::number(n, 'f', 2);
            if (text.endsWith(QLatin1String("10")))
                return refused(QStringLiteral("%1 分不清是 1 月还是 10 月：请把这一列设为文本，或写成 2021-10 这样").arg(store::displayText(n)));
            if (text.endsWith(u'0'))
                text.chop(1);
        } else {
            return refused(QStringLiteral("%1 不是出生年月（如 2021-3、2021/3/15、2021年3月）").arg(store::displayText(n)));
        }
    } else {
        text = halfWidth(cell.text);
    }
    static const QRegularExpression dated(
        QStringLiteral("^(\\d{4})\\s*[-/.年]\\s*(\\d{1,2})\\s*(?:月|[-/.]\\s*(\\d{1,2})\\s*日?|月\\s*(\\d{1,2})\\s*日?)?"
                       "(?:\\s+\\d{1,2}:\\d{2}(?::\\d{2})?)?$"));
    static const QRegularExpression digits(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})?$"));
    QVariant month;
    if (const auto m = dated.match(text); m.hasMatch()) {
        const QString day = m.captured(3).isEmpty() ? m.captured(4) : m.captured(3);
        month = birthMonth(m.captured(1).toInt(), m.captured(2).toInt(), day.isEmpty() ? 1 : day.toInt());
    } else if (const auto d = digits.match(text); d.hasMatch()) {
        month = birthMonth(d.captured(1).toInt(), d.captured(2).toInt(), d.captured(3).isEmpty() ? 1 : d.captured(3).toInt());
    }
    if (month.isNull())
        return refused(QStringLiteral("“%1”不是出生年月（如 2021-3、2021/3/15、2021年3月）").arg(text));
    return ValueRead{month, {}};
}

struct Measure
{
    QString what;
    QRegularExpression unit; // what may follow the number
    double low, high;        // the values a child can have
};

const Measure &measureOf(F field)
{
    static const Measure weight{QStringLiteral("体重（公斤）"), QRegularExpression(QStringLiteral("(?i)\\s*(kg|公斤|千克)$")), 1, 100};
    static const Measure height{QStringLiteral("身高（厘米）"), QRegularExpression(QStringLiteral("(?i)\\s*(cm|厘米)$")), 30, 200};
    static const Measure haemoglobin{QStringLiteral("血色素（g/L）"), QRegularExpression(QStringLiteral("(?i)\\s*(g/l|克/升)$")), 30, 250};
    static const Measure vision{QStringLiteral("视力"), QRegularExpression(QStringLiteral("^$")), 0, 5.5};
    switch (field) {
    case F::Weight:
        return weight;
    case F::Height:
        return height;
    case F::Haemoglobin:
        return haemoglobin;
    default:
        return vision;
    }
}

ValueRead readMeasure(const Cell &cell, F field)
{
    const Measure &measure = measureOf(field);
    std::optional<double> number;
    QString text;
    if (cell.kind == Cell::Kind::Number) {
        number = cell.number;
        text = store::displayText(cell.number);
    } else {
        text = halfWidth(cell.text);
        number = store::parseNumber(QString(text).remove(measure.unit));
    }
    if (!number)
        return refused(QStringLiteral("“%1”不是数").arg(text));
    if (*number < measure.low || *number > measure.high)
        return refused(QStringLiteral("%1 不像是%2").arg(store::displayText(*number), measure.what));
    if (field == F::Weight || field == F::Height)
        return ValueRead{*number, {}};
    // Vision on the five-point scale is written with its tenth (5.0).
    if (field != F::Haemoglobin && *number == std::floor(*number) && *number >= 3)
        return ValueRead{QString::number(*number, 'f', 1), {}};
    return ValueRead{store::displayText(*number), {}};
}

} // namespace

ValueRead readValue(store::RosterField field, const Cell &cell, bool chosenColumn)
{
    switch (cell.kind) {
    case Cell::Kind::Empty:
        return {};
    case Cell::Kind::NoValue:
        return refused(cell.text.startsWith(u'#') ? QStringLiteral("是错误值 %1").arg(cell.text)
                                                  : QStringLiteral("是没有保存计算结果的公式；请在 Excel 中打开并保存后再导入"));
    default:
        break;
    }
    if (cell.kind == Cell::Kind::Text && halfWidth(cell.text).isEmpty())
        return {};
    switch (field) {
    case F::Class:
    case F::Name:
        return readText(cell, field);
    case F::Sex:
        return readSex(cell, chosenColumn);
    case F::Birth:
        return readBirth(cell);
    default:
        if (cell.kind == Cell::Kind::Date)
            return refused(QStringLiteral("是日期，不是数"));
        return readMeasure(cell, field);
    }
}

} // namespace import

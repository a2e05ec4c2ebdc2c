#include "sorter.h"

#include "collation.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <tuple>

namespace store {

namespace {

// The leading decimal number of a text, as SQLite's CAST reads it (0 if none).
qint64 leadingNumber(QStringView text)
{
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9') || value > 1'000'000'000)
            break;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// What a value sorts by; compared member by member.
struct Key
{
    int group = 0;       // 0 empty; then the kind's groups
    double number = 0;   // class index, year, or the value
    qint64 second = 0;   // month
    QByteArray text;     // pinyin key, or the plain text for ties

    bool operator<(const Key &o) const { return std::tie(group, number, second, text) < std::tie(o.group, o.number, o.second, o.text); }
    bool operator==(const Key &o) const { return std::tie(group, number, second, text) == std::tie(o.group, o.number, o.second, o.text); }
};

Key keyOf(const QVariant &value, const SortOrder &order, const Collator &collator)
{
    Key key;
    if (value.isNull())
        return key;
    const bool isNumber = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong;
    const SortKind kind = order.kind;
    if (kind == SortKind::Number) {
        // SQLite's order: NULL (and blank texts with it), numbers, texts.
        if (!isNumber && value.toString().trimmed().isEmpty())
            return key;
        if (isNumber) {
            key.group = 1;
            key.number = value.toDouble();
        } else {
            key.group = 2;
            key.text = value.toString().toUtf8();
        }
        return key;
    }
    const QString text = isNumber ? QString::number(value.toDouble(), 'g', 15) : value.toString();
    if (text.isEmpty())
        return key;
    key.group = 1;
    switch (kind) {
    case SortKind::Class: {
        const qsizetype index = order.classOrder.indexOf(text);
        key.number = double(index < 0 ? order.classOrder.size() : index);
        if (index < 0)
            key.text = collator.sortKey(text);
        break;
    }
    case SortKind::Birth: {
        key.number = double(leadingNumber(text));
        const qsizetype dash = text.indexOf(QLatin1Char('-'));
        key.second = dash < 0 ? 0 : leadingNumber(QStringView(text).sliced(dash + 1));
        // A plain year-month is its month however it is written (2003-5,
        // 2003-05); anything else is also told apart by its text.
        static const QRegularExpression plain(QStringLiteral("^\\d{1,9}-\\d{1,9}$"));
        if (!plain.match(text).hasMatch())
            key.text = text.toUtf8();
        break;
    }
    case SortKind::Text:
    case SortKind::Number:
        key.text = collator.sortKey(text);
        break;
    }
    return key;
}

} // namespace

std::vector<qint64> sortRows(const SortSource &rows, const SortOrder &sort)
{
    // Rank the distinct values once; rows only carry their value's number.
    QHash<QByteArray, int> distinctTexts;
    QHash<double, int> distinctNumbers;
    std::vector<QVariant> values;
    std::vector<std::pair<qint64, int>> valueOfRow;
    int nullValue = -1;
    SortValue row;
    while (rows(row)) {
        int *slot = nullptr;
        const int fresh = int(values.size());
        QVariant value;
        switch (row.type) {
        case SortValue::Type::Null:
            if (nullValue < 0)
                nullValue = fresh;
            slot = &nullValue;
            break;
        case SortValue::Type::Number: {
            auto it = distinctNumbers.find(row.number);
            if (it == distinctNumbers.end())
                it = distinctNumbers.insert(row.number, fresh);
            slot = &it.value();
            value = row.number;
            break;
        }
        case SortValue::Type::Text: {
            auto it = distinctTexts.find(QByteArray::fromRawData(row.utf8.data(), row.utf8.size()));
            if (it == distinctTexts.end()) {
                const QByteArray text = row.utf8.toByteArray();
                it = distinctTexts.insert(text, fresh);
                value = QString::fromUtf8(text);
            }
            slot = &it.value();
            break;
        }
        }
        if (*slot == fresh)
            values.push_back(value);
        valueOfRow.emplace_back(row.id, *slot);
    }
    const Collator collator;
    std::vector<Key> keys;
    keys.reserve(values.size());
    for (const QVariant &v : values)
        keys.push_back(keyOf(v, sort, collator));
    std::vector<int> order(values.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return keys[size_t(a)] < keys[size_t(b)]; });
    std::vector<int> rank(values.size());
    int current = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && !(keys[size_t(order[i - 1])] == keys[size_t(order[i])]))
            ++current;
        rank[size_t(order[i])] = sort.descending ? -current : current;
    }

    std::vector<std::pair<int, qint64>> ranked(valueOfRow.size());
    for (size_t i = 0; i < valueOfRow.size(); ++i)
        ranked[i] = {rank[size_t(valueOfRow[i].second)], valueOfRow[i].first};
    std::sort(ranked.begin(), ranked.end());
    std::vector<qint64> ids(ranked.size());
    for (size_t i = 0; i < ranked.size(); ++i)
        ids[i] = ranked[i].second;
    return ids;
}

} // namespace store

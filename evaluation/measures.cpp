#include "measures.h"

#include "store/base/error.h"
#include "store/base/schema.h"
#include "store/base/values.h"

#include <array>
#include <charconv>

namespace evaluation {

namespace s = store::schema;

std::optional<double> measureNumber(const QVariant &raw)
{
    if (raw.typeId() != QMetaType::QString)
        return store::numberOf(raw);
    const QStringView text = store::heldText(raw).trimmed();
    // Read as ASCII digits and a point, without a locale; longer than any
    // measure is no measure.
    std::array<char, 32> plain{};
    if (text.isEmpty() || text.size() > qsizetype(plain.size()))
        return std::nullopt;
    int points = 0;
    size_t length = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        char ascii = 0;
        if (c >= u'0' && c <= u'9')
            ascii = char(c);
        else if (c >= 0xFF10 && c <= 0xFF19)
            ascii = char('0' + (c - 0xFF10));
        else if ((c == u'.' || c == 0xFF0E || c == 0x3002) && i > 0 && i + 1 < text.size() && points++ == 0)
            ascii = '.';
        else
            return std::nullopt;
        plain[length++] = ascii;
    }
    double value = 0;
    std::from_chars(plain.data(), plain.data() + length, value);
    return value;
}

store::ValueRange measureRange(const QString &column)
{
    using G = store::GrowthLines;
    return column == s::kWeight        ? store::plausibleRange(G::WeightForAge)
           : column == s::kHeight      ? store::plausibleRange(G::HeightForAge)
           : column == s::kHaemoglobin ? store::ValueRange{30, 250} // g/L: 12 is a value in g/dL
                                       : store::ValueRange{3.0, 5.3}; // the 5-point scale
}

Measure readMeasure(const QVariant &raw, const QString &column)
{
    if (store::isBlank(raw))
        return {};
    const auto value = measureNumber(raw);
    if (!value)
        return {{}, QStringLiteral("%1“%2”不是数字").arg(column, store::displayText(raw))};
    const store::ValueRange range = measureRange(column);
    if (*value < range.lowest || *value > range.highest)
        return {{}, QStringLiteral("%1“%2”不在 %3～%4 之间").arg(column, store::displayText(raw)).arg(range.lowest).arg(range.highest)};
    return {value, {}};
}

QString typedMeasure(const QString &column, const QString &typed)
{
    if ((column != s::kWeight && column != s::kHeight) || typed.trimmed().isEmpty())
        return typed;
    if (const std::optional<double> number = measureNumber(typed))
        return store::displayText(*number);
    if (store::parseNumber(typed))
        throw store::Error(QStringLiteral("%1“%2”不是数字：体重、身高只写数字和小数点").arg(column, typed.trimmed()));
    return typed;
}

} // namespace evaluation

/*
 * Turns what people type as a child's weight, height, blood value or vision into numbers and
 * judges those numbers in two stages: by a fixed range for the column, then as a z-score on the
 * reference lines of age and sex. A raw value goes through measureNumber and then readMeasure,
 * which gives a number, a fault text or, for a blank, neither. growthFaults expects numbers that
 * have been read this way and tests weight and height singly before it looks at the pair. The
 * functions keep no state of their own between calls.
 */
#include "measures.h"

#include "store/base/error.h"
#include "store/base/schema.h"
#include "store/base/values.h"

#include <array>
#include <charconv>
#include <cmath>

namespace evaluation {

namespace s = store::schema;

std::optional<double> measureNumber(const QVariant &raw)
{
    // Only a QString goes through the character rules below; any other type is left to
    // store::numberOf.
    if (raw.typeId() != QMetaType::QString)
        return store::numberOf(raw);
    const QStringView text = store::heldText(raw).trimmed();
    // Read as ASCII digits and a point, without a locale; longer than any
    // measure is no measure.
    std::array<char, 32> plain{};
    // Each character of the text becomes exactly one in plain, so this length check is what keeps
    // the copy inside the array.
    if (text.isEmpty() || text.size() > qsizetype(plain.size()))
        return std::nullopt;
    // Raised only for a point that stands neither first nor last. "3.5.1" is refused at its second
    // point, because points is already 1 there.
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
    // The buffer starts with a digit and holds at most one point and 32 characters, so the parse
    // can neither fail nor overflow and its result code is not needed.
    std::from_chars(plain.data(), plain.data() + length, value);
    return value;
}

store::ValueRange measureRange(const QString &column)
{
    using G = store::GrowthLines;
    // The last range also catches any column not named before it, so callers must pass only
    // columns that hold a measure.
    return column == s::kWeight        ? store::plausibleRange(G::WeightForAge)
           : column == s::kHeight      ? store::plausibleRange(G::HeightForAge)
           : column == s::kHaemoglobin ? store::ValueRange{30, 250} // g/L: 12 is a value in g/dL
                                       : store::ValueRange{3.0, 5.3}; // the 5-point scale
}

Measure readMeasure(const QVariant &raw, const QString &column)
{
    // This has to come first: measureNumber answers nullopt for an empty text and for an
    // unreadable one alike.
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
    // Reached only by a text measureNumber refused. Returning it would let the column store a
    // number the reading rule does not accept.
    if (store::parseNumber(typed))
        throw store::Error(QStringLiteral("%1“%2”不是数字：体重、身高只写数字和小数点").arg(column, typed.trimmed()));
    return typed;
}

double bodyMassIndex(double kilograms, double centimetres)
{
    // The height must be above zero, since its square is the divisor. 14.6 kg at 98 cm gives 14.6
    // / 0.9604, about 15.202, which shownBodyMassIndex rounds to 15.2.
    const double metres = centimetres / 100;
    return kilograms / (metres * metres);
}

double shownBodyMassIndex(double kilograms, double centimetres)
{
    return std::round(bodyMassIndex(kilograms, centimetres) * 100) / 100;
}

double zScoreOnLines(double value, const store::Lines &lines)
{
    // Lines 0 to 6 are −3SD to +3SD.
    if (value > lines[6])
        return 3 + (value - lines[6]) / (lines[6] - lines[5]);
    // With −3SD at 10 and −2SD at 11, a value of 8.5 gives −3 − 1.5 / 1 = −4.5. Neighbouring lines
    // must differ, as their distance is the divisor.
    if (value < lines[0])
        return -3 + (value - lines[0]) / (lines[1] - lines[0]);
    // Looks for the segment that holds the value; i stops at 5, so lines[i + 1] exists. With 0SD
    // at 16 and +1SD at 17.2, a value of 16.6 ends at i = 3 and gives −3 + 3 + 0.6 / 1.2 = 0.5.
    size_t i = 0;
    while (i + 2 < lines.size() && value > lines[i + 1])
        ++i;
    return -3 + double(i) + (value - lines[i]) / (lines[i + 1] - lines[i]);
}

store::ValueRange plausibleZ(store::GrowthLines::Measure measure)
{
    using G = store::GrowthLines;
    return measure == G::WeightForAge ? store::ValueRange{-6, 5} : measure == G::HeightForAge ? store::ValueRange{-6, 6} : store::ValueRange{-5, 5};
}

QString implausibility(store::GrowthLines::Measure measure, double value, const store::Lines &lines)
{
    // Compared after rounding to 9 decimal places, as grades are: a value
    // printed on a limit is on it.
    const double z = std::round(zScoreOnLines(value, lines) * 1e9) / 1e9;
    const store::ValueRange limits = plausibleZ(measure);
    if (z >= limits.lowest && z <= limits.highest)
        return {};
    using G = store::GrowthLines;
    // The weight-for-height measures fall to the last name, because the value judged there is the
    // weight.
    const QString name = measure == G::HeightForAge ? s::kHeight : measure == G::BmiForAge ? QStringLiteral("BMI") : s::kWeight;
    // Signed as people write a z-score: +5, −6, +41.3.
    const auto signedNumber = [](double v, int decimals) {
        // The sign is written apart from the absolute value, so that a negative number gets "−"
        // and not the hyphen of QString::number.
        return (v > 0 ? QStringLiteral("+") : v < 0 ? QStringLiteral("−") : QString()) + QString::number(std::abs(v), 'f', decimals);
    };
    return QStringLiteral("%1 %2 与年龄、性别不符：%3 Z 值 %4，超出 %5～%6，请复测")
        .arg(name, QString::number(value), store::growthMeasureName(measure), signedNumber(z, 1), signedNumber(limits.lowest, 0),
             signedNumber(limits.highest, 0));
}

std::optional<store::Lines> weightForHeightLines(const store::GrowthLines &lines, bool girl, int months, double height)
{
    return lines.atHeight(store::weightForHeightMeasure(months), girl, height);
}

GrowthFaults growthFaults(const store::GrowthLines &lines, store::WastingIndex index, bool girl, int months,
                          std::optional<double> weight, std::optional<double> height)
{
    using G = store::GrowthLines;
    GrowthFaults faults;
    const store::Lines *weightLines = lines.at(G::WeightForAge, girl, months);
    const store::Lines *heightLines = lines.at(G::HeightForAge, girl, months);
    // Without a row of lines the fault stays empty, which a caller cannot tell from a plausible
    // value.
    if (weight && weightLines)
        faults.weight = implausibility(G::WeightForAge, *weight, *weightLines);
    if (height && heightLines)
        faults.height = implausibility(G::HeightForAge, *height, *heightLines);
    // The pair is judged only when neither value is at fault alone: one wrong weight would
    // otherwise make a wrong BMI and be reported again for both.
    if (!weight || !height || !faults.weight.isEmpty() || !faults.height.isEmpty() || months < 0 || months >= G::kMonths)
        return faults;
    // The two together, as they are graded: the BMI to two decimals as it
    // is shown, or the weight against the lines of that height.
    if (index == store::WastingIndex::BmiForAge) {
        if (const store::Lines *bmiLines = lines.at(G::BmiForAge, girl, months))
            faults.together = implausibility(G::BmiForAge, shownBodyMassIndex(*weight, *height), *bmiLines);
    } else if (const auto forHeight = weightForHeightLines(lines, girl, months, *height)) {
        faults.together = implausibility(store::weightForHeightMeasure(months), *weight, *forHeight);
    }
    return faults;
}

} // namespace evaluation

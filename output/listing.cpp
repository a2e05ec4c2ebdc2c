#include "listing.h"

#include "store/base/values.h"
#include "store/records/recordset.h"

namespace output {

QString listingField(const QString &text)
{
    static const QString special = QStringLiteral(",\"\r\n");
    bool quote = false;
    for (const QChar c : text) {
        if (special.contains(c)) {
            quote = true;
            break;
        }
    }
    if (!quote)
        return text;
    QString inner = text;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString asSpreadsheetText(const QString &text, bool isNumber)
{
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (isNumber || text.isEmpty() || !formulaStarts.contains(text.front()))
        return text;
    return QLatin1Char('\'') + text;
}

void textListing(store::RecordSet &view, const QStringList &header, QString &text, const std::function<void()> &afterFirstRow,
                 const Progress &progress)
{
    const store::QuietWalk walk(view);
    for (qsizetype i = 0; i < header.size(); ++i) {
        if (i)
            text += QLatin1Char(',');
        text += listingField(header.at(i));
    }
    text += QLatin1Char('\n');
    // Values by column name, so that a table whose columns stand in another
    // order still lists each value under its title.
    QList<store::Field> fields;
    for (const QString &name : header)
        fields << view.field(name);
    bool first = true;
    int done = 0;
    for (view.first(); !view.atEnd(); view.next(), ++done) {
        if (progress && done % kProgressRows == 0 && !progress(done, view.rowCount()))
            return;
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (i)
                text += QLatin1Char(',');
            const store::Field &field = fields.at(i);
            text += listingField(asSpreadsheetText(field.text(), store::numberOf(field.value()).has_value()));
        }
        text += QLatin1Char('\n');
        if (first && afterFirstRow) {
            first = false;
            afterFirstRow();
        }
    }
    if (progress)
        progress(done, view.rowCount());
}

} // namespace output

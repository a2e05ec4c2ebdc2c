#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace store {
class RecordSet;
}

namespace output {

// Told now and then how many rows of how many a pass has done; returning
// false stops the pass there.
using Progress = std::function<bool(int done, int total)>;
// How often a pass reports its progress, in rows.
inline constexpr int kProgressRows = 4096;

// The comma-separated listing of the rows a view shows, for pasting into a
// spreadsheet: the header line (the names of the given columns), then one
// line per row from its first to its last with the values of those columns,
// found by name (the row id is not among them). Each line ends with "\n". A value
// holding a comma, a double quote or a line break is quoted as in RFC 4180;
// a text a spreadsheet would run as a formula goes behind an apostrophe
// (asSpreadsheetText); every other value stays as it is. The view is left on its last row.
// The lines are appended to text, so that on a failure part-way text holds
// the lines made before it. afterFirstRow, if given, is called once after
// the first data line; progress, if given, now and then (see Progress).
void textListing(store::RecordSet &view, const QStringList &header, QString &text,
                 const std::function<void()> &afterFirstRow = {}, const Progress &progress = {});

// One field of a line: quoted only where the text would break the line.
QString listingField(const QString &text);

// A text as a spreadsheet must take it: one it would run as a formula
// ("=1+1", "@SUM(…)", a name typed or imported so) behind an apostrophe,
// which spreadsheets take as a text mark; a number, and any other text,
// as it is.
QString asSpreadsheetText(const QString &text, bool isNumber);

} // namespace output

#pragma once

#include "evaluation/report.h"
#include "store/findingwords.h"
#include "store/growthlines.h"
#include "store/meta.h"

#include <QHash>
#include <QList>
#include <QString>

// The notice to parents (体检结果告知书): per child the measures of the
// check-up, each finding in plain words with what to do, and a place for
// the parent's signature; two to an A4 page.
namespace output {

struct NoticeContext
{
    store::ReportHeading heading;
    QString date; // the check-up's (the cut-off as given)
    QList<store::FindingWords> words;
    // Where the office of a district makes them: each child's own
    // kindergarten's heading, by the child's 编号 (heading stands for the rest).
    QHash<qint64, store::ReportHeading> headingsByChild;
    store::WastingIndex index = store::WastingIndex::BmiForAge; // what 消瘦, 超重 and 肥胖 are judged by
};

// The most notices one PDF holds.
inline constexpr int kMostNotices = 5000;

// A child's notice as rich text (for the page and for tests).
QString noticeHtml(const evaluation::FollowUp &child, const NoticeContext &context);

// The notices as a PDF at path (replaced only once complete), two to an A4
// page with a line to cut along. Throws for none, or more than kMostNotices.
// Needs a GUI application (fonts).
void writeNoticesPdf(const QList<evaluation::FollowUp> &children, const NoticeContext &context, const QString &path);

} // namespace output

#pragma once

#include <QList>

#include "cutoff.h"

#include <QString>
#include <functional>

namespace store {
class RecordSet;
}

namespace evaluation {

// What a run did: children graded, and children passed over and why.
struct RunSummary
{
    int graded = 0;     // both grades written
    int otherSex = 0;   // sex neither "男" nor "女": grades untouched
    int unmeasured = 0; // weight or height missing: that grade left empty
    // Changed by another writer while the run went on (on a server): their
    // grades left as they were, for the next run.
    QList<qint64> changedMeanwhile;
    // Children that could not be graded (a birth month that does not read,
    // an age the standard does not cover, a weight that is no number, a norm
    // row in error): their grades cleared. The first kListedUngraded of them
    // named, each with why ("编号 3，大三班，丙：标准表 gz 只到 6 岁 11 个月，…").
    int ungraded = 0;
    QStringList ungradedWhy;
    static constexpr int kListedUngraded = 200;
    // Whether every child shown was graded, or passed over as the rules say.
    bool whole() const { return ungraded == 0; }
};

// The line that tells the user what a run did.
QString summaryText(const RunSummary &summary);
// The children a run could not grade, a line each, and how many more there
// are; empty for a whole run.
QStringList ungradedText(const RunSummary &summary);

// The evaluation run: for every child the children view shows, from its first
// row to its last, in the view's filter and sort, the age at the cut-off date
// picks the norm row of the child's sex, and the weight and height grades are
// written into the row. A child whose sex is neither "男" nor "女" is passed
// over; a missing weight or height is no measure, and its grade is left empty.
//
// The cut-off text is checked before anything else. The norm tables are read
// once per run through lookup (which is left open on the last table read).
// The rows are read and saved inside one transaction, committed at the end
// or at a failure. A child that cannot be graded stops nothing: its grades
// are cleared and it is named in the summary, and the run goes on with the
// children after it. A failure of the run itself (a norm table missing, a
// save refused) stops it and is thrown as store::Error: the rows before it
// stay graded and saved, later rows are untouched. The run ends with the
// view on its last row.
// progress, if given, is called now and then with the rows done and the rows in all.
//
// A forward-only view in the table's order without progress (the command
// line's) is graded in one pass of the engine, a statement that computes
// each row's grades as it writes them; the view then stays on its first row.
// Should anything stop that pass, nothing of it is kept and the run goes row
// by row as above, which names the failure exactly as it would.
RunSummary evaluateChildren(store::RecordSet &children, store::RecordSet &lookup, const Cutoff &cutoff,
                            const std::function<void(int done, int total)> &progress = {});

// The notice shown when no cut-off date was given and today is used instead.
QString noCutoffNotice();

} // namespace evaluation

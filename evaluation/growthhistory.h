#pragma once

#include "cutoff.h"

#include "rules.h"

#include <QList>
#include <QString>

#include <optional>

namespace store {
class Database;
}

namespace evaluation {

// A child's measures over time: its kept check-ups and its measures now.
struct GrowthPoint
{
    QString date; // yyyy-MM-dd
    int months = -1;
    std::optional<double> weight, height, bmi;
};

struct GrowthHistory
{
    qint64 id = -1;
    QString name, sex, birth, className;
    QList<GrowthPoint> points; // in date order, today's last
    QStringList notes; // measures left out, and why
    bool girl() const;
};

// The child's kept check-ups, oldest first, then its measures in the
// children table at today (where it has any and they are not kept already
// for today); measures the report would not read are left out and named in
// notes. Throws where there is no such child, or where its sex or birth
// month does not read as the report reads them (texts trimmed).
GrowthHistory growthHistory(store::Database &db, qint64 childId, const Cutoff &today);

} // namespace evaluation

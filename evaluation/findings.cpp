#include "findings.h"

namespace evaluation {

namespace {

const QString kChildHealthClinic = QStringLiteral("儿童保健门诊");

} // namespace

const FindingKind &findingKind(Finding finding)
{
    using D = Degree;
    // Growth: 中度 from −3SD to below −2SD, 重度 below −3SD (the national
    // guidance on children's nutritional diseases). 贫血: 轻度, 中度, 重度
    // by the haemoglobin thresholds; 中度 and worse is to be seen promptly.
    const auto counted = [](const QString &name, const QString &tested = QString()) {
        return std::array<QString, 3>{tested, name, name + QStringLiteral("率")};
    };
    const auto kind = [](const QString &name, D lowest, D serious, const QString &clinic, const std::array<QString, 3> &titles) {
        return FindingKind{name, lowest, serious, clinic, titles[0], titles[1], titles[2]};
    };
    static const std::array<FindingKind, kFindingCount> kinds{{
        kind(QStringLiteral("低体重"), D::Moderate, D::Severe, kChildHealthClinic, counted(QStringLiteral("低体重"))),
        kind(QStringLiteral("生长迟缓"), D::Moderate, D::Severe, kChildHealthClinic, counted(QStringLiteral("生长迟缓"))),
        kind(QStringLiteral("消瘦"), D::Moderate, D::Severe, kChildHealthClinic, counted(QStringLiteral("消瘦"))),
        // Overweight is met with advice on food and play, not a visit.
        kind(QStringLiteral("超重"), D::None, D::None, QString(), counted(QStringLiteral("超重"))),
        kind(QStringLiteral("肥胖"), D::None, D::None, kChildHealthClinic, counted(QStringLiteral("肥胖"))),
        kind(QStringLiteral("贫血"), D::Mild, D::Moderate, kChildHealthClinic, counted(QStringLiteral("贫血"), QStringLiteral("血检人数"))),
        kind(QStringLiteral("视力低常"), D::None, D::None, QStringLiteral("眼科"),
             counted(QStringLiteral("视力低常"), QStringLiteral("视力检查人数"))),
        kind(QStringLiteral("龋齿"), D::None, D::None, QStringLiteral("口腔科"),
             {QStringLiteral("龋齿检查人数"), QStringLiteral("龋齿人数"), QStringLiteral("患龋率")}),
        kind(QStringLiteral("听力未通过"), D::None, D::None, QStringLiteral("耳鼻喉科"),
             counted(QStringLiteral("听力未通过"), QStringLiteral("听力筛查人数"))),
    }};
    return kinds[size_t(finding)];
}

QString findingName(int finding)
{
    return findingKind(finding).name;
}

bool hasDegrees(int finding)
{
    return findingKind(finding).lowest != Degree::None;
}

QString degreeName(Degree degree)
{
    switch (degree) {
    case Degree::Mild:
        return QStringLiteral("轻度");
    case Degree::Moderate:
        return QStringLiteral("中度");
    case Degree::Severe:
        return QStringLiteral("重度");
    case Degree::None:
        break;
    }
    return QString();
}

QString findingTitle(int finding, Degree degree)
{
    const QString name = findingName(finding);
    return hasDegrees(finding) && degree != Degree::None ? QStringLiteral("%1（%2）").arg(name, degreeName(degree)) : name;
}

bool isSerious(int finding, Degree degree)
{
    const Degree from = findingKind(finding).serious;
    return from != Degree::None && degree >= from;
}

QString seriousTitle(int finding)
{
    const FindingKind &kind = findingKind(finding);
    const QString degrees = kind.serious == Degree::Moderate ? QStringLiteral("中重度") : degreeName(kind.serious);
    return QStringLiteral("其中") + degrees + kind.name;
}

Visit visitFor(int finding, Degree degree)
{
    if (findingKind(finding).clinic.isEmpty())
        return Visit::None;
    return isSerious(finding, degree) ? Visit::Promptly : Visit::WithinAMonth;
}

Visit visitFor(Change change)
{
    return changeKind(change).clinic.isEmpty() ? Visit::None : Visit::WithinAMonth;
}

const std::array<ChangeKind, 4> &changeKinds()
{
    static const std::array<ChangeKind, 4> kinds{{
        {QStringLiteral("体重下降"), kChildHealthClinic},
        {QStringLiteral("体重不增"), kChildHealthClinic},
        {QStringLiteral("身高下降"), QString()},
        {QStringLiteral("身高不增"), kChildHealthClinic},
    }};
    return kinds;
}

} // namespace evaluation

#include "notice.h"

#include "report.h"
#include "store/base/error.h"
#include "store/base/values.h"
#include "store/base/files.h"
#include "store/base/schema.h"

#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace output {

namespace ev = evaluation;
namespace s = store::schema;

namespace {

QString esc(const QString &text)
{
    return text.toHtmlEscaped();
}

// A value as the notice shows it (with its unit), or a dash where it was not taken.
QString shown(const QVariant &value, const QString &unit = {})
{
    const QString text = store::displayText(value).trimmed();
    return text.isEmpty() ? QStringLiteral("—") : esc(text) + unit;
}

// What a notice calls the item a children column holds.
QString noticeItem(const QString &column)
{
    return column == s::kHaemoglobin ? QStringLiteral("血红蛋白")
           : column == s::kVisionLeft || column == s::kVisionRight ? QStringLiteral("视力")
                                                                   : column;
}

QString measure(const QString &label, const QVariant &value, const QString &unit = {})
{
    return QStringLiteral("%1 <b>%2</b>").arg(label, shown(value, unit));
}

// A finding of a child as the notice names it: its title, the key of the
// words kept for it (the base name: 低体重 for 低体重（重度）), the clinic it
// sends the child to (none for a finding met with advice) and how soon.
struct NamedFinding
{
    QString title, key, clinic;
    ev::Visit visit = ev::Visit::None;
};

QList<NamedFinding> findingsOf(const ev::FollowUp &child)
{
    QList<NamedFinding> found;
    const ev::Classification &r = child.result;
    for (int f = 0; f < ev::kFindingCount; ++f) {
        if (r.found[size_t(f)]) {
            const ev::Degree degree = r.degree[size_t(f)];
            found.append({ev::findingTitle(f, degree), ev::findingName(f), ev::findingKind(f).clinic, ev::visitFor(f, degree)});
        }
    }
    const std::pair<ev::Change, bool> changes[] = {
        {ev::Change::WeightFell, child.weightFell}, {ev::Change::WeightStill, child.weightStill}, {ev::Change::HeightFell, child.heightFell},
        {ev::Change::HeightStill, child.heightStill}};
    for (const auto &[change, happened] : changes) {
        const ev::ChangeKind &kind = ev::changeKind(change);
        if (happened)
            found.append({kind.name, kind.name, kind.clinic, ev::visitFor(change)});
    }
    return found;
}

// The one line of visits a notice asks for: the clinics to go to promptly,
// then those within a month, each with the findings that send the child
// there ("请尽快带孩子到儿童保健门诊（低体重（重度）、生长迟缓（中度））就诊。").
// A clinic is named once, as soon as its most pressing finding asks. Empty
// where no finding calls for a visit.
QString visitsLine(const QList<NamedFinding> &found)
{
    QStringList clinics;
    QHash<QString, QStringList> reasons;
    QHash<QString, ev::Visit> soonest;
    for (const NamedFinding &f : found) {
        if (f.visit == ev::Visit::None)
            continue;
        if (!reasons.contains(f.clinic))
            clinics << f.clinic;
        reasons[f.clinic] << f.title;
        soonest[f.clinic] = std::max(soonest.value(f.clinic, ev::Visit::None), f.visit);
    }
    QString line;
    const std::pair<ev::Visit, QString> visits[] = {{ev::Visit::Promptly, QStringLiteral("请尽快带孩子到%1就诊。")},
                                                    {ev::Visit::WithinAMonth, QStringLiteral("请于一个月内带孩子到%1就诊。")}};
    for (const auto &[visit, sentence] : visits) {
        QStringList named;
        for (const QString &clinic : clinics) {
            if (soonest.value(clinic) == visit)
                named << QStringLiteral("%1（%2）").arg(clinic, reasons.value(clinic).join(QStringLiteral("、")));
        }
        if (!named.isEmpty())
            line += sentence.arg(named.join(QStringLiteral("、")));
    }
    return line;
}

} // namespace

QString noticeHtml(const ev::FollowUp &child, const NoticeContext &context)
{
    QHash<QString, store::FindingWords> words;
    for (const store::FindingWords &w : context.words)
        words.insert(w.finding, w);
    const auto said = [&](const QString &key) {
        const store::FindingWords w = words.value(key);
        QString meaning = w.meaning;
        const QString &interval = key == ev::changeKind(ev::Change::HeightStill).name ? child.heightStillFor : child.stillFor;
        meaning.replace(store::kIntervalMark, interval.isEmpty() ? QStringLiteral("一段时间") : interval);
        return esc(meaning) + (w.advice.isEmpty() ? QString() : QStringLiteral("<br/>建议：") + esc(w.advice));
    };
    const ev::Classification &r = child.result;
    const auto own = context.headingsByChild.constFind(child.id);
    const store::ReportHeading &heading = own == context.headingsByChild.constEnd() ? context.heading : *own;
    const QString kindergarten = heading.kindergarten.isEmpty() ? QString() : isolated(heading.kindergarten);
    QString html = QStringLiteral("<h3 align=\"center\">%1儿童体检结果告知书</h3>").arg(esc(kindergarten));
    html += QStringLiteral("<p>尊敬的 <b>%1</b> 小朋友家长：</p>").arg(esc(isolated(child.name)));
    html += QStringLiteral("<p>　　您的孩子于 %1 在园参加了健康检查，结果如下。</p>").arg(esc(context.date));
    html += QStringLiteral("<p>班级 <b>%1</b>　性别 <b>%2</b>　出生年月 <b>%3</b>　月龄 <b>%4</b></p>")
                .arg(esc(isolated(child.className)), esc(child.sex), esc(child.birth),
                     r.months >= 0 ? QString::number(r.months) : QStringLiteral("—"));
    // A value that cannot be right is not printed for parents: it is taken again.
    const auto taken = [&r](const QString &column, const QVariant &value, const QString &unit = {}) {
        return r.remeasure.contains(column) ? QStringLiteral("待复测") : shown(value, unit);
    };
    html += QStringLiteral("<p>体重 <b>%1</b>　身高 <b>%2</b>　%3　血红蛋白 <b>%4</b>　视力 左 <b>%5</b> 右 <b>%6</b>　龋齿 <b>%7</b>　听力筛查 <b>%8</b></p>")
                .arg(taken(s::kWeight, child.weight, QStringLiteral(" kg")), taken(s::kHeight, child.height, QStringLiteral(" cm")),
                     measure(QStringLiteral("BMI"), r.bmi ? QVariant(QString::number(*r.bmi, 'f', 2)) : QVariant()),
                     taken(s::kHaemoglobin, child.haemoglobin, QStringLiteral(" g/L")), taken(s::kVisionLeft, child.visionLeft),
                     taken(s::kVisionRight, child.visionRight),
                     child.check.decayedTeeth ? QStringLiteral("%1 颗").arg(*child.check.decayedTeeth) : QStringLiteral("—"),
                     shown(child.check.hearing));
    // The items of the check-up not taken: "all in the normal range" is
    // said only where every item was taken.
    QStringList notTaken;
    const std::pair<QString, bool> items[] = {
        {QStringLiteral("体重"), !store::isBlank(child.weight)},
        {QStringLiteral("身高"), !store::isBlank(child.height)},
        {QStringLiteral("血红蛋白"), !store::isBlank(child.haemoglobin)},
        {QStringLiteral("视力"), !store::isBlank(child.visionLeft) || !store::isBlank(child.visionRight)},
        {QStringLiteral("龋齿"), child.check.decayedTeeth.has_value()},
        {QStringLiteral("听力筛查"), !child.check.hearing.trimmed().isEmpty()}};
    for (const auto &[item, wasTaken] : items) {
        if (!wasTaken)
            notTaken << item;
    }
    const QList<NamedFinding> found = findingsOf(child);
    const bool allJudged = r.assessed && r.faults.isEmpty() && r.unjudged.isEmpty();
    if (found.isEmpty() && allJudged && notTaken.isEmpty()) {
        html += QStringLiteral("<p><b>结果：未见异常。</b>%1</p>").arg(said(store::kNoFindingWords));
    } else if (found.isEmpty() && allJudged) {
        html += QStringLiteral("<p><b>结果：已检查的项目未见异常。</b></p>");
    } else {
        html += QStringLiteral("<p><b>结果：</b></p><ul>");
        for (const NamedFinding &f : found)
            html += QStringLiteral("<li><b>%1</b>：%2</li>").arg(esc(f.title), said(f.key));
        if (!r.assessed)
            html += QStringLiteral("<li>这次没能评估孩子的生长发育（%1），请与保健医生联系。</li>").arg(esc(r.reason));
        QStringList remeasured;
        for (const QString &column : r.remeasure) {
            const QString item = noticeItem(column);
            if (!remeasured.contains(item))
                remeasured << item;
        }
        if (!remeasured.isEmpty())
            html += QStringLiteral("<li>%1这次的测量值有误，没有评估，保健医生会重新测量。</li>").arg(remeasured.join(QStringLiteral("、")));
        for (const QString &why : r.unjudged)
            html += QStringLiteral("<li>%1，请与保健医生联系。</li>").arg(esc(why));
        html += QStringLiteral("</ul>");
    }
    if (!notTaken.isEmpty())
        html += QStringLiteral("<p>这次没有检查：%1。</p>").arg(notTaken.join(QStringLiteral("、")));
    if (const QString visits = visitsLine(found); !visits.isEmpty())
        html += QStringLiteral("<p><b>%1%2</b></p>").arg(esc(visits), esc(words.value(store::kReferralWords).advice));
    html += QStringLiteral("<p>注：消瘦、超重、肥胖按%1判定。</p>").arg(store::wastingIndexName(context.index));
    const QString examinedBy = heading.examinedBy.isEmpty() ? QStringLiteral("__________") : esc(isolated(heading.examinedBy));
    html += QStringLiteral("<p align=\"right\">体检单位（医生）：%1　　%2</p>").arg(examinedBy, esc(context.date));
    html += QStringLiteral("<p>家长已知晓以上结果。家长签字：______________　　日期：______年____月____日</p>");
    return html;
}

void writeNoticesPdf(const QList<ev::FollowUp> &children, const NoticeContext &context, const QString &path)
{
    if (children.isEmpty())
        throw store::Error(QStringLiteral("没有要写告知书的儿童"));
    if (children.size() > kMostNotices)
        throw store::Error(QStringLiteral("告知书有 %1 份，一个 PDF 最多 %2 份：请按班级筛选后再输出").arg(children.size()).arg(kMostNotices));
    const QFont font = paperFont(10);
    store::PartFile partial(path);
    {
        QPdfWriter writer(partial.path());
        writer.setTitle(QStringLiteral("儿童体检结果告知书（%1）").arg(context.date));
        writer.setCreator(QStringLiteral("Tavrisk"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 12, 15, 12), QPageLayout::Millimeter));
        QPainter painter(&writer);
        const QRectF page = writer.pageLayout().paintRectPixels(writer.resolution());
        const qreal half = page.height() / 2;
        for (qsizetype i = 0; i < children.size(); ++i) {
            const bool lower = i % 2 == 1;
            if (i > 0 && !lower)
                writer.newPage();
            QTextDocument document;
            // Laid out in the writer's own pixels, so that its size is the
            // size on paper.
            document.documentLayout()->setPaintDevice(&writer);
            document.setDefaultFont(font);
            document.setDocumentMargin(0);
            document.setHtml(noticeHtml(children.at(i), context));
            const qreal millimetre = writer.resolution() / 25.4;
            const qreal room = half - 4 * millimetre;
            // A notice longer than its half page is laid out wider and made
            // smaller, until it fits.
            qreal scale = 1;
            for (int tries = 0; tries < 8; ++tries) {
                document.setTextWidth(page.width() / scale);
                const qreal height = document.size().height() * scale;
                if (height <= room)
                    break;
                scale *= std::max<qreal>(0.5, std::sqrt(room / height));
            }
            painter.save();
            painter.translate(0, lower ? half + 4 * millimetre : 0);
            painter.scale(scale, scale);
            document.drawContents(&painter, QRectF(0, 0, page.width() / scale, room / scale));
            painter.restore();
            if (!lower && i + 1 < children.size()) {
                QPen pen(Qt::gray);
                pen.setStyle(Qt::DashLine);
                pen.setWidthF(writer.resolution() / 144.0);
                painter.setPen(pen);
                painter.drawLine(QPointF(0, half), QPointF(page.width(), half));
            }
        }
    }
    checkPdfComplete(partial.path(), path);
    partial.putInPlace(true);
}

} // namespace output

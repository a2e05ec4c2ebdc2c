#include "findingwords.h"

#include "database.h"
#include "store/base/error.h"
#include "store/base/schema.h"
#include "schemacheck.h"

#include <QHash>

namespace store {

namespace {

// What a notice closes with after the visits its findings call for; before
// the visits were named by finding, it named them itself.
const QString kReferralAdvice = QStringLiteral("就诊后请把结果告诉幼儿园的保健医生。");
const QString kFormerReferralAdvice = QStringLiteral("请于一个月内带孩子到儿童保健门诊复查，并将结果告诉幼儿园的保健医生。");
// 体重不增's meaning, before the notice named the interval.
const QString kStillWeight = QStringLiteral("体重不增");
const QString kStillMeaning = QStringLiteral("孩子的体重%1没有增加。").arg(kIntervalMark);
const QString kFormerStillMeaning = QStringLiteral("孩子的体重两个多月没有增加。");

} // namespace

const QList<FindingWords> &defaultFindingWords()
{
    static const QList<FindingWords> words{
        {QStringLiteral("低体重"), QStringLiteral("孩子的体重低于同年龄、同性别儿童的正常范围。"),
         QStringLiteral("请保证孩子按时吃饭、饮食均衡，适当多吃奶、蛋、鱼、肉；请带孩子到儿童保健门诊查找原因。")},
        {QStringLiteral("生长迟缓"), QStringLiteral("孩子的身高低于同年龄、同性别儿童的正常范围。"),
         QStringLiteral("请保证孩子睡眠充足、营养均衡、多到户外活动；请带孩子到儿童保健门诊检查生长情况。")},
        {QStringLiteral("消瘦"), QStringLiteral("孩子的体重相对身高偏轻。"),
         QStringLiteral("请留意孩子的饭量和营养搭配；近期如有腹泻、发热等疾病，请及时就医。")},
        {QStringLiteral("超重"), QStringLiteral("孩子的体重相对身高偏重。"),
         QStringLiteral("请少给孩子吃甜食、油炸食品和含糖饮料，每天保证一小时以上的户外活动。")},
        {QStringLiteral("肥胖"), QStringLiteral("孩子的体重相对身高明显偏重。"),
         QStringLiteral("请控制零食和含糖饮料、增加活动；请带孩子到儿童保健门诊接受体重管理指导。")},
        {QStringLiteral("贫血"), QStringLiteral("孩子的血红蛋白低于正常值。"),
         QStringLiteral("请多给孩子吃含铁丰富的食物（瘦肉、动物肝脏、动物血等），并遵医嘱复查血红蛋白。")},
        {QStringLiteral("视力低常"), QStringLiteral("孩子的视力低于同年龄儿童的正常范围，或两眼视力相差较多。"),
         QStringLiteral("请减少孩子看手机、电视等屏幕的时间，多到户外活动；请带孩子到眼科进一步检查。")},
        {QStringLiteral("龋齿"), QStringLiteral("孩子有龋齿（蛀牙）。"),
         QStringLiteral("请督促孩子早晚刷牙、少吃甜食；请带孩子到口腔科治疗。")},
        {QStringLiteral("听力未通过"), QStringLiteral("孩子的听力筛查没有通过。"),
         QStringLiteral("请带孩子到耳鼻喉科或听力门诊进一步检查。")},
        {QStringLiteral("体重下降"), QStringLiteral("孩子的体重比上次体检时轻了。"),
         QStringLiteral("请留意孩子近期的饮食和健康情况，必要时就医。")},
        {kStillWeight, kStillMeaning,
         QStringLiteral("请留意孩子的饮食和睡眠；请带孩子到儿童保健门诊检查。")},
        {QStringLiteral("身高下降"), QStringLiteral("这次量得的身高比上次低，多半是测量的误差。"),
         QStringLiteral("保健医生会在下次体检时复测。")},
        {QStringLiteral("身高不增"), QStringLiteral("孩子的身高%1没有增长。").arg(kIntervalMark),
         QStringLiteral("请保证孩子的睡眠和营养；请带孩子到儿童保健门诊检查。")},
        {kReferralWords, QStringLiteral("孩子需要复查。"), kReferralAdvice},
        {kNoFindingWords, QStringLiteral("孩子这次体检的各项结果都在正常范围内。"),
         QStringLiteral("请继续保持良好的饮食和作息习惯。")},
    };
    return words;
}

namespace {

const QStringList kColumns{QStringLiteral("finding"), QStringLiteral("meaning"), QStringLiteral("advice")};

} // namespace

QList<FindingWords> readFindingWords(Database &db)
{
    QList<FindingWords> words = defaultFindingWords();
    if (!usableTable(db, schema::kFindingWords, 4, kColumns))
        return words;
    QSqlQuery q = db.prepare(QStringLiteral("SELECT finding, meaning, advice FROM %1").arg(schema::kFindingWords));
    db.exec(q);
    QHash<QString, FindingWords> kept;
    QStringList others;
    while (q.next()) {
        const FindingWords w{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
        kept.insert(w.finding, w);
        others << w.finding;
    }
    for (FindingWords &w : words) {
        if (const auto it = kept.constFind(w.finding); it != kept.constEnd())
            w = *it;
        others.removeAll(w.finding);
    }
    // Rows the kindergarten added for a finding the program does not name
    // are kept for the next save, after the program's own.
    for (const QString &finding : others)
        words << kept.value(finding);
    return words;
}

void insertFindingWords(Database &db, const QList<FindingWords> &words)
{
    QSqlQuery insert = db.prepare(QStringLiteral("INSERT INTO %1 (finding, meaning, advice) VALUES (?, ?, ?)").arg(schema::kFindingWords));
    for (const FindingWords &w : words) {
        if (w.finding.trimmed().isEmpty() || (w.meaning.trimmed().isEmpty() && w.advice.trimmed().isEmpty()))
            throw Error(QStringLiteral("告知书用语“%1”没有内容").arg(w.finding));
        insert.bindValue(0, w.finding.trimmed());
        insert.bindValue(1, w.meaning.trimmed());
        insert.bindValue(2, w.advice.trimmed());
        db.exec(insert);
    }
}

void upgradeFindingWords(Database &db)
{
    QSqlQuery update = db.prepare(QStringLiteral("UPDATE %1 SET advice = ? WHERE finding = ? AND advice = ?").arg(schema::kFindingWords));
    update.bindValue(0, kReferralAdvice);
    update.bindValue(1, kReferralWords);
    update.bindValue(2, kFormerReferralAdvice);
    db.exec(update);
    QSqlQuery meaning = db.prepare(QStringLiteral("UPDATE %1 SET meaning = ? WHERE finding = ? AND meaning = ?").arg(schema::kFindingWords));
    meaning.bindValue(0, kStillMeaning);
    meaning.bindValue(1, kStillWeight);
    meaning.bindValue(2, kFormerStillMeaning);
    db.exec(meaning);
}

void saveFindingWords(Database &db, const QList<FindingWords> &words)
{
    Transaction transaction(db);
    if (db.hasTable(schema::kFindingWords))
        db.exec(QStringLiteral("DELETE FROM %1").arg(schema::kFindingWords));
    else
        db.exec(schema::createFindingWords(db.columnTypes()));
    insertFindingWords(db, words);
    transaction.commit();
}

} // namespace store

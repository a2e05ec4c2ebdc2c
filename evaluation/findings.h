#pragma once

#include <QString>

#include <array>
#include <cstdint>

// What each finding of the health check is, in one place: its name, its
// degrees, where a child with it is sent and how soon. The report, the
// papers, the notices and the pages read it from here.
namespace evaluation {

// The findings, in the order the report names them.
enum class Finding { Underweight, Stunted, Wasted, Overweight, Obese, Anaemic, PoorVision, DecayedTeeth, HearingFailed };
inline constexpr int kFindingCount = 9;

// How bad a finding is; None for a finding without degrees.
enum class Degree : std::uint8_t { None, Mild, Moderate, Severe };

// How soon a child is to be seen by a clinic.
enum class Visit { None, WithinAMonth, Promptly };

struct FindingKind
{
    QString name; // 低体重
    // The degrees it is graded in: none; 中度 and 重度 (the growth
    // findings, by −2SD and −3SD); 轻度, 中度 and 重度 (贫血, by its thresholds).
    Degree lowest = Degree::None;
    // From which degree on it is counted in the class table's own column
    // ("其中重度低体重", "其中中重度贫血") and asks for a prompt visit;
    // None where it never does.
    Degree serious = Degree::None;
    QString clinic; // where it is referred; empty: no visit, only advice
    // The report's columns: the children checked for it where they are its
    // own count (血检人数; empty: those examined in all), those found, their rate.
    QString testedTitle, countTitle, rateTitle;
};

const FindingKind &findingKind(Finding finding);
inline const FindingKind &findingKind(int finding) { return findingKind(Finding(finding)); }

// 低体重, 生长迟缓, 消瘦, 超重, 肥胖, 贫血, 视力低常, 龋齿, 听力未通过.
QString findingName(int finding);
// Whether a finding is graded in degrees.
bool hasDegrees(int finding);
// 轻度, 中度, 重度; empty for None.
QString degreeName(Degree degree);
// The finding as a child's result names it: "低体重（重度）", "贫血（轻度）", "龋齿".
QString findingTitle(int finding, Degree degree);
// Whether a finding of that degree counts in the class table's column of
// the serious ones.
bool isSerious(int finding, Degree degree);
// The title of that column: "其中重度低体重", "其中中重度贫血".
QString seriousTitle(int finding);
// How soon a child with the finding in that degree is to be seen.
Visit visitFor(int finding, Degree degree);

// The changes since the last check-up a notice names, with where they are
// seen: 体重下降, 体重不增 and 身高不增 (over six months or more) at the
// child-health clinic; 身高下降, most likely a slip of the tape, is measured
// again at the next check-up.
struct ChangeKind
{
    QString name;
    QString clinic; // empty: no visit
};
const std::array<ChangeKind, 4> &changeKinds();
enum class Change { WeightFell, WeightStill, HeightFell, HeightStill };
inline const ChangeKind &changeKind(Change change) { return changeKinds()[size_t(change)]; }
// Within a month where the change sends the child to a clinic, else none.
Visit visitFor(Change change);

} // namespace evaluation

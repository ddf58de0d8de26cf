#pragma once
// How the case report and the saved graph print a record's values: numbers as
// stored, limits at the grid bounds, p of a test, stage ranges, the summary
// sentence and the legend of the curves.

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>

#include <vector>

namespace vetra
{

struct TPlotLegendEntry;
struct TPlotStroke;

namespace ReportText
{

using Record = QHash<QString, QVariant>; // columns by upper-case name

// One decimal ("41.3"); "–" for null.
QString number(const QVariant& v);
// An integer ("4"); "–" for null.
QString integer(const QVariant& v);
// A 95 % limit: "≤ 15" / "≥ 110" at the grid bounds, else as number().
QString limit(const QVariant& v, bool upper);
// p of a test as stored (two decimals); "< 0.001" when vanishing is set.
QString pValue(double storedP, bool vanishing);
// A side's stage range as recorded: "3", "3–4", "–" when unscored (null, 0 or -1).
QString score(const Record& record, const QString& lowColumn, const QString& upperColumn);
// "Estimated age at death 41.3 years (95 % limits 33.0–52.6), corrected for an
// archaeological mortality model." from the record's corrected results.
QString summary(const Record& record);
// A record's name as the report shows it: "(no name)" for an empty one; a
// name longer than MaxShownNameLength characters cut there (never inside a
// character) with "… (N characters)"; isolated from the text around it, so
// that right-to-left text or an override character inside the name never
// turns what follows it around.
inline constexpr int MaxShownNameLength = 400;
QString shownName(const QString& name);
// "2026-12-17 09:14 UTC+01:00"
QString dateTime(const QDateTime& t);
// Which sex/race a parameter column holds: "female", "male", "female, Black", "male, Black".
QString parameterColumnName(int column);
// The legend of the curves drawn (by their colours), for the record's hazard model.
std::vector<TPlotLegendEntry> legend(const Record& record, const std::vector<TPlotStroke>& strokes);

} // namespace ReportText

} // namespace vetra

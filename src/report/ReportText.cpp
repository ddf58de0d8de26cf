/*
 * Formats single record values, a summary sentence and the plot legend for the reports. The value
 * formatters work without shared mutable state and fall back to the same dash, so a missing value
 * looks alike wherever it is printed. The summary is assembled from the limit and number
 * formatters, so its figures follow their rounding and grid-bound rules. The legend alone looks
 * beyond the record: it inspects the strokes already produced for the plot, so these must exist
 * before it is called.
 */
#include "ReportText.h"

#include "GraphCurves.h"
#include "PlotScene.h"
#include "TransitionsAnalyse.h"

#include <QLocale>
#include <QTimeZone>

#include <algorithm>

namespace vetra
{

namespace ReportText
{

namespace
{
// Serves both as the mark for a missing value and as the joiner between two limits in summary(),
// so changing it alters both.
const QString Dash = QStringLiteral("\u2013");

// A hash lookup for a column the record lacks gives an invalid variant, so an absent column and a
// stored null are treated alike.
bool isNull(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}
} // namespace

QString number(const QVariant& v)
{
    return isNull(v) ? Dash : QString::number(v.toDouble(), 'f', 1);
}

QString integer(const QVariant& v)
{
    return isNull(v) ? Dash : QString::number(v.toLongLong());
}

QString limit(const QVariant& v, bool upper)
{
    if (isNull(v))
        return Dash;
    const double x = v.toDouble();
    // Each side is tested against its own bound only: a lower limit that has reached MaxAge still
    // prints as a plain number with one decimal.
    if (!upper && x <= MinAge)
        return QStringLiteral("\u2264 %1").arg(MinAge);
    if (upper && x >= MaxAge)
        return QStringLiteral("\u2265 %1").arg(MaxAge);
    return number(v);
}

QString pValue(double storedP, bool vanishing)
{
    // A negative value means there is no p to show. It is tested first, so the dash wins even when
    // vanishing is set.
    if (storedP < 0)
        return Dash;
    if (vanishing)
        return QStringLiteral("< 0.001");
    return QString::number(storedP, 'f', 2);
}

QString score(const Record& record, const QString& lowColumn, const QString& upperColumn)
{
    const QVariant lowV = record.value(lowColumn), upperV = record.value(upperColumn);
    // Null becomes 0 here, so the tests below need to handle just one code for "no stage".
    const int low = isNull(lowV) ? 0 : lowV.toInt();
    const int upper = isNull(upperV) ? 0 : upperV.toInt();
    // As the analysis reads a side: -1 on either end or no low stage is unscored,
    // no upper stage is the low stage alone.
    if (low == 0 || low == -1 || upper == -1)
        return Dash;
    // Stages 3 and 0 print "3", as do 3 and 3; 3 and 4 print "3–4"; 0 and 4 were already turned
    // into a dash above.
    if (upper == 0 || upper == low)
        return QString::number(low);
    return QStringLiteral("%1\u2013%2").arg(low).arg(upper);
}

QString summary(const Record& record)
{
    const QVariant age = record.value("RES_ALLCOR_MAX_LIKELIHOOD");
    // Only a missing age stops the sentence. A missing limit is still printed, as a dash in its
    // place.
    if (isNull(age))
        return QStringLiteral("No estimate is stored in this record.");
    const QVariant low = record.value("RES_ALLCOR_LOW95P_CONF");
    const QVariant high = record.value("RES_ALLCOR_UPPER95P_CONF");
    const QString lowText = limit(low, false), highText = limit(high, true);
    // A limit at a grid bound reads "≤ 15 to 52.6", not "≤ 15–52.6".
    const bool open = lowText.startsWith(QChar(0x2264)) || highText.startsWith(QChar(0x2265));
    const QString limits = lowText + (open ? QStringLiteral(" to ") : Dash) + highText;
    // Trimmed and lower-cased for the comparison only; the fallback quotes the name as stored. The
    // key is spelled "archeological" and the printed word "archaeological": changing the key to
    // match would send those records to the fallback.
    const QString hazard = record.value("HAZARDFUNC").toString().trimmed().toLower();
    QString model;
    if (hazard == QLatin1String("archeological"))
        model = QStringLiteral("an archaeological mortality model");
    else if (hazard == QLatin1String("forensic"))
        model = QStringLiteral("a forensic mortality model");
    else
        model = QStringLiteral("the mortality model \u201c%1\u201d")
                    .arg(record.value("HAZARDFUNC").toString());
    // One arg() call fills all three places at once, so a "%1" inside a stored model name is not
    // taken for a placeholder.
    return QStringLiteral("Estimated age at death %1 years (95 % limits %2), corrected for %3.")
        .arg(number(age), limits, model);
}

QString shownName(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("(no name)");
    QString shown = name;
    // Counts code points, not UTF-16 units, so an emoji outside the basic plane counts as one
    // character.
    const qsizetype length = name.toUcs4().size();
    if (length > MaxShownNameLength) {
        qsizetype cut = 0;
        // n counts characters while cut counts UTF-16 units, a surrogate pair advancing it by 2. A
        // name of 401 such emoji (802 units) is cut at unit 800 and ends in "… (401 characters)".
        for (int n = 0; n < MaxShownNameLength; ++n)
            cut += name.at(cut).isHighSurrogate() && cut + 1 < name.size() ? 2 : 1;
        shown = name.left(cut) + QStringLiteral("\u2026 (%1 characters)")
                                     .arg(QLocale(QLocale::English).toString(length));
    }
    // First strong isolate ... pop directional isolate.
    return QChar(0x2068) + shown + QChar(0x2069);
}

QString dateTime(const QDateTime& t)
{
    // The offset name already starts with "UTC", which is removed because " UTC" has just been
    // written: "UTC+01:00" adds only "+01:00". A zero offset adds nothing.
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral(" UTC") +
           (t.offsetFromUtc() == 0
                ? QString()
                : t.timeZone().displayName(t, QTimeZone::OffsetName).remove(QStringLiteral("UTC")));
}

QString parameterColumnName(int column)
{
    switch (column) {
    case 1:
        return QStringLiteral("female");
    case 2:
        return QStringLiteral("male");
    case 3:
        return QStringLiteral("female, Black");
    case 4:
        return QStringLiteral("male, Black");
    default:
        return QStringLiteral("column %1").arg(column);
    }
}

std::vector<TPlotLegendEntry> legend(const Record& record, const std::vector<TPlotStroke>& strokes)
{
    using namespace GraphCurves;
    const auto& styles = curveStyles();
    // A curve counts as drawn when a stroke has its colour, its pen style and more than two
    // points; a two-point straight line in the same style does not bring in an entry.
    const auto drawn = [&](CurveRole role) {
        const QRgb rgb = styles[role].colour.rgb();
        return std::any_of(strokes.begin(), strokes.end(), [&](const TPlotStroke& s) {
            return s.Color == rgb && s.PenStyle == styles[role].pen && s.Points.size() > 2;
        });
    };
    const auto entry = [&](CurveRole role, const QString& text) {
        return TPlotLegendEntry{text, styles[role].colour, styles[role].pen,
                                static_cast<qreal>(styles[role].width)};
    };
    std::vector<TPlotLegendEntry> out;
    if (drawn(Pub))
        out.push_back(entry(Pub, QStringLiteral("Pubic symphysis")));
    if (drawn(Aur))
        out.push_back(entry(Aur, QStringLiteral("Auricular surface")));
    if (drawn(Cra))
        out.push_back(entry(Cra, QStringLiteral("Cranial sutures")));
    // From here on the entries are added whatever strokes were passed; only the three
    // single-complex curves above depend on them.
    out.push_back(entry(All, QStringLiteral("All data")));
    const QString hazard = record.value("HAZARDFUNC").toString().trimmed();
    out.push_back(entry(AllCor, hazard.isEmpty()
                                    ? QStringLiteral("Corrected")
                                    : QStringLiteral("Corrected (%1)").arg(hazard.toLower())));
    out.push_back(entry(All95, QStringLiteral("95 % level, all data")));
    out.push_back(entry(AllCor95, QStringLiteral("95 % level, corrected")));
    out.push_back(entry(Level95, QStringLiteral("95 % level, single complex")));
    return out;
}

} // namespace ReportText

} // namespace vetra

// How the report prints stored values: limits at the grid bounds, tests that
// were not made, stage ranges as recorded, the summary sentence.

#include "ReportText.h"

#include <gtest/gtest.h>

using namespace vetra;

namespace
{

struct ScoreCase {
    const char* name;
    QVariant low;
    QVariant upper;
    const char* shown;
};

void PrintTo(const ScoreCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScoreText : public ::testing::TestWithParam<ScoreCase>
{
};

TEST_P(ScoreText, AsRecorded)
{
    const ScoreCase& c = GetParam();
    const ReportText::Record record{{"L", c.low}, {"U", c.upper}};
    EXPECT_EQ(ReportText::score(record, "L", "U").toStdString(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScoreText,
    ::testing::Values(ScoreCase{"Unscored", QVariant(), QVariant(), "\u2013"},
                      ScoreCase{"LowOnly", 3, QVariant(), "3"},
                      ScoreCase{"UpperZeroIsTheLowStage", 3, 0, "3"},
                      ScoreCase{"SameStageTwice", 4, 4, "4"}, ScoreCase{"Range", 3, 4, "3\u20134"},
                      ScoreCase{"RangeAsTypedEvenReversed", 4, 2, "4\u20132"},
                      ScoreCase{"MissingValueCodeLow", -1, QVariant(), "\u2013"},
                      ScoreCase{"MissingValueCodeUpper", 3, -1, "\u2013"},
                      ScoreCase{"UpperWithoutLow", QVariant(), 4, "\u2013"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReportValues, LimitsAtTheGridBoundsAndTestsNotMade)
{
    using namespace ReportText;
    EXPECT_EQ(limit(15.0, false).toStdString(), "\u2264 15");
    EXPECT_EQ(limit(110.0, true).toStdString(), "\u2265 110");
    EXPECT_EQ(limit(33.04, false).toStdString(), "33.0");
    EXPECT_EQ(limit(109.9, true).toStdString(), "109.9");
    EXPECT_EQ(limit(QVariant(), true).toStdString(), "\u2013");
    EXPECT_EQ(number(QVariant()).toStdString(), "\u2013");
    EXPECT_EQ(integer(10).toStdString(), "10");
    EXPECT_EQ(pValue(-1, false).toStdString(), "\u2013");
    EXPECT_EQ(pValue(0, true).toStdString(), "< 0.001");
    EXPECT_EQ(pValue(0.29, false).toStdString(), "0.29");
    EXPECT_EQ(pValue(0, false).toStdString(), "0.00");
}

TEST(ReportValues, SummarySentence)
{
    ReportText::Record r{{"RES_ALLCOR_MAX_LIKELIHOOD", 41.3},
                         {"RES_ALLCOR_LOW95P_CONF", 33.0},
                         {"RES_ALLCOR_UPPER95P_CONF", 52.6},
                         {"HAZARDFUNC", "Archeological"}};
    EXPECT_EQ(ReportText::summary(r).toStdString(),
              "Estimated age at death 41.3 years (95 % limits 33.0\u201352.6), corrected for an "
              "archaeological mortality model.");
    r["HAZARDFUNC"] = "forensic";
    r["RES_ALLCOR_MAX_LIKELIHOOD"] = 18.2;
    r["RES_ALLCOR_LOW95P_CONF"] = 15.0;
    r["RES_ALLCOR_UPPER95P_CONF"] = 30.2;
    EXPECT_EQ(ReportText::summary(r).toStdString(),
              "Estimated age at death 18.2 years (95 % limits \u2264 15 to 30.2), corrected for a "
              "forensic mortality model.");
    r.remove("RES_ALLCOR_MAX_LIKELIHOOD");
    EXPECT_EQ(ReportText::summary(r).toStdString(), "No estimate is stored in this record.");
}

TEST(ReportValues, ShownNameIsIsolatedAndCutWithItsLength)
{
    const QChar fsi(0x2068), pdi(0x2069);
    EXPECT_EQ(ReportText::shownName(QString()), QStringLiteral("(no name)"));
    EXPECT_EQ(ReportText::shownName("Grave 7"), fsi + QStringLiteral("Grave 7") + pdi);
    const QString rtl = QStringLiteral("\u202eevil");
    EXPECT_EQ(ReportText::shownName(rtl), fsi + rtl + pdi);
    const QString exact(ReportText::MaxShownNameLength, QLatin1Char('a'));
    EXPECT_EQ(ReportText::shownName(exact), fsi + exact + pdi);
    // Characters, not UTF-16 units: a cut never splits a surrogate pair.
    QString emoji;
    for (int i = 0; i < ReportText::MaxShownNameLength + 1; ++i)
        emoji += QString::fromUcs4(U"\U0001F480");
    const QString shown = ReportText::shownName(emoji);
    EXPECT_EQ(shown, fsi + emoji.left(2 * ReportText::MaxShownNameLength) +
                         QStringLiteral("\u2026 (401 characters)") + pdi);
}

} // namespace

// Posting a record's stored results: every result column written as the value
// holds it in one post, counts stored as integers, a second post of the same
// value changing nothing, no value clearing them, and a complex the table has
// no columns for refused before anything is written. The rounding is the
// value's own test.

#include "EngineErrors.h"
#include "ResultWriter.h"
#include "SkeletonColumns.h"
#include "SkeletonTable.h"
#include "StoreTestSupport.h"

#include <gmock/gmock.h>

#include <map>
#include <string>

namespace vetra
{

using ::testing::HasSubstr;

namespace
{

TTAComplex complexOf(const std::string& name, double mla, double low, double high, int df,
                     double chi2, double p)
{
    TTAComplex c;
    c.ComplexName = name;
    c.MLA = mla;
    c.CILow = low;
    c.CIHigh = high;
    c.DF = df;
    c.Consistency = chi2;
    c.PConsistency = p;
    return c;
}

// The shown text of every result column of the current record, null as "".
std::map<std::string, std::string> results(const SkeletonTable& t)
{
    std::map<std::string, std::string> out;
    for (const QString& c : SkeletonColumns::resultColumns())
        out[c.toStdString()] = t.displayText(c).toStdString();
    return out;
}

class WriteResultsTest : public StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        openWithNames(table, {"First", "Second"});
        table.first();
        ds.MLA = 37.25;
        ds.SE = 1.0;
        ds.CILow = 0.0; // open: the grid's ends
        ds.CIHigh = 0.0;
        ds.DF = 3;
        ds.Consistency = 37.75;
        ds.PConsistency = 0.125;
        ds.Hazard_MLA = 37.26;
        ds.Hazard_SE = 1.0;
        ds.Hazard_CILow = 0.0; // corrected limits are stored as computed
        ds.Hazard_CIHigh = -0.5;
        ds.Complexes = {complexOf("SUTURES", 62.15, 0.0, 86.349, 4, 8.25, -1.0),
                        complexOf("PUBIS", 50.75, 40.25, 0.0, 0, 0.0, 0.015)};
    }
    int nonNullResults(int id)
    {
        QStringList terms;
        for (const QString& c : SkeletonColumns::resultColumns())
            terms << QStringLiteral("(%1 IS NOT NULL)").arg(c);
        return sqlValue(path(), QStringLiteral("SELECT %1 FROM TAData WHERE SKELETON_ID = %2")
                                    .arg(terms.join('+'))
                                    .arg(id))
            .toInt();
    }
    SkeletonTable table;
    TTransitionsAnalyseDataSet ds;
};

} // namespace

TEST_F(WriteResultsTest, EveryColumnAsTheValueHoldsItAndTheOtherRecordUntouched)
{
    const StoredResults value = StoreResults(&ds);
    table.writeResults(2, value);
    EXPECT_EQ(table.state(), DataSetState::Browse);
    EXPECT_EQ(table.displayText("SKELETON_NAME").toStdString(), "Second");
    // The value holds the rounding; the store adds nothing to it.
    std::map<std::string, std::string> expected;
    for (const auto& column : value.Columns)
        expected[column.Name] =
            column.Value ? SkeletonTable::formatValue(*column.Value).toStdString() : "";
    EXPECT_EQ(expected.at("RES_ALL_MAX_LIKELIHOOD"), "37.2");
    EXPECT_EQ(expected.at("RES_AUR_CHI2"), "");
    EXPECT_EQ(results(table), expected);
    EXPECT_EQ(nonNullResults(2), 23);
    EXPECT_EQ(nonNullResults(1), 0);
    EXPECT_EQ(
        sqlValue(path(), "SELECT RES_ALL_LOW95P_CONF FROM TAData WHERE SKELETON_ID = 2").toDouble(),
        15.0);
    EXPECT_EQ(sqlValue(path(), "SELECT typeof(RES_CRA_DEGFREE) FROM TAData WHERE SKELETON_ID = 2")
                  .toString(),
              "integer");

    // The same data set again changes nothing.
    const QByteArray before = sqlValue(path(), "SELECT quote(group_concat(quote(RES_ALL_CHI2) || "
                                               "quote(RES_CRA_CHI2_P))) FROM TAData")
                                  .toByteArray();
    table.writeResults(2, StoreResults(&ds));
    EXPECT_EQ(results(table), expected);
    EXPECT_EQ(sqlValue(path(), "SELECT quote(group_concat(quote(RES_ALL_CHI2) || "
                               "quote(RES_CRA_CHI2_P))) FROM TAData")
                  .toByteArray(),
              before);
}

TEST_F(WriteResultsTest, NothingToAnalyseClearsAllResultColumns)
{
    table.writeResults(1, StoreResults(&ds));
    ASSERT_EQ(nonNullResults(1), 23);
    table.writeResults(1, StoreResults(nullptr));
    EXPECT_EQ(nonNullResults(1), 0);
    for (const auto& [column, text] : results(table))
        EXPECT_EQ(text, "") << column;
}

TEST_F(WriteResultsTest, UnknownComplexFailsNamingTheColumnAndWritesNothing)
{
    table.writeResults(1, StoreResults(&ds));
    ds.Complexes.push_back(complexOf("TEETH", 30, 20, 40, 1, 1, 0.5));
    ds.MLA = 44.0;
    try {
        table.writeResults(1, StoreResults(&ds));
        FAIL() << "no error";
    } catch (const ETableError& e) {
        EXPECT_THAT(std::string(e.what()), HasSubstr("TEETHMax_LIKELIHOOD"));
    }
    EXPECT_EQ(table.state(), DataSetState::Browse);
    EXPECT_EQ(table.displayText("RES_ALL_MAX_LIKELIHOOD").toStdString(), "37.2");
    EXPECT_EQ(sqlValue(path(), "SELECT RES_ALL_MAX_LIKELIHOOD FROM TAData WHERE SKELETON_ID = 1")
                  .toDouble(),
              37.2);
}

} // namespace vetra

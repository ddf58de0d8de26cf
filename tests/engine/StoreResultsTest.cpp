// The stored results of an analysis as a value: rounding, open limits, null
// columns, and the columns of a complex the table has none for. How the store
// posts them is the store's test.

#include "ResultWriter.h"

#include <gtest/gtest.h>

namespace vetra
{

namespace
{

TEST(Rounding, HalvesGoToTheEvenNeighbour)
{
    const std::pair<double, double> oneDecimal[] = {
        {37.25, 37.2},
        {37.75, 37.8},
        {37.26, 37.3},
        {-1.0, -1.0},
        {110.0, 110.0},
        {0.25, 0.2},
        {0.05, 0.1} /* the double lies above the half */,
        {0.15, 0.1} /* below */,
        {46.87, 46.9},
        {-2.25, -2.2},
        {40.25, 40.2},
        {8.25, 8.2},
        {62.15, 62.1} /* 62.15 * 10 lies below 621.5 in extended precision */};
    for (const auto& [x, want] : oneDecimal)
        EXPECT_EQ(RoundOneDecimal(x), want) << x;
    const std::pair<double, double> twoDecimals[] = {
        {0.125, 0.12}, {0.375, 0.38}, {-1.0, -1.0}, {0.6768, 0.68},
        {1.0, 1.0},    {0.015, 0.01} /* 0.015 * 100 lies below 1.5 in extended precision */};
    for (const auto& [x, want] : twoDecimals)
        EXPECT_EQ(RoundTwoDecimals(x), want) << x;
}

// Reads a column that must hold a value. A null is recorded as a failure and then yields -12345.0,
// so that the caller's own comparison fails too and its loop still goes on to the next column.
double Real(const StoredResults& r, const std::string& column)
{
    const std::optional<double> v = r.Value(column);
    EXPECT_TRUE(v.has_value()) << column;
    return v.value_or(-12345.0);
}

// Builds a data set with a pubic and a suture complex but no auricular one, so that one conversion
// yields filled columns, limits that are replaced, and nulls. A test may change Data before it
// calls StoreResults.
class StoreResultsTest : public testing::Test
{
protected:
    StoreResultsTest()
    {
        TTAComplex pubis;
        pubis.ComplexName = "PUBIS";
        pubis.MLA = 37.25;
        pubis.CILow = 0.0;  // open: stored as 15
        pubis.CIHigh = 0.0; // open: stored as 110
        pubis.DF = 4;
        pubis.Consistency = 2.3213658;
        pubis.PConsistency = 0.125;
        TTAComplex sutures;
        sutures.ComplexName = "SUTURES";
        sutures.MLA = 52.4;
        sutures.CILow = 35.26;
        sutures.CIHigh = 71.64;
        sutures.DF = 0;
        sutures.Consistency = 0.0;
        sutures.PConsistency = -1.0;
        Data.Complexes = {pubis, sutures};
        Data.MLA = 46.87;
        Data.SE = 1.0;
        Data.CILow = 0.0;
        Data.CIHigh = 0.0;
        Data.DF = 1;
        Data.Consistency = 2.46;
        Data.PConsistency = 0.2925;
        Data.Hazard_MLA = 37.75;
        Data.Hazard_SE = 1.0;
        Data.Hazard_CILow = 0.0; // corrected limits are stored as computed
        Data.Hazard_CIHigh = -3.0;
    }
    TTransitionsAnalyseDataSet Data;
};

TEST_F(StoreResultsTest, RoundedResultsAndOpenLimits)
{
    const StoredResults Table = StoreResults(&Data);
    ASSERT_EQ(Table.Columns.size(), ResultColumnNames().size());
    const std::pair<const char*, double> reals[] = {{"RES_ALL_MAX_LIKELIHOOD", 46.9},
                                                    {"RES_ALL_STD_ERROR", 1.0},
                                                    {"RES_ALL_LOW95P_CONF", 15.0},
                                                    {"RES_ALL_UPPER95P_CONF", 110.0},
                                                    {"RES_ALL_CHI2", 2.5},
                                                    {"RES_ALL_CHI2_P", 0.29},
                                                    {"RES_ALLCOR_MAX_LIKELIHOOD", 37.8},
                                                    {"RES_ALLCOR_STD_ERROR", 1.0},
                                                    {"RES_ALLCOR_LOW95P_CONF", 0.0},
                                                    {"RES_ALLCOR_UPPER95P_CONF", -3.0},
                                                    {"RES_PUB_MAX_LIKELIHOOD", 37.2},
                                                    {"RES_PUB_LOW95P_CONF", 15.0},
                                                    {"RES_PUB_UPPER95P_CONF", 110.0},
                                                    {"RES_PUB_CHI2", 2.3},
                                                    {"RES_PUB_CHI2_P", 0.12},
                                                    {"RES_CRA_MAX_LIKELIHOOD", 52.4},
                                                    {"RES_CRA_LOW95P_CONF", 35.3},
                                                    {"RES_CRA_UPPER95P_CONF", 71.6},
                                                    {"RES_CRA_CHI2", 0.0},
                                                    {"RES_CRA_CHI2_P", -1.0}};
    for (const auto& [column, want] : reals)
        EXPECT_EQ(Real(Table, column), want) << column;
    EXPECT_EQ(Table.Value("RES_ALL_DEGFREE"), 1.0);
    EXPECT_EQ(Table.Value("res_pub_degfree"), 4.0) << "names ignore case";
    EXPECT_EQ(Table.Value("RES_CRA_DEGFREE"), 0.0);
    // A complex that is not in the data set gives nulls. That differs from the sutures above,
    // whose statistic 0.0 and probability -1.0 are stored as numbers.
    for (const char* column :
         {"RES_AUR_MAX_LIKELIHOOD", "RES_AUR_LOW95P_CONF", "RES_AUR_UPPER95P_CONF",
          "RES_AUR_DEGFREE", "RES_AUR_CHI2", "RES_AUR_CHI2_P"})
        EXPECT_EQ(Table.Value(column), std::nullopt) << column;
}

TEST_F(StoreResultsTest, NoDataSetLeavesAllTwentyNineColumnsNull)
{
    const StoredResults none = StoreResults(nullptr);
    // Asserted before the loop, which uses the same index for both lists and would run past the
    // end of the names if the result held more columns.
    ASSERT_EQ(none.Columns.size(), ResultColumnNames().size());
    for (std::size_t i = 0; i < none.Columns.size(); ++i) {
        EXPECT_EQ(none.Columns[i].Name, ResultColumnNames()[i]);
        EXPECT_EQ(none.Columns[i].Value, std::nullopt) << none.Columns[i].Name;
    }
    // Equality has to look at the values: a result full of nulls is not equal to a filled one.
    EXPECT_NE(none, StoreResults(&Data));
}

TEST_F(StoreResultsTest, AComplexWithoutColumnsKeepsItsNameForTheStoresRefusal)
{
    Data.Complexes[1].ComplexName = "FEMUR";
    const StoredResults r = StoreResults(&Data);
    // The known columns stay in their places, the suture ones now null, and six more are appended
    // for the unknown complex. With 29 known columns the first added one has index 29, and its
    // name is the complex's name joined directly to the column's ending.
    ASSERT_EQ(r.Columns.size(), ResultColumnNames().size() + 6);
    EXPECT_EQ(r.Columns[29].Name, "FEMURMax_LIKELIHOOD");
    EXPECT_EQ(r.Columns[29].Value, 52.4);
    EXPECT_EQ(r.Value("RES_CRA_MAX_LIKELIHOOD"), std::nullopt);
    EXPECT_EQ(Real(r, "RES_PUB_MAX_LIKELIHOOD"), 37.2);
}

} // namespace

} // namespace vetra

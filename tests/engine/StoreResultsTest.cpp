// Results into the record: rounding, open limits, null columns, one post.

#include "MemoryTable.h"
#include "ResultWriter.h"

#include <gtest/gtest.h>

namespace vetra {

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
        {-2.25, -2.2}};
    for (const auto& [x, want] : oneDecimal)
        EXPECT_EQ(RoundOneDecimal(x), want) << x;
    const std::pair<double, double> twoDecimals[] = {
        {0.125, 0.12}, {0.375, 0.38}, {-1.0, -1.0}, {0.6768, 0.68}, {1.0, 1.0}};
    for (const auto& [x, want] : twoDecimals)
        EXPECT_EQ(RoundTwoDecimals(x), want) << x;
}

double Real(const MemoryTable& t, const std::string& column)
{
    const MemoryTable::Value v = t.Get(column);
    EXPECT_TRUE(std::holds_alternative<double>(v)) << column;
    return std::holds_alternative<double>(v) ? std::get<double>(v) : -12345.0;
}

bool IsNull(const MemoryTable& t, const std::string& column)
{
    return std::holds_alternative<std::monostate>(t.Get(column));
}

class StoreResultsTest : public testing::Test
{
protected:
    StoreResultsTest() : Table(MemoryTable::SkeletonLayout())
    {
        Table.AddRecord(7);
        Table.AddRecord(8); // current; the writer must go back to 7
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
    MemoryTable Table;
    TTransitionsAnalyseDataSet Data;
};

TEST_F(StoreResultsTest, WritesRoundedResultsAndOpenLimits)
{
    StoreResults(7, Table, &Data);
    EXPECT_EQ(Table.CurrentRecord(), 0);
    EXPECT_EQ(Table.PostCount, 1);
    EXPECT_FALSE(Table.IsEditing());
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
    EXPECT_EQ(Table.Get("RES_ALL_DEGFREE"), MemoryTable::Value(1LL));
    EXPECT_EQ(Table.Get("RES_PUB_DEGFREE"), MemoryTable::Value(4LL));
    EXPECT_EQ(Table.Get("RES_CRA_DEGFREE"), MemoryTable::Value(0LL));
    for (const char* column :
         {"RES_AUR_MAX_LIKELIHOOD", "RES_AUR_LOW95P_CONF", "RES_AUR_UPPER95P_CONF",
          "RES_AUR_DEGFREE", "RES_AUR_CHI2", "RES_AUR_CHI2_P"})
        EXPECT_TRUE(IsNull(Table, column)) << column;
}

TEST_F(StoreResultsTest, NoDataSetLeavesAllTwentyNineColumnsNull)
{
    StoreResults(7, Table, &Data);
    Table.Put("RES_AUR_CHI2", 3.0);
    StoreResults(7, Table, nullptr);
    EXPECT_EQ(Table.PostCount, 2);
    for (const std::string& column : MemoryTable::ResultColumns())
        EXPECT_TRUE(IsNull(Table, column)) << column;
}

TEST_F(StoreResultsTest, StoringTwiceChangesNothing)
{
    StoreResults(7, Table, &Data);
    std::vector<MemoryTable::Value> first;
    for (const std::string& column : MemoryTable::ResultColumns())
        first.push_back(Table.Get(column));
    StoreResults(7, Table, &Data);
    std::size_t i = 0;
    for (const std::string& column : MemoryTable::ResultColumns())
        EXPECT_EQ(Table.Get(column), first[i++]) << column;
}

TEST_F(StoreResultsTest, UnknownComplexNameIsTheTablesErrorAndNothingIsPosted)
{
    Data.Complexes[1].ComplexName = "FEMUR";
    try {
        StoreResults(7, Table, &Data);
        FAIL() << "no error";
    } catch (const ETableError& e) {
        EXPECT_STREQ(e.what(), "Field 'FEMURMax_LIKELIHOOD' not found");
    }
    EXPECT_EQ(Table.PostCount, 0);
    EXPECT_TRUE(Table.IsEditing());
    EXPECT_EQ(Real(Table, "RES_PUB_MAX_LIKELIHOOD"), 37.2) << "written before the failure";
}

} // namespace

} // namespace vetra

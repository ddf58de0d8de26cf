#pragma once
// An analysis's results as the skeleton record stores them, as one value.

#include "AnalyseDataSet.h"

#include <optional>
#include <string>
#include <vector>

namespace vetra
{

// The result columns of the skeleton table, named here once: the store
// creates them from ResultColumnNames() and StoreResults fills them.
namespace ResultColumns
{
// The combined estimate.
inline constexpr const char* AllMaxLikelihood = "Res_All_Max_LIKELIHOOD";
inline constexpr const char* AllStdError = "Res_All_STD_ERROR";
inline constexpr const char* AllLow95 = "Res_All_LOW95P_CONF";
inline constexpr const char* AllUpper95 = "Res_All_UPPER95P_CONF";
inline constexpr const char* AllDegFree = "Res_All_DEGFREE";
inline constexpr const char* AllChi2 = "Res_All_CHI2";
inline constexpr const char* AllChi2P = "Res_All_CHI2_P";
// The hazard-corrected estimate.
inline constexpr const char* CorMaxLikelihood = "Res_AllCor_Max_LIKELIHOOD";
inline constexpr const char* CorStdError = "Res_AllCor_STD_ERROR";
inline constexpr const char* CorLow95 = "Res_AllCor_LOW95P_CONF";
inline constexpr const char* CorUpper95 = "Res_AllCor_UPPER95P_CONF";
inline constexpr const char* Combined[] = {
    AllMaxLikelihood, AllStdError,      AllLow95,    AllUpper95, AllDegFree, AllChi2,
    AllChi2P,         CorMaxLikelihood, CorStdError, CorLow95,   CorUpper95};
// Each complex's columns: its prefix and these suffixes.
inline constexpr const char* MaxLikelihood = "Max_LIKELIHOOD";
inline constexpr const char* Low95 = "LOW95P_CONF";
inline constexpr const char* Upper95 = "UPPER95P_CONF";
inline constexpr const char* DegFree = "DEGFREE";
inline constexpr const char* Chi2 = "CHI2";
inline constexpr const char* Chi2P = "CHI2_P";
inline constexpr const char* ComplexSuffixes[] = {MaxLikelihood, Low95, Upper95,
                                                  DegFree,       Chi2,  Chi2P};
struct ComplexPrefix {
    const char* ComplexName;
    const char* Prefix;
};
inline constexpr ComplexPrefix Complexes[] = {
    {"PUBIS", "RES_PUB_"}, {"AURICULAR", "RES_AUR_"}, {"SUTURES", "RES_CRA_"}};
} // namespace ResultColumns

// The 29 result columns as the table names them (upper case), in its order:
// combined, corrected, then each complex.
const std::vector<std::string>& ResultColumnNames();

// x rounded to one or two decimals, exact halves to the even neighbour.
double RoundOneDecimal(double x);
double RoundTwoDecimals(double x);

// The result columns of one analysis with their values as stored: rounded, an
// open limit as its grid bound, null where there is no result.
struct StoredResults {
    struct Column {
        std::string Name;
        std::optional<double> Value; // null: the column is cleared
        bool operator==(const Column&) const = default;
    };
    // The 29 of ResultColumnNames() in its order, then the six columns of each
    // complex the table has none for, named after the complex
    // ("TEETHMax_LIKELIHOOD"): storing those fails naming the first.
    std::vector<Column> Columns;

    // The value of a result column (any case); null for a column not among them.
    std::optional<double> Value(const std::string& Name) const;
    bool operator==(const StoredResults&) const = default;
};

// The stored results of an analysed data set (all null when DataSet is null).
StoredResults StoreResults(const TTransitionsAnalyseDataSet* DataSet);

} // namespace vetra

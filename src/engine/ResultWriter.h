#pragma once
// The writer of an analysis's results into the skeleton record.

#include "AnalyseDataSet.h"
#include "TableAccess.h"

#include <string>
#include <vector>

namespace vetra
{

// The result columns of the skeleton table, named here once: the store
// creates them from ResultColumnNames() and the writer fills them. The writer
// spells them as it always has; the table ignores case, but a failure message
// quotes the name.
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

// Writes the 29 result columns of the record SKELETON_ID = SkeletonID (all
// null when DataSet is null) and posts it. Table failures propagate.
void StoreResults(int SkeletonID, TableAccess& Table, const TTransitionsAnalyseDataSet* DataSet);

// Clears the six result columns of a complex ("PUBIS", "AURICULAR", "SUTURES").
void ClearComplexResults(TableAccess& Table, const std::string& ComplexName);
// Writes the six result columns of each complex.
void StoreComplexResults(TableAccess& Table, const std::vector<TTAComplex>& Complexes);

} // namespace vetra

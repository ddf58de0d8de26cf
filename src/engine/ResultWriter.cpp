#include "ResultWriter.h"

#include "EngineText.h"

#include <cmath>
#include <iterator>

namespace vetra
{

const std::vector<std::string>& ResultColumnNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n(std::begin(ResultColumns::Combined),
                                   std::end(ResultColumns::Combined));
        for (const ResultColumns::ComplexPrefix& c : ResultColumns::Complexes)
            for (const char* suffix : ResultColumns::ComplexSuffixes)
                n.push_back(std::string(c.Prefix) + suffix);
        for (std::string& name : n)
            name = UpperCase(name);
        return n;
    }();
    return names;
}

double RoundOneDecimal(double x)
{
    return static_cast<double>(std::nearbyint(static_cast<long double>(x) * 10.0L) / 10.0L);
}

double RoundTwoDecimals(double x)
{
    return static_cast<double>(std::nearbyint(static_cast<long double>(x) * 100.0L) / 100.0L);
}

namespace
{

std::string ResultPrefix(const std::string& complexname)
{
    for (const ResultColumns::ComplexPrefix& c : ResultColumns::Complexes)
        if (complexname == c.ComplexName)
            return c.Prefix;
    return complexname;
}

// An open limit (0) is stored as the grid bound of its side.
void SetLimit(TableAccess& table, const std::string& column, double limit, const char* bound)
{
    if (limit > 0)
        table.SetFieldReal(column, RoundOneDecimal(limit));
    else
        table.SetFieldText(column, bound);
}

} // namespace

void ClearComplexResults(TableAccess& Table, const std::string& ComplexName)
{
    const std::string prefix = ResultPrefix(ComplexName);
    for (const char* suffix : ResultColumns::ComplexSuffixes)
        Table.SetFieldText(prefix + suffix, "");
}

void StoreComplexResults(TableAccess& Table, const std::vector<TTAComplex>& Complexes)
{
    for (const TTAComplex& c : Complexes) {
        const std::string prefix = ResultPrefix(c.ComplexName);
        using namespace ResultColumns;
        Table.SetFieldReal(prefix + MaxLikelihood, RoundOneDecimal(c.MLA));
        SetLimit(Table, prefix + Low95, c.CILow, "15");
        SetLimit(Table, prefix + Upper95, c.CIHigh, "110");
        Table.SetFieldInteger(prefix + DegFree, c.DF);
        Table.SetFieldReal(prefix + Chi2, RoundOneDecimal(c.Consistency));
        Table.SetFieldReal(prefix + Chi2P, RoundTwoDecimals(c.PConsistency));
    }
}

void StoreResults(int SkeletonID, TableAccess& Table, const TTransitionsAnalyseDataSet* DataSet)
{
    Table.LocateId(SkeletonID);
    Table.Edit();
    ClearComplexResults(Table, "PUBIS");
    ClearComplexResults(Table, "AURICULAR");
    ClearComplexResults(Table, "SUTURES");
    if (DataSet == nullptr) {
        for (const char* column : ResultColumns::Combined)
            Table.SetFieldText(column, "");
    } else {
        const TTransitionsAnalyseDataSet& d = *DataSet;
        using namespace ResultColumns;
        Table.SetFieldReal(AllMaxLikelihood, RoundOneDecimal(d.MLA));
        Table.SetFieldReal(AllStdError, RoundOneDecimal(d.SE));
        SetLimit(Table, AllLow95, d.CILow, "15");
        SetLimit(Table, AllUpper95, d.CIHigh, "110");
        Table.SetFieldInteger(AllDegFree, d.DF);
        Table.SetFieldReal(AllChi2, RoundOneDecimal(d.Consistency));
        Table.SetFieldReal(AllChi2P, RoundTwoDecimals(d.PConsistency));
        Table.SetFieldReal(CorMaxLikelihood, RoundOneDecimal(d.Hazard_MLA));
        Table.SetFieldReal(CorStdError, RoundOneDecimal(d.Hazard_SE));
        Table.SetFieldReal(CorLow95, RoundOneDecimal(d.Hazard_CILow));
        Table.SetFieldReal(CorUpper95, RoundOneDecimal(d.Hazard_CIHigh));
        StoreComplexResults(Table, d.Complexes);
    }
    Table.Post();
}

} // namespace vetra

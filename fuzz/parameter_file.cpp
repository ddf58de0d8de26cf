// The parameter file as it may come from another laboratory: read, set up for
// one fixed record, analysed, stored and reported. The engine's own refusals
// (a message naming file and line, an inconsistency it detects) are expected;
// anything else ends the run. A set that was read has every trait once and
// every Resvar positive and finite.

#include "AnalysisReport.h"
#include "EngineErrors.h"
#include "MemoryTable.h"
#include "ParameterSet.h"
#include "ResultWriter.h"
#include "TransitionsAnalyse.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

using namespace vetra;

namespace
{

// One side scored as a range, the other as a single stage, in each complex.
MemoryTable FixedRecord()
{
    MemoryTable t = MemoryTable::SkeletonLayout();
    t.AddRecord(1);
    t.Put("SKELETON_NAME", std::string("Burial 7"));
    const std::pair<const char*, long long> scores[] = {
        {"DATA_PUB_RELIEF_R_LOW", 3},  {"DATA_PUB_RELIEF_R_UPPER", 4},
        {"DATA_PUB_RELIEF_L_LOW", 3},  {"DATA_PUB_TEXTURE_R_LOW", 2},
        {"DATA_PUB_DORSALM_L_LOW", 1}, {"DATA_AUR_TOPOSUP_R_LOW", 2},
        {"DATA_AUR_MORAPIC_L_LOW", 4}, {"DATA_AUR_LIPSUP_R_LOW", 1},
        {"DATA_CRA_PTERICA_LOW", 2},   {"DATA_CRA_LAMDOID_LOW", 1},
        {"DATA_CRA_LAMDOID_UPPER", 2}, {"DATA_CRA_MAXILARE_LOW", 5},
    };
    for (const auto& [column, score] : scores)
        t.Put(column, score);
    return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MemoryTable table = FixedRecord();
    // The first byte picks the column and the hazard, the rest is the file.
    const int pick = size > 0 ? data[0] : 0;
    const std::string bytes =
        size > 0 ? std::string(reinterpret_cast<const char*>(data) + 1, size - 1) : std::string();
    const char* sex = (pick & 1) != 0 ? "Male" : "Female";
    const char* race = (pick & 2) != 0 ? "Black" : "White";
    const char* hazard = (pick & 4) != 0 ? "Forensic" : "Archeological";
    try {
        const ParameterSet set = ParseParameterSet("Parameters.dat", bytes);
        if (!(set.Resvar > 0.0 && std::isfinite(set.Resvar)))
            __builtin_trap();
        std::set<std::string> names;
        for (const ParameterComplex& complex : set.Complexes) {
            if (!(complex.Resvar > 0.0 && std::isfinite(complex.Resvar)))
                __builtin_trap();
            for (const ParameterTrait& trait : complex.Traits) {
                std::string key = trait.Name;
                for (char& ch : key)
                    if (ch >= 'a' && ch <= 'z')
                        ch = static_cast<char>(ch - 'a' + 'A');
                if (!names.insert(key).second)
                    __builtin_trap();
            }
        }
        TAnalyseDataSetPtr ds = NewAnalyseDataSet(table.Record(1), set, sex, race, "logit", hazard);
        if (ds) {
            Analyse(ds.get());
            table.Store(StoreResults(ds.get()));
            const std::string report = AnalyseTreeText(*ds);
            if (report.empty())
                __builtin_trap();
        }
    } catch (const EInOutError&) {
    } catch (const EWrongParameterVersion&) {
    } catch (const EAssertionFailed&) {
    } catch (const ETableError&) {
    }
    return 0;
}

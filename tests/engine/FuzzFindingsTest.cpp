// Inputs found by fuzzing the analysis set-up, read as they were found: each is
// refused by the parameter reader with a message naming file and line.

#include "MemoryTable.h"
#include "TransitionsAnalyse.h"

#include <gtest/gtest.h>

#include <string>

namespace vetra
{

namespace
{

// Feeds parameter files with extreme phase numbers to the analysis set-up, together with one
// ordinary skeleton record. PhaseRecord builds that record in memory, and the test passes it to
// NewAnalyseDataSet once per file, expecting an EInOutError with an exact text. Analyse is not
// called: the set-up itself must refuse the file.
const std::string Findings = VETRA_TEST_DATA_DIR "/fuzz-findings/";

// The record of parameters-phase-record.csv.
MemoryTable PhaseRecord()
{
    MemoryTable t = MemoryTable::SkeletonLayout();
    t.AddRecord(1);
    t.Put("SKELETON_NAME", std::string("Burial 7"));
    t.Put("SEX", std::string("Female"));
    t.Put("RACE", std::string("White"));
    t.Put("HAZARDFUNC", std::string("Archeological"));
    // The first entry spells out std::pair with an LL score, which fixes the element type for the
    // braced entries after it.
    for (const auto& [column, score] : {std::pair{"DATA_PUB_RELIEF_R_LOW", 3LL},
                                        {"DATA_PUB_RELIEF_R_UPPER", 4LL},
                                        {"DATA_PUB_RELIEF_L_LOW", 3LL},
                                        {"DATA_PUB_RELIEF_L_UPPER", 0LL},
                                        {"DATA_PUB_TEXTURE_R_LOW", 2LL},
                                        {"DATA_CRA_PTERICA_LOW", 2LL},
                                        {"DATA_CRA_LAMDOID_LOW", 1LL},
                                        {"DATA_CRA_LAMDOID_UPPER", 2LL}})
        t.Put(column, score);
    return t;
}

} // namespace

TEST(FuzzFindings, ExtremePhaseNumbersAreRefusedNamingTheStageLine)
{
    // Both phases are the ends of a 32-bit int, so they fit an int and it takes the range check
    // 0..6 to stop them.
    struct {
        const char* File;
        const char* Message; // after the path
    } cases[] = {
        {"parameters-phase-intmax.dat",
         ", line 9: trait DATA_PUB_RELIEF: phase 2147483647 of score 4 is not within 0..6"},
        {"parameters-phase-intmin.dat",
         ", line 9: trait DATA_PUB_RELIEF: phase -2147483648 of score 3 is not within 0..6"},
    };
    MemoryTable table = PhaseRecord();
    for (const auto& c : cases) {
        const std::string path = Findings + c.File;
        try {
            NewAnalyseDataSet(table.Record(1), path, "Female", "White", "logit", "Archeological");
            ADD_FAILURE() << c.File << ": no error";
        } catch (const EInOutError& e) {
            // The whole text is compared, path included. Another exception type is not caught here
            // and fails the test.
            EXPECT_EQ(e.what(), path + c.Message);
        }
    }
}

} // namespace vetra

// One record's calculation as every front end runs it: the characteristics and
// scores checked before anything is set up, then analysed and reported.

#include "RecordCalculation.h"
#include "AnalysisReport.h"
#include "EngineErrors.h"
#include "MemoryTable.h"
#include "ResultWriter.h"
#include "TempDir.h"
#include "TransitionsAnalyse.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <thread>

namespace vetra
{

namespace
{

// Runs records through SetUpRecord, AnalyseRecord and WriteReports and checks what each leaves
// behind: the exception for an unusable record, the data set, the stored results and the report.
// Most tests start from one scored record in a memory table and spoil or change a field before
// Calculate runs the steps in order. Others take the steps apart, to analyse on a second thread or
// to reuse one reading of the parameter file. The last works without a table and compares each
// result column with worked examples.
const std::string ParameterFile = VETRA_TEST_DATA_DIR "/examples/Parameters.dat";

// The flag says whether a trait is scored on both sides, which decides its column names: RELIEF
// has _R_LOW and _L_LOW, SANGITAL just _LOW. The list is built once, on first use, and outlives
// the callers that hold the reference.
const std::vector<RecordTrait>& Traits()
{
    static const std::vector<RecordTrait> traits = {
        {"DATA_PUB_RELIEF", true}, {"DATA_PUB_TEXTURE", true}, {"DATA_CRA_SANGITAL", false}};
    return traits;
}

// Record 5, scored on pubis and sutures; record 6 after it is current.
MemoryTable ScoredRecord()
{
    MemoryTable table = MemoryTable::SkeletonLayout();
    table.AddRecord(5);
    table.Put("SKELETON_NAME", std::string("Burial 12"));
    table.Put("SEX", std::string("Male"));
    table.Put("RACE", std::string("White"));
    table.Put("HAZARDFUNC", std::string("Forensic"));
    table.Put("DATA_PUB_RELIEF_R_LOW", 3LL);
    // The one range in this record, from 3 to 4; the other scored traits have a lower score only.
    table.Put("DATA_PUB_RELIEF_R_UPPER", 4LL);
    table.Put("DATA_PUB_TEXTURE_L_LOW", 2LL);
    table.Put("DATA_CRA_SANGITAL_LOW", 2LL);
    table.AddRecord(6);
    // Adding record 6 moved the table on, so it is set back to 5. Tests change fields with Put and
    // then calculate record 5; without this line their changes would land in record 6 and the
    // calculation would not see them.
    table.LocateId(5);
    return table;
}

// The steps in turn, as the window runs them for one record.
TRecordCalculation Calculate(MemoryTable& table, const std::vector<std::string>& reports = {})
{
    // Given as a path, the parameter file is read for this one record. An exception from the
    // set-up leaves at once, so neither the analysis nor the reports run.
    TRecordCalculation calculation = SetUpRecord(table.Record(5), Traits(), {ParameterFile});
    AnalyseRecord(calculation);
    // With the default empty list no report is written.
    WriteReports(calculation, reports);
    return calculation;
}

TEST(RecordCalculation, AMissingCharacteristicIsNamedAndNothingIsSetUpOrStored)
{
    struct Case {
        const char* name;
        const char* field;
        // A default-constructed Value stands for null, which is distinct from the empty string;
        // both must count as missing.
        MemoryTable::Value value;
    };
    const Case cases[] = {
        {"sex null", "SEX", MemoryTable::Value{}},
        {"sex blank", "SEX", std::string("")},
        {"sex only spaces", "SEX", std::string("  \t")},
        {"race null", "RACE", MemoryTable::Value{}},
        {"race blank", "RACE", std::string("")},
        {"hazard null", "HAZARDFUNC", MemoryTable::Value{}},
        {"hazard blank", "HAZARDFUNC", std::string("")},
    };
    for (const Case& c : cases) {
        // A fresh table for each case, so that one emptied field doesn't carry over and hide the
        // next.
        MemoryTable table = ScoredRecord();
        table.Put(c.field, c.value);
        // The predicate works on the field's text and must agree with the refusal below, including
        // for text made only of blanks and tabs.
        EXPECT_TRUE(CharacteristicMissing(table.FieldAsText(c.field))) << c.name;
        try {
            Calculate(table);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EMissingCharacteristic& e) {
            // Field carries the bare column name, so a caller can act on it without taking the
            // message apart.
            EXPECT_EQ(e.Field, c.field) << c.name;
            EXPECT_EQ(std::string(e.what()), std::string(c.field) + " is empty") << c.name;
        }
    }
}

TEST(RecordCalculation, TheFirstMissingCharacteristicIsTheOneNamed)
{
    MemoryTable table = ScoredRecord();
    table.Put("RACE", MemoryTable::Value{});
    table.Put("HAZARDFUNC", std::string(""));
    // The inner catch inspects the exception and throws it again, because EXPECT_THROW checks only
    // the type. Race and hazard are both missing; race is named because it is checked first.
    EXPECT_THROW(
        {
            try {
                RequireCharacteristics(table.Record());
            } catch (const EMissingCharacteristic& e) {
                EXPECT_EQ(e.Field, "RACE");
                throw;
            }
        },
        EMissingCharacteristic);
    // With both fields filled, the same call returns the three values as they stand in the record.
    table.Put("RACE", std::string("Black"));
    table.Put("HAZARDFUNC", std::string("Archeological"));
    const TRecordCharacteristics c = RequireCharacteristics(table.Record());
    EXPECT_EQ(c.Sex, "Male");
    EXPECT_EQ(c.Race, "Black");
    EXPECT_EQ(c.Hazard, "Archeological");
}

TEST(RecordCalculation, ScoresOutOfRangeAreRefusedBeforeTheSetUp)
{
    MemoryTable table = ScoredRecord();
    // The characteristics are filled, so the calculation gets past their check and stops at this
    // upper score.
    table.Put("DATA_PUB_RELIEF_R_UPPER", 9LL);
    EXPECT_THROW(Calculate(table), EScoresOutOfRange);
}

// The unit gives and reports exactly what the engine's own steps give.
TEST(RecordCalculation, GivesAndReportsWhatTheEngineStepsGive)
{
    TempDir dir;
    const std::string report = dir.File("TATree.txt");
    MemoryTable table = ScoredRecord();
    const TRecordCalculation got = Calculate(table, {report});
    ASSERT_NE(got.DataSet, nullptr);
    EXPECT_EQ(got.SkeletonID, 5);

    // A second, separate table, so the expected values can't be influenced by the first
    // calculation.
    MemoryTable expected = ScoredRecord();
    // SetUpRecord was not told "logit"; the equality below therefore also pins the model it
    // chooses for itself.
    TAnalyseDataSetPtr ds =
        NewAnalyseDataSet(expected.Record(5), ParameterFile, "Male", "White", "logit", "Forensic");
    Analyse(ds.get());
    // Compares the complete stored results, so a difference in a single column fails.
    EXPECT_EQ(got.Results, StoreResults(ds.get()));
    // The report also names the characteristics the record was analysed with.
    ds->Sex = "Male";
    ds->Race = "White";
    ds->HazardFunc = "Forensic";
    // The report must match the text byte for byte. TATree.txt uses CRLF line ends, as the search
    // below spells out.
    EXPECT_EQ(TempDir::Read(report), AnalyseTreeText(*ds));
    EXPECT_NE(TempDir::Read(report).find("\r\nSex           = Male\r\nRace          = White\r\n"
                                         "HazardFunc    = Forensic\r\n"),
              std::string::npos);
}

TEST(RecordCalculation, NothingScoredClearsTheResultsAndLeavesTheReport)
{
    TempDir dir;
    const std::string report = dir.File("TATree.txt");
    // An earlier report is put in place first; otherwise a missing file could not be told from one
    // left alone.
    dir.Write("TATree.txt", "the last record's report");
    MemoryTable table = ScoredRecord();
    for (const char* column : {"DATA_PUB_RELIEF_R_LOW", "DATA_PUB_RELIEF_R_UPPER",
                               "DATA_PUB_TEXTURE_L_LOW", "DATA_CRA_SANGITAL_LOW"})
        table.Put(column, MemoryTable::Value{});
    // The set-up yields no data set when nothing is scored, and the two later steps are still
    // called, so they must accept a calculation without one.
    const TRecordCalculation got = Calculate(table, {report});
    EXPECT_EQ(got.DataSet, nullptr);
    // The loop below would pass on an empty list. This makes sure that each result column is
    // present, holding null, so that storing them wipes the values of an earlier calculation.
    ASSERT_EQ(got.Results.Columns.size(), MemoryTable::ResultColumns().size());
    for (const StoredResults::Column& column : got.Results.Columns)
        EXPECT_EQ(column.Value, std::nullopt) << column.Name;
    EXPECT_EQ(TempDir::Read(report), "the last record's report");
}

// A batch sets up on one thread and analyses on another.
TEST(RecordCalculation, TheStepsApartGiveTheSameAsTheWhole)
{
    MemoryTable whole = ScoredRecord();
    const TRecordCalculation inTurn = Calculate(whole);
    MemoryTable apart = ScoredRecord();
    TRecordCalculation c =
        SetUpRecord(apart.Record(5), Traits(), ReadParameterSource(ParameterFile));
    // Capturing by reference is sound because join returns before c is read or goes out of scope,
    // and it also makes the results visible to this thread.
    std::thread([&c] { AnalyseRecord(c); }).join();
    EXPECT_EQ(c.Results, inTurn.Results);
}

// A batch reads its parameter file once: a file changed during the run
// changes no record set up after the change, and a file damaged at the start
// fails each record as reading it would, after its characteristics are checked.
TEST(RecordCalculation, ABatchUsesTheFileAsItWasAtItsStart)
{
    TempDir dir;
    const std::string path = dir.File("Parameters.dat");
    dir.Write("Parameters.dat", TempDir::Read(ParameterFile));
    // Reads the file once into a source that holds either the parsed set or the failure, and that
    // can be handed to any number of set-ups.
    const TParameterSource atStart = ReadParameterSource(path);
    ASSERT_TRUE(atStart.Set);
    // Replaces the file with one of another version, which a fresh reading refuses; a set-up that
    // quietly read the file again would therefore throw.
    dir.Write("Parameters.dat", "0.12\n");
    MemoryTable table = ScoredRecord();
    const TRecordCalculation later = SetUpRecord(table.Record(5), Traits(), atStart);
    ASSERT_NE(later.DataSet, nullptr);
    // The data set still names the path, though the content it uses is no longer what the path
    // holds.
    EXPECT_EQ(later.DataSet->ParameterFile, path);
    // Compared with the untouched example file the copy was made from, so the digest belongs to
    // the content read at the start.
    EXPECT_EQ(atStart.Set->Sha256, ReadParameterSet(ParameterFile).Sha256);
    EXPECT_THROW(SetUpRecord(table.Record(5), Traits(), {path}), EWrongParameterVersion)
        << "read for the record, the file is the changed one";

    // Reading a damaged file doesn't throw here. The failure is kept and comes out of each set-up
    // that uses the source, with its type intact.
    const TParameterSource damaged = ReadParameterSource(path);
    ASSERT_TRUE(damaged.Failure);
    EXPECT_THROW(SetUpRecord(table.Record(5), Traits(), damaged), EWrongParameterVersion);
    table.Put("SEX", std::string(" "));
    // With both a blank sex and a damaged source, the characteristic is reported: it is checked
    // before the stored failure is raised.
    EXPECT_THROW(SetUpRecord(table.Record(5), Traits(), damaged), EMissingCharacteristic);
}

// A record as a value (no table anywhere): the published results of worked
// examples scored on every complex, with ranges and a pubis open at the upper
// end, and on one complex only.
TEST(RecordCalculation, ALiteralRecordGivesThePublishedResults)
{
    struct Case {
        const char* name;
        RecordScores record;
        // Whole numbers such as degrees of freedom are held as double too, so one map serves every
        // column.
        std::map<std::string, double> results; // the others are null
    };
    // Where a block has 0 degrees of freedom its probability is expected as -1, not null: the
    // pubis of example 4 and the overall estimate of example 3. Example 3 has no pubis or
    // auricular entries, so those columns must come out null. In example 4 the pubis estimate and
    // its upper limit both stand at 110.0, the open end.
    const Case cases[] = {
        {"example 1, every complex",
         {1,
          "Example 1 (all)",
          "Female",
          "Unknown",
          "Forensic",
          {{"DATA_PUB_RELIEF_R_LOW", 5},     {"DATA_PUB_RELIEF_L_LOW", 4},
           {"DATA_PUB_TEXTURE_R_LOW", 4},    {"DATA_PUB_TEXTURE_L_LOW", 3},
           {"DATA_PUB_TEXTURE_L_UPPER", 3},  {"DATA_PUB_OSSICLE_R_LOW", 4},
           {"DATA_PUB_OSSICLE_R_UPPER", 4},  {"DATA_PUB_OSSICLE_L_LOW", 4},
           {"DATA_PUB_VENTRALM_R_LOW", 6},   {"DATA_PUB_VENTRALM_L_LOW", 5},
           {"DATA_PUB_VENTRALM_L_UPPER", 5}, {"DATA_PUB_DORSALM_R_LOW", 4},
           {"DATA_PUB_DORSALM_L_LOW", 2},    {"DATA_PUB_DORSALM_L_UPPER", 2},
           {"DATA_CRA_PTERICA_LOW", 3},      {"DATA_CRA_SANGITAL_LOW", 3},
           {"DATA_CRA_LAMDOID_LOW", 3},      {"DATA_CRA_INTERPL_LOW", 2},
           {"DATA_CRA_INTERPL_UPPER", 2},    {"DATA_CRA_MAXILARE_LOW", 4},
           {"DATA_AUR_TOPOSUP_R_LOW", 2},    {"DATA_AUR_TOPOINF_R_LOW", 1},
           {"DATA_AUR_TOPOINF_R_UPPER", 1},  {"DATA_AUR_TOPOINF_L_LOW", 2},
           {"DATA_AUR_MORSUP_R_LOW", 3},     {"DATA_AUR_MORSUP_L_LOW", 4},
           {"DATA_AUR_MORAPIC_R_LOW", 3},    {"DATA_AUR_MORINF_R_LOW", 4},
           {"DATA_AUR_MORINF_R_UPPER", 4},   {"DATA_AUR_MORINF_L_LOW", 4},
           {"DATA_AUR_TEXINF_R_LOW", 2},     {"DATA_AUR_EXOSUP_R_LOW", 2},
           {"DATA_AUR_EXOSUP_L_LOW", 2},     {"DATA_AUR_EXOINF_R_LOW", 2},
           {"DATA_AUR_EXOINF_R_UPPER", 2},   {"DATA_AUR_EXOINF_L_LOW", 1},
           {"DATA_AUR_SPICUL_L_LOW", 2},     {"DATA_AUR_LIPAPI_L_LOW", 1},
           {"DATA_AUR_LIPAPI_L_UPPER", 1},   {"DATA_AUR_LIPSUP_R_LOW", 1},
           {"DATA_AUR_LIPSUP_L_LOW", 2}}},
         {{"RES_ALL_MAX_LIKELIHOOD", 46.9},
          {"RES_ALL_STD_ERROR", 1.0},
          {"RES_ALL_LOW95P_CONF", 39.4},
          {"RES_ALL_UPPER95P_CONF", 55.0},
          {"RES_ALL_DEGFREE", 2},
          {"RES_ALL_CHI2", 2.5},
          {"RES_ALL_CHI2_P", 0.29},
          {"RES_ALLCOR_MAX_LIKELIHOOD", 46.2},
          {"RES_ALLCOR_STD_ERROR", 1.0},
          {"RES_ALLCOR_LOW95P_CONF", 38.5},
          {"RES_ALLCOR_UPPER95P_CONF", 54.7},
          {"RES_PUB_MAX_LIKELIHOOD", 50.8},
          {"RES_PUB_LOW95P_CONF", 40.5},
          {"RES_PUB_UPPER95P_CONF", 62.7},
          {"RES_PUB_DEGFREE", 4},
          {"RES_PUB_CHI2", 2.3},
          {"RES_PUB_CHI2_P", 0.68},
          {"RES_AUR_MAX_LIKELIHOOD", 39.4},
          {"RES_AUR_LOW95P_CONF", 28.6},
          {"RES_AUR_UPPER95P_CONF", 51.3},
          {"RES_AUR_DEGFREE", 10},
          {"RES_AUR_CHI2", 5.8},
          {"RES_AUR_CHI2_P", 0.83},
          {"RES_CRA_MAX_LIKELIHOOD", 52.4},
          {"RES_CRA_LOW95P_CONF", 35.3},
          {"RES_CRA_UPPER95P_CONF", 71.6},
          {"RES_CRA_DEGFREE", 4},
          {"RES_CRA_CHI2", 2.5},
          {"RES_CRA_CHI2_P", 0.65}}},
        {"example 4, ranges",
         {4,
          "Example 4 (ranges)",
          "Male",
          "White",
          "Archeological",
          {{"DATA_PUB_OSSICLE_R_LOW", 4},
           {"DATA_PUB_OSSICLE_R_UPPER", 4},
           {"DATA_PUB_OSSICLE_L_LOW", 4},
           {"DATA_CRA_PTERICA_LOW", 3},
           {"DATA_CRA_INTERPL_LOW", 5},
           {"DATA_CRA_INTERPL_UPPER", 5},
           {"DATA_CRA_MAXILARE_LOW", 2},
           {"DATA_CRA_MAXILARE_UPPER", 3},
           {"DATA_AUR_TOPOSUP_R_LOW", 2},
           {"DATA_AUR_TOPOSUP_R_UPPER", 3},
           {"DATA_AUR_TOPOSUP_L_LOW", 3},
           {"DATA_AUR_MORSUP_L_LOW", 4},
           {"DATA_AUR_SPICUL_R_LOW", 2},
           {"DATA_AUR_SPICUL_R_UPPER", 3}}},
         {{"RES_ALL_MAX_LIKELIHOOD", 61.9},
          {"RES_ALL_STD_ERROR", 1.0},
          {"RES_ALL_LOW95P_CONF", 42.9},
          {"RES_ALL_UPPER95P_CONF", 85.5},
          {"RES_ALL_DEGFREE", 2},
          {"RES_ALL_CHI2", 0.0},
          {"RES_ALL_CHI2_P", 0.99},
          {"RES_ALLCOR_MAX_LIKELIHOOD", 64.7},
          {"RES_ALLCOR_STD_ERROR", 1.0},
          {"RES_ALLCOR_LOW95P_CONF", 44.2},
          {"RES_ALLCOR_UPPER95P_CONF", 84.9},
          {"RES_PUB_MAX_LIKELIHOOD", 110.0},
          {"RES_PUB_LOW95P_CONF", 21.6},
          {"RES_PUB_UPPER95P_CONF", 110.0},
          {"RES_PUB_DEGFREE", 0},
          {"RES_PUB_CHI2", 0.0},
          {"RES_PUB_CHI2_P", -1.0},
          {"RES_AUR_MAX_LIKELIHOOD", 60.0},
          {"RES_AUR_LOW95P_CONF", 33.7},
          {"RES_AUR_UPPER95P_CONF", 97.6},
          {"RES_AUR_DEGFREE", 2},
          {"RES_AUR_CHI2", 1.6},
          {"RES_AUR_CHI2_P", 0.46},
          {"RES_CRA_MAX_LIKELIHOOD", 63.1},
          {"RES_CRA_LOW95P_CONF", 41.9},
          {"RES_CRA_UPPER95P_CONF", 90.0},
          {"RES_CRA_DEGFREE", 2},
          {"RES_CRA_CHI2", 4.9},
          {"RES_CRA_CHI2_P", 0.09}}},
        {"example 3, sutures only",
         {3,
          "Example 3 (sutures only)",
          "Male",
          "Black",
          "Forensic",
          {{"DATA_CRA_PTERICA_LOW", 3},
           {"DATA_CRA_SANGITAL_LOW", 3},
           {"DATA_CRA_LAMDOID_LOW", 5},
           {"DATA_CRA_INTERPL_LOW", 2},
           {"DATA_CRA_MAXILARE_LOW", 4}}},
         {{"RES_ALL_MAX_LIKELIHOOD", 62.2},
          {"RES_ALL_STD_ERROR", 1.0},
          {"RES_ALL_LOW95P_CONF", 42.1},
          {"RES_ALL_UPPER95P_CONF", 86.3},
          {"RES_ALL_DEGFREE", 0},
          {"RES_ALL_CHI2", 0.0},
          {"RES_ALL_CHI2_P", -1.0},
          {"RES_ALLCOR_MAX_LIKELIHOOD", 56.7},
          {"RES_ALLCOR_STD_ERROR", 1.0},
          {"RES_ALLCOR_LOW95P_CONF", 38.2},
          {"RES_ALLCOR_UPPER95P_CONF", 77.3},
          {"RES_CRA_MAX_LIKELIHOOD", 62.2},
          {"RES_CRA_LOW95P_CONF", 44.4},
          {"RES_CRA_UPPER95P_CONF", 83.0},
          {"RES_CRA_DEGFREE", 4},
          {"RES_CRA_CHI2", 8.3},
          {"RES_CRA_CHI2_P", 0.08}}},
    };
    // Read once and shared by the examples; the trait list comes from the same set, so the columns
    // filled in below match the traits that are analysed.
    const ParameterSet parameters = ReadParameterSet(ParameterFile);
    const std::vector<RecordTrait> traits = RecordTraitsOf(parameters);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The columns the literal leaves out hold no score.
        RecordScores record = c.record;
        for (const RecordTrait& t : traits)
            for (const char* side : {"_L_", "_R_"})
                for (const char* end : {"LOW", "UPPER"}) {
                    // A paired trait gives four names, such as DATA_PUB_RELIEF_L_LOW. A single one
                    // gives DATA_CRA_PTERICA_LOW and _UPPER, each built twice because the loop
                    // over sides runs regardless.
                    const std::string column = t.stem + (t.paired ? side : "_") + end;
                    // try_emplace leaves an existing entry alone, so scores from the example
                    // survive and the repeated names of single traits do no harm.
                    record.Scores.try_emplace(column, 0);
                }
        TRecordCalculation calculation = SetUpRecord(record, traits, parameters);
        // Stops the test if the record counts as unscored, rather than letting each column fail in
        // turn.
        ASSERT_NE(calculation.DataSet, nullptr);
        AnalyseRecord(calculation);
        // Runs over the complete list of result columns, not just the expected ones, so a value
        // that turns up in a column the example leaves out is caught as well.
        for (const std::string& column : ResultColumnNames()) {
            const auto want = c.results.find(column);
            // The comparison is exact, without a tolerance: the stored results must already be
            // rounded to the decimals of the examples, 46.9 and not 46.93.
            EXPECT_EQ(calculation.Results.Value(column),
                      want == c.results.end() ? std::nullopt : std::optional(want->second))
                << column;
        }
    }
}

} // namespace

} // namespace vetra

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

#include <thread>

namespace vetra
{

namespace
{

const std::string ParameterFile = VETRA_TEST_DATA_DIR "/examples/Parameters.dat";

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
    table.Put("DATA_PUB_RELIEF_R_UPPER", 4LL);
    table.Put("DATA_PUB_TEXTURE_L_LOW", 2LL);
    table.Put("DATA_CRA_SANGITAL_LOW", 2LL);
    table.AddRecord(6);
    table.LocateId(5);
    return table;
}

// The steps in turn, as the window runs them for one record.
TRecordCalculation Calculate(MemoryTable& table, const std::vector<std::string>& reports = {})
{
    TRecordCalculation calculation = SetUpRecord(table.Record(5), Traits(), {ParameterFile});
    AnalyseRecord(calculation);
    WriteReports(calculation, reports);
    return calculation;
}

TEST(RecordCalculation, AMissingCharacteristicIsNamedAndNothingIsSetUpOrStored)
{
    struct Case {
        const char* name;
        const char* field;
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
        MemoryTable table = ScoredRecord();
        table.Put(c.field, c.value);
        EXPECT_TRUE(CharacteristicMissing(table.FieldAsText(c.field))) << c.name;
        try {
            Calculate(table);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EMissingCharacteristic& e) {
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

    MemoryTable expected = ScoredRecord();
    TAnalyseDataSetPtr ds =
        NewAnalyseDataSet(expected.Record(5), ParameterFile, "Male", "White", "logit", "Forensic");
    Analyse(ds.get());
    EXPECT_EQ(got.Results, StoreResults(ds.get()));
    EXPECT_EQ(TempDir::Read(report), AnalyseTreeText(*ds));
}

TEST(RecordCalculation, NothingScoredClearsTheResultsAndLeavesTheReport)
{
    TempDir dir;
    const std::string report = dir.File("TATree.txt");
    dir.Write("TATree.txt", "the last record's report");
    MemoryTable table = ScoredRecord();
    for (const char* column : {"DATA_PUB_RELIEF_R_LOW", "DATA_PUB_RELIEF_R_UPPER",
                               "DATA_PUB_TEXTURE_L_LOW", "DATA_CRA_SANGITAL_LOW"})
        table.Put(column, MemoryTable::Value{});
    const TRecordCalculation got = Calculate(table, {report});
    EXPECT_EQ(got.DataSet, nullptr);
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
    const TParameterSource atStart = ReadParameterSource(path);
    ASSERT_TRUE(atStart.Set);
    dir.Write("Parameters.dat", "0.12\n");
    MemoryTable table = ScoredRecord();
    const TRecordCalculation later = SetUpRecord(table.Record(5), Traits(), atStart);
    ASSERT_NE(later.DataSet, nullptr);
    EXPECT_EQ(later.DataSet->ParameterFile, path);
    EXPECT_EQ(atStart.Set->Sha256, ReadParameterSet(ParameterFile).Sha256);
    EXPECT_THROW(SetUpRecord(table.Record(5), Traits(), {path}), EWrongParameterVersion)
        << "read for the record, the file is the changed one";

    const TParameterSource damaged = ReadParameterSource(path);
    ASSERT_TRUE(damaged.Failure);
    EXPECT_THROW(SetUpRecord(table.Record(5), Traits(), damaged), EWrongParameterVersion);
    table.Put("SEX", std::string(" "));
    EXPECT_THROW(SetUpRecord(table.Record(5), Traits(), damaged), EMissingCharacteristic);
}

} // namespace

} // namespace vetra

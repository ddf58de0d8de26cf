/*
 * Checks the parameter file from both ends: what the calibration code reads and writes, and what
 * the analysis engine makes of the same text. The helpers send a model through strings, so round
 * trips and broken inputs need no files; the tests that go through the engine or observe a sample
 * write a temporary file, because those calls take a path. Error messages are compared whole, line
 * number included, so a change in wording or in line counting shows up here. The last large test
 * holds both readers to one rule for cutting long trait names.
 */
#include "ParameterModel.h"

#include "EngineErrors.h"
#include "Observation.h"
#include "ParameterSet.h"
#include "ReferenceSample.h"
#include "TransitionsAnalyse.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vetra
{

namespace
{

const std::string SmallModel = std::string(VETRA_TEST_DATA_DIR) + "/calib/small-model.dat";

std::string writeText(const ParameterModel& m)
{
    std::ostringstream out;
    WriteParameterModel(m, out);
    return out.str();
}

// The second argument is only the name that error messages begin with; nothing called test.dat is
// opened.
ParameterModel readText(const std::string& text)
{
    std::istringstream in(text);
    return ReadParameterModel(in, "test.dat");
}

// The ASSERT lines guard the indexing that follows them, but a fatal failure returns from this
// helper alone: the calling test goes on with its next statement.
void expectSameModel(const ParameterModel& x, const ParameterModel& y)
{
    EXPECT_EQ(x.ParameterColumns, y.ParameterColumns);
    EXPECT_DOUBLE_EQ(x.Resvar, y.Resvar);
    ASSERT_EQ(x.Complexes.size(), y.Complexes.size());
    for (size_t c = 0; c < x.Complexes.size(); ++c) {
        const auto &cx = x.Complexes[c], &cy = y.Complexes[c];
        EXPECT_EQ(cx.Name, cy.Name);
        EXPECT_DOUBLE_EQ(cx.Resvar, cy.Resvar);
        ASSERT_EQ(cx.Traits.size(), cy.Traits.size());
        for (size_t t = 0; t < cx.Traits.size(); ++t) {
            const auto &tx = cx.Traits[t], &ty = cy.Traits[t];
            EXPECT_EQ(tx.Prefix, ty.Prefix);
            EXPECT_EQ(tx.Sides, ty.Sides);
            EXPECT_EQ(tx.NumStages, ty.NumStages);
            EXPECT_EQ(tx.StageMap, ty.StageMap);
            for (int k = 0; k < tx.NumStages; ++k)
                for (int j = 0; j < x.ParameterColumns; ++j) {
                    // Names the trait, transition and column in any failure below, since the
                    // values alone would not tell which of the nested entries differs.
                    SCOPED_TRACE(tx.Prefix + " k=" + std::to_string(k) + " j=" + std::to_string(j));
                    EXPECT_DOUBLE_EQ(tx.Params[k][j].a, ty.Params[k][j].a);
                    EXPECT_DOUBLE_EQ(tx.Params[k][j].b, ty.Params[k][j].b);
                    EXPECT_DOUBLE_EQ(tx.Params[k][j].c, ty.Params[k][j].c);
                }
        }
    }
}

} // namespace

TEST(ParameterModel, ReadsTheFixture)
{
    const ParameterModel m = ReadParameterModel(SmallModel);
    EXPECT_EQ(m.ParameterColumns, 4);
    EXPECT_DOUBLE_EQ(m.Resvar, 1.25);
    ASSERT_EQ(m.Complexes.size(), 2u);
    EXPECT_EQ(m.Complexes[0].Name, "PUBIS");
    EXPECT_DOUBLE_EQ(m.Complexes[0].Resvar, 1.5);
    const TraitParameters& texture = m.Complexes[0].Traits[1];
    EXPECT_EQ(texture.Prefix, "DATA_PUB_TEXTURE");
    EXPECT_EQ(texture.MaxScore(), 4);
    EXPECT_EQ(texture.LowestScoreOfPhase(3), 3);
    // Both indices count from 0, so this is the second transition in the third parameter column.
    EXPECT_DOUBLE_EQ(texture.Params[1][2].a, -5.9);
    EXPECT_EQ(m.Complexes[1].Traits[0].Sides, 1);
    // A trait with one side has score columns without a side letter, whereas paired ones carry _R_
    // or _L_, as in DATA_PUB_RELIEF_R_LOW.
    EXPECT_EQ(m.Complexes[1].Traits[0].ScoreColumns(),
              (std::vector<std::string>{"DATA_CRA_PTERICA_LOW", "DATA_CRA_PTERICA_UPPER"}));
    // The comments the writer keeps.
    EXPECT_EQ(m.VersionNote, "version: a small model for the calibration tests");
    EXPECT_EQ(m.ResvarNote, "combined Resvar");
    EXPECT_EQ(m.Complexes[0].Comment, "complex");
    // One note per complex, with an empty string where the line has no comment, so the list stays
    // parallel to Complexes.
    EXPECT_EQ(m.ComplexResvarNotes, (std::vector<std::string>{"Resvar of PUBIS", ""}));
    EXPECT_EQ(m.Complexes[0].Traits[0].Comment, "paired, scores 1..4");
    EXPECT_EQ(m.Complexes[1].Traits[0].Comment, "one side, scores 1..5");
    EXPECT_TRUE(m.Notes.empty());
}

TEST(ParameterModel, WriteThenReadGivesTheSameModel)
{
    ParameterModel m = ReadParameterModel(SmallModel);
    // Seven significant digits, to show that the writer does not round a fitted value away.
    m.Complexes[0].Traits[0].Params[2][3] = {-7.123456, 0.1234567, 0, 0, 0};
    m.Notes = {"made by a test", "second line"};
    const std::string text = writeText(m);
    expectSameModel(m, readText(text));
    // Writing again gives the same text: nothing drifts on a second round.
    EXPECT_EQ(writeText(readText(text)), text);
    EXPECT_NE(text.find("\n# made by a test\n"), std::string::npos);
}

// The analysis set-up of the engine reads what the writer wrote: every scored
// trait gets the parameters of the record's column.
TEST(ParameterModel, EngineReaderReadsTheWrittenFile)
{
    ParameterModel m = ReadParameterModel(SmallModel);
    // Each transition and column gets its own values, so that reading the wrong one cannot pass by
    // chance: k = 1, j = 2 gives a = -4.2 and b = 0.062, while its neighbour j = 3 gives -4.3 and
    // 0.063.
    for (auto& c : m.Complexes)
        for (auto& t : c.Traits)
            for (int k = 0; k < t.NumStages; ++k)
                for (int j = 0; j < 4; ++j)
                    t.Params[k][j] = {-3.0 - k - 0.1 * j, 0.05 + 0.01 * k + 0.001 * j, 0, 0, 0};
    // Set to a value of its own, so that the check below can tell this complex's Resvar from the
    // fixture's other ones.
    m.Complexes[1].Resvar = 1.75;
    const auto path = std::filesystem::temp_directory_path() / "vetra-calib-roundtrip.dat";
    WriteParameterModel(m, path.string());

    ReferenceSample sample;
    sample.ScoreColumns = ModelScoreColumns(m);
    ReferenceRow row;
    row.Name = "all scored";
    row.Sex = "Female";
    row.Race = "Black"; // column 3
    // The scores run parallel to ScoreColumns, so the vector must have its size before ColumnIndex
    // is used to address it.
    row.Scores.assign(sample.ScoreColumns.size(), 0);
    row.Scores[sample.ColumnIndex("DATA_PUB_RELIEF_R_LOW")] = 2;
    row.Scores[sample.ColumnIndex("DATA_PUB_TEXTURE_L_LOW")] = 1;
    row.Scores[sample.ColumnIndex("DATA_CRA_PTERICA_LOW")] = 3;
    sample.Rows.push_back(row);
    TAnalyseDataSetPtr ds = NewAnalyseDataSet(sample.RecordOf(0, "forensic"), path.string(),
                                              row.Sex, row.Race, "logit", "forensic");
    ASSERT_TRUE(ds);
    // ParameterColumn counts from 1, while Params counts from 0; that is why column 3 is compared
    // with Params[k][2] below.
    EXPECT_EQ(ds->ParameterColumn, 3);
    EXPECT_DOUBLE_EQ(ds->Resvar, m.Resvar);
    ASSERT_EQ(ds->Complexes.size(), 2u);
    EXPECT_DOUBLE_EQ(ds->Complexes[1].Resvar, 1.75);
    for (size_t c = 0; c < 2; ++c)
        for (size_t t = 0; t < ds->Complexes[c].Components.size(); ++t) {
            const TTAComponent& comp = ds->Complexes[c].Components[t];
            // The engine's components are matched to the model by name and not by position, so the
            // check does not depend on the order in which the engine lists them.
            const TraitParameters& tp = *m.FindTrait(comp.ComponentName);
            for (int k = 0; k < tp.NumStages; ++k) {
                EXPECT_DOUBLE_EQ(comp.ParA[k], tp.Params[k][2].a) << comp.ComponentName << k;
                EXPECT_DOUBLE_EQ(comp.ParB[k], tp.Params[k][2].b) << comp.ComponentName << k;
            }
        }
    std::filesystem::remove(path);
}

TEST(ParameterModel, ReaderErrorsNameFileLineAndItem)
{
    const std::string header = "0.11\n4\n1.0\n";
    const std::string trait = "1 PUBIS\n1.0\n2 DATA_PUB_RELIEF\n1 1 2 0 0 0 0 0 0 0\n"
                              "1 -1 0.1 0 0 0\n1 -1 0.1 0 0 0\n1 -1 0.1 0 0 0\n";
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"wrong version", "0.12\n4\n1\n0\n",
         "test.dat, line 1: version: version 0.12 is not the version 0.11 this program reads"},
        {"bad number", "0.11\nfour\n1\n0\n", "test.dat, line 2: Invalid numeric input \"four\""},
        {"too few columns", "0.11\n3\n1\n0\n",
         "test.dat, line 2: 3 parameter columns; at least 4 are needed"},
        {"no complex name", header + "1   # only a comment\n1.0\n0\n0\n",
         "test.dat, line 4: complex line: no complex name after the number"},
        {"too many transitions", header + "1 PUBIS\n1.0\n2 DATA_PUB_RELIEF\n11 1 2 3 4 5 6 7 8 9\n",
         "test.dat, line 7: trait DATA_PUB_RELIEF has 11 transitions; at most 10 are allowed"},
        {"phase out of range", header + "1 PUBIS\n1.0\n2 DATA_PUB_RELIEF\n1 1 2 3 0 0 0 0 0 0\n",
         "test.dat, line 7: trait DATA_PUB_RELIEF: phase 3 of score 3 is not within 0..2"},
        {"the same trait twice",
         header + trait + "1 -1 0.1 0 0 0\n" + trait.substr(trait.find("2 DATA")) +
             "1 -1 0.1 0 0 0\n0\n0\n",
         "test.dat, line 12: trait DATA_PUB_RELIEF: the name is that of the trait on line 6 (in "
         "its first 31 characters, in any case); every trait needs a name of its own"},
        {"names alike in 31 characters",
         header + "1 PUBIS\n1.0\n1 DATA_PUB_RELIEF_MORPHOLOGY_SCORE_A\n1 1 2 0 0 0 0 0 0 0\n" +
             "1 -1 0.1 0 0 0\n1 -1 0.1 0 0 0\n1 -1 0.1 0 0 0\n1 -1 0.1 0 0 0\n0\n" +
             "1 SUTURES\n1.0\n1 data_pub_relief_morphology_score_b\n1 1 2 0 0 0 0 0 0 0\n",
         "test.dat, line 15: trait data_pub_relief_morphology_score_b: the name is that of the "
         "trait on line 6 (in its first 31 characters, in any case); every trait needs a name of "
         "its own"},
        {"short group", header + trait,
         "test.dat, line 11: the file ends inside the stage or parameter lines of trait "
         "DATA_PUB_RELIEF"},
        {"blank line in a group",
         header + "1 PUBIS\n1.0\n2 DATA_PUB_RELIEF\n1 1 2 0 0 0 0 0 0 0\n1 -1 0.1 0 0 0\n\n",
         "test.dat, line 9: DATA_PUB_RELIEF transition 1 column 2: expected a parameter line (an "
         "integer, then a b c d e)"},
        {"bad parameter", header + trait + "1 -1 x 0 0 0\n0\n0\n",
         "test.dat, line 11: Invalid numeric input \"x\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ADD_FAILURE is reached only if the text is accepted. An exception of another type is not
        // caught here and fails the test, so the type is checked along with the message.
        try {
            readText(c.text);
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// Trait names are known by their first 31 bytes, never split inside a UTF-8
// character: calibration and the analysis cut them by the one rule, so a file
// one of them refuses the other refuses too, and a long multibyte name finds
// its observations.
TEST(ParameterModel, LongMultibyteTraitNamesAreCutAsTheAnalysisCutsThem)
{
    // 30 bytes, then a character of two bytes that the 31st byte would split.
    const std::string stem = "DATA_PUB_RELIEF_MORPHOLOGY_ABC";
    const auto traitText = [](const std::string& prefix) {
        return "2 " + prefix + "   # paired\n3 1 2 3 4 0 0 0 0 0\n" +
               "1 -6 0.3 0 0 0\n1 -6 0.3 0 0 0\n1 -6 0.3 0 0 0\n1 -6 0.3 0 0 0\n"
               "2 -6 0.2 0 0 0\n2 -6 0.2 0 0 0\n2 -6 0.2 0 0 0\n2 -6 0.2 0 0 0\n"
               "3 -6 0.1 0 0 0\n3 -6 0.1 0 0 0\n3 -6 0.1 0 0 0\n3 -6 0.1 0 0 0\n";
    };
    const std::string header = "0.11\n4\n1.0\n1 PUBIS\n1.0\n";
    // The two characters differ in their first byte, so names cut bluntly at 31 bytes would still
    // be different. Only a cut that steps back to the whole character leaves the same 30 bytes for
    // both, and with it the clash that is expected.
    const std::string alike =
        header + traitText(stem + "\u00C9A") + traitText(stem + "\u0416B") + "0\n0\n";
    // These stay empty if a reader accepts the text, so a missing error fails the comparisons
    // below. Comparing calibration with analysis then shows that both readers give the same
    // message.
    std::string analysis, calibration;
    try {
        ParseParameterSet("test.dat", alike);
    } catch (const EInOutError& e) {
        analysis = e.what();
    }
    try {
        readText(alike);
    } catch (const EInOutError& e) {
        calibration = e.what();
    }
    EXPECT_EQ(analysis, "test.dat, line 20: trait " + stem + "\u0416B" +
                            ": the name is that of the trait on line 6 (in its first 31 "
                            "characters, in any case); every trait needs a name of its own");
    EXPECT_EQ(calibration, analysis);

    const auto path = std::filesystem::temp_directory_path() / "vetra-calib-multibyte.dat";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before it is read back. Binary mode keeps the bytes and line ends as written.
    std::ofstream(path, std::ios::binary) << header + traitText(stem + "\u00C9A") + "0\n0\n";
    const ParameterModel model = ReadParameterModel(path.string());
    ReferenceSample sample;
    sample.ScoreColumns = ModelScoreColumns(model);
    ReferenceRow row;
    row.Age = 40;
    row.Scores.assign(sample.ScoreColumns.size(), 0);
    // The first score column of a paired trait is on the right side, which is why the 3 is looked
    // for in EnteredRight below.
    row.Scores[0] = 3;
    sample.Rows.push_back(row);
    const std::vector<ObservedIndividual> people = ObserveSample(sample, model, path.string());
    // Removed before the assertions, as a failed ASSERT leaves the test at once and would leave
    // the file behind.
    std::filesystem::remove(path);
    ASSERT_EQ(people.size(), 1u);
    ASSERT_EQ(people[0].Components.size(), 1u);
    EXPECT_EQ(people[0].Components[0].EnteredRight, 3);
    const TAnalyseDataSetPtr ds = BuildDataSet(model, people[0]);
    // The component carries the cut name: the two-byte character is dropped whole, not halved.
    EXPECT_EQ(ds->Complexes[0].Components[0].ComponentName, stem);
}

TEST(ParameterModel, MissingFileIsAnInOutError)
{
    // A file that cannot be opened raises the same type as a malformed one, so a caller needs one
    // handler for both.
    EXPECT_THROW(ReadParameterModel("/nonexistent/Parameters.dat"), EInOutError);
}

} // namespace vetra

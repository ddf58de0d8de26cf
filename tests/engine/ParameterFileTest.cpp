// Setting up an analysis: the parameter file, the column rule, the scores of
// the record and their missing-value rules, and every error of the set-up.

#include "MemoryTable.h"
#include "ParameterFileReader.h"
#include "ParameterSet.h"
#include "RecordSetUp.h"
#include "TempDir.h"
#include "TransitionsAnalyse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <optional>
#include <random>

namespace vetra
{

namespace
{

// Version, four columns, comments after values, blank lines between blocks.
// Transition k of column j has a = -k.j and b = 0.kj; c, d, e only in column 1.
const char* const CommentedFile = "0.11   # version\n"
                                  "4      # columns\n"
                                  "\n"
                                  "1.25   # Resvar of the combined estimate\n"
                                  "\n"
                                  "1 PUBIS   # the pubic complex\n"
                                  "1.5       # its Resvar\n"
                                  "\n"
                                  "\n"
                                  "2 DATA_PUB_RELIEF   # a paired trait\n"
                                  "5  1 1 2 3 4 5 6 0 0   # phases of scores 1..9\n"
                                  "1  -1.1  0.11  0.1 0.2 0.3   # transition 1, column 1\n"
                                  "1  -1.2  0.12  0 0 0\n"
                                  "1  -1.3  0.13  0 0 0   # column 3\n"
                                  "1  -1.4  0.14  0 0 0\n"
                                  "2  -2.1  0.21  0 0 0\n"
                                  "2  -2.2  0.22  0 0 0\n"
                                  "2  -2.3  0.23  0 0 0\n"
                                  "2  -2.4  0.24  0 0 0\n"
                                  "3  -3.1  0.31  0 0 0\n"
                                  "3  -3.2  0.32  0 0 0\n"
                                  "3  -3.3  0.33  0 0 0\n"
                                  "3  -3.4  0.34  0 0 0\n"
                                  "4  -4.1  0.41  0 0 0\n"
                                  "4  -4.2  0.42  0 0 0\n"
                                  "4  -4.3  0.43  0 0 0\n"
                                  "4  -4.4  0.44  0 0 0\n"
                                  "5  -5.1  0.51  0 0 0\n"
                                  "5  -5.2  0.52  0 0 0\n"
                                  "5  -5.3  0.53  0 0 0\n"
                                  "5  -5.4  0.54  0 0 0\n"
                                  "0   # end of PUBIS\n"
                                  "\n"
                                  "0   # end of the complexes\n";

// Gives each test its own directory and a table with the single record 1, whose other columns are
// null, so a test puts in only the scores it is about.
class ParameterFile : public testing::Test
{
protected:
    // Path is built from Dir, and members are initialised in the order of their declaration, so
    // Dir has to stay declared before Path.
    ParameterFile() : Table(MemoryTable::SkeletonLayout()), Path(Dir.File("Parameters.dat"))
    {
        Table.AddRecord(1);
    }

    // Writes the text over the same file and sets up record 1 from it, so one test may load
    // several texts in turn. The default sex and race lead to parameter column 1. The result is
    // null when the record has no scored trait.
    TAnalyseDataSetPtr Load(const std::string& text, const std::string& sex = "Female",
                            const std::string& race = "White",
                            const std::string& hazard = "Archeological")
    {
        Dir.Write("Parameters.dat", text);
        return NewAnalyseDataSet(Table.Record(1), Path, sex, race, "logit", hazard);
    }

    TempDir Dir;
    MemoryTable Table;
    std::string Path;
};

// The cases amount to column = 1, plus 1 for male, plus 2 for black, with case ignored. Male and
// White gives 2, Unknown and BLACK gives 3, Male and Black gives 4. Other words, empty ones
// included, add nothing, and the whole word must match: "males" counts as not male.
TEST(ColumnRule, SexAndRaceChooseTheColumn)
{
    struct {
        const char* Sex;
        const char* Race;
        int Column;
    } cases[] = {{"Male", "Black", 4},     {"MALE", "black", 4},
                 {"Female", "Unknown", 1}, {"", "", 1},
                 {"", "Black", 3},         {"male", "White", 2},
                 {"Unknown", "BLACK", 3},  {"Female", "Black", 3},
                 {"males", "White", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(ParameterColumnFor(c.Sex, c.Race), c.Column) << c.Sex << "/" << c.Race;
}

// Lines are counted on from the last question, and again from the top when
// the reader went back.
TEST(ParameterFileReaderLines, LineAndColumnWhereverTheReaderMoves)
{
    const std::string text = "1 2\n3\n\n  4 5\n6";
    ParameterFileReader file("lines.dat", text);
    const auto at = [&](std::size_t position) {
        file.MoveTo(position);
        return std::pair(file.LineNumber(), file.ColumnNumber());
    };
    EXPECT_EQ(at(0), std::pair(1, 1));
    EXPECT_EQ(at(2), std::pair(1, 3));
    EXPECT_EQ(at(4), std::pair(2, 1));
    EXPECT_EQ(at(12), std::pair(4, 6));
    EXPECT_EQ(at(5), std::pair(2, 2));
    EXPECT_EQ(at(13), std::pair(5, 1));
    // A position past the end is held at the end, offset 14, one column after the 6.
    EXPECT_EQ(at(99), std::pair(5, 2));
    file.MoveTo(0);
    EXPECT_EQ(file.ReadInteger(), 1);
    EXPECT_EQ(file.ReadInteger(), 2);
    EXPECT_EQ(file.ReadInteger(), 3);
    // Reading the 3 leaves the reader on its line. If a read also swallowed the white space behind
    // the number, the line reported for a bad item would be too late.
    EXPECT_EQ(file.LineNumber(), 2);
}

// The text is cut at the first # and then trimmed of spaces, tabs and carriage returns at both
// ends. Blanks inside a name stay, as "A B" shows, and a line with only a comment becomes empty.
TEST(StripComment, DropsTheCommentAndTrims)
{
    const std::pair<const char*, const char*> cases[] = {
        {"  PUBIS   # the pubic complex", "PUBIS"},
        {"\tDATA_CRA_PTERICA\r", "DATA_CRA_PTERICA"},
        {"# only a comment", ""},
        {"A B # c # d", "A B"},
        {"", ""},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(StripComment(text), want) << text;
}

// Female and Black selects column 3, so each transition must take the third of its four lines:
// -1.3 and 0.13 for the first, -5.3 and 0.53 for the last. A slip of one line in skipping would
// show in the second decimal digit of b and the first of a.
TEST_F(ParameterFile, CommentsBlankLinesAndTheThirdOfFourColumns)
{
    Table.Put("SKELETON_NAME", std::string("Skeleton A"));
    Table.Put("DATA_PUB_RELIEF_R_LOW", 3LL);
    TAnalyseDataSetPtr ds = Load(CommentedFile, "Female", "Black");
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(ds->Name, "Skeleton A");
    EXPECT_EQ(ds->ParameterFile, Path);
    EXPECT_EQ(ds->ParameterColumn, 3);
    EXPECT_EQ(ds->Resvar, 1.25);
    EXPECT_EQ(ds->Model.Columns, 4);
    // Sex, Race, HazardFunc and CL are left empty or zero by the set-up, although a sex, a race
    // and a hazard name were passed to it; they only steer the choice of column and model.
    EXPECT_EQ(ds->Sex, "");
    EXPECT_EQ(ds->Race, "");
    EXPECT_EQ(ds->HazardFunc, "");
    EXPECT_EQ(ds->CL, 0.0);
    ASSERT_EQ(ds->Complexes.size(), 1u);
    const TTAComplex& pubis = ds->Complexes[0];
    EXPECT_EQ(pubis.ComplexName, "PUBIS");
    EXPECT_EQ(pubis.Resvar, 1.5);
    ASSERT_EQ(pubis.Components.size(), 1u);
    const TTAComponent& c = pubis.Components[0];
    EXPECT_EQ(c.ComponentName, "DATA_PUB_RELIEF");
    EXPECT_EQ(c.NumStagesOfComponent, 5);
    const double a[] = {-1.3, -2.3, -3.3, -4.3, -5.3};
    const double b[] = {0.13, 0.23, 0.33, 0.43, 0.53};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(c.ParA[static_cast<std::size_t>(k)], a[k]) << "transition " << k + 1;
        EXPECT_EQ(c.ParB[static_cast<std::size_t>(k)], b[k]) << "transition " << k + 1;
        EXPECT_EQ(c.ParC[static_cast<std::size_t>(k)], 0.0);
    }
    // The parameter arrays have room for ten transitions, the most a trait may have, and this
    // trait fills five of them.
    for (std::size_t k = 5; k < 10; ++k)
        EXPECT_EQ(c.ParA[k], 0.0) << "entries beyond the stages are left zero";
}

// Only the column 1 line of transition 1 has c, d and e different from zero, so this is where a
// mix-up in the order of the five parameters would be noticed. The last check, -5.1, proves that
// the reader still finds column 1 after skipping three lines per transition.
TEST_F(ParameterFile, ColumnOneReadsTheFirstLineWithAllFiveParameters)
{
    Table.Put("DATA_PUB_RELIEF_R_LOW", 3LL);
    TAnalyseDataSetPtr ds = Load(CommentedFile, "Female", "White");
    ASSERT_NE(ds, nullptr);
    const TTAComponent& c = ds->Complexes[0].Components[0];
    EXPECT_EQ(c.ParA[0], -1.1);
    EXPECT_EQ(c.ParB[0], 0.11);
    EXPECT_EQ(c.ParC[0], 0.1);
    EXPECT_EQ(c.ParD[0], 0.2);
    EXPECT_EQ(c.ParE[0], 0.3);
    EXPECT_EQ(c.ParA[4], -5.1);
}

// One pattern of entered scores and what the set-up must make of it. The fields are listed in the
// order right low, right upper, left low, left upper throughout, both for the input and for the
// expected values.
struct ScoreCase {
    const char* Name;
    // An empty optional leaves the column null, while 0 is really stored; the cases use both,
    // since each has to count as a missing score.
    std::optional<int> RightLow, RightUpper, LeftLow, LeftUpper;
    // When false, the set-up must return no data set at all, and the two arrays below are not
    // looked at.
    bool Scored;
    int Scores[4]; // ScoreRightLow, ScoreRightUpper, ScoreLeftLow, ScoreLeftUpper
    int Phases[4]; // EnteredRight, NotOutOfRight, EnteredLeft, NotOutOfLeft
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ScoreCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ScoreCase& c, std::ostream* os)
{
    *os << c.Name;
}

class MissingValueRules : public ParameterFile, public testing::WithParamInterface<ScoreCase>
{
};

// Traced for the case LeftSideOnly: low 2 and upper 4 on the left are kept as scores, and the
// stage line turns score 2 into phase 1 and score 4 into phase 3. The right side has no scores, so
// its scores and phases stay 0.
TEST_P(MissingValueRules, ScoresAndPhases)
{
    const ScoreCase& s = GetParam();
    const std::pair<const char*, std::optional<int>> fields[] = {
        {"DATA_PUB_RELIEF_R_LOW", s.RightLow},
        {"DATA_PUB_RELIEF_R_UPPER", s.RightUpper},
        {"DATA_PUB_RELIEF_L_LOW", s.LeftLow},
        {"DATA_PUB_RELIEF_L_UPPER", s.LeftUpper}};
    // Fields without a value are not touched, so they keep the null that the new record started
    // with.
    for (const auto& [field, value] : fields)
        if (value)
            Table.Put(field, static_cast<long long>(*value));
    TAnalyseDataSetPtr ds = Load(CommentedFile);
    // The file names just one trait, so a record that does not score it has nothing to analyse and
    // the pointer is null.
    if (!s.Scored) {
        EXPECT_EQ(ds, nullptr);
        return;
    }
    ASSERT_NE(ds, nullptr);
    const TTAComponent& c = ds->Complexes[0].Components[0];
    // Scores and phases are compared apart because they can differ in what they keep. With 2 and 4
    // on both sides the four scores remain, but the left phases become 0, so that equal sides are
    // counted once. A -1 in either field of a side clears both its scores.
    EXPECT_EQ(
        (std::array<int, 4>{c.ScoreRightLow, c.ScoreRightUpper, c.ScoreLeftLow, c.ScoreLeftUpper}),
        (std::array<int, 4>{s.Scores[0], s.Scores[1], s.Scores[2], s.Scores[3]}));
    EXPECT_EQ((std::array<int, 4>{c.EnteredRight, c.NotOutOfRight, c.EnteredLeft, c.NotOutOfLeft}),
              (std::array<int, 4>{s.Phases[0], s.Phases[1], s.Phases[2], s.Phases[3]}));
}

// The stage line maps scores 1..7 to phases 1 1 2 3 4 5 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, MissingValueRules,
    testing::Values(
        ScoreCase{"EmptyUpperIsTheLowScore",
                  3,
                  std::nullopt,
                  std::nullopt,
                  std::nullopt,
                  true,
                  {3, 3, 0, 0},
                  {2, 2, 0, 0}},
        ScoreCase{"MinusOneOnOneSideNothingOnTheOther",
                  -1,
                  std::nullopt,
                  std::nullopt,
                  std::nullopt,
                  false,
                  {},
                  {}},
        ScoreCase{
            "LeftSideOnly", std::nullopt, std::nullopt, 2, 4, true, {0, 0, 2, 4}, {0, 0, 1, 3}},
        ScoreCase{"LeftEqualsRightCountsOnce", 2, 4, 2, 4, true, {2, 4, 2, 4}, {1, 3, 0, 0}},
        ScoreCase{"SingleStagesEqualCountOnce", 4, 0, 4, 0, true, {4, 4, 4, 4}, {3, 3, 0, 0}},
        ScoreCase{"MinusOneUpperClearsTheRightPair", 2, -1, 3, 0, true, {0, 0, 3, 3}, {0, 0, 2, 2}},
        ScoreCase{"MinusOneLowClearsTheLeftPair", 5, 6, -1, 2, true, {5, 6, 0, 0}, {4, 5, 0, 0}},
        ScoreCase{"BothSidesDiffer", 6, 7, 5, 0, true, {6, 7, 5, 5}, {5, 6, 4, 4}},
        ScoreCase{"AnUpperScoreWithoutALowScoreIsNotScored", 0, 5, 0, 0, false, {}, {}},
        ScoreCase{
            "NothingAtAll", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, {}, {}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Two complexes: in the first an unscored trait (whose lines are skipped by
// counting) before a scored one-sided trait; the second is not scored at all.
const char* const TwoComplexFile = "0.11\n"
                                   "4\n"
                                   "1.0\n"
                                   "1 SUTURES\n"
                                   "1.0\n"
                                   "1 DATA_CRA_PTERICA\n"
                                   "2  1 2 3 0 0 0 0 0 0\n"
                                   "1 -9 0.9 0 0 0\n"
                                   "1 -9 0.9 0 0 0\n"
                                   "1 -9 0.9 0 0 0\n"
                                   "1 -9 0.9 0 0 0\n"
                                   "2 -9 0.9 0 0 0\n"
                                   "2 -9 0.9 0 0 0\n"
                                   "2 -9 0.9 0 0 0\n"
                                   "2 -9 0.9 0 0 0\n"
                                   "1 DATA_CRA_SANGITAL\n"
                                   "1  1 2 0 0 0 0 0 0 0\n"
                                   "1 -2 0.07 0 0 0\n"
                                   "1 -3 0.08 0 0 0\n"
                                   "1 -4 0.09 0 0 0\n"
                                   "1 -5 0.10 0 0 0\n"
                                   "0\n"
                                   "1 AURICULAR\n"
                                   "2.0\n"
                                   "2 DATA_AUR_SPICUL\n"
                                   "1  1 2 0 0 0 0 0 0 0\n"
                                   "1 -9 0.9 0 0 0\n"
                                   "1 -9 0.9 0 0 0\n"
                                   "1 -9 0.9 0 0 0\n"
                                   "1 -9 0.9 0 0 0\n"
                                   "0\n"
                                   "0\n";

// Male and White means column 2. The unscored first trait has 2 transitions in 4 columns, so 8
// lines must be passed over before the next trait name. Those lines hold -9 and 0.9, which would
// turn up in the checks if the count were wrong.
TEST_F(ParameterFile, UnscoredTraitsAreSkippedAndEmptyComplexesDropped)
{
    Table.Put("DATA_CRA_SANGITAL_LOW", 2LL);
    // A low score of -1 marks the trait as not scored, the same outcome as for the null columns of
    // the AURICULAR trait. That complex is left without components and is dropped, so one complex
    // remains.
    Table.Put("DATA_CRA_PTERICA_LOW", -1LL);
    TAnalyseDataSetPtr ds = Load(TwoComplexFile, "Male", "White");
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(ds->Complexes.size(), 1u);
    ASSERT_EQ(ds->Complexes[0].Components.size(), 1u);
    const TTAComponent& c = ds->Complexes[0].Components[0];
    EXPECT_EQ(c.ComponentName, "DATA_CRA_SANGITAL");
    EXPECT_EQ(c.ParA[0], -3.0); // column 2
    EXPECT_EQ(c.ParB[0], 0.08);
    // Score 2 is mapped to phase 2 by the stage line, and the empty upper score follows the low
    // one. An unpaired trait uses the right-hand fields and leaves the left ones 0.
    EXPECT_EQ(c.EnteredRight, 2);
    EXPECT_EQ(c.NotOutOfRight, 2);
    EXPECT_EQ(c.EnteredLeft, 0);
}

// Record 1 has index 0 and record 2 has index 1. Load asks for id 1, which must move the table
// back to index 0; reading record 2 instead would give a null data set, since it has no scores.
TEST_F(ParameterFile, TheRecordIsLocatedByItsId)
{
    Table.Put("DATA_CRA_SANGITAL_LOW", 1LL);
    Table.AddRecord(2); // now current, and not scored
    TAnalyseDataSetPtr ds = Load(TwoComplexFile);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(Table.CurrentRecord(), 0);
    EXPECT_EQ(ds->Complexes[0].Components[0].EnteredRight, 1);
}

// Skeleton names are kept to 63 characters, complex and trait names to 31. The score columns must
// still be looked up with the full 36-character stem, and the phase checked last shows that they
// were: score 2 was found and mapped to phase 2.
TEST_F(ParameterFile, LongNamesAreCut)
{
    const std::string stem = "DATA_PUB_A_VERY_LONG_TRAIT_STEM_NAME"; // 36 characters
    for (const char* suffix : {"_R_LOW", "_R_UPPER", "_L_LOW", "_L_UPPER"})
        Table.AddColumn(stem + suffix, MemoryTable::Kind::Integer);
    Table.Put(stem + "_R_LOW", 2LL);
    Table.Put("SKELETON_NAME", std::string(70, 'n'));
    // The name is followed by a comment in the file, which has to be removed before the name is
    // cut.
    const std::string complexName = "A_COMPLEX_NAME_OF_FORTY_CHARACTERS_LONG_";
    const std::string text = "0.11\n4\n1.0\n1 " + complexName + " # note\n1.0\n2 " + stem +
                             "\n1  1 2 0 0 0 0 0 0 0\n1 -2 0.1 0 0 0\n1 -2 0.1 0 0 0\n"
                             "1 -2 0.1 0 0 0\n1 -2 0.1 0 0 0\n0\n0\n";
    TAnalyseDataSetPtr ds = Load(text);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(ds->Name, std::string(63, 'n'));
    EXPECT_EQ(ds->Complexes[0].ComplexName, complexName.substr(0, 31));
    EXPECT_EQ(ds->Complexes[0].Components[0].ComponentName, stem.substr(0, 31));
    EXPECT_EQ(ds->Complexes[0].Components[0].EnteredRight, 2);
}

// Hazard names are matched without regard to case, and each choice brings its own parameter set.
// The weight and link functions are compared by address, so the model must point at these very
// functions.
TEST_F(ParameterFile, HazardNameSelectsTheHazardParameters)
{
    Table.Put("DATA_PUB_RELIEF_R_LOW", 3LL);
    TAnalyseDataSetPtr forensic = Load(CommentedFile, "Female", "White", "FORENSIC");
    ASSERT_NE(forensic, nullptr);
    EXPECT_EQ(forensic->Model.Hazard, ForensicHazardParams);
    EXPECT_EQ(forensic->Model.Weight, &HazardDensityGM);
    TAnalyseDataSetPtr archeological = Load(CommentedFile, "Female", "White", "archeological");
    ASSERT_NE(archeological, nullptr);
    EXPECT_EQ(archeological->Model.Hazard, ArcheologicalHazardParams);
    EXPECT_EQ(archeological->Model.Link, &LogitLink);
}

// With five columns each transition has five lines. Male and Black still picks column 4, hence -4,
// and the fifth line must be passed over too, or it would be read in place of the 0 that ends the
// complex.
TEST_F(ParameterFile, MoreColumnsThanFour)
{
    Table.Put("DATA_CRA_SANGITAL_LOW", 2LL);
    const std::string text = "0.11\n5\n1.0\n1 SUTURES\n1.0\n1 DATA_CRA_SANGITAL\n"
                             "1  1 2 0 0 0 0 0 0 0\n1 -1 0.1 0 0 0\n1 -2 0.2 0 0 0\n"
                             "1 -3 0.3 0 0 0\n1 -4 0.4 0 0 0\n1 -5 0.5 0 0 0\n0\n0\n";
    TAnalyseDataSetPtr ds = Load(text, "Male", "Black");
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(ds->Model.Columns, 5);
    EXPECT_EQ(ds->Complexes[0].Components[0].ParA[0], -4.0);
}

// ---- Errors -------------------------------------------------------------------

template <class E, class F> std::string MessageOf(F&& f)
{
    // The handler for E comes first, so an exception of the expected type gives its bare message.
    // Any other standard exception, or none, gives a text that cannot equal the expected one and
    // tells in the failure output what happened. The result of the call under test is discarded.
    try {
        f();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("wrong exception: ") + e.what();
    }
    return "no exception";
}

// The file is valid, so the name is the only thing that can fail. The messages are compared whole,
// with the prefixes LF and "HF = ", the unit name and the line number in them, so those are fixed
// text and do not follow the source when it moves. "LOGIT" in capitals passes the link check,
// which lets the second call reach the hazard name.
TEST_F(ParameterFile, IllegalLinkAndHazardNamesAreAssertions)
{
    Dir.Write("Parameters.dat", CommentedFile);
    EXPECT_EQ(MessageOf<EAssertionFailed>([&] {
                  NewAnalyseDataSet(Table.Record(1), Path, "Male", "White", "probit", "Forensic");
              }),
              "illegal linkfunction parameter: LFprobit (TransitionsAnalyse, line 1025)");
    EXPECT_EQ(MessageOf<EAssertionFailed>([&] {
                  NewAnalyseDataSet(Table.Record(1), Path, "Male", "White", "LOGIT", "modern");
              }),
              "illegal hazardfunction parameter: HF = modern (TransitionsAnalyse, line 1032)");
}

TEST_F(ParameterFile, WrongVersionHasItsOwnException)
{
    // An empty text fails as well, because the reader gives 0 at the end of the file and 0 is not
    // the version. The third text shows how narrow the comparison is: a difference of 0.000001 is
    // already too much.
    for (const char* text : {"0.12\n4\n1.0\n0\n", "", "0.110001\n4\n1.0\n0\n"}) {
        EXPECT_EQ(MessageOf<EWrongParameterVersion>([&] { Load(text); }),
                  "Wrong version of parametreset. \r\nObatain version: 0.11")
            << text;
    }
}

// The message ends with the system's own text for the error, and ErrorCode carries the errno
// value. FAIL returns from the test without throwing, so the handler below cannot hide it.
TEST_F(ParameterFile, MissingFileIsAnInputOutputError)
{
    const std::string missing = Dir.File("no-such-file.dat");
    try {
        NewAnalyseDataSet(Table.Record(1), missing, "Male", "White", "logit", "Forensic");
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open the parameter file " + missing + ": No such file or directory");
        EXPECT_EQ(e.ErrorCode, ENOENT);
    }
}

TEST_F(ParameterFile, MalformedFilesNameFileLineAndItem)
{
    const std::string longTrait =
        "0.11\n4\n1.0\n1 PUBIS\n1.0\n2 DATA_PUB_RELIEF\n11  1 2 3 4 5 6 7 8 9\n";
    const std::string truncated = "0.11\n4\n1.0\n1 PUBIS\n1.0\n2 DATA_PUB_RELIEF\n"
                                  "2  1 2 3 0 0 0 0 0 0\n1 -1 0.1 0 0 0\n1 -1 0.1 0 0 0\n"
                                  "1 -1 0.1 0 0 0\n";
    const std::string noStageLine = "0.11\n4\n1.0\n1 PUBIS\n1.0\n2 DATA_PUB_RELIEF\n";
    // A number must use up its whole token, so "1.3x" and "0,5" are refused instead of being read
    // as 1.3 and 0. A trait with n transitions has phases up to n + 1, which is why 2 transitions
    // allow 0..3 and phase 4 is an error. The stage line is checked in full, even for score 9.
    struct {
        const char* Name;
        std::string Text;
        std::string Message; // after the path
    } cases[] = {
        {"BadReal", "0.11\n4\n1.3x  # Resvar\n0\n", ", line 3: Invalid numeric input \"1.3x\""},
        {"BadInteger", "0.11\nfour\n", ", line 2: Invalid numeric input \"four\""},
        {"BadParameter",
         "0.11\n4\n1\n1 PUBIS\n1.0\n2 DATA_PUB_RELIEF\n1 1 2 0 0 0 0 0 0 0\n1 -1 0,5 0 0 0\n",
         ", line 8: Invalid numeric input \"0,5\""},
        {"TooFewColumns", "0.11\n3\n1.0\n0\n",
         ", line 2: 3 parameter columns; at least 4 are needed"},
        {"TooManyTransitions", longTrait,
         ", line 7: trait DATA_PUB_RELIEF has 11 transitions; at most 10 are allowed"},
        {"EndOfFileInsideParameters", truncated,
         ", line 11: the file ends inside the stage or parameter lines of trait DATA_PUB_RELIEF"},
        {"EndOfFileBeforeTheStageLine", noStageLine,
         ", line 7: the file ends inside the stage or parameter lines of trait DATA_PUB_RELIEF"},
        {"PhaseBeyondTheLast",
         "0.11\n4\n1.0\n1 PUBIS\n1.0\n2 DATA_PUB_RELIEF\n2  1 2 4 0 0 0 0 0 0\n",
         ", line 7: trait DATA_PUB_RELIEF: phase 4 of score 3 is not within 0..3"},
        {"NegativePhase", "0.11\n4\n1.0\n1 PUBIS\n1.0\n2 DATA_PUB_RELIEF\n2  1 2 3 0 0 0 0 0 -1\n",
         ", line 7: trait DATA_PUB_RELIEF: phase -1 of score 9 is not within 0..3"},
    };
    // The trait is scored so that the set-up really has to read its stage and parameter lines. The
    // phase errors concern scores 3 and 9, not this score 2, so they must be found whatever the
    // record holds.
    Table.Put("DATA_PUB_RELIEF_R_LOW", 2LL);
    for (const auto& c : cases) {
        EXPECT_EQ(MessageOf<EInOutError>([&] { Load(c.Text); }), Path + c.Message) << c.Name;
        // Parsing alone has no record to go by, yet must give the same message. Here the text
        // comes from the argument, and Path serves to name the file.
        EXPECT_EQ(MessageOf<EInOutError>([&] { ParseParameterSet(Path, c.Text); }),
                  Path + c.Message)
            << c.Name << " from bytes read before";
    }
}

// Compares two data sets field by field, with exact equality also for the reals, because both come
// from the same decimal text. An ASSERT in here ends only this function, not the test that called
// it.
void ExpectSameDataSet(const TTransitionsAnalyseDataSet* got,
                       const TTransitionsAnalyseDataSet* want)
{
    // Both may be null, which happens when a record has no scored trait; one null and one not is a
    // failure.
    ASSERT_EQ(got == nullptr, want == nullptr);
    if (want == nullptr)
        return;
    EXPECT_EQ(got->Name, want->Name);
    EXPECT_EQ(got->ParameterColumn, want->ParameterColumn);
    EXPECT_EQ(got->Resvar, want->Resvar);
    // The sizes are asserted, not merely expected, because the loop below uses one index for both
    // vectors.
    ASSERT_EQ(got->Complexes.size(), want->Complexes.size());
    for (std::size_t i = 0; i < want->Complexes.size(); ++i) {
        const TTAComplex& g = got->Complexes[i];
        const TTAComplex& w = want->Complexes[i];
        EXPECT_EQ(g.ComplexName, w.ComplexName);
        EXPECT_EQ(g.Resvar, w.Resvar);
        ASSERT_EQ(g.Components.size(), w.Components.size()) << w.ComplexName;
        for (std::size_t k = 0; k < w.Components.size(); ++k) {
            const TTAComponent& a = g.Components[k];
            const TTAComponent& b = w.Components[k];
            EXPECT_EQ(a.ComponentName, b.ComponentName);
            EXPECT_EQ(std::vector<int>({a.EnteredRight, a.NotOutOfRight, a.EnteredLeft,
                                        a.NotOutOfLeft, a.ScoreRightLow, a.ScoreRightUpper,
                                        a.ScoreLeftLow, a.ScoreLeftUpper, a.NumStagesOfComponent}),
                      std::vector<int>({b.EnteredRight, b.NotOutOfRight, b.EnteredLeft,
                                        b.NotOutOfLeft, b.ScoreRightLow, b.ScoreRightUpper,
                                        b.ScoreLeftLow, b.ScoreLeftUpper, b.NumStagesOfComponent}))
                << b.ComponentName;
            EXPECT_EQ(a.ParA, b.ParA) << b.ComponentName;
            EXPECT_EQ(a.ParB, b.ParB) << b.ComponentName;
            EXPECT_EQ(a.ParC, b.ParC) << b.ComponentName;
            EXPECT_EQ(a.ParD, b.ParD) << b.ComponentName;
            EXPECT_EQ(a.ParE, b.ParE) << b.ComponentName;
        }
    }
}

// One set read once serves records of every column and every pattern of
// scored and unscored traits, each getting what a fresh read of the file gives.
TEST_F(ParameterFile, ASetReadOnceGivesWhatAFreshReadGives)
{
    // The macro must be a string literal, since it is joined to the rest of the path by adjacent
    // literals.
    const std::string file = VETRA_SOURCE_DIR "/data/Parameters.dat";
    std::string text;
    {
        // Binary mode keeps the bytes as they are on disk, line ends included, so the parser gets
        // the text unaltered.
        std::FILE* f = std::fopen(file.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    const char* stems[] = {"DATA_PUB_RELIEF",   "DATA_PUB_TEXTURE", "DATA_PUB_OSSICLE",
                           "DATA_PUB_VENTRALM", "DATA_PUB_DORSALM", "DATA_AUR_TOPOSUP",
                           "DATA_AUR_TOPOINF",  "DATA_AUR_MORSUP",  "DATA_AUR_MORAPIC",
                           "DATA_AUR_MORINF",   "DATA_AUR_TEXINF",  "DATA_AUR_EXOSUP",
                           "DATA_AUR_EXOINF",   "DATA_AUR_SPICUL",  "DATA_AUR_LIPAPI",
                           "DATA_AUR_LIPSUP",   "DATA_CRA_PTERICA", "DATA_CRA_SANGITAL",
                           "DATA_CRA_LAMDOID",  "DATA_CRA_INTERPL", "DATA_CRA_MAXILARE"};
    // Parsed once, before any record exists, and then shared unchanged by the 60 records, so
    // nothing in it may depend on a sex, a race or a score.
    const ParameterSet set = ParseParameterSet(file, text);
    // The fixed seed and the plain remainders make every run draw the same scores; the library's
    // distributions could give other numbers on another implementation.
    std::mt19937 random(5);
    const char* sexes[] = {"Female", "Male"};
    const char* races[] = {"White", "Black"};
    for (int record = 0; record < 60; ++record) {
        Table.Put("SKELETON_NAME", "Skeleton " + std::to_string(record));
        for (const char* stem : stems) {
            const std::string s = stem;
            // Mostly unscored, so that traits are skipped as well as read.
            const auto score = [&] { return static_cast<long long>(random() % 7) - 2; };
            // rfind with position 0 tests for a prefix. The cranial traits have a single pair of
            // columns, while the others have one pair for each side.
            const bool paired = s.rfind("DATA_CRA", 0) != 0;
            for (const char* side :
                 paired ? std::vector<const char*>{"_R_", "_L_"} : std::vector<const char*>{"_"}) {
                // Draws of 0, 1 and 2 become -2, -1 and 0 and are raised to 0, which is unscored;
                // draws of 3 to 6 give the scores 1 to 4. Every score column is written again for
                // each record, so nothing is left over from the record before.
                const long long low = std::max(score(), 0LL);
                // The upper score is the low one or one more, never below it, and it is 0 when the
                // low score is missing.
                Table.Put(s + side + "LOW", low);
                Table.Put(s + side + "UPPER",
                          low == 0 ? 0LL : low + static_cast<long long>(random() % 2));
            }
        }
        const char* sex = sexes[random() % 2];
        const char* race = races[random() % 2];
        // This overload gets the path and reads the file anew; the one below gets the parsed set.
        // The other arguments are the same, so a difference can come only from the way the
        // parameters were obtained.
        TAnalyseDataSetPtr fresh =
            NewAnalyseDataSet(Table.Record(1), file, sex, race, "logit", "Forensic");
        TAnalyseDataSetPtr kept =
            NewAnalyseDataSet(Table.Record(1), set, sex, race, "logit", "Forensic");
        // Adds the record number to failures raised inside the helper, which by themselves would
        // not tell which of the 60 it was.
        SCOPED_TRACE("record " + std::to_string(record));
        ExpectSameDataSet(kept.get(), fresh.get());
    }
}

TEST_F(ParameterFile, UnscoredTraitMayNotRunOutOfLinesEither)
{
    const std::string text = "0.11\n4\n1.0\n1 PUBIS\n1.0\n2 DATA_PUB_RELIEF\n"
                             "2  1 2 3 0 0 0 0 0 0\n1 -1 0.1 0 0 0\n";
    EXPECT_EQ(MessageOf<EInOutError>([&] { Load(text); }),
              Path + ", line 9: the file ends inside the stage or parameter lines of trait "
                     "DATA_PUB_RELIEF");
}

TEST_F(ParameterFile, ScoreBeyondTheStageLineIsRejected)
{
    // Only the upper score is set, which by itself would leave the side unscored, so the range
    // check has to come before that rule. The values -1 and 0 stand for missing scores and are
    // accepted; -2 is not. The message names the score column and has no line number, because the
    // fault lies in the record.
    for (long long score : {10LL, 12LL, -2LL}) {
        Table.Put("DATA_PUB_RELIEF_L_UPPER", score);
        EXPECT_EQ(MessageOf<EInOutError>([&] { Load(CommentedFile); }),
                  Path + ": trait DATA_PUB_RELIEF: score " + std::to_string(score) +
                      " in column DATA_PUB_RELIEF_L_UPPER is outside 1..9");
    }
    // The stage line has 0 as its ninth entry, and a score that leads there must be accepted
    // without an exception.
    Table.Put("DATA_PUB_RELIEF_L_UPPER", 9LL); // the ninth entry of the stage line exists
    Table.Put("DATA_PUB_RELIEF_L_LOW", 9LL);
    EXPECT_NO_THROW(Load(CommentedFile));
}

// The leading 2 marks a paired trait, so DATA_FEMUR_R_LOW is a column the set-up asks for. The
// scores taken from the table hold only columns that exist, and the lookup among them fails with
// the text of the set-up, which adds the table name; MemoryTable's own message has none.
TEST_F(ParameterFile, MissingScoreColumnIsTheTablesError)
{
    const std::string text = "0.11\n4\n1.0\n1 PUBIS\n1.0\n2 DATA_FEMUR\n"
                             "1  1 2 0 0 0 0 0 0 0\n1 -1 0.1 0 0 0\n1 -1 0.1 0 0 0\n"
                             "1 -1 0.1 0 0 0\n1 -1 0.1 0 0 0\n0\n0\n";
    EXPECT_EQ(MessageOf<ETableError>([&] { Load(text); }),
              "Field 'DATA_FEMUR_R_LOW' not found in table TAData");
}

} // namespace

// The demonstration file beside the program names every trait of the table,
// in the three complexes the result writer knows, and maps every score the
// range editors allow.
TEST(DemonstrationParameters, CoverEveryTraitOfTheSkeletonTable)
{
    struct Trait {
        const char* Stem;
        int Limit;
    };
    // The traits of a complex must be listed in the order of the file, since they are compared by
    // index further down. The complexes are found by name, so their order is free.
    const std::vector<std::pair<std::string, std::vector<Trait>>> complexes = {
        {"PUBIS",
         {{"DATA_PUB_RELIEF", 6},
          {"DATA_PUB_TEXTURE", 4},
          {"DATA_PUB_OSSICLE", 4},
          {"DATA_PUB_VENTRALM", 7},
          {"DATA_PUB_DORSALM", 5}}},
        {"AURICULAR",
         {{"DATA_AUR_TOPOSUP", 3},
          {"DATA_AUR_TOPOINF", 3},
          {"DATA_AUR_MORSUP", 5},
          {"DATA_AUR_MORAPIC", 5},
          {"DATA_AUR_MORINF", 5},
          {"DATA_AUR_TEXINF", 4},
          {"DATA_AUR_EXOSUP", 6},
          {"DATA_AUR_EXOINF", 6},
          {"DATA_AUR_SPICUL", 3},
          {"DATA_AUR_LIPAPI", 5},
          {"DATA_AUR_LIPSUP", 5}}},
        {"SUTURES",
         {{"DATA_CRA_PTERICA", 5},
          {"DATA_CRA_SANGITAL", 5},
          {"DATA_CRA_LAMDOID", 5},
          {"DATA_CRA_INTERPL", 5},
          {"DATA_CRA_MAXILARE", 5}}}};
    // Low score 1 and upper score at the limit: the full range of every trait.
    MemoryTable table = MemoryTable::SkeletonLayout();
    table.AddRecord(1);
    for (const auto& [name, traits] : complexes)
        for (const Trait& t : traits) {
            const std::string stem = t.Stem;
            // Cranial traits have no side in their column names. For the paired ones only the
            // right side is filled, which is enough to reach both ends of the stage line's range.
            const bool paired = name != "SUTURES";
            table.Put(stem + (paired ? "_R_LOW" : "_LOW"), 1LL);
            table.Put(stem + (paired ? "_R_UPPER" : "_UPPER"), static_cast<long long>(t.Limit));
        }
    for (const char* sex : {"Female", "Male"})
        for (const char* race : {"White", "Black"}) {
            TAnalyseDataSetPtr ds =
                NewAnalyseDataSet(table.Record(1), VETRA_SOURCE_DIR "/data/Parameters.dat", sex,
                                  race, "logit", "Forensic");
            ASSERT_NE(ds, nullptr);
            ASSERT_EQ(ds->Complexes.size(), 3u);
            for (const TTAComplex& x : ds->Complexes) {
                auto it = std::find_if(complexes.begin(), complexes.end(),
                                       [&](const auto& c) { return c.first == x.ComplexName; });
                // Must stop the test on a name that is not in the list, because the next line
                // dereferences the iterator.
                ASSERT_NE(it, complexes.end()) << x.ComplexName;
                ASSERT_EQ(x.Components.size(), it->second.size()) << x.ComplexName;
                for (std::size_t k = 0; k < x.Components.size(); ++k) {
                    const TTAComponent& c = x.Components[k];
                    EXPECT_EQ(c.ComponentName, it->second[k].Stem);
                    EXPECT_EQ(c.EnteredRight, 1) << c.ComponentName;
                    // A trait with n transitions has n + 1 phases, so 5 transitions end in phase
                    // 6. Together with phase 1 for score 1, this shows that the entered range
                    // spans all phases.
                    EXPECT_EQ(c.NotOutOfRight, c.NumStagesOfComponent + 1)
                        << c.ComponentName << ": the highest score is the last phase";
                    // Checks b for every transition in use; the unused entries behind them are 0
                    // and would fail.
                    for (int s = 0; s < c.NumStagesOfComponent; ++s)
                        EXPECT_GT(c.ParB[static_cast<std::size_t>(s)], 0.0) << c.ComponentName;
                }
            }
            // The widest score ranges must also go through the analysis itself without an
            // exception, for each of the four columns.
            EXPECT_NO_THROW(Analyse(ds.get()));
        }
}

// Reals read in long double, each rounded once from its decimal text, whether
// the reader takes its quick path or the general conversion.
TEST(ParameterFileReaderTest, RealsAreCorrectlyRounded)
{
    // The tokens mix signs, exponents, a bare leading or trailing point and long digit strings.
    // The digits of 9999999999999999999 still fit an unsigned 64-bit integer, while those of
    // 18446744073709551615.5, taken without the point, do not.
    const char* tokens[] = {"0.11",
                            "-3.6100",
                            "0.1",
                            "123456789.123456789",
                            "1e-3",
                            "2.5E+2",
                            ".5",
                            "5.",
                            "+1.25",
                            "-0",
                            "0.000000000000000000000000123",
                            "9999999999999999999",
                            "18446744073709551615.5",
                            "0.3333333333333333333333"};
    std::string text;
    for (const char* t : tokens)
        text += std::string(t) + "  # comment\n";
    TempDir dir;
    ParameterFileReader reader(dir.Write("numbers.dat", text));
    for (const char* t : tokens) {
        std::string s = t;
        // std::from_chars does not accept a leading plus sign and would leave the expected value
        // at 0, whereas the reader has to accept it.
        if (s[0] == '+')
            s.erase(0, 1);
        long double want = 0;
        std::from_chars(s.data(), s.data() + s.size(), want);
        const long double got = reader.ReadReal();
        EXPECT_EQ(got, want) << t;
        // -0 and 0 compare equal, so the sign needs a check of its own.
        EXPECT_EQ(std::signbit(got), std::signbit(want)) << t;
        // Passes the comment behind the number, so that the next read starts on the following
        // token.
        reader.SkipLine();
    }
    // Reading at the end gives 0 and no exception, so code that must notice a file that is too
    // short has to test for the end itself.
    EXPECT_EQ(reader.ReadReal(), 0.0L) << "the end of the file reads as 0";
    EXPECT_EQ(reader.ReadInteger(), 0);
}

} // namespace vetra

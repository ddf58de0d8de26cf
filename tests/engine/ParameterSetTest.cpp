// The parameter set: one strict reading of the whole file, its provenance, the
// name rule, and the refusals of a damaged file, wherever its damage lies.

#include "ParameterSet.h"
#include "EngineErrors.h"
#include "MemoryTable.h"
#include "Sha256.h"
#include "TempDir.h"
#include "TransitionsAnalyse.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace vetra
{

namespace
{

// Feeds parameter files to the reader, either as text built in memory or as files on disk, and
// compares the resulting set, or the exact wording of the refusal, with what is expected.
// TwoTraits builds a well-formed text whose lines can be damaged one at a time, and Refusal turns
// the exception into a string, so a case is just a text and a message. Tests that call
// NewAnalyseDataSet check that the same refusals reach a caller who only names a path. The digest
// is checked separately against known values, because the set's provenance relies on it.
const std::string Findings = VETRA_TEST_DATA_DIR "/fuzz-findings/";

// Gives the raw bytes of a file for hashing. A file that can't be opened gives an empty string
// rather than an error, so a wrong path shows up as a digest mismatch.
std::string FileText(const std::string& path)
{
    // Binary mode keeps line ends as they are on disk; a translated CRLF would change the digest.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Returns the message of whatever standard exception the parser throws. The type isn't checked
// here; tests that care about it catch EInOutError themselves.
std::string Refusal(const std::string& text)
{
    try {
        // "P.dat" is never opened: the text is parsed from memory and the name serves as the
        // prefix of the expected messages.
        ParseParameterSet("P.dat", text);
    } catch (const std::exception& e) {
        return e.what();
    }
    // A text that parses by mistake yields this string, so the comparison fails with a readable
    // difference instead of passing unnoticed.
    return "no error";
}

// Two traits in one complex, one paired and one single, four columns; the
// second trait's fourth parameter line may be replaced.
std::string TwoTraits(const std::string& secondTrait = "DATA_CRA_SANGITAL",
                      const std::string& lastLine = "1 -4 0.09 0 0 0",
                      const std::string& resvar = "1.0", const std::string& complexResvar = "1.5")
{
    return "0.11  # version\n4\n" + resvar +
           "   # combined\n"
           "1 SUTURES   # complex\n" +
           complexResvar +
           "\n"
           "2 DATA_CRA_PTERICA\n"
           "1  1 2 0 0 0 0 0 0 0\n"
           "1 -9 0.9 0 0 0\n1 -9 0.9 0 0 0\n1 -9 0.9 0 0 0\n1 -9 0.9 0 0 0\n"
           "1 " +
           secondTrait +
           "\n"
           "1  1 2 0 0 0 0 0 0 0\n"
           "1 -2 0.07 0 0 0\n1 -3 0.08 0 0 0\n1 -4 0.09 0 0 0\n" +
           lastLine +
           "\n"
           "0\n0\n";
}

} // namespace

TEST(Sha256, KnownDigests)
{
    // The third message has 56 bytes: with the padding byte and the 8-byte length it needs 65, one
    // more than a block, so the padding spills into a second block. The million bytes exercise a
    // long run of blocks.
    const std::pair<std::string, const char*> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [bytes, digest] : cases) {
        EXPECT_EQ(Sha256Hex(bytes), digest) << bytes.size() << " bytes";
        // The same digests are asked of the portable rounds by name, so they are checked even
        // where the default call takes another way.
        EXPECT_EQ(Sha256Hex(bytes, Sha256Rounds::Portable), digest) << bytes.size() << " bytes";
    }
    // Both ways agree on every length around the block and padding edges.
    std::string bytes;
    // Lengths 0 to 299 cross four full blocks, and with them the edges at 55/56 and 63/64 bytes
    // and their repeats 64 bytes further on.
    for (int n = 0; n < 300; ++n) {
        EXPECT_EQ(Sha256Hex(bytes), Sha256Hex(bytes, Sha256Rounds::Portable)) << n << " bytes";
        // Appended after the comparison, so the string has exactly n bytes when it is hashed. The
        // step of 37 varies the content: 11, 48, 85 and so on, wrapping at 256.
        bytes += char(n * 37 + 11);
    }
}

TEST(ParameterSet, TheShippedFileWithItsProvenance)
{
    const std::string path = VETRA_SOURCE_DIR "/data/Parameters.dat";
    const ParameterSet set = ReadParameterSet(path);
    EXPECT_EQ(set.Path, path);
    // The digest covers the file's bytes as stored, comments and line ends included, not the
    // parsed values.
    EXPECT_EQ(set.Sha256, Sha256Hex(FileText(path)));
    EXPECT_EQ(set.Columns, 4);
    // ASSERT rather than EXPECT, since the next line indexes the vector and would read out of
    // bounds if it were empty.
    ASSERT_EQ(set.Complexes.size(), 3u);
    EXPECT_EQ(set.Complexes[0].Name, "PUBIS");
    const ParameterTrait* relief = set.FindTrait("DATA_PUB_RELIEF");
    ASSERT_NE(relief, nullptr);
    EXPECT_EQ(relief->Sides, 2);
    // One row of Params per transition, and in each row one entry per column of the file.
    ASSERT_EQ(relief->Params.size(), static_cast<std::size_t>(relief->Stages));
    EXPECT_EQ(relief->Params[0].size(), 4u);
    // Lookup respects case, unlike the check for a trait defined twice, which ignores it.
    EXPECT_EQ(set.FindTrait("DATA_PUB_relief"), nullptr) << "columns are found by their stem";
}

TEST(ParameterSet, VersionLineFirstCommentAndDemonstration)
{
    const ParameterSet set = ParseParameterSet(
        "P.dat", "  0.11 \t   #  the  version \r\n4\n1.0 # DEMONSTRATION set\n0\n# after\n");
    // The version line is trimmed and its runs of blanks, tabs and the carriage return are reduced
    // to single spaces, while the comment below loses only its outer blanks and keeps the double
    // space inside.
    EXPECT_EQ(set.VersionLine, "0.11 # the version");
    EXPECT_EQ(set.FirstComment, "the  version");
    EXPECT_TRUE(set.Demonstration);
    EXPECT_EQ(set.Resvar, 1.0);
    // A 0 where a complex is expected ends the list, so a set without complexes is accepted, as is
    // a comment after that 0.
    EXPECT_TRUE(set.Complexes.empty());
    EXPECT_FALSE(ParseParameterSet("P.dat", "0.11\n4\n1.0\n0\n").Demonstration);
}

// Names are cut at 31 bytes (a record's at 63) without splitting a UTF-8
// character: a trait whose 31st byte starts a two-byte letter keeps 30.
TEST(ParameterSet, NamesAreCutWithoutSplittingACharacter)
{
    const std::string thirty(30, 'A');
    // The two-byte letter occupies bytes 31 and 32; keeping 31 bytes would leave half of it, so
    // the cut moves back to 30.
    EXPECT_EQ(AnalysisName(thirty + "\xC3\xA9" + "B"), thirty);
    // Here B is byte 31 and the letter starts at byte 32, so the full 31 bytes are kept.
    EXPECT_EQ(AnalysisName(thirty + "B\xC3\xA9"), thirty + "B");
    EXPECT_EQ(AnalysisName("SHORT"), "SHORT");
    // 62 bytes and a three-byte character make 65; byte 63 would be the first of the three, so the
    // whole character goes.
    EXPECT_EQ(RecordName(std::string(62, 'n') + "\xE2\x80\xA6"), std::string(62, 'n'));
    const ParameterSet set = ParseParameterSet("P.dat", TwoTraits(thirty + "\xC3\xA9_SUTURE"));
    // The prefix keeps the full name from the file; only Name is cut to the analysis length.
    EXPECT_EQ(set.Complexes[0].Traits[1].Prefix, thirty + "\xC3\xA9_SUTURE");
    EXPECT_EQ(set.Complexes[0].Traits[1].Name, thirty);
}

// A trait defined twice would be counted twice by the analysis: refused with
// the lines of both definitions, whatever the case of its name, and for names
// alike in their first 31 bytes as the analysis knows them.
TEST(ParameterSet, ATraitDefinedTwiceIsRefusedWithBothLines)
{
    const std::string thirty(30, 'B');
    struct {
        const char* Name;
        std::string Text;
        std::string Message;
    } cases[] = {
        {"SameName", TwoTraits("DATA_CRA_PTERICA"),
         "P.dat, line 12: trait DATA_CRA_PTERICA: the name is that of the trait on line 6 (in its "
         "first 31 characters, in any case); every trait needs a name of its own"},
        {"OtherCase", TwoTraits("data_cra_Pterica  # again"),
         "P.dat, line 12: trait data_cra_Pterica: the name is that of the trait on line 6 (in its "
         "first 31 characters, in any case); every trait needs a name of its own"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Refusal(c.Text), c.Message) << c.Name;
    // Alike in the 31 bytes the analysis keeps, the multibyte letter cut off whole.
    const std::string text =
        "0.11\n4\n1.0\n1 PUBIS\n1.0\n"
        "1 " +
        thirty + "\xC3\xA9X\n1  1 2 0 0 0 0 0 0 0\n" +
        "1 -1 0.1 0 0 0\n1 -1 0.1 0 0 0\n1 -1 0.1 0 0 0\n1 -1 0.1 0 0 0\n0\n"
        "1 AURICULAR\n1.0\n"
        "1 " +
        thirty + "\xC3\xA9Y\n1  1 2 0 0 0 0 0 0 0\n" +
        "1 -1 0.1 0 0 0\n1 -1 0.1 0 0 0\n1 -1 0.1 0 0 0\n1 -1 0.1 0 0 0\n0\n0\n";
    EXPECT_EQ(Refusal(text),
              "P.dat, line 15: trait " + thirty +
                  "\xC3\xA9Y: the name is that of the trait on line 6 (in its first "
                  "31 characters, in any case); every trait needs a name of its own");
}

// The finding: a file repeating DATA_PUB_RELIEF was analysed with the trait
// counted twice. The analysis now refuses it, naming both lines.
TEST(ParameterSet, TheAnalysisRefusesAFileDefiningATraitTwice)
{
    const std::string path = Findings + "parameters-trait-twice.dat";
    MemoryTable table = MemoryTable::SkeletonLayout();
    table.AddRecord(11);
    table.Put("DATA_PUB_RELIEF_R_LOW", 3LL);
    table.Put("DATA_PUB_TEXTURE_R_LOW", 2LL);
    try {
        // The path is all the analysis gets here, so the refusal has to come from its own reading
        // of the file. The record is scored, which rules out an early return for lack of scores as
        // the reason for a missing error.
        NewAnalyseDataSet(table.Record(11), path, "Male", "Black", "logit", "Archeological");
        ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.what(), path + ", line 31: trait DATA_PUB_RELIEF: the name is that of the "
                                   "trait on line 8 (in its first 31 characters, in any case); "
                                   "every trait needs a name of its own");
    }
}

// A Resvar divides a likelihood's exponent: 0 or a negative one gave limits of
// 15 to 110 for every record, a negative complex Resvar an internal failure.
TEST(ParameterSet, AResvarThatIsNotAPositiveFiniteNumberIsRefusedWithLineAndColumn)
{
    // Shared ending of the range refusals. Columns count from 1 at the first character of the
    // number, so "   -1" is reported at column 4. "nan" is refused earlier, by the number reader,
    // with a message that has no column.
    const std::string tail = " is not a positive finite number of at most 1000000";
    struct {
        const char* Name;
        std::string Text;
        std::string Message;
    } cases[] = {
        {"CombinedZero", TwoTraits("DATA_CRA_SANGITAL", "1 -4 0.09 0 0 0", "0"),
         "P.dat, line 3, column 1: Resvar \"0\" of the combined estimate" + tail},
        {"CombinedNegative", TwoTraits("DATA_CRA_SANGITAL", "1 -4 0.09 0 0 0", "   -1"),
         "P.dat, line 3, column 4: Resvar \"-1\" of the combined estimate" + tail},
        {"CombinedHuge", TwoTraits("DATA_CRA_SANGITAL", "1 -4 0.09 0 0 0", "1e308"),
         "P.dat, line 3, column 1: Resvar \"1e308\" of the combined estimate" + tail},
        {"ComplexNegative", TwoTraits("DATA_CRA_SANGITAL", "1 -4 0.09 0 0 0", "1.0", "  -0.5"),
         "P.dat, line 5, column 3: Resvar \"-0.5\" of SUTURES" + tail},
        {"ComplexMinusZero", TwoTraits("DATA_CRA_SANGITAL", "1 -4 0.09 0 0 0", "1.0", "-0"),
         "P.dat, line 5, column 1: Resvar \"-0\" of SUTURES" + tail},
        {"ComplexMissing", "0.11\n4\n1.0\n1 PUBIS\n",
         "P.dat, line 5, column 1: Resvar \"\" of PUBIS" + tail},
        {"NotANumber", TwoTraits("DATA_CRA_SANGITAL", "1 -4 0.09 0 0 0", "nan"),
         "P.dat, line 3: Invalid numeric input \"nan\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Refusal(c.Text), c.Message) << c.Name;
    // The upper limit itself is accepted, so 1000000 passes where 1e308, though a finite double,
    // does not. Small positive values pass too.
    const ParameterSet set = ParseParameterSet(
        "P.dat", TwoTraits("DATA_CRA_SANGITAL", "1 -4 0.09 0 0 0", "1000000", "0.000001"));
    EXPECT_EQ(set.Resvar, 1e6);
    EXPECT_EQ(set.Complexes[0].Resvar, 1e-6);
}

TEST(ParameterSet, TheFindingsWithAResvarOfZeroOrBelowAreRefused)
{
    struct {
        const char* File;
        const char* Message; // after the path
    } cases[] = {
        {"parameters-resvar-zero.dat",
         ", line 3, column 1: Resvar \"0\" of the combined estimate is not a positive finite "
         "number of at most 1000000"},
        {"parameters-complex-resvar-negative.dat",
         ", line 6, column 1: Resvar \"-5\" of PUBIS is not a positive finite number of at most "
         "1000000"},
    };
    MemoryTable table = MemoryTable::SkeletonLayout();
    table.AddRecord(1);
    table.Put("DATA_PUB_RELIEF_R_LOW", 3LL);
    for (const auto& c : cases) {
        const std::string path = Findings + c.File;
        try {
            NewAnalyseDataSet(table.Record(1), path, "Female", "White", "logit", "Archeological");
            ADD_FAILURE() << c.File << ": no error";
        } catch (const EInOutError& e) {
            // The right side is a std::string, so this compares text, not pointers.
            EXPECT_EQ(e.what(), path + c.Message);
        }
    }
}

// The whole file is read, so damage is refused wherever it lies, also in a
// trait or a column no record uses.
TEST(ParameterSet, DamageAnywhereRefusesTheWholeFile)
{
    // A parameter line is an integer followed by a to e: in "1 -5 0.10 0 0" a is -5, b is 0.10, c
    // and d are 0, and e is missing. A stage line is the number of transitions followed by the
    // phases of scores 1 to 9, so "1  1 2 0 0" stops before score 5. 1e400 overflows a double and
    // is reported like a missing number.
    struct {
        const char* Name;
        std::string Text;
        std::string Message;
    } cases[] = {
        {"BadNumberInTheLastColumn", TwoTraits("DATA_CRA_SANGITAL", "1 -5 0,10 0 0 0"),
         "P.dat, line 17: Invalid numeric input \"0,10\""},
        {"ShortParameterLine", TwoTraits("DATA_CRA_SANGITAL", "1 -5 0.10 0 0"),
         "P.dat, line 17: DATA_CRA_SANGITAL transition 1 column 4: parameter e is missing or "
         "not a number"},
        {"BlankParameterLine", TwoTraits("DATA_CRA_SANGITAL", ""),
         "P.dat, line 17: DATA_CRA_SANGITAL transition 1 column 4: expected a parameter line (an "
         "integer, then a b c d e)"},
        {"ParameterBeyondTheDoubles", TwoTraits("DATA_CRA_SANGITAL", "1 -5 1e400 0 0 0"),
         "P.dat, line 17: DATA_CRA_SANGITAL transition 1 column 4: parameter b is missing or not "
         "a number"},
        {"ShortStageLine",
         "0.11\n4\n1.0\n1 PUBIS\n1.0\n2 DATA_PUB_RELIEF\n1  1 2 0 0\n1 -1 0.1 0 0 0\n",
         "P.dat, line 7: trait DATA_PUB_RELIEF: the phase of score 5 is missing"},
        {"NoTransitions", "0.11\n4\n1.0\n1 PUBIS\n1.0\n2 DATA_PUB_RELIEF\n0  1 0 0 0 0 0 0 0 0\n",
         "P.dat, line 7: trait DATA_PUB_RELIEF has 0 transitions; at least 1 is needed"},
        {"NoTraitName", "0.11\n4\n1.0\n1 PUBIS\n1.0\n2   # nameless\n",
         "P.dat, line 6: trait line: no field-name prefix after the number of sides"},
        {"ThreeSides", "0.11\n4\n1.0\n1 PUBIS\n1.0\n3 DATA_PUB_RELIEF\n",
         "P.dat, line 6: trait line: 3 sides; a trait has 1 (one side) or 2 (left and right)"},
        {"NoComplexName", "0.11\n4\n1.0\n1   # nameless\n1.0\n0\n0\n",
         "P.dat, line 4: complex line: no complex name after the number"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Refusal(c.Text), c.Message) << c.Name;
}

// Reals are read by the reader's own number rules: the values are those a
// trait's column always had.
TEST(ParameterSet, EveryColumnOfEveryTrait)
{
    const ParameterSet set = ParseParameterSet("P.dat", TwoTraits());
    const ParameterTrait& sangital = set.Complexes[0].Traits[1];
    EXPECT_EQ(sangital.Sides, 1);
    EXPECT_EQ(sangital.Line, 12);
    EXPECT_EQ(sangital.Stages, 1);
    EXPECT_EQ(sangital.PhaseOf[1], 1);
    EXPECT_EQ(sangital.PhaseOf[2], 2);
    // A score whose phase is given as 0 in the stage line keeps 0 here; PhaseOf is indexed by the
    // score itself.
    EXPECT_EQ(sangital.PhaseOf[3], 0);
    // Columns 3 and 4 hold the same values because the default last line repeats the one before
    // it.
    const double a[] = {-2, -3, -4, -4};
    const double b[] = {0.07, 0.08, 0.09, 0.09};
    for (std::size_t j = 0; j < 4; ++j) {
        EXPECT_EQ(sangital.Params[0][j].a, a[j]) << "column " << j + 1;
        EXPECT_EQ(sangital.Params[0][j].b, b[j]) << "column " << j + 1;
    }
    EXPECT_EQ(set.Complexes[0].Resvar, 1.5);
    EXPECT_EQ(set.Complexes[0].Line, 4);
}

} // namespace vetra

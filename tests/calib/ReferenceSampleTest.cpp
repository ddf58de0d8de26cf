/*
 * Feeds short CSV texts to ReadReferenceSample and checks either the rows it returns or the exact
 * text of the EInOutError it throws. Each text goes through readText, which parses it against the
 * parameter model in small-model.dat. That model decides which score columns exist and which
 * scores they accept, so the expected values and messages depend on the model file as well as on
 * the text.
 */
#include "ReferenceSample.h"

#include "EngineErrors.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vetra
{

namespace
{

ParameterModel smallModel()
{
    return ReadParameterModel(std::string(VETRA_TEST_DATA_DIR) + "/calib/small-model.dat");
}

ReferenceSample readText(const std::string& text)
{
    std::istringstream in(text);
    // The name is only a label for error messages, since the data comes from the stream; it is why
    // the expected messages below begin with "ref.csv".
    return ReadReferenceSample(in, "ref.csv", smallModel());
}

} // namespace

TEST(ReferenceSample, ReadsAgesSexRaceAndScores)
{
    // The header starts with a UTF-8 byte order mark and writes "age" and "Sex" in mixed case, yet
    // both must be found. RES_ALL_CHI2 is no score, but it must be let through.
    const ReferenceSample s = readText(
        "\xEF\xBB\xBFSKELETON_NAME,age,Sex,RACE,DATA_PUB_RELIEF_R_LOW,DATA_PUB_RELIEF_R_UPPER,"
        "DATA_CRA_PTERICA_LOW,RES_ALL_CHI2\r\n"
        "\"Smith, J\",34.5,Male,Black,2,4,-1,3.2\r\n"
        "\n"
        "B,61,,,,,5,\r\n");
    ASSERT_EQ(s.Rows.size(), 2u);
    EXPECT_EQ(s.Rows[0].Name, "Smith, J");
    EXPECT_DOUBLE_EQ(s.Rows[0].Age, 34.5);
    EXPECT_EQ(s.Rows[0].Sex, "Male");
    EXPECT_EQ(s.Rows[0].Race, "Black");
    EXPECT_EQ(s.Rows[0].Scores[s.ColumnIndex("DATA_PUB_RELIEF_R_LOW")], 2);
    EXPECT_EQ(s.Rows[0].Scores[s.ColumnIndex("DATA_PUB_RELIEF_R_UPPER")], 4);
    EXPECT_EQ(s.Rows[0].Scores[s.ColumnIndex("DATA_CRA_PTERICA_LOW")], -1);
    // The header lacks this column, though the model has it: ColumnIndex still finds it and the
    // score reads 0, just like the empty cell checked for the second row.
    EXPECT_EQ(s.Rows[0].Scores[s.ColumnIndex("DATA_PUB_TEXTURE_L_LOW")], 0);
    // Blank lines give no row but still count: header 1, Smith 2, blank 3, B 4.
    EXPECT_EQ(s.Rows[1].Line, 4);
    EXPECT_EQ(s.Rows[1].Scores[s.ColumnIndex("DATA_PUB_RELIEF_R_LOW")], 0);
    EXPECT_EQ(s.Rows[1].Scores[s.ColumnIndex("DATA_CRA_PTERICA_LOW")], 5);
}

TEST(ReferenceSample, BadFilesAreRefusedNamingLineAndColumn)
{
    // The message is compared whole, so any change of wording in the reader has to be repeated
    // here. Columns without a usable header name, and cells that cannot be split, are given by
    // position, counted from 1, as in "#3".
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    } cases[] = {
        {"no AGE", "SEX,DATA_PUB_RELIEF_R_LOW\nMale,2\n",
         "ref.csv, line 1, column AGE: the header has no AGE column"},
        {"empty file", "",
         "ref.csv, line 1, column AGE: the file is empty; a header line naming AGE is needed"},
        {"negative age", "AGE,SEX\n30,Male\n-2,Female\n",
         "ref.csv, line 3, column AGE: age -2 is negative"},
        {"age beyond any lifetime", "AGE,SEX\n130,Male\n6666666648,Female\n",
         "ref.csv, line 3, column AGE: age 6666666648 is above 130 years"},
        {"non-numeric age", "AGE,SEX\nforty,Male\n",
         "ref.csv, line 2, column AGE: age 'forty' is not a number of years"},
        {"empty age", "SEX,AGE\nMale,\n",
         "ref.csv, line 2, column AGE: age '' is not a number of years"},
        {"hexadecimal age", "AGE,SEX\n0x10,Male\n",
         "ref.csv, line 2, column AGE: age '0x10' is not a number of years"},
        {"infinite age", "AGE,SEX\ninf,Male\n",
         "ref.csv, line 2, column AGE: age 'inf' is not a number of years"},
        {"unknown column", "AGE,DATA_PUB_RELIEF_LOW\n30,2\n",
         "ref.csv, line 1, column DATA_PUB_RELIEF_LOW: unknown column (neither a score column of "
         "the parameter file nor a column of the skeleton table)"},
        {"score above the trait's scores", "AGE,DATA_PUB_RELIEF_R_LOW\n30,2\n40,5\n",
         "ref.csv, line 3, column DATA_PUB_RELIEF_R_LOW: score 5 is outside the scores 1..4 of "
         "DATA_PUB_RELIEF"},
        {"score below -1", "AGE,DATA_CRA_PTERICA_UPPER\n30,-2\n",
         "ref.csv, line 2, column DATA_CRA_PTERICA_UPPER: score -2 is outside the scores 1..5 of "
         "DATA_CRA_PTERICA"},
        {"score not an integer", "AGE,DATA_CRA_PTERICA_LOW\n30,2.5\n",
         "ref.csv, line 2, column DATA_CRA_PTERICA_LOW: score '2.5' is not an integer"},
        {"range backwards", "AGE,DATA_PUB_RELIEF_L_LOW,DATA_PUB_RELIEF_L_UPPER\n30,3,2\n",
         "ref.csv, line 2, column DATA_PUB_RELIEF_L_UPPER: upper score 2 is below the low score 3"},
        {"too many fields", "AGE,SEX\n30,Male,extra\n",
         "ref.csv, line 2, column #3: more fields than the header names"},
        {"quote never closed", "AGE,SKELETON_NAME\n30,\"Smith\n40,Jones\n",
         "ref.csv, line 2, column #2: quoted cell is never closed"},
        {"text after a closing quote", "AGE,SKELETON_NAME\n30,\"Smith\" J\n",
         "ref.csv, line 2, column #2: text after a closing quote"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            readText(c.text);
            // Reached only if readText returns, which means the bad text was taken. ADD_FAILURE
            // does not stop the test, so the remaining cases still run; an exception of another
            // type would end the loop.
            ADD_FAILURE() << "accepted";
        } catch (const EInOutError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// The file vetra-cli import takes is read the same way: quoted cells with commas,
// quotes and line breaks, CR LF, LF and lone CR line ends, blank lines between.
TEST(ReferenceSample, ReadsWhatImportReads)
{
    // The first record ends in a lone CR, and the second holds doubled quotes and a line break
    // inside its quoted name.
    const ReferenceSample s = readText("SKELETON_NAME,AGE,SEX,DATA_PUB_RELIEF_R_LOW\r\n"
                                       "\"Grave 3, north\",30,Male,2\r"
                                       "\"The \"\"old\"\"\nman\",71.5,Male,\n"
                                       "\n"
                                       "\"\",45,\"Female\",\"3\"\n");
    ASSERT_EQ(s.Rows.size(), 3u);
    EXPECT_EQ(s.Rows[0].Name, "Grave 3, north");
    EXPECT_EQ(s.Rows[0].Line, 2);
    EXPECT_EQ(s.Rows[1].Name, "The \"old\"\nman");
    EXPECT_DOUBLE_EQ(s.Rows[1].Age, 71.5);
    EXPECT_EQ(s.Rows[1].Line, 3);
    // An empty name is replaced by one made from the line number, so the row can still be
    // identified.
    EXPECT_EQ(s.Rows[2].Name, "line 6");
    EXPECT_EQ(s.Rows[2].Sex, "Female");
    EXPECT_EQ(s.Rows[2].Scores[s.ColumnIndex("DATA_PUB_RELIEF_R_LOW")], 3);
}

} // namespace vetra

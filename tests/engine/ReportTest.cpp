// The analysis tree report: exact text of a small data set, and the file.

#include "AnalysisReport.h"
#include "TempDir.h"
#include "TransitionsAnalyse.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vetra {

namespace
{

// Builds a small data set of one complex with two components and compares the text AnalyseTreeText
// makes of it with a text written out by hand. SmallDataSet is the common start: one test takes it
// as it is, one puts NaN and infinities into it, and the last two hand it to WriteAnalyseTree to
// check the file on disk. FillCurve puts a seeded pattern into the curves and CurveLines forms the
// expected lines from the same pattern, so the seed of a curve must agree in both places.
double CurveValue(int i, int seed)
{
    return ((i + seed) % 9) / 8.0;
} // exact in binary

// The seed shifts the pattern, so curves with the seeds 1 to 5 differ at the first point already
// and a report that mixed them up would not match. Seed 4 starts with 4/8 = 0.5, goes on with
// 0.625 up to 1 at i = 4, and drops to 0 at i = 5.
void FillCurve(TTACurve& curve, int seed)
{
    for (int i = 0; i < CurvePointCount; ++i) {
        curve[static_cast<std::size_t>(i)].Age = GridAge(i);
        curve[static_cast<std::size_t>(i)].Lik = CurveValue(i, seed);
    }
}

// The two curve lines, formed independently of the engine (the values have
// at most three decimals, so the C format gives the same digits).
std::string CurveLines(int seed)
{
    // The label of five characters is followed by eleven per point, nine for the number and two
    // for the comma and space. The last point has the comma and space too, so the line ends with
    // them before its CRLF.
    std::string ages = "Age :";
    std::string liks = "Lik :";
    char buf[32];
    for (int i = 0; i < CurvePointCount; ++i) {
        std::snprintf(buf, sizeof buf, "%9.5f, ", GridAge(i));
        ages += buf;
        std::snprintf(buf, sizeof buf, "%9.5f, ", CurveValue(i, seed));
        liks += buf;
    }
    return ages + "\r\n" + liks + "\r\n";
}

// Fields left unset count as well: sex, race and CL keep their defaults and are expected as empty
// text or zero. A number changed here must also be changed in the text that
// ExactTextOfASmallDataSet expects.
TTransitionsAnalyseDataSet SmallDataSet()
{
    TTransitionsAnalyseDataSet ds;
    ds.Name = "Burial 12";
    ds.Resvar = 1.3;
    TTAComplex x;
    x.ComplexName = "SUTURES";
    x.Resvar = 1.0;
    TTAComponent a;
    a.ComponentName = "DATA_CRA_PTERICA";
    a.EnteredRight = 3;
    a.NotOutOfRight = 4;
    a.ScoreRightLow = 3;
    a.ScoreRightUpper = 4;
    a.NumStagesOfComponent = 3;
    a.ComponentNormalizingConst = 0.362440493855859;
    a.MLA = 53.9375;
    // Three values are given and the report prints ten per row, the other seven as 0.00. -4.125 is
    // exact in binary and so a true half at two decimals: it prints as -4.13, where printf would
    // give -4.12.
    a.ParA = {-2.24, -3.19, -4.125};
    a.ParB = {0.08, 0.076, 0.0725};
    a.ParC = {0.1};
    FillCurve(a.Curve, 1);
    // The copy keeps the parameters and the number of stages, which is why one componentTail
    // serves both components below. A parameter changed for b alone would need a tail of its own.
    TTAComponent b = a;
    b.ComponentName = "DATA_CRA_SANGITAL";
    // These values tell the two columns of the line apart: it must read 0 and then -1, the entered
    // stage before the low score. Component a has 3 in both places and would not show a swap.
    b.EnteredRight = 0;
    b.NotOutOfRight = 0;
    b.ScoreRightLow = -1;
    b.ScoreRightUpper = 0;
    b.EnteredLeft = 2;
    b.NotOutOfLeft = 2;
    b.ScoreLeftLow = 2;
    b.ScoreLeftUpper = 2;
    b.MLA = 15;
    b.ComponentNormalizingConst = 1;
    FillCurve(b.Curve, 2);
    // The components are copied here, and the complex itself a few lines below, so changes to a, b
    // or x after that would not reach the data set.
    x.Components = {a, b};
    x.MLA = 50.84765625;
    x.ML = 0.05;
    x.CILow = 0.0;
    // Fifteen significant digits, as many as the E form prints, so the report shows
    // 6.27320396909781E+0001 with no digit lost.
    x.CIHigh = 62.7320396909781;
    x.DF = 0;
    x.SE = 1.0;
    x.Consistency = 0.0;
    x.PConsistency = -1.0;
    FillCurve(x.Curve, 3);
    ds.Complexes = {x};
    FillCurve(ds.Curve, 4);
    FillCurve(ds.HazardCurve, 5);
    ds.MLA = 37.5;
    ds.ML = 1.0;
    ds.CILow = 15.0;
    ds.CIHigh = 110.0;
    ds.DF = 0;
    ds.SE = 1.0;
    ds.Consistency = 0.0;
    ds.PConsistency = -1.0;
    ds.Hazard_MLA = 40.125;
    ds.Hazard_ML = 0.5;
    ds.Hazard_SE = 1.0;
    ds.Hazard_CILow = 20.5;
    ds.Hazard_CIHigh = 60.25;
    return ds;
}

// The text is compared whole, which fixes the labels with their spelling and padding, the CRLF
// line ends and the order of the blocks. Components come before the summary of their complex, and
// the totals of the data set follow the two combined curves.
TEST(AnalyseTree, ExactTextOfASmallDataSet)
{
    const std::string zeros = "  0.00,   0.00,   0.00,   0.00,   0.00,   0.00,   0.00, \r\n";
    // Width six with two decimals: 0.076 goes up to 0.08 and 0.0725 down to 0.07. SmallDataSet
    // gives nothing for the rows d and e, so they are zeros throughout.
    const std::string componentTail =
        "a =  -2.24,  -3.19,  -4.13, " + zeros + "b =   0.08,   0.08,   0.07, " + zeros +
        "c =   0.10,   0.00,   0.00, " + zeros + "d =   0.00,   0.00,   0.00, " + zeros +
        "e =   0.00,   0.00,   0.00, " + zeros;
    // A line with ^ closes a component and *** closes the complex. Hazard_CIHigh stands before
    // Hazard_CILow, the reverse of the order used for CILow and CIHigh.
    const std::string want = "Name          = Burial 12\r\n"
                             "Sex           = \r\n"
                             "Race          = \r\n"
                             "HazardFunc    = \r\n"
                             "\r\n"
                             "      Component name            = DATA_CRA_PTERICA\r\n"
                             "      Entered, right            = 3     3\r\n"
                             "      NotOutOf, right           = 4     4\r\n"
                             "      Entered, left             = 0     0\r\n"
                             "      NotOutOf, left            = 0     0\r\n"
                             "      NumStagesOfComponent      = 3\r\n"
                             "      ComponentNormalizingConst =  3.62440493855859E-0001\r\n"
                             "      MLA                       =  5.39375000000000E+0001\r\n" +
                             componentTail + CurveLines(1) +
                             "^\r\n"
                             "\r\n"
                             "      Component name            = DATA_CRA_SANGITAL\r\n"
                             "      Entered, right            = 0     -1\r\n"
                             "      NotOutOf, right           = 0     0\r\n"
                             "      Entered, left             = 2     2\r\n"
                             "      NotOutOf, left            = 2     2\r\n"
                             "      NumStagesOfComponent      = 3\r\n"
                             "      ComponentNormalizingConst =  1.00000000000000E+0000\r\n"
                             "      MLA                       =  1.50000000000000E+0001\r\n" +
                             componentTail + CurveLines(2) +
                             "^\r\n"
                             "\r\n"
                             "   Complexname  = SUTURES\r\n"
                             "   Resvar       =  1.00000000000000E+0000\r\n"
                             "   MLA          =  5.08476562500000E+0001\r\n"
                             "   ML           =  5.00000000000000E-0002\r\n"
                             "   CILow        =  0.00000000000000E+0000\r\n"
                             "   CIHigh       =  6.27320396909781E+0001\r\n"
                             "   DF           = 0\r\n"
                             "   SE           =  1.00000000000000E+0000\r\n"
                             "   Consistensy  =  0.00000000000000E+0000\r\n"
                             "   PConsistensy = -1.00000000000000E+0000\r\n" +
                             CurveLines(3) +
                             "***\r\n"
                             "Likelihood:\r\n" +
                             CurveLines(4) + "HazardFunc:\r\n" + CurveLines(5) +
                             "\r\n"
                             "\r\n"
                             "Resvar        =  1.30000000000000E+0000\r\n"
                             "MLA           =  3.75000000000000E+0001\r\n"
                             "ML            =  1.00000000000000E+0000\r\n"
                             "CILow         =  1.50000000000000E+0001\r\n"
                             "CIHigh        =  1.10000000000000E+0002\r\n"
                             "DF            = 0\r\n"
                             "SE            =  1.00000000000000E+0000\r\n"
                             "Consistensy   =  0.00000000000000E+0000\r\n"
                             "PConsistensy  = -1.00000000000000E+0000\r\n"
                             "CL            =  0.00000000000000E+0000\r\n"
                             "Hazard_MLA    =  4.01250000000000E+0001\r\n"
                             "Hazard_ML     =  5.00000000000000E-0001\r\n"
                             "Hazard_SE     =  1.00000000000000E+0000\r\n"
                             "Hazard_CIHigh =  6.02500000000000E+0001\r\n"
                             "Hazard_CILow  =  2.05000000000000E+0001\r\n"
                             "Corrected graph values:\r\n";
    const std::string got = AnalyseTreeText(SmallDataSet());
    EXPECT_EQ(got, want);
    // The hazard block's ages are the combined curve's.
    const std::size_t hazard = got.find("HazardFunc:\r\n");
    // The test has to stop here if the heading is missing, because npos + 13 wraps round to 12 and
    // the next check would read unrelated text.
    ASSERT_NE(hazard, std::string::npos);
    // The heading is 13 characters long with its colon and CRLF. The colon also keeps the search
    // off the "HazardFunc    =" line near the top.
    EXPECT_EQ(got.substr(hazard + 13, 5), "Age :");
    // 38 characters are the label of five and three entries of eleven.
    EXPECT_EQ(got.substr(got.find("Age : 15.00000,  15.25000,  15.50000, "), 38),
              "Age : 15.00000,  15.25000,  15.50000, ");
}

// A named value is padded to the width of the number it replaces: 23 characters in the E form, 9
// in the curves and 6 in the parameter rows.
TEST(AnalyseTree, NotANumberAndInfinitiesAreNamed)
{
    TTransitionsAnalyseDataSet ds = SmallDataSet();
    ds.MLA = std::numeric_limits<double>::quiet_NaN();
    ds.ML = std::numeric_limits<double>::infinity();
    // Only the first point is replaced. The second stays (1 + 4) % 9 / 8 = 0.625, which the check
    // on the Lik line expects right after -Inf.
    ds.Curve[0].Lik = -std::numeric_limits<double>::infinity();
    ds.Complexes[0].Components[0].ParA[0] = std::numeric_limits<double>::quiet_NaN();
    const std::string got = AnalyseTreeText(ds);
    // The padding before the equals sign picks out the line of the data set, since the complex and
    // the components have MLA lines with other padding.
    EXPECT_NE(got.find("MLA           = " + std::string(20, ' ') + "Nan\r\n"), std::string::npos);
    EXPECT_NE(got.find("ML            = " + std::string(19, ' ') + "+Inf\r\n"), std::string::npos);
    EXPECT_NE(got.find("Likelihood:\r\nAge :"), std::string::npos);
    EXPECT_NE(got.find("Lik :     -Inf,   0.62500, "), std::string::npos);
    EXPECT_NE(got.find("a =    Nan,  -3.19, "), std::string::npos);
}

TEST(AnalyseTree, FileIsReplacedAndLeftAloneWithoutData)
{
    TempDir dir;
    const std::string path = dir.Write("TATree.txt", "old content");
    // Without a data set the call must return before it touches the file.
    WriteAnalyseTree(nullptr, path);
    EXPECT_EQ(TempDir::Read(path), "old content");
    const TTransitionsAnalyseDataSet ds = SmallDataSet();
    WriteAnalyseTree(&ds, path);
    // The second write shows that the report replaces the earlier one and is not appended to it.
    WriteAnalyseTree(&ds, path);
    EXPECT_EQ(TempDir::Read(path), AnalyseTreeText(ds));
    // A longer earlier report leaves nothing of itself behind.
    dir.Write("TATree.txt", AnalyseTreeText(ds) + std::string(5000, 'z'));
    WriteAnalyseTree(&ds, path);
    EXPECT_EQ(TempDir::Read(path), AnalyseTreeText(ds));
}

TEST(AnalyseTree, UnwritablePathIsAnInputOutputError)
{
    TempDir dir;
    const std::string path = dir.File("missing-folder/TATree.txt");
    const TTransitionsAnalyseDataSet ds = SmallDataSet();
    try {
        WriteAnalyseTree(&ds, path);
        // FAIL returns from the test and does not throw, so the handler below sees only an
        // EInOutError raised by the write. An exception of another type leaves the test and fails
        // it.
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create the report file " + path + ": No such file or directory");
        EXPECT_EQ(e.ErrorCode, ENOENT);
    }
}

} // namespace

} // namespace vetra

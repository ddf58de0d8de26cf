/*
 * Formats one analysed data set as a text tree and saves it. Every helper appends to one string
 * passed by reference, so the order of the calls is the layout of the report. AnalyseTreeText
 * writes the data set's heading, then the complexes, each after its own components, then the
 * overall curves and totals. WriteAnalyseTree hands that text to SaveFile.
 */
#include "AnalysisReport.h"

#include "EngineErrors.h"
#include "ReportFormat.h"
#include "SaveFile.h"

namespace vetra
{

namespace
{

// The separator follows the last age too, so a line of n ages holds n separators.
void AppendAges(std::string& out, const TTACurve& ages)
{
    for (const TTACurvePoint& p : ages) {
        AppendFixed(out, p.Age, 9, 5);
        out += ", ";
    }
}

// Every curve of an analysis lies on the grid, so its age line is always the same.
const std::string& GridAgeLine()
{
    // Built on the first call and kept for the life of the program, so later curves copy finished
    // text instead of formatting every age again. The returned reference stays valid.
    static const std::string line = [] {
        TTACurve grid;
        for (int i = 0; i < CurvePointCount; ++i)
            grid[static_cast<std::size_t>(i)].Age = GridAge(i);
        std::string text;
        AppendAges(text, grid);
        return text;
    }();
    return line;
}

// The comparison is exact, with no tolerance: an age that differs from GridAge(i) in its last bit,
// or is NaN, makes the whole curve count as off the grid.
bool OnTheGrid(const TTACurve& curve)
{
    for (int i = 0; i < CurvePointCount; ++i)
        if (curve[static_cast<std::size_t>(i)].Age != GridAge(i))
            return false;
    return true;
}

// Ages and likelihoods come from separate arguments so that one curve can be printed against the
// ages of another. The two lines are matched by position only: the n-th Lik belongs to the n-th
// Age.
void AppendCurve(std::string& out, const TTACurve& ages, const TTACurve& liks)
{
    out += "Age :";
    // The cached line may stand in only when every age equals its grid value; otherwise the report
    // would show ages the curve does not have.
    if (OnTheGrid(ages))
        out += GridAgeLine();
    else
        AppendAges(out, ages);
    out += "\r\nLik :";
    for (const TTACurvePoint& p : liks) {
        AppendFixed(out, p.Lik, 9, 5);
        out += ", ";
    }
    out += "\r\n";
}

// The label brings its own indent, padding and equals sign; only the value and the line end are
// added here.
void AppendLabelE(std::string& out, const char* label, double value)
{
    out += label;
    AppendE(out, value);
    out += "\r\n";
}

void AppendLabelI(std::string& out, const char* label, int value)
{
    out += label;
    AppendInteger(out, value);
    out += "\r\n";
}

void AppendParameterLine(std::string& out, const char* label, const TTAParameterArray& values)
{
    out += label;
    for (double v : values) {
        AppendFixed(out, v, 6, 2);
        out += ", ";
    }
    out += "\r\n";
}

void AppendSide(std::string& out, const char* label, int phase, int score)
{
    out += label;
    AppendInteger(out, phase);
    out += "     ";
    AppendInteger(out, score);
    out += "\r\n";
}

void AppendComponents(std::string& out, const std::vector<TTAComponent>& components)
{
    // Each component opens with a line break, which leaves a blank line before it, and closes with
    // a line holding only ^. An empty list writes nothing.
    for (const TTAComponent& c : components) {
        out += "\r\n      Component name            = ";
        out += c.ComponentName;
        out += "\r\n";
        AppendSide(out, "      Entered, right            = ", c.EnteredRight, c.ScoreRightLow);
        AppendSide(out, "      NotOutOf, right           = ", c.NotOutOfRight, c.ScoreRightUpper);
        AppendSide(out, "      Entered, left             = ", c.EnteredLeft, c.ScoreLeftLow);
        AppendSide(out, "      NotOutOf, left            = ", c.NotOutOfLeft, c.ScoreLeftUpper);
        AppendLabelI(out, "      NumStagesOfComponent      = ", c.NumStagesOfComponent);
        AppendLabelE(out, "      ComponentNormalizingConst = ", c.ComponentNormalizingConst);
        AppendLabelE(out, "      MLA                       = ", c.MLA);
        AppendParameterLine(out, "a = ", c.ParA);
        AppendParameterLine(out, "b = ", c.ParB);
        AppendParameterLine(out, "c = ", c.ParC);
        AppendParameterLine(out, "d = ", c.ParD);
        AppendParameterLine(out, "e = ", c.ParE);
        AppendCurve(out, c.Curve, c.Curve);
        out += "^\r\n";
    }
}

void AppendComplexes(std::string& out, const std::vector<TTAComplex>& complexes)
{
    for (const TTAComplex& x : complexes) {
        // Components come before the name of the complex they belong to; the *** line closes the
        // whole group.
        AppendComponents(out, x.Components);
        out += "\r\n   Complexname  = ";
        out += x.ComplexName;
        out += "\r\n";
        AppendLabelE(out, "   Resvar       = ", x.Resvar);
        AppendLabelE(out, "   MLA          = ", x.MLA);
        AppendLabelE(out, "   ML           = ", x.ML);
        AppendLabelE(out, "   CILow        = ", x.CILow);
        AppendLabelE(out, "   CIHigh       = ", x.CIHigh);
        AppendLabelI(out, "   DF           = ", x.DF);
        AppendLabelE(out, "   SE           = ", x.SE);
        AppendLabelE(out, "   Consistensy  = ", x.Consistency);
        AppendLabelE(out, "   PConsistensy = ", x.PConsistency);
        AppendCurve(out, x.Curve, x.Curve);
        out += "***\r\n";
    }
}

} // namespace

std::string AnalyseTreeText(const TTransitionsAnalyseDataSet& DataSet)
{
    // Counts Age and Lik lines to size the buffer: 4 for the two closing curves, 2 per complex and
    // 2 per component. One complex with three components gives 4 + 2 + 6 = 12.
    std::size_t curves = 4;
    for (const TTAComplex& x : DataSet.Complexes)
        curves += 2 + 2 * x.Components.size();
    std::string out;
    // Each curve entry is taken as 11 bytes, the width of 9 plus the two of the separator. This is
    // capacity only: a low estimate costs a reallocation, not text.
    out.reserve(curves * 381 * 11 + 4096);

    out += "Name          = ";
    out += DataSet.Name;
    out += "\r\nSex           = ";
    out += DataSet.Sex;
    out += "\r\nRace          = ";
    out += DataSet.Race;
    out += "\r\nHazardFunc    = ";
    out += DataSet.HazardFunc;
    out += "\r\n";
    AppendComplexes(out, DataSet.Complexes);
    out += "Likelihood:\r\n";
    AppendCurve(out, DataSet.Curve, DataSet.Curve);
    out += "HazardFunc:\r\n";
    // The hazard values are printed under the ages of the likelihood curve; the ages stored in
    // HazardCurve are not read.
    AppendCurve(out, DataSet.Curve, DataSet.HazardCurve);
    out += "\r\n\r\n";
    AppendLabelE(out, "Resvar        = ", DataSet.Resvar);
    AppendLabelE(out, "MLA           = ", DataSet.MLA);
    AppendLabelE(out, "ML            = ", DataSet.ML);
    AppendLabelE(out, "CILow         = ", DataSet.CILow);
    AppendLabelE(out, "CIHigh        = ", DataSet.CIHigh);
    AppendLabelI(out, "DF            = ", DataSet.DF);
    AppendLabelE(out, "SE            = ", DataSet.SE);
    AppendLabelE(out, "Consistensy   = ", DataSet.Consistency);
    AppendLabelE(out, "PConsistensy  = ", DataSet.PConsistency);
    AppendLabelE(out, "CL            = ", DataSet.CL);
    AppendLabelE(out, "Hazard_MLA    = ", DataSet.Hazard_MLA);
    AppendLabelE(out, "Hazard_ML     = ", DataSet.Hazard_ML);
    AppendLabelE(out, "Hazard_SE     = ", DataSet.Hazard_SE);
    AppendLabelE(out, "Hazard_CIHigh = ", DataSet.Hazard_CIHigh);
    AppendLabelE(out, "Hazard_CILow  = ", DataSet.Hazard_CILow);
    out += "Corrected graph values:\r\n";
    return out;
}

void WriteAnalyseTree(const TTransitionsAnalyseDataSet* DataSet, const std::string& path)
{
    if (DataSet == nullptr)
        return;
    // The whole text is built before SaveFile is entered, so an exception while formatting leaves
    // the existing file as it was.
    SaveFile(path, AnalyseTreeText(*DataSet), "the report file");
}

} // namespace vetra

/*
 * Copies the drawn likelihood curves out of an analysis data set and turns them into CSV text.
 * fromDataSet() fills parallel vectors, toCsv() walks them row by row, and writeCsv() hands the
 * finished text to SaveFile(). The numbers are copied, so the result outlives the data set.
 */
#include "ShownCurves.h"

#include "SaveFile.h"
#include "TransitionsAnalyse.h"

#include <QFile>
#include <QLocale>

namespace vetra
{

namespace
{
// The complexes the graph has a curve component for.
bool isDrawnComplex(const std::string& name)
{
    return name == "PUBIS" || name == "AURICULAR" || name == "SUTURES";
}

// The shortest text that reads back as the same double.
QString number(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}
} // namespace

ShownCurves ShownCurves::fromDataSet(const TTransitionsAnalyseDataSet* dataSet)
{
    ShownCurves c;
    if (!dataSet)
        return c;
    for (const auto& p : dataSet->Curve) {
        c.ages.push_back(p.Age);
        c.combined.push_back(p.Lik);
    }
    for (const auto& p : dataSet->HazardCurve)
        c.corrected.push_back(p.Lik);
    for (const auto& complex : dataSet->Complexes) {
        // Skipping before either append keeps complexNames and complexLik at the same length and
        // in the same order, which pairs each header with its column.
        if (!isDrawnComplex(complex.ComplexName))
            continue;
        c.complexNames << QString::fromStdString(complex.ComplexName);
        std::vector<double> lik;
        for (const auto& p : complex.Curve)
            lik.push_back(p.Lik);
        c.complexLik.push_back(std::move(lik));
    }
    return c;
}

QStringList ShownCurves::columnNames() const
{
    return QStringList{"Age"} + complexNames + QStringList{"Combined", "Corrected"};
}

QString ShownCurves::toCsv() const
{
    QString out = columnNames().join(',') + '\n';
    // The other columns are indexed by the age row without a check, so each needs at least as many
    // points as ages.
    for (size_t i = 0; i < ages.size(); ++i) {
        QStringList row{number(ages[i])};
        for (const auto& lik : complexLik)
            row << number(lik[i]);
        row << number(combined[i]) << number(corrected[i]);
        out += row.join(',') + '\n';
    }
    return out;
}

void ShownCurves::writeCsv(const QString& path) const
{
    SaveFile(QFile::encodeName(path).toStdString(), toCsv().toStdString());
}

} // namespace vetra

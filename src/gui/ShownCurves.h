#pragma once
// The curves the graph page shows, kept after the analysis is released so that
// "Save Data" can write them: the ages, one likelihood column per complex drawn,
// the combined and the hazard-corrected curve.

#include <QString>
#include <QStringList>
#include <vector>

namespace vetra {

struct TTransitionsAnalyseDataSet;

class ShownCurves
{
public:
    // The columns of the analysis that the graph draws; empty without one.
    static ShownCurves fromDataSet(const TTransitionsAnalyseDataSet* dataSet);

    bool isEmpty() const { return ages.empty(); }
    QStringList columnNames() const; // "Age", complexes in list order, "Combined", "Corrected"
    // Header line, then one line per age; comma separated, '.' as decimal mark,
    // each number in the shortest form that reads back exactly, lines ended by "\n".
    QString toCsv() const;
    // Writes toCsv() to path; throws EInOutError naming the file when it cannot.
    void writeCsv(const QString& path) const;

    std::vector<double> ages;
    QStringList complexNames;
    std::vector<std::vector<double>> complexLik; // one per complexNames entry
    std::vector<double> combined;
    std::vector<double> corrected;
};

} // namespace vetra

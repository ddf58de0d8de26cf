#pragma once
// The case report: one skeleton's age estimate as a PDF an examiner can sign and
// file. The window's "Report…" and vetra-cli's report and analyse --pdf-dir all
// build it here. The results printed are those stored in the record; the curves
// are the analysis drawn by the Graph page's renderer.

#include <QDateTime>
#include <QHash>
#include <QPageSize>
#include <QString>
#include <QVariant>

#include "ParameterSet.h"
#include "RecordHistory.h"

#include <memory>

namespace vetra
{

class SkeletonTable;
struct PlotScene;
struct TTransitionsAnalyseDataSet;

// Every column of the current record of table, by upper-case name.
QHash<QString, QVariant> RecordValues(const SkeletonTable& table);

// "<name>-<id>.<extension>" (only the id without a name), with blanks and
// characters unfit for a file name replaced by "_".
QString OfferedFileName(const QString& name, const QString& id, const QString& extension);

// A4, or US Letter where the locale measures in US units.
QPageSize::PageSizeId DefaultReportPageSize();

class CaseReport
{
public:
    // The current record of table, as stored, with the analysis of it (null
    // when nothing is scored: the report then says "No data to analyze.").
    // parameters: the set it was analysed with, whose path, version line, first
    // comment and SHA-256 the report names. database: the file or server the
    // record came from. Needs a GUI application
    // (QGuiApplication: the fonts).
    CaseReport(const SkeletonTable& table, const TTransitionsAnalyseDataSet* analysis,
               const ParameterSet& parameters, const QString& database,
               const QDateTime& analysedAt = QDateTime::currentDateTime());
    ~CaseReport();
    CaseReport(const CaseReport&) = delete;
    CaseReport& operator=(const CaseReport&) = delete;

    // Sets the current record of table up as every calculation does (its
    // scores checked), analyses it with the parameter file, read now (nothing
    // is stored), and builds its report. Throws the engine's errors
    // (EScoresOutOfRange for a score that is no stage of its trait), and a
    // std::runtime_error naming an empty sex, race or hazard.
    static std::unique_ptr<CaseReport>
    analyseCurrent(SkeletonTable& table, const QString& parameterFile, const QString& database);

    // "<name>-<id>.pdf" with characters unfit for a file name replaced.
    QString suggestedFileName(const QString& extension = QStringLiteral("pdf")) const;

    // Writes the PDF (replacing the file only when complete); throws EInOutError
    // naming the file when it cannot be written. Returns the number of pages.
    int writePdf(const QString& path,
                 QPageSize::PageSizeId pageSize = DefaultReportPageSize()) const;

    // The record's history: a report of a record signed off before says which
    // signed report it supersedes; with listed, the report lists the rows.
    void setHistory(std::vector<HistoryEntry> entries, bool listed);

    // Records a report written to pdf in the record's history ("report
    // issued", with the PDF's SHA-256, naming the signed report it
    // supersedes), and with signOff its sign-off by the table's author, in one
    // transaction. history: the record's rows before. Throws ETableWriteError.
    static void recordIssued(SkeletonTable& table, int id, const QString& pdf,
                             const std::vector<HistoryEntry>& history, bool signOff);

    bool hasAnalysis() const { return FHasAnalysis; }
    // Where the stored results differ from those of the analysis just made
    // (scores or parameter file changed since): the columns, empty when they agree.
    const QStringList& staleColumns() const { return FStaleColumns; }

private:
    QHash<QString, QVariant> FRecord; // every column, upper-case names
    bool FHasAnalysis = false;
    int FParameterColumn = 0;
    // p of the tests as calculated, before the two-decimal rounding of storing.
    QHash<QString, double> FExactP;
    QStringList FStaleColumns;
    ParameterSet FParameters;
    QString FDatabase;
    QDateTime FAnalysedAt;
    std::unique_ptr<PlotScene> FPlot;
    std::vector<HistoryEntry> FHistory;
    bool FHistoryListed = false;
};

} // namespace vetra

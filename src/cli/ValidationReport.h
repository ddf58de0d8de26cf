#pragma once
// The validation report: a cross-validation of the fit on a lab's known-age
// sample as a PDF for its validation dossier. The sample and the procedure
// (with their SHA-256), the figures cross-validated beside the in-sample
// ones, the plots, and the Resvar of the file fitted on the whole sample.
// Laid out with the case report's page machinery.

#include "CrossValidation.h"
#include "FileComparison.h"

#include <QDateTime>
#include <QPageSize>
#include <QString>

namespace vetra
{

// Writes the report (replacing the file only when complete); throws
// EInOutError naming the file when it cannot. Needs a GUI application (the
// fonts). Returns the number of pages.
int WriteValidationReport(const QString& path, const CrossValidationResult& result,
                          const ReferenceSample& sample,
                          const CrossValidationProvenance& provenance,
                          const QDateTime& made = QDateTime::currentDateTime(),
                          QPageSize::PageSizeId pageSize = QPageSize::A4);

// The comparison of two parameter files on one sample: the sample and both
// files with their SHA-256, both files' figures side by side in the same
// tables, the paired differences with their tests, each file's estimates
// against known age and both in the plots by age class.
int WriteComparisonReport(const QString& path, const ValidatedFile& a, const ValidatedFile& b,
                          const FileComparison& comparison, const ReferenceSample& sample,
                          const std::string& hazard, const CrossValidationProvenance& provenance,
                          const QDateTime& made = QDateTime::currentDateTime(),
                          QPageSize::PageSizeId pageSize = QPageSize::A4);

} // namespace vetra

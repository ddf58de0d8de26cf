// One case report from the stored record to the written PDF: the analysis for
// the curves, the layout, the plot and the file. Target: 50 ms.

#include "CaseReport.h"
#include "SkeletonTable.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace vetra;

namespace
{

const QString Examples = QStringLiteral(VETRA_SOURCE_DIR "/tests/data/examples");

void BM_CaseReportRecordToPdf(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString db = dir.filePath("ex.db");
    for (const QStringList& args :
         {QStringList{"import", "--db", db, Examples + "/records.csv"},
          QStringList{"analyse", "--db", db, "--params", Examples + "/Parameters.dat"}}) {
        QProcess p;
        p.start(QStringLiteral(VETRA_BIN_DIR "/vetra-cli"), args);
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            state.SkipWithError("vetra-cli could not prepare the examples");
            return;
        }
    }
    SkeletonTable table;
    table.setDatabase(db);
    table.open();
    table.LocateId(1); // every trait of the three complexes scored
    const QString out = dir.filePath("1.pdf");
    for (auto _ : state) {
        const auto report = CaseReport::analyseCurrent(table, Examples + "/Parameters.dat", db);
        benchmark::DoNotOptimize(report->writePdf(out, QPageSize::A4));
    }
}
BENCHMARK(BM_CaseReportRecordToPdf)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

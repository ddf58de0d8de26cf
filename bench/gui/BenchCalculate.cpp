// "&Calculate" on a fully scored record: set-up from the table and the parameter
// file, analysis, stored results, curves drawn and the plot repainted, report
// rewritten. Target: 5 ms or less, so that typing in a combo box never lags.

#include "MainWindow.h"
#include "MathCtrl.h"
#include "SkeletonColumns.h"
#include "SkeletonTable.h"
#include "UserMessages.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace vetra {

namespace
{

// Every trait scored on both sides where it has two, within its editor's limits.
void writeFullyScoredRecord(const QString& dbFile)
{
    SkeletonTable t;
    t.setDatabase(dbFile);
    t.open();
    t.insert();
    t.setText("SKELETON_NAME", "Fully scored");
    t.setText("SEX", "Female");
    t.setText("RACE", "White");
    t.setText("HAZARDFUNC", "Forensic");
    int n = 0;
    for (const SkeletonTrait& trait : SkeletonColumns::traits()) {
        const QStringList cols = SkeletonColumns::scoreColumns(trait);
        for (int i = 0; i < cols.size(); i += 2) {
            const int low = 1 + (n++ % std::max(1, trait.limit - 1));
            t.setValue(cols[i], low);
            t.setValue(cols[i + 1], std::min(low + 1, trait.limit));
        }
    }
    t.Post();
    t.close();
}

// The program folder: the system's temporary folder, or one in memory (/dev/shm),
// which leaves out the file system's latency when the report is rewritten.
void runCalculate(benchmark::State& state, const QString& parent)
{
    QTemporaryDir dir(parent.isEmpty() ? QDir::tempPath() + "/vetra-bench-XXXXXX"
                                       : parent + "/vetra-bench-XXXXXX");
    if (!dir.isValid()) {
        state.SkipWithError("no program folder");
        return;
    }
    QFile::copy(VETRA_SOURCE_DIR "/data/Parameters.dat", dir.filePath("Parameters.dat"));
    writeFullyScoredRecord(dir.filePath("TAData.db"));
    QStringList boxes;
    UserMessages::setBoxHook([&](UserMessages::Kind, const QString& t) { boxes << t; });
    auto form = std::make_unique<MainWindow>(dir.path());
    form->show();
    form->findChild<QPushButton*>("okButton")->click();
    auto* calculate = form->findChild<QPushButton*>("calculateButton");
    auto* grid = form->findChild<TMathGrid*>("plot");
    calculate->click();
    QApplication::processEvents();
    for (auto _ : state) {
        calculate->click();
        grid->repaint();
    }
    if (!boxes.isEmpty())
        state.SkipWithError(boxes.join("; ").toUtf8().constData());
    form.reset();
    UserMessages::clearHooks();
}
void BM_CalculateFullyScoredRecord(benchmark::State& state)
{
    runCalculate(state, QString());
}
BENCHMARK(BM_CalculateFullyScoredRecord)->Unit(benchmark::kMillisecond);

void BM_CalculateFullyScoredRecordInMemoryFolder(benchmark::State& state)
{
    runCalculate(state, QDir("/dev/shm").exists() ? "/dev/shm" : QString());
}
BENCHMARK(BM_CalculateFullyScoredRecordInMemoryFolder)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace vetra

int main(int argc, char** argv)
{
    using namespace vetra;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

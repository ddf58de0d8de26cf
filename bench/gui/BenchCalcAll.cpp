// Calc All DB in the window over 5,000 records, from the click to the summary
// box, and vetra-cli analyse over a copy of the same records on the same
// machine, side by side. Target: the window in at most twice the CLI's time
// (the "window/cli" counter at most 2).

#include "MainWindow.h"
#include "SkeletonColumns.h"
#include "SkeletonTable.h"
#include "UserMessages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>

namespace vetra
{

namespace
{

// Fills a database with generated records, copies it, runs the window's batch once over the first
// file and then the command-line program over the copy, and reports both times with their ratio.
// Message boxes are captured by a hook instead of being shown to a user, and the last one decides
// whether the window's run counts. The set-up has to come in this order, because the copy must
// hold the records as they were before the window worked on them.
constexpr int RecordCount = 5000;

// Scores that rise with an invented age, so every record is a plausible skeleton.
void fillDatabase(const QString& file)
{
    SkeletonTable table;
    table.setDatabase(file);
    table.open();
    // The fixed seed gives the same ages and scores on every run, so times from different runs
    // compare the same work.
    std::mt19937 random(42);
    const char* sexes[] = {"Female", "Male"};
    const char* races[] = {"White", "Black", "Unknown"};
    const char* hazards[] = {"Archeological", "Forensic"};
    table.beginBatch();
    for (int i = 0; i < RecordCount; ++i) {
        const double age = 18 + (random() % 70);
        table.insert();
        table.setText("SKELETON_NAME", QStringLiteral("Bench %1").arg(i + 1));
        table.setText("SEX", sexes[i % 2]);
        table.setText("RACE", races[i % 3]);
        table.setText("HAZARDFUNC", hazards[i % 2]);
        for (const SkeletonTrait& trait : SkeletonColumns::traits()) {
            const QStringList columns = SkeletonColumns::scoreColumns(trait);
            // The columns come in pairs, so the step is two and columns[side + 1] relies on an
            // even count.
            for (int side = 0; side < columns.size(); side += 2) {
                const int jitter = int(random() % 3) - 1;
                // With a limit of 5 and age 60 the sum is 1.5 + 4 * 45 / 75 = 3.9, cut to 3, and
                // the jitter makes it 2, 3 or 4. The clamp matters at the ends: age 18 gives 1,
                // which a jitter of -1 would turn into 0.
                const int stage = std::clamp(
                    int(1.5 + (trait.limit - 1) * (age - 15) / 75.0) + jitter, 1, trait.limit);
                table.setValue(columns[side], stage);
                table.setValue(columns[side + 1], 0);
            }
        }
        table.Post();
    }
    table.commitBatch();
}

void BM_CalcAllDB(benchmark::State& state)
{
    QTemporaryDir dir;
    QFile::copy(VETRA_SOURCE_DIR "/data/Parameters.dat", dir.filePath("Parameters.dat"));
    fillDatabase(dir.filePath("TAData.db"));
    QFile::copy(dir.filePath("TAData.db"), dir.filePath("cli.db"));
    QStringList boxes;
    // The lambda holds a reference to boxes, so the hook must be cleared before this function
    // returns.
    UserMessages::setBoxHook([&](UserMessages::Kind, const QString& t) { boxes << t; });
    auto form = std::make_unique<MainWindow>(dir.path());
    form->show();
    form->findChild<QPushButton*>("okButton")->click();
    auto* calcAll = form->findChild<QPushButton*>("calcAllButton");
    double windowSeconds = 0;
    for (auto _ : state) {
        form->table()->first();
        QElapsedTimer timer;
        timer.start();
        calcAll->click();
        windowSeconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(windowSeconds);
    }
    const QString expected =
        QStringLiteral("Analysed: %1\nSkipped (no data): 0\nFailed: 0").arg(RecordCount);
    // The check follows the click with no event processing between, so the summary must already
    // have been raised inside click(). That is also what makes the measured time cover the whole
    // batch.
    if (boxes.isEmpty() || boxes.back() != expected)
        state.SkipWithError(("Calc All DB said: " + boxes.join("; ")).toUtf8().constData());
    // The window goes first, so that a box raised while it closes still reaches the hook.
    form.reset();
    UserMessages::clearHooks();

    // This time includes starting the process, not just its analysis.
    QElapsedTimer timer;
    timer.start();
    QProcess cli;
    cli.setStandardErrorFile(QProcess::nullDevice());
    cli.start(
        QStringLiteral(VETRA_BIN_DIR "/vetra-cli"),
        {"analyse", "--db", dir.filePath("cli.db"), "--params", dir.filePath("Parameters.dat")});
    // A program that cannot be started also makes waitForFinished return false, and the limit is
    // ten minutes.
    if (!cli.waitForFinished(600000) || cli.exitCode() != 0)
        state.SkipWithError("vetra-cli analyse failed");
    const double cliSeconds = timer.nsecsElapsed() / 1e9;
    state.counters["records/s"] = RecordCount / windowSeconds;
    state.counters["cli_s"] = cliSeconds;
    state.counters["window/cli"] = windowSeconds / cliSeconds;
}
// Manual time counts the click alone, not the filling or the CLI run. A second iteration would
// work on records the first had already analysed.
BENCHMARK(BM_CalcAllDB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace

} // namespace vetra

int main(int argc, char** argv)
{
    using namespace vetra;
    // The platform is read when QApplication is constructed, so it must be set before; a value
    // from the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// vetra-cli analyse over 10,000 fully scored records in a database file,
// reports off: the whole process, start to exit. Target: 5,000 records/s.

#include "SkeletonColumns.h"
#include "SkeletonTable.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

namespace vetra {

namespace
{

constexpr int RecordCount = 10000;

// Scores that rise with an invented age, so every record is a plausible skeleton.
void fillDatabase(const QString& file, bool scored)
{
    SkeletonTable table;
    table.setDatabaseFile(file);
    table.open();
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
            if (!scored)
                break;
            const QStringList columns = SkeletonColumns::scoreColumns(trait);
            for (int side = 0; side < columns.size(); side += 2) {
                const int jitter = int(random() % 3) - 1;
                const int stage = std::clamp(
                    int(1.5 + (trait.limit - 1) * (age - 15) / 75.0) + jitter, 1, trait.limit);
                table.setValue(columns[side], stage);
                table.setValue(columns[side + 1], 0);
            }
        }
        table.post();
    }
    table.commitBatch();
}

// state.range(0): 1 fully scored records, 0 records with nothing scored (the
// store, the parameter file and the result writer without the likelihoods).
void BM_CliAnalyseBatch(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString db = dir.filePath("bench.db");
    fillDatabase(db, state.range(0) == 1);
    for (auto _ : state) {
        QProcess p;
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(QStringLiteral(VETRA_BIN_DIR "/vetra-cli"), {"analyse", "--db", db});
        if (!p.waitForFinished(600000) || p.exitCode() != 0) {
            state.SkipWithError("vetra-cli analyse failed");
            break;
        }
    }
    state.counters["records/s"] =
        benchmark::Counter(double(RecordCount), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CliAnalyseBatch)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

} // namespace vetra

int main(int argc, char** argv)
{
    using namespace vetra;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The store's share of a batch: opening a table of 10,000 records, and one
// locate, edit, 29 result writes and post (one transaction) per record.

#include "SkeletonColumns.h"
#include "SkeletonTable.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace vetra {

namespace
{

// Builds a database of identical scores in a temporary folder and times two kinds of work on it:
// opening the whole table, and editing and posting one record after another. Each benchmark makes
// its own file before its timed loop, so neither sees the other's writes.
constexpr int RecordCount = 10000;

QString makeDatabase(const QTemporaryDir& dir)
{
    const QString file = dir.filePath("bench.db");
    SkeletonTable table;
    table.setDatabase(file);
    table.open();
    table.beginBatch();
    for (int i = 0; i < RecordCount; ++i) {
        table.insert();
        table.setText("SKELETON_NAME", QStringLiteral("Bench %1").arg(i + 1));
        table.setText("SEX", "Female");
        for (const SkeletonTrait& trait : SkeletonColumns::traits())
            for (const QString& column : SkeletonColumns::scoreColumns(trait))
                table.setValue(column, 1);
        table.Post();
    }
    table.commitBatch();
    return file;
}

void BM_OpenTable(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = makeDatabase(dir);
    for (auto _ : state) {
        // The table lives for one iteration, so its destruction is timed along with the opening.
        SkeletonTable table;
        table.setDatabase(file);
        table.open();
        benchmark::DoNotOptimize(table.recordCount());
    }
    // The library multiplies this by the iterations and divides by the time: opens of 20 ms each
    // give 500,000 records/s.
    state.counters["records/s"] =
        benchmark::Counter(double(RecordCount), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OpenTable)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PostResults(benchmark::State& state)
{
    QTemporaryDir dir;
    SkeletonTable table;
    table.setDatabase(makeDatabase(dir));
    table.open();
    const QStringList results = SkeletonColumns::resultColumns();
    int id = 0;
    double value = 0;
    for (auto _ : state) {
        // The ids run from 1 to 10,000 and start over: id 9999 gives 10000, id 10000 gives 1. This
        // relies on the new file numbering its records from 1 without gaps.
        table.LocateId(id % RecordCount + 1);
        table.Edit();
        for (const QString& column : results)
            table.SetFieldReal(column.toStdString(), value);
        table.Post();
        ++id;
        // The value changes so that a record reached again gets a new figure, not the one it
        // holds.
        value += 0.1;
    }
    state.counters["posts/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
// Real time includes waiting for the disk, which CPU time would leave out.
BENCHMARK(BM_PostResults)->UseRealTime();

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

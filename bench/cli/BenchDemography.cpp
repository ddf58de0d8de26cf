// vetra-cli demography on 2,000 skeletons simulated from a known
// Gompertz-Makeham model, the whole process from start to exit (every
// record's likelihood curve included). Targets: one model 2 s, with
// --bootstrap 200 60 s.

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace
{

// Times a child process rather than a library call: an untimed setup simulates skeletons, strips a
// column from the CSV and imports the rest into a fresh database, then the timed loop runs the
// analysis on it. Each step goes through one helper that reduces a child's outcome to true or
// false, so a failed step ends the benchmark with an error instead of a figure.
const QString Cli = QStringLiteral(VETRA_BIN_DIR "/vetra-cli");

bool run(const QStringList& args)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(Cli, args);
    // The wait gives up after 600,000 ms, ten minutes. The exit status is tested before the exit
    // code because the code means nothing after a crash.
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The simulated sample as records: simulate, then import without the AGE column.
bool makeDatabase(const QTemporaryDir& dir, const QString& db)
{
    const QString sim = dir.filePath("sim.csv");
    if (!run({"simulate", "--params", VETRA_BIN_DIR "/Parameters.dat", "--n", "2000", "--seed",
              "1", "--model", "gompertz-makeham", "--theta", "0.0001215,0.106,0.01273", "--out",
              sim}))
        return false;
    QFile in(sim);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QString records;
    // Skipping empty parts drops the piece after the final newline, which has no cell 1 to remove.
    // The header loses the same cell as the rows, so names and values stay aligned.
    for (const QString& line : QString::fromUtf8(in.readAll()).split('\n', Qt::SkipEmptyParts)) {
        QStringList cells = line.split(',');
        cells.removeAt(1);
        records += cells.join(',') + '\n';
    }
    QFile out(dir.filePath("records.csv"));
    if (!out.open(QIODevice::WriteOnly) || out.write(records.toUtf8()) < 0)
        return false;
    // Closing flushes the buffered rows to disk before another process reads the file.
    out.close();
    return run({"import", "--db", db, dir.filePath("records.csv")});
}

// state.range(0): bootstrap replicates.
void BM_CliDemography2000(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString db = dir.filePath("bench.db");
    if (!makeDatabase(dir, db)) {
        state.SkipWithError("the simulated database could not be made");
        return;
    }
    for (auto _ : state)
        if (!run({"demography", "--db", db, "--model", "gompertz-makeham", "--bootstrap",
                  QString::number(state.range(0)), "--out", dir.filePath("out")})) {
            state.SkipWithError("vetra-cli demography failed");
            break;
        }
}
BENCHMARK(BM_CliDemography2000)
    ->ArgName("bootstrap")
    ->Arg(0)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

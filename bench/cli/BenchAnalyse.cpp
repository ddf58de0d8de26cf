// vetra-cli analyse over 10,000 fully scored records in a database file and
// on a PostgreSQL server on this machine (Unix socket; a throw-away cluster
// with the server's default durability), reports off: the whole process,
// start to exit, each record's history row ("analysed") written with its results. Targets: 5,000
// records/s on the file; on the server at least as many as on the file. With --pdf-dir over 1,000
// records: a case report per record. Target: 20 reports/s. The R package's ta_analyse on the same
// 10,000 records from a data frame (no database to write). Target: at least as many records/s as
// vetra-cli analyse.

#include "SkeletonColumns.h"
#include "SkeletonTable.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <random>

namespace vetra
{

namespace
{

constexpr int RecordCount = 10000;

// The throw-away server of the tests' fixture script, durable as a lab's.
class BenchServer
{
public:
    ~BenchServer()
    {
        if (FStarted)
            script("stop");
    }
    // A URL of a fresh database; empty when no server could be started.
    QString newDatabase()
    {
        if (!FStarted && !start())
            return {};
        const QString name = QStringLiteral("bench_%1").arg(++FCount);
        QProcess psql;
        psql.start(FBin + "/psql", {"-h", FSocket, "-U", FUser, "-d", "postgres", "-qc",
                                    "CREATE DATABASE " + name});
        if (!psql.waitForFinished(60000) || psql.exitCode() != 0)
            return {};
        return QStringLiteral("postgresql://%1@/%2?host=%3")
            .arg(FUser, name, QString::fromUtf8(QUrl::toPercentEncoding(FSocket)));
    }

private:
    bool script(const QString& action)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VETRA_PG_DURABLE", "1");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(VETRA_SOURCE_DIR "/tests/pg/pg-test-cluster"),
                {action, FInfo.filePath("info")});
        return p.waitForFinished(120000) && p.exitCode() == 0;
    }
    bool start()
    {
        if (!script("start"))
            return false;
        FStarted = true;
        QFile f(FInfo.filePath("info"));
        if (!f.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith("dir="))
                FSocket = QString::fromUtf8(line.mid(4));
            if (line.startsWith("user="))
                FUser = QString::fromUtf8(line.mid(5));
        }
        QProcess ls;
        ls.start("sh", {"-c", "ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1"});
        ls.waitForFinished();
        FBin = QString::fromUtf8(ls.readAllStandardOutput()).trimmed();
        return !FSocket.isEmpty();
    }

    QTemporaryDir FInfo;
    bool FStarted = false;
    int FCount = 0;
    QString FSocket, FUser, FBin;
};

BenchServer& benchServer()
{
    static BenchServer server;
    return server;
}

// The vetra-cli measured: the build's, or VETRA_BENCH_CLI (another build's, to
// compare two versions on the same databases, e.g. one without the history).
QString cli()
{
    const QString other = qEnvironmentVariable("VETRA_BENCH_CLI");
    return other.isEmpty() ? QStringLiteral(VETRA_BIN_DIR "/vetra-cli") : other;
}

// Scores that rise with an invented age, so every record is a plausible skeleton.
void fillDatabase(const QString& file, bool scored, int count = RecordCount)
{
    SkeletonTable table;
    table.setDatabase(file);
    table.open();
    std::mt19937 random(42);
    const char* sexes[] = {"Female", "Male"};
    const char* races[] = {"White", "Black", "Unknown"};
    const char* hazards[] = {"Archeological", "Forensic"};
    table.beginBatch();
    for (int i = 0; i < count; ++i) {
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
        table.Post();
    }
    table.commitBatch();
}

// state.range(0): 1 fully scored records, 0 records with nothing scored (the
// store, the parameter file and the result writer without the likelihoods).
// state.range(1): 0 a database file, 1 the server.
// state.range(2): 1 forces the exact path (VETRA_EXACT=1), for comparison.
void BM_CliAnalyseBatch(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString db = state.range(1) == 1 ? benchServer().newDatabase() : dir.filePath("bench.db");
    if (db.isEmpty()) {
        state.SkipWithError("no PostgreSQL server could be started");
        return;
    }
    fillDatabase(db, state.range(0) == 1);
    for (auto _ : state) {
        QProcess p;
        p.setStandardErrorFile(QProcess::nullDevice());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VETRA_EXACT", state.range(2) == 1 ? "1" : "0");
        p.setProcessEnvironment(env);
        p.start(cli(), {"analyse", "--db", db});
        if (!p.waitForFinished(600000) || p.exitCode() != 0) {
            state.SkipWithError("vetra-cli analyse failed");
            break;
        }
    }
    state.counters["records/s"] =
        benchmark::Counter(double(RecordCount), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CliAnalyseBatch)
    ->ArgNames({"scored", "server", "exact"})
    ->Args({1, 0, 0})
    ->Args({1, 0, 1})
    ->Args({1, 1, 0})
    ->Args({0, 0, 0})
    ->Args({0, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The case report of every record: vetra-cli analyse --pdf-dir over 1,000 records.
void BM_CliAnalysePdfDir(benchmark::State& state)
{
    constexpr int count = 1000;
    QTemporaryDir dir;
    const QString db = dir.filePath("bench.db");
    fillDatabase(db, true, count);
    for (auto _ : state) {
        QProcess p;
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(QStringLiteral(VETRA_BIN_DIR "/vetra-cli"),
                {"analyse", "--db", db, "--pdf-dir", dir.filePath("pdf"), "--page", "a4"});
        if (!p.waitForFinished(600000) || p.exitCode() != 0) {
            state.SkipWithError("vetra-cli analyse --pdf-dir failed");
            break;
        }
    }
    state.counters["reports/s"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CliAnalysePdfDir)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// ta_analyse of the R package (installed in build/r/lib by make bench) on the
// records of BM_CliAnalyseBatch, read from vetra-cli export's CSV: the time of
// ta_analyse alone, in R. Its results must be those vetra-cli analyse stored.
void BM_RAnalyse(benchmark::State& state)
{
    const QString library = QStringLiteral(VETRA_R_LIBRARY);
    if (!QFile::exists(library + "/vetra/DESCRIPTION")) {
        state.SkipWithError(
            "the R package is not installed in build/r/lib (make bench installs it)");
        return;
    }
    QTemporaryDir dir;
    const QString db = dir.filePath("bench.db");
    fillDatabase(db, true);
    const QString csv = dir.filePath("records.csv");
    QProcess analyse;
    analyse.setStandardErrorFile(QProcess::nullDevice());
    analyse.start(QStringLiteral(VETRA_BIN_DIR "/vetra-cli"), {"analyse", "--db", db});
    QProcess exported;
    exported.setStandardOutputFile(csv);
    if (analyse.waitForFinished(600000) && analyse.exitCode() == 0)
        exported.start(QStringLiteral(VETRA_BIN_DIR "/vetra-cli"), {"export", "--db", db});
    if (!exported.waitForFinished(600000) || exported.exitCode() != 0) {
        state.SkipWithError("vetra-cli analyse or export failed");
        return;
    }
    const QString script =
        QStringLiteral(
            "library(vetra, lib.loc = '%1')\n"
            "records <- read.csv('%2', stringsAsFactors = FALSE)\n"
            "p <- ta_parameters('%3')\n"
            "seconds <- system.time(results <- ta_analyse(records, p))[['elapsed']]\n"
            "stored <- grep('^RES_', names(records), value = TRUE)\n"
            "same <- identical(lapply(records[stored], as.double), lapply(results[stored], "
            "as.double))\n"
            "cat(sprintf('%.6f %d\\n', seconds, same))\n")
            .arg(library, csv, QStringLiteral(VETRA_BIN_DIR "/Parameters.dat"));
    for (auto _ : state) {
        QProcess r;
        r.setStandardErrorFile(QProcess::nullDevice());
        r.start("Rscript", {"-e", script});
        if (!r.waitForFinished(600000) || r.exitCode() != 0) {
            state.SkipWithError("Rscript failed");
            break;
        }
        const QStringList out = QString::fromUtf8(r.readAllStandardOutput()).split(' ');
        if (out.size() != 2 || out[1].trimmed() != "1") {
            state.SkipWithError("ta_analyse differs from the results vetra-cli analyse stored");
            break;
        }
        state.SetIterationTime(out[0].toDouble());
    }
    state.counters["records/s"] =
        benchmark::Counter(double(RecordCount), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RAnalyse)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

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

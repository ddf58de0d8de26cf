// The case report of a record whose texts came from elsewhere: the skeleton's
// name and the database's name are the input (separated by a NUL), the first
// byte picks sex, race and hazard and whether the record is scored. The report
// is analysed, laid out and written as PDF under the offscreen platform; the
// name offered for its file must stay one file name in the report's folder.

#include "CaseReport.h"
#include "EngineErrors.h"
#include "SkeletonTable.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>

using namespace vetra;

namespace
{

struct Fixture {
    QTemporaryDir dir;
    SkeletonTable table;
    QString params = QStringLiteral(VETRA_SOURCE_DIR "/data/Parameters.dat");
    QString pdf = dir.filePath("report.pdf");

    Fixture()
    {
        table.setDatabase(dir.filePath("TAData.db"));
        table.open();
        table.insert();
        table.setText("SKELETON_NAME", "S");
        table.Post();
    }
};

Fixture* Fx = nullptr;

const std::pair<const char*, int> Scores[] = {
    {"DATA_PUB_RELIEF_L_LOW", 3},   {"DATA_PUB_TEXTURE_L_LOW", 2}, {"DATA_AUR_TOPOSUP_L_LOW", 2},
    {"DATA_AUR_MORAPIC_R_LOW", 3},  {"DATA_CRA_PTERICA_LOW", 2},   {"DATA_CRA_MAXILARE_LOW", 2},
    {"DATA_CRA_MAXILARE_UPPER", 3},
};

[[noreturn]] void fail(const char* why, const QString& what)
{
    std::fprintf(stderr, "%s: %s\n", why, what.toUtf8().constData());
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: its end would run after the database connections' statics are gone.
    new QGuiApplication(*argc, *argv);
    Fx = new Fixture;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int pick = data[0];
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const qsizetype cut = rest.indexOf('\0');
    const QString name = QString::fromUtf8(cut >= 0 ? rest.left(cut) : rest);
    const QString database =
        cut >= 0 ? QString::fromUtf8(rest.mid(cut + 1)) : Fx->table.databaseName();

    SkeletonTable& t = Fx->table;
    try {
        t.Edit();
        t.setText("SKELETON_NAME", name);
        t.setText("SEX", (pick & 1) != 0 ? "Male" : "Female");
        t.setText("RACE", (pick & 2) != 0 ? "Black" : "White");
        t.setText("HAZARDFUNC", (pick & 4) != 0 ? "Forensic" : "Archeological");
        for (const auto& [column, score] : Scores)
            t.setValue(column, (pick & 8) != 0 ? QVariant() : QVariant(score));
        t.Post();

        const auto report = CaseReport::analyseCurrent(t, Fx->params, database);
        const QString offered = report->suggestedFileName();
        for (const QChar c : offered)
            if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20)
                fail("the offered file name leaves its folder", offered);
        if (report->writePdf(Fx->pdf) < 1)
            fail("a report without pages", name);
        QFile written(Fx->pdf);
        if (!written.open(QIODevice::ReadOnly) || written.read(5) != "%PDF-")
            fail("no PDF written", name);
    } catch (const EInOutError&) {
    } catch (const EAssertionFailed&) {
    } catch (const ETableError&) {
    }
    if (t.state() != DataSetState::Browse)
        t.cancel();
    return 0;
}

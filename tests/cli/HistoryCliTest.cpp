// The history through vetra-cli, on both stores: what import, analyse,
// report --sign and a later edit leave; history's listing; verify's checks of
// the chain, of the records and of a filed PDF; copy carrying the history.

#include "CliTestSupport.h"
#include "Sha256.h"
#include "SkeletonTable.h"
#include "TestStores.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gmock/gmock.h>

namespace vetra
{

using ::testing::HasSubstr;
using ::testing::Not;

namespace
{

const QString Demo = QStringLiteral(VETRA_SOURCE_DIR "/data/demo.csv");

QString params()
{
    return examplesDir() + "/Parameters.dat";
}

// Hashes the bytes on disk in the hex form that the history stores, so a history row can be
// matched with one exact file.
QString sha256Of(const QString& file)
{
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    return QString::fromStdString(Sha256Hex(f.readAll().toStdString()));
}

// The "-" sends the text to standard output. simplified() turns each run of spaces and line breaks
// into one space, so a phrase that wraps on the page is still found as one substring.
QString pdfText(const QString& file)
{
    QProcess p;
    p.start("pdftotext", {"-layout", file, "-"});
    EXPECT_TRUE(p.waitForFinished(30000));
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

// HistoryCliTest does not derive from CliFixture and so lacks its exportTable; this one takes the
// URL of either kind of store.
CsvTable exportTable(const QString& db)
{
    const CliRun r = runCli({"export", "--db", db});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    return parseTable(r.out);
}

// Runs each test once per store kind. The helpers reach the store in three ways: history() through
// the program, edit() through SkeletonTable, which records the change, and store.exec() by plain
// SQL, which goes past the history.
class HistoryCliTest : public ::testing::TestWithParam<StoreKind>
{
protected:
    HistoryCliTest() : store(GetParam()) {}
    void SetUp() override { REQUIRE_STORE(store); }
    QString file(const QString& name) const { return QDir(store.folder()).filePath(name); }
    bool server() const { return store.kind() == StoreKind::Server; }

    // Appends the extra arguments to the command, such as {"--id", "1"} for a single record.
    // Output that is not JSON fails the test and yields an empty array.
    QJsonArray history(const QStringList& more = {}) const
    {
        const CliRun r =
            runCli(QStringList{"history", "--db", store.url(), "--format", "json"} + more);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
        return doc.array();
    }
    QStringList events(const QJsonArray& rows) const
    {
        QStringList list;
        for (const QJsonValue& row : rows)
            list << row.toObject().value("EVENT").toString();
        return list;
    }
    // Changes one column the way the program's own table class does, so an "edited" row follows. A
    // failed ASSERT here leaves only this method, and the calling test goes on.
    void edit(int id, const QString& column, const QString& text) const
    {
        SkeletonTable t;
        t.setDatabase(store.url());
        t.open();
        ASSERT_TRUE(t.LocateId(id));
        t.Edit();
        t.setText(column, text);
        t.Post();
    }
    // The server has one trigger for both operations and its DROP TRIGGER must name the table; the
    // file store has one trigger for updates and one for deletions.
    void dropHistoryTriggers() const
    {
        if (server()) {
            store.exec("DROP TRIGGER \"TAData_History_APPEND_ONLY\" ON \"TAData_History\"");
        } else {
            store.exec("DROP TRIGGER \"TAData_History_NO_UPDATE\"");
            store.exec("DROP TRIGGER \"TAData_History_NO_DELETE\"");
        }
    }

    TestStore store;
};

// A case from import to a signed report, then changed: each step's rows, the
// export's mark, the new report's note, and verify's word on the signed PDF.
TEST_P(HistoryCliTest, ACaseFromImportToSignOffAndAChangeAfterIt)
{
    ASSERT_EQ(runCli({"import", "--db", store.url(), Demo}).status, 0);
    QJsonArray rows = history({"--id", "1"});
    ASSERT_EQ(events(rows), QStringList{"imported"});
    const QJsonObject imported = rows[0].toObject();
    EXPECT_EQ(imported.value("DETAILS").toObject().value("file").toString(),
              QFileInfo(Demo).absoluteFilePath());
    EXPECT_EQ(imported.value("DETAILS")
                  .toObject()
                  .value("values")
                  .toObject()
                  .value("SKELETON_NAME")
                  .toString(),
              "Burial 01");
    EXPECT_FALSE(imported.value("WHO").toString().isEmpty());
    EXPECT_THAT(imported.value("PROGRAM").toString().toStdString(), HasSubstr("vetra-cli "));

    ASSERT_EQ(runCli({"analyse", "--db", store.url(), "--params", params()}).status, 0);
    rows = history({"--id", "1"});
    ASSERT_EQ(events(rows), (QStringList{"imported", "analysed"}));
    const QJsonObject analysis = rows[1].toObject().value("DETAILS").toObject();
    EXPECT_EQ(analysis.value("parameters").toObject().value("sha256").toString(),
              sha256Of(params()));
    EXPECT_FALSE(analysis.value("results").toObject().value("RES_ALL_MAX_LIKELIHOOD").isNull());

    const QString signedPdf = file("signed.pdf");
    CliRun r = runCli({"report", "--db", store.url(), "--id", "1", "--params", params(), "--out",
                       signedPdf, "--sign"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_THAT(r.err.toStdString(), HasSubstr("record 1 signed off by"));
    rows = history({"--id", "1"});
    ASSERT_EQ(events(rows), (QStringList{"imported", "analysed", "report issued", "signed off"}));
    // The sign-off holds the hash of the PDF as it was filed. Changing a single byte of the file
    // would break the match that verify relies on.
    EXPECT_EQ(rows[3].toObject().value("DETAILS").toObject().value("sha256").toString(),
              sha256Of(signedPdf));
    // The signer and the date, which is the first ten characters of the time, are kept because the
    // export's mark and the next report must repeat them.
    const QString signer = rows[3].toObject().value("WHO").toString();
    const QString signedOn = rows[3].toObject().value("EVENT_TIME").toString().left(10);

    // Exit status 0 takes all three findings together: an intact history, a signed report, and a
    // record unchanged since the sign-off.
    r = runCli({"verify", "--db", store.url(), "--report", signedPdf});
    EXPECT_EQ(r.status, 0) << r.out.toStdString();
    EXPECT_THAT(r.out.toStdString(), HasSubstr("the history holds"));
    EXPECT_THAT(r.out.toStdString(), HasSubstr("is the signed report of record 1, signed off on"));
    EXPECT_THAT(r.out.toStdString(), HasSubstr("record 1 has not changed since"));
    CsvTable exported = exportTable(store.url());
    EXPECT_EQ(exported.at(0).at("CHANGED_AFTER_SIGN_OFF"), "");

    // Changed after the sign-off: marked, and a new report says what it supersedes.
    edit(1, "SEX", "Male");
    rows = history({"--id", "1"});
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[4].toObject().value("EVENT").toString(), "edited");
    // A change is stored as a pair of the old and the new value, here Female from the import and
    // Male from the edit.
    EXPECT_EQ(
        rows[4].toObject().value("DETAILS").toObject().value("changes").toObject().value("SEX"),
        (QJsonArray{"Female", "Male"}));
    exported = exportTable(store.url());
    EXPECT_EQ(exported.at(0).at("CHANGED_AFTER_SIGN_OFF"),
              QStringLiteral("changed after sign-off on %1 by %2").arg(signedOn, signer));
    // The mark belongs to the record: record 2, which was not signed, stays without one.
    EXPECT_EQ(exported.at(1).at("CHANGED_AFTER_SIGN_OFF"), "");

    // The edit was recorded properly, so the history still holds; the status is 1 because the
    // signed PDF no longer describes the record as it is now.
    r = runCli({"verify", "--db", store.url(), "--report", signedPdf});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out.toStdString(), HasSubstr("the history holds"));
    EXPECT_THAT(r.out.toStdString(), HasSubstr("record 1 has changed since: edited on"));

    // A new report, which reads only, says which signed report it supersedes.
    const QString newPdf = file("new.pdf");
    r = runCli({"report", "--db", store.url(), "--id", "1", "--params", params(), "--out", newPdf,
                "--history"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QString text = pdfText(newPdf);
    EXPECT_THAT(text.toStdString(),
                HasSubstr("supersedes the report signed off on " + signedOn.toStdString()));
    // Looks for only the first 20 of the 64 hex digits, so the check does not depend on the page
    // showing the hash in full.
    EXPECT_THAT(text.toStdString(), HasSubstr(sha256Of(signedPdf).left(20).toStdString()));
    EXPECT_THAT(text.toStdString(), HasSubstr("History of the record"));
    EXPECT_THAT(text.toStdString(), HasSubstr("signed off"));
    EXPECT_EQ(history({"--id", "1"}).size(), 5) << "report without --sign records nothing";
    // Without --sign no row was written for this PDF, so its hash is unknown to the history and
    // verify refuses it.
    r = runCli({"verify", "--db", store.url(), "--report", newPdf});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out.toStdString(), HasSubstr("is no report recorded in"));
    // Signed again: the new report names the one it supersedes.
    r = runCli({"report", "--db", store.url(), "--id", "1", "--params", params(), "--out",
                file("again.pdf"), "--sign"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // Five rows existed before this run, so index 5 is the first row it added.
    rows = history({"--id", "1"});
    EXPECT_EQ(rows[5].toObject().value("DETAILS").toObject().value("supersedes").toString(),
              sha256Of(signedPdf));
    // The edit lies before the new sign-off and therefore does not count as a change since then.
    r = runCli({"verify", "--db", store.url(), "--report", file("again.pdf")});
    EXPECT_EQ(r.status, 0) << r.out.toStdString();

    // Case reports of analyse are issued, not signed off.
    r = runCli({"analyse", "--db", store.url(), "--params", params(), "--from", "2", "--pdf-dir",
                file("pdfs")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    r = runCli({"verify", "--db", store.url(), "--report", file("pdfs/2.pdf")});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out.toStdString(), HasSubstr("is a report of record 2 issued on"));
    EXPECT_THAT(r.out.toStdString(), HasSubstr("not signed off"));
}

// verify finds a record changed behind the history's back, a history row
// altered with the triggers dropped, one taken out, and a record deleted
// without its history knowing.
TEST_P(HistoryCliTest, VerifyFindsWhatWasChangedBehindTheHistorysBack)
{
    ASSERT_EQ(runCli({"import", "--db", store.url(), Demo}).status, 0);
    // Leaves an "edited" row that contains White, which is altered further down. The verify after
    // it shows that a regular edit keeps table and history in agreement.
    edit(2, "RACE", "White");
    CliRun r = runCli({"verify", "--db", store.url()});
    ASSERT_EQ(r.status, 0) << r.out.toStdString();

    // Plain SQL changes the table without adding a history row, so the stored 5 differs from the 3
    // that the history last recorded.
    store.exec("UPDATE \"TAData\" SET \"DATA_PUB_RELIEF_R_LOW\" = 5 WHERE \"SKELETON_ID\" = 3");
    r = runCli({"verify", "--db", store.url()});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out.toStdString(),
                HasSubstr("record 3: DATA_PUB_RELIEF_R_LOW is '5', its history says '3' (changed "
                          "behind the history's back)"));
    // A count of one shows that the untouched records and the regular edit of record 2 raise no
    // report.
    EXPECT_THAT(r.out.toStdString(), HasSubstr("1 problems found"));

    // The triggers keep the history append-only, so they have to go before the UPDATE below can
    // touch a row.
    dropHistoryTriggers();
    // Only the text of DETAILS changes while the row keeps its old hash. That shows twice: the
    // hash no longer matches, and the history now says Black where the table still has White.
    store.exec("UPDATE \"TAData_History\" SET \"DETAILS\" = replace(\"DETAILS\", 'White', "
               "'Black') WHERE \"SKELETON_ID\" = 2 AND \"EVENT\" = 'edited'");
    // Deleting by plain SQL adds no "deleted" row, unlike remove() on SkeletonTable, so the
    // history ends with a record that should still be there.
    store.exec("DELETE FROM \"TAData\" WHERE \"SKELETON_ID\" = 4");
    r = runCli({"verify", "--db", store.url()});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out.toStdString(), HasSubstr("record 2: history row"));
    EXPECT_THAT(r.out.toStdString(), HasSubstr("was altered: its hash does not match"));
    EXPECT_THAT(r.out.toStdString(), HasSubstr("record 2: RACE is 'White', its history says "
                                               "'Black'"));
    EXPECT_THAT(r.out.toStdString(), HasSubstr("record 4: is gone from the table, but its history "
                                               "says nothing of its deletion"));
}

// copy takes each record's history along, then its own "copied in" row; the
// copy's history holds. history's filters and CSV.
TEST_P(HistoryCliTest, CopyCarriesTheHistoryAndHistoryListsIt)
{
    // The source is a file in both runs; only the target varies, so the test covers copying from
    // file to file and from file to server.
    TestStore source(StoreKind::File, "source.db");
    ASSERT_EQ(runCli({"import", "--db", source.url(), Demo}).status, 0);
    ASSERT_EQ(runCli({"analyse", "--db", source.url(), "--params", params()}).status, 0);
    {
        // Deletes record 2 through the table class, so its history ends with a "deleted" row
        // before the copy starts.
        SkeletonTable t;
        t.setDatabase(source.url());
        t.open();
        t.LocateId(2);
        t.remove();
    }
    CliRun r = runCli({"copy", "--from", source.url(), "--to", store.url()});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    QJsonArray rows = history({"--id", "1"});
    EXPECT_EQ(events(rows), (QStringList{"imported", "analysed", "copied in"}));
    EXPECT_EQ(rows[2].toObject().value("DETAILS").toObject().value("from").toString(),
              source.url());
    // The "copied in" row continues the chain that came from the source: it points to the hash of
    // the last carried row instead of starting a new chain.
    EXPECT_EQ(rows[2].toObject().value("PREVIOUS_HASH"), rows[1].toObject().value("ROW_HASH"));
    // The history of a deleted record is carried as well, but gets no "copied in" row, since there
    // was no record left to copy.
    EXPECT_EQ(events(history({"--id", "2"})), (QStringList{"imported", "analysed", "deleted"}));
    r = runCli({"verify", "--db", store.url()});
    EXPECT_EQ(r.status, 0) << r.out.toStdString();

    r = runCli({"history", "--db", store.url(), "--id", "3"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const CsvTable csv = parseTable(r.out);
    // Without --format the listing is CSV. The three rows are the import, the analysis and the
    // copy.
    ASSERT_EQ(csv.size(), 3u);
    EXPECT_EQ(csv[0].at("EVENT"), "imported");
    EXPECT_EQ(csv[0].at("SKELETON_ID"), "3");
    EXPECT_THAT(csv[1].at("WHAT").toStdString(), HasSubstr("new results: RES_ALLCOR_LOW95P_CONF"));
    // A date in the far future leaves no rows, and one before all rows leaves out none. The two
    // calls also cover both accepted forms, a plain date and a date with time.
    EXPECT_EQ(history({"--since", "2999-01-01"}).size(), 0);
    EXPECT_EQ(history({"--since", "2000-01-01T00:00:00Z"}).size(), int(history().size()));
    r = runCli({"history", "--db", store.url(), "--since", "yesterday"});
    // Status 2 stands for a wrong argument, apart from the 1 that verify returns when a check
    // fails.
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err.toStdString(), HasSubstr("--since takes a date"));
}

// The last argument names each run after its store kind instead of a number, so a failure shows at
// once which store it concerns.
INSTANTIATE_TEST_SUITE_P(Stores, HistoryCliTest,
                         ::testing::Values(StoreKind::File, StoreKind::Server),
                         [](const auto& info) { return storeKindName(info.param); });

} // namespace

} // namespace vetra

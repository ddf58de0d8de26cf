// The history on the window, on a file and on a server: edits typed into the
// form, the History… window, a sign-off from the window and the mark of a
// record changed after it, a deletion; driven by keys and mouse.

#include "MainWindow.h"
#include "Sha256.h"
#include "SkeletonTable.h"
#include "TestStores.h"
#include "UserMessages.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace vetra
{

class TestHistoryWindow : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void editsSignOffAndDeletionLeaveTheirRows_data();
    void editsSignOffAndDeletionLeaveTheirRows();

private:
    template <class T> T* child(const char* name) const
    {
        T* w = form->findChild<T*>(name);
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    void click(const char* name) { QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton); }
    void keyToFocus(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // After a window of its own closed, the form may hold no focus: the name box takes it.
        QWidget* target = QApplication::focusWidget();
        if (!target || target->window() != form.get()) {
            form->activateWindow();
            target = child<QWidget>("nameEdit");
            target->setFocus();
        }
        QTest::keyClick(target, key, mods);
    }
    std::vector<HistoryEntry> history(int id) const
    {
        SkeletonTable t;
        t.setDatabase(database);
        t.setReadOnly(true);
        t.open();
        return t.history(id);
    }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TestStore> store;
    std::unique_ptr<MainWindow> form;
    QString database;
};

void TestHistoryWindow::cleanup()
{
    form.reset();
    UserMessages::clearHooks();
    store.reset();
    dir.reset();
}

void TestHistoryWindow::editsSignOffAndDeletionLeaveTheirRows_data()
{
    QTest::addColumn<StoreKind>("kind");
    QTest::newRow("file") << StoreKind::File;
    QTest::newRow("server") << StoreKind::Server;
}

void TestHistoryWindow::editsSignOffAndDeletionLeaveTheirRows()
{
    QFETCH(StoreKind, kind);
    store = std::make_unique<TestStore>(kind);
    if (!store->ready())
        QSKIP("no test server (run the tests through ctest)");
    database = store->url();
    dir = std::make_unique<QTemporaryDir>();
    const QString examples = QStringLiteral(VETRA_TEST_DATA_DIR "/examples");
    QVERIFY(QFile::copy(examples + "/Parameters.dat", dir->filePath("Parameters.dat")));
    QProcess import;
    import.start(QStringLiteral(VETRA_BIN_DIR "/vetra-cli"),
                 {"import", "--db", database, examples + "/records.csv"});
    QVERIFY(import.waitForFinished(60000) && import.exitCode() == 0);

    QStringList boxes;
    QStringList questions;
    QString saveAnswer;
    UserMessages::setBoxHook([&](UserMessages::Kind, const QString& t) { boxes << t; });
    UserMessages::setSaveHook([&] { return saveAnswer; });
    UserMessages::setQuestionHook([&](const QString& text, const QStringList&) {
        questions << text;
        return 0;
    });
    form = std::make_unique<MainWindow>(dir->path());
    form->setDatabase(database);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // the disclaimer's OK
    const QString who = form->table()->author().who;
    QVERIFY(!who.isEmpty());

    // Typed into the name box, posted by the move to the next record.
    auto* name = child<QWidget>("nameEdit");
    name->setFocus();
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClicks(name, " north");
    keyToFocus(Qt::Key_Down, Qt::AltModifier);
    std::vector<HistoryEntry> rows = history(1);
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(rows[0].event, HistoryEvent::Imported);
    QCOMPARE(rows[1].event, HistoryEvent::Edited);
    QCOMPARE(rows[1].who, who);
    QCOMPARE(rows[1].detailsObject().value("changes").toObject().value("SKELETON_NAME").toArray(),
             (QJsonArray{"Example 1 (all)", "Example 1 (all) north"}));

    // History… lists the current record's rows: time, who, what, old → new
    // (coming back calculated the record: a row of its own).
    keyToFocus(Qt::Key_Up, Qt::AltModifier);
    rows = history(1);
    QCOMPARE(rows.back().event, HistoryEvent::Analysed);
    click("historyButton");
    auto* dialog = form->findChild<QDialog*>("historyDialog");
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto* list = dialog->findChild<QTableWidget*>("historyTable");
    QCOMPARE(list->rowCount(), int(rows.size()));
    QCOMPARE(list->item(1, 2)->text(), QString("edited"));
    QVERIFY(list->item(1, 1)->text().startsWith(who + " @ "));
    QCOMPARE(list->item(1, 3)->text(),
             QString("SKELETON_NAME Example 1 (all) \u2192 Example 1 (all) north"));
    QCOMPARE(list->item(1, 0)->text(), rows[1].time.left(19).replace('T', ' '));
    QVERIFY(dialog->windowTitle().contains("(id 1)"));
    QTest::mouseClick(dialog->findChild<QPushButton*>("historyCloseButton"), Qt::LeftButton);
    QTRY_VERIFY(!form->findChild<QDialog*>("historyDialog"));

    // Signed off from the window: the report and its sign-off in the history.
    saveAnswer = dir->filePath("signed.pdf");
    click("signOffButton");
    QCOMPARE(questions.size(), 1);
    QVERIFY(questions[0].contains("as " + who));
    QVERIFY(QFile::exists(saveAnswer));
    const size_t before = rows.size();
    rows = history(1);
    QCOMPARE(rows.size(), before + 2);
    QCOMPARE(rows[before].event, HistoryEvent::ReportIssued);
    QCOMPARE(rows[before + 1].event, HistoryEvent::SignedOff);
    QFile pdf(saveAnswer);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QCOMPARE(rows.back().detailsObject().value("sha256").toString(),
             QString::fromStdString(Sha256Hex(pdf.readAll().toStdString())));
    auto* note = child<QLabel>("signOffNote");
    const QString date = rows.back().time.left(10);
    QCOMPARE(note->text(), QStringLiteral("signed off on %1 by %2").arg(date, who));

    // Changed after the sign-off, posted by Calculate: marked in red.
    name->setFocus();
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClicks(name, "!");
    click("calculateButton");
    QCOMPARE(boxes, QStringList());
    rows = history(1);
    // The edit is saved first, then the results.
    QCOMPARE(rows.back().event, HistoryEvent::Analysed);
    QCOMPARE(rows[rows.size() - 2].event, HistoryEvent::Edited);
    QVERIFY(rows[rows.size() - 2].detailsObject().value("changes").toObject().contains(
        "SKELETON_NAME"));
    QCOMPARE(note->text(), QStringLiteral("changed after sign-off on %1 by %2").arg(date, who));
    const QImage shot = note->grab().toImage();
    int red = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            red += c.red() > 150 && c.green() < 100 && c.blue() < 100;
        }
    QVERIFY2(red > 20, qPrintable(QString::number(red)));
    // Another record carries no mark.
    keyToFocus(Qt::Key_Down, Qt::AltModifier);
    QCOMPARE(note->text(), QString());
    keyToFocus(Qt::Key_Up, Qt::AltModifier);

    // Deleted: the history stays, its last row saying so.
    click("deleteSkeletonButton");
    rows = history(1);
    QCOMPARE(rows.back().event, HistoryEvent::Deleted);
    QVERIFY(RecordHistory::chainFaults(rows).isEmpty());
    QCOMPARE(boxes, QStringList());
}

} // namespace vetra

QTEST_MAIN(vetra::TestHistoryWindow)
#include "TestHistoryWindow.moc"

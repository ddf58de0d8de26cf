// The main window on a real PostgreSQL server that the test stops, restarts
// and edits behind its back, driven by keys and mouse.

#include "MainWindow.h"
#include "SkeletonTable.h"
#include "TestStores.h"
#include "UserMessages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vetra
{

class TestServerWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void passwordInTheAddressIsRefusedAndNeverShown_data();
    void passwordInTheAddressIsRefusedAndNeverShown();
    void unreachableServerOffersRetryOrQuit_data();
    void unreachableServerOffersRetryOrQuit();
    void editLivesThroughAServerRestart_data();
    void editLivesThroughAServerRestart();
    void refusedPasswordIsSaidToBeRefused_data();
    void refusedPasswordIsSaidToBeRefused();

private:
    // Shown; a window that closes at once (refused, quit) is never exposed.
    void startWindow(const QString& database, bool exposed = true);
    template <class T> T* child(const char* name) const
    {
        T* w = form->findChild<T*>(name);
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    void keyToFocus(int key, Qt::KeyboardModifiers mods = Qt::NoModifier);
    // Every text the window shows: caption, labels, fields, buttons, tooltips.
    QStringList shownTexts() const;
    QString boxTexts() const { return texts.join("\n---\n"); }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<MainWindow> form;
    QStringList texts;                  // of every box and question, in order
    std::vector<QStringList> questions; // the buttons of each question asked
    std::vector<int> answers;           // the buttons chosen, in order (then the last)
    std::function<void()> beforeAnswer; // run when a question is asked
};

namespace
{

// Two records on the server through the store, as another examiner made them.
void writeRecords(const QString& url)
{
    SkeletonTable t;
    t.setDatabase(url);
    t.open();
    for (const char* name : {"Anna", "Bert"}) {
        t.insert();
        t.setText("SKELETON_NAME", name);
        t.setText("SEX", "Female");
        t.setText("RACE", "White");
        t.setText("HAZARDFUNC", "Archeological");
        t.setValue("DATA_CRA_PTERICA_LOW", 3);
        t.Post();
    }
}

QString databaseOf(const QString& url)
{
    return QUrl(url).path().mid(1);
}

} // namespace

void TestServerWindow::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QVERIFY(QFile::copy(QStringLiteral(VETRA_SOURCE_DIR "/data/Parameters.dat"),
                        dir->filePath("Parameters.dat")));
    texts.clear();
    questions.clear();
    answers.clear();
    beforeAnswer = nullptr;
    UserMessages::setBoxHook([this](UserMessages::Kind, const QString& t) { texts << t; });
    UserMessages::setQuestionHook([this](const QString& t, const QStringList& buttons) {
        texts << t;
        questions.push_back(buttons);
        if (beforeAnswer)
            beforeAnswer();
        const size_t i = std::min(questions.size(), answers.size()) - 1;
        return answers.empty() ? 0 : answers[i];
    });
}

void TestServerWindow::cleanup()
{
    form.reset();
    UserMessages::clearHooks();
    dir.reset();
}

void TestServerWindow::startWindow(const QString& database, bool exposed)
{
    form = std::make_unique<MainWindow>(dir->path());
    form->setDatabase(database);
    form->show();
    if (exposed)
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
}

void TestServerWindow::keyToFocus(int key, Qt::KeyboardModifiers mods)
{
    QWidget* w = QApplication::focusWidget();
    QTest::keyClick(w ? w : form.get(), static_cast<Qt::Key>(key), mods);
}

QStringList TestServerWindow::shownTexts() const
{
    QStringList shown{form->windowTitle(), form->table()->databaseName()};
    for (const QWidget* w : form->findChildren<QWidget*>()) {
        shown << w->toolTip() << w->windowTitle();
        if (const auto* label = qobject_cast<const QLabel*>(w))
            shown << label->text();
        if (const auto* edit = qobject_cast<const QLineEdit*>(w))
            shown << edit->text();
        if (const auto* button = qobject_cast<const QAbstractButton*>(w))
            shown << button->text();
        if (const auto* text = qobject_cast<const QTextEdit*>(w))
            shown << text->toPlainText();
    }
    return shown;
}

void TestServerWindow::passwordInTheAddressIsRefusedAndNeverShown_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("shown");
    const QString socket = QString::fromUtf8(QUrl::toPercentEncoding(QDir::tempPath()));
    QTest::newRow("after the user name")
        << QStringLiteral("postgresql://examiner:s3cret-word@/lab?host=%1").arg(socket)
        << QStringLiteral("postgresql://examiner@/lab?host=%1").arg(socket);
    QTest::newRow("holding an @")
        << QStringLiteral("postgresql://examiner:s3cret@word@db.lab.example:5433/lab")
        << QStringLiteral("postgresql://examiner@db.lab.example:5433/lab");
    QTest::newRow("as an option")
        << QStringLiteral("postgres://examiner@db.lab.example/lab?password=s3cret-word&sslmode="
                          "require")
        << QStringLiteral("postgres://examiner@db.lab.example/lab?sslmode=require");
}

// The window refuses the address as vetra-cli does, naming it without the
// password, and nothing it shows or keeps holds the password.
void TestServerWindow::passwordInTheAddressIsRefusedAndNeverShown()
{
    QFETCH(QString, given);
    QFETCH(QString, shown);
    startWindow(given, false);
    QVERIFY2(texts.size() == 1, qPrintable(boxTexts()));
    QVERIFY2(texts[0].contains(shown) && texts[0].contains("a password does not belong in it"),
             qPrintable(texts[0]));
    QVERIFY(questions.empty());
    const QStringList onScreen = shownTexts();
    for (const QString& text : onScreen + texts)
        QVERIFY2(!text.contains("s3cret"), qPrintable(text));
    QVERIFY(form->windowTitle().endsWith(shown));
    QTRY_VERIFY(!form->isVisible());
}

void TestServerWindow::unreachableServerOffersRetryOrQuit_data()
{
    QTest::addColumn<bool>("retry");
    QTest::newRow("nothing listens, quit") << false;
    QTest::newRow("server started before Retry") << true;
}

// Said to be unreachable with the driver's reason, with Retry or Quit: never
// an empty read-only window.
void TestServerWindow::unreachableServerOffersRetryOrQuit()
{
    QFETCH(bool, retry);
    PrivateServer server;
    QVERIFY2(server.ready(), "no test server (run the tests through ctest)");
    const QString url = server.newDatabase();
    writeRecords(url);
    server.crash();
    if (retry) {
        beforeAnswer = [&server, this] {
            if (questions.size() == 1)
                server.restart();
        };
        answers = {0};
    } else {
        answers = {1};
    }
    startWindow(url, retry);
    QVERIFY2(questions.size() == 1, qPrintable(boxTexts()));
    QCOMPARE(questions[0], (QStringList{"&Retry", "&Quit"}));
    QVERIFY2(texts[0].contains("cannot be reached") && texts[0].contains(url) &&
                 texts[0].contains("No such file or directory"),
             qPrintable(texts[0]));
    if (!retry) {
        QTRY_VERIFY(!form->isVisible());
        QCOMPARE(texts.size(), qsizetype(1));
        return;
    }
    QVERIFY(form->isVisible());
    QCOMPARE(texts.size(), qsizetype(1));
    QCOMPARE(form->table()->recordCount(), 2);
    QVERIFY(!child<QLabel>("databaseStatus")->text().contains("read-only"));
    keyToFocus(Qt::Key_Return); // the disclaimer
    auto* name = child<QLineEdit>("nameEdit");
    name->setFocus();
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClicks(name, "ie");
    QTest::mouseClick(child<QWidget>("exitButton"), Qt::LeftButton);
    QTRY_VERIFY(!form->isVisible());
    QCOMPARE(server.psql(databaseOf(url), "SELECT \"SKELETON_NAME\" FROM \"TAData\" WHERE "
                                          "\"SKELETON_ID\" = 1"),
             QString("Annaie"));
}

void TestServerWindow::editLivesThroughAServerRestart_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("server restarted") << "restart";
    QTest::newRow("restarted, the record changed by psql") << "changed";
    QTest::newRow("server stays away") << "away";
}

// The server restarts between an edit and the move that posts it: the window
// connects again (said in the status line) and posts the edit under the
// lost-update rule. A server that stays away is said plainly; the edit stays
// on the form and Exit still ends the window.
void TestServerWindow::editLivesThroughAServerRestart()
{
    QFETCH(QString, meanwhile);
    PrivateServer server;
    QVERIFY2(server.ready(), "no test server (run the tests through ctest)");
    const QString url = server.newDatabase();
    const QString db = databaseOf(url);
    writeRecords(url);
    startWindow(url);
    keyToFocus(Qt::Key_Return); // the disclaimer
    QVERIFY2(texts.isEmpty(), qPrintable(boxTexts()));
    auto* name = child<QLineEdit>("nameEdit");
    name->setFocus();
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClicks(name, "ie");

    server.crash();
    if (meanwhile != "away")
        server.restart();
    if (meanwhile == "changed")
        server.psql(db, "UPDATE \"TAData\" SET \"SEX\" = 'Male' WHERE \"SKELETON_ID\" = 1");
    answers = {1};
    keyToFocus(Qt::Key_Down, Qt::AltModifier);
    const auto storedName = [&] {
        return server.psql(db, "SELECT \"SKELETON_NAME\" FROM \"TAData\" WHERE "
                               "\"SKELETON_ID\" = 1");
    };
    auto* status = child<QLabel>("databaseStatus");

    if (meanwhile == "restart") {
        QVERIFY2(texts.isEmpty(), qPrintable(boxTexts()));
        QVERIFY2(status->text().contains("reconnected to the server"), qPrintable(status->text()));
        QCOMPARE(form->table()->displayText("SKELETON_NAME"), QString("Bert"));
        QCOMPARE(storedName(), QString("Annaie"));
    } else if (meanwhile == "changed") {
        QVERIFY2(texts.size() == 1 && texts[0].contains("someone else changed it"),
                 qPrintable(boxTexts()));
        QVERIFY(questions.empty());
        QCOMPARE(name->text(), QString("Annaie"));
        QCOMPARE(storedName(), QString("Anna"));
        keyToFocus(Qt::Key_Escape);
    } else {
        QVERIFY2(questions.size() == 1, qPrintable(boxTexts()));
        QCOMPARE(questions[0], (QStringList{"&Retry", "&Keep the changes on the form"}));
        QVERIFY2(texts[0].contains("the connection to the server was lost") &&
                     texts[0].contains("cannot be reached again") &&
                     texts[0].contains("stay on the form"),
                 qPrintable(texts[0]));
        QVERIFY2(status->text().contains("the server cannot be reached"),
                 qPrintable(status->text()));
        QCOMPARE(name->text(), QString("Annaie"));
        QCOMPARE(form->table()->recNo(), 0);
    }
    answers = {1};
    questions.clear();
    texts.clear();
    QTest::mouseClick(child<QWidget>("exitButton"), Qt::LeftButton);
    if (meanwhile == "away") {
        QVERIFY2(questions.size() == 1, qPrintable(boxTexts()));
        QCOMPARE(questions[0],
                 (QStringList{"&Retry", "&Quit without saving", "&Keep the window open"}));
    } else {
        QVERIFY2(texts.isEmpty(), qPrintable(boxTexts()));
    }
    QTRY_VERIFY(!form->isVisible());
}

void TestServerWindow::refusedPasswordIsSaidToBeRefused_data()
{
    QTest::addColumn<bool>("rightAtTheSecondTry");
    QTest::newRow("wrong every time") << false;
    QTest::newRow("right at the second try") << true;
}

// A password the server refused is said to be refused, when it is asked
// again and when the window gives up asking.
void TestServerWindow::refusedPasswordIsSaidToBeRefused()
{
    QFETCH(bool, rightAtTheSecondTry);
    TestStore store(StoreKind::Server);
    QVERIFY2(store.ready(), "no test server (run the tests through ctest)");
    {
        SkeletonTable made;
        made.setDatabase(store.url());
        made.open();
    }
    store.exec("GRANT ALL ON ALL TABLES IN SCHEMA public TO vetra_pw");
    store.exec("GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO vetra_pw");
    QStringList prompts;
    UserMessages::setPasswordHook([&](const QString& prompt) -> std::optional<QString> {
        prompts << prompt;
        return rightAtTheSecondTry && prompts.size() == 2 ? QString("vetra-test-password")
                                                          : QString("wrong");
    });
    answers = {1};
    const QString url = store.urlAs("vetra_pw");
    startWindow(url, rightAtTheSecondTry);
    QVERIFY2(prompts.size() >= 2, qPrintable(prompts.join("\n---\n")));
    QCOMPARE(prompts[0], QStringLiteral("Password for %1:").arg(url));
    QCOMPARE(prompts[1],
             QStringLiteral("The server refused the password.\nPassword for %1:").arg(url));
    if (rightAtTheSecondTry) {
        QCOMPARE(prompts.size(), 2);
        QVERIFY2(texts.isEmpty(), qPrintable(boxTexts()));
        QVERIFY(form->isVisible());
        QVERIFY(!child<QLabel>("databaseStatus")->text().contains("read-only"));
        return;
    }
    QCOMPARE(prompts.size(), 3);
    QVERIFY2(questions.size() == 1, qPrintable(boxTexts()));
    QCOMPARE(questions[0], (QStringList{"&Retry", "&Quit"}));
    QVERIFY2(texts[0].contains("refused the password"), qPrintable(texts[0]));
    QTRY_VERIFY(!form->isVisible());
}

} // namespace vetra

QTEST_MAIN(vetra::TestServerWindow)
#include "TestServerWindow.moc"

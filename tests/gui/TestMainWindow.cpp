// The main window driven by keys and mouse on a real database in a temporary
// program folder.

#include "ControlServices.h"
#include "DBControls.h"
#include "DBVetra.h"
#include "GraphCurves.h"
#include "MainWindow.h"
#include "MathCtrl.h"
#include "ResultWriter.h"
#include "SkeletonColumns.h"
#include "SkeletonTable.h"
#include "SmallDisk.h"
#include "TransitionsAnalyse.h"
#include "UserMessages.h"
#include "WindowLayout.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace vetra
{

namespace
{

using Scores = std::map<QString, int>;

// One row to seed a test database with. writeDatabase inserts the rows in their order, and the
// tests rely on the ids that follow from it: row 0 gets SKELETON_ID 1, row 1 gets 2, and so on. An
// empty sex, race or hazard ends up as null in the file. Scores are written without a check, so a
// test can also seed an invalid one.
struct Skeleton {
    QString name;
    QString sex;
    QString race;
    QString hazard;
    // Keyed by the full column name with its _LOW or _UPPER ending. A column that is not in the
    // map is not set at all, which is how a test leaves a trait unscored.
    Scores scores;
};

// Pubic, auricular and suture scores of one skeleton (left side and sutures).
Scores fullScores()
{
    // Five pubic, five auricular and six suture columns, the last two of which make one range, 2
    // to 3, for a single suture. The number of auricular traits matters elsewhere: the test of the
    // grouped warnings expects one line for each of these five.
    return {{"DATA_PUB_RELIEF_L_LOW", 3},  {"DATA_PUB_TEXTURE_L_LOW", 2},
            {"DATA_PUB_OSSICLE_L_LOW", 2}, {"DATA_PUB_VENTRALM_L_LOW", 4},
            {"DATA_PUB_DORSALM_L_LOW", 3}, {"DATA_AUR_TOPOSUP_L_LOW", 2},
            {"DATA_AUR_MORSUP_L_LOW", 3},  {"DATA_AUR_MORAPIC_L_LOW", 3},
            {"DATA_AUR_TEXINF_L_LOW", 2},  {"DATA_AUR_EXOSUP_L_LOW", 2},
            {"DATA_CRA_PTERICA_LOW", 2},   {"DATA_CRA_SANGITAL_LOW", 3},
            {"DATA_CRA_LAMDOID_LOW", 2},   {"DATA_CRA_INTERPL_LOW", 1},
            {"DATA_CRA_MAXILARE_LOW", 2},  {"DATA_CRA_MAXILARE_UPPER", 3}};
}

Scores suturesOnly()
{
    // No pubic and no auricular score, so an analysis of this record has a single complex. The
    // test of Save Data depends on it when it expects one complex column, SUTURES, before the
    // combined and corrected ones.
    return {{"DATA_CRA_PTERICA_LOW", 4}, {"DATA_CRA_SANGITAL_LOW", 4}, {"DATA_CRA_LAMDOID_LOW", 3}};
}

// One record of the table copied into memory, so that the engine can analyse it
// without touching the window's database.
struct Box {
    UserMessages::Kind kind;
    QString text;
};

} // namespace

// Each test starts from init(): a new temporary program folder with its own parameter file, and
// hooks that record messages instead of opening modal boxes. A test then seeds the database with
// writeDatabase, opens the window with startWindow, acts through keys and clicks, and reads the
// outcome with stored(), which goes to the file through a second table. What the window holds but
// has not posted is therefore visible through table() and not through stored().
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // A slot whose name ends in _data fills the rows for the test of the same name, and QtTest
    // runs that test once for each row. The pairing goes by name alone, so both must be renamed
    // together.
    void disclaimer_data();
    void disclaimer();
    void firstStartCreatesTheDatabaseInTheProgramFolder();
    void programFolderIsTheExecutablesNotTheWorkingFolder();
    void readOnlyProgramFolderKeepsTheFilesInTheUsersDataFolder();
    void newSkeletonEnteredByKeysIsCalculated();
    void everyMovePostsTheRecordItLeaves_data();
    void everyMovePostsTheRecordItLeaves();
    void findBoxLocatesByPrefixWithoutCalculating();
    void navigationKeysMoveAndRecalculate_data();
    void navigationKeysMoveAndRecalculate();
    void comboKeystrokeWritesAndRecalculates();
    void comboExitShowsTheRecordForATextThatIsNoItem();
    void zoomSetsRangeAndStep();
    void logYTwiceEndsLinearFrom1e7();
    void calcAllFromTheMiddleEndsAtTheLastRecord();
    void calcAllCanBeCancelledBetweenRecords();
    void validRecordsNeverFailWithANegativeStatistic();
    void recordWithoutScoresHasNoData();
    void emptyCharacteristicNamesTheField_data();
    void emptyCharacteristicNamesTheField();
    void saveDataWritesTheShownCurves();
    void enterInRangeEditorMovesToTheNext();
    void wrongParameterVersionEndsWithExitCode1();
    void showGridTogglesWebLines();
    void curvesDrawnOnTheDatabasePageAreThereOnTheGraphPage();
    void copyGraphAndPointerReadOut();
    void navigatorInsertReportsTheEmptyRecord();
    void hiddenButtons();
    void databasePageTabOrder();
    void actionsThatDoNotRecalculate_data();
    void actionsThatDoNotRecalculate();
    void choiceBoxesShowTheRecordsValues_data();
    void choiceBoxesShowTheRecordsValues();
    void comboExitIsNotLeavingTheWindow();
    void navigationKeysReachTheFocusedControl();
    void unknownSexFromTheComboBox();
    void resizeRedrawsTheCurvesAtTheNewSize();
    void groupAccelerators_data();
    void groupAccelerators();

    // What an examiner met (closing, the plot, the choice boxes, the database).
    void closingSavesTheCurrentRecord_data();
    void closingSavesTheCurrentRecord();
    void closingKeepsTheWindowWhenTheSaveFails();
    void fullDiskIsSaidAndTheEditKept_data();
    void fullDiskIsSaidAndTheEditKept();
    void axisLabelsSitOnTheirOwnTicks_data();
    void axisLabelsSitOnTheirOwnTicks();
    void logYLabelsDiffer();
    void plotBelongsToTheCurrentRecord_data();
    void plotBelongsToTheCurrentRecord();
    void choiceBoxesTakeOnlyTheirItems_data();
    void choiceBoxesTakeOnlyTheirItems();
    void unwritableDatabaseIsSaidAtStartUp_data();
    void unwritableDatabaseIsSaidAtStartUp();
    void outOfRangeScoresAreRefused_data();
    void outOfRangeScoresAreRefused();
    void traitsTheParameterFileLacksAreNamed();
    void calcAllSkipsUnscoredRecordsAndEndsWithASummary();
    void calcAllGroupsRepeatedWarningsInAScrollingSummary();
    void calcAllAgainOnTheLastRecordCalculatesIt();
    void calcAllLeavesThePlotOfTheCurrentRecord_data();
    void calcAllLeavesThePlotOfTheCurrentRecord();
    void closingDuringCalcAllAsksToStop_data();
    void closingDuringCalcAllAsksToStop();
    void rangeEditorTooltipShowsTheTraitsStages();
    void pointerReadOutIsEmptyUntilTheMouseMoves();
    void resultsPanelShowsNoTestAndGridBounds();
    void deleteSkeleton_data();
    void deleteSkeleton();
    void statusLineShowsWhatIsInUse();
    void aboutBox_data();
    void aboutBox();

    // A caseworker's day: scores, posts and boxes that must not lose or invent data.
    void everyTraitIsOnTheFormAndEditable();
    void clickedEditorTakesTypedScores_data();
    void clickedEditorTakesTypedScores();
    void invalidScoreIsSaidAndNeverPosted_data();
    void invalidScoreIsSaidAndNeverPosted();
    void resultsOfARefusedPostAreNeverStored();
    void editOfARecordDeletedElsewhereCanBeDropped_data();
    void editOfARecordDeletedElsewhereCanBeDropped();
    void selfTestNeverWaitsForAHand_data();
    void selfTestNeverWaitsForAHand();
    void commandLineFaultsAreRefused_data();
    void commandLineFaultsAreRefused();
    void windowShowsTheProgramsIcon();
    void analysisReportNamesTheCharacteristicsUsed_data();
    void analysisReportNamesTheCharacteristicsUsed();
    void offeredFileNameFitsTheFileSystem_data();
    void offeredFileNameFitsTheFileSystem();
    void resultsPanelShowsNoStandardError();
    void deleteConfirmationAnswersEnterWithCancel_data();
    void deleteConfirmationAnswersEnterWithCancel();
    void informationUsesTheInformationIcon();
    void typingAfterCalculateLeavesTheZoom();
    void pagesByCtrlPageKeys();
    void statusLineEndsInAnEllipsis();
    void smallScreenCutsNothing();
    void f5ShowsRecordsOthersAddedAndKeepsTheEdit();

private:
    QString file(const QString& name) const { return QDir(dir->path()).filePath(name); }
    // Into the program folder's TAData.db, or into databaseFile.
    void writeDatabase(const std::vector<Skeleton>& skeletons, const QString& databaseFile = {});
    // In the program folder, or in folder.
    void startWindow(bool accept = true, const QString& folder = {});
    // Ends the whole run with qFatal when the control is missing, so callers use the result
    // without a null check. A control of that name but of another type counts as missing too,
    // since findChild matches both.
    template <class T> T* child(const char* name) const
    {
        T* w = form->findChild<T*>(name);
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    // The window's own table, with its current record and any edit not yet posted. Tests also move
    // it directly when they need another record to be current before the action under test.
    SkeletonTable& table() const { return *form->table(); }
    QVariant stored(int id, const QString& field) const;
    void expectResultsOfEngine();
    void click(const char* name) { QTest::mouseClick(child<QWidget>(name), Qt::LeftButton); }
    QStringList boxTexts() const;
    QString report() const;
    // The database's files (with a journal or write-ahead log), to see that nothing was written.
    QByteArray databaseBytes() const;
    void keyToFocus(int key, Qt::KeyboardModifiers mods = Qt::NoModifier);
    std::vector<Skeleton> four() const;

    // The program folder of the running test. The window keeps the database in it open, so form
    // has to be destroyed before dir, as cleanup() does and as the order of these two members
    // gives as well.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<MainWindow> form;
    bool plotBlank() const;
    // The messages of the window in the order they came: ordinary boxes, errors of the data-aware
    // controls, and the texts of questions. A test that expects one question and nothing else
    // therefore expects a size of 1.
    std::vector<Box> boxes;
    std::vector<QStringList> questions; // the buttons of each question asked
    int answer = 0;                     // the button every question is answered with
    // A choice box that is left with a text it refuses is expected to add one; init() sets it back
    // to 0.
    int beeps = 0;
    // The path the save dialog's hook answers with. An empty string acts as a cancelled dialog.
    QString saveAnswer;
    std::function<void()> onBox;
};

// QtTest calls this before each test function and again before each data row, so no row sees the
// files, messages or answers of the one before.
void TestMainWindow::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QVERIFY(QFile::copy(QStringLiteral(VETRA_SOURCE_DIR "/data/Parameters.dat"),
                        file("Parameters.dat")));
    boxes.clear();
    beeps = 0;
    saveAnswer.clear();
    onBox = nullptr;
    // The hooks run in the place of the modal boxes. A message is noted and the code that raised
    // it goes on at once, so no test waits for a click on a box it did not expect; such a box
    // shows up in boxes instead.
    UserMessages::setBoxHook([this](UserMessages::Kind k, const QString& t) {
        boxes.push_back({k, t});
        if (onBox)
            onBox();
    });
    // The boxes of the data-aware controls (a navigator button whose move fails).
    ControlServices::SetErrorHandler([this](QWidget*, const QString& t) {
        boxes.push_back({UserMessages::Kind::Error, t});
    });
    UserMessages::setSaveHook([this] { return saveAnswer; });
    UserMessages::setBeepHook([this] { ++beeps; });
    questions.clear();
    // Index 0 is the first button offered, so unless a test sets another answer, each question is
    // answered with its first button.
    answer = 0;
    // A question goes into both lists, its text into boxes and its buttons into questions, so the
    // two counts can be checked apart. The hook reads answer when the question is asked; a test
    // must set it before the action.
    UserMessages::setQuestionHook([this](const QString& t, const QStringList& buttons) {
        boxes.push_back({UserMessages::Kind::Question, t});
        questions.push_back(buttons);
        return answer;
    });
}

void TestMainWindow::cleanup()
{
    // The window goes first, while the hooks are still in place, so that a message raised while it
    // is torn down cannot open a real box. Then the hooks go, since they capture this object, and
    // last the folder, which no window uses any more.
    form.reset();
    UserMessages::clearHooks();
    ControlServices::SetErrorHandler(nullptr);
    dir.reset();
}

void TestMainWindow::writeDatabase(const std::vector<Skeleton>& skeletons,
                                   const QString& databaseFile)
{
    // Uses the same table class as the window, which also creates the file when there is none. The
    // table is closed at the end, so the window starts on a file that holds each row and that no
    // one else has open.
    SkeletonTable t;
    t.setDatabase(databaseFile.isEmpty() ? file("TAData.db") : databaseFile);
    t.open();
    for (const Skeleton& s : skeletons) {
        t.insert();
        t.setText("SKELETON_NAME", s.name);
        t.setText("SEX", s.sex);
        t.setText("RACE", s.race);
        t.setText("HAZARDFUNC", s.hazard);
        for (const auto& [field, score] : s.scores)
            t.setValue(field, score);
        // Posted row by row. The table accepts a record without sex, race, hazard or scores; it is
        // the calculation that objects to these.
        t.Post();
    }
    t.close();
}

std::vector<Skeleton> TestMainWindow::four() const
{
    // Ids 1 to 4 at rows 0 to 3. Each record is complete enough to be calculated, and the third
    // has suture scores only. A test that needs a gap or a bad score changes its own copy of the
    // vector before it is written. The names start with different letters, so that the find box
    // reaches each with one key.
    return {{"Anna", "Female", "White", "Archeological", fullScores()},
            {"Bert", "Male", "Black", "Forensic", fullScores()},
            {"Cleo", "Female", "Unknown", "Forensic", suturesOnly()},
            {"Dora", "Female", "White", "Archeological", fullScores()}};
}

void TestMainWindow::startWindow(bool accept, const QString& folder)
{
    // An empty folder means the test's own program folder. The tests of the full disk give another
    // one, since their files lie on the small disk.
    form = std::make_unique<MainWindow>(folder.isEmpty() ? dir->path() : folder);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // Return goes to the button that has the focus, which is OK as long as the disclaimer has just
    // come up. With accept false the disclaimer stays, for the test that examines it.
    if (accept)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

QVariant TestMainWindow::stored(int id, const QString& field) const
{
    // Opens a table of its own on the file, so an edit that the window has not posted does not
    // show. The id is the SKELETON_ID and not the row: row 0 has id 1. A null column gives an
    // invalid QVariant. Only TAData.db in the program folder is read; a test whose database lies
    // elsewhere opens its own table.
    SkeletonTable t;
    t.setDatabase(file("TAData.db"));
    t.open();
    // A deleted record gives a text such as "<no record 1>", which the deletion tests compare
    // with, rather than an invalid value that would look like a null column.
    if (!t.LocateId(id))
        return QStringLiteral("<no record %1>").arg(id);
    return t.value(field);
}

QStringList TestMainWindow::boxTexts() const
{
    // Comparing this list with an empty one has the advantage that a failure prints the unexpected
    // texts.
    QStringList texts;
    for (const Box& b : boxes)
        texts << b.text;
    return texts;
}

QString TestMainWindow::report() const
{
    // Gives an empty string when there is no report, so contains() is simply false when nothing
    // has been calculated. Several tests remove the file and later look whether it has come back:
    // a new file means that something was calculated.
    QFile f(file("TATree.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(f.readAll());
}

QByteArray TestMainWindow::databaseBytes() const
{
    // The names go in with the contents, in sorted order, so a journal that appears or vanishes
    // changes the result even when it is empty.
    QByteArray bytes;
    for (const QString& name :
         QDir(dir->path()).entryList({"TAData.db*"}, QDir::Files, QDir::Name)) {
        QFile f(file(name));
        if (f.open(QIODevice::ReadOnly))
            bytes += name.toUtf8() + '\n' + f.readAll();
    }
    return bytes;
}

void TestMainWindow::keyToFocus(int key, Qt::KeyboardModifiers mods)
{
    // The key goes where a keyboard would send it, to the widget with the focus, and to the window
    // itself when none has it. A test that cares about the receiver sets the focus first; the
    // others check in this way that a key works from wherever the focus happens to be.
    QWidget* w = QApplication::focusWidget();
    QTest::keyClick(w ? w : form.get(), static_cast<Qt::Key>(key), mods);
}

// The result columns of the current record are those the engine computes for it.
void TestMainWindow::expectResultsOfEngine()
{
    // Runs the engine a second time, outside the window, on the record as the window's table holds
    // it and with the same parameter file. Each result column in the file must then match. The
    // expected numbers come from the engine itself, so this shows that the window passes on the
    // right sex, race, hazard and scores and stores what comes back; it does not judge the
    // numbers.
    const RecordScores record = table().recordScores();
    auto dataSet = NewAnalyseDataSet(record, file("Parameters.dat").toStdString(), record.Sex,
                                     record.Race, "logit", record.Hazard);
    Analyse(dataSet.get());
    const StoredResults results = StoreResults(dataSet.get());
    for (const QString& column : SkeletonColumns::resultColumns()) {
        const std::optional<double> expected = results.Value(column.toStdString());
        const QVariant actual = stored(record.SkeletonID, column);
        // Null has to match null: a complex without scores has no result on either side. Only when
        // both sides hold a value are the numbers compared.
        QCOMPARE(actual.isValid(), expected.has_value());
        if (expected)
            QCOMPARE(actual.toDouble(), *expected);
    }
}

// ---- Start-up ---------------------------------------------------------------

void TestMainWindow::disclaimer_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("onCancel");
    QTest::addColumn<bool>("working");
    QTest::newRow("Enter accepts") << int(Qt::Key_Return) << false << true;
    QTest::newRow("Esc ends") << int(Qt::Key_Escape) << false << false;
    // A focused button is the one that Enter presses.
    QTest::newRow("Tab to Cancel, Enter ends") << int(Qt::Key_Return) << true << false;
}

void TestMainWindow::disclaimer()
{
    QFETCH(int, key);
    QFETCH(bool, onCancel);
    QFETCH(bool, working);
    // The table is filled before the start because the disclaimer must come up over a table that
    // is already open on its first record.
    writeDatabase(four());
    startWindow(false);
    QCOMPARE(form->windowTitle(), QString("VETRA Age estimation 2.0.056"));
    QCOMPARE(form->size(), QSize(1000, 810));
    QCOMPARE(QFontInfo(form->font()).family(), QString("Liberation Sans"));
    QCOMPARE(QFontInfo(form->font()).pixelSize(), 13);
    auto* panel = child<QFrame>("disclaimerPanel");
    QVERIFY(panel->isVisible());
    QVERIFY(!child<QTabWidget>("pages")->isVisible());
    QVERIFY(!child<QFrame>("bottomBar")->isVisible());
    const QString text = child<QWidget>("disclaimerText")->property("plainText").toString();
    QVERIFY(text.contains("Vetra"));
    QVERIFY(text.contains("Version " VETRA_VERSION_TEXT));
    QVERIFY(text.contains("transition analysis"));
    QVERIFY(text.contains("2002"));
    QVERIFY(text.contains("DISCLAIMER:"));
    QVERIFY(text.contains("YOU MUST ACCEPT THE TERMS OF THIS DISCLAIMER"));
    QVERIFY(!text.contains("http"));
    QVERIFY(!text.contains("@"));
    // The table is open from the start, its first record current.
    QCOMPARE(table().recNo(), 0);

    // OK has the focus from the start, which is what makes a plain Enter accept. The first two
    // rows rely on it, and so does startWindow in the other tests.
    QCOMPARE(QApplication::focusWidget(), child<QWidget>("okButton"));
    if (onCancel) {
        // One Tab leads from OK to Cancel. The Enter that follows then presses Cancel, so the same
        // key accepts in one row and ends the program in another, depending on the focus alone.
        keyToFocus(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), child<QWidget>("cancelButton"));
    }
    keyToFocus(key);
    QCOMPARE(form->isVisible(), working);
    QCOMPARE(child<QTabWidget>("pages")->isVisible(), working);
    QCOMPARE(child<QFrame>("bottomBar")->isVisible(), working);
    // Refusing does more than hide the window: the table that was open behind the disclaimer is
    // closed too.
    QCOMPARE(table().isActive(), working);
    if (working)
        QCOMPARE(child<QTabWidget>("pages")->currentWidget()->objectName(),
                 QString("databasePage"));
}

void TestMainWindow::firstStartCreatesTheDatabaseInTheProgramFolder()
{
    QVERIFY(!QFile::exists(file("TAData.db")));
    startWindow();
    SkeletonTable second;
    second.setDatabase(file("TAData.db"));
    second.open();
    // The window is already in an insertion at this point, yet the second table counts no records,
    // because the pending one is not in the file.
    QCOMPARE(second.recordCount(), 0);
    QCOMPARE(form->programDir(), QDir(dir->path()).absolutePath() + '/');
    QCOMPARE(form->parameterFilePath(), form->programDir() + "Parameters.dat");
    QCOMPARE(form->dataDir(), form->programDir());
    QVERIFY(QFile::exists(file("TAData.db")));
    // On an empty table the edit request of the start starts an insertion.
    QCOMPARE(table().state(), DataSetState::Insert);
    QVERIFY(boxes.empty());
}

void TestMainWindow::programFolderIsTheExecutablesNotTheWorkingFolder()
{
    const QString before = QDir::currentPath();
    // The working folder is changed only while the window is made and shown, then put back. A
    // database path that depended on it would leave a TAData.db in the temporary folder, which the
    // check further down would find.
    QDir::setCurrent(dir->path());
    QDir exeDir(QCoreApplication::applicationDirPath());
    // The folder of the test program may hold a database already, and that one has to survive.
    // Only a file that came into being during this test is deleted, and only after the window that
    // has it open is gone.
    const bool hadDatabase = exeDir.exists("TAData.db");
    form = std::make_unique<MainWindow>();
    form->show();
    QDir::setCurrent(before);
    QCOMPARE(form->programDir(), exeDir.absolutePath() + '/');
    QCOMPARE(QFileInfo(table().databaseName()).absolutePath(), exeDir.absolutePath());
    QVERIFY(!QFile::exists(file("TAData.db")));
    form.reset();
    if (!hadDatabase)
        for (const QString& f : exeDir.entryList({"TAData.db*"}))
            exeDir.remove(f);
}

// An installed program: its folder cannot be written, so the database and the
// report live in the user's data folder; nothing is written beside the program.
void TestMainWindow::readOnlyProgramFolderKeepsTheFilesInTheUsersDataFolder()
{
    QTemporaryDir xdg;
    const QByteArray oldXdg = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", xdg.path().toLocal8Bit());
    // The guard runs on each way out, including a failed check. It gives the write permission
    // back, without which the temporary folder could not be emptied, and it restores the variable.
    // isNull() tells a variable that was not set from one set to an empty text, so each is
    // restored as it was.
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (oldXdg.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", oldXdg);
    });
    const QString data = xdg.filePath("vetra");
    const QStringList before = QDir(dir->path()).entryList(QDir::Files);
    // Read and execute rights remain, so the files in the folder can still be opened, while no
    // file can be created in it. The parameter file is therefore still read from here, as the
    // check of its path shows.
    QVERIFY(QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::ExeOwner));

    startWindow();
    QVERIFY(boxes.empty());
    QCOMPARE(form->dataDir(), data + '/');
    QCOMPARE(form->parameterFilePath(), file("Parameters.dat"));
    QCOMPARE(table().databaseName(), data + "/TAData.db");
    QVERIFY(QFile::exists(data + "/TAData.db"));
    // The mask picks out the three rights of other users, and all three have to be off: the folder
    // with the case data is not open to them.
    QCOMPARE(QFile::permissions(data) & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());
    form.reset();

    // Its records there are calculated and reported there.
    QVERIFY(QFile::remove(data + "/TAData.db"));
    // Replaces the empty database of the first start by a filled one in the same place. The window
    // was closed before the old file was removed, so the second start has to find this file by the
    // same rule that created the first.
    writeDatabase(four(), data + "/TAData.db");
    startWindow();
    click("calculateButton");
    QVERIFY2(boxes.empty(), qPrintable(boxTexts().join('\n')));
    QVERIFY(QFile(data + "/TATree.txt").size() > 0);
    SkeletonTable second;
    second.setDatabase(data + "/TAData.db");
    second.open();
    QVERIFY(second.LocateId(1));
    QVERIFY(second.value(SkeletonColumns::resultColumns().first()).isValid());
    // Compared with the listing made before the first start. Two starts and a calculation have
    // left no file beside the parameter file.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), before);
}

// ---- Entering and calculating ---------------------------------------------------

void TestMainWindow::newSkeletonEnteredByKeysIsCalculated()
{
    // Walks the whole way of a new record: typed values, the post, the analysis, the stored
    // columns, the picture on the screen and, where it is built, the command-line program on the
    // same file. One complete record is already there, so the new one must be told apart from it.
    writeDatabase({four()[0]});
    startWindow();
    click("newSkeletonButton");
    QCOMPARE(child<QTabWidget>("pages")->currentWidget()->objectName(), QString("databasePage"));
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("nameEdit"));
    QCOMPARE(table().state(), DataSetState::Insert);
    // The new record has no hazard yet, and the box says so.
    QCOMPARE(child<QComboBox>("hazardBox")->currentText(), QString());
    QTest::keyClicks(QApplication::focusWidget(), "Skeleton 7");
    // Sex, hazard and race by the keyboard in their list boxes.
    keyToFocus(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("sexList"));
    // A new record has no value, so the list has no current row: the first Down lands on the first
    // item and the second on "Male". For the race one Down is enough, since "White" is the first
    // item.
    keyToFocus(Qt::Key_Down);
    keyToFocus(Qt::Key_Down); // "Male"
    keyToFocus(Qt::Key_Tab);
    QCOMPARE(child<QComboBox>("sexBox")->currentText(), QString("Male"));
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("hazardList"));
    keyToFocus(Qt::Key_Down);
    keyToFocus(Qt::Key_Down); // "Forensic"
    keyToFocus(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("raceList"));
    keyToFocus(Qt::Key_Down); // "White"
    keyToFocus(Qt::Key_Tab);
    // Sutures: five editors, typed low and upper digits, Enter moving on.
    const char* sutures[] = {"2", "34", "2", "1", "23"};
    // The digits are typed without the dash. One digit sets the low stage only; "34" sets low 3
    // and upper 4, which the checks on the second suture read back. Return moves to the next
    // editor, so the loop needs no names, and after five rounds the focus must have reached the
    // first pubic editor.
    for (const char* typed : sutures) {
        QVERIFY(QApplication::focusWidget()->objectName().startsWith("rangeEditor_"));
        QTest::keyClicks(QApplication::focusWidget(), typed);
        keyToFocus(Qt::Key_Return);
    }
    // First pubic row, left then right.
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("rangeEditor_DATA_PUB_RELIEF_L"));
    QTest::keyClicks(QApplication::focusWidget(), "3");
    keyToFocus(Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("rangeEditor_DATA_PUB_RELIEF_R"));
    QTest::keyClicks(QApplication::focusWidget(), "34");
    keyToFocus(Qt::Key_Return);

    click("calculateButton");
    QCOMPARE(child<QTabWidget>("pages")->currentWidget()->objectName(), QString("graphPage"));
    QCOMPARE(boxTexts(), QStringList());
    // Two records: the calculation has posted the pending insertion as well. Without the post
    // there would be no id in the file under which the following lines could read the scores.
    QCOMPARE(table().recordCount(), 2);
    QCOMPARE(table().displayText("SKELETON_NAME"), QString("Skeleton 7"));
    QCOMPARE(table().displayText("SEX"), QString("Male"));
    QCOMPARE(table().displayText("HAZARDFUNC"), QString("Forensic"));
    QCOMPARE(table().displayText("RACE"), QString("White"));
    const int id = table().value("SKELETON_ID").toInt();
    QCOMPARE(stored(id, "DATA_CRA_SANGITAL_LOW").toInt(), 3);
    QCOMPARE(stored(id, "DATA_CRA_SANGITAL_UPPER").toInt(), 4);
    QCOMPARE(stored(id, "DATA_PUB_RELIEF_L_LOW").toInt(), 3);
    QCOMPARE(stored(id, "DATA_PUB_RELIEF_R_UPPER").toInt(), 4);
    expectResultsOfEngine();
    QVERIFY(report().contains("SUTURES"));

    // The curves in the picture: at sampled ages the curve's colour lies within a
    // pixel of where its likelihood maps.
    auto dataSet = NewAnalyseDataSet(table().recordScores(), file("Parameters.dat").toStdString(),
                                     "Male", "White", "logit", "Forensic");
    Analyse(dataSet.get());
    auto* grid = child<TMathGrid>("plot");
    const QImage picture = grid->Picture().convertToFormat(QImage::Format_RGB32);
    // Searches a square of five by five pixels around the place where an age and a likelihood map.
    // The place may be off by two pixels because lines are drawn on whole pixels, but the colour
    // has to match exactly. Points outside the picture are skipped, so a curve that touches an
    // edge can still be found.
    const auto near = [&](double age, double lik, QColor colour) {
        const int x = int(grid->ColumnOf(age));
        const int y = int(grid->RowOf(lik));
        for (int dx = -2; dx <= 2; ++dx)
            for (int dy = -2; dy <= 2; ++dy) {
                const QPoint p(x + dx, y + dy);
                if (picture.valid(p) && QColor(picture.pixel(p)) == colour)
                    return true;
            }
        return false;
    };
    struct Expect {
        const char* what;
        const TTACurve* curve;
        QColor colour;
    };
    // Three curves are expected: the combined one, the pubic one and the sutures. The typed record
    // has no auricular score, so a fourth would mean that the engine made up a complex.
    std::vector<Expect> expects{{"combined", &dataSet->Curve, Qt::black}};
    for (const TTAComplex& c : dataSet->Complexes) {
        if (c.ComplexName == "PUBIS")
            expects.push_back({"pubic", &c.Curve, QColor(0xff, 0, 0xff)});
        if (c.ComplexName == "SUTURES")
            expects.push_back({"sutures", &c.Curve, Qt::red});
    }
    QCOMPARE(expects.size(), size_t(3));
    for (const Expect& e : expects) {
        // The peak of each curve, where no other curve of the same colour runs.
        const auto peak = std::max_element(e.curve->begin(), e.curve->end(),
                                           [](auto& a, auto& b) { return a.Lik < b.Lik; });
        QVERIFY2(near(peak->Age, peak->Lik, e.colour), e.what);
    }
    // What the control shows on the screen is that picture.
    const QImage shown = grid->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The grab shows the whole control with its axis labels, whereas Picture() holds the plot area
    // only. The copy cuts that area out, starting at PlotLeft and PlotTop, before the two are
    // compared.
    QCOMPARE(shown.copy(grid->PlotLeft(), grid->PlotTop(), picture.width(), picture.height()),
             picture);
    // The corrected curve has the same ages as the combined one, point for point, so age and
    // likelihood are taken from two curves at the same index. With a quarter of a year between
    // points, a step of 20 checks it each five years.
    for (int i = 0; i < CurvePointCount; i += 20)
        QVERIFY2(near(dataSet->Curve[i].Age, dataSet->HazardCurve[i].Lik, Qt::blue),
                 qPrintable(QString("corrected curve at age %1").arg(dataSet->Curve[i].Age)));
    // The dotted level lines run across the plot: dark gray for the complexes, gray
    // at the combined maximum (drawn later, so it covers the dark one when the
    // combined maximum is 1) and blue at the corrected maximum; each stands out
    // from the plot's light background.
    const auto dots = [&](double lik, QList<QColor> colours) {
        // Counts the pixels of one row that have one of the given colours. The level lines are
        // dotted and curves may cross them, so the checks ask for more than a quarter of the width
        // rather than for an unbroken line.
        int n = 0;
        const int row = int(grid->RowOf(lik));
        for (int x = 0; x < picture.width(); ++x)
            n += colours.contains(QColor(picture.pixel(x, row)));
        return n;
    };
    const QColor gray(0x80, 0x80, 0x80);
    const QColor level = GraphCurves::curveStyles()[GraphCurves::Level95].colour;
    // One factor sets the height of all three lines. It is used as it is for the complexes, times
    // ML for the combined curve and times Hazard_ML for the corrected one. The first check also
    // accepts gray, because with an ML of 1 the two lines fall on the same row.
    QVERIFY(dots(0.146489723, {level, gray}) > picture.width() / 4);
    for (const QColor& line : {level, gray, QColor(Qt::blue)})
        QVERIFY2(qGray(grid->GridColor().rgb()) - qGray(line.rgb()) >= 80, qPrintable(line.name()));
    QVERIFY(dots(0.146489723 * dataSet->ML, {gray}) > picture.width() / 4);
    QVERIFY(dots(0.146489723 * dataSet->Hazard_ML, {Qt::blue}) > picture.width() / 4);

    // vetra-cli analyses the same record to the same stored results.
    const QString cli = QStringLiteral(VETRA_BIN_DIR "/vetra-cli");
    // Done only where the command-line program has been built. The window's results are copied and
    // the window is closed first; the program then works on the same file, and the columns read
    // afterwards have to be those the window stored, null for null and number for number.
    if (QFileInfo::exists(cli)) {
        std::map<QString, QVariant> window;
        for (const QString& c : SkeletonColumns::resultColumns())
            window[c] = stored(id, c);
        form.reset();
        QProcess p;
        p.start(cli, {"analyse", "--db", file("TAData.db"), "--params", file("Parameters.dat"),
                      "--report-dir", dir->path()});
        QVERIFY(p.waitForFinished(30000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        for (const QString& c : SkeletonColumns::resultColumns()) {
            QCOMPARE(stored(id, c).isValid(), window[c].isValid());
            QCOMPARE(stored(id, c).toDouble(), window[c].toDouble());
        }
    }
}

void TestMainWindow::everyMovePostsTheRecordItLeaves_data()
{
    QTest::addColumn<QString>("move");
    // A row counted from 0; each case starts at row 1. The text "Do" matches only the record at
    // row 3, a new record comes after the four as row 4, and Calculate ends where it began.
    QTest::addColumn<int>("landsOn");
    QTest::newRow("navigator next") << "navigator" << 2;
    QTest::newRow("Alt+Down") << "alt-down" << 2;
    QTest::newRow("find box") << "find" << 3;
    QTest::newRow("New Skeleton") << "new" << 4;
    QTest::newRow("Calculate locates it again") << "calculate" << 1;
}

void TestMainWindow::everyMovePostsTheRecordItLeaves()
{
    QFETCH(QString, move);
    QFETCH(int, landsOn);
    writeDatabase(four());
    startWindow();
    table().next(); // Bert
    const int id = table().value("SKELETON_ID").toInt();
    // Typed into the name box, not yet posted.
    auto* name = child<QWidget>("nameEdit");
    name->setFocus();
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClicks(name, "ie");
    // The file still has the old name after typing. Without this check, a name posted while it was
    // typed would make each of the rows pass whatever the move did.
    QCOMPARE(stored(id, "SKELETON_NAME").toString(), QString("Bert"));
    if (move == "navigator") {
        QTest::mouseClick(child<TDBNavigator>("navigator")->ButtonOf(TDBNavigator::nbNext),
                          Qt::LeftButton);
    } else if (move == "alt-down") {
        keyToFocus(Qt::Key_Down, Qt::AltModifier);
    } else if (move == "find") {
        auto* find = child<QLineEdit>("findEdit");
        find->setFocus();
        QTest::keyClicks(find, "Do");
    } else if (move == "new") {
        click("newSkeletonButton");
    } else {
        click("calculateButton");
    }
    // Looked up by the id taken before the move, since the table now stands on another record in
    // most of the cases. The name is appended to, not replaced, so "Bertie" also shows that the
    // text before the edit was kept.
    QCOMPARE(stored(id, "SKELETON_NAME").toString(), QString("Bertie"));
    QCOMPARE(table().recNo(), landsOn);
}

void TestMainWindow::findBoxLocatesByPrefixWithoutCalculating()
{
    // The order of the names is the point. "alpine" comes before "Alpha" and "Albert" in the file,
    // so "al" has to stop at the first match in record order and not at the first in the alphabet.
    writeDatabase({{"Beta", "Male", "White", "Forensic", fullScores()},
                   {"alpine", "Male", "White", "Forensic", fullScores()},
                   {"Alpha", "Male", "White", "Forensic", fullScores()},
                   {"Albert", "Male", "White", "Forensic", fullScores()}});
    startWindow();
    auto* find = child<QLineEdit>("findEdit");
    find->setFocus();
    // Each step adds or removes one character. "albx" matches nothing and leaves the table where
    // it was. Going back from "alb" to "al" returns to "alpine", an earlier row, so each search
    // starts from the top and not from the current record.
    const struct {
        int key;
        QString text;
        QString expected;
        bool matches;
    } steps[] = {
        {Qt::Key_A, "a", "alpine", true},           {Qt::Key_L, "al", "alpine", true},
        {Qt::Key_B, "alb", "Albert", true},         {Qt::Key_X, "albx", "Albert", false},
        {Qt::Key_Backspace, "alb", "Albert", true}, {Qt::Key_Backspace, "al", "alpine", true},
    };
    auto* note = child<QLabel>("findNote");
    for (const auto& s : steps) {
        if (s.key == Qt::Key_Backspace)
            QTest::keyClick(find, Qt::Key_Backspace);
        else
            QTest::keyClicks(find, s.text.right(1).toUpper());
        // The letters are sent as capitals while two of the names have them in lower case, so the
        // search has to ignore case. The box is compared in lower case for the same reason.
        QCOMPARE(find->text().toLower(), s.text);
        QCOMPARE(table().displayText("SKELETON_NAME"), s.expected);
        // Nothing found is said beside the box.
        QCOMPARE(note->text().isEmpty(), s.matches);
    }
    QVERIFY(note->isVisible());
    QVERIFY(!QFile::exists(file("TATree.txt")));
    QCOMPARE(boxTexts(), QStringList());
}

void TestMainWindow::navigationKeysMoveAndRecalculate_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<int>("expectedRow");
    QTest::addColumn<bool>("calculates");
    const int alt = Qt::AltModifier;
    const int ctrl = Qt::ControlModifier;
    // Each row starts at row 1 of four. Shift added to Alt changes nothing, while Ctrl+Up without
    // Alt must neither move nor calculate.
    QTest::newRow("Alt+Down: next") << int(Qt::Key_Down) << alt << 2 << true;
    QTest::newRow("Alt+Up: prior") << int(Qt::Key_Up) << alt << 0 << true;
    QTest::newRow("Ctrl+Alt+Up: first") << int(Qt::Key_Up) << (alt | ctrl) << 0 << true;
    QTest::newRow("Ctrl+Alt+Down: last") << int(Qt::Key_Down) << (alt | ctrl) << 3 << true;
    QTest::newRow("Shift+Alt+Down: next")
        << int(Qt::Key_Down) << (alt | int(Qt::ShiftModifier)) << 2 << true;
    QTest::newRow("Ctrl+Up: nothing") << int(Qt::Key_Up) << ctrl << 1 << false;
    QTest::newRow("Ctrl+Home: first") << int(Qt::Key_Home) << ctrl << 0 << true;
    QTest::newRow("Ctrl+End: last") << int(Qt::Key_End) << ctrl << 3 << true;
}

void TestMainWindow::navigationKeysMoveAndRecalculate()
{
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(int, expectedRow);
    QFETCH(bool, calculates);
    std::vector<Skeleton> s = four();
    s[2].scores = fullScores();
    writeDatabase(s);
    startWindow();
    table().next();
    // The focus sits in a text box, which has uses of its own for some of these keys. The records
    // have to move all the same.
    child<QLineEdit>("findEdit")->setFocus();
    keyToFocus(key, Qt::KeyboardModifiers(mods));
    QCOMPARE(table().recNo(), expectedRow);
    const QString name = table().displayText("SKELETON_NAME");
    const int id = table().value("SKELETON_ID").toInt();
    // Read from the record the key landed on, which had no results before. For Ctrl+Up that is
    // still the starting record, so a calculation started without a move would be noticed too.
    QCOMPARE(stored(id, "RES_ALL_MAX_LIKELIHOOD").isValid(), calculates);
    QCOMPARE(report().contains(name), calculates);
    if (calculates)
        expectResultsOfEngine();
    // The choice panel and the results panel show the record it landed on.
    QCOMPARE(child<QComboBox>("sexBox")->currentText(), table().displayText("SEX"));
    for (const char* field : {"SKELETON_NAME", "RES_ALL_MAX_LIKELIHOOD", "RES_CRA_CHI2_P"})
        QCOMPARE(child<QLabel>(qPrintable(QString("DBText_") + field))->text(),
                 table().displayText(field));
}

void TestMainWindow::comboKeystrokeWritesAndRecalculates()
{
    writeDatabase(four());
    startWindow();
    click("calculateButton");
    auto* hazard = child<QComboBox>("hazardBox");
    QCOMPARE(hazard->currentText(), QString("Archeological"));
    // Kept to show that the next step really calculates. Posting the new hazard alone would leave
    // this number as it is, since only the analysis changes the corrected estimate.
    const QVariant archeological = stored(1, "RES_ALLCOR_MAX_LIKELIHOOD");
    // Picking the next item by the keyboard writes it and recalculates.
    hazard->setFocus();
    QTest::keyClick(hazard, Qt::Key_Down);
    QCOMPARE(hazard->currentText(), QString("Forensic"));
    QCOMPARE(stored(1, "HAZARDFUNC").toString(), QString("Forensic"));
    QVERIFY(stored(1, "RES_ALLCOR_MAX_LIKELIHOOD") != archeological);
    expectResultsOfEngine();
    // Typing: a partial text is no item and writes nothing; the whole word does.
    auto* sex = child<QComboBox>("sexBox");
    sex->setFocus();
    // The whole text is selected first, so the typed letters replace it. The box compares what it
    // holds after each key: "M" alone writes nothing, and the last letter of "Male" writes and
    // calculates without Enter and without leaving the box.
    sex->lineEdit()->selectAll();
    QTest::keyClicks(sex, "M");
    QCOMPARE(stored(1, "SEX").toString(), QString("Female"));
    QTest::keyClicks(sex, "ale");
    QCOMPARE(stored(1, "SEX").toString(), QString("Male"));
    expectResultsOfEngine();
    QCOMPARE(boxTexts(), QStringList());
}

void TestMainWindow::comboExitShowsTheRecordForATextThatIsNoItem()
{
    writeDatabase(four());
    startWindow();
    click("calculateButton");
    auto* race = child<QComboBox>("raceBox");
    race->setFocus();
    race->lineEdit()->selectAll();
    QTest::keyClicks(race, "white"); // an item in another case passes
    child<QWidget>("sexBox")->setFocus();
    QCOMPARE(race->currentText(), QString("White")); // written, in the item's spelling
    QCOMPARE(beeps, 0);
    race->setFocus();
    race->lineEdit()->selectAll();
    QTest::keyClicks(race, "Asian");
    // Leaving the box is what makes it check its text, and setting the focus to another control of
    // the same window counts as leaving. The beep must come here and not while the letters are
    // typed.
    child<QWidget>("sexBox")->setFocus();
    QCOMPARE(beeps, 1);
    // Refused: the box shows the record's value again, not an empty box.
    QCOMPARE(race->currentText(), QString("White"));
    QCOMPARE(table().displayText("RACE"), QString("White"));
}

// ---- Graph page --------------------------------------------------------------------

void TestMainWindow::zoomSetsRangeAndStep()
{
    writeDatabase(four());
    startWindow();
    click("calculateButton");
    auto* zoom = child<QSpinBox>("zoomSpin");
    auto* grid = child<TMathGrid>("plot");
    QCOMPARE(double(grid->MaxY()), 1.0);
    // From here on the report is gone and the bytes of the database are known. Anything that
    // calculated or stored again while the zoom changes would bring the file back or alter the
    // bytes.
    QFile::remove(file("TATree.txt"));
    const QByteArray database = databaseBytes();
    const auto strokes = grid->Strokes();
    zoom->setFocus();
    zoom->selectAll();
    QTest::keyClicks(zoom, "250");
    QCOMPARE(zoom->value(), 250);
    QCOMPARE(double(grid->MinY()), 0.0);
    // The zoom is given in thousandths of the full height: 250 puts the top of the axis at 0.25.
    // The lower end stays at 0.
    QCOMPARE(double(grid->MaxY()), 0.25);
    QCOMPARE(zoom->singleStep(), 50);
    // A view change: the same curves drawn again on the new scale, nothing
    // calculated, stored or reported.
    QVERIFY(!QFile::exists(file("TATree.txt")));
    QCOMPARE(databaseBytes(), database);
    QCOMPARE(grid->Strokes().size(), strokes.size());
    QVERIFY(!plotBlank());
    // The expected picture is drawn anew from the scene the control now has. A picture kept from
    // the former scale would differ, and so would one drawn with only part of the curves.
    QImage expected(grid->Picture().size(), QImage::Format_RGB32);
    PlotRenderer::RasterCurves(expected, grid->Scene());
    QCOMPARE(grid->Picture().convertToFormat(QImage::Format_RGB32), expected);
    // The step follows the value. From 250 one Down goes to 200 with a step of 50; two more pass
    // 150 and reach 100, where the step drops to 10, so that the next one would not jump to 50.
    QTest::keyClick(zoom, Qt::Key_Down);
    QCOMPARE(zoom->value(), 200);
    QCOMPARE(zoom->singleStep(), 50);
    QTest::keyClick(zoom, Qt::Key_Down);
    QTest::keyClick(zoom, Qt::Key_Down);
    QCOMPARE(zoom->value(), 100);
    QCOMPARE(zoom->singleStep(), 10);
    QCOMPARE(double(grid->MaxY()), 0.1);
}

void TestMainWindow::logYTwiceEndsLinearFrom1e7()
{
    writeDatabase(four());
    startWindow();
    click("calculateButton");
    auto* grid = child<TMathGrid>("plot");
    QFile::remove(file("TATree.txt"));
    const QByteArray database = databaseBytes();
    const QImage linear = grid->Picture();
    auto* button = child<QPushButton>("logYButton");
    click("logYButton");
    QVERIFY(grid->LogScaleY());
    // The button shows that it is on: checked, and drawn pushed in.
    QVERIFY(button->isChecked());
    const QImage on = button->grab().toImage();
    // A logarithmic axis cannot begin at 0, so the log scale sets its own lower end.
    QCOMPARE(double(grid->MinY()), 1e-7);
    // The curves shown, redrawn on the log scale; nothing calculated or stored.
    QVERIFY(!plotBlank());
    QVERIFY(grid->Picture() != linear);
    click("logYButton");
    QVERIFY(!grid->LogScaleY());
    QVERIFY(!button->isChecked());
    QVERIFY(button->grab().toImage() != on);
    // Turning the log scale off leaves the lower end where it was put, at 1e-7 and not at 0. On a
    // linear scale that is less than a pixel away from 0.
    QCOMPARE(double(grid->MinY()), 1e-7);
    QCOMPARE(boxTexts(), QStringList());
    QVERIFY(!QFile::exists(file("TATree.txt")));
    QCOMPARE(databaseBytes(), database);
}

void TestMainWindow::showGridTogglesWebLines()
{
    writeDatabase(four());
    startWindow();
    click("calculateButton");
    auto* grid = child<TMathGrid>("plot");
    const QImage before = grid->Picture();
    click("showGridButton");
    QCOMPARE(grid->Options(), TMathGridOptions(mgBorder | mgWeb));
    click("showGridButton");
    QCOMPARE(grid->Options(), TMathGridOptions(mgBorder));
    // Switching the lines on and off again has to give the same picture, pixel for pixel, so the
    // plot is drawn without them and not painted over.
    QCOMPARE(grid->Picture(), before);
}

void TestMainWindow::curvesDrawnOnTheDatabasePageAreThereOnTheGraphPage()
{
    writeDatabase(four());
    startWindow();
    // This key calculates the next record while the database page stays in front, so the curves
    // are drawn into a plot that is not on the screen.
    keyToFocus(Qt::Key_Down, Qt::AltModifier);
    QVERIFY(report().contains("Bert"));
    auto* grid = child<TMathGrid>("plot");
    const QImage drawn = grid->Picture();
    child<QTabWidget>("pages")->setCurrentIndex(1);
    QApplication::processEvents();
    QCOMPARE(grid->Picture(), drawn);
    // The width guards the comparison before it: two equal pictures would prove little if both
    // were tiny ones made before the page had its size.
    QVERIFY(grid->Picture().width() > 500);
}

void TestMainWindow::copyGraphAndPointerReadOut()
{
    writeDatabase(four());
    startWindow();
    click("calculateButton");
    auto* grid = child<TMathGrid>("plot");
    QApplication::clipboard()->clear();
    click("copyGraphButton");
    // Both images are brought to the same pixel format first, because the clipboard may hand back
    // another one than was put in, and images of different formats do not compare as equal pixel
    // by pixel.
    const QImage copied = QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(copied, grid->CreateBitmap(true)->convertToFormat(QImage::Format_RGB32));
    // The read-out beside the legend: the plot's top-left corner is (MinX, MaxY).
    auto* readOut = child<QLabel>("positionReadOut");
    QVERIFY(readOut->isVisible());
    // The corner of the plot is given in the coordinates of the control, so the space for the
    // labels has to be added: PlotLeft and PlotTop are the first column and row inside.
    QTest::mouseMove(grid, QPoint(grid->PlotLeft(), grid->PlotTop()));
    QCOMPARE(readOut->text(), QString("X= 10.00 : Y= 1.00"));
    QTest::mouseMove(grid, QPoint(grid->PlotLeft() + int(grid->ColumnOf(60)),
                                  grid->PlotTop() + int(grid->RowOf(0.5))));
    // One pixel is less than a tenth of a year and a hundredth of the likelihood.
    const QStringList parts = readOut->text().split(' ');
    // A text such as "X= 60.00 : Y= 0.50" splits at its blanks into five parts, with the age at
    // index 1 and the likelihood at index 4.
    QCOMPARE(parts.size(), 5);
    QVERIFY2(std::abs(parts[1].toDouble() - 60) < 0.1, qPrintable(readOut->text()));
    QCOMPARE(parts[4], QString("0.50"));
    // On the grid lines (where the grid puts 40, 50, 60 and 0.1) the read-out says
    // the line's value, to half a pixel.
    for (const int age : {40, 50, 60}) {
        QTest::mouseMove(grid, QPoint(grid->PlotLeft() + int(grid->ColumnOf(age)),
                                      grid->PlotTop() + int(grid->RowOf(0.1))));
        const QStringList read = readOut->text().split(' ');
        // ScaleX and ScaleY are pixels per unit, so 0.5 divided by the scale is half a pixel in
        // years or in likelihood. The added 0.005 allows for the text being rounded to two
        // decimals.
        QVERIFY2(std::abs(read[1].toDouble() - age) <= 0.5 / double(grid->ScaleX()) + 0.005,
                 qPrintable(readOut->text()));
        QVERIFY2(std::abs(read[4].toDouble() - 0.1) <= 0.5 / double(grid->ScaleY()) + 0.005,
                 qPrintable(readOut->text()));
    }
}

void TestMainWindow::navigatorInsertReportsTheEmptyRecord()
{
    writeDatabase(four());
    startWindow();
    QTest::mouseClick(child<TDBNavigator>("navigator")->ButtonOf(TDBNavigator::nbInsert),
                      Qt::LeftButton);
    // A pending insertion counts as a record although the file still has four. The navigator's
    // button goes on to calculate, unlike the New Skeleton button, and the empty record fails at
    // its first missing value, the sex. The insertion itself stays open so that the user can fill
    // it in.
    QCOMPARE(table().recordCount(), 5);
    QCOMPARE(table().state(), DataSetState::Insert);
    QCOMPARE(boxes.size(), size_t(1));
    QVERIFY2(boxes[0].text.startsWith("Sex is empty"), qPrintable(boxes[0].text));
}

void TestMainWindow::hiddenButtons()
{
    writeDatabase(four());
    startWindow();
    QVERIFY(!child<QWidget>("allArchaeologicalButton")->isVisible());
    QVERIFY(!child<QWidget>("backButton")->isVisible());
    QVERIFY(!child<QWidget>("nextButton")->isVisible());
    auto* pages = child<QTabWidget>("pages");
    // click() on the button works although no mouse could reach it. There are two pages and both
    // buttons go round: next leads from 0 to 1 and back to 0, and back leads from 0 to 1.
    child<QPushButton>("nextButton")->click();
    QCOMPARE(pages->currentIndex(), 1);
    child<QPushButton>("nextButton")->click();
    QCOMPARE(pages->currentIndex(), 0);
    child<QPushButton>("backButton")->click();
    QCOMPARE(pages->currentIndex(), 1);
    // The hidden button: the hazard of every record from the current one on.
    table().moveTo(2);
    child<QPushButton>("allArchaeologicalButton")->click();
    QCOMPARE(table().recNo(), 3);
    // The run began at row 2, so the first two records keep their hazard and the last two get the
    // button's own spelling, in lower case. The table ends on the last record, at row 3.
    const QStringList expected{"Archeological", "Forensic", "archeological", "archeological"};
    for (int id = 1; id <= 4; ++id)
        QCOMPARE(stored(id, "HAZARDFUNC").toString(), expected[id - 1]);
}

void TestMainWindow::calcAllFromTheMiddleEndsAtTheLastRecord()
{
    std::vector<Skeleton> s = four();
    s.push_back({"Emil", "Male", "White", "Forensic", {}});
    s.push_back({"Fritz", "Male", "White", "Forensic", fullScores()});
    writeDatabase(s);
    startWindow();
    table().next(); // Bert: Anna before it is not calculated
    // Five records lie between the current one and the end. Four are analysed and one, without
    // scores, is skipped. The run does not go back to the start, so the first record keeps no
    // results although it could be calculated.
    click("calcAllButton");
    QCOMPARE(table().recNo(), 5);
    QCOMPARE(table().displayText("SKELETON_NAME"), QString("Fritz"));
    // Emil is skipped without a box; one summary at the end.
    QCOMPARE(boxTexts(), QStringList{"Analysed: 4\nSkipped (no data): 1\nFailed: 0"});
    QVERIFY(!stored(1, "RES_ALL_MAX_LIKELIHOOD").isValid());
    for (int id : {2, 3, 4, 6})
        QVERIFY2(stored(id, "RES_ALL_MAX_LIKELIHOOD").isValid(), qPrintable(QString::number(id)));
    QVERIFY(!stored(5, "RES_ALL_MAX_LIKELIHOOD").isValid());
    QVERIFY(report().contains("Fritz"));
    expectResultsOfEngine();
}

void TestMainWindow::calcAllCanBeCancelledBetweenRecords()
{
    writeDatabase(four());
    startWindow();
    // The user presses Cancel once Bert has been calculated (the records of a
    // chunk are committed together, so the progress says it, not the file).
    QTimer canceller;
    // A timer with no interval fires whenever events are processed, so it gets its turn while the
    // run is under way and the click has not yet returned. The progress value counts finished
    // records: at 2 the first two are done, and the run stops before the third.
    connect(&canceller, &QTimer::timeout, [this] {
        auto* progress = form->findChild<QProgressDialog*>("calcAllProgress");
        if (progress && progress->value() >= 2)
            progress->cancel();
    });
    canceller.start(0);
    click("calcAllButton");
    QVERIFY(stored(1, "RES_ALL_MAX_LIKELIHOOD").isValid());
    QVERIFY(!stored(3, "RES_ALL_MAX_LIKELIHOOD").isValid());
    QVERIFY(!stored(4, "RES_ALL_MAX_LIKELIHOOD").isValid());
    // The table is left on the record the run stopped at, the third one, and not on the last one
    // it analysed.
    QCOMPARE(table().recNo(), 2);
    QCOMPARE(boxTexts(), QStringList{"Analysed: 2\nSkipped (no data): 0\nFailed: 0\n\nCancelled at "
                                     "record 3 of 4."});
}

// Two skeletons found by fuzzing, all scores valid, whose analysis once
// failed with a negative consistency statistic: Calc All DB stores results
// for both, with a statistic of at least 0 and limits around each estimate.
void TestMainWindow::validRecordsNeverFailWithANegativeStatistic()
{
    const Scores scores = {{"DATA_PUB_RELIEF_R_LOW", 1},   {"DATA_PUB_RELIEF_L_LOW", 1},
                           {"DATA_PUB_TEXTURE_R_LOW", 1},  {"DATA_PUB_TEXTURE_L_LOW", 1},
                           {"DATA_PUB_OSSICLE_R_LOW", 2},  {"DATA_PUB_OSSICLE_L_LOW", 2},
                           {"DATA_PUB_VENTRALM_R_LOW", 1}, {"DATA_PUB_VENTRALM_R_UPPER", 6},
                           {"DATA_PUB_VENTRALM_L_LOW", 2}, {"DATA_PUB_DORSALM_R_UPPER", 1},
                           {"DATA_PUB_DORSALM_L_LOW", 5},  {"DATA_CRA_PTERICA_LOW", 1},
                           {"DATA_CRA_PTERICA_UPPER", 5},  {"DATA_CRA_SANGITAL_UPPER", -1},
                           {"DATA_CRA_LAMDOID_LOW", -1},   {"DATA_CRA_LAMDOID_UPPER", 2}};
    // The same scores are stored twice with another sex and race, so the engine uses different
    // parameters for each. Several traits have only an upper stage or a range, and these have to
    // pass the window's own check of the scores before the engine sees them.
    writeDatabase({{"found", "Male", "Black", "Forensic", scores},
                   {"female", "Female", "White", "Forensic", scores}});
    startWindow();
    click("calcAllButton");
    QCOMPARE(boxTexts(), QStringList{"Analysed: 2\nSkipped (no data): 0\nFailed: 0"});
    for (int id : {1, 2}) {
        auto value = [&](const char* column) { return stored(id, column).toDouble(); };
        QVERIFY(stored(id, "RES_ALL_MAX_LIKELIHOOD").isValid());
        QCOMPARE(stored(id, "RES_ALL_DEGFREE").toInt(), 1);
        QVERIFY(value("RES_ALL_CHI2") >= 0.0);
        // The stored estimate has to lie within its own stored limits, for the combined and for
        // the corrected result. All of them are read from the file, so rounding before storing
        // must not push a limit past the estimate either.
        QVERIFY(value("RES_ALL_LOW95P_CONF") <= value("RES_ALL_MAX_LIKELIHOOD"));
        QVERIFY(value("RES_ALL_UPPER95P_CONF") >= value("RES_ALL_MAX_LIKELIHOOD"));
        QVERIFY(value("RES_ALLCOR_LOW95P_CONF") <= value("RES_ALLCOR_MAX_LIKELIHOOD"));
        QVERIFY(value("RES_ALLCOR_UPPER95P_CONF") >= value("RES_ALLCOR_MAX_LIKELIHOOD"));
    }
    QVERIFY(report().contains("female"));
    expectResultsOfEngine();
}

void TestMainWindow::recordWithoutScoresHasNoData()
{
    std::vector<Skeleton> s = four();
    s[0].scores = {};
    writeDatabase(s);
    startWindow();
    // Results from an earlier analysis are cleared.
    table().Edit();
    table().setValue("RES_ALL_MAX_LIKELIHOOD", 40.0);
    table().Post();
    click("calculateButton");
    QCOMPARE(boxTexts(), QStringList{"No data to analyze."});
    // Having nothing to analyse is told and is not treated as an error. The tests of an empty sex,
    // race or hazard expect the kind Error instead.
    QCOMPARE(boxes[0].kind, UserMessages::Kind::Confirmation);
    // Read from the file: the old results have not only vanished from the panel, the nulls have
    // been posted.
    for (const QString& c : SkeletonColumns::resultColumns())
        QVERIFY2(!stored(1, c).isValid(), qPrintable(c));
    QVERIFY(!QFile::exists(file("TATree.txt")));
    // The plot stays empty: every pixel of the picture is the plot background.
    auto* grid = child<TMathGrid>("plot");
    QImage blank(grid->Picture().size(), QImage::Format_RGB32);
    blank.fill(grid->GridColor());
    QCOMPARE(grid->Picture().convertToFormat(QImage::Format_RGB32), blank);
}

void TestMainWindow::emptyCharacteristicNamesTheField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value"); // "" stores null
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("choice");
    QTest::newRow("sex") << "SEX"
                         << ""
                         << "Sex is empty"
                         << "\"Female\" or \"Male\"";
    QTest::newRow("race") << "RACE"
                          << ""
                          << "Race is empty"
                          << "\"White\", \"Black\" or \"Unknown\"";
    QTest::newRow("hazard") << "HAZARDFUNC"
                            << ""
                            << "Hazard is empty"
                            << "\"Archeological\" or \"Forensic\"";
    // Blanks (another program's import) name nothing either.
    QTest::newRow("sex blanks") << "SEX"
                                << "  "
                                << "Sex is empty"
                                << "\"Female\" or \"Male\"";
    QTest::newRow("hazard blanks") << "HAZARDFUNC"
                                   << " \t"
                                   << "Hazard is empty"
                                   << "\"Archeological\" or \"Forensic\"";
}

void TestMainWindow::emptyCharacteristicNamesTheField()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, named);
    QFETCH(QString, choice);
    writeDatabase(four());
    startWindow();
    table().Edit();
    // The two calls store different things. setText turns an empty text into null, while setValue
    // keeps blanks as they are. The check after the post makes sure that the row tests the state
    // it was written for: null in one case, blanks in the other.
    if (value.isEmpty())
        table().setText(field, "");
    else
        table().setValue(field, value);
    table().Post();
    QCOMPARE(stored(1, field).isValid(), !value.isEmpty());
    click("calculateButton");
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(boxes[0].kind, UserMessages::Kind::Error);
    QVERIFY2(boxes[0].text.startsWith(named), qPrintable(boxes[0].text));
    QVERIFY2(boxes[0].text.contains(choice), qPrintable(boxes[0].text));
    // The calculation stops before the engine runs, so there is neither a stored result nor a
    // report. The scores of this record are complete, which leaves the empty field as the only
    // reason.
    QVERIFY(!stored(1, "RES_ALL_MAX_LIKELIHOOD").isValid());
    QVERIFY(!QFile::exists(file("TATree.txt")));
}

void TestMainWindow::saveDataWritesTheShownCurves()
{
    writeDatabase(four());
    startWindow();
    // Nothing drawn yet: greyed like Save Graph, and no file is asked for.
    QVERIFY(!child<QPushButton>("saveDataButton")->isEnabled());
    QVERIFY(!child<QPushButton>("saveGraphButton")->isEnabled());
    // A usable path is set before the click. If the greyed button reacted after all, the file
    // would be written and found by the check below.
    saveAnswer = file("early.csv");
    click("saveDataButton");
    QCOMPARE(boxTexts(), QStringList());
    QVERIFY(!QFile::exists(saveAnswer));
    boxes.clear();
    saveAnswer.clear();
    // This record has suture scores only, so the file has exactly one column for a complex. Its
    // sex, race and hazard are repeated by hand where the expected curves are computed.
    table().moveTo(2); // Cleo: sutures only
    click("calculateButton");
    // A folder that does not exist: the error box names the file.
    saveAnswer = file("missing/curves.csv");
    click("saveDataButton");
    QCOMPARE(boxes.size(), size_t(1));
    QVERIFY2(boxes[0].text.contains("curves.csv"), qPrintable(boxes[0].text));
    boxes.clear();
    saveAnswer.clear();
    // Cancelled: nothing written.
    click("saveDataButton");
    QCOMPARE(QDir(dir->path()).entryList({"*.csv"}), QStringList());
    saveAnswer = file("curves.csv");
    click("saveDataButton");
    QFile f(saveAnswer);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    // One header line and then one line for each point of the curve.
    QCOMPARE(lines.size(), 1 + CurvePointCount);
    QCOMPARE(lines[0], QString("Age,SUTURES,Combined,Corrected"));
    auto dataSet = NewAnalyseDataSet(table().recordScores(), file("Parameters.dat").toStdString(),
                                     "Female", "Unknown", "logit", "Forensic");
    Analyse(dataSet.get());
    // The three indices are the ages 15, 40 and 110, from 15 + 0.25 * i. The cells are read back
    // as numbers, so the file has to carry enough digits to match the curves of the engine.
    for (int i : {0, 100, 380}) {
        const QStringList cells = lines[1 + i].split(',');
        QCOMPARE(cells.size(), 4);
        QCOMPARE(cells[0].toDouble(), 15 + 0.25 * i);
        QCOMPARE(cells[1].toDouble(), dataSet->Complexes[0].Curve[i].Lik);
        QCOMPARE(cells[2].toDouble(), dataSet->Curve[i].Lik);
        QCOMPARE(cells[3].toDouble(), dataSet->HazardCurve[i].Lik);
    }
    QCOMPARE(boxTexts(), QStringList());
}

// ---- Database page -------------------------------------------------------------------

void TestMainWindow::enterInRangeEditorMovesToTheNext()
{
    writeDatabase(four());
    startWindow();
    auto* first = child<QWidget>("rangeEditor_DATA_CRA_PTERICA");
    first->setFocus();
    keyToFocus(Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("rangeEditor_DATA_CRA_SANGITAL"));
    // Only a plain Enter moves on; with Shift the focus stays. The find box and the list, tried
    // next, do not pass the focus on with Enter either, so the rule belongs to the score editors
    // and not to the page.
    keyToFocus(Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("rangeEditor_DATA_CRA_SANGITAL"));
    auto* find = child<QLineEdit>("findEdit");
    find->setFocus();
    keyToFocus(Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), find);
    auto* sexList = child<QWidget>("sexList");
    sexList->setFocus();
    keyToFocus(Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), sexList);
}

void TestMainWindow::wrongParameterVersionEndsWithExitCode1()
{
    writeDatabase(four());
    QFile params(file("Parameters.dat"));
    // The parameter file is cut down to one line with another version number. The window still
    // starts, since the file is only refused when a calculation reads it.
    QVERIFY(params.open(QIODevice::WriteOnly | QIODevice::Truncate));
    params.write("0.10\r\n");
    params.close();
    startWindow();
    click("calculateButton");
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(boxes[0].text, QString::fromStdString(EWrongParameterVersion().what()));
    // This error is final, unlike a missing sex or a bad score: after its one box the window
    // closes and the exit code is set to 1.
    QCOMPARE(form->exitCode(), 1);
    QVERIFY(!form->isVisible());
    // The window asked the application to end; a loop run to its end takes that
    // request back, or every modal box of the later tests would end at once.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}

void TestMainWindow::databasePageTabOrder()
{
    writeDatabase(four());
    startWindow();
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("findEdit"));
    // The expected order is put together from the layout: four characteristics, five sutures, then
    // sixteen paired traits with the left side before the right. That makes 41 stops after the
    // find box, where the focus is at the start.
    QStringList expected{"nameEdit", "sexList", "hazardList", "raceList"};
    for (const char* suture : {"PTERICA", "SANGITAL", "LAMDOID", "INTERPL", "MAXILARE"})
        expected << QStringLiteral("rangeEditor_DATA_CRA_%1").arg(suture);
    for (const char* paired :
         {"PUB_RELIEF", "PUB_TEXTURE", "PUB_OSSICLE", "PUB_VENTRALM", "PUB_DORSALM", "AUR_TOPOSUP",
          "AUR_TOPOINF", "AUR_MORSUP", "AUR_MORAPIC", "AUR_MORINF", "AUR_TEXINF", "AUR_EXOSUP",
          "AUR_EXOINF", "AUR_SPICUL", "AUR_LIPAPI", "AUR_LIPSUP"})
        expected << QStringLiteral("rangeEditor_DATA_%1_L").arg(paired)
                 << QStringLiteral("rangeEditor_DATA_%1_R").arg(paired);
    QStringList visited;
    for (int i = 0; i < expected.size(); ++i) {
        keyToFocus(Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    // The whole walk is compared at once, so that a failure shows the first stop that differs and
    // not merely that some Tab went wrong.
    QCOMPARE(visited, expected);
}

void TestMainWindow::actionsThatDoNotRecalculate_data()
{
    QTest::addColumn<QString>("action");
    for (const char* a : {"grid row", "find box", "list box", "Reset", "New Skeleton", "Show grid",
                          "Copy (Graph)", "Save Data", "page change", "hidden button"})
        QTest::newRow(a) << QString(a);
}

// Nothing is calculated again; the Graph page keeps what the last calculation drew
// while that record stays current, and is emptied when another becomes current.
void TestMainWindow::actionsThatDoNotRecalculate()
{
    QFETCH(QString, action);
    writeDatabase(four());
    startWindow();
    click("calculateButton");
    auto* grid = child<TMathGrid>("plot");
    const QImage drawn = grid->Picture();
    // The calculation has written the report; it is removed here so that its return would give
    // away a second calculation. The return value is checked, because a report that was missing
    // already would make the later check mean nothing.
    QVERIFY(QFile::remove(file("TATree.txt")));
    auto* pages = child<QTabWidget>("pages");
    if (action == "grid row") {
        pages->setCurrentIndex(0);
        auto* names = child<TDBGrid>("nameGrid");
        // visualRect gives the place of a row in the coordinates of the viewport, so the click has
        // to go to the viewport and not to the grid, whose coordinates include the header.
        const QRect row = names->visualRect(names->model()->index(2, 0));
        QTest::mouseClick(names->viewport(), Qt::LeftButton, {}, row.center());
        QCOMPARE(table().recNo(), 2);
    } else if (action == "find box") {
        pages->setCurrentIndex(0);
        child<QLineEdit>("findEdit")->setFocus();
        keyToFocus(Qt::Key_D);
        QCOMPARE(table().recNo(), 3);
    } else if (action == "list box") {
        pages->setCurrentIndex(0);
        auto* sex = child<TDBListBox>("sexList");
        QTest::mouseClick(sex->viewport(), Qt::LeftButton, {},
                          sex->visualItemRect(sex->item(1)).center());
        keyToFocus(Qt::Key_Tab);
        QCOMPARE(table().displayText("SEX"), QString("Male"));
    } else if (action == "Reset") {
        click("resetButton");
    } else if (action == "New Skeleton") {
        click("newSkeletonButton");
        QCOMPARE(table().state(), DataSetState::Insert);
        pages->setCurrentIndex(1);
    } else if (action == "Show grid") {
        // Clicked twice, so the grid lines are off again at the end and the picture can be
        // compared with the one from before.
        click("showGridButton");
        click("showGridButton");
    } else if (action == "Copy (Graph)") {
        click("copyGraphButton");
    } else if (action == "Save Data") {
        saveAnswer = file("curves.csv");
        click("saveDataButton");
        QVERIFY(QFile::exists(saveAnswer));
    } else if (action == "page change") {
        QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {},
                          pages->tabBar()->tabRect(0).center());
        QCOMPARE(pages->currentIndex(), 0);
        QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {},
                          pages->tabBar()->tabRect(1).center());
    } else {
        // Called directly because the button is not visible. It starts at the current record and
        // ends on the last one, so this action changes the current record as well.
        child<QPushButton>("allArchaeologicalButton")->click();
    }
    QVERIFY(!QFile::exists(file("TATree.txt")));
    QCOMPARE(boxTexts(), QStringList());
    // Four of the actions make another record current, and for these the plot has to be empty,
    // since the curves drawn belong to the first record. After the other six the first record is
    // still current and the picture has to be untouched, even where its sex was changed in the
    // list.
    if (action == "grid row" || action == "find box" || action == "New Skeleton" ||
        action == "hidden button")
        QVERIFY(plotBlank());
    else
        QCOMPARE(grid->Picture(), drawn);
    // The choice panel was reset by every move and shows the record now current.
    QCOMPARE(child<QComboBox>("sexBox")->currentText(), table().displayText("SEX"));
    QCOMPARE(child<QComboBox>("raceBox")->currentText(), table().displayText("RACE"));
}

void TestMainWindow::choiceBoxesShowTheRecordsValues_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("empty hazard") << "empty hazard";
    QTest::newRow("changed by the list box") << "list box";
    QTest::newRow("changed by another program") << "other program";
    QTest::newRow("Reset after typing") << "reset";
}

// The Graph page's boxes always show the record's values: an empty one empty, a
// change made elsewhere at once.
void TestMainWindow::choiceBoxesShowTheRecordsValues()
{
    QFETCH(QString, how);
    std::vector<Skeleton> s = four();
    // Only the second record lacks its hazard. The other cases stay on the first one, and the
    // checks before the branch show what the boxes hold there.
    s[1].hazard.clear();
    writeDatabase(s);
    startWindow();
    auto* sex = child<QComboBox>("sexBox");
    auto* hazard = child<QComboBox>("hazardBox");
    QCOMPARE(sex->currentText(), QString("Female"));
    QCOMPARE(hazard->currentText(), QString("Archeological"));
    if (how == "empty hazard") {
        keyToFocus(Qt::Key_Down, Qt::AltModifier); // Bert: calculating says the hazard is empty
        QCOMPARE(boxes.size(), size_t(1));
        QVERIFY2(boxes[0].text.startsWith("Hazard is empty"), qPrintable(boxes[0].text));
        QCOMPARE(hazard->currentText(), QString());
        return;
    }
    if (how == "list box") {
        auto* list = child<TDBListBox>("sexList");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(1)).center());
        keyToFocus(Qt::Key_Tab);
        QCOMPARE(table().displayText("SEX"), QString("Male"));
    } else if (how == "other program") {
        {
            // A second table on the same file plays the other program. The block ends before the
            // window acts, so that its connection is closed and only the changed record is left
            // behind.
            SkeletonTable other;
            other.setDatabase(file("TAData.db"));
            other.open();
            QVERIFY(other.LocateId(1));
            other.Edit();
            other.setText("SEX", "Male");
            other.Post();
        }
        click("calculateButton"); // refused; the other change comes on screen
        // The post of the window is refused because the file no longer holds the record as it was
        // shown. After the refusal the window takes over the values of the file, which is why the
        // box and the list below both show "Male" without anyone having typed it.
        QCOMPARE(boxes.size(), size_t(1));
        QVERIFY2(boxes[0].text.contains("someone else changed it"), qPrintable(boxes[0].text));
    } else {
        child<QTabWidget>("pages")->setCurrentIndex(1);
        sex->setFocus();
        sex->lineEdit()->selectAll();
        // "Ma" is no item, so nothing has been written; the reset has only the text of the box to
        // put right.
        QTest::keyClicks(sex, "Ma");
        click("resetButton");
        QCOMPARE(sex->currentText(), QString("Female"));
        return;
    }
    QCOMPARE(sex->currentText(), QString("Male"));
    QCOMPARE(child<TDBListBox>("sexList")->currentItem()->text(), QString("Male"));
}

// Another window taking the focus, as a message box does, is not leaving the box:
// a partly typed race or hazard stays.
void TestMainWindow::comboExitIsNotLeavingTheWindow()
{
    writeDatabase(four());
    startWindow();
    click("calculateButton");
    auto* hazard = child<QComboBox>("hazardBox");
    hazard->setFocus();
    hazard->lineEdit()->selectAll();
    QTest::keyClicks(hazard, "Fo");
    // A widget without a parent is a window of its own. Activating it takes the focus away from
    // the box without giving it to another control of the form, and only the latter counts as
    // leaving the box.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QCOMPARE(beeps, 0);
    QCOMPARE(hazard->currentText(), QString("Fo"));
    QCOMPARE(QApplication::focusWidget(), hazard);
    // The sex box checks like the others when left.
    auto* sex = child<QComboBox>("sexBox");
    // Here the focus does move within the window, so the hazard box now checks its text: one beep
    // and the record's value back.
    sex->setFocus();
    QCOMPARE(beeps, 1); // the hazard box, left with "Fo"
    QCOMPARE(hazard->currentText(), QString("Archeological"));
    sex->lineEdit()->selectAll();
    QTest::keyClicks(sex, "X");
    child<QWidget>("raceBox")->setFocus();
    QCOMPARE(sex->currentText(), QString("Female"));
    QCOMPARE(beeps, 2);
}

// The navigation keys are not swallowed: the focused control gets them too.
void TestMainWindow::navigationKeysReachTheFocusedControl()
{
    writeDatabase(four());
    startWindow();
    click("calculateButton");
    auto* zoom = child<QSpinBox>("zoomSpin");
    zoom->setFocus();
    keyToFocus(Qt::Key_Down, Qt::AltModifier);
    QCOMPARE(table().recNo(), 1);
    // The same key press has also reached the zoom box, whose Down took it from 1000 to 900, and
    // the plot's upper end followed to 0.9. The move to the next record and the calculation come
    // on top of that and must not reset the zoom.
    QCOMPARE(zoom->value(), 900);
    QCOMPARE(double(child<TMathGrid>("plot")->MaxY()), 0.9);
    QVERIFY(report().contains("Bert"));
}

// "Unknown", offered only by the combo box, is stored like any other choice; the
// sex list box then shows no selection.
void TestMainWindow::unknownSexFromTheComboBox()
{
    writeDatabase(four());
    startWindow();
    auto* sex = child<QComboBox>("sexBox");
    sex->setFocus();
    // From "Female" two steps lead over "Male" to "Unknown". Each step writes and calculates, so
    // the file passes through "Male"; what counts is that the last choice is the one stored.
    keyToFocus(Qt::Key_Down);
    keyToFocus(Qt::Key_Down);
    QCOMPARE(sex->currentText(), QString("Unknown"));
    QCOMPARE(stored(1, "SEX").toString(), QString("Unknown"));
    QVERIFY(report().contains("Anna"));
    auto* list = child<TDBListBox>("sexList");
    // A list widget keeps its selection and its current row apart, so both are checked. A row left
    // current would be the starting point of the next arrow key although nothing is selected.
    QCOMPARE(list->selectedItems().size(), 0);
    QCOMPARE(list->currentRow(), -1);
}

void TestMainWindow::resizeRedrawsTheCurvesAtTheNewSize()
{
    writeDatabase(four());
    startWindow();
    click("calculateButton");
    auto* grid = child<TMathGrid>("plot");
    // Looks at the picture the control holds. plotBlank(), used further down, also looks at what
    // is painted on the screen; after a resize either one could be left empty while the other is
    // right.
    const auto blank = [grid] {
        const QImage p = grid->Picture().convertToFormat(QImage::Format_RGB32);
        QImage empty(p.size(), QImage::Format_RGB32);
        empty.fill(grid->GridColor());
        return p == empty;
    };
    QVERIFY(!blank());
    const auto strokes = grid->Strokes();
    const int before = grid->Picture().width();
    form->resize(1100, 850);
    QApplication::processEvents();
    QVERIFY(grid->Picture().width() > before);
    // The same curves, drawn again at the new size, on the screen too.
    QVERIFY(!blank());
    // The number of strokes stays the same: the curves are kept and only drawn at another size,
    // without a new analysis.
    QCOMPARE(grid->Strokes().size(), strokes.size());
    QImage expected(grid->Picture().size(), QImage::Format_RGB32);
    PlotRenderer::RasterCurves(expected, grid->Scene());
    QCOMPARE(grid->Picture().convertToFormat(QImage::Format_RGB32), expected);
    QVERIFY(!plotBlank());
    // The legend captions stay in the bottom right corner of the plot.
    auto* aur = child<QLabel>("legendAur");
    QVERIFY(aur->geometry().right() < grid->width());
    QVERIFY(aur->geometry().right() > grid->width() - 40);
    click("calculateButton");
    QVERIFY(!blank());
}

void TestMainWindow::groupAccelerators_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focused");
    QTest::newRow("&Individual characteristic") << int(Qt::Key_I) << "nameEdit";
    QTest::newRow("&Group characteristic") << int(Qt::Key_G) << "hazardList";
    QTest::newRow("Cranial &sutures") << int(Qt::Key_S) << "rangeEditor_DATA_CRA_PTERICA";
    QTest::newRow("&Pubic symphysis") << int(Qt::Key_P) << "rangeEditor_DATA_PUB_RELIEF_L";
    QTest::newRow("&Facies auricularis") << int(Qt::Key_F) << "rangeEditor_DATA_AUR_TOPOSUP_L";
}

void TestMainWindow::groupAccelerators()
{
    QFETCH(int, key);
    QFETCH(QString, focused);
    writeDatabase(four());
    startWindow();
    // No mouse and no Tab: the letter underlined in the group's title, pressed with Alt, has to
    // lead to an editable control, since a group box itself takes no typing.
    keyToFocus(key, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), focused);
}

// ---- What an examiner met ------------------------------------------------------------

bool TestMainWindow::plotBlank() const
{
    auto* grid = child<TMathGrid>("plot");
    // Lets pending repaints happen first. Without it the grab below could still show what was on
    // the screen before the action.
    QApplication::processEvents();
    const QImage picture = grid->Picture().convertToFormat(QImage::Format_RGB32);
    QImage empty(picture.size(), QImage::Format_RGB32);
    empty.fill(grid->GridColor());
    const QImage shown =
        grid->grab()
            .toImage()
            .convertToFormat(QImage::Format_RGB32)
            .copy(grid->PlotLeft(), grid->PlotTop(), picture.width(), picture.height());
    // Both have to be plain background: the picture the control holds and the plot area cut out of
    // what it paints. A test that expects curves uses the negation, which is satisfied as soon as
    // either one shows something.
    return picture == empty && shown == empty;
}

void TestMainWindow::closingSavesTheCurrentRecord_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Exit") << "exit";
    QTest::newRow("Alt+X") << "alt-x";
    QTest::newRow("close box") << "close";
}

// Moving to another record saves the one left; closing the window saves the same way.
void TestMainWindow::closingSavesTheCurrentRecord()
{
    QFETCH(QString, how);
    writeDatabase(four());
    startWindow();
    auto* name = child<QWidget>("nameEdit");
    name->setFocus();
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClicks(name, "ie");
    auto* editor = child<QWidget>("rangeEditor_DATA_PUB_RELIEF_R");
    editor->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(editor, "5");
    keyToFocus(Qt::Key_Return);
    // Return in the score editor took over the digit but posted nothing. Both edits exist only in
    // the window at this moment, so what is found in the file afterwards was saved by the closing.
    QCOMPARE(stored(1, "SKELETON_NAME").toString(), QString("Anna"));
    if (how == "exit")
        click("exitButton");
    else if (how == "alt-x")
        keyToFocus(Qt::Key_X, Qt::AltModifier);
    else
        form->close();
    QTRY_VERIFY(!form->isVisible()); // a mnemonic clicks its button a moment later
    QCOMPARE(boxTexts(), QStringList());
    QCOMPARE(stored(1, "SKELETON_NAME").toString(), QString("Annaie"));
    QCOMPARE(stored(1, "DATA_PUB_RELIEF_R_LOW").toInt(), 5);
}

void TestMainWindow::closingKeepsTheWindowWhenTheSaveFails()
{
    writeDatabase(four());
    startWindow();
    auto* name = child<QWidget>("nameEdit");
    name->setFocus();
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClicks(name, "ie");
    {
        // Another program holds the database's write lock past the busy timeout.
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "otherProgram");
        other.setDatabaseName(file("TAData.db"));
        QVERIFY(other.open());
        QSqlQuery lock(other);
        QVERIFY(lock.exec("BEGIN EXCLUSIVE"));
        click("exitButton");
        // The failed save has kept the window open with the edit still in it. That is what lets
        // the second Exit, once the lock is released, save the same name without typing it again.
        QVERIFY(form->isVisible());
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].kind, UserMessages::Kind::Error);
        QVERIFY2(boxes[0].text.contains("TAData.db"), qPrintable(boxes[0].text));
        QVERIFY(lock.exec("ROLLBACK"));
        // The query is finished and the connection closed, and the block then ends the life of
        // both objects. Qt wants a connection to be out of use before removeDatabase is called for
        // it.
        lock.finish();
        other.close();
    }
    QSqlDatabase::removeDatabase("otherProgram");
    click("exitButton");
    QVERIFY(!form->isVisible());
    QCOMPARE(stored(1, "SKELETON_NAME").toString(), QString("Annaie"));
}

// The program folder on a small disk that fills up while a name is typed:
// whatever saves the record says in a box that the disk is full, the typed name
// stays on screen and in the record, and with room again the same action saves it.
void TestMainWindow::fullDiskIsSaidAndTheEditKept_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("navigator next") << "navigator";
    QTest::newRow("Calculate") << "calculate";
    QTest::newRow("Exit") << "exit";
}

void TestMainWindow::fullDiskIsSaidAndTheEditKept()
{
    QFETCH(QString, action);
    // Needs a small file system of its own that can be filled without touching the real disk.
    // Where it cannot be mounted the test is skipped, with the reason, and does not fail.
    SmallDisk disk(file("disk"), 4);
    if (!disk.mounted())
        QSKIP(qPrintable(disk.failure()));
    // Declared after the disk and therefore run before the disk goes, also when a check returns
    // early. The window has a database file open there and must be gone first.
    const auto closeFirst = qScopeGuard([this] { form.reset(); });
    QVERIFY(QFile::copy(file("Parameters.dat"), disk.path("Parameters.dat")));
    writeDatabase(four(), disk.path("TAData.db"));
    startWindow(true, file("disk"));
    auto* name = child<QLineEdit>("nameEdit");
    name->setFocus();
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClicks(name, "ie");
    QVERIFY(disk.fill());

    // The same action is carried out twice, first on the full disk and then with room again, so
    // both attempts have to be identical.
    const auto act = [&] {
        if (action == "navigator")
            QTest::mouseClick(child<TDBNavigator>("navigator")->ButtonOf(TDBNavigator::nbNext),
                              Qt::LeftButton);
        else
            click(action == "calculate" ? "calculateButton" : "exitButton");
    };
    // The disk was filled after the typing, so the start and the edit had all the room they needed
    // and the save is the first thing to fail.
    act();
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(boxes[0].kind, UserMessages::Kind::Error);
    QVERIFY2(boxes[0].text.contains("disk is full") && boxes[0].text.contains("TAData.db"),
             qPrintable(boxes[0].text));
    QVERIFY(form->isVisible());
    QCOMPARE(table().recNo(), 0);
    QCOMPARE(name->text(), QString("Annaie"));
    QCOMPARE(table().value("SKELETON_NAME").toString(), QString("Annaie"));
    QVERIFY(disk.makeRoom());
    // The count of boxes stays at one: with room on the disk the second attempt goes through
    // without a word, and it needed nothing from the user but the same action.
    act();
    QCOMPARE(boxes.size(), size_t(1));
    if (action == "exit") {
        QVERIFY(!form->isVisible());
        form.reset();
    }
    // stored() looks into the program folder of the test, but this database lies on the small
    // disk, so a table is opened on it here.
    SkeletonTable t;
    t.setDatabase(disk.path("TAData.db"));
    t.open();
    QVERIFY(t.LocateId(1));
    QCOMPARE(t.value("SKELETON_NAME").toString(), QString("Annaie"));
    if (action == "calculate")
        QVERIFY(t.value("RES_ALL_MAX_LIKELIHOOD").isValid() &&
                !t.value("RES_ALL_MAX_LIKELIHOOD").isNull());
}

namespace
{

// The rows (or columns) of a band of an image where the text colour is, as the
// middle of the ink between first and last; -1 without ink.
double inkCentre(const QImage& image, const QRect& band, QRgb ink, bool vertical)
{
    int first = -1;
    int last = -1;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
            if (image.valid(x, y) && image.pixel(x, y) == ink) {
                // With vertical set the row counts, for the level labels beside the plot;
                // otherwise the column counts, for the ages below it.
                const int at = vertical ? y : x;
                first = first < 0 ? at : std::min(first, at);
                last = std::max(last, at);
            }
    // Ink from column 10 to column 17 gives 13.5. The middle can fall between two pixels, which is
    // one reason why the callers allow a small distance from the tick.
    return first < 0 ? -1 : (first + last) / 2.0;
}

// The plot area and its ticks in pixels of the whole control, so they can be used on a grab or on
// the copied image alike. right and bottom are the last pixels inside, and stepX and stepY are the
// whole pixels between two ticks.
struct PlotTicks {
    int left, top, right, bottom, stepX, stepY;
    std::vector<int> columns, rows; // of the ticks, left to right and top to bottom
};

// Where the plot puts the values of its ticks.
PlotTicks ticksOf(const TMathGrid* grid)
{
    // One is taken off because the edge is the last column inside the plot and not the first one
    // beyond it.
    const int right = grid->PlotLeft() + grid->Picture().width() - 1;
    const int bottom = grid->PlotTop() + grid->Picture().height() - 1;
    PlotTicks t{grid->PlotLeft(),
                grid->PlotTop(),
                right,
                bottom,
                (right - grid->PlotLeft()) / grid->PartsX(),
                (bottom - grid->PlotTop()) / grid->PartsY(),
                {},
                {}};
    for (const long double x : grid->Scene().X.Ticks())
        t.columns.push_back(grid->PlotLeft() + int(grid->ColumnOf(x)));
    // The values of the Y ticks rise, but a larger value lies higher on the screen and so has a
    // smaller row. Walking through them backwards yields the rows from top to bottom.
    const auto ys = grid->Scene().Y.Ticks();
    for (auto y = ys.rbegin(); y != ys.rend(); ++y)
        t.rows.push_back(grid->PlotTop() + int(grid->RowOf(*y)));
    return t;
}

} // namespace

void TestMainWindow::axisLabelsSitOnTheirOwnTicks_data()
{
    QTest::addColumn<QString>("rendering");
    QTest::newRow("screen") << "screen";
    QTest::newRow("screen with grid") << "grid";
    QTest::newRow("clipboard") << "clipboard";
}

// Each age sits centred under its own tick, each likelihood level beside its own line.
void TestMainWindow::axisLabelsSitOnTheirOwnTicks()
{
    QFETCH(QString, rendering);
    writeDatabase(four());
    startWindow();
    click("calculateButton");
    auto* grid = child<TMathGrid>("plot");
    QImage image;
    if (rendering == "clipboard") {
        click("copyGraphButton");
        image = QApplication::clipboard()->image();
    } else {
        if (rendering == "grid")
            click("showGridButton");
        image = grid->grab().toImage();
    }
    image = image.convertToFormat(QImage::Format_RGB32);
    const QRgb ink = QColor(Qt::black).rgb();
    const PlotTicks t = ticksOf(grid);
    const int text = grid->TextHeight();
    QCOMPARE(int(t.columns.size()), grid->PartsX() + 1);
    // The band reaches half a step to each side of the tick, less a pixel or so, and thus holds
    // the number of this tick and not its neighbours'. The ink in it is then the label alone, and
    // its middle may be at most 1.5 pixels off the tick. The ages run from 10 in steps of 10.
    for (int f = 0; f <= grid->PartsX(); ++f) {
        const int tick = t.columns[f];
        // The ages' row starts half a line under the plot, where the lowest level's
        // number, centred on the bottom line, has ended.
        const QRect band(tick - t.stepX / 2 + 1, t.bottom + text / 2, t.stepX - 2, text + 2);
        const double centre = inkCentre(image, band, ink, false);
        QVERIFY2(std::abs(centre - tick) <= 1.5,
                 qPrintable(QString("age label %1 centred at %2, tick at %3")
                                .arg(10 + 10 * f)
                                .arg(centre)
                                .arg(tick)));
    }
    // Stops before the bottom line, the last of the rows. For the others the band lies to the left
    // of the plot and ends a few pixels short of it, so that neither the border nor a curve is
    // counted as ink of the label.
    for (int e = 0; e < grid->PartsY(); ++e) {
        const int tick = t.rows[e];
        const QRect band(0, tick - t.stepY / 2 + 1, t.left - 3, t.stepY - 2);
        const double centre = inkCentre(image, band, ink, true);
        QVERIFY2(std::abs(centre - tick) <= 2,
                 qPrintable(QString("level label %1 centred at row %2, line at %3")
                                .arg(e)
                                .arg(centre)
                                .arg(tick)));
    }
}

void TestMainWindow::logYLabelsDiffer()
{
    writeDatabase(four());
    startWindow();
    click("calculateButton");
    click("logYButton");
    auto* grid = child<TMathGrid>("plot");
    const QImage image = grid->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const PlotTicks t = ticksOf(grid);
    std::vector<QImage> labels;
    // One number a decade, from 1E-07 to 1.
    QCOMPARE(int(t.rows.size()), 8);
    // Each label is cut out as an image, one text height tall and centred on its own row, so what
    // is compared is what a reader sees and not a string kept by the control.
    for (const int row : t.rows)
        labels.push_back(
            image.copy(0, row - grid->TextHeight() / 2, t.left - 3, grid->TextHeight()));
    // Each of the eight labels is compared with those after it, 28 pairs in all. Numbers rounded
    // to the same text, such as several small ones all shown as 0.00, would be caught here.
    for (size_t i = 0; i < labels.size(); ++i)
        for (size_t j = i + 1; j < labels.size(); ++j)
            QVERIFY2(labels[i] != labels[j],
                     qPrintable(QString("labels %1 and %2 alike").arg(i).arg(j)));
}

void TestMainWindow::plotBelongsToTheCurrentRecord_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Calc All cancelled") << "cancel";
    QTest::newRow("No data to analyze.") << "no data";
    QTest::newRow("empty sex") << "empty sex";
    QTest::newRow("score out of range") << "out of range";
    QTest::newRow("find box") << "find";
    QTest::newRow("grid row") << "grid row";
}

// When the current record changes and no calculation of it completes, the plot is
// empty: plot, results panel and header always belong to one record.
void TestMainWindow::plotBelongsToTheCurrentRecord()
{
    QFETCH(QString, how);
    std::vector<Skeleton> s = four();
    // The gap or the bad score goes into the second record, the one the key moves to, while the
    // first can be calculated. There is therefore always a plot that has to disappear.
    if (how == "no data")
        s[1].scores = {};
    if (how == "empty sex")
        s[1].sex.clear();
    if (how == "out of range")
        s[1].scores["DATA_PUB_RELIEF_L_LOW"] = 9;
    writeDatabase(s);
    startWindow();
    click("calculateButton");
    QVERIFY(!plotBlank());
    auto* pages = child<QTabWidget>("pages");
    if (how == "cancel") {
        QTimer canceller;
        // Waits until the run has left the first record and then cancels. Stopping there leaves a
        // current record without results, the case in which a plot of an earlier one must not
        // stay.
        connect(&canceller, &QTimer::timeout, [this] {
            auto* progress = form->findChild<QProgressDialog*>("calcAllProgress");
            if (progress && table().recNo() >= 1)
                progress->cancel();
        });
        canceller.start(0);
        click("calcAllButton");
        QVERIFY(table().recNo() < 3);
    } else if (how == "find") {
        pages->setCurrentIndex(0);
        child<QLineEdit>("findEdit")->setFocus();
        keyToFocus(Qt::Key_B);
    } else if (how == "grid row") {
        pages->setCurrentIndex(0);
        auto* names = child<TDBGrid>("nameGrid");
        QTest::mouseClick(names->viewport(), Qt::LeftButton, {},
                          names->visualRect(names->model()->index(1, 0)).center());
    } else {
        // The key moves and tries to calculate. In these three cases it fails, each time with
        // exactly one box: no scores, no sex, or a stage that does not exist.
        keyToFocus(Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(boxes.size(), size_t(1));
    }
    const int id = table().value("SKELETON_ID").toInt();
    // Makes sure that the first record has been left, and the next line that the current one has
    // no results. Only then is an empty plot the right answer.
    QVERIFY(id > 1);
    QVERIFY(!stored(id, "RES_ALL_MAX_LIKELIHOOD").isValid());
    QCOMPARE(child<QLabel>("DBText_SKELETON_NAME")->text(), table().displayText("SKELETON_NAME"));
    QVERIFY(plotBlank());
    // Nothing to save from a plot that shows nothing.
    boxes.clear();
    saveAnswer = file("curves.csv");
    click("saveDataButton");
    QVERIFY(!QFile::exists(saveAnswer));
}

void TestMainWindow::choiceBoxesTakeOnlyTheirItems_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("beeps");
    QTest::newRow("sex m") << "sexBox"
                           << "m"
                           << "SEX"
                           << "Female" << 1;
    // While it is typed this text passes through "Female", which is an item and also what the
    // record holds, and then leaves it again. The stored value stays as it was and the longer text
    // is refused when the box is left.
    QTest::newRow("sex Femalexyz") << "sexBox"
                                   << "Femalexyz"
                                   << "SEX"
                                   << "Female" << 1;
    QTest::newRow("sex male") << "sexBox"
                              << "male"
                              << "SEX"
                              << "Male" << 0;
    QTest::newRow("sex UNKNOWN") << "sexBox"
                                 << "UNKNOWN"
                                 << "SEX"
                                 << "Unknown" << 0;
    QTest::newRow("race black") << "raceBox"
                                << "black"
                                << "RACE"
                                << "Black" << 0;
    QTest::newRow("race Asian") << "raceBox"
                                << "Asian"
                                << "RACE"
                                << "White" << 1;
    QTest::newRow("hazard Forensic") << "hazardBox"
                                     << "Forensic"
                                     << "HAZARDFUNC"
                                     << "Forensic" << 0;
    QTest::newRow("hazard forensic") << "hazardBox"
                                     << "forensic"
                                     << "HAZARDFUNC"
                                     << "Forensic" << 0;
    // The longer spelling is taken for the item "Archeological". It is the one text in this table
    // that differs from its item by more than case and still passes.
    QTest::newRow("hazard Archaeological") << "hazardBox"
                                           << "Archaeological"
                                           << "HAZARDFUNC"
                                           << "Archeological" << 0;
}

// One of the box's items, case ignored, is stored in the item's own spelling and
// calculated; anything else is stored nowhere and beeps when the box is left.
void TestMainWindow::choiceBoxesTakeOnlyTheirItems()
{
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QString, field);
    QFETCH(QString, stored);
    QFETCH(int, beeps);
    writeDatabase(four());
    startWindow();
    click("calculateButton");
    // The first calculation has put the graph page in front. The box then has to start a new one
    // by itself where its text is taken; no button is pressed after the typing.
    auto* choice = child<QComboBox>(qPrintable(box));
    choice->setFocus();
    choice->lineEdit()->selectAll();
    QTest::keyClicks(choice, typed);
    // Taken at once, and then shown as stored.
    QCOMPARE(choice->currentText(), beeps ? typed : stored);
    child<QWidget>("zoomSpin")->setFocus();
    // The explicit this is needed in this line and the next, because the two values fetched from
    // the data row hide the members of the same names.
    QCOMPARE(this->stored(1, field).toString(), stored);
    QCOMPARE(this->beeps, beeps);
    QCOMPARE(boxTexts(), QStringList());
    // Refused or taken: the box shows the record's value.
    QCOMPARE(choice->currentText(), stored);
    // Holds for both kinds of row. A taken text has been calculated with its new value, and a
    // refused one has left the results of the first calculation, which match the unchanged record.
    expectResultsOfEngine();
}

void TestMainWindow::unwritableDatabaseIsSaidAtStartUp_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<bool>("quit");
    QTest::newRow("not a database, read-only") << "garbage" << false;
    QTest::newRow("not a database, quit") << "garbage" << true;
    QTest::newRow("read-only file, read-only") << "read-only" << false;
    QTest::newRow("read-only file, quit") << "read-only" << true;
}

// Said before the form takes input, with the choice to carry on read-only or to quit.
void TestMainWindow::unwritableDatabaseIsSaidAtStartUp()
{
    QFETCH(QString, database);
    QFETCH(bool, quit);
    if (database == "garbage") {
        QFile garbage(file("TAData.db"));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // Four kilobytes of the same letter have no database header, so the file cannot be opened
        // as one, and it must not be replaced by a new database either.
        garbage.write(QByteArray(4096, 'x'));
    } else {
        writeDatabase(four());
        // A write version above 2 in the header: SQLite reads the file but never writes it.
        QFile db(file("TAData.db"));
        QVERIFY(db.open(QIODevice::ReadWrite));
        QVERIFY(db.seek(18));
        QVERIFY(db.putChar(3));
    }
    // Taken after the damage is done and before the window starts. The last check compares the
    // file with these bytes, so neither answer, nor typing, nor a calculation may have changed it.
    const QByteArray before = [this] {
        QFile f(file("TAData.db"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // Has to be set before the window exists, since the question comes while the window is being
    // made and shown. startWindow is not used here because it waits for the window to appear and
    // then presses Return, which does not suit the row that quits.
    answer = quit ? 1 : 0;
    form = std::make_unique<MainWindow>(dir->path());
    form->show();
    QCOMPARE(questions.size(), size_t(1));
    QCOMPARE(questions[0], (QStringList{"Carry on &read-only", "&Quit"}));
    QVERIFY2(boxes[0].text.contains("TAData.db") && boxes[0].text.contains("cannot be written"),
             qPrintable(boxes[0].text));
    // The question is the only message. Opening the file read-only afterwards must not report the
    // same trouble a second time.
    QCOMPARE(boxes.size(), size_t(1));
    if (quit) {
        QTRY_VERIFY(!form->isVisible());
    } else {
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        keyToFocus(Qt::Key_Return);
        QVERIFY(child<QTabWidget>("pages")->isVisible());
        // A file that is no database gives an empty table; the one that can only be read shows its
        // four records.
        QCOMPARE(table().recordCount(), database == "garbage" ? 0 : 4);
        auto* name = child<QLineEdit>("nameEdit");
        const QString shown = name->text();
        name->setFocus();
        // The keys are sent to the focused box as usual and must have no effect. Refusing them
        // only at the next post would let the user type something that can never be saved.
        QTest::keyClicks(name, "zz");
        QCOMPARE(name->text(), shown);
        // These would write to the file. Calculate is not among them: it stays usable on a file
        // that is only read, as the next block shows.
        for (const char* button : {"newSkeletonButton", "deleteSkeletonButton", "calcAllButton"})
            QVERIFY2(!child<QWidget>(button)->isEnabled(), button);
        QVERIFY(!child<QWidget>("sexBox")->isEnabled());
        QVERIFY(child<QLabel>("databaseStatus")->text().contains("read-only"));
        if (database != "garbage") {
            // Looked at, not written: curves shown and saved, nothing stored or reported.
            click("calculateButton");
            QCOMPARE(boxes.size(), size_t(1));
            QVERIFY(!plotBlank());
            QVERIFY(child<QWidget>("saveGraphButton")->isEnabled());
            QVERIFY(child<QWidget>("reportButton")->isEnabled());
            saveAnswer = file("graph.png");
            click("saveGraphButton");
            QVERIFY(QFile::exists(saveAnswer));
            QVERIFY(!QFile::exists(file("TATree.txt")));
            QCOMPARE(boxes.size(), size_t(1));
        }
        click("exitButton");
        QVERIFY(!form->isVisible());
        QCOMPARE(boxes.size(), size_t(1));
    }
    form.reset();
    QFile after(file("TAData.db"));
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), before);
}

void TestMainWindow::outOfRangeScoresAreRefused_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("upper");
    QTest::addColumn<QString>("named");
    // Named as the form shows the trait, not by its column.
    QTest::newRow("9 on a 1-6 trait")
        << "DATA_PUB_RELIEF_L" << 9 << 0
        << QString::fromUtf8("Pubic symphysis \u2013 Relief, left: 9");
    QTest::newRow("4-2") << "DATA_AUR_MORSUP_R" << 4 << 2
                         << QString::fromUtf8(
                                "Facies auricularis \u2013 Morphology - superior, right: 4-2");
    QTest::newRow("negative") << "DATA_CRA_PTERICA" << -3 << 0
                              << QString::fromUtf8("Cranial sutures \u2013 Coronal - pterica: -3");
}

// Refused before the engine runs, with one message naming the trait, the side and
// its valid stages; nothing is stored, the report is not written, the plot is empty.
void TestMainWindow::outOfRangeScoresAreRefused()
{
    QFETCH(QString, column);
    QFETCH(int, low);
    QFETCH(int, upper);
    QFETCH(QString, named);
    std::vector<Skeleton> s = four();
    writeDatabase(s);
    startWindow();
    click("calculateButton"); // Anna's curves and results
    const QVariant before = stored(1, "RES_ALL_MAX_LIKELIHOOD");
    QVERIFY(QFile::remove(file("TATree.txt")));
    table().Edit();
    table().setValue(column + "_LOW", low);
    // An upper stage of 0 in the data row means that the column is left as it was seeded. For the
    // row "4-2" both are set, each a valid stage by itself, and only their order is wrong.
    if (upper)
        table().setValue(column + "_UPPER", upper);
    table().Post();
    boxes.clear();
    click("calculateButton");
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(boxes[0].kind, UserMessages::Kind::Error);
    QVERIFY2(boxes[0].text.contains(named) && boxes[0].text.contains("valid stages"),
             qPrintable(boxes[0].text));
    QVERIFY2(!boxes[0].text.contains("line "), qPrintable(boxes[0].text));
    QCOMPARE(stored(1, column + "_LOW").toInt(), low); // what was typed stays
    // The refusal neither clears nor replaces the earlier result, although the plot is emptied.
    // The record thus keeps the number from before the score was changed until it can be
    // calculated again.
    QCOMPARE(stored(1, "RES_ALL_MAX_LIKELIHOOD"), before);
    QVERIFY(!QFile::exists(file("TATree.txt")));
    QVERIFY(plotBlank());
}

void TestMainWindow::traitsTheParameterFileLacksAreNamed()
{
    // The parameter file without its auricular complex.
    QFile params(file("Parameters.dat"));
    QVERIFY(params.open(QIODevice::ReadOnly));
    // Read and written back as Latin-1, which turns each byte into one character and back, so the
    // lines that are kept come out byte for byte as they were.
    QStringList lines = QString::fromLatin1(params.readAll()).split('\n');
    params.close();
    // The cut goes from the first line that names the auricular complex up to the first later line
    // that names the sutures, which itself stays. It relies on that order of the sections in the
    // file.
    const auto start = std::find_if(lines.begin(), lines.end(),
                                    [](const QString& l) { return l.contains("AURICULAR"); });
    const auto end =
        std::find_if(start, lines.end(), [](const QString& l) { return l.contains("SUTURES"); });
    // Without both marks the erase below would remove the wrong lines or start at the end of the
    // list, so the test stops here if the file has changed its form.
    QVERIFY(start != lines.end() && end != lines.end());
    lines.erase(start, end);
    QVERIFY(params.open(QIODevice::WriteOnly | QIODevice::Truncate));
    params.write(lines.join('\n').toLatin1());
    params.close();
    writeDatabase(four());
    startWindow();
    click("calculateButton");
    QCOMPARE(boxes.size(), size_t(1));
    QVERIFY2(boxes[0].text.contains(
                 QString::fromUtf8("Facies auricularis \u2013 Topography - superior")) &&
                 boxes[0].text.contains("not used"),
             qPrintable(boxes[0].text));
    QVERIFY2(!boxes[0].text.contains("DATA_"), qPrintable(boxes[0].text));
    QVERIFY2(!boxes[0].text.contains("Pubic"), qPrintable(boxes[0].text));
    // Still calculated with the rest.
    QVERIFY(stored(1, "RES_ALL_MAX_LIKELIHOOD").isValid());
    // The record has auricular scores, yet its auricular result is null, while the combined one
    // exists. The message is thus a warning beside a finished calculation and not a refusal.
    QVERIFY(!stored(1, "RES_AUR_MAX_LIKELIHOOD").isValid());
    QVERIFY(!plotBlank());
}

void TestMainWindow::calcAllSkipsUnscoredRecordsAndEndsWithASummary()
{
    // Of the six records, ids 2 and 5 have no scores, id 3 has scores but no race, and ids 1, 4
    // and 6 are complete. That gives the three analysed, two skipped and one failed of the
    // summary.
    std::vector<Skeleton> s = four();
    s[1].scores = {};  // Bert
    s[2].race.clear(); // Cleo
    s.push_back({"Emil", "Male", "White", "Forensic", {}});
    s.push_back({"Fritz", "Male", "White", "Forensic", fullScores()});
    writeDatabase(s);
    startWindow();
    click("calcAllButton");
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(boxes[0].kind, UserMessages::Kind::Confirmation);
    QVERIFY2(boxes[0].text.startsWith("Analysed: 3\nSkipped (no data): 2\nFailed: 1\n"),
             qPrintable(boxes[0].text));
    QVERIFY2(boxes[0].text.contains("Cleo: Race is empty"), qPrintable(boxes[0].text));
    for (int id : {1, 4, 6})
        QVERIFY2(stored(id, "RES_ALL_MAX_LIKELIHOOD").isValid(), qPrintable(QString::number(id)));
    for (int id : {2, 3, 5})
        QVERIFY2(!stored(id, "RES_ALL_MAX_LIKELIHOOD").isValid(), qPrintable(QString::number(id)));
    QCOMPARE(table().recNo(), 5);
    QVERIFY(!plotBlank()); // Fritz, the last and current record
    expectResultsOfEngine();
}

// The summary of a run with hundreds of warnings: one line per trait with its
// count, the failures listed below the counts in a scrolling area, the box
// within the screen.
void TestMainWindow::calcAllGroupsRepeatedWarningsInAScrollingSummary()
{
    // The parameter file without its auricular complex.
    QFile params(file("Parameters.dat"));
    QVERIFY(params.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromLatin1(params.readAll()).split('\n');
    params.close();
    const auto start = std::find_if(lines.begin(), lines.end(),
                                    [](const QString& l) { return l.contains("AURICULAR"); });
    const auto end =
        std::find_if(start, lines.end(), [](const QString& l) { return l.contains("SUTURES"); });
    lines.erase(start, end);
    QVERIFY(params.open(QIODevice::WriteOnly | QIODevice::Truncate));
    params.write(lines.join('\n').toLatin1());
    params.close();
    // Ids 1 to 300 can be calculated and 301 to 360 have no race. With the auricular section gone,
    // each of the first group raises the same five warnings, 1500 in all, which the summary has to
    // fold together.
    std::vector<Skeleton> s;
    for (int i = 1; i <= 300; ++i)
        s.push_back(
            {QStringLiteral("Burial %1").arg(i), "Male", "White", "Forensic", fullScores()});
    for (int i = 1; i <= 60; ++i)
        s.push_back({QStringLiteral("No race %1").arg(i), "Male", "", "Forensic", fullScores()});
    writeDatabase(s);
    startWindow();
    // The real box, read while it is open.
    UserMessages::setBoxHook(nullptr);
    QRect box;
    QString text;
    QString details;
    // 0 as long as no scrolling area has been found and -1 when there is one that cannot be seen.
    // The check at the end asks for more than 0, so the area has to be visible and hold more than
    // it can show at once.
    int scrollRange = 0;
    QTimer reader;
    QStringList others; // any other box, said and closed
    // The box runs an event loop of its own inside the click below, so only a timer can get at it.
    // The timer copies what is needed and then accepts the box, which ends that loop and lets the
    // click return. The values must be copied, since the box may be gone afterwards.
    connect(&reader, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* shown = qobject_cast<QMessageBox*>(w);
            if (!shown || !shown->isVisible())
                continue;
            if (shown->objectName() != "summaryBox") {
                // A box that was not expected is noted and closed. Left open it would keep the
                // click from ever returning, and the run would hang instead of failing with the
                // text.
                others << shown->text();
                shown->reject();
                continue;
            }
            box = shown->frameGeometry();
            text = shown->text();
            details = shown->detailedText();
            if (auto* area = shown->findChild<QTextEdit*>())
                scrollRange = area->isVisible() ? area->verticalScrollBar()->maximum() : -1;
            shown->accept();
        }
    });
    reader.start(10);
    click("calcAllButton");
    QVERIFY2(others.isEmpty(), qPrintable(others.join('\n')));
    QCOMPARE(text, QString("Analysed: 300\nSkipped (no data): 0\nFailed: 60"));
    const QStringList detailLines = details.split('\n');
    // The 60 failures, then one line for each of the five auricular traits scored.
    QCOMPARE(detailLines.size(), 66);
    QVERIFY2(detailLines[0].startsWith("No race 1: Race is empty"), qPrintable(detailLines[0]));
    QCOMPARE(detailLines[60], QString());
    // Named as the form names it, like every message of the window.
    QCOMPARE(detailLines[61], "trait " + WindowLayout::traitCaption("DATA_AUR_TOPOSUP", QString()) +
                                  " missing from the parameter file: 300 records");
    QVERIFY(detailLines[61].startsWith("trait Facies auricularis \u2013 "));
    QVERIFY2(scrollRange > 0, qPrintable(QString::number(scrollRange)));
    const QRect screen = form->screen()->availableGeometry();
    QVERIFY2(box.height() <= screen.height(), qPrintable(QString::number(box.height())));
    // 300 is the last record with a race and 301 the first without one, so the border between
    // results and failures lies exactly where the data put it.
    QVERIFY(stored(300, "RES_ALL_MAX_LIKELIHOOD").isValid());
    QVERIFY(!stored(301, "RES_ALL_MAX_LIKELIHOOD").isValid());
}

void TestMainWindow::calcAllAgainOnTheLastRecordCalculatesIt()
{
    writeDatabase(four());
    startWindow();
    click("calcAllButton");
    QCOMPARE(boxTexts(), QStringList{"Analysed: 4\nSkipped (no data): 0\nFailed: 0"});
    QCOMPARE(table().recNo(), 3);
    // The last record's analysis is the report and the plot, as Calculate leaves them.
    QVERIFY(report().contains("Dora"));
    QVERIFY(!plotBlank());
    // Removed so that the report found after the second run is known to come from it.
    QFile::remove(file("TATree.txt"));
    boxes.clear();
    // The first run has left the table on the last record. A run goes from the current record to
    // the end, so this one covers a single record, and it must not report that there is nothing to
    // do.
    click("calcAllButton");
    QCOMPARE(boxTexts(), QStringList{"Analysed: 1\nSkipped (no data): 0\nFailed: 0"});
    QCOMPARE(table().recNo(), 3);
    QVERIFY(report().contains("Dora"));
    QVERIFY(!plotBlank());
    expectResultsOfEngine();
}

void TestMainWindow::calcAllLeavesThePlotOfTheCurrentRecord_data()
{
    QTest::addColumn<bool>("storedBefore");
    QTest::addColumn<bool>("changedSince");
    QTest::addColumn<bool>("curves");
    QTest::newRow("no results stored: nothing") << false << false << false;
    QTest::newRow("results stored: their curves") << true << false << true;
    QTest::newRow("results of other scores: nothing") << true << true << false;
}

// Cancelled at a record the run did not reach: the plot shows the curves of
// the results it has stored, or nothing, never its results beside an empty plot.
void TestMainWindow::calcAllLeavesThePlotOfTheCurrentRecord()
{
    QFETCH(bool, storedBefore);
    QFETCH(bool, changedSince);
    QFETCH(bool, curves);
    writeDatabase(four());
    startWindow();
    // Only prepares the file: the third record gets results in a first session of the window. The
    // run examined further down stops at this record without having analysed it.
    if (storedBefore) {
        table().moveTo(2); // Cleo
        click("calculateButton");
        QVERIFY(stored(3, "RES_ALL_MAX_LIKELIHOOD").isValid());
    }
    if (changedSince) {
        // Another program changes a score and leaves the results as they were.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "outside");
        db.setDatabaseName(file("TAData.db"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        // Written with plain SQL so that only the score changes. The record then holds results
        // that no longer follow from its scores, and drawing curves for it would show something
        // that does not belong to the numbers beside it.
        QVERIFY(q.exec("UPDATE TAData SET DATA_PUB_RELIEF_L_LOW = 6 WHERE SKELETON_ID = 3"));
        q.finish();
        db.close();
    }
    // The window is closed and started again, so its plot begins empty. Curves seen after the run
    // must have been made from the record itself and cannot be left over from the calculation
    // above.
    form.reset();
    QSqlDatabase::removeDatabase("outside");
    boxes.clear();
    startWindow();
    QTimer canceller;
    connect(&canceller, &QTimer::timeout, [this] {
        auto* progress = form->findChild<QProgressDialog*>("calcAllProgress");
        if (progress && progress->value() >= 2)
            progress->cancel();
    });
    canceller.start(0);
    click("calcAllButton");
    QCOMPARE(table().recNo(), 2);
    QCOMPARE(boxTexts(), QStringList{"Analysed: 2\nSkipped (no data): 0\nFailed: 0\n\nCancelled at "
                                     "record 3 of 4."});
    QCOMPARE(stored(3, "RES_ALL_MAX_LIKELIHOOD").isValid(), storedBefore);
    // The picture and the button that saves it go together: with curves there is something to
    // save, without them the button is greyed.
    QCOMPARE(!plotBlank(), curves);
    QCOMPARE(child<QPushButton>("saveGraphButton")->isEnabled(), curves);
    // The report is Bert's, the last record analysed.
    QVERIFY(report().contains("Bert"));
}

void TestMainWindow::closingDuringCalcAllAsksToStop_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("stop and close") << 0;
    QTest::newRow("continue") << 1;
}

void TestMainWindow::closingDuringCalcAllAsksToStop()
{
    QFETCH(int, answer);
    std::vector<Skeleton> s;
    // Enough records for the run to be still going when the timer closes the window at the
    // fortieth.
    for (int i = 1; i <= 200; ++i)
        s.push_back(
            {QStringLiteral("Burial %1").arg(i), "Male", "White", "Forensic", fullScores()});
    writeDatabase(s);
    startWindow();
    this->answer = answer;
    QTimer closer;
    closer.setSingleShot(false);
    bool closed = false;
    // The flag closed makes sure that the window is closed once. The timer goes on firing while
    // the question is dealt with and the run continues, and a second close would ask a second
    // time.
    connect(&closer, &QTimer::timeout, [&] {
        auto* progress = form->findChild<QProgressDialog*>("calcAllProgress");
        if (closed || !progress || progress->value() < 40)
            return;
        closed = true;
        // Goes through the window's handle, the way the close box of the window system reaches it,
        // instead of calling close() on the form.
        form->windowHandle()->close();
    });
    closer.start(0);
    click("calcAllButton");
    QCOMPARE(questions.size(), size_t(1));
    QCOMPARE(questions[0], (QStringList{"&Stop and close", "&Continue"}));
    // The summary comes last. The question asked in between stands before it in the same list.
    const QString summary = boxes.back().text;
    if (answer == 0) {
        QVERIFY2(summary.contains("Cancelled at record"), qPrintable(summary));
        QVERIFY(!form->isVisible());
        QVERIFY(!stored(200, "RES_ALL_MAX_LIKELIHOOD").isValid());
    } else {
        // Continuing finishes the run as if nothing had happened: all 200 records are analysed and
        // the summary does not mention the close. Stopping leaves the last record without results
        // and closes the window only after the summary.
        QCOMPARE(summary, QString("Analysed: 200\nSkipped (no data): 0\nFailed: 0"));
        QVERIFY(form->isVisible());
        QVERIFY(stored(200, "RES_ALL_MAX_LIKELIHOOD").isValid());
    }
}

void TestMainWindow::rangeEditorTooltipShowsTheTraitsStages()
{
    writeDatabase(four());
    startWindow();
    // The three traits have different numbers of stages, so one format for all editors would fail.
    QCOMPARE(child<QWidget>("rangeEditor_DATA_PUB_RELIEF_L")->toolTip(), QString("Format: 1-6"));
    QCOMPARE(child<QWidget>("rangeEditor_DATA_AUR_TOPOSUP_R")->toolTip(), QString("Format: 1-3"));
    QCOMPARE(child<QWidget>("rangeEditor_DATA_CRA_PTERICA")->toolTip(), QString("Format: 1-5"));
}

void TestMainWindow::pointerReadOutIsEmptyUntilTheMouseMoves()
{
    writeDatabase(four());
    startWindow();
    click("calculateButton");
    auto* caption = child<QLabel>("positionCaption");
    auto* readOut = child<QLabel>("positionReadOut");
    QCOMPARE(caption->text(), QString());
    QCOMPARE(readOut->text(), QString());
    auto* grid = child<TMathGrid>("plot");
    QTest::mouseMove(grid, QPoint(grid->PlotLeft(), grid->PlotTop()));
    QCOMPARE(caption->text(), QString("Position"));
    QCOMPARE(readOut->text(), QString("X= 10.00 : Y= 1.00"));
}

// p = -1 (no test) and limits at the grid's bounds, shown as such; stored as they are.
void TestMainWindow::resultsPanelShowsNoTestAndGridBounds()
{
    // The two records lie at the ends of the scale. One has a single suture at its first stage,
    // the other has the high stages of all three complexes, so between them limits at both bounds
    // and a missing test should turn up.
    writeDatabase({{"Young", "Female", "White", "Archeological", {{"DATA_CRA_PTERICA_LOW", 1}}},
                   {"Old",
                    "Male",
                    "White",
                    "Forensic",
                    {{"DATA_CRA_PTERICA_LOW", 5},
                     {"DATA_CRA_SANGITAL_LOW", 5},
                     {"DATA_CRA_LAMDOID_LOW", 5},
                     {"DATA_PUB_RELIEF_L_LOW", 6},
                     {"DATA_PUB_DORSALM_L_LOW", 5},
                     {"DATA_AUR_EXOSUP_L_LOW", 6}}}});
    startWindow();
    int dashes = 0, lows = 0, uppers = 0;
    for (int row = 0; row < 2; ++row) {
        table().moveTo(row);
        click("calculateButton");
        const int id = table().value("SKELETON_ID").toInt();
        for (const QString& field : SkeletonColumns::resultColumns()) {
            auto* text = form->findChild<QLabel*>("DBText_" + field);
            // Not each stored result has a label in the panel; the standard errors, for one, are
            // not shown.
            if (!text)
                continue;
            // Taken from the file, where -1, 15 and 110 stay plain numbers. Only the text in the
            // panel differs: a dash for -1, and the signs for at most and at least in front of a
            // limit at the bound. Other values appear as the table formats them.
            const QVariant value = stored(id, field);
            QString expected = table().displayText(field);
            if (field.endsWith("CHI2_P") && value.isValid() && value.toDouble() == -1) {
                expected = QString::fromUtf8("\u2013");
                ++dashes;
            } else if (field.endsWith("LOW95P_CONF") && value.isValid() && value.toDouble() <= 15) {
                expected = QString::fromUtf8("\u2264 15");
                ++lows;
            } else if (field.endsWith("UPPER95P_CONF") && value.isValid() &&
                       value.toDouble() >= 110) {
                expected = QString::fromUtf8("\u2265 110");
                ++uppers;
            }
            QCOMPARE(text->text(), expected);
        }
    }
    // Shows that each of the three special cases has come up at least once. Without these counts
    // the loop would also pass on results that are all ordinary.
    QVERIFY(dashes > 0);
    QVERIFY(lows > 0);
    QVERIFY(uppers > 0);
}

void TestMainWindow::deleteSkeleton_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QString>("nextName");
    QTest::newRow("button") << "button" << 1 << true << "Cleo";
    QTest::newRow("Ctrl+Del") << "ctrl-del" << 1 << true << "Cleo";
    QTest::newRow("declined") << "button" << 1 << false << "Bert";
    // There is no record after the last one, so the table falls back to the one before it; in the
    // other cases the record after the deleted one moves up into its row.
    QTest::newRow("last record") << "button" << 3 << true << "Cleo";
}

// A deleted record is gone from the file, the table moves on, and its id is never
// given again, not even when it was the highest.
void TestMainWindow::deleteSkeleton()
{
    QFETCH(QString, how);
    QFETCH(int, row);
    QFETCH(bool, confirmed);
    QFETCH(QString, nextName);
    writeDatabase(four());
    startWindow();
    table().moveTo(row);
    const QString name = table().displayText("SKELETON_NAME");
    const int id = table().value("SKELETON_ID").toInt();
    answer = confirmed ? 0 : 1;
    if (how == "button") {
        click("deleteSkeletonButton");
    } else {
        // The focus is put into a text box on purpose: the key has to delete the record and not a
        // word in the box.
        child<QLineEdit>("findEdit")->setFocus();
        keyToFocus(Qt::Key_Delete, Qt::ControlModifier);
    }
    QCOMPARE(questions.size(), size_t(1));
    QCOMPARE(questions[0], (QStringList{"&Delete", "Cancel"}));
    QVERIFY2(boxes[0].text.contains(QString("\"%1\"").arg(name)), qPrintable(boxes[0].text));
    QCOMPARE(table().displayText("SKELETON_NAME"), nextName);
    QCOMPARE(child<QLabel>("DBText_SKELETON_NAME")->text(), nextName);
    QCOMPARE(table().recordCount(), confirmed ? 3 : 4);
    // The file is asked by id. After a confirmed deletion it has no such record, and after a
    // refusal it still has the same name.
    QCOMPARE(stored(id, "SKELETON_NAME").toString(),
             confirmed ? QString("<no record %1>").arg(id) : name);
    click("newSkeletonButton");
    // Four records were written, so the next id is 5 in each case. In the row that deletes id 4
    // the highest one left is 3, and counting on from that would hand out 4 a second time.
    QCOMPARE(table().value("SKELETON_ID").toInt(), 5);
    QCOMPARE(boxes.size(), size_t(1));
}

void TestMainWindow::statusLineShowsWhatIsInUse()
{
    writeDatabase(four());
    startWindow();
    auto* database = child<QLabel>("databaseStatus");
    auto* parameters = child<QLabel>("parameterStatus");
    auto* warning = child<QLabel>("demonstrationWarning");
    QVERIFY2(database->text().contains(QDir::toNativeSeparators(file("TAData.db"))),
             qPrintable(database->text()));
    QVERIFY2(parameters->text().contains(QDir::toNativeSeparators(file("Parameters.dat"))),
             qPrintable(parameters->text()));
    // The file's first real comment, without the version line's label.
    QVERIFY2(parameters->text().contains(
                 QString::fromUtf8("Parameters.dat \u2014 Fitted by vetra-cli fit")),
             qPrintable(parameters->text()));
    QVERIFY(database->isVisible() && parameters->isVisible());
    QVERIFY(warning->isVisible());
    // The warning is red on the screen.
    const QImage shown = warning->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int red = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            red += QColor(shown.pixel(x, y)) == QColor(Qt::red);
    // Only pixels of pure red were counted, not the softened edges of the letters, so a few of
    // them are enough to tell red text from a red speck.
    QVERIFY(red > 20);

    // A file that does not declare itself a demonstration: no warning.
    form.reset();
    QFile params(file("Parameters.dat"));
    QVERIFY(params.open(QIODevice::ReadOnly));
    QByteArray text = params.readAll();
    params.close();
    // The phrase in the file is what turns the warning on. With it replaced, and nothing else
    // changed, the warning has to stay away after a new start.
    text.replace("DEMONSTRATION PARAMETERS", "Reference parameters");
    QVERIFY(params.open(QIODevice::WriteOnly | QIODevice::Truncate));
    params.write(text);
    params.close();
    startWindow();
    QVERIFY(!child<QLabel>("demonstrationWarning")->isVisible());

    // A version line that only says what it is: no comment shown.
    form.reset();
    QFile::remove(file("Parameters.dat"));
    QVERIFY(QFile::copy(QStringLiteral(VETRA_SOURCE_DIR "/tests/data/examples/Parameters.dat"),
                        file("Parameters.dat")));
    startWindow();
    QCOMPARE(child<QLabel>("parameterStatus")->text(),
             "Parameters: " + QDir::toNativeSeparators(file("Parameters.dat")));
}

void TestMainWindow::aboutBox_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("button") << "button";
    QTest::newRow("F1") << "F1";
}

void TestMainWindow::aboutBox()
{
    QFETCH(QString, how);
    writeDatabase(four());
    startWindow();
    auto* about = child<QPushButton>("aboutButton");
    QVERIFY(about->isVisible());
    QCOMPARE(about->parentWidget(), child<QWidget>("exitButton")->parentWidget());
    if (how == "button")
        click("aboutButton");
    else
        keyToFocus(Qt::Key_F1);
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(boxes[0].kind, UserMessages::Kind::Information);
    // The last word of the title bar is the version, so the box is compared with what the window
    // shows and not with a number written here.
    const QString version = form->windowTitle().section(' ', -1); // as the caption shows it
    for (const QString& part : {QString("Vetra"), version, QString("Transition analysis"),
                                QString("2002"), QString("MIT License")})
        QVERIFY2(boxes[0].text.contains(part), qPrintable(boxes[0].text));
    QVERIFY(!QFile::exists(file("TATree.txt")));
}

// ---- A caseworker's day -------------------------------------------------------------

// Every trait the table and the parameter file carry is on the form, inside the
// page, and takes a score typed after a click.
void TestMainWindow::everyTraitIsOnTheFormAndEditable()
{
    writeDatabase(four());
    startWindow();
    auto* page = child<QWidget>("databasePage");
    const QImage shown = page->grab().toImage();
    // Goes through the table's own list of traits, so a trait that is added there without an
    // editor on the form fails at once. Paired traits have an editor for each side, the others a
    // single one without an ending.
    for (const SkeletonTrait& trait : SkeletonColumns::traits())
        for (const QString& side : trait.paired ? QStringList{"_L", "_R"} : QStringList{""}) {
            const QString name = "rangeEditor_" + trait.stem + side;
            auto* editor = child<TDBDoubleIntEdit>(qPrintable(name));
            QVERIFY2(editor->isVisible(), qPrintable(name));
            // The editor's place is turned into coordinates of the page, because its own position
            // is relative to the group it sits in. An editor that sticks out of the page would be
            // cut off on the screen.
            const QRect onPage(editor->mapTo(page, QPoint(0, 0)), editor->size());
            QVERIFY2(page->rect().contains(onPage), qPrintable(name));
            // Drawn where it sits: its white field, not the page's background.
            QCOMPARE(QColor(shown.pixel(onPage.center())),
                     QColor(editor->palette().color(QPalette::Base)));
        }
    auto* lipping = child<TDBDoubleIntEdit>("rangeEditor_DATA_AUR_LIPAPI_L");
    // A click at the far end of the empty editor. The digit typed next still has to become the low
    // stage, as the stored value shows.
    QTest::mouseClick(lipping, Qt::LeftButton, {},
                      QPoint(lipping->width() - 4, lipping->height() / 2));
    QCOMPARE(QApplication::focusWidget(), lipping);
    QTest::keyClicks(lipping, "4");
    keyToFocus(Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("rangeEditor_DATA_AUR_LIPAPI_R"));
    click("calculateButton");
    QCOMPARE(boxTexts(), QStringList());
    QCOMPARE(stored(1, "DATA_AUR_LIPAPI_L_LOW").toInt(), 4);
    expectResultsOfEngine();
}

void TestMainWindow::clickedEditorTakesTypedScores_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<double>("clickAt"); // of the editor's width
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("upper");
    QTest::newRow("empty, click at the end") << "DATA_PUB_RELIEF_R" << 0.95 << "4" << 4 << 0;
    QTest::newRow("empty, click at the start") << "DATA_PUB_RELIEF_R" << 0.05 << "25" << 2 << 5;
    QTest::newRow("empty, click on the dash") << "DATA_PUB_RELIEF_R" << 0.5 << "3" << 3 << 0;
    // The editor already holds stage 3, and a click at its right end puts the caret behind it. The
    // 5 is then the upper stage, 3 to 5, and does not replace the 3. In the rows above the editor
    // is empty, and the digits fill it from the low stage wherever it was clicked.
    QTest::newRow("a stage, click at the end") << "DATA_PUB_RELIEF_L" << 0.95 << "5" << 3 << 5;
}

// After a calculation the record is no longer being edited: a click into a score
// editor and typed digits still enter the score, which the next post stores.
void TestMainWindow::clickedEditorTakesTypedScores()
{
    QFETCH(QString, editor);
    QFETCH(double, clickAt);
    QFETCH(QString, typed);
    QFETCH(int, low);
    QFETCH(int, upper);
    writeDatabase(four());
    startWindow();
    click("calculateButton");
    // The calculation has posted the record, so no edit is open. The first key typed into the
    // editor has to open one by itself.
    QCOMPARE(table().state(), DataSetState::Browse);
    child<QTabWidget>("pages")->setCurrentIndex(0);
    auto* box = child<TDBDoubleIntEdit>(qPrintable("rangeEditor_" + editor));
    QTest::mouseClick(box, Qt::LeftButton, {},
                      QPoint(int(box->width() * clickAt), box->height() / 2));
    QCOMPARE(QApplication::focusWidget(), box);
    QTest::keyClicks(box, typed);
    keyToFocus(Qt::Key_Return);
    QVERIFY(QApplication::focusWidget() != box);
    click("calculateButton");
    QCOMPARE(boxTexts(), QStringList());
    QCOMPARE(stored(1, editor + "_LOW").toInt(), low);
    // The rows with an upper of 0 expect a column that holds null, which toInt() reads as 0.
    QCOMPARE(stored(1, editor + "_UPPER").toInt(), upper);
    expectResultsOfEngine();
}

void TestMainWindow::invalidScoreIsSaidAndNeverPosted_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("named");
    QTest::newRow("-3: no low stage")
        << "DATA_PUB_RELIEF_R"
        << "-3" << QString::fromUtf8("Pubic symphysis \u2013 Relief, right");
    QTest::newRow("9 on a 1-5 trait")
        << "DATA_CRA_PTERICA"
        << "9" << QString::fromUtf8("Cranial sutures \u2013 Coronal - pterica");
    // Typed without the dash: "42" is low 4 and upper 2. Both are stages of the trait, and only
    // their order makes the entry invalid.
    QTest::newRow("4-2: upper below low")
        << "DATA_AUR_MORSUP_L"
        << "42" << QString::fromUtf8("Facies auricularis \u2013 Morphology - superior, left");
}

// An invalid entry says why when the editor is left and keeps the focus; no move,
// calculation or exit posts the record with it. Corrected, it is stored with the
// rest of the edit.
void TestMainWindow::invalidScoreIsSaidAndNeverPosted()
{
    QFETCH(QString, editor);
    QFETCH(QString, typed);
    QFETCH(QString, named);
    writeDatabase(four());
    startWindow();
    const QVariant low = stored(1, editor + "_LOW");
    const QVariant upper = stored(1, editor + "_UPPER");
    auto* name = child<QLineEdit>("nameEdit");
    name->setFocus();
    QTest::keyClick(name, Qt::Key_End);
    // A valid change in another field of the same record. It must be held back together with the
    // invalid score and saved together with the corrected one, so the record is never posted in
    // part.
    QTest::keyClicks(name, "ie");
    auto* box = child<TDBDoubleIntEdit>(qPrintable("rangeEditor_" + editor));
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
    box->selectAll();
    QTest::keyClicks(box, typed);
    // The editor marks the entry as soon as it is typed; the message comes only when the editor is
    // left.
    QVERIFY(box->Flagged());
    keyToFocus(Qt::Key_Return);
    QCOMPARE(boxes.size(), size_t(1));
    QVERIFY2(boxes[0].text.startsWith(named) && boxes[0].text.contains("no valid score"),
             qPrintable(boxes[0].text));
    // The focus comes back a moment after the key has been handled, so the check is repeated until
    // it holds.
    QTRY_COMPARE(QApplication::focusWidget(), box);
    // A move, Calculate and Exit are refused with the same reason; nothing is stored.
    keyToFocus(Qt::Key_Down, Qt::AltModifier);
    QCOMPARE(table().recNo(), 0);
    click("calculateButton");
    click("exitButton");
    QVERIFY(form->isVisible());
    // A number of boxes is not asked for, only that each gives the same reason. The three refused
    // actions must not add a message of another kind, such as one from the database or the engine.
    for (const Box& b : boxes)
        QVERIFY2(b.text.startsWith(named), qPrintable(b.text));
    QCOMPARE(stored(1, editor + "_LOW"), low);
    QCOMPARE(stored(1, editor + "_UPPER"), upper);
    QCOMPARE(stored(1, "SKELETON_NAME").toString(), QString("Anna"));
    QVERIFY(!stored(1, "RES_ALL_MAX_LIKELIHOOD").isValid());
    // Corrected: the entry and the rest of the edit are stored on leaving.
    box->setFocus();
    // Selecting the whole entry lets the new digit replace it. The mark has to go at once, before
    // the editor is left, because the Exit that follows would be refused otherwise.
    box->selectAll();
    QTest::keyClicks(box, "2");
    QVERIFY(!box->Flagged());
    boxes.clear();
    click("exitButton");
    QTRY_VERIFY(!form->isVisible());
    QCOMPARE(boxTexts(), QStringList());
    QCOMPARE(stored(1, editor + "_LOW").toInt(), 2);
    QCOMPARE(stored(1, "SKELETON_NAME").toString(), QString("Annaie"));
}

// Another writer blanks the sex while the record is shown: the calculation's post is
// refused, its results are not shown, and the exit that follows stores the user's
// own change without them.
void TestMainWindow::resultsOfARefusedPostAreNeverStored()
{
    writeDatabase(four());
    startWindow();
    auto* name = child<QLineEdit>("nameEdit");
    name->setFocus();
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClicks(name, "ie");
    {
        SkeletonTable other;
        other.setDatabase(file("TAData.db"));
        other.open();
        // Changes only the sex, a field the user has not touched, while the user has changed only
        // the name. The two edits do not overlap, and the last checks rely on that.
        QVERIFY(other.LocateId(1));
        other.Edit();
        other.setText("SEX", "");
        other.Post();
    }
    click("calculateButton");
    QCOMPARE(boxes.size(), size_t(1));
    QVERIFY2(boxes[0].text.contains("someone else changed it since it was shown"),
             qPrintable(boxes[0].text));
    // The calculation was run on a sex that the file no longer has. Its curves and numbers are
    // therefore taken off the screen as soon as the post is refused.
    QVERIFY(plotBlank());
    QCOMPARE(child<QLabel>("DBText_RES_ALL_MAX_LIKELIHOOD")->text(), QString());
    QCOMPARE(child<QLabel>("DBText_RES_ALLCOR_MAX_LIKELIHOOD")->text(), QString());
    QVERIFY(!child<QPushButton>("saveGraphButton")->isEnabled());
    click("exitButton");
    QTRY_VERIFY(!form->isVisible());
    QCOMPARE(boxes.size(), size_t(1));
    // The second save goes through: the name typed by the user is stored and the sex stays empty
    // as the other program left it. So a post writes the fields that were changed and not the
    // whole record as it was shown, and the dropped results do not come along.
    QCOMPARE(stored(1, "SKELETON_NAME").toString(), QString("Annaie"));
    QVERIFY(!stored(1, "SEX").isValid());
    for (const QString& c : SkeletonColumns::resultColumns())
        QVERIFY2(!stored(1, c).isValid(), qPrintable(c));
}

void TestMainWindow::editOfARecordDeletedElsewhereCanBeDropped_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("answer"); // 0: drop the changes, 1: keep them
    QTest::newRow("Exit, dropped") << "exit" << 0;
    QTest::newRow("close box, dropped") << "close" << 0;
    QTest::newRow("Alt+Down, dropped") << "alt-down" << 0;
    QTest::newRow("navigator next, dropped") << "navigator" << 0;
    QTest::newRow("Calculate, dropped") << "calculate" << 0;
    QTest::newRow("Exit, kept, then Esc") << "exit" << 1;
    QTest::newRow("Alt+Down, kept, then Cancel Edit") << "alt-down" << 1;
}

// Someone else deletes the record being edited: the first attempt to save it says
// so once and offers to drop the edit; dropped (or, when kept, dropped later by Esc
// or Cancel Edit), the window moves on and closes as usual.
void TestMainWindow::editOfARecordDeletedElsewhereCanBeDropped()
{
    QFETCH(QString, how);
    QFETCH(int, answer);
    writeDatabase(four());
    startWindow();
    // An edit is needed for the test to mean anything. A record that was only looked at has
    // nothing to save and nothing to drop.
    auto* name = child<QLineEdit>("nameEdit");
    name->setFocus();
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClicks(name, "ie");
    {
        SkeletonTable other;
        other.setDatabase(file("TAData.db"));
        other.open();
        QVERIFY(other.LocateId(1));
        other.remove();
    }
    // The local value hides the member, and the hook reads the member, so it is copied over before
    // the action that brings up the question.
    this->answer = answer;
    if (how == "exit")
        click("exitButton");
    else if (how == "close")
        form->close();
    else if (how == "alt-down")
        keyToFocus(Qt::Key_Down, Qt::AltModifier);
    else if (how == "navigator")
        QTest::mouseClick(child<TDBNavigator>("navigator")->ButtonOf(TDBNavigator::nbNext),
                          Qt::LeftButton);
    else
        click("calculateButton");
    // The question comes once for each way of leaving the record. On a failure the texts of all
    // boxes are printed, since an ordinary error box in its place is the likely other outcome.
    QVERIFY2(questions.size() == 1, qPrintable(boxTexts().join("\n---\n")));
    QCOMPARE(questions[0], (QStringList{"&Drop the changes", "&Keep them"}));
    QCOMPARE(boxes.size(), size_t(1));
    QVERIFY2(boxes[0].text.contains("the record no longer exists"), qPrintable(boxes[0].text));
    if (answer == 1) {
        // Keeping the changes means that nothing moves: the window is open, the row is the same
        // and the typed name is still in its box. Only then can the user copy it elsewhere or drop
        // it later.
        QVERIFY(form->isVisible());
        QCOMPARE(table().recNo(), 0);
        QCOMPARE(name->text(), QString("Annaie"));
        if (how == "exit")
            keyToFocus(Qt::Key_Escape);
        else
            click("cancelEditButton");
        QCOMPARE(table().state(), DataSetState::Browse);
        // Cancelling brings back the name from before the edit, from what the window holds, since
        // the file has no such record any more.
        QCOMPARE(name->text(), QString("Anna"));
        if (how == "alt-down") {
            keyToFocus(Qt::Key_Down, Qt::AltModifier);
            QCOMPARE(table().displayText("SKELETON_NAME"), QString("Bert"));
        }
        click("exitButton");
    } else if (how == "alt-down" || how == "navigator") {
        // After dropping the edit the action goes on by itself: the move lands on the next record
        // without a second key press.
        QCOMPARE(table().displayText("SKELETON_NAME"), QString("Bert"));
        click("exitButton");
    } else if (how == "calculate") {
        QVERIFY(plotBlank());
        QCOMPARE(name->text(), QString("Anna"));
        click("exitButton");
    }
    QTRY_VERIFY(!form->isVisible());
    // One box over the whole course. Once the edit is dropped, leaving and closing have nothing to
    // save and must not mention the lost record again.
    QCOMPARE(boxes.size(), size_t(1));
    // The deleted record has not been brought back by any of the ways out, and its neighbour is
    // unchanged.
    QCOMPARE(stored(1, "SKELETON_NAME").toString(), QString("<no record 1>"));
    QCOMPARE(stored(2, "SKELETON_NAME").toString(), QString("Bert"));
}

void TestMainWindow::selfTestNeverWaitsForAHand_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("display"); // NAME=VALUE; "": no display at all
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    const QString offscreen = "QT_QPA_PLATFORM=offscreen";
    QTest::newRow("a database") << "database" << offscreen << 0 << "";
    QTest::newRow("not a database") << "garbage" << offscreen << 1 << "cannot be written";
    QTest::newRow("no display") << "database"
                                << "" << 1 << "no display";
    // No X server listens there; Qt's own end would be an abort.
    QTest::newRow("a display that does not answer") << "database"
                                                    << "DISPLAY=:217" << 1 << "no display";
    QTest::newRow("a platform not installed") << "database"
                                              << "QT_QPA_PLATFORM=nowhere" << 1 << "no display";
    // Port 1 on the local machine, where no server is expected to answer, so the connection is
    // refused quickly.
    QTest::newRow("a server that does not answer")
        << "postgresql://vetra@127.0.0.1:1/vetra" << offscreen << 1 << "cannot be";
}

// `vetra --self-test` prints what it found and ends on its own: a question the start
// asks is printed and answered, and counts as an error; without a display it says so.
void TestMainWindow::selfTestNeverWaitsForAHand()
{
    QFETCH(QString, database);
    QFETCH(QString, display);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    const QString program = QStringLiteral(VETRA_BIN_DIR "/vetra");
    if (!QFileInfo::exists(program))
        QSKIP("vetra is not built");
    const bool server = database.startsWith("postgresql:");
    const QString db = server ? database : file("self-test.db");
    if (server) {
        // Nothing listens on its port.
    } else if (database == "garbage") {
        QFile garbage(db);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(4096, 'x'));
    } else {
        writeDatabase(four(), db);
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // All three are taken out of the inherited environment, so that only the one a row sets, if it
    // sets any, decides which display the program finds. Otherwise the rows without a display
    // would find the one the tests run on.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    if (!display.isEmpty())
        env.insert(display.section('=', 0, 0), display.section('=', 1));
    p.setProcessEnvironment(env);
    p.start(program, {"--self-test", "--db", db});
    QVERIFY(p.waitForStarted());
    // A program that waited for a click would never end. It is killed after a minute, and the test
    // then fails with a message instead of blocking the whole run.
    const bool ended = p.waitForFinished(60000);
    if (!ended)
        p.kill();
    QVERIFY2(ended, "vetra --self-test waits");
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    // The program has to end by itself with an exit code. An abort inside Qt for want of a display
    // would be reported as a crash here, not as the code 1 that the rows expect.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == exitCode, qPrintable(err));
    QVERIFY2(err.contains(said), qPrintable(err));
    if (display == "QT_QPA_PLATFORM=offscreen")
        QVERIFY(QString::fromLocal8Bit(p.readAllStandardOutput()).contains("database: "));
}

void TestMainWindow::commandLineFaultsAreRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said");
    QTest::newRow("unknown option") << QStringList{"--bogus"} << "unknown option '--bogus'";
    // The options before the last are valid, one of them Qt's own -style with its value, so they
    // must not be reported. "--dbx" begins like "--db" but must not be taken for it.
    QTest::newRow("after a good one")
        << QStringList{"--db=x.db", "-style", "fusion", "--dbx"} << "unknown option '--dbx'";
    QTest::newRow("a stray word") << QStringList{"x.db"} << "unknown option 'x.db'";
    QTest::newRow("no value") << QStringList{"--self-test", "--db"} << "missing value after '--db'";
}

// A mistyped option is refused with the usage, not ignored by a window that opens
// on another database than the one meant.
void TestMainWindow::commandLineFaultsAreRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    const QString program = QStringLiteral(VETRA_BIN_DIR "/vetra");
    if (!QFileInfo::exists(program))
        QSKIP("vetra is not built");
    QProcess p;
    // The program starts in the temporary folder, so a relative name such as x.db would be created
    // there and be found by the last check.
    p.setWorkingDirectory(dir->path());
    p.start(program, arguments);
    QVERIFY(p.waitForStarted());
    const bool ended = p.waitForFinished(60000);
    if (!ended)
        p.kill();
    QVERIFY2(ended, "vetra opened a window");
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    // 2 stands for a faulty command line, apart from the 1 with which a failed self-test ends.
    QCOMPARE(p.exitCode(), 2);
    QVERIFY2(err.contains(said) && err.contains("Usage: vetra"), qPrintable(err));
    QVERIFY(!QFileInfo::exists(file("x.db")));
}

// The window carries the desktop menu's icon: its likelihood curve in orange over
// the dark tile.
void TestMainWindow::windowShowsTheProgramsIcon()
{
    writeDatabase(four());
    startWindow();
    for (const int size : {32, 64}) {
        const QImage image = form->windowIcon().pixmap(size).toImage();
        QCOMPARE(image.width(), size);
        int curve = 0, tile = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Both counts go by ranges of colour, since scaling and smoothing mix the shades.
                // Orange here means strong red that is at least 80 above blue, with green kept
                // below 180 so that white does not count. The tile has to cover more than a
                // quarter of the icon, while any orange at all is enough.
                curve += c.red() > 180 && c.red() - c.blue() > 80 && c.green() < 180;
                tile += c.red() < 60 && c.green() > 60 && c.green() < 100 && c.blue() > 75;
            }
        QVERIFY2(
            curve > 0 && tile > size * size / 4,
            qPrintable(QStringLiteral("%1 px: %2 curve, %3 tile").arg(size).arg(curve).arg(tile)));
    }
}

void TestMainWindow::analysisReportNamesTheCharacteristicsUsed_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("header");
    QTest::newRow("Calculate") << "calculate"
                               << "Sex           = Female\r\nRace          = White\r\n"
                                  "HazardFunc    = Archeological\r\n";
    QTest::newRow("Alt+Down") << "alt-down"
                              << "Sex           = Male\r\nRace          = Black\r\n"
                                 "HazardFunc    = Forensic\r\n";
    QTest::newRow("sex typed in the box") << "typed"
                                          << "Sex           = Male\r\nRace          = White\r\n"
                                             "HazardFunc    = Archeological\r\n";
}

// TATree.txt names the sex, race and hazard the analysis was run with.
void TestMainWindow::analysisReportNamesTheCharacteristicsUsed()
{
    QFETCH(QString, how);
    QFETCH(QString, header);
    writeDatabase(four());
    startWindow();
    if (how == "calculate") {
        click("calculateButton");
    } else if (how == "alt-down") {
        keyToFocus(Qt::Key_Down, Qt::AltModifier);
    } else {
        // The graph page is shown first because the box lies on it. Its typed text, in lower case,
        // starts the calculation by itself, and the report then has to carry the item's spelling.
        child<QTabWidget>("pages")->setCurrentIndex(1);
        auto* sex = child<QComboBox>("sexBox");
        sex->setFocus();
        sex->lineEdit()->selectAll();
        QTest::keyClicks(sex, "male");
    }
    QCOMPARE(boxTexts(), QStringList());
    const QString name = table().displayText("SKELETON_NAME");
    // The header stands at the very start, with the name first and then sex, race and hazard in
    // this order. Its lines end in CR and LF, which the expected texts include.
    QVERIFY2(report().startsWith("Name          = " + name + "\r\n" + header),
             qPrintable(report().left(200)));
}

void TestMainWindow::offeredFileNameFitsTheFileSystem_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("offered");
    // One such character takes three bytes in UTF-8. 83 of them make 249 bytes, and "-1.csv" adds
    // 6, which comes to exactly 255. An 84th character would not fit, and cutting by bytes alone
    // could split one in the middle.
    QTest::newRow("120 Chinese characters")
        << QString(120, QChar(0x4e2d)) << QString(83, QChar(0x4e2d)) + "-1.csv";
    // The two leading dots are dropped and each slash becomes an underscore; the dots further in
    // may stay, because without a slash they lead nowhere.
    QTest::newRow("a path upwards") << "../../etc/passwd"
                                    << "_.._etc_passwd-1.csv";
    // Nothing is left of the name once the leading dots are gone, so the number and the ending
    // stand alone, without the joining dash.
    QTest::newRow("only dots") << "..."
                               << "1.csv";
    QTest::newRow("a name that fits") << "Grave 3"
                                      << "Grave_3-1.csv";
}

// The offered name can be written as it is: at most 255 bytes, cut between whole
// characters, never hidden behind a leading dot.
void TestMainWindow::offeredFileNameFitsTheFileSystem()
{
    QFETCH(QString, name);
    QFETCH(QString, offered);
    std::vector<Skeleton> s = four();
    s[0].name = name;
    writeDatabase(s);
    startWindow();
    click("calculateButton");
    click("saveDataButton"); // cancelled, to see the offer
    // The last request is kept even when the dialog was cancelled, so the offered name can be read
    // without writing a file.
    const QString suggested = UserMessages::lastSaveRequest().suggestedName;
    QCOMPARE(suggested, offered);
    QVERIFY(suggested.toUtf8().size() <= 255);
    // The file is now really written under the offered name, which shows that the file system
    // takes it. The length check before it is made on the UTF-8 bytes, not on the characters.
    saveAnswer = file(suggested);
    click("saveDataButton");
    QCOMPARE(boxTexts(), QStringList());
    QVERIFY(QFile::exists(saveAnswer));
}

// The stored standard error is always 1: the panel does not show it as one.
void TestMainWindow::resultsPanelShowsNoStandardError()
{
    writeDatabase(four());
    startWindow();
    click("calculateButton");
    auto* panel = child<QFrame>("resultsPanel");
    QStringList captions;
    for (const QLabel* l : panel->findChildren<QLabel*>())
        captions << l->text();
    // All labels of the panel are searched for the caption, and the two value labels by their
    // names, so neither a heading without a number nor a number without a heading may remain.
    QVERIFY2(!captions.contains("SE"), qPrintable(captions.join('|')));
    QVERIFY(!panel->findChild<QLabel*>("DBText_RES_ALL_STD_ERROR"));
    QVERIFY(!panel->findChild<QLabel*>("DBText_RES_ALLCOR_STD_ERROR"));
    QCOMPARE(child<QLabel>("DBText_RES_ALL_MAX_LIKELIHOOD")->text(),
             table().displayText("RES_ALL_MAX_LIKELIHOOD"));
}

void TestMainWindow::deleteConfirmationAnswersEnterWithCancel_data()
{
    QTest::addColumn<int>("key"); // 0: a click on Delete
    QTest::addColumn<bool>("deleted");
    QTest::newRow("Enter keeps it") << int(Qt::Key_Return) << false;
    QTest::newRow("Esc keeps it") << int(Qt::Key_Escape) << false;
    QTest::newRow("a click on Delete deletes it") << 0 << true;
}

// The real confirmation box: Enter presses Cancel, only the Delete button deletes.
void TestMainWindow::deleteConfirmationAnswersEnterWithCancel()
{
    QFETCH(int, key);
    QFETCH(bool, deleted);
    writeDatabase(four());
    startWindow();
    // With the hook gone the real box opens. Its default button is a property of that box, so the
    // hooked version used by the other tests could not show it.
    UserMessages::setQuestionHook(nullptr);
    QTimer answerer;
    QWidget* answered = nullptr;
    // The box blocks the click until it is closed, so the answer has to come from a timer. The box
    // that was answered is remembered and skipped, since the timer may fire again before it has
    // gone. The pointer is only compared and never followed afterwards.
    connect(&answerer, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || box == answered)
            return;
        answered = box;
        if (key) {
            QTest::keyClick(box, Qt::Key(key));
            return;
        }
        // The button is found by its text, with the mark of its accelerator, and is clicked, since
        // in this box no plain key is meant to lead to it.
        for (QPushButton* b : box->findChildren<QPushButton*>())
            if (b->text() == "&Delete")
                QTest::mouseClick(b, Qt::LeftButton);
    });
    answerer.start(10);
    click("deleteSkeletonButton");
    answerer.stop();
    // Without this check the rows that keep the record would also pass if no box had come up at
    // all.
    QVERIFY(answered);
    QCOMPARE(stored(1, "SKELETON_NAME").toString(),
             deleted ? QString("<no record 1>") : QString("Anna"));
    QCOMPARE(table().recordCount(), deleted ? 3 : 4);
}

// "No data to analyze." tells: the information icon, not a question's.
void TestMainWindow::informationUsesTheInformationIcon()
{
    std::vector<Skeleton> s = four();
    s[0].scores = {};
    writeDatabase(s);
    startWindow();
    UserMessages::setBoxHook(nullptr);
    QTimer answerer;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    // The box is open inside the click, so it is read from a timer. What is checked is copied
    // first, and the Return that follows closes the box and lets the click return.
    connect(&answerer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        icon = box->icon();
        text = box->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    answerer.start(10);
    click("calculateButton");
    answerer.stop();
    QCOMPARE(text, QString("No data to analyze."));
    QCOMPARE(icon, QMessageBox::Information);
}

// Alt+C from the form opens the graph; digits typed next do not reach the zoom box.
void TestMainWindow::typingAfterCalculateLeavesTheZoom()
{
    writeDatabase(four());
    startWindow();
    child<QLineEdit>("nameEdit")->setFocus();
    keyToFocus(Qt::Key_C, Qt::AltModifier);
    // Waits, because an accelerator presses its button a moment later and not within the key
    // event.
    QTRY_COMPARE(child<QTabWidget>("pages")->currentWidget()->objectName(), QString("graphPage"));
    QVERIFY(QFile::exists(file("TATree.txt")));
    QVERIFY(QApplication::focusWidget() != child<QWidget>("zoomSpin"));
    // Kept so that the digits can be shown to change neither the zoom value nor the picture. In
    // the zoom box they would have set a new value and redrawn the curves.
    const QImage drawn = child<TMathGrid>("plot")->Picture();
    keyToFocus(Qt::Key_5);
    keyToFocus(Qt::Key_0);
    QCOMPARE(child<QSpinBox>("zoomSpin")->value(), 1000);
    QCOMPARE(child<TMathGrid>("plot")->Picture(), drawn);
}

void TestMainWindow::pagesByCtrlPageKeys()
{
    writeDatabase(four());
    startWindow();
    auto* pages = child<QTabWidget>("pages");
    child<QLineEdit>("nameEdit")->setFocus();
    keyToFocus(Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(pages->currentIndex(), 1);
    // With two pages the key goes round from the last to the first, and PageUp does the same the
    // other way. Ctrl with Home or End moves between records, so the checks at the end make sure
    // that these keys leave the record alone and calculate nothing.
    keyToFocus(Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(pages->currentIndex(), 0);
    keyToFocus(Qt::Key_PageUp, Qt::ControlModifier);
    QCOMPARE(pages->currentIndex(), 1);
    QCOMPARE(table().recNo(), 0);
    QVERIFY(!QFile::exists(file("TATree.txt")));
}

// A status text longer than its place ends in an ellipsis; the tooltip holds it whole.
void TestMainWindow::statusLineEndsInAnEllipsis()
{
    writeDatabase(four());
    startWindow();
    form->resize(700, 600);
    QApplication::processEvents();
    auto* parameters = child<QLabel>("parameterStatus");
    // Makes sure that the text really is too long at this width; a text that fits would pass the
    // rest without showing anything. text() still returns the whole of it, so the shortening
    // happens only when the label is painted.
    QVERIFY(parameters->fontMetrics().horizontalAdvance(parameters->text()) >
            parameters->contentsRect().width());
    QCOMPARE(parameters->toolTip(), parameters->text());
    // Drawn as a label showing the cut text with its ellipsis would draw it.
    QLabel cut(parameters->fontMetrics().elidedText(parameters->text(), Qt::ElideRight,
                                                    parameters->contentsRect().width()));
    QVERIFY(cut.text().endsWith(QChar(0x2026)));
    // The reference label gets the same font, colours, alignment and size, so that the only thing
    // left to differ is the text each one paints. The two are then compared pixel by pixel.
    cut.setFont(parameters->font());
    cut.setPalette(parameters->palette());
    cut.setAlignment(parameters->alignment());
    cut.resize(parameters->size());
    QCOMPARE(parameters->grab().toImage().convertToFormat(QImage::Format_RGB32),
             cut.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

// Made as small as a 640x480 screen: the window keeps the size its form and results
// panel need; a long right-to-left name ends in an ellipsis before the id.
void TestMainWindow::smallScreenCutsNothing()
{
    std::vector<Skeleton> s = four();
    s[0].name = QString::fromUtf8("\u05e7\u05d1\u05d5\u05e8\u05d4 \u05de\u05e1\u05e4\u05e8 "
                                  "\u05e9\u05dc\u05d5\u05e9 \u05e2\u05e9\u05e8\u05d4 "
                                  "\u05d1\u05de\u05e2\u05e8\u05ea \u05d4\u05db\u05e8\u05de\u05dc");
    writeDatabase(s);
    startWindow();
    click("calculateButton");
    form->resize(640, 480);
    QApplication::processEvents();
    // The window refuses the size it was asked for and stays larger in both directions, since its
    // contents would not fit. The checks that follow are made at that smallest size.
    QVERIFY(form->width() > 640 && form->height() > 480);
    auto* panel = child<QFrame>("resultsPanel");
    QVERIFY(child<QWidget>("sidePanel")
                ->rect()
                .contains(
                    QRect(panel->mapTo(child<QWidget>("sidePanel"), QPoint(0, 0)), panel->size())));
    // Collects the visible labels with their places in the panel. Each new one is compared with
    // all those before it, so each pair is looked at once and none may overlap.
    std::vector<std::pair<QString, QRect>> placed;
    for (QLabel* l : panel->findChildren<QLabel*>()) {
        if (!l->isVisible())
            continue;
        const QRect r(l->mapTo(panel, QPoint(0, 0)), l->size());
        QVERIFY2(panel->rect().contains(r), qPrintable(l->objectName() + " " + l->text()));
        for (const auto& [other, at] : placed)
            QVERIFY2(!r.intersects(at), qPrintable(l->text() + " over " + other));
        placed.emplace_back(l->text(), r);
    }
    auto* name = child<QLabel>("DBText_SKELETON_NAME");
    auto* id = child<QLabel>("DBText_SKELETON_ID");
    QCOMPARE(name->text(), s[0].name);
    QCOMPARE(id->text(), QString("1"));
    // Shows that the name is longer than its place. Only then does it say anything that its label
    // ends before the id begins.
    QVERIFY(name->fontMetrics().horizontalAdvance(name->text()) > name->contentsRect().width());
    // The name, too long for its place, stops before the id instead of running under it.
    QCOMPARE(name->parentWidget(), id->parentWidget());
    QVERIFY(name->geometry().right() < id->geometry().left());
    QVERIFY(id->width() >= id->fontMetrics().horizontalAdvance("1"));
    auto* page = child<QWidget>("databasePage");
    child<QTabWidget>("pages")->setCurrentIndex(0);
    QApplication::processEvents();
    // The score editors are checked on the other page of the same small window: each must lie
    // wholly within its page.
    for (TDBDoubleIntEdit* e : page->findChildren<TDBDoubleIntEdit*>())
        QVERIFY2(page->rect().contains(QRect(e->mapTo(page, QPoint(0, 0)), e->size())),
                 qPrintable(e->objectName()));
}

// `TestMainWindow --screenshot FILE [database]`: the graph (or database) page of a calculated
// skeleton, rendered by the window itself (for the README; run it under xvfb-run).
static int takeScreenshot(const QString& target, bool databasePage)
{
    // Works in a folder of its own and leaves nothing behind. No hooks are set, so the window
    // behaves as it does for a user. The result is the exit code of the program: 0 when the
    // picture was saved, 1 when the window did not appear or the file could not be written.
    QTemporaryDir dir;
    QFile::copy(QStringLiteral(VETRA_SOURCE_DIR "/data/Parameters.dat"),
                dir.filePath("Parameters.dat"));
    {
        SkeletonTable t;
        t.setDatabase(dir.filePath("TAData.db"));
        t.open();
        for (const auto& [name, scores] : std::vector<std::pair<QString, Scores>>{
                 {"Demonstration 1", fullScores()}, {"Demonstration 2", suturesOnly()}}) {
            t.insert();
            t.setText("SKELETON_NAME", name);
            t.setText("SEX", "Female");
            t.setText("RACE", "White");
            t.setText("HAZARDFUNC", "Archeological");
            for (const auto& [field, score] : scores)
                t.setValue(field, score);
            t.Post();
        }
        t.close();
    }
    MainWindow form(dir.path());
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    form.findChild<QPushButton*>("okButton")->click();
    form.findChild<QPushButton*>("calculateButton")->click();
    if (databasePage)
        form.findChild<QTabWidget*>("pages")->setCurrentIndex(0);
    // Gives the window time to finish its layout and painting after the page change, with events
    // being handled meanwhile.
    QTest::qWait(200);
    return form.grab().save(target) ? 0 : 1;
}

// F5 reads the records again: one another program added meanwhile is shown,
// the current record and the edit typed into it stay, and the edit is posted
// by the next move.
void TestMainWindow::f5ShowsRecordsOthersAddedAndKeepsTheEdit()
{
    writeDatabase(four());
    startWindow();
    keyToFocus(Qt::Key_Down, Qt::AltModifier);
    auto* name = child<QLineEdit>("nameEdit");
    name->setFocus();
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClicks(name, "ie");
    {
        SkeletonTable other;
        other.setDatabase(file("TAData.db"));
        other.open();
        other.insert();
        other.setText("SKELETON_NAME", "Emil");
        other.setText("SEX", "Male");
        // The added record is complete and has scores, because the move onto it at the end
        // calculates it, and the last check allows no message.
        other.setText("RACE", "White");
        other.setText("HAZARDFUNC", "Forensic");
        for (const auto& [field, score] : fullScores())
            other.setValue(field, score);
        other.Post();
    }
    // The window does not notice the other program by itself: the count stays at four until F5 is
    // pressed.
    QCOMPARE(table().recordCount(), 4);
    keyToFocus(Qt::Key_F5);
    QCOMPARE(table().recordCount(), 5);
    QCOMPARE(table().recNo(), 1);
    QCOMPARE(name->text(), QString("Bertie"));
    QCOMPARE(table().valueAt(4, "SKELETON_NAME").toString(), QString("Emil"));
    // Moves to the added record, now the last one, at row 4. Leaving the edited record posts it,
    // and the post succeeds although the records were read again while the edit was open.
    keyToFocus(Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(table().displayText("SKELETON_NAME"), QString("Emil"));
    QCOMPARE(stored(2, "SKELETON_NAME").toString(), QString("Bertie"));
    QVERIFY2(boxes.empty(), qPrintable(boxTexts().join("\n---\n")));
}

} // namespace vetra

// Written out because the same program also takes the screenshots. The application object has to
// exist before either of them makes a window. Without the option the arguments go on to QtTest,
// which accepts the names of single test functions there.
int main(int argc, char** argv)
{
    using namespace vetra;
    QApplication app(argc, argv);
    if (argc >= 3 && QString(argv[1]) == "--screenshot")
        return takeScreenshot(QString::fromLocal8Bit(argv[2]),
                              argc > 3 && QString(argv[3]) == "database");
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestMainWindow.moc"

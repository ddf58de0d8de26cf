#include "MainWindow.h"

#include "ApplicationIcon.h"
#include "BatchRunner.h"
#include "CaseReport.h"
#include "ColorButton.h"
#include "ControlServices.h"
#include "DBControls.h"
#include "DBVetra.h"
#include "DataSource.h"
#include "DatabaseLocation.h"
#include "FieldDataLink.h"
#include "GraphCurves.h"
#include "MathCtrl.h"
#include "PlotFile.h"
#include "ProgramFiles.h"
#include "RecordCalculation.h"
#include "ReportText.h"
#include "SkeletonColumns.h"
#include "SkeletonTable.h"
#include "StoreErrors.h"
#include "TransitionsAnalyse.h"
#include "UserMessages.h"
#include "VetraVersion.h"
#include "WindowLayout.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace vetra
{

namespace
{

// Sets a combo box's text from code, which must not count as a user's change.
void setChoiceText(QComboBox* box, const QString& text)
{
    const QSignalBlocker block(box);
    box->setEditText(text);
}

// A field of the characteristics that the analysis cannot do without, with what
// the user can choose for it.
struct RequiredChoice {
    const char* field;
    const char* caption;
    const char* choices;
};

// What the status line says of a parameter file: its first comment, and whether it
// declares itself a demonstration.
struct ParameterFileNote {
    bool readable = false;
    bool readFirst = false;
    QString firstComment;
    bool demonstration = false;
};

// The comment of the version line without its label: "version. Fitted by ..."
// says "Fitted by ...", "version of the parameter set" says nothing.
QString realComment(const QString& comment)
{
    static const QRegularExpression label(QStringLiteral("^version\\s*[.:]\\s*"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = label.match(comment);
    if (match.hasMatch())
        return comment.mid(match.capturedLength());
    return comment.startsWith(QLatin1String("version"), Qt::CaseInsensitive) ? QString() : comment;
}

ParameterFileNote readParameterFileNote(const QString& path)
{
    ParameterFileNote note;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return note;
    note.readable = true;
    while (!file.atEnd()) {
        const QString line = QString::fromLatin1(file.readLine());
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        if (hash < 0)
            continue;
        const QString comment = line.mid(hash + 1).trimmed();
        if (!note.readFirst) {
            note.readFirst = true;
            note.firstComment = realComment(comment);
        }
        if (comment.contains(QLatin1String("DEMONSTRATION PARAMETERS"), Qt::CaseInsensitive))
            note.demonstration = true;
    }
    return note;
}

const char* const AboutText =
    "<p><b>Vetra Age estimation</b><br>Version %1</p>"
    "<p>Age at death from the skeleton by transition analysis, the method of<br>"
    "Boldsen JL, Milner GR, Konigsberg LW, Wood JW (2002). Transition analysis: a new "
    "method for estimating age from skeletons. In: Hoppa RD, Vaupel JW (eds.), "
    "Paleodemography: Age Distributions from Skeletal Samples. Cambridge University "
    "Press, pp. 73&ndash;106.</p>"
    "<p>Licence: MIT License. Copyright &copy; 2026 the Vetra team.</p>";

const RequiredChoice RequiredChoices[] = {
    {"SEX", "Sex", "\"Female\" or \"Male\""},
    {"RACE", "Race", "\"White\", \"Black\" or \"Unknown\""},
    {"HAZARDFUNC", "Hazard", "\"Archeological\" or \"Forensic\""},
};

// Messages name traits as the form shows them.
std::string formName(const std::string& trait, const std::string& side)
{
    return WindowLayout::traitCaption(QString::fromStdString(trait), QString::fromStdString(side))
        .toStdString();
}

const RequiredChoice& requiredChoice(const std::string& field)
{
    for (const RequiredChoice& c : RequiredChoices)
        if (field == c.field)
            return c;
    return RequiredChoices[0];
}

// Says which characteristic is missing and what to choose.
QString missingCharacteristicText(const std::string& field)
{
    const RequiredChoice& c = requiredChoice(field);
    return QStringLiteral("%1 is empty for this skeleton. Choose %2 in the %1 list of "
                          "\"Database form\" or the %1 box of \"Graph\", then calculate "
                          "again.")
        .arg(c.caption, c.choices);
}

} // namespace

MainWindow::MainWindow(const QString& programDir, QWidget* parent)
    : QWidget(parent), mProgramFolder(programDir)
{
    // Arial and MS Sans Serif are the window's fonts; Liberation Sans has their metrics.
    QFont::insertSubstitution("Arial", "Liberation Sans");
    QFont::insertSubstitution("MS Sans Serif", "Liberation Sans");
    setObjectName("mainWindow");
    setWindowTitle(QStringLiteral("VETRA Age estimation ") + VetraVersion);
    // The icon of this window and of every dialog it opens.
    QApplication::setWindowIcon(applicationIcon());
    QFont font("Arial");
    font.setPixelSize(13);
    setFont(font);
    resize(1000, 810);

    createDataAccess();
    createDisclaimerPanel();
    createPages();
    createBottomBar();
    createStatusLine();
    setMinimumToContents();

    // Key preview: the window sees every key before the focused control.
    qApp->installEventFilter(this);
    showFirstPage();
}

MainWindow::~MainWindow()
{
    qApp->removeEventFilter(this);
    // Closing the window below takes the focus out of a choice box, which would
    // write its text through members already gone: the boxes say nothing more.
    for (QComboBox* box : {mSexBox, mRaceBox, mHazardBox}) {
        box->disconnect(this);
        box->lineEdit()->disconnect(this);
    }
    // The controls go after the members; the data source detaches their links first.
    mTable->BeforeScroll = nullptr;
    mTable->AfterScroll = nullptr;
}

// ---- Start-up and closing ---------------------------------------------------

void MainWindow::showFirstPage()
{
    mPages->setCurrentWidget(mDatabasePage);
    updateGraphActions();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (mShown)
        return;
    mShown = true;
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    mOkButton->setFocus();
    openDatabase();
}

void MainWindow::openDatabase()
{
    const QString folder =
        mProgramFolder.isEmpty() ? QCoreApplication::applicationDirPath() : mProgramFolder;
    const ProgramFiles files = ProgramFiles::locate(folder);
    mProgramDir = files.programFolder;
    mDataDir = files.dataFolder;
    mParameterFilePath = files.parameterFile;
    if (!mAddressRefusal.isEmpty()) {
        UserMessages::showError(this, QStringLiteral("The database %1 cannot be opened:\n%2")
                                          .arg(mDatabase, mAddressRefusal));
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    if (mDatabase.isEmpty())
        mTable->setConnectPath(mDataDir);
    else
        mTable->setDatabase(mDatabase);
    // Said before the form takes any input: what is typed must be savable. A
    // server that cannot be reached, or refuses the password, is tried again
    // or left: a window without its records would be of no use.
    QString reason;
    for (;;) {
        QString unreached;
        try {
            if (mDatabase.isEmpty())
                files.makeDataFolder();
            openTable();
            mTable->isWritable(&reason);
        } catch (const EServerUnreachable& e) {
            unreached = QStringLiteral("The server of the database %1 cannot be reached:\n%2")
                            .arg(mTable->databaseName(), QString::fromUtf8(e.what()));
        } catch (const EPasswordRequired& e) {
            unreached =
                (mPasswordRefused
                     ? QStringLiteral("The server of the database %1 refused the password:\n%2")
                     : QStringLiteral("The server of the database %1 asks for a password:\n%2"))
                    .arg(mTable->databaseName(), QString::fromUtf8(e.what()));
        } catch (const std::exception& e) {
            reason = QString::fromUtf8(e.what());
        }
        if (unreached.isEmpty())
            break;
        if (UserMessages::ask(this, unreached + QStringLiteral("\n\nTry again, or quit."),
                              {"&Retry", "&Quit"}) != 0) {
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
            return;
        }
    }
    if (!reason.isEmpty()) {
        const QString question =
            QStringLiteral("The database %1 cannot be written:\n%2\n\nYou can carry on "
                           "read-only (nothing can be saved or calculated) or quit.")
                .arg(QDir::toNativeSeparators(mTable->databaseName()), reason);
        if (UserMessages::ask(this, question, {"Carry on &read-only", "&Quit"}) != 0) {
            // Not from inside the show: once it has ended.
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
            return;
        }
        setReadOnly();
    } else {
        handle([this] { mTable->Edit(); });
    }
    updateStatusLine();
}

void MainWindow::setReadOnly()
{
    mReadOnly = true;
    mNameEdit->SetReadOnly(true);
    for (TDBListBox* list : {mSexList, mRaceList, mHazardList})
        list->SetReadOnly(true);
    for (TDBDoubleIntEdit* editor : mRangeEditors)
        editor->SetReadOnly(true);
    for (QWidget* w : std::initializer_list<QWidget*>{
             mNewSkeletonButton, mDeleteButton, mCalcAllButton, mAllArchaeologicalButton,
             mCancelEditButton, mSexBox, mRaceBox, mHazardBox, mResetButton})
        w->setEnabled(false);
    mNavigator->ButtonOf(TDBNavigator::nbInsert)->hide();
}

void MainWindow::updateStatusLine()
{
    const QString database =
        QStringLiteral("Database: %1%2%3")
            .arg(QDir::toNativeSeparators(mTable->databaseName()), mReadOnly ? " (read-only)" : "",
                 mConnectionNote.isEmpty() ? QString()
                                           : QStringLiteral(" \u2014 ") + mConnectionNote);
    mDatabaseStatus->setText(database);
    mDatabaseStatus->setToolTip(database);
    const ParameterFileNote note = readParameterFileNote(mParameterFilePath);
    QString parameters =
        QStringLiteral("Parameters: %1").arg(QDir::toNativeSeparators(mParameterFilePath));
    if (!note.readable)
        parameters += " (cannot be read)";
    else if (!note.firstComment.isEmpty())
        parameters += QStringLiteral(" \u2014 ") + note.firstComment;
    mParameterStatus->setText(parameters);
    mParameterStatus->setToolTip(parameters);
    mDemonstrationWarning->setVisible(note.demonstration);
}

void MainWindow::showAbout()
{
    UserMessages::showInformation(this, "About Vetra",
                                  QString::fromLatin1(AboutText).arg(VetraVersion));
}

void MainWindow::setDatabase(const QString& fileOrUrl)
{
    // A password in the address is refused as vetra-cli refuses it, and is
    // neither shown nor kept: the window knows the address without it.
    mDatabase = DatabaseLocation::withoutPassword(fileOrUrl);
    mAddressRefusal.clear();
    try {
        DatabaseLocation::parse(fileOrUrl);
    } catch (const ETableError& e) {
        mAddressRefusal = QString::fromUtf8(e.what());
    }
    const QString caption = QStringLiteral("VETRA Age estimation ") + VetraVersion;
    setWindowTitle(mDatabase.isEmpty() ? caption : caption + QStringLiteral(" - ") + mDatabase);
}

void MainWindow::openTable()
{
    constexpr int PasswordAttempts = 3;
    bool given = false;
    for (int attempt = 1;; ++attempt) {
        try {
            mTable->open();
            mPasswordRefused = false;
            return;
        } catch (const EPasswordRequired&) {
            mPasswordRefused = given;
            if (attempt > PasswordAttempts)
                throw;
            const QString prompt = QStringLiteral("Password for %1:").arg(mTable->databaseName());
            const std::optional<QString> password = UserMessages::askPassword(
                this,
                given ? QStringLiteral("The server refused the password.\n") + prompt : prompt);
            if (!password)
                throw;
            // Kept by the table in memory only, for this session.
            mTable->setPassword(*password);
            given = true;
        }
    }
}

bool MainWindow::reconnect(QString* why)
{
    constexpr int Tries = 4;
    for (int attempt = 1; attempt <= Tries; ++attempt) {
        if (attempt > 1)
            QThread::msleep(500UL << (attempt - 2));
        mConnectionNote =
            QStringLiteral("connection to the server lost, reconnecting (try %1 of %2)\u2026")
                .arg(attempt)
                .arg(Tries);
        updateStatusLine();
        mDatabaseStatus->repaint();
        try {
            mTable->reconnect();
            mConnectionNote = QStringLiteral("reconnected to the server");
            updateStatusLine();
            return true;
        } catch (const std::exception& e) {
            *why = QString::fromUtf8(e.what());
        }
    }
    mConnectionNote = QStringLiteral("the server cannot be reached");
    updateStatusLine();
    return false;
}

bool MainWindow::writeReconnecting(const std::function<void()>& write, bool closing)
{
    QString lost;
    try {
        write();
        return true;
    } catch (const EConnectionLost& e) {
        lost = QString::fromUtf8(e.what());
    }
    for (;;) {
        QString why;
        if (reconnect(&why)) {
            write();
            return true;
        }
        const QString question =
            QStringLiteral("%1\n\nThe server cannot be reached again:\n%2\n\nYour changes to "
                           "this skeleton are not saved; they stay on the form.")
                .arg(lost, why);
        const QStringList buttons =
            closing ? QStringList{"&Retry", "&Quit without saving", "&Keep the window open"}
                    : QStringList{"&Retry", "&Keep the changes on the form"};
        const int chosen = UserMessages::ask(this, question, buttons);
        if (chosen == 0)
            continue;
        if (closing && chosen == 1)
            return false;
        throw EActionStopped();
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (mCalcAllRunning) {
        // The run stops at the next record and the window closes after it.
        event->ignore();
        if (!mStopCalcAll &&
            UserMessages::ask(this, "Calc All DB is running. Stop it and close the window?",
                              {"&Stop and close", "&Continue"}) == 0)
            mStopCalcAll = true;
        return;
    }
    if (!saveBeforeClosing()) {
        event->ignore();
        return;
    }
    closeDatabase();
    event->accept();
}

bool MainWindow::saveBeforeClosing()
{
    if (mReadOnly || !mTable->isActive())
        return true;
    try {
        // Quitting without saving is the user's own choice, made with the changes in view.
        writeReconnecting([this] { mTable->checkBrowseMode(); }, true);
    } catch (const EActionStopped&) {
        return false;
    } catch (const ERecordGone& e) {
        return offerToDropEdit(e);
    } catch (const std::exception& e) {
        UserMessages::showError(this, QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

bool MainWindow::offerToDropEdit(const std::exception& gone)
{
    const QString question = QString::fromUtf8(gone.what()) +
                             QStringLiteral("\n\nSomeone else deleted this skeleton: your changes "
                                            "to it cannot be saved. Drop them?");
    if (UserMessages::ask(this, question, {"&Drop the changes", "&Keep them"}) != 0)
        return false;
    dropEdit();
    return true;
}

void MainWindow::dropEdit()
{
    if (mReadOnly || !mTable->isActive())
        return;
    mTable->cancel();
    // A dropped insertion makes another record current.
    if (mTable->recNo() < 0 || mTable->value("SKELETON_ID").toInt() != mPlottedId)
        clearPlot();
}

void MainWindow::closeDatabase()
{
    try {
        mTable->close();
    } catch (...) {
        // Closing never fails the program's end.
    }
}

void MainWindow::acceptDisclaimer()
{
    mDisclaimerPanel->hide();
    mPages->show();
    mBottomBar->show();
    mStatusLine->show();
    layOutGraphPage();
    activateWindow();
    mFindEdit->setFocus(Qt::OtherFocusReason);
}

void MainWindow::declineDisclaimer()
{
    close();
}

void MainWindow::exitClick()
{
    close();
}

void MainWindow::handle(const std::function<void()>& body)
{
    try {
        body();
    } catch (const EActionStopped&) {
        // Said and answered already.
    } catch (const ERecordGone& e) {
        offerToDropEdit(e);
    } catch (const EWrongParameterVersion& e) {
        UserMessages::showError(this, QString::fromStdString(e.what()));
        mExitCode = 1;
        close();
        QCoreApplication::exit(1);
    } catch (const std::exception& e) {
        UserMessages::showError(this, QString::fromUtf8(e.what()));
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mPlotArea && event->type() == QEvent::Resize) {
        placeLegend();
        return false;
    }
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != this)
        return false;
    // A key not taken by a control travels up to its parents; see it only once,
    // where it is first delivered.
    QWidget* first = QApplication::focusWidget();
    if (!first || first->window() != this)
        first = this;
    if (widget != first)
        return false;
    // Calc All DB takes no keys but its progress dialog's.
    if (mCalcAllRunning)
        return true;
    auto* key = static_cast<QKeyEvent*>(event);
    bool swallow = false;
    handle([&] { swallow = handleKey(widget, key->key(), key->modifiers()); });
    return swallow;
}

bool MainWindow::handleKey(QWidget* target, int key, Qt::KeyboardModifiers shift)
{
    if (mDisclaimerPanel->isVisible()) {
        if (key == Qt::Key_Escape) {
            mCancelButton->click();
            return true;
        }
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && target != mDisclaimerText) {
            // Enter presses the focused button, else the default one.
            auto* focused = qobject_cast<QPushButton*>(target);
            (focused ? focused : mOkButton)->click();
            return true;
        }
        return false;
    }

    const bool alt = shift.testFlag(Qt::AltModifier);
    const bool ctrl = shift.testFlag(Qt::ControlModifier);
    if (key == Qt::Key_F1 && !shift) {
        showAbout();
        return true;
    }
    if (key == Qt::Key_Escape && !shift) {
        dropEdit();
        return true;
    }
    // F5: the records others added or changed since the window read them.
    if (key == Qt::Key_F5 && !shift && mTable->isActive()) {
        mTable->refresh();
        tableAfterScroll();
        return true;
    }
    if (ctrl && !alt && key == Qt::Key_Delete) {
        deleteSkeleton();
        return true;
    }
    // Ctrl+PgUp/PgDn: the pages, as in tabbed windows elsewhere.
    if (ctrl && !alt && (key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
        key == Qt::Key_PageUp ? previousPage() : nextPage();
        return true;
    }
    // Ctrl+Home/End: the first and last record, where a window manager takes Ctrl+Alt+Up/Down.
    if (ctrl && !alt && (key == Qt::Key_Home || key == Qt::Key_End) && mTable->isActive()) {
        key == Qt::Key_Home ? mTable->first() : mTable->last();
        calculate();
        return true;
    }
    if (alt && (key == Qt::Key_Up || key == Qt::Key_Down) && mTable->isActive()) {
        if (ctrl && key == Qt::Key_Up)
            mTable->first();
        else if (ctrl)
            mTable->last();
        else if (key == Qt::Key_Up)
            mTable->prior();
        else
            mTable->next();
        calculate();
    }

    if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
        qobject_cast<TDBDoubleIntEdit*>(QApplication::focusWidget())) {
        // With Shift the editor gets a Tab, which it ignores: no focus moves.
        if (!shift.testFlag(Qt::ShiftModifier))
            focusNextChild();
        return true;
    }
    return false;
}

// ---- Graph page ---------------------------------------------------------------

void MainWindow::clearPlot()
{
    mPlot->Clear();
    mPlot->repaint();
    mShownCurves = ShownCurves();
    mPlottedId = -1;
    updateGraphActions();
}

void MainWindow::drawCurves(const TTransitionsAnalyseDataSet* dataSet)
{
    clearPlot();
    if (!dataSet)
        return;
    // Nothing reaches the screen before this handler returns: the curves go into
    // the plot's scene and the control shows them at its next paint.
    mPlot->DrawScene([dataSet](PlotScene& scene) { GraphCurves::drawAnalysis(scene, *dataSet); });
    mShownCurves = ShownCurves::fromDataSet(dataSet);
    updateGraphActions();
}

void MainWindow::toggleGrid()
{
    if (mPlot->Options() == (mgBorder | mgWeb))
        mPlot->SetOptions(mgBorder);
    else
        mPlot->SetOptions(mgBorder | mgWeb);
}

void MainWindow::copyGraph()
{
    mPlot->CopyToClipboard(true);
}

void MainWindow::saveData()
{
    if (mShownCurves.isEmpty()) {
        UserMessages::showConfirmation(this, "No curves are shown. Calculate a skeleton first.");
        return;
    }
    const QString file = UserMessages::askSaveFileName(
        this, {"Save Data", offeredFileName("csv"), "CSV files (*.csv)", "csv"});
    if (!file.isEmpty())
        mShownCurves.writeCsv(file);
}

QString MainWindow::offeredFileName(const QString& extension) const
{
    return OfferedFileName(mTable->displayText("SKELETON_NAME"), mTable->displayText("SKELETON_ID"),
                           extension);
}

void MainWindow::updateGraphActions()
{
    const bool shown = !mShownCurves.isEmpty();
    mSaveGraphButton->setEnabled(shown);
    mSaveDataButton->setEnabled(shown);
    mReportButton->setEnabled(shown);
}

void MainWindow::saveGraph()
{
    if (mShownCurves.isEmpty())
        return;
    const QString file =
        UserMessages::askSaveFileName(this, {"Save Graph", offeredFileName("png"),
                                             "PNG image (*.png);;SVG drawing (*.svg)", "png"});
    if (file.isEmpty())
        return;
    const ReportText::Record record = RecordValues(*mTable);
    TPlotDocument doc;
    doc.Title =
        QStringLiteral("%1 (id %2)")
            .arg(record.value("SKELETON_NAME").toString(), record.value("SKELETON_ID").toString());
    doc.AxisTitleX = "Age (years)";
    doc.AxisTitleY = "Likelihood";
    doc.Font = QFont("Liberation Sans");
    doc.Font.setPointSizeF(10);
    doc.Legend = ReportText::legend(record, mPlot->Strokes());
    PlotFile::save(mPlot->Scene(), doc, file);
}

void MainWindow::saveReport()
{
    if (mShownCurves.isEmpty())
        return;
    issueReport(false);
}

void MainWindow::issueReport(bool signOff)
{
    SkeletonTable& table = *mTable;
    const auto report = CaseReport::analyseCurrent(table, mParameterFilePath, table.databaseName());
    const int id = table.value("SKELETON_ID").toInt();
    const std::vector<HistoryEntry> history = table.history(id);
    report->setHistory(history, false);
    const QString file = UserMessages::askSaveFileName(
        this,
        {signOff ? "Sign Off" : "Report", report->suggestedFileName(), "PDF files (*.pdf)", "pdf"});
    if (file.isEmpty())
        return;
    report->writePdf(file);
    // A database that can only be read keeps no record of it.
    if (!mReadOnly)
        CaseReport::recordIssued(table, id, file, history, signOff);
    updateSignOffNote();
}

void MainWindow::showPointerPosition(const QPoint& pos)
{
    long double x = 0;
    long double y = 0;
    mPlot->PixelToValue(pos, x, y);
    mPositionReadOut->setText(
        QString::asprintf("X= %1.2f : Y= %1.2f", static_cast<double>(x), static_cast<double>(y)));
    if (mPositionCaption->text().isEmpty()) {
        mPositionCaption->setText("Position");
        placeLegend();
    }
}

// ---- Calculation driver -------------------------------------------------------

void MainWindow::calculate()
{
    // The edit is saved first. A record someone else deleted is offered to be
    // dropped and not calculated: nothing of it could be stored.
    clearPlot();
    if (!mReadOnly && mTable->state() == DataSetState::Edit) {
        try {
            writeReconnecting([this] { mTable->Post(); });
        } catch (const ERecordGone& e) {
            offerToDropEdit(e);
            throw EActionStopped();
        }
    }
    calculateRecord(nullptr);
}

bool MainWindow::calculateRecord(QStringList* notes)
{
    // Whatever happens below, the plot shows no other record's curves.
    clearPlot();
    SkeletonTable& table = *mTable;
    TRecordCalculation calculation;
    const TParameterSource parameters = ReadParameterSource(mParameterFilePath.toStdString());
    try {
        // Scores that are no stages of their traits never reach the engine.
        calculation =
            SetUpRecord(table.recordScores(), SkeletonColumns::recordTraits(), parameters);
    } catch (const EMissingCharacteristic& e) {
        throw std::runtime_error(missingCharacteristicText(e.Field).toStdString());
    } catch (const EScoresOutOfRange& e) {
        throw std::runtime_error(e.Check.OutOfRangeMessage(formName));
    }
    AnalyseRecord(calculation);
    // A database that cannot be written is only looked at: the curves are shown,
    // nothing is stored and no file is written.
    if (!mReadOnly) {
        writeReconnecting([&] {
            table.writeResults(calculation.SkeletonID, calculation.Results,
                               AnalysisSource::of(parameters));
        });
        updateSignOffNote();
        WriteReports(calculation, {(mDataDir + "TATree.txt").toStdString()});
    }
    TAnalyseDataSetPtr& dataSet = calculation.DataSet;
    const int id = calculation.SkeletonID;
    drawCurves(dataSet.get());
    const bool hasData = dataSet != nullptr;
    if (hasData)
        mPlottedId = id;
    if (!hasData && !notes)
        UserMessages::showConfirmation(this, "No data to analyze.");
    dataSet.reset();
    if (!calculation.Scores.unusedTraits.empty()) {
        const QString unused = QString::fromStdString(calculation.Scores.UnusedMessage(formName));
        if (notes)
            *notes << unused;
        else
            UserMessages::showConfirmation(this, unused);
    }
    return hasData;
}

void MainWindow::calculateClick()
{
    // Opening the page would put the focus into the zoom box, where typed digits
    // change the zoom: it stays on Calculate instead.
    if (mPages->currentWidget() != mGraphPage) {
        mPages->setCurrentWidget(mGraphPage);
        mCalculateButton->setFocus(Qt::OtherFocusReason);
    }
    calculate();
}

void MainWindow::navigatorClick()
{
    calculate();
}

namespace
{

// The box's item a text names (case ignored; the British spelling of
// "Archeological" too), -1 for none.
int choiceItem(const QComboBox* box, QString text)
{
    if (text.compare(QLatin1String("Archaeological"), Qt::CaseInsensitive) == 0)
        text = QStringLiteral("Archeological");
    return box->findText(text, Qt::MatchFixedString);
}

} // namespace

void MainWindow::writeChoice(QComboBox* box, const QString& field)
{
    // Only one of the box's items is written, in its own spelling; a partly typed
    // or wrong text is written nowhere and is refused when the box is left.
    const int item = choiceItem(box, box->currentText());
    if (item < 0)
        return;
    mTable->Edit();
    mTable->setText(field, box->itemText(item));
    calculate();
}

void MainWindow::sexBoxChange()
{
    writeChoice(mSexBox, "Sex");
}
void MainWindow::raceBoxChange()
{
    writeChoice(mRaceBox, "Race");
}
void MainWindow::hazardBoxChange()
{
    writeChoice(mHazardBox, "HazardFunc");
}

void MainWindow::bindChoice(QComboBox* box, const QString& field)
{
    auto link = std::make_unique<FieldDataLink>();
    FieldDataLink* shown = link.get();
    const auto show = [box, shown] {
        setChoiceText(box, shown->active() ? shown->displayText() : QString());
    };
    shown->OnDataChange = show;
    shown->OnActiveChange = show;
    shown->setDataSource(mDataSource.get());
    shown->setFieldName(field);
    mChoiceLinks.push_back(std::move(link));
}

void MainWindow::checkChoiceOnExit(QComboBox* box)
{
    if (choiceItem(box, box->currentText()) >= 0)
        return;
    UserMessages::beep();
    // Refused: the box shows what the record holds.
    resetChoices();
}

void MainWindow::sexBoxExit()
{
    checkChoiceOnExit(mSexBox);
}
void MainWindow::raceBoxExit()
{
    checkChoiceOnExit(mRaceBox);
}
void MainWindow::hazardBoxExit()
{
    checkChoiceOnExit(mHazardBox);
}

void MainWindow::zoomChange(int value)
{
    if (value >= 300)
        mZoomSpin->setSingleStep(100);
    else if (value >= 150)
        mZoomSpin->setSingleStep(50);
    else if (value >= 50)
        mZoomSpin->setSingleStep(10);
    else if (value >= 20)
        mZoomSpin->setSingleStep(5);
    else if (value >= 10)
        mZoomSpin->setSingleStep(2);
    else if (value >= 1)
        mZoomSpin->setSingleStep(1);
    // A view change redraws what is shown; nothing is calculated or stored.
    mPlot->SetSizeY(static_cast<long double>(value) / mZoomSpin->maximum());
}

void MainWindow::toggleLogY()
{
    if (mPlot->LogScaleY()) {
        mPlot->SetLogScaleY(false);
    } else {
        mPlot->SetMinY(1e-7L);
        mPlot->SetLogScaleY(true);
    }
    mLogYButton->setChecked(mPlot->LogScaleY());
}

void MainWindow::calculateAll()
{
    SkeletonTable& table = *mTable;
    if (mReadOnly || !table.isActive() || mCalcAllRunning)
        return;
    // The record being edited is stored before the run reads it.
    table.checkBrowseMode();
    const int count = table.recordCount();
    const int first = std::max(table.recNo(), 0);
    // Read once: every record is set up from the file as it was at the start.
    const TParameterSource parameters = ReadParameterSource(mParameterFilePath.toStdString());
    const AnalysisSource source = AnalysisSource::of(parameters);
    const std::vector<RecordTrait>& traits = SkeletonColumns::recordTraits();
    // Only the stored results are wanted: the fast path, which stores the same.
    BatchRunner runner(
        [&](const RecordScores& record) { return SetUpRecord(record, traits, parameters); }, true);

    // Not modal, so that the close box reaches the window; the window takes no
    // other input while the run lasts.
    QProgressDialog progress(this);
    progress.setObjectName("calcAllProgress");
    progress.setWindowModality(Qt::NonModal);
    // Shown at once, so that Cancel takes clicks from the first record on.
    progress.setMinimumDuration(0);
    progress.setRange(0, count);
    progress.setCancelButtonText("&Cancel");
    progress.setLabelText(QStringLiteral("Record %1 of %2").arg(first + 1).arg(count));

    int analysed = 0;
    int skipped = 0;
    QStringList failures;
    // Traits not used, with the number of records that scored them, in the
    // order first met.
    std::vector<std::pair<std::string, int>> unused;
    int cancelledAt = -1; // the row of the first record not stored
    int lastAnalysed = -1;
    RecordScores lastValues;
    std::exception_ptr wrongVersion;

    int nextRow = first;
    const auto read = [&](std::vector<BatchRecord>& chunk) {
        for (; nextRow < count && chunk.size() < runner.ChunkSize(); ++nextRow) {
            BatchRecord& record = chunk.emplace_back();
            record.Row = std::size_t(nextRow);
            try {
                record.Values = table.recordScoresAt(nextRow);
            } catch (...) {
                record.Failure = std::current_exception();
            }
        }
    };
    QElapsedTimer labelShown;
    labelShown.start();
    // Stores one record's results; what it says goes to the summary.
    const auto storeRecord = [&](BatchRecord& record) {
        const int row = int(record.Row);
        QString name = table.valueAt(row, "SKELETON_NAME").toString();
        if (name.isEmpty())
            name = QStringLiteral("Skeleton %1").arg(table.valueAt(row, "SKELETON_ID").toString());
        try {
            if (record.Failure)
                std::rethrow_exception(record.Failure);
            if (record.AnalysisFailure)
                std::rethrow_exception(record.AnalysisFailure);
            TRecordCalculation& calculation = record.Calculation;
            table.writeResults(calculation.SkeletonID,
                               calculation.DataSet ? calculation.Results : StoreResults(nullptr),
                               source);
            if (calculation.DataSet) {
                ++analysed;
                lastAnalysed = row;
                lastValues = record.Values;
            } else {
                ++skipped;
            }
            for (const std::string& trait : calculation.Scores.unusedTraits) {
                const auto at = std::find_if(unused.begin(), unused.end(),
                                             [&](const auto& u) { return u.first == trait; });
                if (at == unused.end())
                    unused.emplace_back(trait, 1);
                else
                    ++at->second;
            }
        } catch (const EWrongParameterVersion&) {
            wrongVersion = std::current_exception();
        } catch (const EMissingCharacteristic& e) {
            failures << name + ": " + missingCharacteristicText(e.Field);
        } catch (const EScoresOutOfRange& e) {
            failures << name + ": " + QString::fromStdString(e.Check.OutOfRangeMessage(formName));
        } catch (const std::exception& e) {
            // A batch must not leave half of a record's results for the next post.
            table.cancel();
            failures << name + ": " + QString::fromUtf8(e.what());
        }
    };
    // Stores a chunk in table order, in one transaction (a commit per record
    // would cost more than the analyses); one that cannot be committed whole
    // is stored again record by record. Cancel is looked at before each record.
    const auto take = [&](std::vector<BatchRecord>& chunk) {
        const int analysedBefore = analysed;
        const int skippedBefore = skipped;
        const qsizetype failuresBefore = failures.size();
        const auto unusedCounts = unused;
        const int lastBefore = lastAnalysed;
        const auto storeAll = [&] {
            for (BatchRecord& record : chunk) {
                const int row = int(record.Row);
                progress.setValue(row);
                if (labelShown.elapsed() >= 50) {
                    progress.setLabelText(
                        QStringLiteral("Record %1 of %2").arg(row + 1).arg(count));
                    labelShown.restart();
                }
                QCoreApplication::processEvents();
                if (progress.wasCanceled() || mStopCalcAll) {
                    cancelledAt = row;
                    return;
                }
                storeRecord(record);
                if (wrongVersion)
                    return;
            }
        };
        table.beginBatch();
        try {
            storeAll();
            table.commitBatch();
        } catch (const std::exception&) {
            table.rollbackBatch();
            analysed = analysedBefore;
            skipped = skippedBefore;
            failures.resize(failuresBefore);
            unused = unusedCounts;
            lastAnalysed = lastBefore;
            cancelledAt = -1;
            storeAll();
        }
        return cancelledAt < 0 && !wrongVersion;
    };
    {
        // While the run lasts, the table's moves are the run's own: no record is
        // posted or shown on the way.
        mCalcAllRunning = true;
        mStopCalcAll = false;
        const std::function<void()> beforeScroll = std::exchange(table.BeforeScroll, nullptr);
        const std::function<void()> afterScroll = std::exchange(table.AfterScroll, nullptr);
        // Nor do the controls follow each record: they show the one the run ends on.
        mDataSource->setDataSet(nullptr);
        QWidget* const inputs[] = {mPages, mBottomBar};
        for (QWidget* w : inputs)
            w->setEnabled(false);
        const auto restore = qScopeGuard([&] {
            mDataSource->setDataSet(&table);
            table.BeforeScroll = beforeScroll;
            table.AfterScroll = afterScroll;
            for (QWidget* w : inputs)
                w->setEnabled(true);
            mCalcAllRunning = false;
        });
        runner.Run(read, take);
        progress.reset();
        // The run ends on the record it was cancelled at, else on the last one.
        if (count > 0)
            table.moveTo(cancelledAt >= 0 ? cancelledAt : count - 1);
    }
    resetChoices();
    if (wrongVersion)
        std::rethrow_exception(wrongVersion);
    const QString reportFailure = showAfterCalcAll(lastAnalysed, lastValues, parameters);

    QString summary = QStringLiteral("Analysed: %1\nSkipped (no data): %2\nFailed: %3")
                          .arg(analysed)
                          .arg(skipped)
                          .arg(failures.size());
    if (cancelledAt >= 0)
        summary += "\n\n" +
                   QStringLiteral("Cancelled at record %1 of %2.").arg(cancelledAt + 1).arg(count);
    QStringList details = failures;
    if (!unused.empty() && !details.isEmpty())
        details << QString();
    for (const auto& [trait, records] : unused)
        details << QStringLiteral("trait %1 missing from the parameter file: %2 record%3")
                       .arg(QString::fromStdString(formName(trait, "")))
                       .arg(records)
                       .arg(records == 1 ? "" : "s");
    UserMessages::showSummary(this, summary, details.join('\n'));
    if (!reportFailure.isEmpty())
        UserMessages::showError(this, reportFailure);
    if (mStopCalcAll)
        close();
}

bool MainWindow::isStored(const StoredResults& results) const
{
    for (const StoredResults::Column& c : results.Columns) {
        const QString name = QString::fromStdString(c.Name);
        const QVariant stored = mTable->hasField(name) ? mTable->value(name) : QVariant();
        if (stored.isValid() != c.Value.has_value() || (c.Value && stored.toDouble() != *c.Value))
            return false;
    }
    return true;
}

QString MainWindow::showAfterCalcAll(int lastAnalysed, const RecordScores& lastValues,
                                     const TParameterSource& parameters)
{
    // The analysis report of the last record analysed, as Calculate writes it;
    // its curves when it is the current record. The fast path kept neither.
    clearPlot();
    const int current = mTable->recNo();
    TAnalyseDataSetPtr shown;
    if (lastAnalysed >= 0) {
        try {
            TRecordCalculation calculation =
                SetUpRecord(lastValues, SkeletonColumns::recordTraits(), parameters);
            AnalyseRecord(calculation);
            WriteReports(calculation, {(mDataDir + "TATree.txt").toStdString()});
            if (lastAnalysed == current)
                shown = std::move(calculation.DataSet);
        } catch (const std::exception& e) {
            // Its results are stored; the report could not be written.
            return QString::fromUtf8(e.what());
        }
    }
    // A record the run did not reach shows the curves of the results it has
    // stored, or nothing.
    if (!shown && lastAnalysed != current && current >= 0 &&
        mTable->value("RES_ALL_MAX_LIKELIHOOD").isValid()) {
        try {
            TRecordCalculation calculation =
                SetUpRecord(mTable->recordScores(), SkeletonColumns::recordTraits(), parameters);
            if (calculation.DataSet) {
                AnalyseRecord(calculation);
                if (isStored(calculation.Results))
                    shown = std::move(calculation.DataSet);
            }
        } catch (const std::exception&) {
        }
    }
    if (shown) {
        drawCurves(shown.get());
        mPlottedId = mTable->value("SKELETON_ID").toInt();
    }
    return {};
}

// ---- Database page ------------------------------------------------------------

void MainWindow::findTextChange(const QString& text)
{
    const bool found = text.isEmpty() || mTable->locateNamePrefix(text);
    mFindNote->setText(found ? QString() : QStringLiteral("No name starts with this"));
}

void MainWindow::newSkeleton()
{
    mPages->setCurrentWidget(mDatabasePage);
    mTable->insert();
    mNameEdit->setFocus();
}

void MainWindow::tableBeforeScroll()
{
    SkeletonTable& table = *mTable;
    // No current record yet (the first insertion into an empty table): nothing to write.
    if (mReadOnly || (table.state() == DataSetState::Browse && table.recNo() < 0))
        return;
    table.Edit();
    try {
        writeReconnecting([&table] { table.Post(); });
    } catch (const ERecordGone& e) {
        // Dropped, the move goes on; kept, it stops without saying so again.
        if (!offerToDropEdit(e))
            throw EActionStopped();
    }
}

void MainWindow::showHistory()
{
    SkeletonTable& table = *mTable;
    if (!table.isActive() || table.recNo() < 0)
        return;
    const int id = table.value("SKELETON_ID").toInt();
    const std::vector<HistoryEntry> entries = table.history(id);
    auto* dialog = new QDialog(this);
    dialog->setObjectName("historyDialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QString name = table.displayText("SKELETON_NAME");
    dialog->setWindowTitle(name.isEmpty()
                               ? QStringLiteral("History of id %1").arg(id)
                               : QStringLiteral("History of %1 (id %2)").arg(name).arg(id));
    auto* list = new QTableWidget(int(entries.size()), 4, dialog);
    list->setObjectName("historyTable");
    list->setHorizontalHeaderLabels({"Time (UTC)", "Who", "Event", "What"});
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->verticalHeader()->hide();
    list->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < int(entries.size()); ++row) {
        const HistoryEntry& e = entries[size_t(row)];
        const QStringList cells = {e.time.left(19).replace(QLatin1Char('T'), QLatin1Char(' ')),
                                   e.who + QStringLiteral(" @ ") + e.host, e.event, e.summary()};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setToolTip(c == 3 ? cells[c] : e.program);
            list->setItem(row, c, item);
        }
    }
    list->resizeColumnsToContents();
    list->horizontalHeader()->setStretchLastSection(true);
    auto* close = new QPushButton("&Close", dialog);
    close->setObjectName("historyCloseButton");
    connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(list);
    layout->addWidget(close, 0, Qt::AlignRight);
    dialog->resize(860, 360);
    dialog->show();
}

void MainWindow::signOffRecord()
{
    SkeletonTable& table = *mTable;
    if (mReadOnly || !table.isActive() || table.recordCount() == 0 ||
        table.state() == DataSetState::Insert)
        return;
    // The report is of the record as stored: its edit is saved first.
    if (table.state() == DataSetState::Edit)
        writeReconnecting([&table] { table.Post(); });
    const QString question =
        QStringLiteral("Sign off the skeleton \"%1\" (id %2) as %3 with its case report, "
                       "written now?")
            .arg(table.displayText("SKELETON_NAME"), table.displayText("SKELETON_ID"),
                 table.author().who);
    if (UserMessages::ask(this, question, {"&Sign Off", "Cancel"}, 1) != 0)
        return;
    issueReport(true);
}

void MainWindow::updateSignOffNote()
{
    QString note;
    bool changed = false;
    const SkeletonTable& table = *mTable;
    if (table.isActive() && table.recNo() >= 0 && table.state() != DataSetState::Insert) {
        try {
            const RecordHistory::SignOff s =
                RecordHistory::signOffOf(table.history(table.value("SKELETON_ID").toInt()));
            changed = s.changedSince;
            if (changed)
                note = s.changedNote();
            else if (s.signedOff)
                note = QStringLiteral("signed off on %1 by %2").arg(s.time.left(10), s.who);
        } catch (const std::exception&) {
            // A history that cannot be read now says nothing; the next move tries again.
        }
    }
    QPalette palette = mSignOffNote->palette();
    palette.setColor(QPalette::WindowText, changed ? Qt::red : QColor(0x20, 0x60, 0x20));
    mSignOffNote->setPalette(palette);
    mSignOffNote->setText(note);
}

void MainWindow::tableAfterScroll()
{
    // Another record is current: the curves of the one left are not its own.
    if (!mTable->isActive() || mTable->recNo() < 0 ||
        mTable->value("SKELETON_ID").toInt() != mPlottedId)
        clearPlot();
    resetChoices();
    updateSignOffNote();
}

void MainWindow::resetChoices()
{
    const SkeletonTable& table = *mTable;
    if (!table.isActive())
        return;
    setChoiceText(mSexBox, table.displayText("SEX"));
    setChoiceText(mRaceBox, table.displayText("RACE"));
    setChoiceText(mHazardBox, table.displayText("HAZARDFUNC"));
}

void MainWindow::previousPage()
{
    const int n = mPages->count();
    mPages->setCurrentIndex((mPages->currentIndex() + n - 1) % n);
}

void MainWindow::nextPage()
{
    const int n = mPages->count();
    mPages->setCurrentIndex((mPages->currentIndex() + 1) % n);
}

void MainWindow::setAllArchaeological()
{
    SkeletonTable& table = *mTable;
    while (!table.eof()) {
        table.Edit();
        table.setText("HAZARDFUNC", "archeological");
        table.Post();
        table.next();
    }
}

void MainWindow::deleteSkeleton()
{
    if (mReadOnly || !mTable->isActive() || mTable->recordCount() == 0)
        return;
    const QString question =
        QStringLiteral("Delete the skeleton \"%1\" (id %2) with its scores and results? "
                       "This cannot be undone.")
            .arg(mTable->displayText("SKELETON_NAME"), mTable->displayText("SKELETON_ID"));
    // Enter keeps the record: deleting is chosen, never fallen into.
    if (UserMessages::ask(this, question, {"&Delete", "Cancel"}, 1) != 0)
        return;
    mTable->remove();
}

} // namespace vetra

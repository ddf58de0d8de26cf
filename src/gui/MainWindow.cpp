#include "MainWindow.h"

#include "ColorButton.h"
#include "DBControls.h"
#include "DBVetra.h"
#include "DataSource.h"
#include "MathCtrl.h"
#include "ProgramFiles.h"
#include "SkeletonTable.h"
#include "TAParametre.h"
#include "TransitionsAnalyse.h"
#include "UserMessages.h"
#include "VetraVersion.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>

namespace vetra {

namespace
{

// e^(-1.9208): the likelihood ratio at the 95 % limits.
constexpr long double LevelFactor = 0.146489723L;

void PlotCurve(TMathCurve* curve, const TTACurve& xSource, const TTACurve& ySource)
{
    curve->Reset();
    for (int i = 0; i < CurvePointCount; ++i)
        curve->AddPoint(xSource[i].Age, ySource[i].Lik);
}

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

const RequiredChoice RequiredChoices[] = {
    {"Sex", "Sex", "\"Female\" or \"Male\""},
    {"Race", "Race", "\"White\", \"Black\" or \"Unknown\""},
    {"HazardFunc", "Hazard", "\"Archeological\" or \"Forensic\""},
};

} // namespace

MainWindow::MainWindow(const QString& programDir, QWidget* parent)
    : QWidget(parent), mProgramFolder(programDir)
{
    // Arial and MS Sans Serif are the window's fonts; Liberation Sans has their metrics.
    QFont::insertSubstitution("Arial", "Liberation Sans");
    QFont::insertSubstitution("MS Sans Serif", "Liberation Sans");
    setObjectName("mainWindow");
    setWindowTitle(QStringLiteral("VETRA Age estimation ") + VetraVersion);
    QFont font("Arial");
    font.setPixelSize(13);
    setFont(font);
    resize(1000, 810);

    createDataAccess();
    createDisclaimerPanel();
    createPages();
    createBottomBar();
    createCurves();

    // Key preview: the window sees every key before the focused control.
    qApp->installEventFilter(this);
    showFirstPage();
}

MainWindow::~MainWindow()
{
    qApp->removeEventFilter(this);
    // The controls go after the members; the data source detaches their links first.
    mTable->BeforeScroll = nullptr;
    mTable->AfterScroll = nullptr;
}

// ---- Start-up and closing ---------------------------------------------------

void MainWindow::showFirstPage()
{
    mPages->setCurrentWidget(mDatabasePage);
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
    mTable->setConnectPath(mDataDir);
    handle([this, files] {
        files.makeDataFolder();
        mTable->open();
        mTable->edit();
    });
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    closeDatabase();
    event->accept();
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
    layOutGraphPage();
    mFindEdit->setFocus();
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
    if (alt && (key == Qt::Key_Up || key == Qt::Key_Down)) {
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

void MainWindow::drawCurves(const TTransisionsAnalyseDataSet* dataSet)
{
    mPlot->Clear();
    mPlot->repaint();
    mShownCurves = ShownCurves();
    if (!dataSet) {
        UserMessages::showConfirmation(this, "No data to analyze.");
        return;
    }
    // Nothing reaches the screen before this handler returns, so the curves go into
    // the plot's picture only and the control shows them at its next paint: the
    // same image, without a screen update for each of the 1900 segments.
    const TMathGridOptions options = mPlot->Options();
    mPlot->SetOptions(options | mgMemoryDraw);
    mLevelCurve->Reset();
    mAllLevelCurve->Reset();
    mCorrectedLevelCurve->Reset();
    mLevelCurve->AddPoint(MinAge, LevelFactor);
    mLevelCurve->AddPoint(MaxAge, LevelFactor);
    mAllLevelCurve->AddPoint(MinAge, LevelFactor * dataSet->ML);
    mAllLevelCurve->AddPoint(MaxAge, LevelFactor * dataSet->ML);
    mCorrectedLevelCurve->AddPoint(MinAge, LevelFactor * dataSet->Hazard_ML);
    mCorrectedLevelCurve->AddPoint(MaxAge, LevelFactor * dataSet->Hazard_ML);
    for (const TTAComplex& complex : dataSet->Complexes) {
        if (complex.Complexname == "PUBIS")
            PlotCurve(mPubisCurve, complex.Curve, complex.Curve);
        else if (complex.Complexname == "AURICULAR")
            PlotCurve(mAuricularCurve, complex.Curve, complex.Curve);
        else if (complex.Complexname == "SUTURES")
            PlotCurve(mSuturesCurve, complex.Curve, complex.Curve);
    }
    PlotCurve(mAllCurve, dataSet->Curve, dataSet->Curve);
    PlotCurve(mCorrectedCurve, dataSet->Curve, dataSet->HazardCurve);
    mPlot->SetOptions(options);
    mShownCurves = ShownCurves::fromDataSet(dataSet);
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
    const QString file = UserMessages::askSaveFileName(this);
    if (!file.isEmpty())
        mShownCurves.writeCsv(file);
}

void MainWindow::showPointerPosition(const QPoint& pos)
{
    long double x = 0;
    long double y = 0;
    mPlot->PixelToValue(pos, x, y);
    mPositionReadOut->setText(
        QString::asprintf("X= %1.2f : Y= %1.2f", static_cast<double>(x), static_cast<double>(y)));
}

// ---- Calculation driver -------------------------------------------------------

void MainWindow::calculate()
{
    SkeletonTable& table = *mTable;
    // An empty characteristic would only fail as an unreadable text deep in the
    // engine; say which one it is and what to choose.
    std::string characteristics[3];
    for (int i = 0; i < 3; ++i) {
        const RequiredChoice& c = RequiredChoices[i];
        if (table.FieldIsNull(c.field))
            throw std::runtime_error(
                QStringLiteral("%1 is empty for this skeleton. Choose %2 in the %1 list of "
                               "\"Database form\" or the %1 box of \"Graph\", then calculate "
                               "again.")
                    .arg(c.caption, c.choices)
                    .toStdString());
        characteristics[i] = table.FieldAsText(c.field);
    }
    const int id = table.FieldAsInteger("SKELETON_ID");
    TAnalyseDataSetPtr dataSet =
        NewAnalyseDataSet(id, table, mParameterFilePath.toStdString(), characteristics[0],
                          characteristics[1], "logit", characteristics[2]);
    Analyse(dataSet.get());
    StoreResults(table.FieldAsInteger("SKELETON_ID"), table, dataSet.get());
    drawCurves(dataSet.get());
    WriteAnalyseTree(dataSet.get(), (mDataDir + "TATree.txt").toStdString());
    FreeAnalyseDataSet(dataSet);
}

void MainWindow::calculateClick()
{
    mPages->setCurrentWidget(mGraphPage);
    calculate();
}

void MainWindow::navigatorClick()
{
    calculate();
}

void MainWindow::writeChoice(QComboBox* box, const QString& field)
{
    mTable->edit();
    mTable->setText(field, box->currentText());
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

void MainWindow::checkChoiceOnExit(QComboBox* box)
{
    if (box->findText(box->currentText(), Qt::MatchFixedString) >= 0)
        return;
    UserMessages::beep();
    setChoiceText(box, QString());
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
    mPlot->SetSizeY(static_cast<long double>(value) / mZoomSpin->maximum());
    calculate();
}

void MainWindow::toggleLogY()
{
    if (mPlot->LogScaleY()) {
        mPlot->SetLogScaleY(false);
    } else {
        mPlot->SetMinY(1e-7L);
        mPlot->SetLogScaleY(true);
    }
    calculate();
}

void MainWindow::calculateAll()
{
    SkeletonTable& table = *mTable;
    const int count = table.recordCount();
    QProgressDialog progress(this);
    progress.setObjectName("calcAllProgress");
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setRange(0, count);
    progress.setCancelButtonText("&Cancel");
    while (!table.eof()) {
        progress.setLabelText(QStringLiteral("Record %1 of %2").arg(table.recNo() + 1).arg(count));
        progress.setValue(table.recNo());
        if (progress.wasCanceled())
            break;
        calculate();
        table.next();
    }
}

// ---- Database page ------------------------------------------------------------

void MainWindow::findTextChange(const QString& text)
{
    mTable->locateNamePrefix(text);
}

void MainWindow::newSkeleton()
{
    mPages->setCurrentWidget(mDatabasePage);
    mTable->insert();
    mNameEdit->setFocus();
}

void MainWindow::sexListExit()
{
    setChoiceText(mSexBox, mTable->displayText("SEX"));
}
void MainWindow::raceListExit()
{
    setChoiceText(mRaceBox, mTable->displayText("RACE"));
}
void MainWindow::hazardListExit()
{
    setChoiceText(mHazardBox, mTable->displayText("HAZARDFUNC"));
}

void MainWindow::tableBeforeScroll()
{
    SkeletonTable& table = *mTable;
    // No current record yet (the first insertion into an empty table): nothing to write.
    if (table.state() == DataSetState::Browse && table.recNo() < 0)
        return;
    table.edit();
    table.post();
}

void MainWindow::tableAfterScroll()
{
    resetChoices();
}

void MainWindow::resetChoices()
{
    const SkeletonTable& table = *mTable;
    if (!table.isActive())
        return;
    setChoiceText(mSexBox, table.displayText("SEX"));
    setChoiceText(mRaceBox, table.displayText("RACE"));
    setChoiceText(mHazardBox, table.displayText("HAZARDFUNC"));
    if (mHazardBox->currentText().isEmpty())
        setChoiceText(mHazardBox, mHazardBox->itemText(0));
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
        table.edit();
        table.setText("HAZARDFUNC", "archeological");
        table.post();
        table.next();
    }
}

} // namespace vetra

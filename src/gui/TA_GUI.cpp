/*
 * Runs the main window from the disclaimer to the database and graph pages and drives the
 * calculation. The skeleton table's current record is the shared state: controls and shortcuts
 * edit it or move it, and many then call Calculate(), which reads that record, runs the engine,
 * stores the results and redraws the plot. The table is opened when the window is first shown, so
 * nothing can be calculated before that. Key handling and table opening run inside handle(), which
 * turns exceptions into message boxes.
 */
#include "TA_GUI.h"

#include "ColorButton.h"
#include "DBControls.h"
#include "DBVetra.h"
#include "DataSource.h"
#include "MathCtrl.h"
#include "SkeletonTable.h"
#include "StoreErrors.h"
#include "TAParametre.h"
#include "TransitionsAnalyse.h"
#include "UserMessages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>

namespace
{

// e^(-1.9208): the likelihood ratio at the 95 % limits.
constexpr long double LevelFactor = 0.146489723L;

// Ages and likelihoods come from separate arrays so that the hazard-corrected values can be
// plotted against the ages of the combined curve. Both must hold CurvePointCount entries.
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
    // The name of the table field; caption is the name the user sees, as in "HazardFunc" and
    // "Hazard".
    const char* field;
    const char* caption;
    const char* choices;
};

// Calculate() picks the values by position: 0 is sex, 1 is race, 2 is the hazard. Reordering the
// rows would hand the engine the wrong arguments.
const RequiredChoice RequiredChoices[] = {
    {"Sex", "Sex", "\"Female\" or \"Male\""},
    {"Race", "Race", "\"White\", \"Black\" or \"Unknown\""},
    {"HazardFunc", "Hazard", "\"Archeological\" or \"Forensic\""},
};

} // namespace

TTAForm2::TTAForm2(const QString& programDir, QWidget* parent)
    : QWidget(parent), FProgramFolder(programDir)
{
    // Arial and MS Sans Serif are the window's fonts; Liberation Sans has their metrics.
    QFont::insertSubstitution("Arial", "Liberation Sans");
    QFont::insertSubstitution("MS Sans Serif", "Liberation Sans");
    setObjectName("TAForm2");
    setWindowTitle("VETRA Age estimation 2.0.056");
    QFont font("Arial");
    font.setPixelSize(13);
    setFont(font);
    resize(1000, 810);

    // The event filter and FormCreate() use the controls, so both come after these building steps.
    createDataAccess();
    createLicensePanel();
    createPageControl();
    createBottomBar();
    createCurves();

    // Key preview: the window sees every key before the focused control.
    qApp->installEventFilter(this);
    FormCreate();
}

TTAForm2::~TTAForm2()
{
    // Removed first, so that no event sent during teardown reaches eventFilter(), which reads
    // members of the window.
    qApp->removeEventFilter(this);
    // The controls go after the members; the data source detaches their links first.
    TableSkeleton2->BeforeScroll = nullptr;
    // Both scroll callbacks lead back into this window, so they are cleared before the table
    // member is destroyed.
    TableSkeleton2->AfterScroll = nullptr;
}

// ---- Start-up and closing ---------------------------------------------------

void TTAForm2::FormCreate()
{
    PageControl1->setCurrentWidget(TabSheet2);
}

void TTAForm2::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window can be shown again after being hidden; the flag keeps centring and opening the
    // table to the first time.
    if (FShown)
        return;
    FShown = true;
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    OKBtn->setFocus();
    FormShow();
}

void TTAForm2::FormShow()
{
    const QString folder =
        FProgramFolder.isEmpty() ? QCoreApplication::applicationDirPath() : FProgramFolder;
    // The trailing slash lets file names be appended directly: "/opt/app" gives
    // "/opt/app/Parameters.dat".
    ProgramDir = QDir(folder).absolutePath() + '/';
    ParameterFilePath = ProgramDir + "Parameters.dat";
    if (FDatabase.isEmpty())
        TableSkeleton2->setConnectPath(ProgramDir);
    else
        TableSkeleton2->setDatabase(FDatabase);
    // If opening fails, the error is shown and edit() is skipped, but the window stays open.
    handle([this] {
        openTable();
        TableSkeleton2->edit();
    });
}

void TTAForm2::setDatabase(const QString& fileOrUrl)
{
    // Only stored here. FormShow() reads it once, so a call after the first show changes the
    // caption but not the open table.
    FDatabase = fileOrUrl;
    // The address never holds a password: the table refuses one there.
    setWindowTitle(fileOrUrl.isEmpty()
                       ? QStringLiteral("VETRA Age estimation 2.0.056")
                       : QStringLiteral("VETRA Age estimation 2.0.056 - %1").arg(fileOrUrl));
}

void TTAForm2::openTable()
{
    constexpr int PasswordAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        try {
            TableSkeleton2->open();
            return;
        } catch (const EPasswordRequired&) {
            // The first attempt uses whatever password the table already has. Failures 1, 2 and 3
            // each bring up the prompt; the fourth passes the error on, so the user gets three
            // tries.
            if (attempt > PasswordAttempts)
                throw;
            bool ok = false;
            const QString password = QInputDialog::getText(
                this, QStringLiteral("Age estimation"),
                QStringLiteral("Password for %1:").arg(TableSkeleton2->databaseName()),
                QLineEdit::Password, QString(), &ok);
            // Cancelling the prompt rethrows the password error, which handle() then shows.
            if (!ok)
                throw;
            // Kept by the table in memory only, for this session.
            TableSkeleton2->setPassword(password);
        }
    }
}

void TTAForm2::closeEvent(QCloseEvent* event)
{
    FormCloseQuery();
    event->accept();
}

void TTAForm2::FormCloseQuery()
{
    try {
        // Any exception is swallowed here, so closeEvent() goes on to accept the event.
        TableSkeleton2->close();
    } catch (...) {
        // Closing never fails the program's end.
    }
}

void TTAForm2::OKBtnClick()
{
    // Hiding this panel also switches FormKeyDown() from the disclaimer's keys to record
    // navigation, because it tests the panel's visibility.
    LicensePanel->hide();
    PageControl1->show();
    Panel11->show();
    layOutGraphPage();
    Edit1->setFocus();
}

void TTAForm2::CancelBtnClick()
{
    close();
}

void TTAForm2::BitBtnExitClick()
{
    close();
}

void TTAForm2::handle(const std::function<void()>& body)
{
    // Catches are tried in order, so the version error must stay ahead of the general one.
    // Exceptions not derived from std::exception are not caught by the general handler.
    try {
        body();
    } catch (const EWrongParameterVersion& e) {
        UserMessages::showError(this, QString::fromStdString(e.what()));
        // Set before closing, so that exitCode() already gives 1 while the window shuts down.
        FExitCode = 1;
        close();
        QCoreApplication::exit(1);
    } catch (const std::exception& e) {
        UserMessages::showError(this, QString::fromUtf8(e.what()));
    }
}

bool TTAForm2::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sits on the application and sees events of every widget, so each case is narrowed
    // down by its target. Returning false lets the plot area handle its own resize too.
    if (watched == FPlotArea && event->type() == QEvent::Resize) {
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
    // With no focused control in this window, the window itself counts as the first receiver.
    if (!first || first->window() != this)
        first = this;
    if (widget != first)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Stays false when the handler throws, so after the error box the key still goes to the
    // control.
    bool swallow = false;
    handle([&] { swallow = FormKeyDown(widget, key->key(), key->modifiers()); });
    return swallow;
}

bool TTAForm2::FormKeyDown(QWidget* target, int key, Qt::KeyboardModifiers shift)
{
    // While the disclaimer is visible every path returns from this block, so the record shortcuts
    // below cannot run.
    if (LicensePanel->isVisible()) {
        if (key == Qt::Key_Escape) {
            CancelBtn->click();
            return true;
        }
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && target != RichEdit1) {
            // Enter presses the focused button, else the default one.
            auto* focused = qobject_cast<QPushButton*>(target);
            (focused ? focused : OKBtn)->click();
            return true;
        }
        return false;
    }

    const bool alt = shift.testFlag(Qt::AltModifier);
    const bool ctrl = shift.testFlag(Qt::ControlModifier);
    // Alt with Up or Down moves one record, and Ctrl in addition jumps to the first or last. The
    // new record is calculated at once; the key itself is not swallowed.
    if (alt && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        if (ctrl && key == Qt::Key_Up)
            TableSkeleton2->first();
        else if (ctrl)
            TableSkeleton2->last();
        else if (key == Qt::Key_Up)
            TableSkeleton2->prior();
        else
            TableSkeleton2->next();
        Calculate();
    }

    // Enter moves on to the next control from a range editor only; elsewhere it keeps its normal
    // effect.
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

void TTAForm2::DrawCurves(const TTransisionsAnalyseDataSet* dataSet)
{
    MathGrid1->Clear();
    MathGrid1->repaint();
    // Emptied before the null check, so "Save Data" cannot write the previous skeleton's curves
    // when there is nothing to draw.
    FShownCurves = ShownCurves();
    if (!dataSet) {
        UserMessages::showConfirmation(this, "No data to analyze.");
        return;
    }
    // Nothing reaches the screen before this handler returns, so the curves go into
    // the plot's picture only and the control shows them at its next paint: the
    // same image, without a screen update for each of the 1900 segments.
    const TMathGridOptions options = MathGrid1->Options();
    MathGrid1->SetOptions(options | mgMemoryDraw);
    MathCurve95->Reset();
    MathCurveAll95->Reset();
    MathCurveAllCor95->Reset();
    // This line uses the bare factor, while the next two scale it by the maximum of their own
    // curve: with an ML of 0.02 the limit lies at about 0.00293.
    MathCurve95->AddPoint(MinAge, LevelFactor);
    MathCurve95->AddPoint(MaxAge, LevelFactor);
    MathCurveAll95->AddPoint(MinAge, LevelFactor * dataSet->ML);
    MathCurveAll95->AddPoint(MaxAge, LevelFactor * dataSet->ML);
    MathCurveAllCor95->AddPoint(MinAge, LevelFactor * dataSet->Hazard_ML);
    MathCurveAllCor95->AddPoint(MaxAge, LevelFactor * dataSet->Hazard_ML);
    for (const TTAComplex& complex : dataSet->Complexes) {
        if (complex.Complexname == "PUBIS")
            PlotCurve(MathCurvePub, complex.Curve, complex.Curve);
        else if (complex.Complexname == "AURICULAR")
            PlotCurve(MathCurveAur, complex.Curve, complex.Curve);
        else if (complex.Complexname == "SUTURES")
            PlotCurve(MathCurveCra, complex.Curve, complex.Curve);
    }
    PlotCurve(MathCurveAll, dataSet->Curve, dataSet->Curve);
    // The corrected curve takes its ages from Curve, as ShownCurves::fromDataSet() does, so plot
    // and saved file agree.
    PlotCurve(MathCurveAllCor, dataSet->Curve, dataSet->HazardCurve);
    // ButtonShowGridClick() compares the options for equality, so a leftover mgMemoryDraw would
    // make it misjudge whether the grid is on.
    MathGrid1->SetOptions(options);
    FShownCurves = ShownCurves::fromDataSet(dataSet);
}

void TTAForm2::ButtonShowGridClick()
{
    // Only this exact combination turns the grid off; any other set of options is replaced by
    // border and grid.
    if (MathGrid1->Options() == (mgBorder | mgWeb))
        MathGrid1->SetOptions(mgBorder);
    else
        MathGrid1->SetOptions(mgBorder | mgWeb);
}

void TTAForm2::ButtonCopyGraphClick()
{
    MathGrid1->CopyToClipboard(true);
}

void TTAForm2::ButtonCopyDataClick()
{
    // Saves the copy taken at the last drawing, without recalculating. An empty file name writes
    // nothing.
    if (FShownCurves.isEmpty()) {
        UserMessages::showConfirmation(this, "No curves are shown. Calculate a skeleton first.");
        return;
    }
    const QString file = UserMessages::askSaveFileName(this);
    if (!file.isEmpty())
        FShownCurves.writeCsv(file);
}

void TTAForm2::MathGrid1MouseMove(const QPoint& pos)
{
    long double x = 0;
    long double y = 0;
    MathGrid1->PixelToValue(pos, x, y);
    // The values arrive as long double, but "%f" without a length modifier expects a double, hence
    // the casts.
    LabelPos->setText(
        QString::asprintf("X= %1.2f : Y= %1.2f", static_cast<double>(x), static_cast<double>(y)));
}

// ---- Calculation driver -------------------------------------------------------

void TTAForm2::Calculate()
{
    // Works on the current record from start to end. There is no catch here: an exception skips
    // the remaining steps, so if storing the results fails, the new curves are not drawn.
    SkeletonTable& table = *TableSkeleton2;
    // An empty characteristic would only fail as an unreadable text deep in the
    // engine; say which one it is and what to choose.
    std::string characteristics[3];
    for (int i = 0; i < 3; ++i) {
        const RequiredChoice& c = RequiredChoices[i];
        // Checked before the data set is created, so a missing choice leaves the stored results
        // and the plot untouched.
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
        NewAnalyseDataSet(id, table, ParameterFilePath.toStdString(), characteristics[0],
                          characteristics[1], "logit", characteristics[2]);
    Analyse(dataSet.get());
    StoreResults(table.FieldAsInteger("SKELETON_ID"), table, dataSet.get());
    DrawCurves(dataSet.get());
    WriteAnalyseTree(dataSet.get(), (ProgramDir + "TATree.txt").toStdString());
    // The data set can go now because DrawCurves() has put its own copy of the curves into
    // FShownCurves.
    FreeAnalyseDataSet(dataSet);
}

void TTAForm2::BitBtnCalculateClick()
{
    PageControl1->setCurrentWidget(TabSheet3);
    Calculate();
}

void TTAForm2::DBNavigator1Click()
{
    Calculate();
}

void TTAForm2::writeChoice(QComboBox* box, const QString& field)
{
    // Calculate() reads the table and not the box, so the choice has to be written to the record
    // first.
    TableSkeleton2->edit();
    TableSkeleton2->setText(field, box->currentText());
    Calculate();
}

void TTAForm2::ComboBoxSexChange()
{
    writeChoice(ComboBoxSex, "Sex");
}
void TTAForm2::ComboBoxRaceChange()
{
    writeChoice(ComboBoxRace, "Race");
}
void TTAForm2::ComboBoxHazardChange()
{
    writeChoice(ComboBoxHazard, "HazardFunc");
}

void TTAForm2::checkChoiceOnExit(QComboBox* box)
{
    // MatchFixedString ignores case, so "white" passes for a list entry "White". Other text is
    // cleared from the box with its signals blocked, which leaves the record as it is.
    if (box->findText(box->currentText(), Qt::MatchFixedString) >= 0)
        return;
    UserMessages::beep();
    setChoiceText(box, QString());
}

void TTAForm2::ComboBoxRaceExit()
{
    checkChoiceOnExit(ComboBoxRace);
}
void TTAForm2::ComboBoxHazardExit()
{
    checkChoiceOnExit(ComboBoxHazard);
}

void TTAForm2::SpinEditZoomChange(int value)
{
    // The step grows with the zoom and the tests run from high to low, so the first match wins:
    // 150 gives steps of 50, 149 steps of 10. Below 1 the step stays as it was.
    if (value >= 300)
        SpinEditZoom->setSingleStep(100);
    else if (value >= 150)
        SpinEditZoom->setSingleStep(50);
    else if (value >= 50)
        SpinEditZoom->setSingleStep(10);
    else if (value >= 20)
        SpinEditZoom->setSingleStep(5);
    else if (value >= 10)
        SpinEditZoom->setSingleStep(2);
    else if (value >= 1)
        SpinEditZoom->setSingleStep(1);
    // The zoom is passed on as a fraction of the box's maximum, so the highest setting gives 1.
    MathGrid1->SetSizeY(static_cast<long double>(value) / SpinEditZoom->maximum());
    Calculate();
}

void TTAForm2::ColorBtn1Click()
{
    if (MathGrid1->LogScaleY()) {
        MathGrid1->SetLogScaleY(false);
    } else {
        // Zero has no logarithm, so the axis gets a positive lower limit before the scale is
        // switched.
        MathGrid1->SetMinY(1e-7L);
        MathGrid1->SetLogScaleY(true);
    }
    Calculate();
}

void TTAForm2::ButtonCalcAllDBClick()
{
    SkeletonTable& table = *TableSkeleton2;
    const int count = table.recordCount();
    QProgressDialog progress(this);
    progress.setObjectName("ProgressCalcAllDB");
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setRange(0, count);
    progress.setCancelButtonText("&Cancel");
    while (!table.eof()) {
        // recNo() counts from 0, so the label adds 1: the first of 12 records reads "Record 1 of
        // 12".
        progress.setLabelText(QStringLiteral("Record %1 of %2").arg(table.recNo() + 1).arg(count));
        progress.setValue(table.recNo());
        // Tested before the calculation, so cancelling leaves the current record uncalculated;
        // results stored for earlier ones remain.
        if (progress.wasCanceled())
            break;
        Calculate();
        table.next();
    }
}

// ---- Database page ------------------------------------------------------------

void TTAForm2::Edit1Change(const QString& text)
{
    TableSkeleton2->locateNamePrefix(text);
}

void TTAForm2::BitBtnNewRecordClick()
{
    PageControl1->setCurrentWidget(TabSheet2);
    TableSkeleton2->insert();
    DBEdit4->setFocus();
}

void TTAForm2::DBListBoxSexExit()
{
    // Leaving a list on the database page copies the table's text to its counterpart on the graph
    // page, without starting a calculation.
    setChoiceText(ComboBoxSex, TableSkeleton2->displayText("SEX"));
}
void TTAForm2::DBListBox2Exit()
{
    setChoiceText(ComboBoxRace, TableSkeleton2->displayText("RACE"));
}
void TTAForm2::DBListBox3Exit()
{
    setChoiceText(ComboBoxHazard, TableSkeleton2->displayText("HAZARDFUNC"));
}

void TTAForm2::TableSkeleton2BeforeScroll()
{
    SkeletonTable& table = *TableSkeleton2;
    // No current record yet (the first insertion into an empty table): nothing to write.
    if (table.state() == DataSetState::Browse && table.recNo() < 0)
        return;
    table.edit();
    table.post();
}

void TTAForm2::TableSkeleton2AfterScroll()
{
    ButtonResetClick();
}

void TTAForm2::ButtonResetClick()
{
    const SkeletonTable& table = *TableSkeleton2;
    // An inactive table has no record to read, so the boxes keep their text.
    if (!table.isActive())
        return;
    setChoiceText(ComboBoxSex, table.displayText("SEX"));
    setChoiceText(ComboBoxRace, table.displayText("RACE"));
    setChoiceText(ComboBoxHazard, table.displayText("HAZARDFUNC"));
    // An empty hazard shows the first list entry, but in the box only. The record's field stays
    // empty, and that field is what Calculate() checks.
    if (ComboBoxHazard->currentText().isEmpty())
        setChoiceText(ComboBoxHazard, ComboBoxHazard->itemText(0));
}

void TTAForm2::BitBtnBackClick()
{
    const int n = PageControl1->count();
    // Adding n before subtracting 1 keeps the dividend from going negative: with two pages, going
    // back from page 0 gives (0 + 2 - 1) % 2 = 1, the last page.
    PageControl1->setCurrentIndex((PageControl1->currentIndex() + n - 1) % n);
}

void TTAForm2::BitBtnNextClick()
{
    const int n = PageControl1->count();
    PageControl1->setCurrentIndex((PageControl1->currentIndex() + 1) % n);
}

void TTAForm2::Button1Click()
{
    SkeletonTable& table = *TableSkeleton2;
    // Walks from the current record to the end and replaces whatever hazard each one had. Each
    // change is posted before moving on, and Calculate() is not called, so stored results are not
    // renewed here.
    while (!table.eof()) {
        table.edit();
        table.setText("HAZARDFUNC", "archeological");
        table.post();
        table.next();
    }
}

#pragma once
// The main window: disclaimer, the pages "Database form" and "Graph", the bottom
// bar, and the calculation that most of its controls end in.

#include "ShownCurves.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTextEdit;

namespace vetra
{

class DataSource;
class FieldDataLink;
class SkeletonTable;
class TColorBtn;
class TDBDoubleIntEdit;
class TDBEdit;
class TDBGrid;
class TDBListBox;
class TDBNavigator;
class TDBText;
class TMathGrid;
struct RecordScores;
struct StoredResults;
struct TParameterSource;
struct TTransitionsAnalyseDataSet;

class MainWindow : public QWidget
{
    Q_OBJECT

public:
    // programDir: the folder of the program's files; empty means the folder of
    // the executable (tests give a temporary one).
    explicit MainWindow(const QString& programDir = QString(), QWidget* parent = nullptr);
    ~MainWindow() override;

    // Set when the window is first shown (ProgramFiles): the program's folder, the
    // folder of the database and the report (the program's when it can be written,
    // else the user's data folder), each with a trailing separator, and the
    // parameter file found.
    QString programDir() const { return mProgramDir; }
    QString dataDir() const { return mDataDir; }
    QString parameterFilePath() const { return mParameterFilePath; }

    SkeletonTable* table() const { return mTable.get(); }
    // Before the window is shown: a database file or a postgresql:// URL
    // instead of TAData.db in the data folder; the caption names it.
    void setDatabase(const QString& fileOrUrl);
    // 1 after a parameter file of the wrong version ended the program, else 0.
    int exitCode() const { return mExitCode; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Building (MainWindowLayout.cpp)
    void createDataAccess();
    void createDisclaimerPanel();
    void createPages();
    void createBottomBar();
    void createStatusLine();
    void createDatabasePage(QWidget* page);
    void createEditorGroup(QWidget* page, int groupIndex, int x, int y, int width);
    void createGraphPage(QWidget* page);
    void createResultsPanel(QWidget* parent);
    void createChoicePanel(QWidget* parent);
    void layOutGraphPage();
    void setMinimumToContents();
    void placeLegend();

    // Start-up and closing
    void showFirstPage();
    void openDatabase();
    void closeDatabase();
    void acceptDisclaimer();
    void declineDisclaimer();
    void exitClick();
    // Saves the current record as a move would; false (after saying why) when it
    // cannot be saved and the window must stay open.
    bool saveBeforeClosing();
    // Drops the current record's edit (Esc, Cancel Edit): the record is shown as stored.
    void dropEdit();
    // The record being edited is gone from the database, so the edit can never be
    // saved: says so and offers to drop it; true when dropped.
    bool offerToDropEdit(const std::exception& gone);
    // The database cannot be written: the form takes no input and nothing is calculated.
    void setReadOnly();
    void updateStatusLine();
    void showAbout();
    bool handleKey(QWidget* target, int key, Qt::KeyboardModifiers shift);

    // Graph page
    void drawCurves(const TTransitionsAnalyseDataSet* dataSet);
    // Empties the plot: what it shows always belongs to the current record.
    void clearPlot();
    void toggleGrid();
    void copyGraph();
    void saveData();
    void saveGraph();
    void saveReport();
    // Writes the current record's case report to a file the user names and
    // records it in the record's history; with signOff, signed off by the user.
    void issueReport(bool signOff);
    // Save Graph and Report need an analysis shown.
    void updateGraphActions();
    // "<name>-<id>.<extension>" for the current record, fit for a file name.
    QString offeredFileName(const QString& extension) const;
    void showPointerPosition(const QPoint& pos);

    // Calculation driver
    void calculate();
    // Calculates the current record; false when it has no data (results cleared).
    // Without notes, "No data to analyze." and the traits not used are said in boxes;
    // with notes, they are added there instead. Failures throw.
    bool calculateRecord(QStringList* notes);
    void calculateClick();
    void navigatorClick();
    void sexBoxChange();
    void raceBoxChange();
    void hazardBoxChange();
    void sexBoxExit();
    void raceBoxExit();
    void hazardBoxExit();
    void zoomChange(int value);
    void toggleLogY();
    void calculateAll();
    // After Calc All DB: the report of the last record analysed, and the plot of
    // the current record when it shows what the record has stored. The failure
    // of the report, if any.
    QString showAfterCalcAll(int lastAnalysed, const RecordScores& lastValues,
                             const TParameterSource& parameters);
    // Whether the current record holds these results.
    bool isStored(const StoredResults& results) const;
    void writeChoice(QComboBox* box, const QString& field);
    // The box shows the record's value of the field whenever it changes, whoever changed it.
    void bindChoice(QComboBox* box, const QString& field);
    void checkChoiceOnExit(QComboBox* box);

    // Database page
    void findTextChange(const QString& text);
    void newSkeleton();
    void tableBeforeScroll();
    void tableAfterScroll();
    void resetChoices();
    void previousPage();
    void nextPage();
    void setAllArchaeological();
    void deleteSkeleton();
    // The current record's history in a window of its own.
    void showHistory();
    void signOffRecord();
    // "changed after sign-off on <date> by <who>" on a record signed off and
    // changed since; when signed off and unchanged, the sign-off.
    void updateSignOffNote();

    // Runs a handler: an error is shown in the standard error box; a parameter
    // file of the wrong version also ends the program with exit code 1.
    void handle(const std::function<void()>& body);
    // Opens the table, asking for the password when the server wants one.
    void openTable();
    // Runs a write (a post, a move's post); when it finds the server's
    // connection lost, opens the connection again and runs it once more,
    // under the same rules. When the server stays away the user is told and
    // chooses: try again, or keep the changes on the form (EActionStopped is
    // thrown), or, when closing, quit without saving them (false returned).
    bool writeReconnecting(const std::function<void()>& write, bool closing = false);
    // A few tries to open the lost connection again, each said in the status
    // line; false with the last failure in why when none succeeded.
    bool reconnect(QString* why);

    // Data access chain
    std::unique_ptr<SkeletonTable> mTable;
    std::unique_ptr<DataSource> mDataSource;
    std::vector<std::unique_ptr<FieldDataLink>> mChoiceLinks; // of the choice boxes

    QString mProgramFolder;
    QString mDatabase;             // empty: TAData.db in the data folder; never holds a password
    QString mAddressRefusal;       // why the address given cannot be used, if it cannot
    bool mPasswordRefused = false; // the server refused the password the user gave
    QString mConnectionNote;       // said after the database in the status line
    QString mProgramDir;
    QString mDataDir;
    QString mParameterFilePath;
    int mExitCode = 0;
    bool mReadOnly = false;
    int mPlottedId = -1; // the record whose curves the plot shows, -1: none
    bool mShown = false;
    bool mCalcAllRunning = false;
    bool mStopCalcAll = false; // asked by closing the window during the run
    // What the plot shows, kept for "Save Data".
    ShownCurves mShownCurves;

    // Top level
    QFrame* mDisclaimerPanel = nullptr;
    QTextEdit* mDisclaimerText = nullptr;
    QPushButton* mOkButton = nullptr;
    QPushButton* mCancelButton = nullptr;
    QTabWidget* mPages = nullptr;
    QWidget* mDatabasePage = nullptr;
    QWidget* mGraphPage = nullptr;
    QFrame* mBottomBar = nullptr;
    QPushButton* mNewSkeletonButton = nullptr;
    QPushButton* mBackButton = nullptr;
    QPushButton* mNextButton = nullptr;
    QPushButton* mCalculateButton = nullptr;
    QPushButton* mAboutButton = nullptr;
    QPushButton* mExitButton = nullptr;
    // The status line: the database and the parameter file in use.
    QFrame* mStatusLine = nullptr;
    QLabel* mDatabaseStatus = nullptr;
    QLabel* mParameterStatus = nullptr;
    QLabel* mDemonstrationWarning = nullptr;

    // Database page
    TDBText* mIdText = nullptr;
    QLineEdit* mFindEdit = nullptr;
    QLabel* mFindNote = nullptr; // says when no name starts with the text
    TDBEdit* mNameEdit = nullptr;
    TDBListBox* mSexList = nullptr;
    TDBListBox* mRaceList = nullptr;
    TDBListBox* mHazardList = nullptr;
    std::vector<TDBDoubleIntEdit*> mRangeEditors;
    TDBGrid* mNameGrid = nullptr;
    TDBNavigator* mNavigator = nullptr;
    QPushButton* mAllArchaeologicalButton = nullptr;
    QPushButton* mDeleteButton = nullptr;
    QPushButton* mCancelEditButton = nullptr;
    QPushButton* mHistoryButton = nullptr;
    QPushButton* mSignOffButton = nullptr;
    QLabel* mSignOffNote = nullptr;

    // Graph page
    QFrame* mGraphTools = nullptr;
    QSpinBox* mZoomSpin = nullptr;
    QPushButton* mCopyGraphButton = nullptr;
    QPushButton* mSaveDataButton = nullptr;
    QPushButton* mSaveGraphButton = nullptr;
    QPushButton* mReportButton = nullptr;
    QPushButton* mShowGridButton = nullptr;
    QPushButton* mCalcAllButton = nullptr;
    TColorBtn* mLogYButton = nullptr;
    QWidget* mPlotArea = nullptr;
    TMathGrid* mPlot = nullptr;
    std::vector<QLabel*> mLegendLabels;
    QLabel* mPositionCaption = nullptr;
    QLabel* mPositionReadOut = nullptr;
    QFrame* mSidePanel = nullptr;
    QFrame* mResultsPanel = nullptr;
    QFrame* mChoicePanel = nullptr;
    QComboBox* mSexBox = nullptr;
    QComboBox* mRaceBox = nullptr;
    QComboBox* mHazardBox = nullptr;
    QPushButton* mResetButton = nullptr;
};

} // namespace vetra

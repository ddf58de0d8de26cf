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

class DataSource;
class SkeletonTable;
class TColorBtn;
class TDBDoubleIntEdit;
class TDBEdit;
class TDBGrid;
class TDBListBox;
class TDBNavigator;
class TDBText;
class TMathCurve;
class TMathGrid;
struct TTransisionsAnalyseDataSet;

class TTAForm2 : public QWidget
{
    Q_OBJECT

public:
    // programDir: the folder of the program's files; empty means the folder of
    // the executable (tests give a temporary one).
    explicit TTAForm2(const QString& programDir = QString(), QWidget* parent = nullptr);
    ~TTAForm2() override;

    // Set when the window is first shown: the folder with a trailing separator,
    // and that folder plus "Parameters.dat".
    QString ProgramDir;
    QString ParameterFilePath;

    SkeletonTable* table() const { return TableSkeleton2.get(); }
    // Before the window is shown: a database file or a postgresql:// URL
    // instead of TAData.db beside the program; the caption names it.
    void setDatabase(const QString& fileOrUrl);
    // 1 after a parameter file of the wrong version ended the program, else 0.
    int exitCode() const { return FExitCode; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Building (TA_GUILayout.cpp)
    void createDataAccess();
    void createLicensePanel();
    void createPageControl();
    void createBottomBar();
    void createDatabasePage(QWidget* page);
    void createEditorGroup(QWidget* page, int groupIndex, int x, int y, int width, int& rowNumber);
    void createGraphPage(QWidget* page);
    void createResultsPanel(QWidget* parent);
    void createChoicePanel(QWidget* parent);
    void createCurves();
    void layOutGraphPage();
    void placeLegend();

    // Start-up and closing
    void FormCreate();
    void FormShow();
    void FormCloseQuery();
    void OKBtnClick();
    void CancelBtnClick();
    void BitBtnExitClick();
    bool FormKeyDown(QWidget* target, int key, Qt::KeyboardModifiers shift);

    // Graph page
    void DrawCurves(const TTransisionsAnalyseDataSet* dataSet);
    void ButtonShowGridClick();
    void ButtonCopyGraphClick();
    void ButtonCopyDataClick();
    void MathGrid1MouseMove(const QPoint& pos);

    // Calculation driver
    void Calculate();
    void BitBtnCalculateClick();
    void DBNavigator1Click();
    void ComboBoxSexChange();
    void ComboBoxRaceChange();
    void ComboBoxHazardChange();
    void ComboBoxRaceExit();
    void ComboBoxHazardExit();
    void SpinEditZoomChange(int value);
    void ColorBtn1Click();
    void ButtonCalcAllDBClick();
    void writeChoice(QComboBox* box, const QString& field);
    void checkChoiceOnExit(QComboBox* box);

    // Database page
    void Edit1Change(const QString& text);
    void BitBtnNewRecordClick();
    void DBListBoxSexExit();
    void DBListBox2Exit();
    void DBListBox3Exit();
    void TableSkeleton2BeforeScroll();
    void TableSkeleton2AfterScroll();
    void ButtonResetClick();
    void BitBtnBackClick();
    void BitBtnNextClick();
    void Button1Click();

    // Runs a handler: an error is shown in the standard error box; a parameter
    // file of the wrong version also ends the program with exit code 1.
    void handle(const std::function<void()>& body);
    // Opens the table, asking for the password when the server wants one.
    void openTable();

    // Data access chain
    std::unique_ptr<SkeletonTable> TableSkeleton2;
    std::unique_ptr<DataSource> DataSourceSkeleton;

    QString FProgramFolder;
    QString FDatabase; // empty: TAData.db in the program's folder
    int FExitCode = 0;
    bool FShown = false;
    // What the plot shows, kept for "Save Data".
    ShownCurves FShownCurves;

    // Top level
    QFrame* LicensePanel = nullptr;
    QTextEdit* RichEdit1 = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet3 = nullptr;
    QFrame* Panel11 = nullptr;
    QPushButton* BitBtnNew = nullptr;
    QPushButton* BitBtnBack = nullptr;
    QPushButton* BitBtnNext = nullptr;
    QPushButton* BitBtnCalculate = nullptr;
    QPushButton* BitBtnExit = nullptr;

    // Database page
    TDBText* DBText_ID = nullptr;
    QLineEdit* Edit1 = nullptr;
    TDBEdit* DBEdit4 = nullptr;
    TDBListBox* DBListBoxSex = nullptr;
    TDBListBox* DBListBox2 = nullptr;
    TDBListBox* DBListBox3 = nullptr;
    std::vector<TDBDoubleIntEdit*> FRangeEditors;
    TDBGrid* DBGrid1 = nullptr;
    TDBNavigator* DBNavigator1 = nullptr;
    QPushButton* Button1 = nullptr;

    // Graph page
    QFrame* Panel2 = nullptr;
    QSpinBox* SpinEditZoom = nullptr;
    QPushButton* ButtonCopyGraph = nullptr;
    QPushButton* ButtonCopyData = nullptr;
    QPushButton* ButtonShowGrid = nullptr;
    QPushButton* ButtonCalcAllDB = nullptr;
    TColorBtn* ColorBtn1 = nullptr;
    QWidget* FPlotArea = nullptr;
    TMathGrid* MathGrid1 = nullptr;
    std::vector<QLabel*> FLegendLabels;
    QLabel* Label50 = nullptr;
    QLabel* LabelPos = nullptr;
    QFrame* Panel5 = nullptr;
    QFrame* Panel3 = nullptr;
    QFrame* Panel4 = nullptr;
    QComboBox* ComboBoxSex = nullptr;
    QComboBox* ComboBoxRace = nullptr;
    QComboBox* ComboBoxHazard = nullptr;
    QPushButton* ButtonReset = nullptr;

    // Curve components, owned by the window
    TMathCurve* MathCurvePub = nullptr;
    TMathCurve* MathCurveAur = nullptr;
    TMathCurve* MathCurveCra = nullptr;
    TMathCurve* MathCurveAll = nullptr;
    TMathCurve* MathCurveAllCor = nullptr;
    TMathCurve* MathCurveAll95 = nullptr;
    TMathCurve* MathCurveAllCor95 = nullptr;
    TMathCurve* MathCurve95 = nullptr;
};

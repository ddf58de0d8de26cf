// Building the window: every control of both pages, from the layout tables.

#include "TA_GUI.h"

#include "ColorButton.h"
#include "DBControls.h"
#include "DBVetra.h"
#include "DataSource.h"
#include "MathCtrl.h"
#include "SkeletonColumns.h"
#include "SkeletonTable.h"
#include "UserMessages.h"
#include "WindowLayout.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace vetra {

namespace
{

// In pixels: resizeEvent gives this strip at the foot of the window to Panel11 and the rest to the
// tabs.
constexpr int BottomBarHeight = 37;

const char* const DisclaimerHtml = R"(
<p><b>Vetra Age estimation &mdash; Version 2.0</b></p>
<p>Developed by the Vetra team.</p>
<p>Vetra estimates age at death from skeletal traits by transition analysis, the method
described in the 2002 book chapter on transition analysis for estimating age at death
from the skeleton.</p>
<p>Updates and known errors are announced by the Vetra team, who also welcome reports of
errors and ideas for the program.</p>
<p><b>DISCLAIMER:</b> This software is provided &quot;as is&quot;, without warranties of any
kind, express or implied, including but not limited to the warranties of merchantability,
fitness for a particular purpose and non-infringement. In no event shall the authors be
liable for any claim, damages or other liability arising from the use of the software or
of its results. The stage parameters shipped with the program are a demonstration only:
casework needs parameters fitted on a known-age reference sample.
YOU MUST ACCEPT THE TERMS OF THIS DISCLAIMER TO USE THIS PROGRAM.</p>
<p>2002 &mdash; the Vetra team</p>
)";

QFont boldFont(const QString& family, int pixelSize)
{
    QFont f(family);
    f.setPixelSize(pixelSize);
    f.setBold(true);
    return f;
}

// A data-aware list box of fixed items on one column.
TDBListBox* listBox(QWidget* parent, const char* name, const QRect& geometry,
                    const QStringList& items, DataSource* source, const char* field)
{
    auto* box = new TDBListBox(parent);
    box->setObjectName(name);
    box->setGeometry(geometry);
    box->addItems(items);
    box->SetDataSource(source);
    box->SetDataField(field);
    return box;
}

// Places a caption by its top-left corner. No layout manages it, so adjustSize is what gives it
// the width of its text. The parent owns it, so callers may drop the returned pointer.
QLabel* label(QWidget* parent, const QString& text, int x, int y, const char* name = nullptr)
{
    auto* l = new QLabel(text, parent);
    if (name)
        l->setObjectName(name);
    l->move(x, y);
    l->adjustSize();
    return l;
}

// Runs a callback when the focus moves from a widget to another control of the
// window (a control's "exit" event). Its own popup list and another window taking
// the focus, such as a message box, are not leaving it.
class ExitWatcher : public QObject
{
public:
    // The watcher is a child of the widget it watches and is deleted with it, so callers create it
    // with new and keep no pointer. The callback must stay valid for as long as the widget lives.
    ExitWatcher(QWidget* widget, std::function<void()> onExit)
        : QObject(widget), FOnExit(std::move(onExit))
    {
        widget->installEventFilter(this);
    }

protected:
    // Returns false on every path, so the widget still handles its own FocusOut after the
    // callback; returning true would swallow the event.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::FocusOut)
            return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            FOnExit();
        return false;
    }

private:
    std::function<void()> FOnExit;
};

} // namespace

// Must run before the pages are built, since their controls take DataSourceSkeleton's pointer as
// they are created. The table comes first because the source is built on a raw pointer to it. The
// two scroll handlers are called directly, without the handle() wrapper used for clicks.
void TTAForm2::createDataAccess()
{
    TableSkeleton2 = std::make_unique<SkeletonTable>();
    DataSourceSkeleton = std::make_unique<DataSource>(TableSkeleton2.get());
    TableSkeleton2->BeforeScroll = [this] { TableSkeleton2BeforeScroll(); };
    TableSkeleton2->AfterScroll = [this] { TableSkeleton2AfterScroll(); };
}

// Fixed geometry inside a panel 473 wide and 625 high: the text ends at 12 + 569 = 581 and the
// buttons start at 590. The pair is centred, with 144 free on the left and 473 - (246 + 83) = 144
// on the right, so moving one button means moving the other.
void TTAForm2::createLicensePanel()
{
    LicensePanel = new QFrame(this);
    LicensePanel->setObjectName("LicensePanel");
    LicensePanel->setFrameShape(QFrame::Panel);
    LicensePanel->setFrameShadow(QFrame::Raised);
    LicensePanel->setGeometry(256, 80, 473, 625);

    RichEdit1 = new QTextEdit(LicensePanel);
    RichEdit1->setObjectName("RichEdit1");
    RichEdit1->setGeometry(16, 12, 441, 569);
    QPalette pal = RichEdit1->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    RichEdit1->setPalette(pal);
    RichEdit1->setHtml(DisclaimerHtml);

    OKBtn = new QPushButton("&OK", LicensePanel);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setDefault(true);
    OKBtn->setGeometry(144, 590, 83, 25);
    CancelBtn = new QPushButton("&Cancel", LicensePanel);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setGeometry(246, 590, 83, 25);
    connect(OKBtn, &QPushButton::clicked, this, [this] { handle([this] { OKBtnClick(); }); });
    connect(CancelBtn, &QPushButton::clicked, this,
            [this] { handle([this] { CancelBtnClick(); }); });
}

// Needs createDataAccess to have run, because both pages bind controls to the source. The pages
// are created without a parent; addTab hands them to the tab widget, which then owns them.
void TTAForm2::createPageControl()
{
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    PageControl1->tabBar()->setFont(boldFont("Arial", 13));
    PageControl1->tabBar()->setAttribute(Qt::WA_Hover);
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName("TabSheet2");
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName("TabSheet3");
    PageControl1->addTab(TabSheet2, "Database form");
    PageControl1->addTab(TabSheet3, "Graph");
    createDatabasePage(TabSheet2);
    createGraphPage(TabSheet3);
    PageControl1->hide();
}

// Builds the row from left to right, so the order of the calls is the order on screen; the stretch
// pushes Calculate and Exit to the right edge. Back and Next start hidden, and a layout gives
// hidden widgets no space, so no gap shows.
void TTAForm2::createBottomBar()
{
    Panel11 = new QFrame(this);
    Panel11->setObjectName("Panel11");
    Panel11->setFrameShape(QFrame::NoFrame);
    auto* row = new QHBoxLayout(Panel11);
    row->setContentsMargins(8, 4, 8, 4);
    const auto button = [&](QPushButton*& b, const char* name, const QString& text,
                            void (TTAForm2::*click)(), bool visible) {
        b = new QPushButton(text, Panel11);
        b->setObjectName(name);
        b->setMinimumWidth(110);
        b->setVisible(visible);
        row->addWidget(b);
        // click is captured by value because the connection outlives this helper's parameters; a
        // reference would dangle at the first click.
        connect(b, &QPushButton::clicked, this,
                [this, click] { handle([this, click] { (this->*click)(); }); });
    };
    button(BitBtnNew, "BitBtnNew", "New Skeleton", &TTAForm2::BitBtnNewRecordClick, true);
    button(BitBtnBack, "BitBtnBack", "&Back", &TTAForm2::BitBtnBackClick, false);
    button(BitBtnNext, "BitBtnNext", "&Next", &TTAForm2::BitBtnNextClick, false);
    row->addStretch();
    button(BitBtnCalculate, "BitBtnCalculate", "&Calculate", &TTAForm2::BitBtnCalculateClick, true);
    button(BitBtnExit, "BitBtnExit", "E&xit", &TTAForm2::BitBtnExitClick, true);
    Panel11->hide();
}

// Docks the two parts by hand: at height 700 the bar sits at y 663 and the tabs fill the 663
// pixels above it. Both widgets must exist before the window gets its first resize event.
void TTAForm2::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    Panel11->setGeometry(0, h - BottomBarHeight, w, BottomBarHeight);
    PageControl1->setGeometry(0, 0, w, h - BottomBarHeight);
    // Comes last because the graph page copies its size from the tab widget's current page.
    layOutGraphPage();
}

// ---- Database page ------------------------------------------------------------

void TTAForm2::createDatabasePage(QWidget* page)
{
    DataSource* source = DataSourceSkeleton.get();

    label(page, "Skeleton id-no.", 16, 12, "Label40");
    DBText_ID = new TDBText(page);
    DBText_ID->setObjectName("DBText_ID");
    DBText_ID->setGeometry(120, 12, 60, 17);
    DBText_ID->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    DBText_ID->SetDataSource(source);
    DBText_ID->SetDataField("SKELETON_ID");

    label(page, "Find", 16, 42, "Label67");
    Edit1 = new QLineEdit(page);
    Edit1->setObjectName("Edit1");
    Edit1->setGeometry(60, 38, 180, 21);
    // textChanged also fires when code sets the text, so changing the box from code runs
    // Edit1Change too. The inner lambda takes t by reference, which holds only while handle runs
    // it before returning.
    connect(Edit1, &QLineEdit::textChanged, this,
            [this](const QString& t) { handle([&] { Edit1Change(t); }); });

    auto* group1 = new QGroupBox("&Individual characteristic", page);
    group1->setObjectName("GroupBox1");
    group1->setGeometry(8, 68, 300, 130);
    label(group1, "Name", 12, 28);
    DBEdit4 = new TDBEdit(group1);
    DBEdit4->setObjectName("DBEdit4");
    DBEdit4->setGeometry(70, 24, 210, 21);
    DBEdit4->SetDataSource(source);
    DBEdit4->SetDataField("SKELETON_NAME");
    label(group1, "Sex", 12, 58);
    DBListBoxSex =
        listBox(group1, "DBListBoxSex", QRect(70, 56, 120, 40), {"Female", "Male"}, source, "SEX");

    auto* group2 = new QGroupBox("&Group characteristic", page);
    group2->setObjectName("GroupBox2");
    group2->setGeometry(316, 68, 300, 130);
    label(group2, "Hazard", 12, 28);
    DBListBox3 = listBox(group2, "DBListBox3", QRect(70, 24, 140, 40),
                         {"Archeological", "Forensic"}, source, "HAZARDFUNC");
    label(group2, "Race", 12, 74);
    DBListBox2 = listBox(group2, "DBListBox2", QRect(70, 70, 140, 56),
                         {"White", "Black", "Unknown"}, source, "RACE");
    // The list box has written its choice when its exit runs.
    DBListBoxSex->OnExit = [this] { handle([this] { DBListBoxSexExit(); }); };
    DBListBox2->OnExit = [this] { handle([this] { DBListBox2Exit(); }); };
    DBListBox3->OnExit = [this] { handle([this] { DBListBox3Exit(); }); };

    // Range editors, numbered by row through the three groups ("DBDoubleIntEdit11L").
    int rowNumber = 0;
    // The counter goes through the three calls by reference, so their order fixes both the
    // editors' names and the tab order. The third box starts 178 pixels below the first two, room
    // for five shown rows in a paired box (38 + 5 * 26 + 8 = 176); a sixth would overlap it. Its
    // width of 608 spans both columns, from 8 to 616.
    createEditorGroup(page, 0, 8, 206, 300, rowNumber);
    createEditorGroup(page, 1, 316, 206, 300, rowNumber);
    createEditorGroup(page, 2, 8, 384, 608, rowNumber);

    DBGrid1 = new TDBGrid(page);
    DBGrid1->setObjectName("DBGrid1");
    DBGrid1->setGeometry(640, 12, 240, 620);
    // The grid itself takes no focus by click or Tab, so clicking it does not move the focus away
    // from the control being edited, and Tab passes over it although it is in the order list
    // below.
    DBGrid1->setFocusPolicy(Qt::NoFocus);
    DBGrid1->SetDataSource(source);
    DBGrid1->SetColumn("SKELETON_NAME", "Skeleton id-no.", 183);

    Button1 = new QPushButton("Button1", page);
    Button1->setObjectName("Button1");
    Button1->setGeometry(900, 640, 75, 25);
    Button1->hide();
    connect(Button1, &QPushButton::clicked, this, [this] { handle([this] { Button1Click(); }); });

    DBNavigator1 = new TDBNavigator(page);
    DBNavigator1->setObjectName("DBNavigator1");
    DBNavigator1->setGeometry(640, 640, 200, 25);
    DBNavigator1->SetDataSource(source);
    DBNavigator1->OnClick = [this] { handle([this] { DBNavigator1Click(); }); };

    // Tab order: find box, name, sex, hazard, race, the range editors row by row,
    // then grid, Button1 and navigator.
    QList<QWidget*> order{Edit1, DBEdit4, DBListBoxSex, DBListBox3, DBListBox2};
    // FRangeEditors holds the editors in creation order: group by group, row by row, left before
    // right. Editors of hidden traits are in it as well; Qt skips them when tabbing.
    for (TDBDoubleIntEdit* e : FRangeEditors)
        order << e;
    order << DBGrid1 << Button1 << DBNavigator1;
    // Each call puts the second widget directly behind the first, so the chain has to be linked
    // from front to back.
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

// Makes one row for each trait whose complex matches the group, in the order of the traits table,
// and sizes the box to the rows that show. Hidden traits get their editors too, bound and numbered
// like the rest. groupIndex must be a valid index into editorGroups().
void TTAForm2::createEditorGroup(QWidget* page, int groupIndex, int x, int y, int width,
                                 int& rowNumber)
{
    const WindowLayout::EditorGroup& g = WindowLayout::editorGroups()[groupIndex];
    auto* box = new QGroupBox(g.title, page);
    box->setObjectName(g.objectName);
    constexpr int RowHeight = 26;
    constexpr int EditorWidth = 50;
    // Columns are set from the right edge: a paired box 300 wide puts L at 300 - 2 * 60 - 6 = 174
    // and R at 234, an unpaired one its single column at 234. Either way 16 pixels stay free on
    // the right.
    const int editorX = width - (g.paired ? 2 : 1) * (EditorWidth + 10) - 6;
    int top = 24;
    if (g.paired) {
        label(box, "Left", editorX + 12, 18);
        label(box, "Right", editorX + EditorWidth + 20, 18);
        top = 38;
    }
    int shownRows = 0;
    for (const SkeletonTrait& trait : SkeletonColumns::traits()) {
        if (trait.complex != QLatin1String(g.complex))
            continue;
        // Counted before visibility is looked at, so a hidden trait uses up a number, and hiding
        // or showing one does not rename the editors after it.
        ++rowNumber;
        const bool visible = !WindowLayout::isHiddenTrait(trait.stem);
        // The count of shown rows sets the position, so hidden traits leave no gap: the third
        // shown row of a paired box is at 38 + 2 * 26 = 90.
        const int rowY = top + shownRows * RowHeight;
        QLabel* caption = label(box, trait.label, 10, rowY + 3);
        caption->setVisible(visible);
        const QStringList sides = g.paired ? QStringList{"L", "R"} : QStringList{QString()};
        for (int s = 0; s < sides.size(); ++s) {
            auto* editor = new TDBDoubleIntEdit(box);
            editor->setObjectName(
                QStringLiteral("DBDoubleIntEdit%1%2").arg(rowNumber).arg(sides[s]));
            editor->setGeometry(editorX + s * (EditorWidth + 10), rowY, EditorWidth, 21);
            editor->SetDataLimitUpper(trait.limit);
            editor->SetDataSource(DataSourceSkeleton.get());
            // Column names come out as stem_L_LOW and stem_R_LOW for pairs and as stem_LOW for
            // single traits. Only the _LOW column is handed to the editor.
            const QString side = sides[s].isEmpty() ? QString() : "_" + sides[s];
            editor->SetDataField(trait.stem + side + "_LOW");
            editor->setVisible(visible);
            FRangeEditors.push_back(editor);
        }
        if (visible)
            ++shownRows;
    }
    box->setGeometry(x, y, width, top + shownRows * RowHeight + 8);
}

// ---- Graph page -----------------------------------------------------------------

void TTAForm2::createGraphPage(QWidget* page)
{
    // Unlike the database page, this one is arranged by Qt layouts, which is what lets
    // layOutGraphPage size its contents while it is hidden.
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    Panel2 = new QFrame(page);
    Panel2->setObjectName("Panel2");
    Panel2->setFixedHeight(41);
    auto* tools = new QHBoxLayout(Panel2);
    tools->setContentsMargins(8, 6, 8, 6);
    tools->addWidget(new QLabel("Zoom (Y-axis)", Panel2));
    SpinEditZoom = new QSpinBox(Panel2);
    SpinEditZoom->setObjectName("SpinEditZoom");
    SpinEditZoom->setRange(1, 1000);
    SpinEditZoom->setSingleStep(100);
    // Set before the signal is connected further down, so the starting value does not call
    // SpinEditZoomChange. Steps of 100 stop at the limits: 100 goes down to 1, and the next step
    // up gives 101.
    SpinEditZoom->setValue(1000);
    SpinEditZoom->setMinimumWidth(70);
    tools->addWidget(SpinEditZoom);
    const auto toolButton = [&](QPushButton*& b, const char* name, const QString& text,
                                void (TTAForm2::*click)()) {
        b = new QPushButton(text, Panel2);
        b->setObjectName(name);
        tools->addWidget(b);
        connect(b, &QPushButton::clicked, this,
                [this, click] { handle([this, click] { (this->*click)(); }); });
    };
    toolButton(ButtonCopyGraph, "ButtonCopyGraph", "Copy (Graph)", &TTAForm2::ButtonCopyGraphClick);
    toolButton(ButtonCopyData, "ButtonCopyData", "Save Data", &TTAForm2::ButtonCopyDataClick);
    toolButton(ButtonShowGrid, "ButtonShowGrid", "Show grid", &TTAForm2::ButtonShowGridClick);
    toolButton(ButtonCalcAllDB, "ButtonCalcAllDB", "Calc &All DB", &TTAForm2::ButtonCalcAllDBClick);
    ColorBtn1 = new TColorBtn(Panel2);
    ColorBtn1->setObjectName("ColorBtn1");
    ColorBtn1->setText("Log Y");
    tools->addWidget(ColorBtn1);
    tools->addStretch();
    connect(SpinEditZoom, &QSpinBox::valueChanged, this,
            [this](int v) { handle([this, v] { SpinEditZoomChange(v); }); });
    connect(ColorBtn1, &QPushButton::clicked, this,
            [this] { handle([this] { ColorBtn1Click(); }); });
    column->addWidget(Panel2);

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    column->addLayout(body, 1);

    // Has no layout of its own: placeLegend positions the plot and the labels by hand. The stretch
    // of 1 gives it the width that Panel5's fixed 249 leaves.
    FPlotArea = new QWidget(page);
    FPlotArea->setObjectName("PlotArea");
    body->addWidget(FPlotArea, 1);
    MathGrid1 = new TMathGrid(FPlotArea);
    MathGrid1->setObjectName("MathGrid1");
    MathGrid1->SetColor(FPlotArea->palette().color(QPalette::Button));
    MathGrid1->SetWebColor(Qt::blue);
    MathGrid1->SetGridColor(QColor(0xe5, 0xe5, 0xe5)); // 15066597
    MathGrid1->SetLegend(" Age Likelihood");
    MathGrid1->SetMinX(10);
    MathGrid1->SetSizeX(100);
    MathGrid1->SetMinY(0);
    MathGrid1->SetSizeY(1);
    MathGrid1->SetPartsX(10);
    MathGrid1->SetPartsY(10);
    MathGrid1->SetDecimalsX(0);
    MathGrid1->SetDecimalsY(4);
    MathGrid1->SetOptions(mgBorder);
    MathGrid1->setFont(boldFont("MS Sans Serif", 12));
    // Without tracking, Qt reports moves only while a mouse button is held, and the handler below
    // would not follow a free pointer.
    MathGrid1->setMouseTracking(true);
    MathGrid1->OnMouseMove = [this](TMathGrid*, const QPoint& p) {
        handle([&] { MathGrid1MouseMove(p); });
    };

    // Legend captions and the pointer read-out, over the plot's legend strip.
    for (const auto& c : WindowLayout::legendCaptions()) {
        // The labels are stored in table order, and placeLegend walks them backwards so that they
        // read in that order from left to right. Each is sized after its font is set, since
        // placeLegend only reads the width.
        auto* l = new QLabel(c.text, FPlotArea);
        l->setObjectName(QStringLiteral("LabelLegend%1").arg(c.text));
        l->setFont(boldFont("MS Sans Serif", 13));
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, c.colour);
        l->setPalette(pal);
        l->adjustSize();
        FLegendLabels.push_back(l);
    }
    Label50 = new QLabel("Position", FPlotArea);
    Label50->setObjectName("Label50");
    LabelPos = new QLabel("LabelPos", FPlotArea);
    LabelPos->setObjectName("LabelPos");
    LabelPos->setMinimumWidth(150);

    Panel5 = new QFrame(page);
    Panel5->setObjectName("Panel5");
    Panel5->setFixedWidth(249);
    // Must be installed before the two create calls below, because they add their panels through
    // parent->layout(). Their order puts the results above the choices, and the stretch added last
    // keeps both at the top.
    auto* right = new QVBoxLayout(Panel5);
    right->setContentsMargins(4, 4, 4, 4);
    body->addWidget(Panel5);
    createResultsPanel(Panel5);
    createChoicePanel(Panel5);
    right->addStretch();
}

void TTAForm2::layOutGraphPage()
{
    // A hidden page is laid out only when it is shown; give the plot its size now,
    // so that curves drawn from the database page are kept when "Graph" opens.
    if (PageControl1->currentWidget() == TabSheet3 || !PageControl1->isVisible())
        return;
    // The pages of a tab widget share one area, so the visible page's geometry is also the one
    // Graph will get.
    TabSheet3->setGeometry(PageControl1->currentWidget()->geometry());
    // Runs the layout at once instead of waiting for the page to be shown, because placeLegend
    // reads FPlotArea's size right after.
    TabSheet3->layout()->activate();
    placeLegend();
}

// Works leftward along the bottom from x = w - 12. With w = 800 and two captions 30 and 40 wide,
// the last lands at 788 - 50 = 738 and the first at 738 - 40 = 698; a read-out 150 wide then goes
// to 698 - 166 = 532, with Label50 ending 6 pixels before it. FPlotArea must have its final size
// by then.
void TTAForm2::placeLegend()
{
    const int w = FPlotArea->width();
    const int h = FPlotArea->height();
    MathGrid1->SetBounds(0, 0, w, h);
    // Right to left from the corner, then the read-out before them.
    int x = w - 12;
    const int y = h - 24;
    for (auto it = FLegendLabels.rbegin(); it != FLegendLabels.rend(); ++it) {
        x -= (*it)->width() + 10;
        (*it)->move(x, y);
        (*it)->raise();
    }
    LabelPos->adjustSize();
    LabelPos->resize(std::max(LabelPos->width(), 150), LabelPos->height());
    x -= LabelPos->width() + 16;
    LabelPos->move(x, y + 1);
    LabelPos->raise();
    Label50->adjustSize();
    Label50->move(x - Label50->width() - 6, y + 1);
    Label50->raise();
}

// parent must already have a layout, since the panel is added through it at the end. The value
// fields are bound to the shared source, so no values are filled in here.
void TTAForm2::createResultsPanel(QWidget* parent)
{
    Panel3 = new QFrame(parent);
    Panel3->setObjectName("Panel3");
    Panel3->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(Panel3);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(2);
    DataSource* source = DataSourceSkeleton.get();
    const auto fieldText = [&](QWidget* p, const QString& field) {
        auto* t = new TDBText(p);
        t->setObjectName("DBText_" + field);
        t->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        t->SetDataSource(source);
        t->SetDataField(field);
        return t;
    };

    // Identity: name, sex and race on white, the id to the right.
    auto* identity = new QFrame(Panel3);
    // Without this a child frame does not paint its palette's Window colour, and the white would
    // not show.
    identity->setAutoFillBackground(true);
    QPalette white = identity->palette();
    white.setColor(QPalette::Window, Qt::white);
    identity->setPalette(white);
    identity->setFont(boldFont("Arial", 16));
    auto* idGrid = new QGridLayout(identity);
    idGrid->setContentsMargins(4, 2, 4, 2);
    idGrid->setVerticalSpacing(0);
    const QStringList identityFields{"SKELETON_NAME", "SEX", "RACE"};
    for (int i = 0; i < identityFields.size(); ++i) {
        TDBText* t = fieldText(identity, identityFields[i]);
        t->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        idGrid->addWidget(t, i, 0);
    }
    idGrid->addWidget(fieldText(identity, "SKELETON_ID"), 0, 1);
    column->addWidget(identity);

    for (const WindowLayout::ResultBlock& block : WindowLayout::resultBlocks()) {
        auto* heading = new QLabel(block.heading, Panel3);
        heading->setFont(boldFont("Arial", block.headingPixelSize));
        QPalette pal = heading->palette();
        pal.setColor(QPalette::WindowText, block.colour);
        heading->setPalette(pal);
        column->addSpacing(4);
        column->addWidget(heading);
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(6);
        grid->setVerticalSpacing(0);
        // Two caption/field pairs a line.
        for (int i = 0; i < static_cast<int>(block.captions.size()); ++i) {
            // For i = 3, row is 1 and col is 2, so the caption goes to column 2 and its field to
            // column 3. An odd count leaves the last line half empty.
            const int row = i / 2;
            const int col = (i % 2) * 2;
            grid->addWidget(new QLabel(block.captions[i].caption, Panel3), row, col);
            grid->addWidget(fieldText(Panel3, block.captions[i].field), row, col + 1);
        }
        column->addLayout(grid);
    }
    parent->layout()->addWidget(Panel3);
}

// Like createResultsPanel, this needs a layout on parent. Row 0 holds the heading, rows 1 to 3 the
// combos and row 4 the reset button, so a further combo means moving the button down.
void TTAForm2::createChoicePanel(QWidget* parent)
{
    Panel4 = new QFrame(parent);
    Panel4->setObjectName("Panel4");
    Panel4->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(Panel4);
    auto* heading = new QLabel("Database", Panel4);
    heading->setAlignment(Qt::AlignCenter);
    grid->addWidget(heading, 0, 0, 1, 2);
    const auto combo = [&](QComboBox*& box, const char* name, const QString& caption,
                           const QStringList& items, int row, void (TTAForm2::*change)()) {
        grid->addWidget(new QLabel(caption, Panel4), row, 0);
        box = new QComboBox(Panel4);
        box->setObjectName(name);
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        // What is typed is what is written: no completion behind the user's back.
        box->setCompleter(nullptr);
        box->addItems(items);
        // Adding items to an empty combo selects the first one, which would show "Female" or
        // "White" before any choice was made. Only the text is cleared; the current index still
        // points at the first item.
        box->setEditText(QString());
        grid->addWidget(box, row, 1);
        // Only the user's typing and picking write through; texts set by code do not.
        connect(box->lineEdit(), &QLineEdit::textEdited, this,
                [this, change] { handle([this, change] { (this->*change)(); }); });
        connect(box, &QComboBox::activated, this,
                [this, change] { handle([this, change] { (this->*change)(); }); });
    };
    combo(ComboBoxSex, "ComboBoxSex", "Sex", {"Female", "Male", "Unknown"}, 1,
          &TTAForm2::ComboBoxSexChange);
    combo(ComboBoxRace, "ComboBoxRace", "Race", {"White", "Black", "Unknown"}, 2,
          &TTAForm2::ComboBoxRaceChange);
    combo(ComboBoxHazard, "ComboBoxHazard", "Hazard", {"Archeological", "Forensic"}, 3,
          &TTAForm2::ComboBoxHazardChange);
    // An editable combo is the focus proxy of its line edit, so leaving the typed text reaches the
    // watcher as a FocusOut of the combo itself.
    new ExitWatcher(ComboBoxRace, [this] { handle([this] { ComboBoxRaceExit(); }); });
    new ExitWatcher(ComboBoxHazard, [this] { handle([this] { ComboBoxHazardExit(); }); });
    ButtonReset = new QPushButton("Reset", Panel4);
    ButtonReset->setObjectName("ButtonReset");
    grid->addWidget(ButtonReset, 4, 0, 1, 2);
    connect(ButtonReset, &QPushButton::clicked, this,
            [this] { handle([this] { ButtonResetClick(); }); });
    parent->layout()->addWidget(Panel4);
}

// Needs MathGrid1, so it must follow createPageControl. The form is the parent of the curves, and
// each curve is styled before it is attached to the grid.
void TTAForm2::createCurves()
{
    TMathCurve** targets[] = {&MathCurvePub,    &MathCurveAur,   &MathCurveCra,      &MathCurveAll,
                              &MathCurveAllCor, &MathCurveAll95, &MathCurveAllCor95, &MathCurve95};
    // styles[i] fills targets[i], so the table has to list the curves in the order of the array
    // above and hold no more than its eight entries. With fewer, the members left over are not set
    // here.
    const auto& styles = WindowLayout::curveStyles();
    for (size_t i = 0; i < styles.size(); ++i) {
        auto* curve = new TMathCurve(this);
        curve->setObjectName(styles[i].name);
        curve->SetColor(styles[i].colour);
        curve->SetPenStyle(styles[i].pen);
        curve->SetWidth(styles[i].width);
        curve->SetGrid(MathGrid1);
        *targets[i] = curve;
    }
}

} // namespace vetra

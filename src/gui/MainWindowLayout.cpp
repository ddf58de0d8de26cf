// Building the window: every control of both pages, from the layout tables.

#include "MainWindow.h"

#include "ColorButton.h"
#include "DBControls.h"
#include "DBVetra.h"
#include "DataSource.h"
#include "ElidedLabel.h"
#include "MathCtrl.h"
#include "SkeletonColumns.h"
#include "SkeletonTable.h"
#include "TransitionsAnalyse.h"
#include "UserMessages.h"
#include "VetraVersion.h"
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
#include <QShortcut>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace vetra
{

namespace
{

// Builds the window's controls and keeps their positions current. createDataAccess() has to come
// before the pages, because their data-aware controls are bound to mDataSource as they are made;
// the form and the results panel thus follow the same current record. Clicks lead through handle()
// to methods of MainWindow, so a handler's error ends in one place. The database page has fixed
// coordinates, while the graph page uses layouts, except for the plot area, whose children
// placeLegend() places by hand. resizeEvent() shares out the window's height, so the pages and
// both bars must exist before it runs.
constexpr int BottomBarHeight = 37;
// resizeEvent() and setMinimumToContents() both take the two heights from here, so a change
// reaches the places of the bars and the window's minimum together. They add up to 37 + 22 = 59
// pixels below the pages.
constexpr int StatusLineHeight = 22;

// createDisclaimerPanel() puts the version in for %1 with QString::arg(). Another percent sign
// followed by a digit would count as a place marker too, so none may be written into this text.
const char* const DisclaimerHtml = R"(
<p><b>Vetra Age estimation &mdash; Version %1</b></p>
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
    // The size is in pixels, not points, so the text keeps its proportion to the pixel coordinates
    // used for the controls whatever the screen's resolution setting.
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
    // The items are in the list before it is bound to the record's field.
    box->addItems(items);
    box->SetDataSource(source);
    box->SetDataField(field);
    return box;
}

// How a result is shown: p = -1 (no test) as a dash, limits at the age grid's
// bounds as "at most" or "at least" that bound. The stored values stay as they are.
TDBText::DisplayFormat resultFormat(const QString& field)
{
    // The ending of the column name picks the format, so columns of several result blocks with the
    // same ending share one rule.
    if (field.endsWith(QLatin1String("CHI2_P")))
        return [](const QVariant& v, const QString& text) {
            return v.isValid() && v.toDouble() == -1 ? QStringLiteral("\u2013") : text;
        };
    if (field.endsWith(QLatin1String("LOW95P_CONF")))
        return [](const QVariant& v, const QString& text) {
            // An invalid variant converts to 0, which could pass for a limit at the lower bound,
            // so isValid() is asked first.
            return v.isValid() && v.toDouble() <= MinAge ? QStringLiteral("\u2264 ") + text : text;
        };
    if (field.endsWith(QLatin1String("UPPER95P_CONF")))
        return [](const QVariant& v, const QString& text) {
            return v.isValid() && v.toDouble() >= MaxAge ? QStringLiteral("\u2265 ") + text : text;
        };
    // Other fields, such as the name and the sex in the identity box, get an empty format.
    return nullptr;
}

// For places without a layout: the label must take its own size here, since nothing else gives it
// one, and childrenRect() in setMinimumToContents() counts that size. Without a name the object
// name stays empty.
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
    // The watcher is a child of the widget it watches and is deleted with it, which is why callers
    // create it with new and keep no pointer.
    ExitWatcher(QWidget* widget, std::function<void()> onExit)
        : QObject(widget), FOnExit(std::move(onExit))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Returning false on each path lets the widget handle the event as usual; the watcher only
        // listens.
        if (event->type() != QEvent::FocusOut)
            return false;
        // Only a FocusOut event may be cast to QFocusEvent, so the type test above has to come
        // first.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            FOnExit();
        return false;
    }

private:
    std::function<void()> FOnExit;
};

} // namespace

// The table comes first because the data source is built on a pointer to it. In the class mTable
// is declared before mDataSource and the choice links, so they are destroyed in the opposite order
// and the table goes last.
void MainWindow::createDataAccess()
{
    mTable = std::make_unique<SkeletonTable>();
    mDataSource = std::make_unique<DataSource>(mTable.get());
    // Unlike the buttons, these two callbacks do not go through handle(): an exception thrown in
    // them passes back into the table's move.
    mTable->BeforeScroll = [this] { tableBeforeScroll(); };
    mTable->AfterScroll = [this] { tableAfterScroll(); };
}

void MainWindow::createDisclaimerPanel()
{
    mDisclaimerPanel = new QFrame(this);
    mDisclaimerPanel->setObjectName("disclaimerPanel");
    mDisclaimerPanel->setFrameShape(QFrame::Panel);
    mDisclaimerPanel->setFrameShadow(QFrame::Raised);
    // The panel has a fixed place in the window and resizeEvent() leaves it alone. Its two buttons
    // are centred: they span 144 to 329, and the middle, 236.5, is half of the width 473.
    mDisclaimerPanel->setGeometry(256, 80, 473, 625);

    mDisclaimerText = new QTextEdit(mDisclaimerPanel);
    mDisclaimerText->setObjectName("disclaimerText");
    mDisclaimerText->setGeometry(16, 12, 441, 569);
    QPalette pal = mDisclaimerText->palette();
    // The text gets the colour of a button face as its background, so it looks like part of the
    // panel instead of an input field.
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    mDisclaimerText->setPalette(pal);
    mDisclaimerText->setHtml(QString::fromUtf8(DisclaimerHtml).arg(VetraVersion));

    mOkButton = new QPushButton("&OK", mDisclaimerPanel);
    mOkButton->setObjectName("okButton");
    mOkButton->setDefault(true);
    mOkButton->setGeometry(144, 590, 83, 25);
    mCancelButton = new QPushButton("&Cancel", mDisclaimerPanel);
    mCancelButton->setObjectName("cancelButton");
    mCancelButton->setGeometry(246, 590, 83, 25);
    connect(mOkButton, &QPushButton::clicked, this,
            [this] { handle([this] { acceptDisclaimer(); }); });
    connect(mCancelButton, &QPushButton::clicked, this,
            [this] { handle([this] { declineDisclaimer(); }); });
}

// The two pages are made without a parent; addTab() hands them to the tab widget, which then owns
// them. Everything stays hidden at first, because the disclaimer is shown before the pages.
void MainWindow::createPages()
{
    mPages = new QTabWidget(this);
    mPages->setObjectName("pages");
    mPages->tabBar()->setFont(boldFont("Arial", 13));
    // With this attribute the tab bar is repainted when the pointer enters or leaves it, so the
    // style can highlight the tab under the pointer.
    mPages->tabBar()->setAttribute(Qt::WA_Hover);
    mDatabasePage = new QWidget;
    mDatabasePage->setObjectName("databasePage");
    mGraphPage = new QWidget;
    mGraphPage->setObjectName("graphPage");
    mPages->addTab(mDatabasePage, "Database form");
    mPages->addTab(mGraphPage, "Graph");
    createDatabasePage(mDatabasePage);
    createGraphPage(mGraphPage);
    mPages->hide();
}

void MainWindow::createBottomBar()
{
    mBottomBar = new QFrame(this);
    mBottomBar->setObjectName("bottomBar");
    mBottomBar->setFrameShape(QFrame::NoFrame);
    auto* row = new QHBoxLayout(mBottomBar);
    row->setContentsMargins(8, 4, 8, 4);
    // Makes one button, stores it in the member passed by reference and adds it to the row, so the
    // order of the calls below is the order on the screen.
    const auto button = [&](QPushButton*& b, const char* name, const QString& text,
                            void (MainWindow::*click)(), bool visible) {
        b = new QPushButton(text, mBottomBar);
        b->setObjectName(name);
        b->setMinimumWidth(110);
        b->setVisible(visible);
        row->addWidget(b);
        // The method pointer is captured by value because the click comes long after this helper
        // and its parameters are gone.
        connect(b, &QPushButton::clicked, this,
                [this, click] { handle([this, click] { (this->*click)(); }); });
    };
    button(mNewSkeletonButton, "newSkeletonButton", "New Skeleton", &MainWindow::newSkeleton, true);
    // Back and Next start hidden, and a hidden widget takes no room in the row, so no gap is left
    // beside New Skeleton.
    button(mBackButton, "backButton", "&Back", &MainWindow::previousPage, false);
    button(mNextButton, "nextButton", "&Next", &MainWindow::nextPage, false);
    // The stretch takes the free width, which keeps the buttons added before it at the left edge
    // and those added after it at the right.
    row->addStretch();
    button(mCalculateButton, "calculateButton", "&Calculate", &MainWindow::calculateClick, true);
    button(mAboutButton, "aboutButton", "About", &MainWindow::showAbout, true);
    button(mExitButton, "exitButton", "E&xit", &MainWindow::exitClick, true);
    mBottomBar->hide();
}

void MainWindow::createStatusLine()
{
    mStatusLine = new QFrame(this);
    mStatusLine->setObjectName("statusLine");
    mStatusLine->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(mStatusLine);
    row->setContentsMargins(8, 1, 8, 1);
    row->setSpacing(16);
    // Both fields have a stretch of 1 and share the free width equally. The warning is added
    // without stretch, so it keeps its full width and the paths are shortened instead.
    const auto field = [&](const char* name) {
        auto* l = new ElidedLabel(mStatusLine);
        l->setObjectName(name);
        // Long paths end in an ellipsis; the tooltip holds the whole text.
        row->addWidget(l, 1);
        return l;
    };
    mDatabaseStatus = field("databaseStatus");
    mParameterStatus = field("parameterStatus");
    mDemonstrationWarning = new QLabel("Demonstration parameters: not for casework", mStatusLine);
    mDemonstrationWarning->setObjectName("demonstrationWarning");
    mDemonstrationWarning->setFont(boldFont("Arial", 13));
    // palette() does not give write access to the label's own colours, so the copy is changed and
    // has to be set again. The same three steps recur wherever a colour is set below.
    QPalette pal = mDemonstrationWarning->palette();
    pal.setColor(QPalette::WindowText, Qt::red);
    mDemonstrationWarning->setPalette(pal);
    mDemonstrationWarning->hide();
    row->addWidget(mDemonstrationWarning);
    mStatusLine->hide();
}

// Run this after both pages and their contents are built: it measures the placed controls of the
// form and the minimum of the graph page's layout, and takes the larger one in each direction.
void MainWindow::setMinimumToContents()
{
    // Never smaller than the form and the results panel need: nothing of them is cut
    // or laid over another line.
    constexpr int Slack = 12; // the page's frame
    // Hidden children are left out of childrenRect(), so the hidden button at x = 900 does not
    // widen the window. The grid ends furthest right, at 640 + 240 - 1 = 879, which with the slack
    // asks for a width of 891 unless the graph page needs more.
    const QRect form = mDatabasePage->childrenRect();
    const QSize graph = mGraphPage->layout()->minimumSize();
    const int width = std::max(form.right(), graph.width()) + Slack;
    const int pageHeight = std::max(form.bottom(), graph.height()) + Slack;
    // The page height alone is not enough: the row of tabs above it and the two bars below it take
    // their share of the window too.
    setMinimumSize(width, pageHeight + mPages->tabBar()->sizeHint().height() + BottomBarHeight +
                              StatusLineHeight);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    // Stacked from the bottom edge up. In a window 800 high the status line starts at 778, the
    // bottom bar at 741, and the pages get the 741 pixels above it.
    mStatusLine->setGeometry(0, h - StatusLineHeight, w, StatusLineHeight);
    mBottomBar->setGeometry(0, h - StatusLineHeight - BottomBarHeight, w, BottomBarHeight);
    mPages->setGeometry(0, 0, w, h - StatusLineHeight - BottomBarHeight);
    // Comes last, since it copies the size the pages have just been given.
    layOutGraphPage();
}

// ---- Database page ------------------------------------------------------------

void MainWindow::createDatabasePage(QWidget* page)
{
    // Every data-aware control of this page is bound to this one source, so a move in the grid or
    // with the navigator concerns the same record the editors show. The controls have fixed places
    // and do not grow with the window.
    DataSource* source = mDataSource.get();

    label(page, "Skeleton id-no.", 16, 12, "idCaption");
    mIdText = new TDBText(page);
    mIdText->setObjectName("idText");
    mIdText->setGeometry(120, 12, 60, 17);
    mIdText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mIdText->SetDataSource(source);
    mIdText->SetDataField("SKELETON_ID");

    label(page, "Find", 16, 42, "findCaption");
    mFindEdit = new QLineEdit(page);
    mFindEdit->setObjectName("findEdit");
    mFindEdit->setGeometry(60, 38, 180, 21);
    // textChanged comes for text set by code as well as for typing, so clearing or filling the box
    // from code also runs findTextChange().
    connect(mFindEdit, &QLineEdit::textChanged, this,
            [this](const QString& t) { handle([&] { findTextChange(t); }); });
    mFindNote = new QLabel(page);
    mFindNote->setObjectName("findNote");
    mFindNote->setGeometry(248, 40, 200, 17);
    QPalette notePalette = mFindNote->palette();
    notePalette.setColor(QPalette::WindowText, Qt::red);
    mFindNote->setPalette(notePalette);

    mSignOffNote = new QLabel(page);
    mSignOffNote->setObjectName("signOffNote");
    // The note ends at 190 + 426 = 616, in line with the Sign Off button (538 + 78) and the right
    // edge of the group boxes (316 + 300). The grid at 640 begins beyond that column.
    mSignOffNote->setGeometry(190, 12, 426, 17);
    mHistoryButton = new QPushButton("History\u2026", page);
    mHistoryButton->setObjectName("historyButton");
    mHistoryButton->setGeometry(456, 36, 78, 25);
    mHistoryButton->setToolTip("Who changed what in this skeleton's record, and when");
    connect(mHistoryButton, &QPushButton::clicked, this,
            [this] { handle([this] { showHistory(); }); });
    mSignOffButton = new QPushButton("Sign Off\u2026", page);
    mSignOffButton->setObjectName("signOffButton");
    mSignOffButton->setGeometry(538, 36, 78, 25);
    mSignOffButton->setToolTip("Write the case report and sign the record off with it");
    connect(mSignOffButton, &QPushButton::clicked, this,
            [this] { handle([this] { signOffRecord(); }); });

    auto* group1 = new QGroupBox("&Individual characteristic", page);
    group1->setObjectName("individualGroup");
    group1->setGeometry(8, 68, 300, 130);
    label(group1, "Name", 12, 28);
    mNameEdit = new TDBEdit(group1);
    mNameEdit->setObjectName("nameEdit");
    mNameEdit->setGeometry(70, 24, 210, 21);
    mNameEdit->SetDataSource(source);
    mNameEdit->SetDataField("SKELETON_NAME");
    label(group1, "Sex", 12, 58);
    mSexList =
        listBox(group1, "sexList", QRect(70, 56, 120, 40), {"Female", "Male"}, source, "SEX");

    auto* group2 = new QGroupBox("&Group characteristic", page);
    group2->setObjectName("populationGroup");
    group2->setGeometry(316, 68, 300, 130);
    label(group2, "Hazard", 12, 28);
    mHazardList = listBox(group2, "hazardList", QRect(70, 24, 140, 40),
                          {"Archeological", "Forensic"}, source, "HAZARDFUNC");
    label(group2, "Race", 12, 74);
    mRaceList = listBox(group2, "raceList", QRect(70, 70, 140, 56), {"White", "Black", "Unknown"},
                        source, "RACE");

    // Range editors, named by the columns they edit ("rangeEditor_DATA_AUR_TOPOSUP_L").
    createEditorGroup(page, 0, 8, 206, 300);
    // The second argument is an index into WindowLayout::editorGroups(). Only place and width are
    // given, as the height follows from the number of traits.
    createEditorGroup(page, 1, 316, 206, 300);
    // The third group starts 376 - 206 = 170 pixels below the top of the two above it. Five rows
    // fit there (at most 38 + 5 * 24 + 8 = 166); a sixth would make a group run into this one.
    createEditorGroup(page, 2, 8, 376, 608);

    mNameGrid = new TDBGrid(page);
    mNameGrid->setObjectName("nameGrid");
    mNameGrid->setGeometry(640, 12, 240, 620);
    // A click on a name does not take the keyboard focus from the control in use, and the Tab key
    // passes the grid by.
    mNameGrid->setFocusPolicy(Qt::NoFocus);
    mNameGrid->SetDataSource(source);
    mNameGrid->SetColumn("SKELETON_NAME", "Skeleton id-no.", 183);

    mAllArchaeologicalButton = new QPushButton("Button1", page);
    mAllArchaeologicalButton->setObjectName("allArchaeologicalButton");
    mAllArchaeologicalButton->setGeometry(900, 640, 75, 25);
    mAllArchaeologicalButton->hide();
    connect(mAllArchaeologicalButton, &QPushButton::clicked, this,
            [this] { handle([this] { setAllArchaeological(); }); });

    mDeleteButton = new QPushButton("Delete Skeleton", page);
    mDeleteButton->setObjectName("deleteSkeletonButton");
    mDeleteButton->setGeometry(640, 672, 120, 25);
    mDeleteButton->setToolTip("Delete the current skeleton (Ctrl+Del)");
    connect(mDeleteButton, &QPushButton::clicked, this,
            [this] { handle([this] { deleteSkeleton(); }); });

    mCancelEditButton = new QPushButton("Cancel Edit", page);
    mCancelEditButton->setObjectName("cancelEditButton");
    mCancelEditButton->setGeometry(768, 672, 112, 25);
    mCancelEditButton->setToolTip("Drop the changes to the current skeleton (Esc)");
    connect(mCancelEditButton, &QPushButton::clicked, this,
            [this] { handle([this] { dropEdit(); }); });

    mNavigator = new TDBNavigator(page);
    mNavigator->setObjectName("navigator");
    mNavigator->setGeometry(640, 640, 200, 25);
    mNavigator->SetDataSource(source);
    // OnClick is a plain callback rather than a Qt signal, but it goes through handle() like the
    // buttons, so errors are shown in the same way.
    mNavigator->OnClick = [this] { handle([this] { navigatorClick(); }); };

    // Tab order: find box, name, sex, hazard, race, the range editors row by row,
    // then grid, the hidden button and navigator.
    QList<QWidget*> order{mFindEdit, mNameEdit, mSexList, mHazardList, mRaceList};
    // mRangeEditors was filled by the createEditorGroup() calls above, so this has to stay after
    // them.
    for (TDBDoubleIntEdit* e : mRangeEditors)
        order << e;
    order << mNameGrid << mAllArchaeologicalButton << mNavigator << mDeleteButton
          << mCancelEditButton << mHistoryButton << mSignOffButton;
    // Each call places one control directly after its predecessor, so the chain must be built from
    // front to back.
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

// Makes a group box with one row for each trait of the group's complex, and one editor a row, or
// two when the group is paired. groupIndex is not checked and must be a valid position in
// editorGroups().
void MainWindow::createEditorGroup(QWidget* page, int groupIndex, int x, int y, int width)
{
    const WindowLayout::EditorGroup& g = WindowLayout::editorGroups()[groupIndex];
    auto* box = new QGroupBox(g.title, page);
    box->setObjectName(g.objectName);
    constexpr int RowHeight = 24;
    constexpr int EditorWidth = 50;
    // Editors are set from the right edge, leaving the rest of the row to the trait's name. A
    // paired group 300 wide gives 300 - 2 * 60 - 6 = 174 for the left editor and 234 for the right
    // one; an unpaired group has its only editor at 234.
    const int editorX = width - (g.paired ? 2 : 1) * (EditorWidth + 10) - 6;
    int top = 24;
    if (g.paired) {
        label(box, "Left", editorX + 12, 18);
        label(box, "Right", editorX + EditorWidth + 20, 18);
        // Paired groups begin their rows lower, to make room for the captions Left and Right.
        top = 38;
    }
    // Every trait the table holds is on the form: a score that cannot be seen
    // would still be analysed.
    int rows = 0;
    for (const SkeletonTrait& trait : SkeletonColumns::traits()) {
        if (trait.complex != QLatin1String(g.complex))
            continue;
        const int rowY = top + rows * RowHeight;
        label(box, trait.label, 10, rowY + 3);
        // An unpaired trait gets one empty side, so the loop below runs once and adds no suffix to
        // the names.
        const QStringList sides = g.paired ? QStringList{"L", "R"} : QStringList{QString()};
        for (int s = 0; s < sides.size(); ++s) {
            auto* editor = new TDBDoubleIntEdit(box);
            // For the stem DATA_AUR_TOPOSUP and side L the suffix is _L, which gives the object
            // name rangeEditor_DATA_AUR_TOPOSUP_L and the field DATA_AUR_TOPOSUP_L_LOW. Without a
            // side the field is the stem followed by _LOW.
            const QString side = sides[s].isEmpty() ? QString() : "_" + sides[s];
            editor->setObjectName("rangeEditor_" + trait.stem + side);
            editor->setGeometry(editorX + s * (EditorWidth + 10), rowY, EditorWidth, 21);
            // The permitted scores, from 1 to the trait's own limit, are set before the editor is
            // bound to its column.
            editor->SetDataLimitLow(1);
            editor->SetDataLimitUpper(trait.limit);
            editor->SetDataSource(mDataSource.get());
            editor->SetDataField(trait.stem + side + "_LOW");
            editor->SetCaption(WindowLayout::traitCaption(trait.stem, sides[s].isEmpty() ? QString()
                                                                      : sides[s] == "L"  ? "left"
                                                                                        : "right"));
            // The box owns the editor; the list only remembers it. Its order, row by row and left
            // before right, becomes the tab order of the page.
            mRangeEditors.push_back(editor);
        }
        // Counts only the traits placed here, so skipped traits of other complexes leave no empty
        // rows.
        ++rows;
    }
    // The height is known only after the loop: a paired group with 5 traits gets 38 + 5 * 24 + 8 =
    // 166 pixels.
    box->setGeometry(x, y, width, top + rows * RowHeight + 8);
}

// ---- Graph page -----------------------------------------------------------------

void MainWindow::createGraphPage(QWidget* page)
{
    // The tool row keeps its fixed height on top, and the plot with the side panel takes the rest.
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    mGraphTools = new QFrame(page);
    mGraphTools->setObjectName("graphTools");
    mGraphTools->setFixedHeight(41);
    auto* tools = new QHBoxLayout(mGraphTools);
    tools->setContentsMargins(8, 6, 8, 6);
    tools->addWidget(new QLabel("Zoom (Y-axis)", mGraphTools));
    mZoomSpin = new QSpinBox(mGraphTools);
    mZoomSpin->setObjectName("zoomSpin");
    // The range must be set before the value: a spin box goes up to 99 by default and would cut
    // 1000 down to that. Steps of 100 lead from 1000 down to 100 and then stop at 1, from where
    // the next step up gives 101.
    mZoomSpin->setRange(1, 1000);
    mZoomSpin->setSingleStep(100);
    mZoomSpin->setValue(1000);
    mZoomSpin->setMinimumWidth(70);
    tools->addWidget(mZoomSpin);
    const auto toolButton = [&](QPushButton*& b, const char* name, const QString& text,
                                void (MainWindow::*click)()) {
        b = new QPushButton(text, mGraphTools);
        b->setObjectName(name);
        tools->addWidget(b);
        connect(b, &QPushButton::clicked, this,
                [this, click] { handle([this, click] { (this->*click)(); }); });
    };
    toolButton(mCopyGraphButton, "copyGraphButton", "Copy (Graph)", &MainWindow::copyGraph);
    toolButton(mSaveDataButton, "saveDataButton", "Save Data", &MainWindow::saveData);
    toolButton(mSaveGraphButton, "saveGraphButton", "Save Graph\u2026", &MainWindow::saveGraph);
    toolButton(mReportButton, "reportButton", "Report\u2026", &MainWindow::saveReport);
    mReportButton->setToolTip("Save the case report of this skeleton as PDF (Ctrl+P)");
    // The shortcut belongs to the window, so it works from the database page too. It presses the
    // button instead of calling saveReport(), and so is off whenever the button is disabled.
    auto* reportKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
    connect(reportKey, &QShortcut::activated, this, [this] {
        if (mReportButton->isEnabled())
            mReportButton->click();
    });
    toolButton(mShowGridButton, "showGridButton", "Show grid", &MainWindow::toggleGrid);
    toolButton(mCalcAllButton, "calcAllButton", "Calc &All DB", &MainWindow::calculateAll);
    mLogYButton = new TColorBtn(mGraphTools);
    mLogYButton->setObjectName("logYButton");
    mLogYButton->setText("Log Y");
    mLogYButton->setCheckable(true); // pushed in while the scale is logarithmic
    tools->addWidget(mLogYButton);
    tools->addStretch();
    // Connected only now, after the starting value has been set, so zoomChange() is not called
    // while the plot does not exist yet.
    connect(mZoomSpin, &QSpinBox::valueChanged, this,
            [this](int v) { handle([this, v] { zoomChange(v); }); });
    // clicked arrives after a checkable button has changed its state, so toggleLogY() finds the
    // new state in the button.
    connect(mLogYButton, &QPushButton::clicked, this, [this] { handle([this] { toggleLogY(); }); });
    column->addWidget(mGraphTools);

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    column->addLayout(body, 1);

    // The plot area has no layout of its own: the legend has to lie over the plot, which a box
    // layout would not allow. Its stretch of 1 gives it the width left beside the side panel.
    mPlotArea = new QWidget(page);
    mPlotArea->setObjectName("plotArea");
    body->addWidget(mPlotArea, 1);
    mPlot = new TMathGrid(mPlotArea);
    mPlot->setObjectName("plot");
    mPlot->SetColor(mPlotArea->palette().color(QPalette::Button));
    mPlot->SetWebColor(Qt::blue);
    mPlot->SetGridColor(QColor(0xe5, 0xe5, 0xe5)); // 15066597
    mPlot->SetLegend(" Age Likelihood");
    // A start of 10, a size of 100 and 10 parts give steps of 10 along X, and a size of 1 in 10
    // parts gives steps of 0.1 along Y.
    mPlot->SetMinX(10);
    mPlot->SetSizeX(100);
    mPlot->SetMinY(0);
    mPlot->SetSizeY(1);
    mPlot->SetPartsX(10);
    mPlot->SetPartsY(10);
    mPlot->SetDecimalsX(0);
    mPlot->SetDecimalsY(4);
    mPlot->SetOptions(mgBorder);
    mPlot->setFont(boldFont("MS Sans Serif", 12));
    // Without tracking, Qt reports pointer moves only while a mouse button is held down, and the
    // read-out would stand still.
    mPlot->setMouseTracking(true);
    mPlot->OnMouseMove = [this](TMathGrid*, const QPoint& p) {
        handle([&] { showPointerPosition(p); });
    };

    // Legend captions and the pointer read-out, over the plot's legend strip.
    for (const auto& c : WindowLayout::legendCaptions()) {
        auto* l = new QLabel(c.text, mPlotArea);
        l->setObjectName(QStringLiteral("legend%1").arg(c.text));
        l->setFont(boldFont("MS Sans Serif", 13));
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, c.colour);
        l->setPalette(pal);
        // placeLegend() works with the label's width, so the size must fit the bold font set
        // above.
        l->adjustSize();
        mLegendLabels.push_back(l);
    }
    // Empty until the pointer first moves over the plot.
    mPositionCaption = new QLabel(mPlotArea);
    mPositionCaption->setObjectName("positionCaption");
    mPositionReadOut = new QLabel(mPlotArea);
    mPositionReadOut->setObjectName("positionReadOut");
    mPositionReadOut->setMinimumWidth(150);

    mSidePanel = new QFrame(page);
    mSidePanel->setObjectName("sidePanel");
    mSidePanel->setFixedWidth(249);
    // This layout must exist before the next two calls, because both panels add themselves through
    // parent->layout(). The stretch after them keeps them at the top.
    auto* right = new QVBoxLayout(mSidePanel);
    right->setContentsMargins(4, 4, 4, 4);
    body->addWidget(mSidePanel);
    createResultsPanel(mSidePanel);
    createChoicePanel(mSidePanel);
    right->addStretch();
}

void MainWindow::layOutGraphPage()
{
    // A hidden page is laid out only when it is shown; give the plot its size now,
    // so that curves drawn from the database page are kept when "Graph" opens.
    if (mPages->currentWidget() == mGraphPage || !mPages->isVisible())
        return;
    // The pages of a tab widget share one area, so the visible page's geometry is the one the
    // graph page will have. activate() then applies its layout at once, and placeLegend() finds
    // the final size of the plot area.
    mGraphPage->setGeometry(mPages->currentWidget()->geometry());
    mGraphPage->layout()->activate();
    placeLegend();
}

void MainWindow::placeLegend()
{
    const int w = mPlotArea->width();
    const int h = mPlotArea->height();
    mPlot->SetBounds(0, 0, w, h);
    // Right to left from the corner, then the read-out before them.
    int x = w - 12;
    // The strip is the lowest 24 pixels of the plot area, which the plot itself fills completely.
    const int y = h - 24;
    for (auto it = mLegendLabels.rbegin(); it != mLegendLabels.rend(); ++it) {
        // Going through the list backwards from the right makes the captions read in list order
        // from left to right. In an area 600 wide with captions of 60 and 80, the last goes to 588
        // - 90 = 498 and the first to 498 - 70 = 428.
        x -= (*it)->width() + 10;
        (*it)->move(x, y);
        (*it)->raise();
    }
    mPositionReadOut->adjustSize();
    // The floor of 150 keeps the read-out and its caption from shifting as the text changes in
    // length, as long as it fits. In the example above it starts at 428 - 150 - 16 = 262.
    mPositionReadOut->resize(std::max(mPositionReadOut->width(), 150), mPositionReadOut->height());
    x -= mPositionReadOut->width() + 16;
    mPositionReadOut->move(x, y + 1);
    mPositionReadOut->raise();
    mPositionCaption->adjustSize();
    // The caption is placed last because its position depends on where the read-out ended up.
    mPositionCaption->move(x - mPositionCaption->width() - 6, y + 1);
    mPositionCaption->raise();
}

void MainWindow::createResultsPanel(QWidget* parent)
{
    mResultsPanel = new QFrame(parent);
    mResultsPanel->setObjectName("resultsPanel");
    mResultsPanel->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(mResultsPanel);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(2);
    DataSource* source = mDataSource.get();
    // Makes a text bound to one column, right-aligned and with the format that fits the column's
    // name. The object name is DBText_ followed by the column, so a column shown twice would give
    // the same name twice.
    const auto fieldText = [&](QWidget* p, const QString& field) {
        auto* t = new TDBText(p);
        t->setObjectName("DBText_" + field);
        t->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        t->SetDataSource(source);
        t->SetDataField(field);
        t->SetDisplayFormat(resultFormat(field));
        return t;
    };

    // Identity: name, sex and race on white, the id to the right.
    auto* identity = new QFrame(mResultsPanel);
    // A plain frame lets its parent's background show through; only with this setting is the white
    // of the palette painted.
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
        // Replaces the right alignment from fieldText(), which is meant for the figures.
        t->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        idGrid->addWidget(t, i, 0);
    }
    // The id keeps its width; a long name (of either direction) ends in an ellipsis before it.
    TDBText* id = fieldText(identity, "SKELETON_ID");
    id->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    idGrid->addWidget(id, 0, 1);
    column->addWidget(identity);

    for (const WindowLayout::ResultBlock& block : WindowLayout::resultBlocks()) {
        auto* heading = new QLabel(block.heading, mResultsPanel);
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
            // Entries 0 and 1 share row 0, with captions in columns 0 and 2 and fields in 1 and 3;
            // entry 2 starts row 1. With an odd number of entries the right half of the last row
            // stays empty.
            const int row = i / 2;
            const int col = (i % 2) * 2;
            grid->addWidget(new QLabel(block.captions[i].caption, mResultsPanel), row, col);
            grid->addWidget(fieldText(mResultsPanel, block.captions[i].field), row, col + 1);
        }
        column->addLayout(grid);
    }
    parent->layout()->addWidget(mResultsPanel);
}

void MainWindow::createChoicePanel(QWidget* parent)
{
    mChoicePanel = new QFrame(parent);
    mChoicePanel->setObjectName("choicePanel");
    mChoicePanel->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(mChoicePanel);
    auto* heading = new QLabel("Database", mChoicePanel);
    heading->setAlignment(Qt::AlignCenter);
    grid->addWidget(heading, 0, 0, 1, 2);
    // Makes one choice box with its caption. The change method serves typing and picking alike,
    // and is captured by value because it is needed after this helper has returned.
    const auto combo = [&](QComboBox*& box, const char* name, const QString& caption,
                           const QStringList& items, int row, void (MainWindow::*change)()) {
        grid->addWidget(new QLabel(caption, mChoicePanel), row, 0);
        box = new QComboBox(mChoicePanel);
        box->setObjectName(name);
        box->setEditable(true);
        // Text confirmed with Enter stays in the edit line and is not added to the list, so the
        // choices remain the fixed ones.
        box->setInsertPolicy(QComboBox::NoInsert);
        // What is typed is what is written: no completion behind the user's back.
        box->setCompleter(nullptr);
        box->addItems(items);
        // Adding items to an empty box selects the first of them, so the text is cleared;
        // otherwise Female would stand there before a record has supplied a value.
        box->setEditText(QString());
        grid->addWidget(box, row, 1);
        // Only the user's typing and picking write through; texts set by code do not.
        connect(box->lineEdit(), &QLineEdit::textEdited, this,
                [this, change] { handle([this, change] { (this->*change)(); }); });
        connect(box, &QComboBox::activated, this,
                [this, change] { handle([this, change] { (this->*change)(); }); });
    };
    combo(mSexBox, "sexBox", "Sex", {"Female", "Male", "Unknown"}, 1, &MainWindow::sexBoxChange);
    combo(mRaceBox, "raceBox", "Race", {"White", "Black", "Unknown"}, 2,
          &MainWindow::raceBoxChange);
    combo(mHazardBox, "hazardBox", "Hazard", {"Archeological", "Forensic"}, 3,
          &MainWindow::hazardBoxChange);
    // The boxes are filled from the record here, the other direction from the change methods
    // above. The links need the boxes, so they come after the combo() calls.
    bindChoice(mSexBox, "SEX");
    bindChoice(mRaceBox, "RACE");
    bindChoice(mHazardBox, "HAZARDFUNC");
    // Typing can leave a text that is not in the list, so the box is looked at again when the
    // focus moves on. The watcher ignores the opening of the box's own list, so picking an entry
    // does not count as leaving.
    new ExitWatcher(mSexBox, [this] { handle([this] { sexBoxExit(); }); });
    new ExitWatcher(mRaceBox, [this] { handle([this] { raceBoxExit(); }); });
    new ExitWatcher(mHazardBox, [this] { handle([this] { hazardBoxExit(); }); });
    mResetButton = new QPushButton("Reset", mChoicePanel);
    mResetButton->setObjectName("resetButton");
    grid->addWidget(mResetButton, 4, 0, 1, 2);
    connect(mResetButton, &QPushButton::clicked, this,
            [this] { handle([this] { resetChoices(); }); });
    parent->layout()->addWidget(mChoicePanel);
}

} // namespace vetra

// The Graph page's Report…, Save Graph… and Save Data offers, driven by mouse
// and keys on the window with the worked examples; the files read back.

#include "MainWindow.h"
#include "MathCtrl.h"
#include "PdfProbe.h"
#include "SkeletonTable.h"
#include "UserMessages.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace vetra;

class TestReportActions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void greyedUntilAnAnalysisIsShown();
    void reportSavesTheCurrentRecordAsPdf();
    void saveGraphWritesPngOrSvgByExtension();
    void resizedAndMaximisedPlotKeepsItsCurves();
    void saveDataOffersACsvFileNamedAfterTheSkeleton();

private:
    QString file(const QString& name) const { return dir->filePath(name); }
    QPushButton* button(const char* name) const
    {
        auto* b = form->findChild<QPushButton*>(name);
        if (!b)
            qFatal("no button %s", name);
        return b;
    }
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    void calculateFirst();

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<MainWindow> form;
    QString saveAnswer;
    QStringList boxes;
};

void TestReportActions::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    const QString examples = QStringLiteral(VETRA_TEST_DATA_DIR "/examples");
    QVERIFY(QFile::copy(examples + "/Parameters.dat", file("Parameters.dat")));
    QProcess p;
    p.start(QStringLiteral(VETRA_BIN_DIR "/vetra-cli"),
            {"import", "--db", file("TAData.db"), examples + "/records.csv"});
    QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);
    boxes.clear();
    saveAnswer.clear();
    UserMessages::setBoxHook([this](UserMessages::Kind, const QString& t) { boxes << t; });
    UserMessages::setSaveHook([this] { return saveAnswer; });
    form = std::make_unique<MainWindow>(dir->path());
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // the disclaimer's OK
}

void TestReportActions::cleanup()
{
    form.reset();
    UserMessages::clearHooks();
    dir.reset();
}

void TestReportActions::calculateFirst()
{
    form->table()->first();
    click("calculateButton");
    QCOMPARE(boxes, QStringList());
}

void TestReportActions::greyedUntilAnAnalysisIsShown()
{
    QVERIFY(!button("reportButton")->isEnabled());
    QVERIFY(!button("saveGraphButton")->isEnabled());
    QVERIFY(!button("saveDataButton")->isEnabled());
    // Ctrl+P does nothing while greyed: no file is asked for.
    saveAnswer = file("early.pdf");
    QTest::keyClick(form.get(), Qt::Key_P, Qt::ControlModifier);
    QVERIFY(!QFile::exists(saveAnswer));
    calculateFirst();
    QVERIFY(button("reportButton")->isEnabled());
    QVERIFY(button("saveGraphButton")->isEnabled());
    QVERIFY(button("saveDataButton")->isEnabled());
    // The unscored record: "No data to analyze.", nothing shown, greyed again.
    form->table()->last();
    click("calculateButton");
    QCOMPARE(boxes, QStringList{"No data to analyze."});
    QVERIFY(!button("reportButton")->isEnabled());
    QVERIFY(!button("saveGraphButton")->isEnabled());
    QVERIFY(!button("saveDataButton")->isEnabled());
}

void TestReportActions::reportSavesTheCurrentRecordAsPdf()
{
    calculateFirst();
    // Offered as <name>-<id>.pdf; a name typed without extension gets ".pdf".
    saveAnswer = file("case");
    QTest::keyClick(form.get(), Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(UserMessages::lastSaveRequest().suggestedName, QString("Example_1_(all)-1.pdf"));
    QCOMPARE(UserMessages::lastSaveRequest().filter, QString("PDF files (*.pdf)"));
    QVERIFY(QFile::exists(file("case.pdf")));
    const QString text = PdfProbe::text(file("case.pdf")).simplified();
    QVERIFY(text.contains("Example 1 (all)"));
    // The stored standard error is always 1: not shown as one.
    QVERIFY2(text.contains("All data, combined 46.9 39.4 55.0 2.5 2 0.29"), qPrintable(text));
    QVERIFY2(text.contains("95 % upper \u03c7\u00b2 df p"), qPrintable(text));
    // Left before right, as on the form.
    QVERIFY2(text.contains("Trait Stages Left Right"), qPrintable(text));
    QVERIFY(text.contains(QDir::toNativeSeparators(file("TAData.db"))));
    QVERIFY(!text.contains("differ from a new calculation"));
    // The button does the same; cancelling writes nothing.
    saveAnswer.clear();
    click("reportButton");
    QCOMPARE(QDir(dir->path()).entryList({"*.pdf"}), QStringList{"case.pdf"});
    QCOMPARE(boxes, QStringList());
}

void TestReportActions::saveGraphWritesPngOrSvgByExtension()
{
    calculateFirst();
    saveAnswer = file("graph.svg");
    click("saveGraphButton");
    QCOMPARE(UserMessages::lastSaveRequest().suggestedName, QString("Example_1_(all)-1.png"));
    QFile svg(saveAnswer);
    QVERIFY(svg.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(svg.readAll());
    for (const char* s : {"Example 1 (all) (id 1)", "Age (years)", "Likelihood", "Pubic symphysis",
                          "#ff00ff", "#008080"})
        QVERIFY2(content.contains(s), s);
    saveAnswer = file("graph");
    click("saveGraphButton");
    const QImage png = QImage(file("graph.png")).convertToFormat(QImage::Format_RGB32);
    QVERIFY(!png.isNull());
    const QRect plot = PdfProbe::plotArea(png);
    QVERIFY(plot.width() > png.width() / 2);
    QVERIFY(PdfProbe::countColour(png, plot, qRgb(0xff, 0, 0xff), 60) > 100);
    QVERIFY(PdfProbe::countColour(png, plot, qRgb(0, 0, 0xff), 60) > 100);
    // Another extension: the error box names the file, nothing is written.
    saveAnswer = file("graph.gif");
    click("saveGraphButton");
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].contains("graph.gif") && boxes[0].contains(".png or .svg"),
             qPrintable(boxes[0]));
    QVERIFY(!QFile::exists(saveAnswer));
}

// After a resize or a maximise the curves are drawn again at the new size, and a
// saved graph carries them.
void TestReportActions::resizedAndMaximisedPlotKeepsItsCurves()
{
    calculateFirst();
    auto* plot = form->findChild<TMathGrid*>("plot");
    QVERIFY(plot);
    const auto curvePixels = [plot] {
        const QImage shown = plot->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect area(plot->PlotLeft(), plot->PlotTop(), plot->Picture().width(),
                         plot->Picture().height());
        return PdfProbe::countColour(shown, area, qRgb(0xff, 0, 0xff), 0);
    };
    QVERIFY(curvePixels() > 100);
    const int width = plot->width();
    form->resize(form->width() + 300, form->height() + 150);
    QApplication::processEvents();
    QVERIFY(plot->width() > width);
    QVERIFY(curvePixels() > 100);
    form->showMaximized();
    QApplication::processEvents();
    QVERIFY(curvePixels() > 100);
    saveAnswer = file("graph.png");
    click("saveGraphButton");
    const QImage png = QImage(saveAnswer).convertToFormat(QImage::Format_RGB32);
    QVERIFY(!png.isNull());
    const QRect area = PdfProbe::plotArea(png);
    QVERIFY(PdfProbe::countColour(png, area, qRgb(0xff, 0, 0xff), 60) > 100);
    QVERIFY(PdfProbe::countColour(png, area, qRgb(0, 0, 0xff), 60) > 100);
}

void TestReportActions::saveDataOffersACsvFileNamedAfterTheSkeleton()
{
    calculateFirst();
    saveAnswer = file("curves");
    click("saveDataButton");
    const UserMessages::SaveRequest offer = UserMessages::lastSaveRequest();
    QCOMPARE(offer.suggestedName, QString("Example_1_(all)-1.csv"));
    QCOMPARE(offer.filter, QString("CSV files (*.csv)"));
    QCOMPARE(offer.defaultSuffix, QString("csv"));
    QFile csv(file("curves.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QVERIFY(csv.readLine().startsWith("Age,PUBIS"));
}

QTEST_MAIN(TestReportActions)
#include "TestReportActions.moc"

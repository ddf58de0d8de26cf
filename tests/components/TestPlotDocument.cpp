// The plot drawn as a document picture: what the curves leave to redraw, and
// where the vector rendering puts the curves and the numbers.

#include "MathCtrl.h"

#include <QPainter>
#include <QtTest>

using namespace vetra;

namespace
{

// The plot area: the long runs of the grid's own background colour.
QRect plotArea(const QImage& image, QRgb background)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x <= image.width(); ++x) {
            if (x < image.width() && (image.pixel(x, y) & 0xffffff) == (background & 0xffffff)) {
                ++run;
                continue;
            }
            if (run >= 60)
                box |= QRect(x - run, y, run, 1);
            run = 0;
        }
    }
    return box;
}

} // namespace

class TestPlotDocument : public QObject
{
    Q_OBJECT

private slots:
    void curvesAreKeptAsDrawn();
    void curvesAndNumbersSitOnTheirValues();
};

void TestPlotDocument::curvesAreKeptAsDrawn()
{
    TMathGrid grid;
    grid.SetBounds(0, 0, 300, 200);
    grid.SetMinX(10);
    grid.SetSizeX(100);
    TMathCurve red;
    red.SetGrid(&grid);
    red.SetWidth(2);
    red.AddPoint(20, 0.1);
    red.AddPoint(30, 0.5);
    red.AddPoint(40, 0.2);
    TMathCurve blue;
    blue.SetGrid(&grid);
    blue.SetColor(Qt::blue);
    blue.SetPenStyle(Qt::DotLine);
    blue.AddPoint(15, 0.3);
    blue.AddPoint(110, 0.3);
    red.Reset();
    red.AddPoint(50, 0.5); // a new piece: a dot
    blue.Reset(); // a piece wholly outside the plot leaves nothing
    blue.AddPoint(0, 0.3);
    blue.AddPoint(5, 0.3);

    const auto& s = grid.Strokes();
    QCOMPARE(int(s.size()), 3);
    QCOMPARE(s[0].Color, qRgb(0xff, 0, 0));
    QCOMPARE(s[0].Width, 2.0);
    QCOMPARE(int(s[0].Points.size()), 3);
    QCOMPARE(s[0].Points[1], QPointF(30, 0.5));
    QCOMPARE(s[1].PenStyle, Qt::DotLine);
    QCOMPARE(int(s[1].Points.size()), 2);
    QCOMPARE(int(s[2].Points.size()), 1);
    // A new layout keeps the curves: the picture is drawn again from them.
    const auto kept = s;
    grid.SetBounds(0, 0, 320, 200);
    QCOMPARE(int(grid.Strokes().size()), 3);
    QCOMPARE(grid.Strokes()[0].Points, kept[0].Points);
    QCOMPARE(grid.Picture().pixel(int(grid.ColumnOf(30)), int(grid.RowOf(0.5))) | 0xff000000u,
             qRgb(0xff, 0, 0));
    red.AddPoint(60, 0.4);
    grid.Clear();
    QVERIFY(grid.Strokes().empty());
}

void TestPlotDocument::curvesAndNumbersSitOnTheirValues()
{
    TMathGrid grid;
    grid.SetBounds(0, 0, 300, 200);
    const QRgb background = qRgb(0xe5, 0xe5, 0xe5);
    grid.SetGridColor(QColor(background));
    grid.SetMinX(10);
    grid.SetSizeX(100);
    grid.SetPartsX(10);
    grid.SetPartsY(5);
    grid.SetDecimalsX(0);
    grid.SetDecimalsY(4); // wide Y numbers must not shift the X numbers
    TMathCurve red;
    red.SetGrid(&grid);
    red.AddPoint(10, 0.5);
    red.AddPoint(110, 0.5);

    QImage image(1000, 600, QImage::Format_RGB32);
    image.fill(Qt::white);
    TPlotDocument doc;
    doc.Font = QFont("Liberation Sans");
    doc.Font.setPointSizeF(10);
    doc.AxisTitleX = "Age";
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        PlotRenderer::RenderDocument(p, QRectF(image.rect()), grid.Scene(), doc);
    }
    const QRect plot = plotArea(image, background);
    QVERIFY2(plot.width() > 800 && plot.height() > 350, qPrintable(QString::number(plot.width())));

    // The red line at half height, across the plot.
    const int middle = plot.top() + plot.height() / 2;
    int redRows = 0;
    for (int y = middle - 4; y <= middle + 4; ++y)
        if (qRed(image.pixel(plot.center().x(), y)) > 200 &&
            qGreen(image.pixel(plot.center().x(), y)) < 80)
            ++redRows;
    QVERIFY(redRows >= 1);

    // Each X number's ink is centred on its own tick.
    for (int f = 0; f <= 10; ++f) {
        const double tick = plot.left() + plot.width() * f / 10.0;
        double sum = 0;
        int n = 0;
        for (int y = plot.bottom() + 7; y < plot.bottom() + 30; ++y)
            for (int x = int(tick) - 40; x <= int(tick) + 40; ++x)
                if (x >= 0 && x < image.width() && qGray(image.pixel(x, y)) < 128) {
                    sum += x;
                    ++n;
                }
        QVERIFY2(n > 10, qPrintable(QString("no number at tick %1").arg(f)));
        QVERIFY2(std::abs(sum / n - tick) < 2.5,
                 qPrintable(QString("tick %1: ink centre %2, tick %3").arg(f).arg(sum / n).arg(tick)));
    }
}

QTEST_MAIN(TestPlotDocument)
#include "TestPlotDocument.moc"

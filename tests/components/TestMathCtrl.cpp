// The plot control and its curves as the graph page and the user see them:
// layout, mapping, property checks, and the rendered pixels.

#include "MathCtrl.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QtTest>

#include <functional>

namespace vetra {

namespace
{

// Checks the plot control TMathGrid and its curves, TMathCurve, by layout numbers and by single
// pixels. A grid keeps its curves in a picture; RenderTo and the screen combine that picture with
// frames, labels, web and legend. The helpers render a grid, read pixels, compare text cells and
// take snapshots, so a test can say exactly which pixels a value must reach. Pixel positions in
// the control are picture positions shifted by PlotLeft and PlotTop, and rows count downwards
// while values grow upwards. Tests that depend on label sizes use PinnedGrid.
const QRgb Silver = qRgb(0xC0, 0xC0, 0xC0);
const QRgb Gray = qRgb(0x80, 0x80, 0x80);
const QRgb White = qRgb(0xFF, 0xFF, 0xFF);
const QRgb Black = qRgb(0, 0, 0);
const QRgb Red = qRgb(0xFF, 0, 0);
const QRgb Blue = qRgb(0, 0, 0xFF);

// Label metrics pinned to 8 pixels a character and 16 pixels of height, so the
// layout does not depend on the fonts installed.
class PinnedGrid : public TMathGrid
{
public:
    using TMathGrid::TMathGrid;
    // Makes PlaceOnClipboard throw, to test how a copy fails.
    bool failClipboard = false;
    // The override cursor seen at the moment the image is handed over; it keeps its old value if
    // no override is set.
    Qt::CursorShape cursorDuringCopy = Qt::ArrowCursor;

protected:
    // With these widths "1.0000" measures 48 pixels, which is where the label width in the layout
    // test comes from.
    int MeasureTextWidth(const QString& text) const override { return 8 * int(text.size()); }
    int MeasureTextHeight() const override { return 16; }
    void PlaceOnClipboard(const QImage& image) override
    {
        // Looked at before the failure below, so the cursor is recorded for failed copies as well.
        if (QGuiApplication::overrideCursor())
            cursorDuringCopy = QGuiApplication::overrideCursor()->shape();
        if (failClipboard)
            throw std::runtime_error("Cannot open clipboard");
        TMathGrid::PlaceOnClipboard(image);
    }
};

// The graph page's plot: 728 x 673, ten parts each way, a legend.
void SetUpExample(TMathGrid& g)
{
    g.SetBounds(0, 0, 728, 673);
    g.SetPartsX(10);
    g.SetPartsY(10);
    g.SetLegend(" Age Likelihood");
    g.SetMinX(10);
    g.SetSizeX(100);
    g.SetMinY(0);
    g.SetSizeY(1);
    g.SetDecimalsX(0);
    // Four decimals make the widest Y label six characters long, and that sets the left margin.
    g.SetDecimalsY(4);
}

QImage Rendered(const TMathGrid& g, bool colored = true)
{
    // The image starts with undefined contents, so exact comparisons work only because RenderTo
    // paints the whole control.
    QImage img(g.size(), QImage::Format_RGB32);
    QPainter p(&img);
    g.RenderTo(p, colored);
    return img;
}

QRgb At(const QImage& img, int x, int y)
{
    // The alpha byte is forced to full, so that a pixel can be compared with the qRgb constants
    // whatever the image format.
    return img.pixel(x, y) | 0xff000000u;
}

// How a text drawn with its top-left corner at the origin looks in the grid's font.
QImage TextCell(const TMathGrid& g, const QString& text, QRgb background, QRgb ink, QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(background);
    QPainter p(&img);
    QFont f = g.font();
    // Without smoothing the text has just two colours and can be compared pixel by pixel.
    f.setStyleStrategy(QFont::NoAntialias);
    p.setFont(f);
    p.setPen(QColor(ink));
    // drawText takes the baseline. Moving it down by the ascent puts the top of the text at row 0
    // of the cell.
    p.drawText(QPoint(0, QFontMetrics(f).ascent()), text);
    return img;
}

// Compares a cell of img at (x, y) with the expected text rendering.
bool TextAt(const TMathGrid& g, const QImage& img, int x, int y, const QString& text,
            QRgb background, QRgb ink)
{
    // The width comes from the real font and not from the pinned metrics, because the glyphs are
    // drawn with the real one. The cell covers the top 14 rows of the text.
    const QSize size(QFontMetrics(g.font()).horizontalAdvance(text), 14);
    const QImage cell = TextCell(g, text, background, ink, size);
    // The conversion lets a monochrome bitmap be checked by the same exact comparison.
    return img.copy(QRect(QPoint(x, y), size)).convertToFormat(QImage::Format_RGB32) == cell;
}

// The state of a grid in a form that can be compared, used to show that a failed change left
// nothing behind.
struct Snapshot {
    QList<long double> reals;
    QList<int> ints;
    QImage picture;
};

Snapshot Take(const TMathGrid& g)
{
    // QImage copies share their data until one is painted on, so the snapshot keeps the old
    // picture when the grid draws later.
    return {{g.MinX(), g.MaxX(), g.SizeX(), g.MinY(), g.MaxY(), g.SizeY(), g.LogBaseX(),
             g.LogBaseY(), g.ScaleX(), g.ScaleY()},
            {g.LogScaleX(), g.LogScaleY(), g.PlotLeft(), g.PlotTop(), g.Picture().width(),
             g.Picture().height(), g.PartsX(), g.PartsY(), g.DecimalsX(), g.DecimalsY()},
            g.Picture()};
}

QImage Shown(const QWidget& w)
{
    // Reads the window back from the screen, unlike Rendered, which asks the grid to paint afresh.
    // The live drawing tests depend on that difference.
    return w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

int InkCount(const QImage& img, const QRect& r, QRgb background)
{
    int n = 0;
    // QRect's bottom and right are the last row and column inside, so both loops include them.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += At(img, x, y) != background;
    return n;
}

} // namespace

class TestMathCtrl : public QObject
{
    Q_OBJECT
private slots:
    // Fixes the decimal point for labels such as "0.9000", whatever the locale of the machine.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void defaultsAtCreation()
    {
        TMathGrid g;
        QCOMPARE(g.geometry(), QRect(0, 0, 200, 100));
        // The plot area is 9 pixels smaller than the control each way: 200 gives 191 columns and
        // 100 gives 91 rows.
        QCOMPARE(g.Picture().size(), QSize(191, 91));
        QCOMPARE(QPoint(g.PlotLeft(), g.PlotTop()), QPoint(4, 4));
        // The scale runs from the first column to the last, so 191 columns span 190 pixels for a
        // size of 1.
        QCOMPARE(double(g.ScaleX()), 190.0);
        QCOMPARE(double(g.ScaleY()), 90.0);
        QCOMPARE(g.Color().rgb(), Silver);
        QCOMPARE(g.GridColor().rgb(), Silver);
        QCOMPARE(g.WebColor().rgb(), Gray);
        QCOMPARE(g.DecimalsX(), 2);
        QCOMPARE(g.DecimalsY(), 2);
        QCOMPARE(g.Legend(), QString());
        QCOMPARE(double(g.MaxX()), 1.0);
        QCOMPARE(double(g.MinY()), 0.0);
        QCOMPARE(double(g.SizeY()), 1.0);
        QCOMPARE(double(g.LogBaseX()), 10.0);
        QCOMPARE(g.LogScaleY(), false);
        QCOMPARE(g.Options(), TMathGridOptions(mgBorder));
        QCOMPARE(g.PartsX(), 0);
        QCOMPARE(g.LabelWidth(), 0);
        QCOMPARE(g.TextHeight(), 0);
        QCOMPARE(g.Picture().pixel(0, 0) | 0xff000000u, Silver);
    }

    void exampleLayoutAndMapping()
    {
        PinnedGrid g;
        SetUpExample(g);
        QCOMPARE(g.LabelWidth(), 48);
        QCOMPARE(g.TextHeight(), 16);
        // The left edge is the 48 pixels of label with 4 on each side. The top is 4 plus half a
        // text height, which leaves room for the topmost number centred on its line.
        QCOMPARE(QPoint(g.PlotLeft(), g.PlotTop()), QPoint(56, 12));
        QCOMPARE(g.Picture().size(), QSize(643, 606));
        QCOMPARE(double(g.MaxX()), 110.0);
        // 643 columns have 642 steps, shared among 100 units.
        QVERIFY(qAbs(double(g.ScaleX()) - 6.42) < 1e-12);
        QCOMPARE(double(g.ScaleY()), 605.0);
        // 60 lies 50 units from the left edge, and 50 times 6.42 is 321.
        QCOMPARE(g.ColumnOf(60), 321);
        QCOMPARE(g.ColumnOf(10), 0);
        QCOMPARE(g.ColumnOf(110), 642);
        // The smallest value is on the last row, because rows count from the top.
        QCOMPARE(g.RowOf(0), 605);
        QCOMPARE(g.RowOf(1), 0);

        long double x = 0, y = 0;
        // The point is in control coordinates: 377 less the left edge of 56 is column 321, and 12
        // is row 0.
        g.PixelToValue(QPoint(377, 12), x, y);
        QCOMPARE(double(x), 60.0);
        QCOMPARE(double(y), 1.0);
        // Outside the plot area reads as the nearest edge.
        g.PixelToValue(QPoint(0, 1000), x, y);
        QCOMPARE(double(x), 10.0);
        QCOMPARE(double(y), 0.0);
        g.PixelToValue(QPoint(5000, 300), x, y);
        QCOMPARE(double(x), 110.0);

        // The minimum is raised above zero first, since a log scale is refused while it is 0.
        g.SetMinY(1e-7L);
        g.SetLogScaleY(true);
        // On a log scale this is pixels per decade: 605 over seven decades. The tolerance covers
        // the maximum being slightly above 1, as the size stays 1.
        QVERIFY(qAbs(double(g.ScaleY()) - 86.4286) < 1e-3);
        // 1e-4 is three decades up from the bottom: 605 less about 259.3 is 345.7, which gives row
        // 346.
        QCOMPARE(g.RowOf(1e-4L), 346);
        g.DrawPoint(Qt::red, 60, 1e-4L);
        QCOMPARE(At(g.Picture(), 321, 346), Red);
        // The last row has to read back as the minimum, to well within the precision of so small a
        // number.
        g.PixelToValue(QPoint(56, 12 + 605), x, y);
        QVERIFY(qAbs(double(y) - 1e-7) < 1e-19);
    }

    void halvesRoundToEven()
    {
        // Rounding halves away from zero would give 1, 3 and -1 where 0, 2 and 0 are expected.
        TMathGrid g;                  // 191 columns: 190 pixels per unit
        g.SetSizeX(380);              // half a pixel per unit
        QCOMPARE(g.ColumnOf(1), 0);   // 0.5 -> 0
        QCOMPARE(g.ColumnOf(3), 2);   // 1.5 -> 2
        QCOMPARE(g.ColumnOf(5), 2);   // 2.5 -> 2
        QCOMPARE(g.ColumnOf(7), 4);   // 3.5 -> 4
        QCOMPARE(g.ColumnOf(-1), 0);  // -0.5 -> 0
        QCOMPARE(g.ColumnOf(-3), -2); // -1.5 -> -2
    }

    void exampleRenderedLabelsWebAndLegend()
    {
        PinnedGrid g;
        SetUpExample(g);
        g.SetOptions(mgBorder | mgWeb);
        g.SetWebColor(Qt::blue);
        const QImage img = Rendered(g);
        // Labels are drawn in the palette's text colour, which varies with the desktop, so it is
        // read and not assumed.
        const QRgb ink = g.palette().color(QPalette::WindowText).rgb() | 0xff000000u;

        // Numbers and grid lines where the curves put their values: 6.05 pixels for
        // 0.01 and 6.42 for a year, rounded per line, not a whole step repeated.
        QCOMPARE(g.RowOf(0.9L), 61);
        // 30 years are 192.6 pixels, column 193. A ten-year step of 64.2 rounded to 64 and
        // repeated three times would end at 192.
        QCOMPARE(g.ColumnOf(40), 193);
        const QStringList yTexts{"1.0000", "0.9000", "0.8000", "0.7000", "0.6000", "0.5000",
                                 "0.4000", "0.3000", "0.2000", "0.1000", "0.0000"};
        for (int e = 0; e <= 10; ++e) {
            // The labels are listed from the top down, so e = 1 stands for 0.9: row 61 of the
            // picture is row 73 of the control, and the 16-pixel text starts 8 above it.
            const int row = 12 + int(g.RowOf((10 - e) * 1.0L / 10));
            QVERIFY2(TextAt(g, img, 4, row - 8, yTexts[e], Silver, ink), qPrintable(yTexts[e]));
        }
        // Each age centred on its own tick, by its own width.
        for (int f = 0; f <= 10; ++f) {
            const QString t = QString::number(10 + 10 * f);
            const int column = 56 + int(g.ColumnOf(10 + 10 * f));
            // Half of 8 pixels a character is 4, so "10" starts 8 pixels left of its tick and
            // "100" starts 12.
            QVERIFY2(TextAt(g, img, column - 4 * int(t.size()), 625, t, Silver, ink),
                     qPrintable(t));
        }
        QVERIFY(TextAt(g, img, 4, 653, " Age Likelihood", Silver, ink));

        // Web lines at interior divisions only, dotted three on three off.
        for (int k = 1; k <= 9; ++k) {
            const int y = 12 + int(g.RowOf(k / 10.0L));
            // The pattern starts one pixel inside the plot area: 57 to 59 are drawn, 60 to 62 are
            // left. The vertical lines do the same from row 13.
            QCOMPARE(At(img, 57, y), Blue);
            QCOMPARE(At(img, 59, y), Blue);
            QCOMPARE(At(img, 60, y), Silver);
            const int x = 56 + int(g.ColumnOf(10 + 10 * k));
            QCOMPARE(At(img, x, 13), Blue);
            QCOMPARE(At(img, x, 16), Silver);
        }
        QCOMPARE(At(img, 696, 73), Silver); // last run ends before x = 697
        QCOMPARE(At(img, 57, 12), Silver);  // no line at the top division
        QCOMPARE(At(img, 56 + 640, 13), Silver);

        // Frames: sunken control, raised plot area.
        QCOMPARE(At(img, 0, 0), Gray);
        // The outer frame is gray at the top and left and white at the bottom and right.
        QCOMPARE(At(img, 0, 672), Gray);
        QCOMPARE(At(img, 727, 672), White);
        QCOMPARE(At(img, 727, 0), Silver); // both polylines leave their end pixel out
        // The plot's frame has the two colours the other way round and lies one pixel outside the
        // picture: 55 is 56 - 1, 699 is 56 + 643 and 618 is 12 + 606.
        QCOMPARE(At(img, 55, 11), White);
        QCOMPARE(At(img, 55, 618), White);
        QCOMPARE(At(img, 56, 618), Gray);
        QCOMPARE(At(img, 699, 618), Gray);
        QCOMPARE(At(img, 699, 12), Silver); // end of the gray polyline left out
        QCOMPARE(At(img, 699, 13), Gray);
        // Legend separators.
        QCOMPARE(At(img, 4, 647), White);
        QCOMPARE(At(img, 723, 647), White);
        // The separator is a white line above a gray one, running from 4 to 723, so 4 pixels stay
        // free at either end of the 728.
        QCOMPARE(At(img, 724, 647), Silver);
        QCOMPARE(At(img, 4, 648), Gray);
        QCOMPARE(At(img, 4, 649), Silver);
    }

    void propertyErrorsChangeNothing_data()
    {
        // An index into the array of writes in the test. The rows here and the entries there have
        // to stay in step.
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("message");
        const QString logMin = "Minimun must be greater than zero when LogScale is activated";
        const QString size = "Size must be greater than zero";
        const QString base = "Log Base must be greater than one";
        QTest::newRow("MinX 0 in log scale") << 0 << logMin;
        QTest::newRow("LogScaleY on with MinY 0") << 1 << logMin;
        QTest::newRow("SizeX 0") << 2 << size;
        QTest::newRow("SizeY -1") << 3 << size;
        QTest::newRow("MaxX = MinX") << 4 << size;
        QTest::newRow("MaxY below MinY") << 5 << size;
        QTest::newRow("LogBaseX 1") << 6 << base;
        QTest::newRow("LogBaseY 0.5") << 7 << base;
        QTest::newRow("MinY -1 in log scale") << 8 << logMin;
    }
    void propertyErrorsChangeNothing()
    {
        QFETCH(int, which);
        QFETCH(QString, message);
        PinnedGrid g;
        SetUpExample(g);
        // A positive minimum, so that the log scale can be turned on and case 0 has something to
        // violate.
        g.SetMinX(1);
        g.SetLogScaleX(true);
        // Only this case needs a log Y axis beforehand. Case 1 relies on MinY still being 0 and
        // the scale still being linear.
        if (which == 8) {
            g.SetMinY(0.5);
            g.SetLogScaleY(true);
        }
        // Something has to be in the picture, or a wrongly wiped one would look the same as
        // before.
        g.DrawLine(Qt::red, Qt::SolidLine, 1, 0.2L, 50, 0.9L, 2);
        const Snapshot before = Take(g);
        const std::function<void()> writes[] = {
            [&] { g.SetMinX(0); },     [&] { g.SetLogScaleY(true); }, [&] { g.SetSizeX(0); },
            [&] { g.SetSizeY(-1); },   [&] { g.SetMaxX(g.MinX()); },  [&] { g.SetMaxY(-3); },
            [&] { g.SetLogBaseX(1); }, [&] { g.SetLogBaseY(0.5L); },  [&] { g.SetMinY(-1); },
        };
        // Stays empty if nothing is thrown, and then fails the comparison with the message.
        QString raised;
        try {
            writes[which]();
        } catch (const EPropertyError& e) {
            raised = e.what();
        }
        QCOMPARE(raised, message);
        // The getters, the layout and the picture are compared as a whole, so a value stored
        // before its check failed would show up.
        const Snapshot after = Take(g);
        QCOMPARE(after.reals, before.reals);
        QCOMPARE(after.ints, before.ints);
        QCOMPARE(after.picture, before.picture);
    }

    void propertyWrites()
    {
        TMathGrid g;
        g.SetPartsX(30);
        // Too large a number of parts is cut to 25 and too many decimals to 10; neither raises an
        // error.
        QCOMPARE(g.PartsX(), 25);
        g.SetDecimalsY(12);
        QCOMPARE(g.DecimalsY(), 10);
        g.SetMinX(10);
        g.SetSizeX(100);
        // The minimum and the size lead here, and the maximum follows as 10 + 100.
        QCOMPARE(double(g.MaxX()), 110.0);
        g.SetMaxX(50);
        // Writing the maximum changes the size instead, 50 - 10, and leaves the minimum where it
        // was.
        QCOMPARE(double(g.SizeX()), 40.0);
        g.SetMinY(1e-7L);
        g.SetLogScaleY(true);
        QCOMPARE(g.LogScaleY(), true);

        // Writing current values keeps the picture.
        g.DrawPoint(Qt::red, 30, 0.5L);
        const QImage drawn = g.Picture();
        // Each write up to SetBounds repeats a value already in force, 25 being the capped number
        // of parts.
        g.SetMinX(10);
        g.SetMaxX(50);
        g.SetPartsX(25);
        g.SetLegend(QString());
        g.SetGridColor(g.GridColor());
        g.SetBounds(0, 0, 200, 100);
        g.SetOptions(mgBorder | mgWeb); // options never wipe
        QCOMPARE(g.Picture(), drawn);
        // A new background: the curves are drawn again on it.
        g.SetGridColor(Qt::white);
        // A single pixel differs from white: the old background is gone and the point has been
        // drawn again.
        QCOMPARE(InkCount(g.Picture(), g.Picture().rect(), White), 1);
        QCOMPARE(At(g.Picture(), int(g.ColumnOf(30)), int(g.RowOf(0.5L))), Red);
    }

    void tooSmallControlGrows()
    {
        TMathGrid g;
        g.SetBounds(0, 0, 10, 100); // room for 1 column
        // The 9 pixels of margin leave 10 - 9 = 1 column. The plot keeps at least 3, so the
        // control is widened to 3 + 9 = 12.
        QCOMPARE(g.Picture().width(), 3);
        QCOMPARE(g.width(), 12);
        g.SetBounds(0, 0, 200, 8); // room for -1 rows
        // 8 - 9 is -1, and the same minimum of 3 applies to the rows.
        QCOMPARE(g.Picture().height(), 3);
        QCOMPARE(g.height(), 12);
    }

    void failingResizeHandlerKeepsLayout()
    {
        TMathGrid g;
        g.DrawPoint(Qt::red, 0.5L, 0.5L);
        const Snapshot before = Take(g);
        int calls = 0;
        g.OnResize = [&](TMathGrid* sender) {
            QCOMPARE(sender, &g);
            ++calls;
            // The exception must not leave SetBounds, which is called below without a try.
            throw std::runtime_error("handler failed");
        };
        g.SetBounds(0, 0, 300, 150);
        QCOMPARE(calls, 1);
        // The widget does take its new size; it is the plot's layout and picture that stay as they
        // were.
        QCOMPARE(g.width(), 300);
        const Snapshot after = Take(g);
        QCOMPARE(after.reals, before.reals);
        QCOMPARE(after.ints, before.ints);
        QCOMPARE(after.picture, before.picture);
    }

    void pointsAtTheEdges()
    {
        TMathGrid g;
        g.DrawPoint(Qt::red, 1, 1);
        // The largest values belong to the area: column 190 and row 0 are its top right corner.
        QCOMPARE(At(g.Picture(), 190, 0), Red);
        // 1.0001 would still round to column 190, and -0.0001 below to row 90. Both are left out,
        // so the test is made on the value and not on the pixel.
        g.DrawPoint(Qt::blue, 1.0001L, 1);
        g.DrawPoint(Qt::blue, 0.5L, -0.0001L);
        // The one pixel is the red corner point, neither covered by blue nor joined by another.
        QCOMPARE(InkCount(g.Picture(), g.Picture().rect(), Silver), 1);
        g.DrawPoint(Qt::red, 0, 0);
        QCOMPARE(At(g.Picture(), 0, 90), Red);
    }

    void linesSkipClipAndLeaveTheEndPixel()
    {
        TMathGrid g;
        // Together with a Y size of 90 this gives one pixel per unit, so a value of y is on row 90
        // - y.
        g.SetSizeX(190); // one unit a column
        g.SetSizeY(90);
        // Horizontal, 1 pixel: columns 10..19, the end pixel 20 is left for the next segment.
        g.DrawLine(Qt::red, Qt::SolidLine, 10, 45, 20, 45, 1);
        const QImage pic = g.Picture();
        QCOMPARE(At(pic, 10, 45), Red);
        QCOMPARE(At(pic, 19, 45), Red);
        QCOMPARE(At(pic, 20, 45), Silver);
        QCOMPARE(InkCount(pic, pic.rect(), Silver), 10);

        // Wholly left of the area: skipped; crossing the left edge: cut there.
        g.Clear();
        // Both ends lie beyond the same edge, so nothing may be drawn along that edge either.
        g.DrawLine(Qt::red, Qt::SolidLine, -2, 10, -1, 10, 1);
        QCOMPARE(InkCount(g.Picture(), g.Picture().rect(), Silver), 0);
        g.DrawLine(Qt::red, Qt::SolidLine, -50, 80, 5, 80, 1);
        // Columns 0 to 4 remain; column 5 is the end pixel and is left out.
        QCOMPARE(InkCount(g.Picture(), g.Picture().rect(), Silver), 5);
        QCOMPARE(At(g.Picture(), 0, 10), Red);

        // A far-away end point costs nothing and still gives the right slope.
        g.Clear();
        g.DrawLine(Qt::red, Qt::SolidLine, 0, 0, 1e12L, 1e12L, 1);
        QCOMPARE(At(g.Picture(), 0, 90), Red);
        // The line climbs one row per column, so from the bottom left corner it meets the top row
        // at column 90.
        QCOMPARE(At(g.Picture(), 90, 0), Red);
    }

    // What the screen shows, read back from the window's backing store.
    void liveCurvesShowThinAtOnceAndStyledAfterRepaint()
    {
        TMathGrid g;
        g.SetSizeX(190);
        g.SetSizeY(90);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        // The first paint has to be over, or it would cover the thin line that is to be checked.
        QCoreApplication::processEvents();
        g.DrawLine(Qt::red, Qt::SolidLine, -10, 45, 50, 45, 3);
        QCoreApplication::processEvents();
        QImage shown = Shown(g);
        // Row 45 of the picture is row 49 of the control. The part of the line left of value 0 is
        // cut, so it begins at x = 4.
        QCOMPARE(At(shown, 4, 49), Red);
        QCOMPARE(At(shown, 53, 49), Red);
        QCOMPARE(At(shown, 4, 48), Silver); // thin and solid on the control
        QCOMPARE(At(shown, 3, 49), White);  // clipped: the frame stays
        // A full paint copies the picture to the control, and the picture holds the line with its
        // real width.
        g.update();
        QCoreApplication::processEvents();
        shown = Shown(g);
        QCOMPARE(At(shown, 4, 48), Red); // the picture's three-pixel pen
        QCOMPARE(At(shown, 4, 50), Red);
        QCOMPARE(At(shown, 3, 49), White);
    }

    void instantRepaintShowsAClearAtOnce()
    {
        TMathGrid g;
        g.SetSizeX(190);
        g.SetSizeY(90);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        g.DrawLine(Qt::red, Qt::SolidLine, 10, 45, 50, 45, 1);
        g.update();
        QCoreApplication::processEvents();
        QCOMPARE(At(Shown(g), 4 + 20, 4 + 45), Red);
        g.Clear(); // only invalidated: the screen still shows the curve
        // Read before any event is handled, so a Clear that repainted at once without the option
        // would be noticed.
        QCOMPARE(At(Shown(g), 4 + 20, 4 + 45), Red);
        QCoreApplication::processEvents();
        QCOMPARE(At(Shown(g), 4 + 20, 4 + 45), Silver);

        g.SetOptions(mgBorder | mgInstantRepaint);
        g.DrawLine(Qt::red, Qt::SolidLine, 10, 45, 50, 45, 1);
        // Lets the earlier invalidation and the new line reach the screen, so that the next Clear
        // has something to wipe.
        QCoreApplication::processEvents();
        QCOMPARE(At(Shown(g), 4 + 20, 4 + 45), Red);
        g.Clear(); // wiped on the screen before any event is processed
        QCOMPARE(At(Shown(g), 4 + 20, 4 + 45), Silver);
    }

    void memoryDrawShowsOnlyAfterRepaint()
    {
        TMathGrid g;
        g.SetOptions(mgBorder | mgMemoryDraw);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        QCoreApplication::processEvents();
        g.DrawLine(Qt::red, Qt::SolidLine, 0.1L, 0.5L, 0.9L, 0.5L, 1);
        QCoreApplication::processEvents();
        // The curve went into the picture alone; even after the events are handled, the control
        // shows a bare background.
        QCOMPARE(InkCount(Shown(g), QRect(4, 4, 191, 91), Silver), 0);
        g.update();
        QCoreApplication::processEvents();
        QCOMPARE(At(Shown(g), 4 + 19, 4 + 45), Red);
        // 0.1 and 0.9 map to columns 19 and 171, and the end pixel is left out, which makes 152.
        QCOMPARE(InkCount(Shown(g), QRect(4, 4, 191, 91), Silver), 152);
    }

    void monochromeBitmapIsBlackOnWhite()
    {
        PinnedGrid g;
        SetUpExample(g);
        // Both backgrounds are silver, and the monochrome bitmap has to turn them white and not
        // dither them.
        g.SetColor(QColor(Silver));
        g.SetGridColor(QColor(Silver));
        TMathCurve curve;
        curve.SetGrid(&g);
        // 381 points run from 15 to 110 in steps of a quarter, so the curve spans column 200,
        // which is checked below.
        for (int i = 0; i <= 380; ++i)
            curve.AddPoint(15 + i * 0.25L, 0.5L);
        // The caller owns the returned image.
        const std::unique_ptr<QImage> bmp = g.CreateBitmap(false);
        QCOMPARE(bmp->format(), QImage::Format_Mono);
        QCOMPARE(bmp->size(), QSize(728, 673));
        QCOMPARE(At(*bmp, 0, 0), Black);     // outer frame
        QCOMPARE(At(*bmp, 726, 671), Black); // its exclusive corner
        QCOMPARE(At(*bmp, 727, 672), White);
        QCOMPARE(At(*bmp, 55, 11), Black); // plot frame
        // The value is 302.5 pixels above the bottom row. That half rounds to the even 302, and
        // 605 less 302 is 303.
        QCOMPARE(g.RowOf(0.5L), 303);
        QCOMPARE(At(*bmp, 56 + 200, 12 + 303), Black);           // the curve
        QCOMPARE(At(*bmp, 56 + 200, 12 + 100), White);           // silver plot area
        QCOMPARE(At(*bmp, 30, 300), White);                      // silver margin
        QVERIFY(InkCount(*bmp, QRect(4, 4, 48, 14), White) > 0); // "1.0000"
        QVERIFY(TextAt(g, *bmp, 4, 4, "1.0000", White, Black));

        const std::unique_ptr<QImage> colored = g.CreateBitmap(true);
        QCOMPARE(colored->format(), QImage::Format_RGB32);
        QCOMPARE(At(*colored, 56 + 200, 12 + 303), Red);
        // The coloured bitmap is the same image that RenderTo paints.
        QCOMPARE(*colored, Rendered(g));
    }

    void clipboardCopyAndFailure()
    {
        PinnedGrid g;
        g.DrawPoint(Qt::red, 0.5L, 0.5L);
        g.CopyToClipboard(true);
        QCOMPARE(g.cursorDuringCopy, Qt::WaitCursor);
        // A null override cursor means that the one set for the copy was taken off again.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
                 *g.CreateBitmap(true));

        g.failClipboard = true;
        // Reset, so that the wait cursor found below has to come from the failing copy.
        g.cursorDuringCopy = Qt::ArrowCursor;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, g.CopyToClipboard(true));
        QCOMPARE(g.cursorDuringCopy, Qt::WaitCursor);
        // The cursor is restored although the copy ended in an exception.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    void webToggleKeepsCurves()
    {
        TMathGrid g;
        // Two parts each way give one inner web line per direction, enough to see the option work.
        g.SetPartsX(2);
        g.SetPartsY(2);
        TMathCurve c;
        c.SetGrid(&g);
        c.AddPoint(0.1L, 0.1L);
        c.AddPoint(0.9L, 0.9L);
        const QImage withoutWeb = Rendered(g);
        const QImage pic = g.Picture();
        g.SetOptions(mgBorder | mgWeb);
        const QImage withWeb = Rendered(g);
        QVERIFY(withWeb != withoutWeb);
        g.SetOptions(mgBorder);
        // The web is added while rendering and never enters the picture, so turning it off needs
        // no redrawing of curves.
        QCOMPARE(g.Picture(), pic);
        QCOMPARE(Rendered(g), withoutWeb);
    }

    void curveFirstPointAndGridChanges()
    {
        TMathGrid g;
        g.SetSizeX(190);
        g.SetSizeY(90);
        TMathCurve c;
        QCOMPARE(c.Color().rgb(), Red);
        QCOMPARE(c.Width(), 1);
        QCOMPARE(c.PenStyle(), Qt::SolidLine);
        // The point is dropped, not kept for later: the first point after SetGrid is drawn alone,
        // with no line from here.
        c.AddPoint(10, 10); // no grid: nothing
        c.SetGrid(&g);
        c.AddPoint(20, 10); // a first point: one pixel
        QCOMPARE(InkCount(g.Picture(), g.Picture().rect(), Silver), 1);
        c.AddPoint(30, 10); // a segment 20..29
        // Column 20 is already set and the segment adds 21 to 29, so the count is 10 and not 11.
        QCOMPARE(InkCount(g.Picture(), g.Picture().rect(), Silver), 10);
        c.AddPoint(30, 10); // same pixel: set, not a zero-length line
        QCOMPARE(At(g.Picture(), 30, 80), Red);
        c.SetGrid(&g); // same grid again: next point is a first point
        c.AddPoint(100, 50);
        // Eleven pixels up to column 30 and one new point. A line from the old last point would
        // have added many more.
        QCOMPARE(InkCount(g.Picture(), g.Picture().rect(), Silver), 12);

        auto* doomed = new TMathGrid;
        c.SetGrid(doomed);
        c.AddPoint(1, 1);
        // The curve has to notice that its grid is gone, or the next AddPoint would use a dangling
        // pointer.
        delete doomed;
        QCOMPARE(c.Grid(), nullptr);
        c.AddPoint(2, 2); // forgotten grid: nothing, no error
    }

    void twoCurvesKeepSeparateLastPoints()
    {
        TMathGrid g;
        g.SetSizeX(190);
        g.SetSizeY(90);
        TMathCurve a, b;
        a.SetGrid(&g);
        b.SetGrid(&g);
        b.SetColor(Qt::blue);
        // The points alternate between the curves, so a last point shared by both would draw lines
        // across the gap between them.
        for (int x = 0; x <= 100; x += 10) {
            a.AddPoint(x, 20);
            b.AddPoint(x, 70);
        }
        const QImage pic = g.Picture();
        // Columns 0..99: the last end pixel is left out.
        QCOMPARE(InkCount(pic, QRect(0, 70, 191, 1), Silver), 100);
        QCOMPARE(InkCount(pic, QRect(0, 20, 191, 1), Silver), 100);
        QCOMPARE(InkCount(pic, QRect(0, 21, 191, 49), Silver), 0); // nothing joins them
        // Rows run against values: the blue curve at 70 is on row 20 and the red one at 20 is on
        // row 70.
        QCOMPARE(At(pic, 50, 20), Blue);
        QCOMPARE(At(pic, 50, 70), Red);
    }

    // The graph page's plot at several sizes: each grid line, found by its colour in
    // the rendered control, runs through the curve drawn at its tick's value, each
    // number sits on its line, and the read-out on a line gives the line's value.
    void gridNumbersCurvesAndReadOutAgree_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("logY");
        QTest::newRow("728 x 673") << QSize(728, 673) << false;
        QTest::newRow("745 x 760 (the window's default)") << QSize(745, 760) << false;
        QTest::newRow("1100 x 850") << QSize(1100, 850) << false;
        QTest::newRow("413 x 301") << QSize(413, 301) << false;
        QTest::newRow("745 x 760, Log Y") << QSize(745, 760) << true;
        QTest::newRow("1100 x 850, Log Y") << QSize(1100, 850) << true;
    }
    void gridNumbersCurvesAndReadOutAgree()
    {
        QFETCH(QSize, size);
        QFETCH(bool, logY);
        PinnedGrid g;
        SetUpExample(g);
        // The size is changed after the set-up, so the layout has to be worked out again for the
        // new bounds.
        g.SetBounds(0, 0, size.width(), size.height());
        if (logY) {
            g.SetMinY(1e-7L);
            g.SetLogScaleY(true);
        }
        g.SetOptions(mgBorder | mgWeb);
        g.SetWebColor(Qt::blue);
        g.SetGridColor(Qt::white);
        // Known curves: one line across the plot at each tick's value.
        const std::vector<long double> ages{20, 30, 40, 50, 60, 70, 80, 90, 100};
        // The log axis from 1e-7 to about 1 has its inner lines at the six decades between; the
        // linear axis has them at tenths. Both lists ascend.
        const std::vector<long double> levels =
            logY ? std::vector<long double>{1e-6L, 1e-5L, 1e-4L, 1e-3L, 1e-2L, 1e-1L}
                 : std::vector<long double>{0.1L, 0.2L, 0.3L, 0.4L, 0.5L, 0.6L, 0.7L, 0.8L, 0.9L};
        for (const long double a : ages)
            g.DrawLine(Qt::red, Qt::SolidLine, a, g.MinY(), a, g.MaxY(), 1);
        for (const long double l : levels)
            g.DrawLine(Qt::red, Qt::SolidLine, 10, l, 110, l, 1);
        const QImage img = Rendered(g);
        const int pl = g.PlotLeft(), pt = g.PlotTop();
        // The last column and row inside the plot area, not one past them.
        const int pr = pl + g.Picture().width() - 1, pb = pt + g.Picture().height() - 1;

        // The web's dots are three on, three off from the frame: the first three
        // pixels show the grid line, the next three the curve beneath it.
        QList<int> webColumns, curveColumns, webRows, curveRows;
        for (int x = pl + 1; x < pr; ++x) {
            // Row pt + 1 is in the first run of each vertical web line and pt + 4 in the first
            // gap, where the curve shows through.
            if (At(img, x, pt + 1) == Blue)
                webColumns << x;
            if (At(img, x, pt + 4) == Red)
                curveColumns << x;
        }
        for (int y = pt + 1; y < pb; ++y) {
            if (At(img, pl + 1, y) == Blue)
                webRows << y;
            if (At(img, pl + 4, y) == Red)
                curveRows << y;
        }
        // The counts are checked before the positions, and the indexing further down depends on
        // them.
        QCOMPARE(webColumns.size(), int(ages.size()));
        QCOMPARE(curveColumns, webColumns);
        QCOMPARE(webRows.size(), int(levels.size()));
        QCOMPARE(curveRows, webRows);

        // Each Y number centred on its line.
        for (std::size_t i = 0; i < levels.size(); ++i) {
            // Rows were collected from the top, where the values are largest, so the first level
            // belongs to the last row found.
            const int row = webRows[int(levels.size() - 1 - i)];
            const QString label = g.AxisLabel(levels[i], true);
            QVERIFY2(TextAt(g, img, 4, row - 8, label, Silver,
                            g.palette().color(QPalette::WindowText).rgb()),
                     qPrintable(label));
        }

        // The read-out on a grid line is that line's value, to half a pixel.
        for (std::size_t i = 0; i < ages.size(); ++i) {
            long double x = 0, y = 0;
            // One point reads both axes: the column of this age and the topmost web row, which
            // stands for the highest level.
            g.PixelToValue(QPoint(webColumns[int(i)], webRows[0]), x, y);
            QVERIFY2(
                std::abs(double(x - ages[i])) <= 0.5 / double(g.ScaleX()),
                qPrintable(QString("%1 at the line for %2").arg(double(x)).arg(double(ages[i]))));
            const long double top = levels.back();
            // On a log axis ScaleY counts pixels per decade, so the error is measured in decades
            // as well.
            const double off =
                logY ? std::abs(std::log10(double(y / top))) : std::abs(double(y - top));
            // The small addition allows for rounding in the conversion to double.
            QVERIFY2(off <= 0.5 / double(g.ScaleY()) + 1e-12,
                     qPrintable(QString("%1 at the line for %2").arg(double(y)).arg(double(top))));
        }
    }

    void curveLeavingTheTopIsCutThere()
    {
        TMathGrid g;
        g.SetSizeX(190);
        g.SetSizeY(90);
        TMathCurve c;
        c.SetGrid(&g);
        c.AddPoint(20, 45);
        // Far above the top value of 90. The curve rises 47.75 rows per column, so it leaves the
        // area before column 21 is complete.
        c.AddPoint(40, 1000);
        c.AddPoint(60, 45);
        const QImage pic = g.Picture();
        QCOMPARE(At(pic, 20, 45), Red);
        QCOMPARE(InkCount(pic, QRect(0, 0, 191, 1), Silver), 2); // one crossing each way
        // Columns 22 to 58 stay empty: the part above the top is not drawn along the edge.
        QCOMPARE(InkCount(pic, QRect(22, 0, 37, 91), Silver), 0);
        QCOMPARE(At(pic, 60, 44), Red);
        // The very last pixel of the curve is left out, as at the end of any segment.
        QCOMPARE(At(pic, 60, 45), Silver);
    }
};

} // namespace vetra

QTEST_MAIN(vetra::TestMathCtrl)
#include "TestMathCtrl.moc"

/*
 * Draws a PlotScene in two looks that share the scene's mapping, so curves, ticks and numbers
 * agree. For the screen, RasterCurves first turns the strokes into an image, and RenderScreen then
 * puts frame, numbers, that image and grid lines together in control pixels. The image must come
 * from the same scene, and RenderScreen places its ticks by the image's size. For documents,
 * RenderDocument needs no image: it measures the texts, reserves bands for them and paints the
 * curves as vectors in what remains. Nothing is kept between calls.
 */
#include "PlotRenderer.h"

#include "LineRaster.h"

#include <QFontMetrics>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vetra
{

namespace PlotRenderer
{

namespace
{

const QColor clGray(0x80, 0x80, 0x80);
const QColor clWhite(0xFF, 0xFF, 0xFF);
const QColor clBlack(0, 0, 0);

// Draws a polyline with its final pixel excluded.
void PolylineExclusive(QPainter& canvas, const QColor& color, std::initializer_list<QPoint> pts)
{
    std::vector<QPoint> v(pts);
    for (size_t i = 1; i < v.size(); ++i) {
        QPoint a = v[i - 1], b = v[i];
        if (i + 1 == v.size()) {
            // pull the end back by one pixel towards the start
            if (b.x() > a.x())
                b.rx() -= 1;
            else if (b.x() < a.x())
                b.rx() += 1;
            else if (b.y() > a.y())
                b.ry() -= 1;
            else if (b.y() < a.y())
                b.ry() += 1;
            else
                continue;
        }
        // Each segment is filled as the box between its ends, so neighbouring points have to share
        // a row or a column. QRect takes both corners as inside, hence the sorting and the
        // shortened end: (0, 9) to (0, 0) covers ten pixels.
        const int x0 = std::min(a.x(), b.x()), x1 = std::max(a.x(), b.x());
        const int y0 = std::min(a.y(), b.y()), y1 = std::max(a.y(), b.y());
        canvas.fillRect(QRect(QPoint(x0, y0), QPoint(x1, y1)), color);
    }
}

// The classic rectangle: right and bottom exclusive, outline in the pen
// colour, interior in the brush colour.
void Rectangle(QPainter& canvas, const QColor& pen, const QColor& brush, int l, int t, int r, int b)
{
    if (r - l <= 0 || b - t <= 0)
        return;
    // The pen colour fills the whole box and the brush then covers all but a one-pixel rim. A box
    // two pixels or less across has no interior and stays in the pen colour, which the legend's
    // one-pixel rules rely on.
    canvas.fillRect(QRect(l, t, r - l, b - t), pen);
    if (r - l > 2 && b - t > 2)
        canvas.fillRect(QRect(l + 1, t + 1, r - l - 2, b - t - 2), brush);
}

// Dotted one-pixel line, three on and three off from the start; the end is excluded.
void DottedLine(QPainter& canvas, const QColor& color, int x0, int y0, int x1, int y1)
{
    if (y0 == y1) {
        // The last dash is cut at the excluded end: from 0 to 8 it draws 0-2 and 6-7. Ends given
        // high to low draw nothing.
        for (int x = x0; x < x1; x += 6)
            canvas.fillRect(QRect(x, y0, std::min(3, x1 - x), 1), color);
    } else {
        for (int y = y0; y < y1; y += 6)
            canvas.fillRect(QRect(x0, y, 1, std::min(3, y1 - y)), color);
    }
}

// Text with its top-left corner at (x, y) on an opaque cell of the background.
void TextOut(QPainter& canvas, int x, int y, const QString& text)
{
    const QFontMetrics fm(canvas.font());
    canvas.drawText(QPoint(x, y + fm.ascent()), text);
}

} // namespace

PlotMapping PictureMapping(const PlotScene& scene, QSize picture)
{
    return scene.Mapping(QRectF(0, 0, picture.width() - 1, picture.height() - 1));
}

std::int64_t ColumnOf(const PlotMapping& picture, long double x)
{
    return NearestPixel(picture.Right(x));
}

std::int64_t RowOf(const PlotMapping& picture, int pictureHeight, long double y)
{
    // Rounding comes before the flip, so ties go by the distance from the bottom: at height 100,
    // 2.5 up rounds to 2 and gives row 97, where rounding the flipped 96.5 would give 96.
    return pictureHeight - 1 - NearestPixel(picture.Up(y));
}

void RasterStroke(QImage& picture, const PlotMapping& mapping, const TPlotStroke& stroke)
{
    const int H = picture.height();
    const QRect clip = picture.rect();
    const auto& p = stroke.Points;
    if (p.size() == 1) {
        LineRaster::SetPixel(picture, clip, ColumnOf(mapping, p[0].x()),
                             RowOf(mapping, H, p[0].y()), stroke.Color);
        return;
    }
    // Widths are whole pixels and at least one: 0.4 becomes 1, 1.5 becomes 2.
    const int width = std::max(1, int(std::lround(stroke.Width)));
    for (std::size_t i = 1; i < p.size(); ++i) {
        const std::int64_t c1 = ColumnOf(mapping, p[i - 1].x()),
                           r1 = RowOf(mapping, H, p[i - 1].y());
        const std::int64_t c2 = ColumnOf(mapping, p[i].x()), r2 = RowOf(mapping, H, p[i].y());
        // Close samples can round to the same pixel; such a segment has no direction and is set as
        // a single pixel, regardless of pen style and width.
        if (c1 == c2 && r1 == r2)
            LineRaster::SetPixel(picture, clip, c2, r2, stroke.Color);
        else
            LineRaster::Line(picture, clip, c1, r1, c2, r2, stroke.Color, stroke.PenStyle, width);
    }
}

void RasterCurves(QImage& picture, const PlotScene& scene)
{
    picture.fill(scene.GridColor);
    const PlotMapping mapping = PictureMapping(scene, picture.size());
    for (const TPlotStroke& s : scene.Strokes)
        RasterStroke(picture, mapping, s);
}

void RenderScreen(QPainter& canvas, const PlotScene& scene, const ScreenLayout& layout,
                  const QImage& picture, bool colored, const QFont& font, const QColor& fontColor,
                  const std::function<int(const QString&)>& measureText)
{
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, false);
    canvas.setRenderHint(QPainter::TextAntialiasing, false);
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, false);

    const int Wc = layout.Control.width(), Hc = layout.Control.height();
    const QColor background = colored ? scene.Color : clWhite;
    canvas.fillRect(QRect(0, 0, Wc, Hc), background);

    const int W = picture.width(), H = picture.height();
    // pr and pb are the picture's last column and row, not one past them: pl 4 and W 100 give pr
    // 103.
    const int pl = layout.PlotLeft, pt = layout.PlotTop, pr = pl + W - 1, pb = pt + H - 1;
    const int T = layout.TextHeight;

    if (scene.Options & mgBorder) {
        if (colored) {
            PolylineExclusive(canvas, clWhite, {{1, Hc - 1}, {Wc - 1, Hc - 1}, {Wc - 1, 0}});
            PolylineExclusive(canvas, clWhite,
                              {{pl - 1, pb + 1}, {pl - 1, pt - 1}, {pr + 1, pt - 1}});
            PolylineExclusive(canvas, clGray, {{0, Hc - 1}, {0, 0}, {Wc - 1, 0}});
            PolylineExclusive(canvas, clGray, {{pl, pb + 1}, {pr + 1, pb + 1}, {pr + 1, pt}});
        } else {
            Rectangle(canvas, clBlack, background, 0, 0, Wc - 1, Hc - 1);
            // Right and bottom are exclusive, so those two edges fall on the picture's last column
            // and row. They stay visible because the monochrome image drawn later is transparent
            // where there is no curve.
            Rectangle(canvas, clBlack, background, pl - 1, pt - 1, pr + 1, pb + 1);
        }
    }

    QFont f = font;
    f.setStyleStrategy(QFont::NoAntialias);
    canvas.setFont(f);
    canvas.setPen(colored ? fontColor : clBlack);
    canvas.setBackgroundMode(Qt::OpaqueMode);
    canvas.setBackground(background);

    // Numbers and grid lines sit where the curves put their values.
    const PlotMapping mapping = PictureMapping(scene, picture.size());
    std::vector<int> rows, columns;
    int gap = 4;
    // Parts decides here: an axis with Step alone gets no numbers or grid lines on the screen,
    // while RenderDocument accepts either.
    if (scene.Y.Parts > 0) {
        // A Y number at Min hangs half a text height below the plot's bottom row, so the X numbers
        // start beneath it: with T 14 it ends at pb + 6 and they begin at pb + 7.
        gap = T / 2;
        for (const long double v : scene.Y.Ticks()) {
            const int row = pt + int(RowOf(mapping, H, v));
            rows.push_back(row);
            // Each number centred on its own line's height.
            TextOut(canvas, 4, row - T / 2, scene.Y.Label(v));
        }
    }
    if (scene.X.Parts > 0) {
        for (const long double v : scene.X.Ticks()) {
            const int column = pl + int(ColumnOf(mapping, v));
            columns.push_back(column);
            // Each number centred on its own tick, by its own width.
            const QString label = scene.X.Label(v);
            TextOut(canvas, column - measureText(label) / 2, pb + gap, label);
        }
    }
    if (!scene.Legend.isEmpty()) {
        Rectangle(canvas, colored ? clWhite : clBlack, background, 4, Hc - T - 10, Wc - 4,
                  Hc - T - 9);
        Rectangle(canvas, clGray, background, 4, Hc - T - 9, Wc - 4, Hc - T - 8);
        TextOut(canvas, 4, Hc - T - 4, scene.Legend);
    }
    canvas.setBackgroundMode(Qt::TransparentMode);

    if (colored) {
        canvas.drawImage(pl, pt, picture);
    } else {
        // Black wherever the picture is not plot background.
        QImage ink(W, H, QImage::Format_ARGB32);
        // Alpha is forced to opaque on both sides, so the comparison looks at red, green and blue
        // alone. The pixels are read as QRgb, so the picture needs 32 bits a pixel.
        const QRgb grid = scene.GridColor.rgb() | 0xff000000u;
        for (int j = 0; j < H; ++j) {
            const QRgb* src = reinterpret_cast<const QRgb*>(picture.constScanLine(j));
            QRgb* dst = reinterpret_cast<QRgb*>(ink.scanLine(j));
            for (int i = 0; i < W; ++i)
                dst[i] = (src[i] | 0xff000000u) != grid ? 0xff000000u : 0u;
        }
        canvas.drawImage(pl, pt, ink);
    }

    if (scene.Options & mgWeb) {
        // Grid lines inside the frame only.
        const QColor web = colored ? scene.WebColor : clBlack;
        // Ticks at Min and Max fall on pb and pt and are skipped here. Being drawn after the
        // picture, the dots lie over the curves.
        for (const int row : rows)
            if (row > pt && row < pb)
                DottedLine(canvas, web, pl + 1, row, pr - 1, row);
        for (const int column : columns)
            if (column > pl && column < pr)
                DottedLine(canvas, web, column, pt + 1, column, pb - 1);
    }
    canvas.restore();
}

void RenderDocument(QPainter& canvas, const QRectF& bounds, const PlotScene& scene,
                    const TPlotDocument& doc)
{
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, true);
    canvas.setRenderHint(QPainter::TextAntialiasing, true);
    canvas.setFont(doc.Font);
    // Measured for the canvas's own device, since a font sized in points has a different pixel
    // height at each resolution.
    const QFontMetricsF fm(doc.Font, canvas.device());
    const qreal line = fm.height();
    const qreal gap = line * 0.4;
    const qreal unit = doc.LineScale;
    const std::vector<long double> ticksX =
        scene.X.Parts > 0 || scene.X.Step > 0 ? scene.X.Ticks() : std::vector<long double>();
    const std::vector<long double> ticksY =
        scene.Y.Parts > 0 || scene.Y.Step > 0 ? scene.Y.Ticks() : std::vector<long double>();

    canvas.fillRect(bounds, doc.Background);

    QFont titleFont = doc.Font;
    titleFont.setBold(true);
    const QFontMetricsF titleMetrics(titleFont, canvas.device());

    // Bands from the outside in: title, legend, X title, X numbers; Y title, Y numbers.
    qreal top = bounds.top() + gap;
    if (!doc.Title.isEmpty())
        top += titleMetrics.height() + gap;
    // The legend in rows as wide as the picture allows.
    const qreal sample = line * 1.6;
    const auto entryWidth = [&](const TPlotLegendEntry& l) {
        return sample + gap * 0.5 + fm.horizontalAdvance(l.Text);
    };
    std::vector<std::vector<const TPlotLegendEntry*>> legendRows;
    std::vector<qreal> rowWidths;
    for (const TPlotLegendEntry& l : doc.Legend) {
        const qreal w = entryWidth(l);
        // An entry that would overflow opens a new row, and the empty test must come first because
        // rowWidths.back() needs a row. An entry wider than the whole picture gets a row to
        // itself.
        if (legendRows.empty() || rowWidths.back() + gap * 2 + w > bounds.width() - 2 * gap) {
            legendRows.emplace_back();
            // Starts at minus one separator, so the first entry adds just its own width: with gap
            // 8, entries of 100 and 60 bring the row from -16 to 100 and then 176.
            rowWidths.push_back(-gap * 2);
        }
        legendRows.back().push_back(&l);
        rowWidths.back() += gap * 2 + w;
    }
    qreal bottom = bounds.bottom() - gap;
    const qreal legendTop = bottom - line * qreal(legendRows.size());
    if (!legendRows.empty())
        bottom = legendTop - gap;
    const qreal xTitleTop = bottom - (doc.AxisTitleX.isEmpty() ? 0 : line);
    if (!doc.AxisTitleX.isEmpty())
        bottom = xTitleTop - gap * 0.5;
    if (!ticksX.empty())
        bottom -= line + gap * 0.5;
    qreal left = bounds.left() + gap;
    const qreal yTitleLeft = left;
    if (!doc.AxisTitleY.isEmpty())
        left += line + gap * 0.5;
    qreal numberWidth = 0;
    for (const long double v : ticksY)
        numberWidth = std::max(numberWidth, fm.horizontalAdvance(scene.Y.Label(v)));
    left += numberWidth + gap * 0.75;
    qreal right = bounds.right() - gap;
    if (!ticksX.empty()) // the last X number may be centred on the right edge
        right -= fm.horizontalAdvance(scene.X.Label(ticksX.back())) / 2;
    if (!ticksY.empty())
        top += line / 2; // the top Y number may be centred on the top edge
    const QRectF plot(QPointF(left, top), QPointF(right, bottom));
    const PlotMapping mapping = scene.Mapping(plot);
    // A grid line on the frame is the frame.
    const auto inside = [](qreal p, qreal low, qreal high) {
        // The margin of 0.01 device units absorbs rounding in tick values computed through
        // logarithms.
        return p > low + 0.01 && p < high - 0.01;
    };

    if (!doc.Title.isEmpty()) {
        canvas.setFont(titleFont);
        canvas.setPen(Qt::black);
        canvas.drawText(
            QRectF(bounds.left(), bounds.top() + gap, bounds.width(), titleMetrics.height()),
            Qt::AlignHCenter | Qt::AlignVCenter, doc.Title);
        canvas.setFont(doc.Font);
    }

    canvas.fillRect(plot, scene.GridColor);
    // Grid lines and tick marks at every tick.
    const QPen tickPen(Qt::black, 0.75 * unit);
    const QPen webPen(doc.WebColor, 0.5 * unit, Qt::SolidLine);
    const qreal tick = gap * 0.6;
    for (const long double v : ticksX) {
        const qreal x = mapping.ToDevice(v, scene.Y.Min).x();
        if ((scene.Options & mgWeb) && inside(x, plot.left(), plot.right())) {
            canvas.setPen(webPen);
            canvas.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        }
        canvas.setPen(tickPen);
        canvas.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + tick));
        const QString text = scene.X.Label(v);
        const qreal w = fm.horizontalAdvance(text);
        canvas.drawText(QPointF(x - w / 2, plot.bottom() + tick + fm.ascent()), text);
    }
    for (const long double v : ticksY) {
        const qreal y = mapping.ToDevice(scene.X.Min, v).y();
        if ((scene.Options & mgWeb) && inside(y, plot.top(), plot.bottom())) {
            canvas.setPen(webPen);
            canvas.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        }
        canvas.setPen(tickPen);
        canvas.drawLine(QPointF(plot.left() - tick, y), QPointF(plot.left(), y));
        const QString text = scene.Y.Label(v);
        const qreal w = fm.horizontalAdvance(text);
        // Right-aligned against the tick mark. The shift centres the text on the tick: ascent 15
        // and descent 5 put the baseline 5 below y, and the text spans 10 either way.
        canvas.drawText(
            QPointF(plot.left() - tick - gap * 0.25 - w, y + (fm.ascent() - fm.descent()) / 2),
            text);
    }

    // The curves, in the order they were drawn.
    canvas.save();
    // Segments may run beyond the axes, as DrawLine keeps those not wholly past one side; the clip
    // trims them. The inner save and restore confine it to the curves, so frame and titles are
    // drawn without it.
    canvas.setClipRect(plot);
    for (const TPlotArea& a : scene.Areas) {
        QPolygonF polygon;
        polygon.reserve(qsizetype(a.Points.size()));
        for (const QPointF& v : a.Points)
            polygon << mapping.ToDevice(v.x(), v.y());
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(QColor::fromRgb(a.Color));
        canvas.drawPolygon(polygon);
    }
    for (const TPlotStroke& s : scene.Strokes) {
        QPen pen(QColor::fromRgb(s.Color), s.Width * unit, s.PenStyle);
        // Round caps lengthen each dash by half the pen width at both ends and would eat into the
        // gaps of a dashed line, hence flat ones there.
        pen.setCapStyle(s.PenStyle == Qt::SolidLine ? Qt::RoundCap : Qt::FlatCap);
        pen.setJoinStyle(Qt::RoundJoin);
        if (s.Points.size() == 1) {
            canvas.setPen(Qt::NoPen);
            canvas.setBrush(QColor::fromRgb(s.Color));
            const QPointF p = mapping.ToDevice(s.Points[0].x(), s.Points[0].y());
            canvas.drawEllipse(p, s.Width * unit, s.Width * unit);
            continue;
        }
        // One polyline for the whole stroke lets the joins be rounded and the dash pattern run on
        // across points instead of restarting at each segment.
        QPolygonF polyline;
        polyline.reserve(qsizetype(s.Points.size()));
        for (const QPointF& v : s.Points)
            polyline << mapping.ToDevice(v.x(), v.y());
        canvas.setPen(pen);
        canvas.setBrush(Qt::NoBrush);
        canvas.drawPolyline(polyline);
    }
    canvas.restore();
    canvas.setPen(QPen(Qt::black, 0.75 * unit));
    canvas.setBrush(Qt::NoBrush);
    canvas.drawRect(plot);

    canvas.setPen(Qt::black);
    if (!doc.AxisTitleX.isEmpty())
        canvas.drawText(QRectF(plot.left(), xTitleTop, plot.width(), line), Qt::AlignCenter,
                        doc.AxisTitleX);
    if (!doc.AxisTitleY.isEmpty()) {
        canvas.save();
        // After the turn, x runs up the page and y to the right. The box is therefore as wide as
        // the plot is tall, centred on the plot's middle, and one text line deep from yTitleLeft.
        canvas.translate(yTitleLeft, plot.center().y());
        canvas.rotate(-90);
        canvas.drawText(QRectF(-plot.height() / 2, 0, plot.height(), line), Qt::AlignCenter,
                        doc.AxisTitleY);
        canvas.restore();
    }
    // Sample line and caption per entry, each row centred under the plot.
    for (std::size_t r = 0; r < legendRows.size(); ++r) {
        // A row wider than the plot may start left of it, but not beyond the picture's margin.
        qreal x = std::max(bounds.left() + gap, plot.center().x() - rowWidths[r] / 2);
        const qreal mid = legendTop + line * (qreal(r) + 0.5);
        for (const TPlotLegendEntry* l : legendRows[r]) {
            QPen pen(l->Color, l->Width * unit, l->PenStyle);
            pen.setCapStyle(Qt::FlatCap);
            // A white line shows on the plot's own background only.
            if (l->Color == QColor(Qt::white))
                canvas.fillRect(QRectF(x, mid - line * 0.3, sample, line * 0.6), scene.GridColor);
            canvas.setPen(pen);
            canvas.drawLine(QPointF(x + unit, mid), QPointF(x + sample - unit, mid));
            // The steps taken here have to add up to entryWidth plus the gap * 2 between entries,
            // or the rows no longer sit centred.
            x += sample + gap * 0.5;
            canvas.setPen(Qt::black);
            canvas.drawText(QPointF(x, mid + (fm.ascent() - fm.descent()) / 2), l->Text);
            x += fm.horizontalAdvance(l->Text) + gap * 2;
        }
    }
    canvas.restore();
}

} // namespace PlotRenderer

} // namespace vetra

/*
 * Paints a list of plot primitives onto a white image in memory, encodes it as PNG and hands the
 * bytes to SaveFile. Shapes are drawn the same way in every program, but text depends on the
 * application object: with a GUI application a real font is used, otherwise a small built-in set
 * of strokes. Primitives are painted in list order, so later ones cover earlier ones.
 */
#include "PlotImage.h"

#include "EngineErrors.h"
#include "SaveFile.h"
#include "Validation.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <map>

namespace vetra {

namespace
{

// Without a GUI application there are no fonts, so numbers are drawn with a
// small stroke font of their own: polylines on a 4 x 6 cell, y downwards.
using Stroke = std::vector<QPointF>;
// Built once, on the first call. The blank has an entry without strokes, so it counts as a known
// character and merely takes up space.
const std::map<QChar, std::vector<Stroke>>& strokeGlyphs()
{
    static const std::map<QChar, std::vector<Stroke>> glyphs = {
        {'0', {{{0, 0}, {4, 0}, {4, 6}, {0, 6}, {0, 0}}}},
        {'1', {{{1, 1}, {2, 0}, {2, 6}}}},
        {'2', {{{0, 0}, {4, 0}, {4, 3}, {0, 3}, {0, 6}, {4, 6}}}},
        {'3', {{{0, 0}, {4, 0}, {4, 6}, {0, 6}}, {{0, 3}, {4, 3}}}},
        {'4', {{{0, 0}, {0, 3}, {4, 3}}, {{4, 0}, {4, 6}}}},
        {'5', {{{4, 0}, {0, 0}, {0, 3}, {4, 3}, {4, 6}, {0, 6}}}},
        {'6', {{{4, 0}, {0, 0}, {0, 6}, {4, 6}, {4, 3}, {0, 3}}}},
        {'7', {{{0, 0}, {4, 0}, {4, 6}}}},
        {'8', {{{0, 0}, {4, 0}, {4, 6}, {0, 6}, {0, 0}}, {{0, 3}, {4, 3}}}},
        {'9', {{{4, 3}, {0, 3}, {0, 0}, {4, 0}, {4, 6}, {0, 6}}}},
        {'.', {{{2, 5.4}, {2, 6}}}},
        {'-', {{{0, 3}, {4, 3}}}},
        {' ', {}},
    };
    return glyphs;
}

// Draws text whose every character the stroke font has; other text is left out.
void drawStrokeText(QPainter& painter, const PlotPrimitive& p)
{
    const QString text = QString::fromStdString(p.Label);
    const auto& glyphs = strokeGlyphs();
    // All characters are checked before any is drawn, so a label such as "12 a" is left out whole
    // instead of appearing in part.
    for (const QChar c : text)
        if (!glyphs.count(c))
            return;
    // A glyph is 4 units wide and the next starts after 6, so the gap is 2 units, and width drops
    // the one after the last glyph. For "37" that is 2 * 9.6 - 3.2 = 16, so a centred label starts
    // 8 left of X1.
    constexpr double unit = 1.6, advance = 6 * unit;
    const double width = text.size() * advance - 2 * unit;
    double x = p.X1 - (p.Anchor < 0 ? 0 : (p.Anchor > 0 ? width : width / 2));
    // Y1 is the baseline: the glyph's lowest row, y = 6, lands exactly on it.
    const double top = p.Y1 - 6 * unit;
    painter.setPen(QPen(QColor::fromRgb(p.Colour), 1.2));
    for (const QChar c : text) {
        for (const Stroke& stroke : glyphs.at(c)) {
            QPolygonF line;
            for (const QPointF& q : stroke)
                line << QPointF(x + q.x() * unit, top + q.y() * unit);
            painter.drawPolyline(line);
        }
        x += advance;
    }
}

} // namespace

void writePlotPng(const std::vector<PlotPrimitive>& plot, int width, int height,
                  const QString& path)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it must be filled before painting.
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is encoded below.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Fonts need a GUI application; without one the plot keeps its shapes only.
        const bool canWrite = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        if (canWrite)
            painter.setFont(QFont("Liberation Sans", 9));
        for (const PlotPrimitive& p : plot) {
            const QColor colour = QColor::fromRgb(p.Colour);
            switch (p.Kind) {
            case PlotPrimitive::Line:
                painter.setPen(QPen(colour, p.Width));
                painter.drawLine(QPointF(p.X1, p.Y1), QPointF(p.X2, p.Y2));
                break;
            case PlotPrimitive::Dot:
                // X2 holds the radius here. The brush stays set afterwards, which does not matter
                // because lines and text are not filled.
                painter.setPen(Qt::NoPen);
                painter.setBrush(colour);
                painter.drawEllipse(QPointF(p.X1, p.Y1), p.X2, p.X2);
                break;
            case PlotPrimitive::Text: {
                if (!canWrite) {
                    drawStrokeText(painter, p);
                    break;
                }
                // Moving the origin to the anchor point makes the rotation turn around it;
                // restore() undoes both for the next primitive.
                painter.save();
                painter.setPen(colour);
                painter.translate(p.X1, p.Y1);
                if (p.Vertical)
                    painter.rotate(-90);
                const QString text = QString::fromStdString(p.Label);
                const int w = painter.fontMetrics().horizontalAdvance(text);
                // Left, right or centred on the anchor: a width of 31 gives 0, -31 or -15.
                const int x = p.Anchor < 0 ? 0 : (p.Anchor > 0 ? -w : -w / 2);
                painter.drawText(QPointF(x, 0), text);
                painter.restore();
                break;
            }
            }
        }
    }
    // Encoding into memory first means that a failure here throws before the target file is
    // touched.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw EInOutError("Cannot write " + QFile::encodeName(path).toStdString() +
                          ": the image could not be encoded");
    SaveFile(QFile::encodeName(path).toStdString(),
             std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

} // namespace vetra

/*
 * Draws the likelihood plot into memory as a PNG or SVG picture and then writes the bytes to disk
 * in one call. The suffix of the path picks the format, and both branches leave the drawing itself
 * to the grid's RenderDocument. An unknown suffix or a failed encoding throws before SaveFile is
 * reached, so nothing is written then.
 */
#include "PlotFile.h"

#include "EngineErrors.h"
#include "MathCtrl.h"
#include "SaveFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

namespace vetra {

namespace PlotFile
{

namespace
{
// The picture is 10 by 6.25 inches; PNG at 150 dots an inch.
constexpr int PngDpi = 150;
constexpr qreal WidthInches = 10, HeightInches = 6.25;

[[noreturn]] void fail(const QString& path, const QString& why)
{
    throw EInOutError(
        QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), why).toStdString());
}
} // namespace

void save(const TMathGrid& grid, const TPlotDocument& doc, const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    QByteArray bytes;
    if (suffix == QLatin1String("png")) {
        QImage image(int(WidthInches * PngDpi), int(HeightInches * PngDpi), QImage::Format_RGB32);
        // The density is set per metre: 150 / 0.0254 rounds to 5906.
        image.setDotsPerMeterX(qRound(PngDpi / 0.0254));
        image.setDotsPerMeterY(qRound(PngDpi / 0.0254));
        image.fill(Qt::white);
        {
            // The inner scope ends the painter before the image is encoded.
            QPainter p(&image);
            TPlotDocument d = doc;
            // Scales lines from 96 dots an inch, the resolution of the SVG branch, to 150: a
            // factor of 1.5625.
            d.LineScale = PngDpi / 96.0;
            grid.RenderDocument(p, QRectF(image.rect()), d);
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            fail(path, QStringLiteral("the image could not be encoded"));
    } else if (suffix == QLatin1String("svg")) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QSvgGenerator svg;
        constexpr int dpi = 96;
        const QSize size(int(WidthInches * dpi), int(HeightInches * dpi));
        svg.setOutputDevice(&buffer);
        svg.setResolution(dpi);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(doc.Title);
        svg.setDescription(QStringLiteral("Likelihood curves drawn by Vetra"));
        QPainter p(&svg);
        grid.RenderDocument(p, QRectF(QPointF(0, 0), QSizeF(size)), doc);
        // Ends the drawing so that the SVG is complete in bytes before they are saved.
        p.end();
    } else {
        fail(path, QStringLiteral("Save Graph writes .png or .svg files"));
    }
    SaveFile(QFile::encodeName(path).toStdString(),
             std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

} // namespace PlotFile

} // namespace vetra

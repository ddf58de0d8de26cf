/*
 * Renders a plot into a file whose format follows from the path's suffix, in upper or lower case.
 * save and saveSized choose the dimensions and hand over to write, which has PlotRenderer draw on
 * an image, SVG or PDF device backed by memory. The bytes reach SaveFile only at the end, so an
 * unknown suffix or a failed PNG encoding throws before the target is touched.
 */
#include "PlotFile.h"

#include "EngineErrors.h"
#include "PlotRenderer.h"
#include "SaveFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>

namespace vetra
{

namespace PlotFile
{

namespace
{
// The picture is 10 by 6.25 inches; PNG at 150 dots an inch.
constexpr int PngDpi = 150;
constexpr qreal WidthInches = 10, HeightInches = 6.25;

[[noreturn]] void fail(const QString& path, const QString& why)
{
    // Both values go into one arg call, so that a "%2" inside the path is not taken for a
    // placeholder.
    throw EInOutError(QStringLiteral("Cannot write %1: %2")
                          .arg(QDir::toNativeSeparators(path), why)
                          .toStdString());
}
} // namespace

namespace
{
// The picture as PNG (pngSize pixels at pngDpi), SVG or a one-page PDF (svgSize
// units at 96 an inch).
void write(const PlotScene& scene, const TPlotDocument& doc, const QString& path, QSize pngSize,
           int pngDpi, QSize svgSize, const QString& description)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    QByteArray bytes;
    if (suffix == QLatin1String("png")) {
        QImage image(pngSize, QImage::Format_RGB32);
        image.setDotsPerMeterX(qRound(pngDpi / 0.0254));
        image.setDotsPerMeterY(qRound(pngDpi / 0.0254));
        // A new QImage holds undefined pixels until it is filled.
        image.fill(Qt::white);
        {
            QPainter p(&image);
            TPlotDocument d = doc;
            // Widens lines along with the picture: 150 / 96 = 1.5625, the ratio of 1500 pixels to
            // the SVG's 960 units. At 96 dpi the scale is unchanged.
            d.LineScale = doc.LineScale * pngDpi / 96.0;
            PlotRenderer::RenderDocument(p, QRectF(image.rect()), scene, d);
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            fail(path, QStringLiteral("the image could not be encoded"));
    } else if (suffix == QLatin1String("svg")) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setResolution(96);
        svg.setSize(svgSize);
        svg.setViewBox(QRect(QPoint(0, 0), svgSize));
        svg.setTitle(doc.Title);
        svg.setDescription(description);
        QPainter p(&svg);
        PlotRenderer::RenderDocument(p, QRectF(QPointF(0, 0), QSizeF(svgSize)), scene, doc);
        // The generator completes the document when painting ends, which must come before the
        // bytes are used.
        p.end();
    } else if (suffix == QLatin1String("pdf")) {
        // One page of the SVG's size, 96 device units an inch as the SVG's.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        {
            QPdfWriter pdf(&buffer);
            pdf.setResolution(96);
            // Converts units at 96 an inch to points at 72: 960 by 600 becomes 720 by 450. With
            // zero margins the drawing fills the page.
            pdf.setPageSize(QPageSize(QSizeF(svgSize) * 72.0 / 96.0, QPageSize::Point));
            pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
            pdf.setTitle(doc.Title);
            pdf.setCreator(description);
            QPainter p(&pdf);
            PlotRenderer::RenderDocument(p, QRectF(QPointF(0, 0), QSizeF(svgSize)), scene, doc);
            p.end();
        }
    } else {
        fail(path, QStringLiteral("a plot is written as .png, .svg or .pdf"));
    }
    // The size is passed explicitly because encoded pictures can contain zero bytes.
    SaveFile(QFile::encodeName(path).toStdString(),
             std::string_view(bytes.constData(), std::size_t(bytes.size())));
}
} // namespace

void save(const PlotScene& scene, const TPlotDocument& doc, const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("png") && suffix != QLatin1String("svg"))
        fail(path, QStringLiteral("Save Graph writes .png or .svg files"));
    // The casts truncate: the PNG is 1500 by 937 pixels (from 937.5), the SVG 960 by 600 units.
    write(scene, doc, path, QSize(int(WidthInches * PngDpi), int(HeightInches * PngDpi)), PngDpi,
          QSize(int(WidthInches * 96), int(HeightInches * 96)),
          QStringLiteral("Likelihood curves drawn by Vetra"));
}

// Accepts PDF too, unlike save. The size counts as pixels for PNG and as units at 96 an inch
// otherwise.
void saveSized(const PlotScene& scene, const TPlotDocument& doc, QSize pixels, const QString& path)
{
    write(scene, doc, path, pixels, 96, pixels, doc.Title);
}

} // namespace PlotFile

} // namespace vetra

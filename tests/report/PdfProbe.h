#pragma once
// Reads written PDFs and pictures back as a reader sees them: the text through
// poppler's pdftotext, the pages as pixels through pdftoppm.

#include <QImage>
#include <QRect>
#include <QString>

namespace PdfProbe
{
// The text of one page (1-based), or of all pages for page 0, in its layout
// (a table row is a line); runs of blanks as one blank.
QString text(const QString& pdf, int page = 0);
int pageCount(const QString& pdf);
// A page rendered at dpi; a null image when poppler fails.
QImage page(const QString& pdf, int page, int dpi = 100);
// The bounding box of the plot area: long runs of the plot's own background.
QRect plotArea(const QImage& image, QRgb background = qRgb(0xe5, 0xe5, 0xe5));
// Pixels in rect within tolerance (per channel) of colour.
int countColour(const QImage& image, const QRect& rect, QRgb colour, int tolerance = 40);
// Pixels that are not white.
int inkPixels(const QImage& image);
} // namespace PdfProbe

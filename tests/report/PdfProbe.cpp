#include "PdfProbe.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdlib>

namespace PdfProbe
{

namespace
{
QByteArray run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QByteArray();
    return p.readAllStandardOutput();
}
} // namespace

QString text(const QString& pdf, int page)
{
    QStringList args{"-layout"};
    if (page > 0)
        args << "-f" << QString::number(page) << "-l" << QString::number(page);
    args << pdf << "-";
    QString t = QString::fromUtf8(run("pdftotext", args));
    t.replace(QRegularExpression("[ \\t]+"), " ");
    return t;
}

int pageCount(const QString& pdf)
{
    const QString info = QString::fromUtf8(run("pdfinfo", {pdf}));
    const auto m = QRegularExpression("Pages:\\s+(\\d+)").match(info);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

QImage page(const QString& pdf, int pageNo, int dpi)
{
    QTemporaryDir dir;
    const QString stem = dir.filePath("page");
    run("pdftoppm", {"-png", "-r", QString::number(dpi), "-f", QString::number(pageNo), "-l",
                     QString::number(pageNo), "-singlefile", pdf, stem});
    return QImage(stem + ".png").convertToFormat(QImage::Format_RGB32);
}

QRect plotArea(const QImage& image, QRgb background)
{
    // Runs of the background at least this long: text edges and legend swatches are shorter.
    constexpr int minimumRun = 60;
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x <= image.width(); ++x) {
            if (x < image.width() && (image.pixel(x, y) & 0xffffff) == (background & 0xffffff)) {
                ++run;
                continue;
            }
            if (run >= minimumRun)
                box |= QRect(x - run, y, run, 1);
            run = 0;
        }
    }
    return box;
}

int countColour(const QImage& image, const QRect& rect, QRgb colour, int tolerance)
{
    int n = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - qRed(colour)) <= tolerance &&
                std::abs(qGreen(p) - qGreen(colour)) <= tolerance &&
                std::abs(qBlue(p) - qBlue(colour)) <= tolerance)
                ++n;
        }
    return n;
}

int inkPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) != 0xffffff)
                ++n;
    return n;
}

} // namespace PdfProbe

#include "PlotImage.h"

#include "Validation.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

bool writePlotPng(const std::vector<PlotPrimitive>& plot, int width, int height,
                  const QString& path)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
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
                painter.setPen(Qt::NoPen);
                painter.setBrush(colour);
                painter.drawEllipse(QPointF(p.X1, p.Y1), p.X2, p.X2);
                break;
            case PlotPrimitive::Text: {
                if (!canWrite)
                    break;
                painter.save();
                painter.setPen(colour);
                painter.translate(p.X1, p.Y1);
                if (p.Vertical)
                    painter.rotate(-90);
                const QString text = QString::fromStdString(p.Label);
                const int w = painter.fontMetrics().horizontalAdvance(text);
                const int x = p.Anchor < 0 ? 0 : (p.Anchor > 0 ? -w : -w / 2);
                painter.drawText(QPointF(x, 0), text);
                painter.restore();
                break;
            }
            }
        }
    }
    return image.save(path, "PNG");
}

// The owner-drawn button as it looks when normal, pressed, focused and
// disabled, read from its rendered pixels; and its clicks.

#include "ColorButton.h"

#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

namespace vetra {

namespace
{

// Paints the widget anew into an image, whatever the screen shows. The tests index it by widget
// coordinates, which holds at a device pixel ratio of 1.
QImage Look(QWidget& w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Sets alpha to opaque, as in the values from qRgb() and QColor::rgb(), so that colours compare
// equal by their RGB part alone.
QRgb At(const QImage& img, int x, int y)
{
    return img.pixel(x, y) | 0xff000000u;
}

// Bounding box of the pixels of one colour.
QRect Ink(const QImage& img, QRgb colour)
{
    // Starts null and grows by each matching pixel, so an empty result means the colour does not
    // occur.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (At(img, x, y) == (colour | 0xff000000u))
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

// Qt Test runs init() before and cleanup() after each test slot, so no state set on the button
// carries over to the next test.
class TestColorButton : public QObject
{
    Q_OBJECT
private:
    // Owns both buttons as their parent; the raw pointers below are valid only between init() and
    // cleanup().
    std::unique_ptr<QWidget> window;
    TColorBtn* button = nullptr;
    QPushButton* other = nullptr;
    QRgb face = qRgb(200, 40, 40);

    // Uses the button's current colour group, so after setEnabled(false) it gives the disabled
    // colours.
    QRgb Role(QPalette::ColorRole role) const { return button->palette().color(role).rgb(); }

private slots:
    void init()
    {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        other = new QPushButton("Other", window.get());
        button = new TColorBtn(window.get());
        button->setText("Log Y");
        // Fixes the pixel coordinates used below: (79, 29) is the bottom right corner and (78, 28)
        // the one inside it.
        button->setFixedSize(80, 30);
        layout->addWidget(other);
        layout->addWidget(button);
        window->show();
        window->activateWindow();
        // Keyboard focus needs an active window, so wait for it before setting any.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        other->setFocus();
        button->SetButtonColor(QColor(face));
    }
    void cleanup() { window.reset(); }

    void defaults()
    {
        // A button of its own, since init() has already given the shared one a colour.
        TColorBtn b;
        QCOMPARE(b.ButtonColor(), b.palette().color(QPalette::Button));
        QCOMPARE(b.Frame3D(), false);
        QCOMPARE(b.IsActive(), false);
    }

    void normalLooksRaised()
    {
        const QImage img = Look(*button);
        QCOMPARE(At(img, 0, 0), Role(QPalette::Light));
        QCOMPARE(At(img, 79, 29), Role(QPalette::Shadow));
        QCOMPARE(At(img, 1, 1), Role(QPalette::Midlight));
        QCOMPARE(At(img, 78, 28), Role(QPalette::Dark));
        QCOMPARE(At(img, 3, 3), face);
        QVERIFY(!Ink(img, Role(QPalette::ButtonText)).isEmpty());
    }

    void pressedShowsShadowRectangleAndShiftedCaption()
    {
        // Keeps the focus outline out of the picture, which would cover the edge pixels read here.
        button->setFocusPolicy(Qt::NoFocus);
        const QRect normalText = Ink(Look(*button), Role(QPalette::ButtonText));
        button->setDown(true);
        QImage img = Look(*button);
        QCOMPARE(At(img, 0, 0), Role(QPalette::Dark));
        QCOMPARE(At(img, 79, 29), Role(QPalette::Dark));
        QCOMPARE(At(img, 1, 1), face); // no pushed frame without Frame3D
        QCOMPARE(Ink(img, Role(QPalette::ButtonText)), normalText.translated(1, 1));

        button->SetFrame3D(true);
        img = Look(*button);
        QCOMPARE(At(img, 1, 1), Role(QPalette::Shadow)); // pushed frame inside
        QCOMPARE(At(img, 78, 28), Role(QPalette::Light));
        QCOMPARE(At(img, 3, 3), face);
        button->setDown(false);
    }

    void focusedShowsOutlineAndFocusRectangle()
    {
        button->setFocus();
        QVERIFY(button->IsActive());
        const QImage img = Look(*button);
        // The black outline takes the outermost pixels and the raised frame moves in by one, so
        // Light is now at (1, 1) instead of (0, 0).
        QCOMPARE(At(img, 0, 0), qRgb(0, 0, 0));
        QCOMPARE(At(img, 79, 29), qRgb(0, 0, 0));
        QCOMPARE(At(img, 1, 1), Role(QPalette::Light));
        // Dotted, inverted: every other pixel 4 inside the edge.
        const QRgb inverted = face ^ 0x00ffffffu;
        // Inverting the face (200, 40, 40) gives (55, 215, 215).
        QCOMPARE(At(img, 4, 4), inverted);
        QCOMPARE(At(img, 5, 4), face);
        QCOMPARE(At(img, 6, 4), inverted);
        QCOMPARE(At(img, 4, 6), inverted);
        other->setFocus();
        QVERIFY(!button->IsActive());
        QCOMPARE(At(Look(*button), 4, 4), face);
    }

    void disabledCaptionIsEmbossed()
    {
        // Read before disabling, while Role() still gives the normal colour.
        const QRgb text = Role(QPalette::ButtonText);
        const QRect normalText = Ink(Look(*button), text);
        button->setEnabled(false);
        const QImage img = Look(*button);
        // Cuts 4 pixels from each side, 80 x 30 to 72 x 22; translated(4, 4) then turns the boxes
        // back into button coordinates.
        const QImage inner = img.copy(4, 4, 72, 22); // away from the frame's own shadow
        const QRect shadow =
            Ink(inner, button->palette().color(QPalette::Disabled, QPalette::Dark).rgb())
                .translated(4, 4);
        QCOMPARE(Ink(img, text).isEmpty(), true); // no caption in the normal colour
        QVERIFY(!shadow.isEmpty());
        QCOMPARE(shadow.topLeft(), normalText.topLeft());
        // The highlight copy lies one pixel right and down, under the shadow copy.
        const QRect light =
            Ink(inner, button->palette().color(QPalette::Disabled, QPalette::Light).rgb())
                .translated(4, 4);
        // Only this corner is compared, because the shadow copy on top can hide the highlight's
        // upper left pixels.
        QCOMPARE(light.bottomRight(), shadow.bottomRight() + QPoint(1, 1));
    }

    void colourChangeRepaintsAtOnce()
    {
        button->SetButtonColor(QColor(Qt::green));
        // Reads what is on the screen, unlike Look(), and no events are processed in between, so a
        // repaint that was merely scheduled would not show.
        const QImage shown = window->screen()->grabWindow(window->winId()).toImage();
        const QPoint at = button->mapTo(window.get(), QPoint(3, 3));
        QCOMPARE(At(shown, at.x(), at.y()), qRgb(0, 0xff, 0));
    }

    void twoQuickClicksAreTwoClicks()
    {
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        // What the platform delivers for a quick double click.
        QTest::mousePress(button, Qt::LeftButton);
        // A button emits clicked on release if it is down, so the double click event has to press
        // it like a first press; otherwise the count would stay at 1.
        QTest::mouseRelease(button, Qt::LeftButton);
        QTest::mouseDClick(button, Qt::LeftButton);
        QTest::mouseRelease(button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 2);
    }
};

} // namespace vetra

// Supplies main() with a QApplication. The moc output is included below because the Q_OBJECT class
// is defined in this source file.
QTEST_MAIN(vetra::TestColorButton)
#include "TestColorButton.moc"

/*
 * Paints a push button entirely by itself instead of through the platform style. paintEvent works
 * from the outside in: an outline when the button is active or focused, a frame, the face colour,
 * the text, and last the focus dots, with each step shrinking the rectangle the next one uses. The
 * ButtonPaint functions draw the frames and know nothing of the button. The focus handlers keep
 * mIsActive up to date through SetButtonStyle, and painting reads it together with the press,
 * check and focus states.
 */
#include "ColorButton.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace vetra
{

namespace ButtonPaint
{

// Classic rectangles are given as left, top, right, bottom with the right and
// bottom edges outside; QRect's right() is inside, hence the -1s below.
void FrameRect(QPainter& canvas, const QRect& r, const QColor& color)
{
    // In an empty QRect right() and bottom() lie before left() and top(), so without this test the
    // strips would be painted outside the rectangle.
    if (r.width() <= 0 || r.height() <= 0)
        return;
    canvas.fillRect(QRect(r.left(), r.top(), r.width(), 1), color);
    canvas.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), color);
    canvas.fillRect(QRect(r.left(), r.top(), 1, r.height()), color);
    canvas.fillRect(QRect(r.right(), r.top(), 1, r.height()), color);
}

namespace
{
// Top and left edges in one colour, bottom and right in another.
void Edge(QPainter& canvas, const QRect& r, const QColor& topLeft, const QColor& bottomRight)
{
    // The order and the shortened strips decide the corners. For a 10 by 6 rectangle at 0,0 the
    // bottom row and right column are drawn in full, then the top covers x 0 to 8 and the left y 0
    // to 4, so the top right and bottom left pixels keep the bottomRight colour.
    canvas.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
    canvas.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
    canvas.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
    canvas.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), topLeft);
}
} // namespace

QRect DrawPushFrame(QPainter& canvas, const QRect& r, bool pushed, const QPalette& palette)
{
    const QColor light = palette.color(QPalette::Light);
    const QColor midlight = palette.color(QPalette::Midlight);
    const QColor shadow = palette.color(QPalette::Dark);
    const QColor darkShadow = palette.color(QPalette::Shadow);
    // Two rings on both sides need 4 pixels. A smaller rectangle gets no paint at all, and the
    // result can have zero or negative size: a width of 3 comes back as -1.
    if (r.width() < 4 || r.height() < 4)
        return r.adjusted(2, 2, -2, -2);
    canvas.fillRect(r.adjusted(2, 2, -2, -2), palette.color(QPalette::Button));
    // The pushed look is the raised one with light and dark exchanged in both rings, so the light
    // seems to fall into the button.
    if (pushed) {
        Edge(canvas, r, darkShadow, light);
        Edge(canvas, r.adjusted(1, 1, -1, -1), shadow, midlight);
    } else {
        Edge(canvas, r, light, darkShadow);
        Edge(canvas, r.adjusted(1, 1, -1, -1), midlight, shadow);
    }
    return r.adjusted(2, 2, -2, -2);
}

void DrawFocusRect(QPainter& canvas, const QRect& r)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    canvas.save();
    // XOR with white inverts what is already there, which keeps the dots visible on any face
    // colour. It also means a pixel touched twice returns to its old colour, so the loops below
    // must visit each pixel once.
    canvas.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    const QColor invert(Qt::white);
    auto dot = [&](int x, int y) {
        if ((x + y) % 2 == 0)
            canvas.fillRect(QRect(x, y, 1, 1), invert);
    };
    for (int x = r.left(); x <= r.right(); ++x) {
        dot(x, r.top());
        // On a rectangle one pixel high, top and bottom are the same row, and a second pass would
        // erase the first.
        if (r.bottom() != r.top())
            dot(x, r.bottom());
    }
    // The rows loop has already done the corners, so the columns leave out the first and last y.
    for (int y = r.top() + 1; y < r.bottom(); ++y) {
        dot(r.left(), y);
        if (r.right() != r.left())
            dot(r.right(), y);
    }
    canvas.restore();
}

} // namespace ButtonPaint

TColorBtn::TColorBtn(QWidget* owner) : QPushButton(owner)
{
    // The face colour is copied from the palette once, whereas the frame and text colours are
    // looked up at every paint.
    mButtonColor = palette().color(QPalette::Button);
    mFrame3D = false;
}

void TColorBtn::SetButtonColor(const QColor& c)
{
    if (c == mButtonColor)
        return;
    mButtonColor = c;
    repaint();
}

void TColorBtn::SetButtonStyle(bool isDefault)
{
    // The parameter hides QPushButton::isDefault() here. No repaint is asked for; in the focus
    // handlers the base class call that follows takes care of that.
    if (isDefault != mIsActive)
        mIsActive = isDefault;
}

void TColorBtn::focusInEvent(QFocusEvent* event)
{
    SetButtonStyle(true);
    QPushButton::focusInEvent(event);
}

void TColorBtn::focusOutEvent(QFocusEvent* event)
{
    // Qt has already recorded the new focus widget when this event arrives. If there is none, the
    // cast gives null and a default button stays active.
    const QWidget* next = QApplication::focusWidget();
    SetButtonStyle(isDefault() && !qobject_cast<const QAbstractButton*>(next));
    QPushButton::focusOutEvent(event);
}

void TColorBtn::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A quick second click presses the button again instead of being lost.
    mousePressEvent(event);
}

QRect TColorBtn::CenterTextRect(const QString& text, const QRect& r) const
{
    const QFontMetrics fm(font());
    const int w = fm.horizontalAdvance(text);
    const int h = fm.height();
    // Classic right/bottom are one past QRect's.
    const int left = r.left(), top = r.top(), right = r.right() + 1, bottom = r.bottom() + 1;
    // The added 1 puts an odd spare pixel on the left and top: text 31 wide in 100 starts at (100
    // - 31 + 1) / 2 = 35, leaving 34 on the right. Text wider than r gives a negative offset and
    // sticks out on both sides.
    return QRect(left + (right - left - w + 1) / 2, top + (bottom - top - h + 1) / 2, w, h);
}

void TColorBtn::DrawButtonText(QPainter& canvas, const QString& text, const QRect& r,
                               TextState state)
{
    QRect t = CenterTextRect(text, r);
    canvas.setBackgroundMode(Qt::TransparentMode);
    const int flags = Qt::AlignCenter | Qt::TextShowMnemonic;
    if (state == TextState::Disabled) {
        // The light copy, one pixel down and right, must come first so that the dark text covers
        // it and looks engraved.
        canvas.setPen(palette().color(QPalette::Light));
        canvas.drawText(t.translated(1, 1), flags, text);
        canvas.setPen(palette().color(QPalette::Dark));
        canvas.drawText(t, flags, text);
    } else {
        canvas.setPen(palette().color(QPalette::Active, QPalette::ButtonText));
        canvas.drawText(t, flags, text);
    }
}

void TColorBtn::paintEvent(QPaintEvent*)
{
    QPainter canvas(this);
    canvas.setRenderHint(QPainter::Antialiasing, false);
    QFont f = font();
    f.setStyleStrategy(QFont::NoAntialias);
    canvas.setFont(f);

    const QRect client = rect();
    QRect r = client;
    // A checkable button that is on stays pushed in.
    const bool down = isDown() || isChecked();
    const bool focused = hasFocus();
    const TextState state = !isEnabled() ? TextState::Disabled
                            : down       ? TextState::Pressed
                                         : TextState::Normal;

    if (mIsActive || focused) {
        ButtonPaint::FrameRect(canvas, r, Qt::black);
        r.adjust(1, 1, -1, -1);
    }
    if (down) {
        ButtonPaint::FrameRect(canvas, r, palette().color(QPalette::Dark));
        r.adjust(1, 1, -1, -1);
        if (mFrame3D)
            r = ButtonPaint::DrawPushFrame(canvas, r, true, palette());
    } else {
        r = ButtonPaint::DrawPushFrame(canvas, r, false, palette());
    }
    canvas.fillRect(r, mButtonColor);
    // The frames inset all sides equally, so the text keeps the same centre whether the button is
    // up, down or active; only the shift below moves it.
    r.adjust(-1, -1, 1, 1);
    if (mIsActive)
        r = client.adjusted(1, 1, -1, -1);
    if (down)
        r.translate(1, 1);
    DrawButtonText(canvas, text(), r, state);
    // The dots come last because they invert what is painted under them, and they are placed from
    // client, so they stay put when the text shifts.
    if (mIsActive && focused)
        ButtonPaint::DrawFocusRect(canvas, client.adjusted(4, 4, -4, -4));
}

} // namespace vetra

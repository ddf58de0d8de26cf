#pragma once
// TColorBtn: a push button that paints itself, so its face can take any colour,
// with an optional pushed 3-D frame while it is pressed. With the default
// settings it looks and acts like an ordinary push button.

#include <QColor>
#include <QPushButton>

namespace vetra {

class TColorBtn : public QPushButton
{
    Q_OBJECT
public:
    enum class TextState { Normal, Disabled, Pressed };

    explicit TColorBtn(QWidget* owner = nullptr);

    QColor ButtonColor() const { return mButtonColor; } // [button face]
    void SetButtonColor(const QColor& c);               // repaints at once
    bool Frame3D() const { return mFrame3D; }           // [false]
    void SetFrame3D(bool on) { mFrame3D = on; }         // shows at the next repaint

    // The platform's notice that the button became (or stopped being) the
    // active one: it has the focus, or it is the default button while the
    // focus is on something that is not a button. Only stored.
    void SetButtonStyle(bool isDefault);
    bool IsActive() const { return mIsActive; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void DrawButtonText(QPainter& canvas, const QString& text, const QRect& r, TextState state);
    QRect CenterTextRect(const QString& text, const QRect& r) const;

    QColor mButtonColor;
    bool mFrame3D = false;
    bool mIsActive = false;
};

// The few pieces of classic button drawing, on QPainter. Rectangles follow the
// classic convention: right and bottom edges exclusive.
namespace ButtonPaint
{

// Outline of r, one pixel wide, interior untouched.
void FrameRect(QPainter& canvas, const QRect& r, const QColor& color);
// A push-button frame, raised or pushed, two pixels wide; returns r inside it.
QRect DrawPushFrame(QPainter& canvas, const QRect& r, bool pushed, const QPalette& palette);
// The dotted focus rectangle: every other pixel of the outline inverted.
void DrawFocusRect(QPainter& canvas, const QRect& r);

} // namespace ButtonPaint

} // namespace vetra

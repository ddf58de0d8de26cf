#pragma once
// A label whose text, when it is wider than the label, is drawn cut with an
// ellipsis ("…") instead of being clipped mid-letter or pushing its neighbours;
// text() keeps the whole text. Right-to-left text is cut at its logical end.

#include <QLabel>

namespace vetra
{

class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // As narrow as its layout makes it: the text never sets a minimum width.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vetra

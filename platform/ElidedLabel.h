#pragma once
// A label of one line that shows as much of its text as its room allows, cut at the
// end with an ellipsis; its tooltip then holds the whole text. For values that may
// be long (a folder's path) in a window that must also fit a small screen: the
// label asks for the room of its whole text, but takes less without widening its
// window. Its text is always plain text.
#include <QLabel>

class QFont;

namespace tw {

// The pixels a line of text takes in `font`, rounded up: a text given this much
// room shows whole (the integer advance of QFontMetrics rounds to nearest, and a
// text it rounds down is cut by a painter that elides).
int TextRoom(const QFont &font, const QString &text);
// `text` as it shows in `width` pixels: whole, or cut at the end with an ellipsis.
QString ElidedText(const QFont &font, const QString &text, int width);

class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TElidedLabel(QWidget *parent = nullptr);
    void setText(const QString &text);
    // True when the text does not fit and shows cut.
    bool Elided() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect TextRect() const;
    void UpdateToolTip();
};

} // namespace tw

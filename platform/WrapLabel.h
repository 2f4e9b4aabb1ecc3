#pragma once
// A label of plain text wrapped onto as many lines as its width needs: at the
// blanks, and inside a word that is wider than the label by itself (a folder's
// path in a message), where it runs out of room. Its text is never cut.
#include <QLabel>

class QTextLayout;

namespace tw {

class TWrapLabel : public QLabel {
    Q_OBJECT
public:
    explicit TWrapLabel(QWidget *parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Lays the text out at a width of the text's own; returns the height it takes.
    int LayOut(QTextLayout &layout, int width) const;
    // The room around the text: the frame's and the label's margins.
    int ExtraWidth() const;
    int ExtraHeight() const;
};

} // namespace tw

#include "platform/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

namespace tw {

TElidedLabel::TElidedLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void TElidedLabel::setText(const QString &text)
{
    QLabel::setText(text);
    UpdateToolTip();
}

QRect TElidedLabel::TextRect() const
{
    return contentsRect().adjusted(margin(), margin(), -margin(), -margin());
}

bool TElidedLabel::Elided() const { return fontMetrics().horizontalAdvance(text()) > TextRect().width(); }

QSize TElidedLabel::minimumSizeHint() const
{
    // Room for an ellipsis: the label never widens its window.
    const QMargins m = contentsMargins();
    const QFontMetrics fm = fontMetrics();
    return {fm.horizontalAdvance(QStringLiteral("\u2026")) + 2 * margin() + m.left() + m.right(),
            fm.height() + 2 * margin() + m.top() + m.bottom()};
}

void TElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = TextRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
    style()->drawItemText(&p, r, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}

void TElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    UpdateToolTip();
}

void TElidedLabel::UpdateToolTip() { setToolTip(Elided() ? text() : QString()); }

} // namespace tw

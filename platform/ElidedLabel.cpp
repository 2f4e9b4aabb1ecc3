/*
 * Paints the label's text cut with an ellipsis to fit its text rectangle, while the size hints ask
 * for the whole text yet accept an ellipsis' width. Each new text and each resize refreshes the
 * tooltip, which holds the whole text only while it shows cut.
 */
#include "platform/ElidedLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

#include <cmath>

namespace tw {

int TextRoom(const QFont &font, const QString &text)
{
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

QString ElidedText(const QFont &font, const QString &text, int width)
{
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
}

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
    // Painting and Elided both use this rectangle, so the tooltip appears exactly when the painted
    // text is cut.
    return contentsRect().adjusted(margin(), margin(), -margin(), -margin());
}

// Cut exactly when the painter cuts it.
bool TElidedLabel::Elided() const { return ElidedText(font(), text(), TextRect().width()) != text(); }

QSize TElidedLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    return {TextRoom(font(), text()) + 2 * margin() + m.left() + m.right(),
            fontMetrics().height() + 2 * margin() + m.top() + m.bottom()};
}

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
    const QString shown = ElidedText(font(), text(), r.width());
    // QLabel's own painting is bypassed: the elided text is drawn with the label's alignment,
    // palette and enabled state.
    style()->drawItemText(&p, r, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}

void TElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // A resize can make the text fit or cut it, so the tooltip is refreshed after the base
    // handler.
    UpdateToolTip();
}

void TElidedLabel::UpdateToolTip() { setToolTip(Elided() ? text() : QString()); }

} // namespace tw

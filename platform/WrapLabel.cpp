/*
 * Lays plain text out with QTextLayout, wrapping at word boundaries or, for a word too wide for
 * the label, anywhere inside it. Height for width, the size hints and painting all go through
 * LayOut, so the height a layout asks for is the height the painted text takes.
 */
#include "platform/WrapLabel.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <cmath>

namespace tw {

namespace {
// A usual message fits one line of about this many characters.
constexpr int kPreferredChars = 60;
} // namespace

TWrapLabel::TWrapLabel(QWidget *parent) : QLabel(parent)
{
    // Plain text only: LayOut draws the characters of text() as they are, with no markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int TWrapLabel::ExtraWidth() const
{
    const QMargins m = contentsMargins();
    return m.left() + m.right() + 2 * margin();
}

int TWrapLabel::ExtraHeight() const
{
    const QMargins m = contentsMargins();
    return m.top() + m.bottom() + 2 * margin();
}

int TWrapLabel::LayOut(QTextLayout &layout, int width) const
{
    QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Each newline becomes a line separator, so the text is laid out as one paragraph that breaks
    // at those points.
    const QString shown = QString(text()).replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(shown);
    layout.setFont(font());
    layout.setTextOption(option);
    const QFontMetrics fm(font());
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // At least 1 pixel, so a label squeezed to nothing still gets a positive line width.
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += fm.lineSpacing();
    }
    layout.endLayout();
    // The number of lines times the line spacing, less the leading under the last line, and at
    // least one line high: three lines at a spacing of 16 with a leading of 1 give 47.
    return std::max(fm.height(), int(std::ceil(y - fm.leading())));
}

int TWrapLabel::heightForWidth(int width) const
{
    if (text().isEmpty())
        return fontMetrics().height() + ExtraHeight();
    QTextLayout layout;
    return LayOut(layout, width - ExtraWidth()) + ExtraHeight();
}

QSize TWrapLabel::sizeHint() const
{
    // The whole text on one line up to a usual line's width; a longer one wraps.
    const QFontMetrics fm = fontMetrics();
    int widest = 0;
    for (const QString &line : text().split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    // The longest text line, capped at 60 average characters: at an average character width of 7
    // the cap is 420 pixels, and shorter text keeps its own width.
    const int width = std::max(minimumWidth(), std::min(widest, kPreferredChars * fm.averageCharWidth()) + ExtraWidth());
    return {width, heightForWidth(width)};
}

QSize TWrapLabel::minimumSizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    // Ten average characters wide and one line high, so the label can shrink well below its
    // preferred width.
    const int width = std::max(minimumWidth(), fm.averageCharWidth() * 10 + ExtraWidth());
    return {width, fm.height() + ExtraHeight()};
}

void TWrapLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    drawFrame(&p);
    const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    QTextLayout layout;
    const int height = LayOut(layout, r.width());
    int top = r.top();
    if (alignment() & Qt::AlignVCenter)
        top += std::max(0, (r.height() - height) / 2);
    else if (alignment() & Qt::AlignBottom)
        top += std::max(0, r.height() - height);
    // The pen follows the enabled state. QLabel's own painting is never called, so only the frame
    // and this layout are drawn.
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    layout.draw(&p, QPointF(r.left(), top));
}

} // namespace tw

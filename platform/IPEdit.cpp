#include "platform/IPEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpressionValidator>

namespace tw {

// --- TIPByteEdit -------------------------------------------------------------------

TIPByteEdit::TIPByteEdit(TIPEdit *owner, int index) : QLineEdit(owner), owner_(owner), index_(index)
{
    setObjectName(QStringLiteral("IPByteEdit%1").arg(index));
    setFrame(false);
    setMaxLength(3);
    setAlignment(Qt::AlignCenter);
    // Pasted text obeys the same rule as typed text.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this));
    setText(QStringLiteral("0"));
    setProperty("Tag", index);
}

void TIPByteEdit::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    if (event->key() == Qt::Key_Backspace || text.isEmpty() || !text[0].isPrint()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (text == QLatin1String(".")) {
        if (index_ < 3)
            owner_->NextField(index_);
        event->accept();
        return;
    }
    if (text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9')) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept(); // every other character is swallowed
}

void TIPByteEdit::focusOutEvent(QFocusEvent *event)
{
    if (!owner_->KeepTyped())
        setText(QString::number(TIPEdit::ParseByte(text())));
    QLineEdit::focusOutEvent(event);
}

void TIPByteEdit::mouseReleaseEvent(QMouseEvent *event)
{
    QLineEdit::mouseReleaseEvent(event);
    owner_->FieldClicked();
}

void TIPByteEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    QLineEdit::mouseDoubleClickEvent(event);
    Q_EMIT owner_->doubleClicked();
}

// --- TIPEdit -----------------------------------------------------------------------

TIPEdit::TIPEdit(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Plain);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus); // the fields take the focus, not the panel
    for (int i = 0; i < 4; ++i) {
        fields_[i] = new TIPByteEdit(this, i);
        connect(fields_[i], &QLineEdit::textChanged, this, &TIPEdit::changed);
        dots_[i] = new QLabel(i < 3 ? QStringLiteral(".") : QString(), this);
        dots_[i]->setObjectName(QStringLiteral("IPDot%1").arg(i));
        dots_[i]->setAlignment(Qt::AlignCenter);
        dots_[i]->installEventFilter(this);
        if (i == 3)
            dots_[i]->hide();
        else
            dots_[i]->adjustSize();
    }
    setTabOrder(fields_[0], fields_[1]);
    setTabOrder(fields_[1], fields_[2]);
    setTabOrder(fields_[2], fields_[3]);
    connect(qApp, &QApplication::focusChanged, this, &TIPEdit::onFocusChanged);
    resize(QFrame::sizeHint().width(), 21);
    Layout();
}

int TIPEdit::ParseByte(const QString &part)
{
    int i = 0;
    const int n = int(part.size());
    while (i < n && part[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (part[i] == QLatin1Char('+') || part[i] == QLatin1Char('-'))) {
        negative = part[i] == QLatin1Char('-');
        ++i;
    }
    int value = 0; // kept modulo 256 while reading, so any length is safe
    for (; i < n && part[i] >= QLatin1Char('0') && part[i] <= QLatin1Char('9'); ++i)
        value = (value * 10 + (part[i].unicode() - '0')) % 256;
    if (negative)
        value = (256 - value) % 256;
    return value;
}

QString TIPEdit::Text() const
{
    QStringList parts;
    for (const TIPByteEdit *f : fields_)
        parts << f->text();
    return parts.join(QLatin1Char('.'));
}

void TIPEdit::SetText(const QString &text)
{
    const QString work = text.trimmed() + QLatin1Char('.');
    int field = 0;
    int start = 0;
    for (int dot = int(work.indexOf(QLatin1Char('.'))); dot >= 0 && field < 4;
         dot = int(work.indexOf(QLatin1Char('.'), start))) {
        fields_[field++]->setText(QString::number(ParseByte(work.mid(start, dot - start))));
        start = dot + 1;
    }
}

quint32 TIPEdit::Value() const
{
    quint32 v = 0;
    for (const TIPByteEdit *f : fields_)
        v = (v << 8) | quint32(ParseByte(f->text()));
    return v;
}

void TIPEdit::SetValue(quint32 value)
{
    for (int i = 3; i >= 0; --i) {
        fields_[i]->setText(QString::number(value & 0xFF));
        value >>= 8;
    }
}

void TIPEdit::NextField(int index)
{
    skipNextClick_ = true;
    // What the next field holds is selected, so that typing replaces it.
    fields_[index + 1]->setFocus(Qt::OtherFocusReason);
    fields_[index + 1]->selectAll();
}

void TIPEdit::FieldClicked()
{
    if (skipNextClick_) {
        skipNextClick_ = false;
        return;
    }
    Q_EMIT clicked();
}

bool TIPEdit::eventFilter(QObject *watched, QEvent *event)
{
    for (QLabel *dot : dots_) {
        if (watched != dot)
            continue;
        if (event->type() == QEvent::MouseButtonRelease)
            Q_EMIT clicked();
        else if (event->type() == QEvent::MouseButtonDblClick)
            Q_EMIT doubleClicked();
    }
    return QFrame::eventFilter(watched, event);
}

void TIPEdit::onFocusChanged(QWidget *old, QWidget *now)
{
    const bool wasInside = old && isAncestorOf(old);
    const bool isInside = now && isAncestorOf(now);
    if (isInside && !wasInside) {
        // Moved once the focus change in progress is complete.
        if (now != fields_[0])
            QMetaObject::invokeMethod(fields_[0],
                                      [f = fields_[0]] {
                                          f->setFocus(Qt::OtherFocusReason);
                                          f->selectAll();
                                      },
                                      Qt::QueuedConnection);
        Q_EMIT entered();
    }
}

QSize TIPEdit::NeededSize(int *fieldWidth) const
{
    const QFontMetrics fm(font());
    const int frame = width() - contentsRect().width();
    const int dot = dots_[0]->width();
    int w = (width() - frame - 3 * dot) / 4;
    w = qMax(w, fm.horizontalAdvance(QStringLiteral("000")));
    if (fieldWidth)
        *fieldWidth = w;
    return QSize(4 * w + 3 * dot + frame, fm.height() + frame);
}

QSize TIPEdit::sizeHint() const
{
    const QFontMetrics fm(font());
    const int frame = width() - contentsRect().width();
    const int w = fm.horizontalAdvance(QStringLiteral("000")) + 6;
    return QSize(4 * w + 3 * dots_[0]->width() + frame, qMax(21, fm.height() + frame));
}

QSize TIPEdit::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    const int frame = width() - contentsRect().width();
    return QSize(4 * fm.horizontalAdvance(QStringLiteral("000")) + 3 * dots_[0]->width() + frame,
                 fm.height() + frame);
}

void TIPEdit::Layout()
{
    int w = 0;
    const QSize need = NeededSize(&w);
    if (need.height() > height()) {
        resize(width(), need.height()); // lays out again
        return;
    }
    if (width() < need.width()) {
        resize(need.width(), height()); // lays out again
        return;
    }
    const QFontMetrics fm(font());
    const int textHeight = fm.height();
    const QRect client = contentsRect();
    const int top = client.top() + (client.height() - textHeight) / 2;
    const int dot = dots_[0]->width();
    for (int i = 0; i < 4; ++i) {
        const int left = client.left() + (w + dot) * i;
        fields_[i]->setGeometry(left, top, w, textHeight);
        dots_[i]->setGeometry(left + w, top, dot, textHeight);
    }
}

void TIPEdit::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    Layout();
}

} // namespace tw

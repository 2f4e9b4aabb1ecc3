/*
 * An IPv4 address editor built from four single-byte line edits with dot labels between them,
 * inside one frame. Each field sends its keys, clicks and focus changes to the owning TIPEdit. The
 * TIPEdit keeps the shared state: whether all four parts are selected, and the current typing
 * "run" with the field texts from when the run began. Digits are checked against the 0–255 range
 * before they go in, and "." moves on to the next field. Values convert between the four texts and
 * a 32-bit number whose most significant byte is field 0.
 */
#include "platform/IPEdit.h"

#include "platform/Dialogs.h"
#include "platform/StringIds.h"
#include "platform/StringTable.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QToolTip>
#include <QValidator>

#include <cstdlib>

namespace tw {

namespace {
// A byte in decimal, or nothing yet.
class TByteValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Up to three digits worth at most 255 are Acceptable and anything else is Invalid, so "256"
    // or "1a" is refused. An empty field counts as 0 and passes.
    State validate(QString &input, int &) const override
    {
        static const QRegularExpression digits(QStringLiteral("^[0-9]{0,3}$"));
        return digits.match(input).hasMatch() && input.toInt() <= 255 ? Acceptable : Invalid;
    }
};
} // namespace

// --- TIPByteEdit -------------------------------------------------------------------

TIPByteEdit::TIPByteEdit(TIPEdit *owner, int index) : QLineEdit(owner), owner_(owner), index_(index)
{
    setObjectName(QStringLiteral("IPByteEdit%1").arg(index));
    setFrame(false);
    setMaxLength(3);
    setAlignment(Qt::AlignCenter);
    // Dropped text obeys the same rule as typed text (typing and pasting are
    // checked before, with a word).
    setValidator(new TByteValidator(this));
    setText(QStringLiteral("0"));
    setProperty("Tag", index);
}

// Builds the text the field would hold after the typing, without changing the field. A selection
// is replaced and otherwise the text goes in at the caret: "19" with the caret at the end and "2"
// typed gives "192"; "192" fully selected and "3" typed gives "3".
QString TIPByteEdit::WithTyped(const QString &typed) const
{
    QString t = text();
    if (hasSelectedText())
        return t.replace(selectionStart(), selectedText().size(), typed);
    return t.insert(cursorPosition(), typed);
}

// The check runs on the would-be text, so with "25" in the field a typed "6" is refused with a
// beep and a tooltip, and the field is not touched.
bool TIPByteEdit::TypeDigits(const QString &digits)
{
    const QString candidate = WithTyped(digits);
    if (candidate.size() > 3 || candidate.toInt() > 255) {
        owner_->Refuse(this, Format(IDS_IPEDIT_PART_RANGE, {candidate}));
        return false;
    }
    insert(digits);
    return true;
}

// Checks run in order: the select-all and paste shortcuts act on the whole control; a key while
// all parts are selected either restarts the address or ends that selection; then backspace,
// non-printing keys, the dot and digits are handled.
void TIPByteEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::SelectAll)) {
        owner_->SelectAllParts();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        owner_->Paste(this);
        event->accept();
        return;
    }
    const QString text = event->text();
    const bool digit = text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9');
    const int key = event->key();
    const bool modifierOnly = key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt
                              || key == Qt::Key_Meta || key == Qt::Key_AltGr;
    // Shift or Ctrl pressed on its own must not cancel the select-all, because it is often the
    // start of a shortcut.
    if (owner_->AllPartsSelected() && !modifierOnly) {
        // The whole address is replaced by what comes now.
        if (digit || key == Qt::Key_Backspace || key == Qt::Key_Delete) {
            owner_->StartOver();
            if (digit) {
                // After StartOver every field is empty and field 0 has the focus, so the digit
                // becomes the first character of a new address.
                owner_->Field(0)->insert(text);
                owner_->RunTyped(text);
            }
            event->accept();
            return;
        }
        owner_->EndSelectAll();
    }
    if (key == Qt::Key_Backspace) {
        // The run is updated before QLineEdit deletes anything, because RunBackspace looks at the
        // caret and the selection as they are before the key.
        owner_->RunBackspace();
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (text.isEmpty() || !text[0].isPrint()) {
        // A caret move or an edit other than typing: what comes next is no
        // longer the same run.
        if (!modifierOnly)
            owner_->StartRun();
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (text == QLatin1String(".")) {
        if (index_ < 3) {
            owner_->RunTyped(text);
            owner_->NextField(index_);
        } else {
            // When DotInLastField declines, the dot is still accepted and dropped, so field 3
            // never shows it.
            owner_->DotInLastField();
        }
        event->accept();
        return;
    }
    if (digit && TypeDigits(text))
        owner_->RunTyped(text);
    event->accept(); // every other character is swallowed
}

void TIPByteEdit::mousePressEvent(QMouseEvent *event)
{
    // A click marks the new run as started by the mouse; only such a run lets DotInLastField
    // spread typed parts over the fields.
    owner_->StartRun(true);
    // Every click selects the number, whether or not the field had the focus:
    // a click on a part already focused and typing must not join the old digits.
    selectOnRelease_ = event->button() == Qt::LeftButton;
    QLineEdit::mousePressEvent(event);
}

void TIPByteEdit::focusInEvent(QFocusEvent *event)
{
    // onFocusChanged reads this reason to decide whether the focus entered by keyboard or by
    // mouse.
    owner_->lastFocusReason_ = event->reason();
    // Typing goes on across the fields only as the "." takes it on.
    if (!owner_->movingOn_)
        owner_->StartRun(event->reason() == Qt::MouseFocusReason);
    QLineEdit::focusInEvent(event);
}

void TIPByteEdit::focusOutEvent(QFocusEvent *event)
{
    // Unless the owner keeps the typed text, leaving a field normalises it through ParseByte:
    // "007" becomes "7", and an empty field becomes "0".
    if (!owner_->KeepTyped())
        setText(QString::number(TIPEdit::ParseByte(text())));
    QLineEdit::focusOutEvent(event);
}

void TIPByteEdit::mouseReleaseEvent(QMouseEvent *event)
{
    QLineEdit::mouseReleaseEvent(event);
    // Clicked into, the field's number is selected: what is typed replaces it
    // rather than joining the old digits (a field of "192" would refuse them).
    if (selectOnRelease_) {
        selectOnRelease_ = false;
        // When the user dragged a selection of their own, it is kept.
        if (!hasSelectedText())
            selectAll();
    }
    // FieldClicked may swallow this click when a "." has just moved the focus here.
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
    // Each of the four fields gets a label. The fourth label is empty and hidden, which keeps both
    // arrays the same size for Layout.
    for (int i = 0; i < 4; ++i) {
        fields_[i] = new TIPByteEdit(this, i);
        connect(fields_[i], &QLineEdit::textChanged, this, &TIPEdit::changed);
        dots_[i] = new QLabel(i < 3 ? QStringLiteral(".") : QString(), this);
        dots_[i]->setObjectName(QStringLiteral("IPDot%1").arg(i));
        dots_[i]->setAlignment(Qt::AlignCenter);
        // The filter lets eventFilter turn clicks on a dot into clicks on a field.
        dots_[i]->installEventFilter(this);
        if (i == 3)
            dots_[i]->hide();
        else
            dots_[i]->adjustSize();
    }
    setTabOrder(fields_[0], fields_[1]);
    setTabOrder(fields_[1], fields_[2]);
    setTabOrder(fields_[2], fields_[3]);
    // The focus is watched across the whole application so that entering the control from outside
    // can be told apart from moving between its fields.
    connect(qApp, &QApplication::focusChanged, this, &TIPEdit::onFocusChanged);
    // The height starts at 21; Layout grows the control if the font needs more.
    resize(QFrame::sizeHint().width(), 21);
    Layout();
}

// Reads leading blanks, an optional sign, then digits up to the first non-digit, wrapping modulo
// 256. For example "300" gives 44, "-1" gives 255, "12a" gives 12 and "" gives 0.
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
    // The raw texts are joined without normalising, so empty fields give "..".
    QStringList parts;
    for (const TIPByteEdit *f : fields_)
        parts << f->text();
    return parts.join(QLatin1Char('.'));
}

void TIPEdit::SetText(const QString &text)
{
    // The appended dot ends the last part. Only the first four parts are used, and each goes
    // through ParseByte, so "1.300.x.4" sets 1, 44, 0 and 4. With "10.0.0", field 3 keeps its old
    // text.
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

bool TIPEdit::IsDottedAddress(const QString &text)
{
    static const QRegularExpression dotted(QStringLiteral("^([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})$"));
    const QRegularExpressionMatch m = dotted.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    for (int i = 1; i <= 4; ++i)
        if (m.captured(i).toInt() > 255)
            return false;
    return true;
}

void TIPEdit::Refuse(TIPByteEdit *field, const QString &text)
{
    // The message is kept in lastRefusal_ as well as shown in a tooltip just below the field.
    lastRefusal_ = text;
    Beep();
    QToolTip::showText(field->mapToGlobal(QPoint(0, field->height())), text, field);
}

void TIPEdit::SelectAllParts()
{
    // Every field selects its text, although only one of them has the focus; the flag is what
    // keyboard and paste handling test.
    allSelected_ = true;
    for (TIPByteEdit *f : fields_)
        f->selectAll();
}

void TIPEdit::EndSelectAll()
{
    allSelected_ = false;
    // The focused field keeps its selection.
    for (TIPByteEdit *f : fields_)
        if (!f->hasFocus())
            f->deselect();
}

void TIPEdit::StartOver()
{
    allSelected_ = false;
    for (TIPByteEdit *f : fields_)
        f->clear();
    fields_[0]->setFocus(Qt::OtherFocusReason);
    StartRun();
}

void TIPEdit::StartRun(bool byClick)
{
    runByClick_ = byClick;
    run_.clear();
    // The field texts at the start of the run are saved so that DotInLastField can put back the
    // fields the run did not reach.
    for (int i = 0; i < 4; ++i)
        runStart_[i] = fields_[i]->text();
}

void TIPEdit::RunBackspace()
{
    const TIPByteEdit *focus = nullptr;
    for (const TIPByteEdit *f : fields_)
        if (f->hasFocus())
            focus = f;
    // The last digit typed is taken back; anything else ends the run.
    if (!run_.isEmpty() && run_.back() != QLatin1Char('.') && focus && !focus->hasSelectedText()
        && focus->cursorPosition() == focus->text().size())
        run_.chop(1);
    else
        StartRun();
}

bool TIPEdit::DotInLastField()
{
    // Splits the run into dotted parts. A run of "1" gives one part, so field 0 becomes "1",
    // fields 1–3 get back their texts from the start of the run, and the focus moves to field 1.
    // An empty run gives one empty part and is refused, as is "1." with its empty second part.
    QStringList parts = (run_ + QLatin1Char('.')).split(QLatin1Char('.'));
    parts.removeLast();
    const int n = int(parts.size());
    // More than three parts is refused, which also keeps NextField(n - 1) within fields 0 to 2.
    if (!runByClick_ || n > 3)
        return false;
    for (const QString &part : parts)
        if (part.isEmpty() || part.size() > 3 || part.toInt() > 255)
            return false;
    for (int i = 0; i < 4; ++i)
        fields_[i]->setText(i < n ? parts[i] : runStart_[i]);
    run_ += QLatin1Char('.');
    NextField(n - 1);
    return true;
}

void TIPEdit::Paste(TIPByteEdit *field)
{
    // The trimmed clipboard text takes one of three paths. A text with dots must be a whole
    // address, which replaces all four fields. Digits alone go to a single field. Anything else,
    // including an empty clipboard, is refused.
    const QString text = QApplication::clipboard()->text().trimmed();
    if (text.contains(QLatin1Char('.'))) {
        if (!IsDottedAddress(text)) {
            Refuse(field, Format(IDS_IPEDIT_NOT_ADDRESS, {text}));
            return;
        }
        allSelected_ = false;
        SetText(text);
        // After a full address the caret is put at the end of the last field, as though it had
        // been typed.
        fields_[3]->setFocus(Qt::OtherFocusReason);
        fields_[3]->end(false);
        StartRun();
        return;
    }
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (!digits.match(text).hasMatch()) {
        Refuse(field, Format(IDS_IPEDIT_NOT_ADDRESS, {text}));
        return;
    }
    if (allSelected_) {
        if (text.size() > 3 || text.toInt() > 255) {
            Refuse(field, Format(IDS_IPEDIT_PART_RANGE, {text}));
            return;
        }
        StartOver();
        fields_[0]->insert(text);
        return;
    }
    // TypeDigits may refuse the digits; the run restarts either way.
    field->TypeDigits(text);
    StartRun();
}

int TIPEdit::FieldAt(const QPoint &pos) const
{
    int best = 0;
    // The field whose centre is nearest horizontally wins; on a tie the lower index is kept.
    for (int i = 1; i < 4; ++i)
        if (std::abs(fields_[i]->geometry().center().x() - pos.x())
            < std::abs(fields_[best]->geometry().center().x() - pos.x()))
            best = i;
    return best;
}

void TIPEdit::mousePressEvent(QMouseEvent *event)
{
    // A click on a margin of the control goes to the field nearest to it.
    if (event->button() == Qt::LeftButton && isEnabled())
        ClickField(FieldAt(event->position().toPoint()));
    QFrame::mousePressEvent(event);
}

void TIPEdit::ClickField(int index)
{
    TIPByteEdit *f = fields_[index];
    // The mouse reason makes the field's focus handler start a click run, and onFocusChanged does
    // not send the focus back to field 0.
    f->setFocus(Qt::MouseFocusReason);
    f->selectOnRelease_ = false; // the release is not the field's
    f->selectAll();
    StartRun(true);
}

void TIPEdit::NextField(int index)
{
    // The next FieldClicked emits nothing. movingOn_ keeps focusInEvent from restarting the run,
    // so typing goes on across the dot.
    skipNextClick_ = true;
    // What the next field holds is selected, so that typing replaces it.
    movingOn_ = true;
    fields_[index + 1]->setFocus(Qt::OtherFocusReason);
    movingOn_ = false;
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
        // A press goes to the nearer field, a release emits clicked and a double click emits
        // doubleClicked. The event is then still passed to QFrame's filter.
        if (event->type() == QEvent::MouseButtonPress && isEnabled()) {
            // A click on a dot goes to the field on the side clicked.
            const QPoint at = dot->mapTo(this, static_cast<QMouseEvent *>(event)->position().toPoint());
            ClickField(FieldAt(at));
        } else if (event->type() == QEvent::MouseButtonRelease) {
            Q_EMIT clicked();
        }
        else if (event->type() == QEvent::MouseButtonDblClick)
            Q_EMIT doubleClicked();
    }
    return QFrame::eventFilter(watched, event);
}

void TIPEdit::onFocusChanged(QWidget *old, QWidget *now)
{
    const bool wasInside = old && isAncestorOf(old);
    const bool isInside = now && isAncestorOf(now);
    // Any focus change ends a select-all over the parts.
    if (allSelected_ && old != now)
        EndSelectAll();
    if (isInside && !wasInside) {
        // Coming in by the keyboard starts at field 0 (moved once the focus change
        // in progress is complete); a click keeps the field clicked.
        if (now != fields_[0] && lastFocusReason_ != Qt::MouseFocusReason)
            QMetaObject::invokeMethod(fields_[0],
                                      [f = fields_[0]] {
                                          f->setFocus(Qt::OtherFocusReason);
                                          f->selectAll();
                                      },
                                      Qt::QueuedConnection);
        Q_EMIT entered();
    }
}

int TIPEdit::DotWidth() const
{
    // As wide as the dot in the font the edit has now (it may change after the
    // edit was made).
    return dots_[0]->sizeHint().width();
}

QSize TIPEdit::NeededSize(int *fieldWidth) const
{
    const QFontMetrics fm(font());
    const int frame = width() - contentsRect().width();
    const int dot = DotWidth();
    // The width left after the frame and three dots is shared among the four fields, with at least
    // the width of "000" each. For example, a width of 200, a frame of 4 and dots of 4 give
    // (200-4-12)/4 = 46.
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
    // Each field gets "000" plus 6 pixels, and the height is at least 21, the height the
    // constructor starts with.
    const int w = fm.horizontalAdvance(QStringLiteral("000")) + 6;
    return QSize(4 * w + 3 * DotWidth() + frame, qMax(21, fm.height() + frame));
}

QSize TIPEdit::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    const int frame = width() - contentsRect().width();
    return QSize(4 * fm.horizontalAdvance(QStringLiteral("000")) + 3 * DotWidth() + frame,
                 fm.height() + frame);
}

void TIPEdit::Layout()
{
    int w = 0;
    const QSize need = NeededSize(&w);
    // Growing the control triggers resizeEvent and another Layout, so this pass stops there.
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
    const int dot = DotWidth();
    for (int i = 0; i < 4; ++i) {
        // Each field is followed by its dot. With w = 46 and dot = 4, field i starts 50*i to the
        // right of the client's left edge, and all are centred vertically.
        const int left = client.left() + (w + dot) * i;
        fields_[i]->setGeometry(left, top, w, textHeight);
        dots_[i]->setGeometry(left + w, top, dot, textHeight);
    }
}

void TIPEdit::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // The fields are placed again on every resize, since their width depends on the control's
    // width.
    Layout();
}

} // namespace tw

#pragma once
// TIPEdit: the entry control for an IPv4 address, four byte fields separated by
// dots. Its address is read and written as dotted text (Text) or as a 32-bit
// number (Value, field 0 being the most significant byte).
#include <QFrame>
#include <QLineEdit>
#include <QString>

class QLabel;

namespace tw {

class TIPEdit;

// One byte field: no border, "0", at most three characters, centred. Only
// digits, Backspace and "." (which moves to the next field, its text selected so
// that typing replaces it) are taken; a number above 255 is refused with a word.
// Every click into a field, focused or not, selects its number, so that typing
// replaces it too. Ctrl+A selects the whole address, and a dotted address pasted
// (or typed after Ctrl+A) fills the four fields.
class TIPByteEdit : public QLineEdit {
    Q_OBJECT
public:
    TIPByteEdit(TIPEdit *owner, int index);
    int index() const { return index_; }
    // Takes digits as typed (false and the refusal shown when the number would
    // be no byte).
    bool TypeDigits(const QString &digits);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    // A click selects the number once released (unless it dragged a selection
    // of its own).
    bool selectOnRelease_ = false;
    // The field's text with `typed` in place of the selection or at the cursor.
    QString WithTyped(const QString &typed) const;
    friend class TIPEdit;

    TIPEdit *owner_;
    int index_;
};

class TIPEdit : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText NOTIFY changed)
    Q_PROPERTY(quint32 Value READ Value WRITE SetValue NOTIFY changed)
public:
    explicit TIPEdit(QWidget *parent = nullptr);

    QString Text() const;
    void SetText(const QString &text);
    quint32 Value() const;
    void SetValue(quint32 value);

    TIPByteEdit *Field(int i) const { return fields_[i]; }
    // A field keeps what was typed when the focus leaves it (no reduction to a
    // byte), so that its owner can refuse an empty part or one above 255.
    void SetKeepTyped(bool keep) { keepTyped_ = keep; }
    bool KeepTyped() const { return keepTyped_; }
    QLabel *Dot(int i) const { return dots_[i]; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // A part of the address text as a byte: leading blanks and a sign allowed,
    // digits up to the first other character, none counting 0; reduced to 0..255.
    static int ParseByte(const QString &part);
    // "a.b.c.d", each part one to three digits and at most 255 (blanks around
    // the whole allowed).
    static bool IsDottedAddress(const QString &text);

    // Ctrl+A: every field selected; what is typed or pasted next replaces the
    // whole address.
    void SelectAllParts();
    bool AllPartsSelected() const { return allSelected_; }
    // The field nearest to a point of the control (a click on a dot or a margin).
    int FieldAt(const QPoint &pos) const;
    // The last refusal shown (empty when none).
    QString LastRefusal() const { return lastRefusal_; }
    // The digits and dots typed since the focus came in, a click or Ctrl+A. A
    // "." in field 3 ends no part, so when one comes the run is an address typed
    // from its start wherever it began: its parts go to fields 0 on, and the
    // field after them is selected for the next part.
    QString TypedRun() const { return run_; }

Q_SIGNALS:
    void changed();       // the text of any field changed
    void clicked();       // a field (unless the click follows a ".") or a dot
    void doubleClicked();
    void entered();       // the focus came into the control (it goes to field 0)

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TIPByteEdit;
    // The refusal, near the field, with a beep.
    void Refuse(TIPByteEdit *field, const QString &text);
    // The whole address replaced: the fields emptied, the focus in field 0.
    void StartOver();
    void EndSelectAll();
    // A paste into a field: a dotted address fills the four fields, digits go
    // in as typed; anything else is refused.
    void Paste(TIPByteEdit *field);
    void Layout();
    void NextField(int index);
    // A click on a dot or a margin: the field chosen gets the focus, its number
    // selected.
    void ClickField(int index);
    // Typing since the run began; a refused digit ends nothing. Only a run that
    // a click began lays out an address from a "." in field 3.
    void StartRun(bool byClick = false);
    void RunTyped(const QString &typed) { run_ += typed; }
    void RunBackspace();
    // A "." in field 3: the run laid out from field 0 when it makes whole parts
    // of an address (false, nothing changed, otherwise).
    bool DotInLastField();
    void FieldClicked();
    void onFocusChanged(QWidget *old, QWidget *now);
    QSize NeededSize(int *fieldWidth) const;
    int DotWidth() const;

    TIPByteEdit *fields_[4] = {};
    QLabel *dots_[4] = {};
    bool skipNextClick_ = false;
    bool keepTyped_ = false;
    bool allSelected_ = false;
    // Why the focus last came into a field: a click keeps the field clicked.
    Qt::FocusReason lastFocusReason_ = Qt::OtherFocusReason;
    QString lastRefusal_;
    QString run_;
    bool runByClick_ = false;
    bool movingOn_ = false; // the focus goes on to the next field by a "."
    QString runStart_[4]; // the fields' texts when the run began
};

} // namespace tw

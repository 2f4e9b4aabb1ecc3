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
// that typing replaces it) are taken.
class TIPByteEdit : public QLineEdit {
    Q_OBJECT
public:
    TIPByteEdit(TIPEdit *owner, int index);
    int index() const { return index_; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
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

Q_SIGNALS:
    void changed();       // the text of any field changed
    void clicked();       // a field (unless the click follows a ".") or a dot
    void doubleClicked();
    void entered();       // the focus came into the control (it goes to field 0)

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TIPByteEdit;
    void Layout();
    void NextField(int index);
    void FieldClicked();
    void onFocusChanged(QWidget *old, QWidget *now);
    QSize NeededSize(int *fieldWidth) const;

    TIPByteEdit *fields_[4] = {};
    QLabel *dots_[4] = {};
    bool skipNextClick_ = false;
    bool keepTyped_ = false;
};

} // namespace tw

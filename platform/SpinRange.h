#pragma once
// A spin box takes no digit that would put its number out of its range, without
// a sign: "300" typed into a field of 1 to 255 leaves 30, and a "0" typed into it
// is not shown. What deleting leaves out of the range ("0", or nothing) is put
// back to the number the field held when the field is left or Return is pressed.
// Once installed (on the application, for every spin box of the program), such a
// digit is refused, and such a put-back told, with a beep and a tooltip at the
// field that names the range; Return that puts a number back does only that.
#include <QObject>
#include <QPointer>

class QSpinBox;

namespace tw {

class TSpinRangeHints : public QObject {
    Q_OBJECT
public:
    explicit TSpinRangeHints(QObject *parent = nullptr);
    // The one instance of the application (made on the first call).
    static void Install();
    // The text told for a digit the spin box refuses ("" when it takes it): one
    // that puts the number over the largest, or under the smallest where no
    // digits typed after it could bring it back into the range.
    static QString Refusal(const QSpinBox *spin, const QString &typed);
    // The spin box's text (its number without a sign) is under its smallest, and
    // no digits added at its end bring it into the range.
    static bool BelowForGood(const QSpinBox *spin, const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static QString RangeText(const QSpinBox *spin);
    // The beep and the tooltip naming the spin box's range.
    static void Tell(QSpinBox *spin);
    // The field left with a number to put back: told once the focus has moved
    // (and a click that moved it has ended), so that the tooltip stays.
    QPointer<QSpinBox> putBack_;
    void TellPutBack();
};

} // namespace tw

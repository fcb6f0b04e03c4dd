// The number fields of the tool dialogs: what their text stands for, and the validator through
// which a person types it. A point or one comma is the decimal separator ("2,5" is 2.5), an
// exponent is allowed and blanks at either end are dropped. Group separators are refused, and
// so is a comma that may be one ("1,250"): such a text stays in the field, which shows a
// notice naming the accepted form, and it reads NaN, which every check of a dialog refuses.
// Typed, pasted or set by code, a text reads the same.
#pragma once

#include <QDoubleValidator>
#include <QString>

#include <initializer_list>
#include <optional>

class QIntValidator;
class QLineEdit;

namespace number_field {

// The number a text stands for; none for an empty text, a text that is no number, a value
// that is not finite, or separators that may group digits.
std::optional<double> Parse(const QString& text);
// Why the separators of a text are refused (in a field of whole numbers, any decimal separator
// or exponent), naming the accepted form; empty when they are not.
QString Refusal(const QString& text, bool whole = false);
// What a run reads from a field's text: its number; NaN when its separators are refused; 0
// for any other text that is no number (an empty or unfinished one), as the checks expect.
double Read(const QString& text);
double Number(const QLineEdit* field);
// The field's text as Read takes it, for checks that read texts: a number in the C locale's
// fewest digits, or the trimmed text itself when it is no number.
QString Canonical(const QLineEdit* field);

// The validator of every number field. The number itself is judged as a QDoubleValidator (or
// the given QIntValidator) judges it in the C locale; separators are judged here first. Blanks
// typed or pasted at either end are removed from the text.
class Validator : public QDoubleValidator {
    Q_OBJECT

public:
    // Numbers from `bottom` to `top` with at most `decimals` decimals.
    Validator(double bottom, double top, int decimals, QObject* parent);
    // Numbers of `bottom` and above, as many decimals as typed.
    Validator(double bottom, QObject* parent);
    // Whole numbers as `whole` takes them (owned from here on); a decimal separator or an
    // exponent is refused.
    Validator(QObject* parent, QIntValidator* whole);

    State validate(QString& input, int& pos) const override;
    bool Whole() const { return whole_ != nullptr; }

private:
    QIntValidator* whole_ = nullptr;
};

// Puts `validator` on the fields (one object may serve several) and shows the notice of each
// field while its text is refused: a tool tip at once, and the field's own tool tip.
void Attach(std::initializer_list<QLineEdit*> fields, Validator* validator);

} // namespace number_field

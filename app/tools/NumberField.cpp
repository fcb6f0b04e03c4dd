/*
 * Turns text typed into line edits into numbers, taking either a point or a comma as the decimal
 * separator. SeparatorRefusal holds the rule for doubtful separators, and Parse, Refusal and
 * Validator all go through it, so the value read, the tooltip and the field's state agree. Attach
 * ties a validator and the refusal tooltip to fields, and Read or Canonical later fetches the
 * value or its text with a point.
 */
#include "NumberField.h"

#include <QCoreApplication>
#include <QDoubleValidator>
#include <QIntValidator>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QToolTip>

#include <cmath>
#include <limits>

namespace number_field {

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("NumberField", text); }

// The C locale without group separators: the point is its only decimal separator.
QLocale CLocale()
{
    QLocale c = QLocale::c();
    // Without this option the C locale accepts commas as group separators and would read 1,250 as
    // 1250.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    return c;
}

bool NumberChar(QChar c)
{
    return c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.') ||
           c == QLatin1Char(',') || c == QLatin1Char('e') || c == QLatin1Char('E');
}

// Why the separators (or, in a whole-number field, the decimal separator or exponent) of a
// trimmed text are refused; empty when they are not.
QString SeparatorRefusal(const QString& t, bool whole)
{
    const int commas = t.count(QLatin1Char(',')), points = t.count(QLatin1Char('.'));
    if (whole && (commas + points > 0 || t.contains(QLatin1Char('e'), Qt::CaseInsensitive)))
        return Tr("Type a whole number, such as 25.");
    if (commas + points > 1)
        return Tr("Type one decimal point or comma and no thousands separators, such as 1250.5 or 1250,5.");
    // One comma before three digits may group them: 1,250 is 1.25 to some and 1250 to others.
    static const QRegularExpression grouping(QStringLiteral("^[+-]?[1-9][0-9]{0,2},[0-9]{3}$"));
    // Only one to three digits without a leading zero, then exactly three more, are doubtful:
    // 1,250 is refused, while 0,250 and 1,25 and 1250,500 pass.
    if (commas == 1 && grouping.match(t).hasMatch()) {
        QString point = t, joined = t;
        point.replace(QLatin1Char(','), QLatin1Char('.'));
        joined.remove(QLatin1Char(','));
        return Tr("%1 may be read two ways: type %2 or %3.").arg(t, point, joined);
    }
    return {};
}

void Trim(QString& input, int& pos)
{
    int lead = 0;
    while (lead < input.size() && input.at(lead).isSpace()) ++lead;
    if (lead > 0) {
        input.remove(0, lead);
        // The cursor moves with the text: two leading spaces before 12 and a cursor at 4 become 12
        // and 2.
        pos = std::max(0, pos - lead);
    }
    int end = input.size();
    while (end > 0 && input.at(end - 1).isSpace()) --end;
    if (end < input.size()) {
        input.truncate(end);
        pos = std::min(pos, end);
    }
}

} // namespace

std::optional<double> Parse(const QString& text)
{
    QString t = text.trimmed();
    // Checked before the comma is replaced, as 1,250 would afterwards pass for 1.250.
    if (t.isEmpty() || !SeparatorRefusal(t, false).isEmpty()) return std::nullopt;
    for (const QChar c : t)
        if (!NumberChar(c)) return std::nullopt;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = CLocale().toDouble(t, &ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

QString Refusal(const QString& text, bool whole) { return SeparatorRefusal(text.trimmed(), whole); }

double Read(const QString& text)
{
    // Refused separators give NaN, while empty or otherwise unreadable text gives 0. Callers have
    // to test for NaN, since comparisons such as `<` are false for it.
    if (!Refusal(text).isEmpty()) return std::numeric_limits<double>::quiet_NaN();
    return Parse(text).value_or(0.0);
}

double Number(const QLineEdit* field) { return Read(field->text()); }

QString Canonical(const QLineEdit* field)
{
    const std::optional<double> value = Parse(field->text());
    // 1,50 becomes 1.5; text that does not parse comes back trimmed but otherwise as typed.
    return value ? QLocale::c().toString(*value, 'g', QLocale::FloatingPointShortest) : field->text().trimmed();
}

Validator::Validator(double bottom, double top, int decimals, QObject* parent)
    : QDoubleValidator(bottom, top, decimals, parent)
{
    setLocale(CLocale());
}

Validator::Validator(double bottom, QObject* parent)
    : Validator(bottom, std::numeric_limits<double>::infinity(), 1000, parent)
{
}

Validator::Validator(QObject* parent, QIntValidator* whole)
    : Validator(whole->bottom(), whole->top(), 0, parent)
{
    // Takes ownership of `whole`, which must not be null. Its bounds were copied into the base
    // class above, so a later change to its range would not reach bottom() and top().
    whole_ = whole;
    whole_->setParent(this);
    whole_->setLocale(CLocale());
}

QValidator::State Validator::validate(QString& input, int& pos) const
{
    Trim(input, pos);
    for (const QChar c : input)
        if (!NumberChar(c)) return Invalid;
    // Refused separators stay in the field, which names the accepted form.
    if (!SeparatorRefusal(input, Whole()).isEmpty())
        return bottom() >= 0 && input.startsWith(QLatin1Char('-')) ? Invalid : Intermediate;
    // The check runs on copies, so the comma stays in the field as typed and the cursor is not
    // moved.
    QString number = input;
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    int at = pos;
    return whole_ ? whole_->validate(number, at) : QDoubleValidator::validate(number, at);
}

void Attach(std::initializer_list<QLineEdit*> fields, Validator* validator)
{
    for (QLineEdit* field : fields) {
        field->setValidator(validator);
        const QString ownTip = field->toolTip();
        // The field is the context object, so the connection ends with it, but the validator is
        // held as a plain pointer and has to live as long as the field.
        QObject::connect(field, &QLineEdit::textChanged, field, [field, validator, ownTip](const QString& text) {
            const QString why = Refusal(text, validator->Whole());
            if (why.isEmpty()) {
                // Compared while the field still carries the refusal, so only this field's own tip
                // is hidden; restoring ownTip first would break the match.
                if (field->toolTip() != ownTip && QToolTip::text() == field->toolTip()) QToolTip::hideText();
                field->setToolTip(ownTip);
                return;
            }
            field->setToolTip(why);
            if (field->isVisible()) QToolTip::showText(field->mapToGlobal(QPoint(0, field->height())), why, field);
        });
    }
}

} // namespace number_field

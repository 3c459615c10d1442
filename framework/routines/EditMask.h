#pragma once
// EditMask: the edit masks of the registers and the printed books, written in the system's own
// notation "<mask>;<save literals>;<blank>", as the screens and books have always spelled them:
//
//   "99.999.999/9999-99;0; "   a CNPJ: the field stores the 14 digits only
//   "9.999;1; "                a CFOP: the field stores "1.102", the point included
//
// Mask characters: "0" a digit that must be typed, "9" a digit that may be left blank, "#" a
// digit or sign, "L"/"l" a letter (required/optional), "A"/"a" a letter or digit, "C"/"c" any
// character; ">" upper case from here on, "<" lower case, "<>" no case change, "\" makes the
// next character a literal, "_" a blank literal; every other character is a literal shown and,
// with ";1", stored. Without the second section the literals are stored; without the third
// the blank is "_".
//
// Three forms of one value:
//   typed   what the user sees in the edit: literals in place, the blank where nothing is typed
//   stored  what the field keeps: ";0" the typed characters only, ";1" with the literals up to
//           the last typed character; nothing typed stores an empty text
//   shown   the typed form of a stored value (the edit's text when a record is loaded)

#include <QChar>
#include <QList>
#include <QString>

class EditMask
{
public:
    EditMask() = default;
    explicit EditMask(const QString &mask);

    bool isEmpty() const { return m_items.isEmpty(); }
    const QString &text() const { return m_text; }
    bool savesLiterals() const { return m_saveLiterals; }
    QChar blank() const { return m_blank; }
    // Number of character positions (literals and inputs).
    int length() const { return int(m_items.size()); }

    // The same mask in the notation of QLineEdit::setInputMask.
    QString qtInputMask() const;
    // The typed form of a stored value (see above). Characters that do not fit their position
    // are dropped, case rules applied.
    QString shown(const QString &stored) const;
    // The stored form of a typed text.
    QString stored(const QString &typed) const;
    // Every required position of the typed text is filled, or none is (an empty value).
    bool isComplete(const QString &typed) const;

private:
    enum class Kind { Literal, Digit, DigitOrSign, Letter, AlphaNum, Any };
    enum class Case { Keep, Upper, Lower };
    struct Item
    {
        Kind kind = Kind::Literal;
        QChar literal;
        bool required = false;
        Case casing = Case::Keep;
    };
    static bool accepts(const Item &item, QChar c);
    // The characters typed into the input positions of a text that holds the literals or not.
    QString contentOf(const QString &text) const;

    QString m_text;
    QList<Item> m_items;
    bool m_saveLiterals = true;
    QChar m_blank = QLatin1Char('_');
};

// A value put through a mask, as the books print it ("99.999.999/9999-99;0;" and the 14 digits
// give "12.345.678/0001-95"); an empty mask gives the value unchanged.
QString FormatMaskText(const QString &mask, const QString &value);

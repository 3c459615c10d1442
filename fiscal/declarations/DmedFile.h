#pragma once
// DmedFile: writes the yearly declaration of health-service payments received from individuals
// (DMED) of one branch without a window, as "|"-delimited records in the field tables of
// dmed::Layout() (the records TIdentificadorDmed "Dmed", TResponsavel "RESPO", TDecpj "DECPJ",
// TOPPAS "OPPAS", TTOP "TOP", TDTOP "DTOP", TPSS "PSS", TRPPSS "RPPSS", TBRPPSS "BRPPSS" and
// TFimDmed "FIMDmed"). TsysDlgDmed (DmedDialog.h) is its screen.
//
// The payers are the persons with a CPF who paid for services rendered of the ISS tax
// (fiscal::ImpostoIss) in the calendar year. A declaration holds the blocks its declarant files:
// a service provider ("1") its PSS block, one RPPSS line per payer; a health-plan operator ("2")
// its OPPAS block, one TOP line per payer (the plan's holder), each followed by its dependants'
// DTOP lines with their relation codes; a declarant of both kinds ("3") both blocks, each payment
// once: the holders with dependants (a plan) in the OPPAS block and the other payers in the PSS block. The file is written to a
// temporary name and renamed at the end, so a refusal leaves any earlier file as it was.

#include "framework/routines/DelimitedRecord.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

namespace db {
class Connection;
class DbError;
}

namespace dmed {

// The field tables by tag.
const delimited::DelimitedLayout &Layout(const QString &tag);

// The identifier of the layout structure the Receita's program expects in a declaration of the
// reference year ("2026" -> "S5830B"); empty for a year without one.
QString LayoutCode(const QString &year);
// The layout a declaration of the reference year is written in: its own, or for a year after the
// newest known one, the newest (year tells which); an empty code for a year before the first
// known or without one.
struct LayoutChoice
{
    QString code;
    int year = 0;
};
LayoutChoice LayoutFor(const QString &year);
// A refusal of the database while the declaration is read, in the user's words.
QString DatabaseFailureText(const db::DbError &error);
// The years the screen offers: 2010 to the working year (never fewer than 2010 to 2019).
QStringList Years(int workingYear);

// The accountant's telephone split into the area code (DDD) and the number, both as typed: ten
// digits are a DDD and an eight-digit number, eleven a DDD and a nine-digit (mobile) number; a
// leading trunk "0" and the country code 55 are dropped. Anything else gives an empty area code
// and the digits as the number.
QPair<QString, QString> Phone(const QString &telefone);

} // namespace dmed

struct DmedOptions
{
    int empresa = 0;
    int filial = 0;
    QString anoLayout;        // the reference year: the year of the declaration and of its layout
    int anoMovimento = 0;     // the calendar year whose payments are declared
    bool retificadora = false;
    QString recibo;           // receipt of the declaration being rectified
    QString tipoDeclarante;   // "1" service provider, "2" health plan, "3" both
    QString registroAns;      // the operator's registration at the ANS (6 digits), if any
    QString cnes;             // the provider's registration at the CNES (7 digits), if any
    bool situacaoEspecial = false;
    QDate dataEvento;         // the special situation's event (the working month's first day)
    QString contadorCpf, contadorNome, contadorTelefone;
    QString fileName;
};

class DmedFile
{
public:
    enum class Result { Done, NoPayers };

    explicit DmedFile(db::Connection &conn);

    // NoPayers when no payer is found in the year (nothing is written). Any other failure raises
    // SysError "Dmed não foi gerado !" followed by its cause (a reference year without a layout
    // identifier or below the calendar year, a CPF or CNPJ the Receita refuses, a dependant
    // without its relation code, a telephone without its area code, a value that does not fit,
    // a person's name holding a "|" or a line break ...).
    Result Write(const DmedOptions &options);

    int Lines = 0;
    // What the run did beyond the plain (a layout taken from an earlier year), for its message;
    // empty when nothing.
    QString Notice;

private:
    struct Payer;
    struct Declarant;
    QVector<Payer> payers(const DmedOptions &o, bool withDependants);
    Declarant declarant(const DmedOptions &o);
    static void write(fixedwidth::FileWriter &out, const QString &tag, const fixedwidth::Record &values);
    void writeOpening(fixedwidth::FileWriter &out, const DmedOptions &o, const Declarant &d);
    static void writePayer(fixedwidth::FileWriter &out, const QString &tag, const Payer &p);
    void writeOperatorBlock(fixedwidth::FileWriter &out, const DmedOptions &o, const QVector<Payer> &holders);
    static void writeProviderBlock(fixedwidth::FileWriter &out, const QVector<Payer> &patients);

    db::Connection &m_conn;
};

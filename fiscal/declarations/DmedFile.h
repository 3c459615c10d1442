#pragma once
// DmedFile: writes the yearly declaration of health-service payments received from individuals
// (DMED) of one branch without a window, as "|"-delimited records in the field tables of
// dmed::Layout() (the records TIdentificadorDmed "Dmed", TResponsavel "RESPO", TDecpj "DECPJ",
// TOPPAS "OPPAS", TTOP "TOP", TDTOP "DTOP", TPSS "PSS", TRPPSS "RPPSS", TBRPPSS "BRPPSS" and
// TFimDmed "FIMDmed"). TsysDlgDmed (DmedDialog.h) is its screen.
//
// The payers are the persons with a CPF who paid for services rendered of the ISS tax
// (fiscal::ImpostoIss) in the movement year. Each holder of a health plan (a payer with
// dependants) gets its TOP line followed by its own DTOP lines, and the RPPSS lines always come
// under a PSS line. The file is written to a temporary name and renamed at the end, so a refusal
// leaves any earlier file as it was.

#include "framework/routines/DelimitedRecord.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace db {
class Connection;
}

namespace dmed {

// The field tables by tag.
const delimited::DelimitedLayout &Layout(const QString &tag);

// The layout code of each layout year ("2016" -> "L9368Z"); empty for a year without one.
QString LayoutCode(const QString &year);
// The years the screen offers: 2010 to the working year (never fewer than 2010 to 2019).
QStringList Years(int workingYear);

// The accountant's telephone split: with more than 8 digits the area code is the first 2 and
// the number the last 8; otherwise no area code and the digits as the number.
QPair<QString, QString> Phone(const QString &telefone);

} // namespace dmed

struct DmedOptions
{
    int empresa = 0;
    int filial = 0;
    QString anoLayout;        // the year of the layout ("" when none was chosen)
    int anoMovimento = 0;     // the year whose payments are declared
    bool retificadora = false;
    QString recibo;           // receipt of the declaration being rectified
    QString tipoDeclarante;   // "1" service provider, "2" health plan, "3" both
    bool situacaoEspecial = false;
    QDate mesTrabalho;        // first day of the working month (the rectifying event date)
    QString contadorCpf, contadorNome, contadorTelefone;
    QString fileName;
};

class DmedFile
{
public:
    enum class Result { Done, NoPayers };

    explicit DmedFile(db::Connection &conn);

    // NoPayers when no payer is found in the year (nothing is written). Any other failure raises
    // SysError "Dmed não foi gerado !" followed by its cause (a year without a layout code, a
    // value that does not fit, a person's name holding a "|" or a line break ...).
    Result Write(const DmedOptions &options);

    int Lines = 0;

private:
    db::Connection &m_conn;
};

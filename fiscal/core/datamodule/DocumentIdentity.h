#pragma once
// fiscal::DocumentIdentity, fiscal::ReductionDay: what makes a fiscal document one document, as
// the law and the files' layouts have it, and the one sentence that refuses a repeat. Every path
// that books a document asks here whether two are the same: the poster's duplicate check (typed
// documents, SINTEGRA, the exchange file, NF-e, the management integration) and the reductions
// of the fiscal printers.
//
// A document is its party's, of a model, a series and a number: the number runs on within a
// model and series (Convênio SINIEF s/n.º 1970 art. 8; Ajuste SINIEF 07/05 for the NF-e), so two
// notes of one supplier with the same number and day but another series, or of another model,
// are two documents; the NF-e access key, where there is one, names the same document by itself.
// The books keep the model as the species (LA_ESPECIE: "NF" for model 01, "NFE" for 55 ...),
// so the species the document is booked with stands for its model here. The date is no part of
// it: the same note booked on another day is the same note.
//
// A fiscal printer's reduction Z is one per printer and day (Convênio ICMS 85/01): the printer,
// its counter and the day are one document, and a second reduction of the printer on that day,
// or with that counter, repeats it.

#include <QDate>
#include <QString>

namespace fiscal {

struct DocumentIdentity
{
    int pessoa = 0;
    QString modelo;   // the species it is booked with ("NF", "NFE", "ECF" ...)
    QString serie;
    qint64 numero = 0;
    QString chave;    // the NF-e access key; empty when the document has none
};

// A model or series as the identity compares it: blanks aside, in capitals ("u " is "U").
QString IdentityPart(const QString &text);

// Whether two documents are one: by their access keys when both have one, else by party, model,
// series and number.
bool SameDocument(const DocumentIdentity &a, const DocumentIdentity &b);

// The condition of a header table's row that is the document: the party, the number (the
// table's number column), the species and the series, each given as the caller's parameter
// (":p", ":n", ":m", ":s"), the model and series bound as IdentityPart gives them. The number
// is read by its index alone (the party's column is written "+ 0"): the books are read by number.
QString IdentityCondition(const QString &numberColumn, const QString &pessoa, const QString &numero,
                          const QString &modelo, const QString &serie);

// "nota 501, série 1, espécie NFE" (a blank series: "sem série").
QString DocumentText(const DocumentIdentity &id);

// The refusal of a repeat, naming where the document came first and where it came again (lines or
// files of one run): "Documento repetido: nota 501, série 1, espécie NF em linha 3 e em linha 9 !".
QString RepeatedDocumentText(const DocumentIdentity &id, const QString &first, const QString &again);

// The refusal of a document the books hold already, naming both: where it comes again and the
// document booked ("Linha 9: a nota 501, série 1, espécie NF já está lançada (lançamento de
// entrada 12 de 05/03/2024) !").
QString AlreadyBookedText(const DocumentIdentity &id, const QString &booked, const QString &again);

struct ReductionDay
{
    int ecf = 0;         // the printer (ID_ECF, or the file's serial number's printer)
    int contadorZ = 0;   // the reduction's counter; 0 when unknown
    QDate data;
};

// The same printer on the same day, or with the same counter.
bool SameReductionDay(const ReductionDay &a, const ReductionDay &b);

// "redução Z do ECF 3 de 05/02/2024 (contador 120)".
QString ReductionDayText(const ReductionDay &day);

// The refusal of a reduction day booked again, naming both places.
QString RepeatedReductionText(const ReductionDay &day, const QString &first, const QString &again);

} // namespace fiscal

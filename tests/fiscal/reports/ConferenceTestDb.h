#pragma once
// ConferenceTestDb: the books' test database with a conference month, March 2024, of branch 1 of
// company 1: documents of each kind on days 1, 15 and 31, one of April and one of branch 2 (both
// outside every run); persons in Salvador (BA) and in two municipalities of SP; person 7 in
// companies 1 and 2; CFOPs 1.102, 2.102 and 5.102; ICMS and IPI lines; a service without a cost
// centre. The documents are kept in `docs`, so that tests compute what a run should list.

#include "fiscal/reports/ConferenceQueries.h"
#include "fiscal/reports/ConferenceReport.h"

#include <memory>
#include "tests/fiscal/books/BooksTestDb.h"

struct FixtureLine
{
    int tax = 0;
    QString cfop;
    Money base, imposto, isentas, outras;
};

struct FixtureDoc
{
    conference::KindId kind;
    int id = 0;
    int branch = 1;
    QDate date;
    int person = 0;
    Money value;
    QString especie, serie;
    int numero = 0, numeroFinal = 0;
    int custo = 0;
    QString tipoNota, situacao;
    QList<FixtureLine> lines;
};

class ConferenceTestDb : public BooksTestDb
{
public:
    ConferenceTestDb();

    void addDoc(const FixtureDoc &doc);
    void seedConferenceMonth();
    // The documents of a kind in March 2024 of branch 1.
    QList<FixtureDoc> monthDocs(conference::KindId kind) const;
    conference::ConferenceOptions march() const;
    // Municipality of a person (company 1) and its state.
    int municipalityOf(int person) const { return personMunicipality.value(person); }
    QString stateOf(int person) const;

    // The screen of a kind on this database, its period set (March 2024 unless told).
    std::unique_ptr<TRpt_Conferencia> screen(conference::KindId kind, QDate start = QDate(2024, 3, 1),
                                             QDate end = QDate(2024, 3, 31));

    QList<FixtureDoc> docs;
    QHash<int, int> personMunicipality;
};

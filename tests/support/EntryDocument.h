#pragma once
// A purchase (entry record) written for a test: its header and its tax lines, set column by
// column and written in one of two ways.
//
//   testrows::EntryDocument(1).branch(1).person(2).number(9).entered(QDate(2024, 3, 15))
//       .line(testrows::EntryLine(5, "1.102").rate(M("18")).base(M("100")).tax(M("18")))
//       .insert(conn);                 // the rows as they are, with only the columns given
//   const int id = testrows::EntryDocument().branch(1).person(2).entered(d).amount(M("100"))
//       .post(conn);                   // through the system's procedures, checks and defaults
//
// insertLines() and postLines() add only the lines to a document already written.
//
// insert() writes LANCAMENTO_ENTRADA and ITEM_LANCAMENTO_ENTRADA with plain statements: what the
// procedures would refuse or mend (amounts beyond the cent, a branch without history) goes in
// as given. post() calls SP_INSERT_LANCAMENTO_ENTRADA and SP_INSERT_ITEM_ENTRADA (inputs P +
// column), which number the document when no id is given and check the company, branch and
// person. Either way the values are bound, never written into the statement's text.

#include "framework/db/Connection.h"
#include "framework/db/Value.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>

namespace testrows {

// Columns with their values, in the order they were set (a column set twice keeps the last value).
class ColumnValues
{
public:
    void set(const QString &column, const db::Value &value);
    const QList<QPair<QString, db::Value>> &items() const { return m_items; }

private:
    QList<QPair<QString, db::Value>> m_items;
};

// One tax line of the purchase (ITEM_LANCAMENTO_ENTRADA).
class EntryLine
{
public:
    // The tax and the CFOP (an empty CFOP leaves the column out).
    explicit EntryLine(int tax, const QString &cfop = {});
    EntryLine &rate(const db::Value &v) { return set("IT_ALIQUOTA", v); }
    EntryLine &base(const db::Value &v) { return set("IT_VALOR_BASE", v); }
    EntryLine &tax(const db::Value &v) { return set("IT_VALOR_IMPOSTO", v); }
    EntryLine &exempt(const db::Value &v) { return set("IT_VALOR_ISENTAS", v); }
    EntryLine &other(const db::Value &v) { return set("IT_VALOR_OUTRAS", v); }
    EntryLine &amount(const db::Value &v) { return set("IT_VALOR_CONTABIL", v); }
    EntryLine &note(const QString &text) { return set("IT_OBSERVACAO", db::Value::textOrNull(text)); }
    // Any other column of the line, by its name.
    EntryLine &set(const char *column, const db::Value &v);
    const ColumnValues &columns() const { return m_columns; }

private:
    ColumnValues m_columns;
};

class EntryDocument
{
public:
    // The document's id; 0 leaves it to the generator (post() only: insert() needs one).
    explicit EntryDocument(int id = 0);
    EntryDocument &branch(int filial, int empresa = 1);
    EntryDocument &number(qint64 nota) { return set("LA_NOTA_FISCAL", nota); }
    EntryDocument &kind(const QString &especie, const QString &serie);
    EntryDocument &person(int representante) { return set("ID_REPRESENTANTE", representante); }
    EntryDocument &issued(const QDate &d) { return set("LA_EMISSAO", d); }
    EntryDocument &entered(const QDate &d) { return set("LA_ENTRADA", d); }
    EntryDocument &amount(const db::Value &contabil) { return set("LA_VALOR_CONTABIL", contabil); }
    // Any other column of the header, by its name (LA_TIPO, LA_TOT_ICMS, ...).
    EntryDocument &set(const char *column, const db::Value &v);
    EntryDocument &line(const EntryLine &l);

    // Plain rows with only the columns given; returns the id.
    int insert(db::Connection &c) const;
    // Through the procedures; returns the id the document got.
    int post(db::Connection &c) const;
    // Only the lines, onto the document of the id given, whose header is already written (or
    // missing, to see what refuses it): as plain rows, or through the line procedure.
    void insertLines(db::Connection &c) const;
    void postLines(db::Connection &c) const;

private:
    void requireId(const char *what) const;
    void insertLinesOf(db::Connection &c, int id) const;
    void postLinesOf(db::Connection &c, int id) const;

    int m_empresa = 1;
    int m_filial = 1;
    int m_id;
    ColumnValues m_header;
    QList<EntryLine> m_lines;
};

} // namespace testrows

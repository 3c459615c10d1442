#pragma once
// Reference rows as a fixture needs them. A new database holds every municipality, the countries
// and the whole CFOP table (database/scripts/0280_reference_data.sql): a fixture that needs a CFOP
// with its own description, class and direction, or a municipality under a fixed id, puts it over
// the seeded row instead of inserting it, so that what the test checks stays the fixture's.
//
//   PutCodigoFiscal(conn, {{"PID_CODIGO_FISCAL", "5.102"}, {"PCF_DESCRICAO", "VENDA"},
//                          {"PCF_CLASSE_FISCAL", "00"}, {"PCF_TIPO", "S"}});
//   PutMunicipio(conn, {{"PID_MUNICIPIO", 27400}, {"PMU_DESCRICAO", "SALVADOR"}, {"PID_UF", "BA"}});
//
// The inputs are the ones of SP_INSERT_CODIGO_FISCAL and SP_INSERT_MUNICIPIO.

#include "framework/db/Connection.h"
#include "framework/db/Statement.h"
#include "framework/db/Value.h"

#include <QHash>
#include <QString>

namespace testrows {

inline db::Value input(const QHash<QString, db::Value> &p, const char *name, const db::Value &def = {})
{
    const auto it = p.find(QString::fromLatin1(name));
    return it == p.end() || it->isNull() ? def : *it;
}

inline void PutCodigoFiscal(db::Connection &c, const QHash<QString, db::Value> &p)
{
    db::TransactionScope tr(c);
    db::Statement s(c, QStringLiteral(
        "UPDATE OR INSERT INTO CODIGO_FISCAL (ID_CODIGO_FISCAL, CF_DESCRICAO, CF_CLASSE_FISCAL, CF_TIPO,"
        " CF_DETALHE_FISCAL) VALUES (?, ?, ?, ?, ?) MATCHING (ID_CODIGO_FISCAL)"));
    s.bind(0, input(p, "PID_CODIGO_FISCAL"));
    s.bind(1, input(p, "PCF_DESCRICAO"));
    s.bind(2, input(p, "PCF_CLASSE_FISCAL"));
    s.bind(3, input(p, "PCF_TIPO"));
    s.bind(4, input(p, "PCF_DETALHE_FISCAL", db::Value(QStringLiteral("N"))));
    s.execute();
    tr.commit();
}

inline void PutMunicipio(db::Connection &c, const QHash<QString, db::Value> &p)
{
    db::TransactionScope tr(c);
    db::Statement s(c, QStringLiteral(
        "UPDATE OR INSERT INTO MUNICIPIO (ID_MUNICIPIO, MU_DESCRICAO, ID_UF, MU_CODIGO_IBGE)"
        " VALUES (?, ?, UPPER(?), ?) MATCHING (ID_MUNICIPIO)"));
    s.bind(0, input(p, "PID_MUNICIPIO"));
    s.bind(1, input(p, "PMU_DESCRICAO"));
    s.bind(2, input(p, "PID_UF"));
    s.bind(3, input(p, "PMU_CODIGO_IBGE"));
    s.execute();
    tr.commit();
}

} // namespace testrows

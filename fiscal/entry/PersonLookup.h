#pragma once
// entry::PersonLookup: the parties of imported documents among the company's persons: found by
// CNPJ or CPF, registered when missing (named by their number, since files carry no names), and
// moved to the municipality of the line when their own lies in another state. What the register
// holds of a known person (name, address, regime, contributor flag) is kept, unless a file that
// carries the party's name and address (an NF-e) refreshes them: regime, contributor flag and
// type stay as the register holds them even then.
//
//   entry::PersonLookup persons(conn, empresa, usuario, regimeDosNovos);
//   const auto number = entry::PersonLookup::Classify("00012345678909");   // a CPF
//   int id = persons.Locate(number);
//   if (!id) id = persons.Insert(number, municipio); else persons.Relocate(id, municipio, uf);

#include "framework/db/Value.h"

#include <QHash>
#include <QString>
#include <memory>
#include <vector>

namespace db {
class Connection;
}

namespace entry {

// What a file says of a party beyond its number.
struct PersonDetails
{
    QString razaoSocial, endereco, bairro, complemento, cep, telefone, inscricaoEstadual;
    int municipio = 0;
};

struct PartyNumber
{
    enum Kind { Cnpj, Cpf, Zero, Invalid };
    Kind kind = Invalid;
    QString digits;   // 14 for a CNPJ, 11 for a CPF
};

class PersonLookup
{
public:
    PersonLookup(db::Connection &conn, int empresa, int usuario, int regimeNovos);
    ~PersonLookup();

    // The 14 digits of a file's party field: a CPF (written as "000" and its 11 digits) only
    // when its CPF check digits hold and the CNPJ check does not; zeros name nobody; a field
    // that is not 14 digits, or whose CNPJ check digits fail, is Invalid; the rest is a CNPJ.
    static PartyNumber Classify(const QString &field);

    // The person of the company with that CNPJ or CPF; 0 when none.
    int Locate(const PartyNumber &number);
    // Registers the party (name = its number, contributor "S", type "0") and gives its id.
    int Insert(const PartyNumber &number, int municipio);
    // Registers the party with the file's details (type "0") and gives its id.
    int Insert(const PartyNumber &number, const PersonDetails &details, QChar contribuinte);
    // Writes the file's details over a known person; its regime, contributor flag and type stay.
    void Refresh(int pessoa, const PartyNumber &number, const PersonDetails &details);
    // Whether Refresh would write nothing over a person whose row holds `registered`: its
    // municipality, name, address, district, complement, CEP, phone, state registration, CNPJ
    // and CPF, in this order (a row read beside other look-ups).
    static bool RegisteredAsFiled(const std::vector<db::Value> &registered, const PartyNumber &number,
                                  const PersonDetails &details);
    // Moves a known person to the municipality when its own is in another state than uf; every
    // other value it holds stays.
    void Relocate(int pessoa, int municipio, const QString &uf);

    // The first municipality of the state; 0 when the state has none.
    int MunicipalityOfUF(const QString &uf);
    // Whether the municipality exists.
    bool MunicipalityExists(int municipio);

private:
    // Rewrites the stored person with the given values over its own; false when it is missing.
    using Changes = std::vector<std::pair<QString, db::Value>>;
    bool update(int pessoa, const Changes &changes);
    // A stored value and the one to write agree: both null, or both read the same text.
    static bool sameValue(const db::Value &stored, const db::Value &filed);
    struct Statements;
    db::Connection &m_conn;
    int m_empresa, m_usuario, m_regime;
    std::unique_ptr<Statements> m_st;
};

} // namespace entry

/*
 * Finds, registers and updates the company's persons in the representante table for the parties of
 * imported documents. Classify turns a 14-digit party field into a CNPJ, a CPF, zeros or an
 * invalid number; Locate searches by it, and the two Insert overloads register a missing party
 * through SP_INSERT_REPRESENTANTE. Refresh and Relocate go through update, which reads the stored
 * row, lays the new values over it and calls SP_UPDATE_REPRESENTANTE only when something differs.
 * The constructor prepares the statements once and the lookups rebind and reuse them, so one
 * object serves one connection, company and user.
 */
#include "fiscal/entry/PersonLookup.h"

#include "fiscal/entry/DocumentPoster.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"
#include "framework/routines/RegistrationChecks.h"
#include "framework/routines/TextRoutines.h"

#include <QDateTime>

#include <algorithm>

namespace entry {

// Defined only here, so the header needs only a forward declaration; the statements it holds are
// prepared once and rebound on every call.
struct PersonLookup::Statements
{
    std::unique_ptr<db::Statement> byCgc, byCpf, person, ufOf, municipio, exists;
};

PersonLookup::PersonLookup(db::Connection &conn, int empresa, int usuario, int regimeNovos)
    : m_conn(conn), m_empresa(empresa), m_usuario(usuario), m_regime(regimeNovos),
      m_st(std::make_unique<Statements>())
{
    // The aggregate gives one row on every search, null when the company has no person with that
    // number, and Locate reports that case as 0.
    m_st->byCgc = std::make_unique<db::Statement>(m_conn, QStringLiteral(
        "select min(id_representante + 0) from representante where id_empresa = :e and re_cgc = :n"));
    m_st->byCpf = std::make_unique<db::Statement>(m_conn, QStringLiteral(
        "select min(id_representante + 0) from representante where id_empresa = :e and re_cpf = :n"));
    // Relocate relies on the column positions (0 for the municipality, 13 for its state), and so
    // does update (0 to 12). The inner join leaves out a person whose municipality is not in
    // municipio, so such a person reads as missing.
    m_st->person = std::make_unique<db::Statement>(m_conn, QStringLiteral(
        "select r.id_municipio, r.id_regime, r.re_razao_social, r.re_endereco, r.re_bairro, r.re_complemento, "
        "r.re_cep, r.re_telefone, r.re_tipo, r.re_cgc, r.re_cpf, r.re_contribuinte, r.re_inscricao_estadual, "
        "m.id_uf from representante r join municipio m on m.id_municipio = r.id_municipio "
        "where r.id_empresa = :e and r.id_representante = :p"));
    m_st->municipio = std::make_unique<db::Statement>(m_conn, QStringLiteral(
        "select min(id_municipio + 0) from municipio where id_uf = :uf"));
    m_st->exists = std::make_unique<db::Statement>(m_conn, QStringLiteral(
        "select 1 from municipio where id_municipio = :m"));
}

PersonLookup::~PersonLookup() = default;

// Trims first, so padding around the digits is accepted, and zeros are reported before any
// check-digit test. A field of "000" and 11 digits becomes Cpf with those 11 digits only if its
// CPF check holds and its 14-digit CNPJ check fails; when both hold it stays a 14-digit Cnpj. A
// 13-digit field, or one holding a letter, is Invalid.
PartyNumber PersonLookup::Classify(const QString &field)
{
    const QString t = field.trimmed();
    if (t.size() != 14 || !IsAllDigits(t))
        return {PartyNumber::Invalid, t};
    if (t == QString(14, u'0'))
        return {PartyNumber::Zero, t};
    // "000" + 11 digits is how the layout carries a CPF, but a company's CNPJ may start so too.
    if (t.startsWith(QStringLiteral("000")) && ValidaCPF(t.mid(3)) && !ValidaCNPJ(t))
        return {PartyNumber::Cpf, t.mid(3)};
    // A number whose check digits fail (or of one repeated digit) is no party's.
    if (!ValidaCNPJ(t))
        return {PartyNumber::Invalid, t};
    return {PartyNumber::Cnpj, t};
}

int PersonLookup::Locate(const PartyNumber &number)
{
    // Only a Cpf is searched by re_cpf; every other kind, Zero and Invalid included, is searched
    // by re_cgc. The positional binds follow the order of :e and :n in the text.
    db::Statement &q = number.kind == PartyNumber::Cpf ? *m_st->byCpf : *m_st->byCgc;
    q.bind(0, m_empresa);        // :e
    q.bind(1, number.digits);    // :n
    return FirstInt(q);
}

// Every other detail stays empty, so the person's name is its own number and its contributor flag
// is 'S'.
int PersonLookup::Insert(const PartyNumber &number, int municipio)
{
    PersonDetails details;
    details.razaoSocial = number.digits;
    details.municipio = municipio;
    return Insert(number, details, u'S');
}

int PersonLookup::Insert(const PartyNumber &number, const PersonDetails &d, QChar contribuinte)
{
    const bool cpf = number.kind == PartyNumber::Cpf;
    // The number goes to the CGC or the CPF input by its kind and the other input gets QString();
    // a regime of 0 is sent as null, and the new id is read from the RID_REPRESENTANTE output.
    return db::callProcedure(m_conn, "SP_INSERT_REPRESENTANTE",
                             {{"PID_EMPRESA", m_empresa}, {"PID_REPRESENTANTE", 0}, {"PID_MUNICIPIO", d.municipio},
                              {"PID_REGIME", m_regime ? db::Value(m_regime) : db::Value()},
                              {"PRE_RAZAO_SOCIAL", d.razaoSocial},
                              {"PRE_CGC", cpf ? QString() : number.digits},
                              {"PRE_CPF", cpf ? number.digits : QString()},
                              {"PRE_INSCRICAO_ESTADUAL", d.inscricaoEstadual}, {"PRE_COMPLEMENTO", d.complemento},
                              {"PRE_CEP", d.cep}, {"PRE_TELEFONE", d.telefone}, {"PRE_ENDERECO", d.endereco},
                              {"PRE_BAIRRO", d.bairro}, {"PRE_TIPO", "0"}, {"PID_USUARIO", m_usuario},
                              {"PDT_UPDATE", QDateTime::currentDateTime()}, {"PRE_CONTRIBUINTE", QString(contribuinte)},
                              {"PRE_CNPJ_ID", 0}})
        .value("RID_REPRESENTANTE")
        .toInt32();
}

// Goes through update, so regime, contributor flag and type come from the stored row, nothing is
// written when every value already matches, and a missing person is left as it is because update's
// false is dropped.
void PersonLookup::Refresh(int pessoa, const PartyNumber &number, const PersonDetails &d)
{
    const bool cpf = number.kind == PartyNumber::Cpf;
    update(pessoa, {{QStringLiteral("PID_MUNICIPIO"), d.municipio}, {QStringLiteral("PRE_RAZAO_SOCIAL"), d.razaoSocial},
                    {QStringLiteral("PRE_ENDERECO"), d.endereco}, {QStringLiteral("PRE_BAIRRO"), d.bairro},
                    {QStringLiteral("PRE_COMPLEMENTO"), d.complemento}, {QStringLiteral("PRE_CEP"), d.cep},
                    {QStringLiteral("PRE_TELEFONE"), d.telefone},
                    {QStringLiteral("PRE_INSCRICAO_ESTADUAL"), d.inscricaoEstadual},
                    {cpf ? QStringLiteral("PRE_CPF") : QStringLiteral("PRE_CGC"), number.digits}});
}

bool PersonLookup::RegisteredAsFiled(const std::vector<db::Value> &registered, const PartyNumber &number,
                                     const PersonDetails &d)
{
    // The ten values must be exactly those Refresh writes; any other count means no match.
    if (registered.size() != 10)
        return false;
    const bool cpf = number.kind == PartyNumber::Cpf;
    // Only the column of the number's kind is compared with the digits; the other is compared with
    // itself and so always agrees. For a CPF, index 8 (CNPJ) takes the stored value and index 9
    // the digits.
    const db::Value filed[] = {d.municipio, d.razaoSocial, d.endereco, d.bairro, d.complemento, d.cep, d.telefone,
                               d.inscricaoEstadual, cpf ? registered[8] : db::Value(number.digits),
                               cpf ? db::Value(number.digits) : registered[9]};
    for (size_t i = 0; i < registered.size(); ++i)
        if (!sameValue(registered[i], filed[i]))
            return false;
    return true;
}

bool PersonLookup::sameValue(const db::Value &stored, const db::Value &filed)
{
    // A null and an empty string differ even if both read as empty text; values of different types
    // agree when their text is the same.
    return stored.isNull() == filed.isNull() && stored.toString() == filed.toString();
}

// Moves only when both the state and the municipality differ: a person already in another
// municipality of the line's state, or already in the line's municipality, is left. A person not
// found changes nothing, and update reads the row again before writing.
void PersonLookup::Relocate(int pessoa, int municipio, const QString &uf)
{
    db::Statement &q = *m_st->person;
    q.bind(0, m_empresa);   // :e
    q.bind(1, pessoa);      // :p
    q.open();
    // next() short-circuits, so no column is read when the person is missing; the values are taken
    // before close.
    const bool move = q.next() && q.value(13).toString().trimmed() != uf.trimmed() && q.value(0).toInt32() != municipio;
    q.close();
    if (move)
        update(pessoa, {{QStringLiteral("PID_MUNICIPIO"), municipio}});
}

// Every input of SP_UPDATE_REPRESENTANTE is first filled from the stored row, with a blank type
// sent as "0" and the user and current time added; the given changes then replace entries by name.
// Example: Relocate passes only PID_MUNICIPIO, so all other inputs keep their stored values.
bool PersonLookup::update(int pessoa, const Changes &changes)
{
    db::Statement &q = *m_st->person;
    q.bind(0, m_empresa);   // :e
    q.bind(1, pessoa);      // :p
    q.open();
    // A missing person, or one whose municipality is not in municipio, returns false without any
    // procedure call.
    if (!q.next()) {
        q.close();
        return false;
    }
    // The procedure's inputs as registered, in a list: a person is refreshed once per invoice.
    Changes in{
        {QStringLiteral("PID_EMPRESA"), m_empresa}, {QStringLiteral("PID_REPRESENTANTE"), pessoa},
        {QStringLiteral("PID_MUNICIPIO"), q.value(0)}, {QStringLiteral("PID_REGIME"), q.value(1)},
        {QStringLiteral("PRE_RAZAO_SOCIAL"), q.value(2)}, {QStringLiteral("PRE_ENDERECO"), q.value(3)},
        {QStringLiteral("PRE_BAIRRO"), q.value(4)}, {QStringLiteral("PRE_COMPLEMENTO"), q.value(5)},
        {QStringLiteral("PRE_CEP"), q.value(6)}, {QStringLiteral("PRE_TELEFONE"), q.value(7)},
        {QStringLiteral("PRE_TIPO"), q.value(8).toString().trimmed().isEmpty() ? db::Value("0") : q.value(8)},
        {QStringLiteral("PRE_CGC"), q.value(9)}, {QStringLiteral("PRE_CPF"), q.value(10)},
        {QStringLiteral("PID_USUARIO"), m_usuario}, {QStringLiteral("PDT_UPDATE"), QDateTime::currentDateTime()},
        {QStringLiteral("PRE_CONTRIBUINTE"), q.value(11)}, {QStringLiteral("PRE_INSCRICAO_ESTADUAL"), q.value(12)}};
    // Every value needed has been copied into in, so the statement is closed before the procedure
    // call.
    q.close();
    // A person the file describes as registered is not written again (an unchanged row would
    // only cost an update per document).
    bool changed = false;
    // A change for a name the row does not carry is appended with a null stored value, so it
    // counts as a difference unless it is null itself. Example: a Refresh that differs only in the
    // CEP sets changed and sends all inputs with the new CEP.
    for (const auto &[name, value] : changes) {
        auto stored = std::find_if(in.begin(), in.end(), [&](const auto &e) { return e.first == name; });
        if (stored == in.end())
            stored = in.emplace(in.end(), name, db::Value());
        if (!sameValue(stored->second, value))
            changed = true;
        stored->second = value;
    }
    // When every change matches, nothing is written but the result is still true.
    if (changed) {
        // The list goes to the procedure as a name-to-value hash; names are unique by then, since
        // each change either replaced or appended one entry.
        QHash<QString, db::Value> inputs;
        for (const auto &[name, value] : in)
            inputs.insert(name, value);
        db::callProcedure(m_conn, "SP_UPDATE_REPRESENTANTE", inputs);
    }
    return true;
}

int PersonLookup::MunicipalityOfUF(const QString &uf)
{
    db::Statement &q = *m_st->municipio;
    // The state is trimmed and upper-cased before binding, so " sp" finds the same municipalities
    // as "SP"; the lowest id is returned.
    q.bind(QStringLiteral("uf"), uf.trimmed().toUpper());
    return FirstInt(q);
}

bool PersonLookup::MunicipalityExists(int municipio)
{
    db::Statement &q = *m_st->exists;
    q.bind(QStringLiteral("m"), municipio);
    // The query yields 1 for an existing municipality and no row otherwise, so a non-zero result
    // means the row exists.
    return FirstInt(q) != 0;
}

} // namespace entry

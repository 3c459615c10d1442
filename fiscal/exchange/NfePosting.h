#pragma once
// TLoadNfe: books one NF-e, read by NfeReader into an NfeDocument, into the current branch: the
// other party registered or refreshed (with its municipality), a purchase or sale with the tax
// lines of the items' ICMS, ICMS under substitution and IPI, and a services document (taken on
// an entry, rendered on an exit) with the lines of its ISSQN items. Every document is marked as
// imported (LA_IMPORTACAO "S", which the bulk deletion relies on) and carries the access key.
//
//   TLoadNfe load(*sysDataModules_Fiscal, empresa, filial, usuario);
//   load.regimeNovos = ...;   load.pessoaPadrao = ...;   // the company's properties
//   TLoadNfe::Outcome out = load.PostNfe(doc, fileName);  // SysError names file and cause
//
// The posting is one transaction on the main connection (the caller's, when one is open): the
// person, its municipality, the documents and the months sent back to assessment commit
// together, or nothing stays. A refusal (the key booked before, an exit CFOP on another
// issuer's invoice, a CFOP of no direction, nothing the regime books) writes nothing.

#include "fiscal/entry/DocumentPoster.h"
#include "fiscal/entry/PersonLookup.h"
#include "fiscal/exchange/NfeDocument.h"
#include "framework/routines/Money.h"

#include <QHash>
#include <QString>
#include <map>
#include <memory>
#include <vector>

class MemoryDataSet;
class TsysDataModules_Fiscal;

namespace db {
class Connection;
class ProcedureCall;
class Statement;
}

class TLoadNfe
{
public:
    enum class Direction { None, Entry, Exit };

    // One tax line of a document: the items of equal tax, CFOP and rate summed (services: equal
    // tax and rate).
    struct Line
    {
        int imposto = 0;
        QString cfop;          // as stored, "5.102"; empty on services lines
        Money aliquota;
        Money base, valorImposto, outras, icms;
        Money contabil;        // what the line's items add to the accounting value
        int items = 0;         // how many items it sums
    };

    struct Outcome
    {
        Direction direction = Direction::None;
        int pessoa = 0;
        int documento = 0;     // the purchase or sale; 0 when the invoice has no goods line
        int servico = 0;       // the services document; 0 when it has no ISSQN line
    };

    TLoadNfe(TsysDataModules_Fiscal &fiscal, int empresa, int filial, int usuario);
    ~TLoadNfe();

    // The company's properties: the regime of new persons ("id_regime") and the person of an
    // invoice whose party carries no CNPJ or CPF ("id_representante"); 0 when absent.
    int regimeNovos = 0;
    int pessoaPadrao = 0;

    Outcome PostNfe(NfeDocument &doc, const QString &fileName);

    // The company's person of a CNPJ, or of a CPF written "000" + its 11 digits; 0 when none.
    int FindParticipant(const QString &number);
    // The municipality by IBGE code, else by name, else the one without name; a new one (its id
    // from the generator) when none is found; 0 when there is neither code nor name.
    int GetMunicipio(const QString &code, const QString &uf, const QString &name);
    // Registers the party or refreshes the person it is (name, address, registration, municipality;
    // regime, contributor flag and type stay as registered). Gives the person's id.
    int SaveParticipant(const TIdentificacaoEmitenteNfe &who);

    // Entry for a CFOP starting "1", "2" or "3"; exit for "5", "6" or "7".
    static Direction DirectionOf(const QString &cfop);

    // The four line builders over the invoice's items, for the direction's regime tables.
    void BuildLines(NfeDocument &doc, Direction direction);
    const std::vector<Line> &Lines() const { return m_lines; }
    const std::vector<Line> &ServiceLines() const { return m_serviceLines; }
    // The accounting value of the goods document: every item counted once, merged or not.
    Money AccountingValue() const;

    // Tax ids by type, fixed when made: ICMS "02", substitution "00", IPI "03", ISS "06".
    int ImpostoIcms = 0, ImpostoSubst = 0, ImpostoIpi = 0, ImpostoIss = 0;

private:
    struct Header;
    void refuseBooked(const NfeDocument &doc, const QString &file);
    Header header(NfeDocument &doc, int pessoa, const QString &file);
    int PostDocument(const Header &h, Direction direction);
    void PostLines(int documento, Direction direction, int custo);
    int PostServiceDocument(const Header &h, Direction direction);
    MemoryDataSet *regimeTable(Direction direction, bool services) const;
    db::ProcedureCall &procedure(const QString &name);
    db::Statement &statement(const QString &sql);
    // The CFOP's accounting configuration, read once per CFOP and invoice.
    int configuracao(const QString &cfop);

    TsysDataModules_Fiscal &m_fiscal;
    db::Connection &m_conn;
    int m_empresa, m_filial, m_usuario;
    entry::DocumentPoster m_poster;
    std::unique_ptr<entry::PersonLookup> m_persons;
    std::unique_ptr<db::Statement> m_byKey, m_municipioByCode, m_municipioByName, m_firstService, m_lastCost;
    std::map<QString, std::unique_ptr<db::ProcedureCall>> m_calls;
    std::map<QString, std::unique_ptr<db::Statement>> m_statements;
    QHash<QString, int> m_configuracoes;
    std::vector<Line> m_lines, m_serviceLines;
};

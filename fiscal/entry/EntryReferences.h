#pragma once
// EntryData, EntryReferences: what the document entry engine is given (the fiscal data module,
// the framework data module and the context object) and the reference data it reads through
// them: the kind's taxes of the branch's regime, the CFOPs, the persons, the accounting
// configuration of a CFOP, a product's PIS/COFINS columns, the branch's state, internal rate and
// difference parameter, the instalment count, and the month status the save resets.
//
// Persons, products and accounting configurations are read once each, until Forget (a register
// saved somewhere); the taxes and CFOPs until Reload.

#include "fiscal/entry/DocumentKind.h"
#include "fiscal/entry/TaxLineRules.h"
#include "framework/routines/Money.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <optional>

class TsysDataModules_Fiscal;
class TsysDataModules;
class TsysControl;

namespace entry {

// The modules an entry engine works through; they outlive it.
struct EntryData
{
    TsysDataModules_Fiscal &fiscal;
    TsysDataModules &data;
    TsysControl &control;
};

class EntryReferences
{
public:
    EntryReferences(const DocumentKind &kind, const EntryData &data);

    const EntryData &Data() const { return m_data; }
    int Company() const;
    int Branch() const;
    // First and last day of the working month.
    QDate PeriodStart() const;
    QDate PeriodEnd() const;

    struct TaxInfo
    {
        int id = 0;
        QString type, description;
        AccountingFlags flags;
    };
    struct CfopInfo
    {
        QString type, fiscalClass, detail;
    };
    struct PersonInfo
    {
        int id = -1;
        bool exists = false;
        QString uf, description, contribuinte;
        Money externalRate;
    };
    struct BranchInfo
    {
        QString uf;
        Money internalRate;
        QString differenceParameter = QStringLiteral("N");
    };

    // Reads the kind's taxes, the regime's tax types and the CFOPs again; forgets the persons
    // and the accounting configurations.
    void Reload();
    // Forgets persons, products and accounting configurations: the next use reads them again.
    void Forget();

    // The kind's taxes of the branch's regime (the fiscal data module's table).
    const TaxInfo *Tax(int taxId) const;
    int TaxOfType(const QString &type) const;
    bool RegimeHasType(const QString &type) const;
    // A registered CFOP (null when it is not).
    const CfopInfo *Cfop(const QString &cfop);
    // The person as the person look-up gives it (id 0: nobody); one not registered is asked
    // again next time, as it may be registered meanwhile.
    const PersonInfo &Person(int id);
    // The interstate rate of goods going from one state to another (ALIQUOTA_INTERESTADUAL;
    // unset when the pair has none).
    std::optional<Money> InterstateRate(const QString &originUf, const QString &destinationUf) const;
    // The branch's state, internal rate and PAR_DIFERENCA_CONTABIL at the first day of the
    // working period.
    BranchInfo CurrentBranch() const;
    // "FL_NOME - MU_DESCRICAO / ID_UF" of a branch of the company.
    QString BranchText(int branch) const;
    // The first accounting configuration of the CFOP for the company (invalid: none).
    QVariant AccountingConfiguration(const QString &cfop);
    // PR_PIS_E, PR_COFINS_E, PR_ORIGEM_MERCADORIA, PR_SITUACAO_TRIB_PIS_E and
    // PR_SITUACAO_TRIB_COFINS_E of a product of the company (empty: not one).
    QVariantList ProductColumns(int product);
    // PAR_IMOBILIZADO of the general parameters (0 when none).
    int InstallmentCount() const;
    // The month of the date back to "not computed" for the branch.
    void ResetMonth(const QDate &date) const;

private:
    const DocumentKind &m_kind;
    EntryData m_data;
    QHash<int, TaxInfo> m_taxes;
    QList<int> m_taxOrder;
    QSet<QString> m_regimeTypes;
    QHash<QString, CfopInfo> m_cfops;
    // The CFOP asked for last and its entry (the lines of a document mostly share one).
    QString m_lastCfop;
    const CfopInfo *m_lastCfopInfo = nullptr;
    QHash<QString, QVariant> m_configContabil;   // CFOP -> first accounting configuration
    PersonInfo m_person;                         // the person asked for last
    QHash<int, PersonInfo> m_persons;            // the registered persons read since the last Forget
    bool m_forcePerson = false;
    QHash<int, QVariantList> m_productColumns;
    QHash<QString, Money> m_interstateRates;   // "origin>destination" -> rate
};

} // namespace entry

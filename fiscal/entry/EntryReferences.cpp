#include "fiscal/entry/EntryReferences.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/dataset/SqlBuilders.h"
#include "framework/db/Statement.h"
#include "fiscal/entry/FieldName.h"

namespace entry {

EntryReferences::EntryReferences(const DocumentKind &kind, const EntryData &data) : m_kind(kind), m_data(data) {}

int EntryReferences::Company() const { return int(m_data.control.Empresa); }

int EntryReferences::Branch() const { return int(m_data.control.Estabelecimento); }

QDate EntryReferences::PeriodStart() const { return PeriodDate(m_data.control.Ano, m_data.control.Mes, false); }

QDate EntryReferences::PeriodEnd() const { return PeriodDate(m_data.control.Ano, m_data.control.Mes, true); }

void EntryReferences::Forget()
{
    m_person = PersonInfo();
    m_persons.clear();
    m_forcePerson = true;
    m_productColumns.clear();
    m_configContabil.clear();
}

void EntryReferences::Reload()
{
    m_person = PersonInfo();
    m_persons.clear();
    m_taxes.clear();
    m_taxOrder.clear();
    m_regimeTypes.clear();
    TsysDataModules_Fiscal &fiscal = m_data.fiscal;
    MemoryDataSet *table = fiscal.tbImposto_Entrada;
    switch (m_kind.taxTable) {
    case fiscal::TableSaida: table = fiscal.tbImposto_Saida; break;
    case fiscal::TableServico: table = fiscal.tbImposto_Servico; break;
    case fiscal::TableServicoTomado: table = fiscal.tbImposto_Servico_Tomado; break;
    case fiscal::TableAll: table = fiscal.tbImposto; break;
    default: break;
    }
    if (table && table->isActive()) {
        const int id = table->fieldByName(F("ID_IMPOSTO")).index();
        const int tipo = table->fieldByName(F("IM_TIPO")).index();
        const int desc = table->fieldByName(F("IM_DESCRICAO")).index();
        const int b = table->fieldByName(F("IM_BASE")).index();
        const int i = table->fieldByName(F("IM_IMPOSTO")).index();
        const int is = table->fieldByName(F("IM_ISENTAS")).index();
        const int o = table->fieldByName(F("IM_OUTRAS")).index();
        for (int r = 0; r < table->recordCount(); ++r) {
            TaxInfo t;
            t.id = table->valueAt(r, id).toInt();
            t.type = table->valueAt(r, tipo).toString().trimmed();
            t.description = table->valueAt(r, desc).toString();
            t.flags = {table->valueAt(r, b).toString(), table->valueAt(r, i).toString(),
                       table->valueAt(r, is).toString(), table->valueAt(r, o).toString()};
            if (!m_taxes.contains(t.id))
                m_taxOrder << t.id;
            m_taxes.insert(t.id, t);
        }
    }
    MemoryDataSet *all = fiscal.tbImposto;
    if (all && all->isActive()) {
        const int tipo = all->fieldByName(F("IM_TIPO")).index();
        for (int r = 0; r < all->recordCount(); ++r)
            m_regimeTypes.insert(all->valueAt(r, tipo).toString().trimmed());
    }
    m_cfops.clear();
    m_lastCfop.clear();
    m_lastCfopInfo = nullptr;
    m_configContabil.clear();
    m_interstateRates.clear();
    m_data.data.RunRead([&] {
        db::Statement rates(m_data.data.conn(), QStringLiteral("select id_uf_origem, id_uf_destino, ai_aliquota"
                                                               " from v_aliquota_operacao"));
        rates.open();
        while (rates.next())
            m_interstateRates.insert(rates.value(0).toString().trimmed() + QLatin1Char('>')
                                         + rates.value(1).toString().trimmed(),
                                     fromDbValue(rates.value(2)).value<Money>());
        rates.close();

        db::Statement q(m_data.data.conn(),
                        QStringLiteral("select id_codigo_fiscal, cf_tipo, cf_classe_fiscal, cf_detalhe_fiscal"
                                       " from codigo_fiscal"));
        q.open();
        while (q.next())
            m_cfops.insert(q.value(0).toString().trimmed(),
                           {q.value(1).toString().trimmed(), q.value(2).toString().trimmed(),
                            q.value(3).toString().trimmed()});
        q.close();
    });
}

const EntryReferences::TaxInfo *EntryReferences::Tax(int taxId) const
{
    auto it = m_taxes.constFind(taxId);
    return it == m_taxes.constEnd() ? nullptr : &it.value();
}

int EntryReferences::TaxOfType(const QString &type) const
{
    for (int id : m_taxOrder)
        if (m_taxes.value(id).type == type)
            return id;
    return 0;
}

bool EntryReferences::RegimeHasType(const QString &type) const { return m_regimeTypes.contains(type); }

const EntryReferences::CfopInfo *EntryReferences::Cfop(const QString &cfop)
{
    if (m_lastCfopInfo && cfop.size() == m_lastCfop.size() && cfop == m_lastCfop)
        return m_lastCfopInfo;
    auto it = m_cfops.constFind(cfop.trimmed());
    if (it == m_cfops.constEnd())
        return nullptr;
    m_lastCfop = cfop;
    m_lastCfopInfo = &it.value();
    return m_lastCfopInfo;
}

const EntryReferences::PersonInfo &EntryReferences::Person(int id)
{
    if (id == m_person.id)
        return m_person;
    // A month's documents go to a few persons in turn: each registered person is read once.
    if (!m_forcePerson)
        if (auto it = m_persons.constFind(id); it != m_persons.constEnd()) {
            m_person = it.value();
            return m_person;
        }
    PersonInfo p;
    p.id = id;
    TsysDataModules_Fiscal &fiscal = m_data.fiscal;
    // One run of the look-up; the other outputs are read from it without another round trip.
    p.exists = fiscal.Get_Representante(Company(), id, QStringLiteral("ID_REPRESENTANTE"), 0, m_forcePerson).toInt()
               != 0;
    m_forcePerson = false;
    CachedProcLookup &l = fiscal.lookupRepresentante();
    if (p.exists) {
        p.uf = l.output(QStringLiteral("ID_UF"), QString()).toString().trimmed();
        p.description = l.output(QStringLiteral("RE_DESCRICAO"), QString()).toString();
        p.contribuinte = l.output(QStringLiteral("RE_CONTRIBUINTE"), QString()).toString();
        const QVariant ext = l.output(QStringLiteral("UF_ALIQUOTA_EXT"), QVariant());
        p.externalRate = ext.isValid() ? ext.value<Money>() : Money();
    }
    m_person = p;
    if (p.exists)
        m_persons.insert(id, p);
    return m_person;
}

std::optional<Money> EntryReferences::InterstateRate(const QString &originUf, const QString &destinationUf) const
{
    auto it = m_interstateRates.constFind(originUf.trimmed() + QLatin1Char('>') + destinationUf.trimmed());
    if (it == m_interstateRates.constEnd())
        return std::nullopt;
    return it.value();
}

EntryReferences::BranchInfo EntryReferences::CurrentBranch() const
{
    TsysDataModules_Fiscal &fiscal = m_data.fiscal;
    BranchInfo b;
    b.differenceParameter = fiscal
                                .Get_ParametroFilial(Company(), Branch(), QStringLiteral("PAR_DIFERENCA_CONTABIL"),
                                                     QStringLiteral("N"))
                                .toString();
    const QDate first = PeriodStart();
    b.uf = fiscal.Get_Filial(Company(), Branch(), first, QStringLiteral("ID_UF"), QString()).toString().trimmed();
    const QVariant rate = fiscal.Get_Filial(Company(), Branch(), first, QStringLiteral("UF_ALIQUOTA_INT"), QVariant());
    b.internalRate = rate.isValid() ? rate.value<Money>() : Money();
    return b;
}

QString EntryReferences::BranchText(int branch) const
{
    const QDate first = PeriodStart();
    auto get = [&](const char *name) {
        return m_data.fiscal.Get_Filial(Company(), branch, first, F(name), QString()).toString();
    };
    return get("FL_NOME") + QStringLiteral(" - ") + get("MU_DESCRICAO") + QStringLiteral(" / ") + get("ID_UF");
}

QVariant EntryReferences::AccountingConfiguration(const QString &cfop)
{
    if (auto it = m_configContabil.constFind(cfop); it != m_configContabil.constEnd())
        return it.value();
    QVariant first;
    m_data.data.RunRead([&] {
        db::Statement q(m_data.data.conn(),
                        QStringLiteral("select first 1 id_configuracao_contabil from configuracao_codigo_fiscal"
                                       " where id_empresa = :e and id_codigo_fiscal = :c"
                                       " order by id_configuracao_contabil"));
        q.bind(QStringLiteral("e"), Company());
        q.bind(QStringLiteral("c"), cfop);
        q.open();
        if (q.next())
            first = int(q.value(0).toInt());
        q.close();
    });
    m_configContabil.insert(cfop, first);
    return first;
}

QVariantList EntryReferences::ProductColumns(int product)
{
    if (auto it = m_productColumns.constFind(product); it != m_productColumns.constEnd())
        return it.value();
    QVariantList info;
    m_data.data.RunRead([&] {
        db::Statement q(m_data.data.conn(),
                        QStringLiteral("select pr_pis_e, pr_cofins_e, pr_origem_mercadoria, pr_situacao_trib_pis_e,"
                                       " pr_situacao_trib_cofins_e from produto"
                                       " where id_empresa = :e and id_produto = :p"));
        q.bind(QStringLiteral("e"), Company());
        q.bind(QStringLiteral("p"), product);
        q.open();
        if (q.next())
            for (int i = 0; i < 5; ++i)
                info << fromDbValue(q.value(i));
        q.close();
    });
    m_productColumns.insert(product, info);
    return info;
}

int EntryReferences::InstallmentCount() const
{
    int n = 0;
    m_data.data.RunRead([&] {
        db::Statement q(m_data.data.conn(), QStringLiteral("select par_imobilizado from parametro_geral"));
        q.open();
        if (q.next())
            n = int(q.value(0).toInt());
        q.close();
    });
    return n;
}

void EntryReferences::ResetMonth(const QDate &date) const
{
    // Inside the save's transaction over a server, the note goes with the save's next request.
    if (date.isValid())
        m_data.fiscal.Set_SituacaoApuracao(Company(), Branch(), fiscal::MonthStart(date), u'0');
}

} // namespace entry

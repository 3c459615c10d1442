// The services engine without a screen (ServiceRecord): issued and taken documents computed from
// their items and lines and saved, own, withheld and cancelled; the save checks and the month
// status; the typed accounting value's branch rule; the printer's reduction count asked before
// the save.

#include "fiscal/entry/ServiceEntry.h"
#include "tests/fiscal/entry/SalesServicesFixture.h"

namespace {

// Stands in for the user's answers. Warnings and errors go into one list, and each grand-total
// question is counted and answered with confirmGrandTotal.
class ScriptedServicePrompts : public entry::ServicePrompts
{
public:
    // Both Warning and Error append here, so a test that expects this list empty rules out both
    // kinds of message.
    QStringList warnings;
    int grandTotalsAsked = 0;
    // Set it to false to make GrandTotal decline, which makes the save stop with SilentAbort (see
    // the printer test).
    bool confirmGrandTotal = true;
    void Warning(const QString &message) override { warnings << message; }
    bool GrandTotal() override
    {
        ++grandTotalsAsked;
        return confirmGrandTotal;
    }
    void Error(const QString &message) override { warnings << message; }
};

// Builds service records on the shared sales and services database. Every record made by one test
// shares the same prompts and rights.
class ServiceEntryTest : public SalesServicesTest
{
protected:
    // Built again on each call from the fixture's fiscal module, data module and control, so every
    // record sees the same database state.
    entry::EntryData data() { return {*sysDataModules_Fiscal, dm(), *sysControl}; }
    std::unique_ptr<entry::ServiceRecord> record(const ServiceDocumentKind &kind)
    {
        // Every record gets the fixture's prompts object, so warnings and counters add up across
        // records within one test. Tests that count warnings clear them first.
        return std::make_unique<entry::ServiceRecord>(kind, data(), prompts, &rights);
    }
    // A new document of person 1, dated in the working month, own ISS.
    static void start(entry::ServiceRecord &r, int number, const QDate &date = QDate(2024, 3, 5))
    {
        // New comes first so that the fields below are written on the fresh record. The default
        // date, 5 March 2024, falls in the working month 03/2024 that the save checks against.
        r.New();
        set(r.table, "LA_ESPECIE", QStringLiteral("NFS"));
        set(r.table, "LA_SERIE", QStringLiteral("1"));
        set(r.table, "LA_NOTA_FISCAL_INICIAL", number);
        set(r.table, "ID_REPRESENTANTE", 1);
        set(r.table, "LA_SAIDA", date);
        set(r.table, "LA_SITUACAO", QStringLiteral("P"));
    }
    // Appends and posts one services item of the given product and value. The item's rules react
    // to the post, so callers can check lines and totals right after.
    static void item(entry::ServiceRecord &r, int product, const char *value)
    {
        // The post at the end matters: the tests check the proposed ISS line and the item's PIS
        // and COFINS as soon as this returns.
        r.items.append();
        set(r.items, "ID_PRODUTO", product);
        set(r.items, "IT_VALOR", QVariant::fromValue(BR(value)));
        r.items.post();
    }
    // Appends and posts one tax line with only its tax and base. The rate and tax come from the
    // line's rules, for example IRRF at the general parameter's rate.
    static void line(entry::ServiceRecord &r, int tax, const char *base)
    {
        r.lines.append();
        set(r.lines, "ID_IMPOSTO", tax);
        set(r.lines, "IT_VALOR_BASE", QVariant::fromValue(BR(base)));
        r.lines.post();
    }
    // Writes one column of company 1, branch 1's parameters, inserting the row if it is missing.
    // The lookup is then forgotten, so the next record reads the new value instead of one already
    // held.
    void branchParameter(const char *column, const char *value)
    {
        exec(QStringLiteral("update or insert into parametro_filial (id_empresa, id_filial, %1) values (1, 1, '%2')"
                            " matching (id_empresa, id_filial)")
                 .arg(QString::fromLatin1(column), QString::fromLatin1(value)));
        sysDataModules_Fiscal->lookupParametroFilial().forget();
    }
    // The status of company 1, branch 1 for March 2024, the month that start's default date falls
    // in.
    QChar monthStatus() { return sysDataModules_Fiscal->Get_SituacaoApuracao(1, 1, QDate(2024, 3, 1)); }
    void setMonthStatus(QChar status) { sysDataModules_Fiscal->Set_SituacaoApuracao(1, 1, QDate(2024, 3, 1), status); }

    FixedAccessRights rights{31};
    ScriptedServicePrompts prompts;
};

} // namespace

// One document per case through the whole save. The expected text is compared with the stored
// columns, which hold four decimals (1.000,00 is stored as 1000.0000).
TEST_F(ServiceEntryTest, DocumentsAreComputedFromTheirItemsAndSaved)
{
    // The IRRF withheld at source takes its rate from the general parameters by its tax's type.
    exec(QStringLiteral("update parametro_geral set par_perc_irrf = 1.5"));
    const struct
    {
        const char *name;
        const ServiceDocumentKind &kind;
        const char *situation;
        bool irrf;                 // an IRRF line beside the ISS
        const char *totIss, *totIrpf, *contabil, *pis, *cofins;
        int parcels;
    } cases[] = {
        {"issued, own ISS", ServiceDocumentKind::Issued(), "P", false, "50.0000", "0.0000", "1000.0000", "16.5000",
         "76.0000", 1},
        {"issued, ISS withheld by the taker, IRRF withheld", ServiceDocumentKind::Issued(), "R", true, "50.0000",
         "15.0000", "1000.0000", "16.5000", "76.0000", 1},
        // A cancelled document keeps its amounts to show what was cancelled, and carries no value.
        {"issued, cancelled", ServiceDocumentKind::Issued(), "C", false, "50.0000", "0.0000", "0.0000", "16.5000",
         "76.0000", 1},
        // Taken services: their own ISS tax ("15"), the entry side's PIS and COFINS, no parcel.
        {"taken, own ISS", ServiceDocumentKind::Taken(), "P", false, "50.0000", "0.0000", "1000.0000", "6.5000",
         "30.0000", 0},
        {"taken, ISS withheld by the branch", ServiceDocumentKind::Taken(), "R", true, "50.0000", "15.0000", "1000.0000",
         "6.5000", "30.0000", 0},
        {"taken, cancelled", ServiceDocumentKind::Taken(), "C", false, "50.0000", "0.0000", "0.0000", "6.5000", "30.0000",
         0},
    };
    // Incremented before use, so the cases save numbers 101 to 106. Each where clause then finds
    // exactly one document.
    int number = 100;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ++number;
        // Set to '2' before every save, so the '0' checked at the end shows that this save reset
        // the month.
        setMonthStatus(QLatin1Char('2'));
        auto r = record(c.kind);
        start(*r, number);
        item(*r, 1, "1.000,00");
        // The items propose the kind's ISS line at 5 %.
        ASSERT_EQ(r->entry->Lines().size(), 1);
        // The kind's ISS type picks the tax: "06" (issued) gives tax 12; otherwise (taken, "15")
        // it gives 61.
        EXPECT_EQ(r->entry->Lines()[0].taxId, c.kind.rules.issType == QLatin1String("06") ? 12 : 61);
        // 1.000,00 × 5 % = 50,00, the totIss of every case.
        EXPECT_EQ(r->entry->Lines()[0].tax, BR("50,00"));
        if (c.irrf) {
            line(*r, 60, "1.000,00");
            // The rate comes from par_perc_irrf set above: 1.000,00 × 1,5 % = 15,00, the cases'
            // totIrpf.
            EXPECT_EQ(r->entry->Lines()[1].rate, BR("1,50"));
        }
        set(r->table, "LA_SITUACAO", QString::fromLatin1(c.situation));
        // A cancelled document needs its reason, or the save refuses it (see the next test).
        if (QLatin1String(c.situation) == QLatin1String("C"))
            set(r->table, "LA_MOTIVO_CANC", QStringLiteral("000000005"));
        r->Save();
        // The stored values are only worth checking when the save raised no message. The messages
        // are printed if it did.
        ASSERT_TRUE(r->Messages().isEmpty()) << r->Messages().join(" | ").toStdString();
        const QString where = QStringLiteral(" where la_nota_fiscal_inicial = %1").arg(number);
        // Issued PIS is 1.000,00 × 1,65 % = 16,50 and COFINS × 7,60 % = 76,00. On the entry side
        // it is 0,65 % = 6,50 and 3 % = 30,00. The final number takes the initial one.
        EXPECT_EQ(text(QStringLiteral("select la_situacao || '|' || la_nota_fiscal_final || '|' || la_tot_iss || '|'"
                                      " || la_tot_irpf || '|' || la_valor_contabil || '|' || la_valor_pis || '|'"
                                      " || la_valor_cofins from ")
                       + c.kind.headerTable + where),
                  QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                      .arg(QLatin1String(c.situation))
                      .arg(number)
                      .arg(QLatin1String(c.totIss), QLatin1String(c.totIrpf), QLatin1String(c.contabil),
                           QLatin1String(c.pis), QLatin1String(c.cofins)));
        // The header states what its lines give.
        EXPECT_EQ(text(QStringLiteral("select sum(i.it_valor_contabil) || '|' || sum(i.it_valor_base) from ")
                       + c.kind.lineTable + QStringLiteral(" i join ") + c.kind.headerTable
                       + QStringLiteral(" h on h.id_empresa = i.id_empresa and h.id_filial = i.id_filial"
                                        " and h.id_lancamento = i.id_lancamento")
                       + where),
                  QStringLiteral("%1|%2").arg(QLatin1String(c.contabil),
                                              QLatin1String(c.irrf ? "2000.0000" : "1000.0000")));
        // Only kinds with a parcel table are checked, joined to the issued header table. Issued
        // cases expect one parcel of the whole 1.000,00.
        if (!c.kind.parcelTable.isEmpty())
            EXPECT_EQ(count(QStringLiteral("select count(*) from parcela_servico p join lancamento_servico h"
                                           " on h.id_lancamento = p.id_lancamento and p.pr_valor = 1000")
                            + where),
                      c.parcels);
        // The save puts the month back to '0' (to compute again), whatever the situation saved.
        EXPECT_EQ(monthStatus(), QLatin1Char('0'));
    }
    // Checked once after all six cases, because the prompts object is shared by every record.
    EXPECT_TRUE(prompts.warnings.isEmpty()) << prompts.warnings.join(" | ").toStdString();
}

// Each case leaves one rule broken. The save must throw, list that message, keep the record in
// edit and leave both the table and the month untouched.
TEST_F(ServiceEntryTest, SaveChecksListTheirMessagesAndTheMonthStaysAsItWas)
{
    const struct
    {
        const char *name;
        const ServiceDocumentKind &kind;
        QDate date;
        const char *situation;
        bool withLine;
        const char *message;
    } cases[] = {
        {"outside the working month", ServiceDocumentKind::Issued(), QDate(2024, 2, 20), "P", true,
         "Lançamento fora do Exercício corrente: o campo [Data Saída] (20/02/2024) está fora do mês de trabalho 03/2024."},
        {"taken, outside the working month", ServiceDocumentKind::Taken(), QDate(2024, 4, 1), "P", true,
         "Lançamento fora do Exercício corrente: o campo [Data Entrada] (01/04/2024) está fora do mês de trabalho 03/2024."},
        {"no line", ServiceDocumentKind::Taken(), QDate(2024, 3, 5), "P", false,
         "Lançamento deve ter no mínimo 1(um) item "},
        {"cancelled without its reason", ServiceDocumentKind::Issued(), QDate(2024, 3, 5), "C", true,
         "Informe o motivo do Cancelamento/Extravio !"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setMonthStatus(QLatin1Char('2'));
        auto r = record(c.kind);
        // The same number 200 is used every time, which works because no case is ever written.
        start(*r, 200, c.date);
        if (c.withLine)
            item(*r, 1, "300,00");
        set(r->table, "LA_SITUACAO", QString::fromLatin1(c.situation));
        // SilentAbort carries no text of its own; the reasons are read from Messages.
        EXPECT_THROW(r->Save(), SilentAbort);
        EXPECT_TRUE(r->Messages().contains(QString::fromUtf8(c.message))) << r->Messages().join(" | ").toStdString();
        // Still editing, so the user can correct the document and save again.
        EXPECT_TRUE(r->table.isEditing());
        EXPECT_EQ(count(QStringLiteral("select count(*) from ") + c.kind.headerTable), 0);
        // The month is reset in the save's own transaction: a save refused leaves it.
        EXPECT_EQ(monthStatus(), QLatin1Char('2'));
    }
}

// Each case types the header's accounting value over one item of 1.000,00 under one branch
// parameter. It then saves, or expects the refusal message.
TEST_F(ServiceEntryTest, TypedAccountingValueMeetsTheBranchRule)
{
    // With "I" the difference goes into the ISS line's other value, unless that would go below
    // zero: then nothing changes and the user is told. Without it nothing changes. A header
    // that still disagrees with its lines is not saved, naming both amounts.
    const struct
    {
        const char *parameter;
        const ServiceDocumentKind &kind;
        const char *typed;
        const char *outras;   // of the ISS line after the value typed
        bool told;
        const char *saved;    // header|line, empty: refused
    } cases[] = {
        {"I", ServiceDocumentKind::Issued(), "1.000,01", "0,01", false, "1000.0100|1000.0100"},
        {"I", ServiceDocumentKind::Taken(), "1.000,25", "0,25", false, "1000.2500|1000.2500"},
        {"I", ServiceDocumentKind::Taken(), "990,00", "0,00", true, ""},
        {"N", ServiceDocumentKind::Issued(), "1.000,01", "0,00", false, ""},
    };
    int number = 300;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.parameter) + " " + c.typed);
        ++number;
        // Written per case and forgotten, so each record reads its own case's rule.
        branchParameter("par_diferenca_contabil", c.parameter);
        // Cleared because the warnings from earlier cases stay in the shared prompts.
        prompts.warnings.clear();
        auto r = record(c.kind);
        start(*r, number);
        item(*r, 1, "1.000,00");
        set(r->table, "LA_VALOR_CONTABIL", QVariant::fromValue(BR(c.typed)));
        // With 990,00 the difference is −10,00. The outras would go below zero, so they stay 0,00
        // and one warning is given instead.
        EXPECT_EQ(r->entry->Lines()[0].outras, BR(c.outras));
        EXPECT_EQ(prompts.warnings.size(), c.told ? 1 : 0) << prompts.warnings.join(" | ").toStdString();
        if (c.told)
            EXPECT_TRUE(prompts.warnings[0].startsWith(QStringLiteral("Valor contábil digitado (%1)")
                                                           .arg(QString::fromLatin1(c.typed))));
        const QString stored = QStringLiteral("select h.la_valor_contabil || '|' || i.it_valor_contabil from ")
                               + c.kind.headerTable + QStringLiteral(" h join ") + c.kind.lineTable
                               + QStringLiteral(" i on i.id_lancamento = h.id_lancamento"
                                                " where h.la_nota_fiscal_inicial = %1").arg(number);
        // An empty saved text marks a case the save must refuse.
        if (*c.saved) {
            r->Save();
            EXPECT_EQ(text(stored), QString::fromLatin1(c.saved));
            continue;
        }
        // The refusal names the typed value and the lines' sum, 1.000,00. The where clause then
        // confirms that nothing was written under this number.
        EXPECT_THROW(r->Save(), SilentAbort);
        EXPECT_TRUE(r->Messages().contains(QStringLiteral("Valor contábil do lançamento (%1) diferente da soma dos"
                                                          " itens (1.000,00)! Corrija o valor ou os itens.")
                                               .arg(QString::fromLatin1(c.typed))))
            << r->Messages().join(" | ").toStdString();
        EXPECT_EQ(count(QStringLiteral("select count(*) from ") + c.kind.headerTable
                        + QStringLiteral(" where la_nota_fiscal_inicial = %1").arg(number)),
                  0);
    }
}

TEST_F(ServiceEntryTest, APrinterDocumentAsksItsReductionCountBeforeTheSave)
{
    // "S" makes the save of a printer document ask for the grand total through the prompts.
    branchParameter("par_gerar_grande_total", "S");
    auto r = record(ServiceDocumentKind::Issued());
    start(*r, 400);
    set(r->table, "LA_ESPECIE", QStringLiteral("ECF"));
    set(r->table, "ID_ECF", 1);
    item(*r, 1, "100,00");
    // Not confirmed: nothing is written, and the next save asks again.
    prompts.confirmGrandTotal = false;
    // Declined: the save throws after asking once, and nothing reaches the header table.
    EXPECT_THROW(r->Save(), SilentAbort);
    EXPECT_EQ(prompts.grandTotalsAsked, 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from lancamento_servico")), 0);
    // The screen notes the count in the first ISS line; then the save asks no more.
    prompts.confirmGrandTotal = true;
    // The reduction count is noted in the first ISS line, so the second save does not ask. The
    // count stays 1 and the line's observation carries "Z=57".
    r->entry->NoteReduction(57);
    r->Save();
    EXPECT_EQ(prompts.grandTotalsAsked, 1);
    EXPECT_TRUE(text(QStringLiteral("select it_observacao from item_lancamento_servico")).contains(QStringLiteral("Z=57")))
        << text(QStringLiteral("select it_observacao from item_lancamento_servico")).toStdString();
}

// Saves a taken document, then loads it into a fresh record and deletes it. The delete must remove
// the header and its lines and reset the month.
TEST_F(ServiceEntryTest, ADeletedDocumentTakesItsMonthBackToCompute)
{
    auto r = record(ServiceDocumentKind::Taken());
    start(*r, 500);
    item(*r, 2, "400,00");
    r->Save();
    const int id = r->table.fieldByName(QStringLiteral("ID_LANCAMENTO")).asInteger();
    // The first save already reset the month to '0'. Setting '2' here shows that the '0' checked
    // last comes from the delete.
    setMonthStatus(QLatin1Char('2'));
    auto again = record(ServiceDocumentKind::Taken());
    // Loading by ID_LANCAMENTO reads the saved lines back: one ISS line giving 400,00.
    again->Load(id);
    ASSERT_EQ(again->entry->Lines().size(), 1);
    EXPECT_EQ(again->entry->LinesContabil(), BR("400,00"));
    again->Delete();
    EXPECT_EQ(count(QStringLiteral("select count(*) from lancamento_servico_ent")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from item_lancamento_servico_ent")), 0);
    EXPECT_EQ(monthStatus(), QLatin1Char('0'));
}

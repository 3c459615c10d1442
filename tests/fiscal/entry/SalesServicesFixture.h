/*
 * Seeds a fresh database with the reference rows a sales and services test needs, then builds the
 * fiscal data module on it. Rows go in through stored procedure calls and, for fiscal codes, a
 * reference-row helper. The regime is created before its taxes and before any branch, since both
 * read its key from `regime`. The user logs in before the session's company, branch and period are
 * set. Helpers open screens, keep ownership of them and their rights until TearDown, and read
 * single values or a screen's listed errors.
 */
#pragma once
// SalesServicesTest: the sales and services entry on a fresh database, as the program runs
// them: user "ana" of group "fiscal" on company 1, branch 1 (Salvador, BA), March 2024.
// Branches of company 1: 1 "MATRIZ" (BA), 2 "FILIAL SP" (SP), 3 "FILIAL FEIRA" (BA); ana may
// work on 1 and 2 only. Regime "NORMAL": ICMS 5, ISS 12, PIS 13, COFINS 2, IRRF 60 ("07"),
// taken ISS 61 ("15"). Persons: 1 BA contributor (customer and supplier), 2 SP contributor,
// 3 abroad. Products 1 "CONSULTORIA" and 2 "MANUTENCAO". Printer 1 "ECF CAIXA 1" of branch 1.

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "tests/support/ReferenceRows.h"
#include "framework/db/Statement.h"
#include "framework/register/RegisterScreen.h"
#include "tests/support/FrameworkDbTest.h"
#include "tests/support/TestPaths.h"
#include "tests/support/QtPrinters.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>


// Parses text written in the Brazilian style, with a dot for thousands and a comma for decimals:
// "1.000,00" is one thousand and "1,65" is one and sixty-five hundredths.
inline Money BR(const char *text)
{
    return Money::parseBr(QString::fromLatin1(text));
}

class SalesServicesTest : public FrameworkDbTest
{
protected:
    void SetUp() override
    {
        FrameworkDbTest::SetUp();
        // Municipality ids are 1, 2 and 4, with no 3. Branches use 1 and 2, and person 3 uses 4.
        for (const auto &[id, name, uf] : {std::tuple{1, "SALVADOR", "BA"}, {2, "SAO PAULO", "SP"}, {4, "EXTERIOR", "EX"}})
            call(QStringLiteral("SP_INSERT_MUNICIPIO"), {{QStringLiteral("PID_MUNICIPIO"), id},
                                                         {QStringLiteral("PMU_DESCRICAO"), QString::fromLatin1(name)},
                                                         {QStringLiteral("PID_UF"), QString::fromLatin1(uf)}});
        call(QStringLiteral("SP_INSERT_INFAZ"), {{QStringLiteral("PID_INFAZ"), 1},
                                                 {QStringLiteral("PIN_DESCRICAO"), QStringLiteral("INFAZ")}});
        addTax(60, "IRRF", "07", "0", "0000");
        addTax(61, "ISS TOMADO", "15", "5", "3033");
        // The regime's key comes back from the procedure's output. It is kept because
        // `addRegimeTax` and `branch` both write it into their rows.
        regime = call(QStringLiteral("SP_INSERT_REGIME_TRIBUTARIO"), {{QStringLiteral("PRE_DESCRICAO"), QStringLiteral("NORMAL")}})
                     .value(QStringLiteral("RID_REGIME"))
                     .toInt32();
        int order = 1;
        // Each tax gets the next place in the order, so tax 5 gets 1, tax 60 gets 5 and tax 61
        // gets 6.
        for (int tax : {5, 12, 13, 2, 60, 61})
            addRegimeTax(tax, order++);
        addCompany(1, QStringLiteral("EMPRESA UM"));
        // Branch 3 shares branch 1's municipality but is not the head office, so only branch 1
        // carries "S".
        addBranch(1, 1, QStringLiteral("MATRIZ"), branch(1, true));
        addBranch(1, 2, QStringLiteral("FILIAL SP"), branch(2, false));
        addBranch(1, 3, QStringLiteral("FILIAL FEIRA"), branch(1, false));
        // A user added with parent 0 acts as the group here. Its id becomes ana's group.
        const int group = addUser(QStringLiteral("fiscal"), 0);
        ana = addUser(QStringLiteral("ana"), group);
        // Only branches 1 and 2 are granted to the group, which leaves branch 3 out of ana's
        // reach.
        allowBranch(group, 1, 1);
        allowBranch(group, 1, 2);
        logInAs(QStringLiteral("ana"), group);
        // The session's company, branch, year and month are set after the login, on the global
        // control object.
        sysControl->Empresa = 1;
        sysControl->Estabelecimento = 1;
        sysControl->Ano = 2024;
        sysControl->Mes = 3;
        // All three persons have type "0" and are marked as contributors. They differ only in id,
        // name and municipality.
        for (const auto &[id, municipio, tipo] : {std::tuple{1, 1, "0"}, {2, 2, "0"}, {3, 4, "0"}})
            call(QStringLiteral("SP_INSERT_REPRESENTANTE"), {{QStringLiteral("PID_EMPRESA"), 1},
                                                             {QStringLiteral("PID_REPRESENTANTE"), id},
                                                             {QStringLiteral("PID_MUNICIPIO"), municipio},
                                                             {QStringLiteral("PRE_RAZAO_SOCIAL"), QStringLiteral("PESSOA %1").arg(id)},
                                                             {QStringLiteral("PRE_TIPO"), QString::fromLatin1(tipo)},
                                                             {QStringLiteral("PRE_CONTRIBUINTE"), QStringLiteral("S")}});
        // Entries (E) start with 1 to 3 and exits (S) with 5 to 7. These rows are written on the
        // test's connection through the helper, not through a stored procedure.
        for (const auto &[cfop, cls, tipo] : {std::tuple{"1.152", "03", "E"}, {"2.152", "03", "E"}, {"3.152", "03", "E"},
                                              {"5.152", "03", "S"}, {"6.152", "03", "S"}, {"7.152", "03", "S"},
                                              {"5.102", "00", "S"}, {"6.102", "00", "S"}, {"6.202", "06", "S"}})
            testrows::PutCodigoFiscal(conn(), {{QStringLiteral("PID_CODIGO_FISCAL"), QString::fromLatin1(cfop)},
                                                             {QStringLiteral("PCF_DESCRICAO"), QStringLiteral("CFOP %1").arg(QString::fromLatin1(cfop))},
                                                             {QStringLiteral("PCF_CLASSE_FISCAL"), QString::fromLatin1(cls)},
                                                             {QStringLiteral("PCF_TIPO"), QString::fromLatin1(tipo)}});
        // Both products have the same unit value and the same PIS and COFINS rates and codes, so
        // results differ only by product id.
        for (const auto &[id, name] : {std::pair{1, "CONSULTORIA"}, {2, "MANUTENCAO"}})
            call(QStringLiteral("SP_INSERT_PRODUTO"), {{QStringLiteral("PID_EMPRESA"), 1},
                                                       {QStringLiteral("PID_PRODUTO"), id},
                                                       {QStringLiteral("PPR_NOME"), QString::fromLatin1(name)},
                                                       {QStringLiteral("PPR_VALOR_UNIT"), BR("1.000,00")},
                                                       {QStringLiteral("PPR_PIS_S"), BR("1,65")},
                                                       {QStringLiteral("PPR_COFINS_S"), BR("7,60")},
                                                       {QStringLiteral("PPR_PIS_E"), BR("0,65")},
                                                       {QStringLiteral("PPR_COFINS_E"), BR("3,00")},
                                                       {QStringLiteral("PPR_SITUACAO_TRIB_PIS_S"), QStringLiteral("01")},
                                                       {QStringLiteral("PPR_SITUACAO_TRIB_COFINS_S"), QStringLiteral("01")},
                                                       {QStringLiteral("PPR_SITUACAO_TRIB_PIS_E"), QStringLiteral("50")},
                                                       {QStringLiteral("PPR_SITUACAO_TRIB_COFINS_E"), QStringLiteral("50")}});
        call(QStringLiteral("SP_INSERT_ECF"), {{QStringLiteral("PID_EMPRESA"), 1},
                                               {QStringLiteral("PID_FILIAL"), 1},
                                               {QStringLiteral("PID_ECF"), 1},
                                               {QStringLiteral("PECF_DESCRICAO"), QStringLiteral("ECF CAIXA 1")},
                                               {QStringLiteral("PECF_NUMERO"), QStringLiteral("001")},
                                               {QStringLiteral("PECF_SERIE_FABRICACAO"), QStringLiteral("BE0001")}});
        // Built last, once the seeded rows and the session values are in place.
        CreateFiscalModule();
    }

    void TearDown() override
    {
        // Screens go first because each one was given a raw pointer into `accesses`, and they must
        // not outlive those rights objects or the fiscal module.
        screens.clear();
        accesses.clear();
        delete sysDataModules_Fiscal;
        // Nulled so that nothing later sees a dangling module.
        sysDataModules_Fiscal = nullptr;
        FrameworkDbTest::TearDown();
    }

    QHash<QString, db::Value> branch(int municipio, bool headOffice)
    {
        // This reads `regime`, so it is only meaningful after the regime has been inserted in
        // SetUp.
        return {{QStringLiteral("PID_REGIME"), regime},
                {QStringLiteral("PID_INFAZ"), 1},
                {QStringLiteral("PID_MUNICIPIO"), municipio},
                {QStringLiteral("PFL_EXERCICIO_ABERTURA"), QDate(2020, 1, 1)},
                {QStringLiteral("PFL_RESPONSAVEL"), QStringLiteral("JOSE")},
                {QStringLiteral("PFL_CONTATO"), QStringLiteral("MARIA")},
                {QStringLiteral("PFL_MATRIZ"), QString::fromLatin1(headOffice ? "S" : "N")}};
    }

    void addTax(int id, const char *name, const char *tipo, const char *visual, const char *flags)
    {
        // Each character of `flags` fills one field in turn. For example, "3033" gives base "3",
        // tax "0", exempt "3" and other "3".
        const QString f = QString::fromLatin1(flags);
        call(QStringLiteral("SP_INSERT_IMPOSTO"), {{QStringLiteral("PID_IMPOSTO"), id},
                                                   {QStringLiteral("PIM_DESCRICAO"), QString::fromLatin1(name)},
                                                   {QStringLiteral("PIM_TITULO"), QString::fromLatin1(name)},
                                                   {QStringLiteral("PIM_TIPO"), QString::fromLatin1(tipo)},
                                                   {QStringLiteral("PIM_VISUALIZAR_LANCAMENTO"), QString::fromLatin1(visual)},
                                                   {QStringLiteral("PIM_BASE"), f.mid(0, 1)},
                                                   {QStringLiteral("PIM_IMPOSTO"), f.mid(1, 1)},
                                                   {QStringLiteral("PIM_ISENTAS"), f.mid(2, 1)},
                                                   {QStringLiteral("PIM_OUTRAS"), f.mid(3, 1)}});
    }

    // A tax of the regime "NORMAL", in force since 2000, at its place in the order of assessment.
    void addRegimeTax(int tax, int order)
    {
        call(QStringLiteral("SP_INSERT_IMPOSTO_REGIME"), {{QStringLiteral("PID_REGIME"), regime},
                                                          {QStringLiteral("PID_IMPOSTO"), tax},
                                                          {QStringLiteral("PIR_VIGORA"), QDate(2000, 1, 1)},
                                                          {QStringLiteral("PIR_DEPENDE"), order}});
    }

    void exec(const QString &sql) { conn().executeImmediate(sql); }
    qint64 count(const QString &sql) { return scalar(sql).toInt(); }
    QString text(const QString &sql) { return scalar(sql).toString(); }
    // A null result gives an empty Money. Otherwise the query runs a second time to convert its
    // value.
    Money money(const QString &sql) { return scalar(sql).isNull() ? Money() : scalar(sql).toMoney(); }

    // Saves a screenshot of the widget for a person to look at.
    static void shoot(QWidget *w, const QString &name)
    {
        // Lets queued events run first, so the image shows the widget's current layout and
        // painting.
        QApplication::processEvents();
        EXPECT_TRUE(SaveScreenshot(w, name));
    }

    template <class Screen>
    Screen *open(int rights = 31)
    {
        // Each screen gets its own rights object. It stays alive in `accesses` until TearDown,
        // after the screen is destroyed.
        accesses.push_back(std::make_unique<FixedAccessRights>(rights));
        auto s = std::make_unique<Screen>(accesses.back().get());
        // Closing a screen must not delete it, since `screens` owns it and would delete it again.
        s->setAttribute(Qt::WA_DeleteOnClose, false);
        s->EnsureCreated();
        s->resize(1000, 700);
        s->show();
        // The returned pointer stays valid until TearDown clears `screens`.
        Screen *raw = s.get();
        screens.push_back(std::move(s));
        return raw;
    }

    // The messages the screen's message window lists.
    static QStringList listed(TDlgDefault &s)
    {
        QStringList l;
        // Errors are walked by index through Count and Items, keeping only each entry's message
        // text, in order.
        for (int i = 0; i < s.defTable->Errors().Count(); ++i)
            l << s.defTable->Errors().Items(i).Message;
        return l;
    }

    static void set(MemoryDataSet &d, const char *field, const QVariant &v)
    {
        // The value is set on the current record of the dataset, through the field found by name.
        d.fieldByName(QString::fromLatin1(field)).setValue(v);
    }
    static Money get(MemoryDataSet &d, const char *field) { return d.fieldByName(QString::fromLatin1(field)).asMoney(); }

    // Rights objects, kept in opening order, which is the same order as `screens`.
    std::vector<std::unique_ptr<FixedAccessRights>> accesses;
    std::vector<std::unique_ptr<QWidget>> screens;
    // Zero until SetUp stores the key returned by the regime's insert.
    int regime = 0;
    // The id `addUser` returned for ana.
    int ana = 0;
};

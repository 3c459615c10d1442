// The branches of a company without any window: what each edit state writes, the history
// question's answers, a new branch's books, numbering, balances, access and parameters, the
// head-office count, the row checks and the refused removals.

#include "fiscal/registers/CompanyBranches.h"

#include "database/CompanyDefaults.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/db/DbError.h"
#include "framework/db/Statement.h"
#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"
#include "tests/fiscal/core/datamodule/FiscalTestDb.h"
#include "tests/support/EntryDocument.h"

#include <gtest/gtest.h>

namespace {

// Company 1: branch 1 (head office) valid from January 2024; branch 2 from January, with a
// second history row from March ("FILIAL 2 MAR"). The regime holds ICMS ("02", tax 5) and IPI
// ("03", tax 40); the working month is March 2024.
class BranchWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db.seedWorld();
        db.addTax(40, QStringLiteral("IPI"), QStringLiteral("03"), QStringLiteral("4"), QStringLiteral("0000"));
        regime = db.addRegime(QStringLiteral("NORMAL"));
        db.addRegimeTax(regime, 5, QStringLiteral("M"), 1);
        db.addRegimeTax(regime, 40, QStringLiteral("M"), 2);
        bare = db.addRegime(QStringLiteral("SEM ICMS"));
        db.addBranch(1, 1, regime);
        db.addBranch(1, 2, regime);
        db.addBranch(1, 2, regime, 1, QDate(2024, 3, 1));
        db.exec(QStringLiteral("update filial set fl_nome = 'FILIAL 2 MAR' where id_filial = 2 and fl_exercicio = '2024-03-01'"));
        // New branches are numbered after the ones made above.
        db.exec(QStringLiteral("set generator gen_filial to 2"));
        db.call(QStringLiteral("SP_INSERT_INFAZ"), {{QStringLiteral("PID_INFAZ"), 1}, {QStringLiteral("PIN_DESCRICAO"), QStringLiteral("INFAZ SALVADOR")}});
        user = int(db.call(QStringLiteral("SP_INSERT_USUARIO"), {{QStringLiteral("PUS_LOGIN"), QStringLiteral("ana")},
                                                                 {QStringLiteral("PUS_NOME"), QStringLiteral("ANA")}})
                       .value(QStringLiteral("RID_USUARIO"))
                       .toInt());
        b.WorkingMonth = QDate(2024, 3, 1);
        b.CurrentEmpresa = 1;
        b.CurrentFilial = 1;
        b.UserId = user;
        b.StateOfMunicipality = [](int m) { return m == 1 ? QStringLiteral("BA") : m == 2 ? QStringLiteral("SP") : QString(); };
        b.Load(db.conn(), 1);
    }

    MemoryDataSet &t() { return *b.Table(); }
    DataField &f(const char *name) { return t().fieldByName(QString::fromLatin1(name)); }
    void go(int filial) { ASSERT_TRUE(t().locate(QStringLiteral("ID_FILIAL"), filial)); }

    // What the row checks want of an edited row.
    void fillRequired()
    {
        f("ID_REGIME").setValue(regime);
        f("FL_EXERCICIO_ABERTURA").setValue(QDate(2024, 1, 10));
        f("ID_INFAZ").setValue(1);
        f("ID_MUNICIPIO").setValue(1);
        f("FL_RESPONSAVEL").setValue(QStringLiteral("JOSE"));
        f("FL_CONTATO").setValue(QStringLiteral("MARIA"));
    }
    void rename(int filial, const QString &name)
    {
        go(filial);
        b.EditCurrent(1);
        fillRequired();
        f("FL_NOME").setValue(name);
        t().post();
    }
    void addNew(const QString &name, const QDate &abertura = QDate(2024, 2, 15))
    {
        b.AddBranch(1);
        fillRequired();
        f("FL_NOME").setValue(name);
        f("FL_EXERCICIO_ABERTURA").setValue(abertura);
        t().post();
    }
    // The save's walk in one transaction, committed.
    CompanyBranches::WriteResult write()
    {
        db::TransactionScope tr(db.conn());
        const CompanyBranches::WriteResult r = b.Write(db.conn(), 1);
        tr.commit();
        return r;
    }
    // The stored rows of company 1: "branch:month:name".
    QStringList rows()
    {
        QStringList l;
        db::Statement q(db.conn(), QStringLiteral("select id_filial, fl_exercicio, fl_nome from filial"
                                                  " where id_empresa = 1 order by id_filial, fl_exercicio"));
        q.open();
        while (q.next())
            l << QStringLiteral("%1:%2:%3").arg(q.value(0).toInt()).arg(q.value(1).toDate().toString("yyyy-MM"),
                                                                        q.value(2).toString());
        q.close();
        return l;
    }
    qint64 count(const QString &sql) { return db.scalar(sql).toInt(); }

    FiscalTestDb db;
    CompanyBranches b;
    int regime = 0;
    int bare = 0;
    int user = 0;
};

} // namespace

TEST_F(BranchWalk, LoadsEachBranchAsValidAtTheWorkingMonthWithItsOwnMonthKept)
{
    ASSERT_EQ(t().recordCount(), 2);
    go(2);
    EXPECT_EQ(f("FL_NOME").asString(), QStringLiteral("FILIAL 2 MAR"));
    EXPECT_EQ(f("FL_EXERCICIO_LIDO").asDate(), QDate(2024, 3, 1));
    EXPECT_EQ(f("DATA_STATE").asInteger(), branchstate::Loaded);
    // The parameters' own columns load (the copy rule strips "R" only from the procedure's).
    EXPECT_EQ(f("PAR_GERAR_GRANDE_TOTAL").asString(), QStringLiteral("N"));
    EXPECT_EQ(f("ID_EMPRESA").asInteger(), 1);
}

TEST_F(BranchWalk, EachStateAndAnswerWritesItsRows)
{
    const QStringList before = {"1:2024-01:FILIAL 1", "2:2024-01:FILIAL 2", "2:2024-03:FILIAL 2 MAR"};
    ASSERT_EQ(rows(), before);
    struct Case
    {
        const char *name;
        std::function<void()> edit;
        int answer;            // to the history question, when it is asked
        int questions;         // how many are asked
        QStringList after;
    };
    const Case cases[] = {
        {"new", [&] { addNew(QStringLiteral("NOVA")); }, 0, 0,
         {"1:2024-01:FILIAL 1", "2:2024-01:FILIAL 2", "2:2024-03:FILIAL 2 MAR", "3:2024-02:NOVA"}},
        {"changed in its own month", [&] { rename(2, QStringLiteral("DOIS")); }, 0, 0,
         {"1:2024-01:FILIAL 1", "2:2024-01:FILIAL 2", "2:2024-03:DOIS"}},
        {"changed in another month, Yes", [&] { rename(1, QStringLiteral("UM")); }, MessageBoxProvider::Yes, 1,
         {"1:2024-01:FILIAL 1", "1:2024-03:UM", "2:2024-01:FILIAL 2", "2:2024-03:FILIAL 2 MAR"}},
        {"changed in another month, No", [&] { rename(1, QStringLiteral("UM")); }, MessageBoxProvider::No, 1,
         {"1:2024-01:UM", "2:2024-01:FILIAL 2", "2:2024-03:FILIAL 2 MAR"}},
        {"changed in another month, Cancel", [&] { rename(1, QStringLiteral("UM")); }, MessageBoxProvider::Cancel, 1,
         before},
        {"removed", [&] { go(2); b.RemoveCurrent(false); }, 0, 0, {"1:2024-01:FILIAL 1"}},
        {"history row removed", [&] { go(2); b.RemoveCurrent(true); }, 0, 0,
         {"1:2024-01:FILIAL 1", "2:2024-01:FILIAL 2"}},
        {"added then removed", [&] { addNew(QStringLiteral("NOVA")); b.RemoveCurrent(false); }, 0, 0, before},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db.exec(QStringLiteral("delete from filial where id_empresa = 1"));
        db.addBranch(1, 1, regime);
        db.addBranch(1, 2, regime);
        db.addBranch(1, 2, regime, 1, QDate(2024, 3, 1));
        db.exec(QStringLiteral("update filial set fl_nome = 'FILIAL 2 MAR' where id_filial = 2 and fl_exercicio = '2024-03-01'"));
        db.exec(QStringLiteral("set generator gen_filial to 2"));
        b.Load(db.conn(), 1);
        c.edit();
        int asked = 0;
        const bool go = b.AskHistoryQuestions([&](const QString &q) {
            ++asked;
            EXPECT_TRUE(q.startsWith(QStringLiteral("ATENÇÃO!!! Você realizou uma alteração no cadastro da filial [")));
            return c.answer;
        });
        EXPECT_EQ(asked, c.questions);
        if (go)
            write();
        else
            EXPECT_EQ(c.answer, MessageBoxProvider::Cancel);
        EXPECT_EQ(rows(), c.after);
    }
}

TEST_F(BranchWalk, ANewBranchGetsBooksNumberingBalancesRevenueAccessAndParameters)
{
    addNew(QStringLiteral("NOVA"), QDate(2023, 11, 20));
    t().edit();
    f("SD_INICIAL_ICMS").setValue(QVariant::fromValue(M("150.25")));
    f("SD_INICIAL_IPI").setValue(QVariant::fromValue(M("7.5")));
    f("SD_FAT_BRUTO_ANTERIOR").setValue(QVariant::fromValue(M("1000.005")));
    // Typed after the post, as the inspector does: the row is edited again, still new.
    t().post();
    ASSERT_TRUE(b.AskHistoryQuestions([](const QString &) { return MessageBoxProvider::Cancel; }));
    const auto r = write();
    ASSERT_EQ(r.insertedBranches.size(), 1);
    const int id = r.insertedBranches.first();
    const QString branch = QStringLiteral(" where id_empresa = 1 and id_filial = %1").arg(id);

    // Valid from the month it opened.
    EXPECT_EQ(db.scalar("select fl_exercicio from filial" + branch).toDate(), QDate(2023, 11, 1));
    // Six books, types 00 to 05, each numbered for that year: book 1, next page 2, first page 1
    // (the book's first printed page is its page 0001).
    EXPECT_EQ(db.scalar("select list(lv_tipo, ',') from (select lv_tipo from livro_fiscal" + branch
                        + " order by lv_tipo)").toString(),
              QStringLiteral("00,01,02,03,04,05"));
    EXPECT_EQ(count("select count(*) from numero_fiscal" + branch
                    + " and lv_ano = 2023 and lv_pagina = 2 and lv_numero = 1 and lv_inicial = 1 and lv_mes_01 is null"),
              6);
    // Balances dated 1 December of the year before the branch's month (not the current branch).
    EXPECT_EQ(db.scalar("select sd_saldo from saldo_inicial" + branch + " and id_imposto = 5 and sd_exercicio = '2022-12-01'")
                  .toMoney(),
              M("150.25"));
    EXPECT_EQ(db.scalar("select sd_saldo from saldo_inicial" + branch + " and id_imposto = 40").toMoney(), M("7.5"));
    EXPECT_EQ(db.scalar("select sd_valor from saldo_filial" + branch + " and sd_tipo = '06' and sd_exercicio = '2022-12-01'")
                  .toMoney(),
              M("1000.01"));
    EXPECT_EQ(db.scalar("select ac_browse from acessoempresa" + branch + QStringLiteral(" and id_usuario = %1").arg(user))
                  .toString(),
              QStringLiteral("S"));
    EXPECT_EQ(db.scalar("select par_gerar_grande_total || par_diferenca_contabil || par_gerar_demonstrativo"
                        " || par_mes_muda_lucro_presumido from parametro_filial" + branch)
                  .toString(),
              QStringLiteral("NNN0"));

    // A regime without ICMS or IPI keeps no balance, and loads 0.
    addNew(QStringLiteral("OUTRA"));
    t().edit();
    f("ID_REGIME").setValue(bare);
    f("SD_INICIAL_ICMS").setValue(QVariant::fromValue(M("99")));
    t().post();
    const int other = write().insertedBranches.last();
    EXPECT_EQ(count(QStringLiteral("select count(*) from saldo_inicial where id_filial = %1").arg(other)), 0);
    b.Load(db.conn(), 1);
    go(other);
    EXPECT_EQ(f("SD_INICIAL_ICMS").asMoney(), Money());
    go(id);
    EXPECT_EQ(f("SD_INICIAL_ICMS").asMoney(), M("150.25"));
    EXPECT_EQ(f("SD_FAT_BRUTO_ANTERIOR").asMoney(), M("1000.01"));
}

TEST_F(BranchWalk, ANewBranchTakesTheHeadOfficesAccountingDifferenceRule)
{
    // The head office launches the difference on entries ("E"): a new branch does the same, so
    // the same purchase saves in both; a company without a head office yet starts at "N".
    db.exec(QStringLiteral("update parametro_filial set par_diferenca_contabil = 'E' where id_empresa = 1 and id_filial = 1"));
    b.Load(db.conn(), 1);
    addNew(QStringLiteral("SEGUNDA"));
    const int id = write().insertedBranches.first();
    EXPECT_EQ(db.scalar(QStringLiteral("select par_diferenca_contabil from parametro_filial where id_empresa = 1 "
                                       "and id_filial = %1").arg(id)).toString().trimmed(),
              QStringLiteral("E"));
    b.Clear();
    b.AddBranch(0);
    EXPECT_EQ(f("PAR_DIFERENCA_CONTABIL").asString(), QStringLiteral("N"));
}

TEST_F(BranchWalk, TheCurrentBranchsBalancesAreDatedByTheWorkingYear)
{
    EXPECT_EQ(b.BalanceDate(1, 1, QDate(2020, 5, 1)), QDate(2023, 12, 1));
    EXPECT_EQ(b.BalanceDate(1, 2, QDate(2020, 5, 1)), QDate(2019, 12, 1));
    EXPECT_EQ(b.BalanceDate(2, 1, QDate(2020, 5, 1)), QDate(2019, 12, 1));
    rename(1, QStringLiteral("UM"));
    t().edit();
    f("SD_INICIAL_ICMS").setValue(QVariant::fromValue(M("10")));
    t().post();
    ASSERT_TRUE(b.AskHistoryQuestions([](const QString &) { return MessageBoxProvider::No; }));
    EXPECT_TRUE(write().currentBranchChanged);
    EXPECT_EQ(db.scalar("select sd_exercicio from saldo_inicial where id_filial = 1 and id_imposto = 5").toDate(),
              QDate(2023, 12, 1));
}

TEST_F(BranchWalk, TwoBranchesInOneSaveAndOneBranchEditedTwiceCorrectTheirOwnMonths)
{
    // Branch 1 is of January, branch 2 of March: each correction goes to its own row, whatever
    // was edited last.
    rename(1, QStringLiteral("UM"));
    rename(2, QStringLiteral("DOIS"));
    rename(1, QStringLiteral("UM DE NOVO"));
    go(1);
    EXPECT_EQ(f("FL_EXERCICIO_LIDO").asDate(), QDate(2024, 1, 1));
    EXPECT_EQ(f("FL_EXERCICIO").asDate(), QDate(2024, 3, 1));
    int asked = 0;
    ASSERT_TRUE(b.AskHistoryQuestions([&](const QString &) { ++asked; return MessageBoxProvider::No; }));
    EXPECT_EQ(asked, 1);   // branch 2 changed in its own month asks nothing
    write();
    EXPECT_EQ(rows(), (QStringList{"1:2024-01:UM DE NOVO", "2:2024-01:FILIAL 2", "2:2024-03:DOIS"}));
}

TEST_F(BranchWalk, HeadOfficesCountOnlyTheRowsThatStay)
{
    EXPECT_EQ(b.HeadOffices(), 1);
    go(2);
    b.EditCurrent(1);
    fillRequired();
    f("FL_MATRIZ").setValue(QStringLiteral("S"));
    t().post();
    EXPECT_EQ(b.HeadOffices(), 2);
    go(2);
    b.RemoveCurrent(false);
    EXPECT_EQ(b.HeadOffices(), 1);
    // The only head office removed leaves none: the company would have no head office.
    go(1);
    b.RemoveCurrent(false);
    EXPECT_EQ(b.HeadOffices(), 0);
    EXPECT_EQ(b.CountInState(branchstate::Removed), 2);
    // A new company's first branch is proposed as head office, the next one not.
    b.Clear();
    b.AddBranch(0);
    EXPECT_EQ(f("FL_MATRIZ").asString(), QStringLiteral("S"));
    fillRequired();
    f("FL_NOME").setValue(QStringLiteral("A"));
    t().post();
    b.AddBranch(0);
    EXPECT_EQ(f("FL_MATRIZ").asString(), QStringLiteral("N"));
}

TEST_F(BranchWalk, RowChecksRefuseThePostOnePerMessage)
{
    struct Case
    {
        const char *name;
        std::function<void()> spoil;
        const char *message;
    };
    const Case cases[] = {
        {"regime", [&] { f("ID_REGIME").setValue(0); }, "O campo [Regime Tributário] deve ser preenchido !"},
        {"opening", [&] { f("FL_EXERCICIO_ABERTURA").clear(); }, "O campo [Data Abertura] deve ser preenchido !"},
        // The message names the register to fill first and the menu item that opens it.
        {"tax office", [&] { f("ID_INFAZ").clear(); },
         "O campo [Infaz] deve ser preenchido ! As Infaz são cadastradas em Cadastro > Infaz."},
        {"responsible", [&] { f("FL_RESPONSAVEL").setValue(QStringLiteral("  ")); }, "O campo [Responsável] deve ser preenchido !"},
        {"contact", [&] { f("FL_CONTATO").clear(); }, "O campo [Contato] deve ser preenchido !"},
        {"cnpj", [&] { f("FL_CGC").setValue(QStringLiteral("12345678000100")); }, "C.N.P.J. inválido !"},
        {"cpf", [&] { f("FL_RESPONSAVEL_CPF").setValue(QStringLiteral("12345678900")); }, "C.P.F Responsável inválido !"},
        {"state registration", [&] { f("FL_INSCRICAOESTADUAL").setValue(QStringLiteral("123")); },
         "Inscr. Estadual inválida para o estado !"},
        // The municipality is not in the look-up: no state, and no state takes the number.
        {"municipality missing", [&] { f("ID_MUNICIPIO").setValue(77); f("FL_INSCRICAOESTADUAL").setValue(QStringLiteral("ISENTO")); },
         "Inscr. Estadual inválida para o estado !"},
        {"too long", [&] { f("FL_TIPO").setValue(QStringLiteral("ABCDEFGHIJK")); },
         "O campo [Tipo(NO)] aceita no máximo 10 caracteres !"},
        {"code page", [&] { f("FL_BAIRRO").setValue(QStringLiteral("Łódź")); },
         "O caractere \"Ł\" do campo [Bairro] não é aceito pelo banco de dados !"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        go(1);
        b.EditCurrent(1);
        fillRequired();
        f("FL_CGC").setValue(QStringLiteral("11222333000181"));
        f("FL_RESPONSAVEL_CPF").setValue(QStringLiteral("52998224725"));
        f("FL_INSCRICAOESTADUAL").setValue(QStringLiteral("ISENTO"));
        c.spoil();
        try {
            t().post();
            ADD_FAILURE() << "posted";
        } catch (const EsysDatabaseError &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
        // Refused: the row stays in edit with what was typed.
        EXPECT_TRUE(t().isEditing());
        t().cancel();
    }
    // With no tax office registered (a new database) there is none to choose: the row posts.
    b.InfazRegistered = [] { return false; };
    go(1);
    b.EditCurrent(1);
    fillRequired();
    f("ID_INFAZ").clear();
    t().post();
    EXPECT_FALSE(t().isEditing());
    b.InfazRegistered = nullptr;
    // All good: posted, stamped with the user and the time.
    go(1);
    b.EditCurrent(1);
    fillRequired();
    t().post();
    EXPECT_EQ(f("ID_USUARIO").asInteger(), user);
    EXPECT_TRUE(f("DT_UPDATE").asDateTime().isValid());
}

TEST_F(BranchWalk, ABranchWithDocumentsIsNotRemovedNorItsLastHistoryRow)
{
    testrows::EntryDocument(1).person(1).number(1).issued(QDate(2024, 3, 1)).entered(QDate(2024, 3, 1)).insert(db.conn());
    for (bool historyRowOnly : {false, true}) {
        b.Load(db.conn(), 1);
        go(1);
        b.RemoveCurrent(historyRowOnly);
        db::TransactionScope tr(db.conn());
        try {
            b.Write(db.conn(), 1);
            ADD_FAILURE() << "removed";
        } catch (const EsysDatabaseError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("A filial [FILIAL 1] tem lançamentos e não pode ser excluída !"));
        }
        tr.rollback();
        EXPECT_EQ(count("select count(*) from filial where id_filial = 1"), 1);
        EXPECT_EQ(b.CountInState(historyRowOnly ? branchstate::HistoryRemoved : branchstate::Removed), 1);
    }
    // The database refuses it too, whoever asks.
    EXPECT_THROW(db.exec(QStringLiteral("delete from filial where id_empresa = 1 and id_filial = 1")), db::DbError);
    // A branch with another history row loses one row; its documents keep their branch.
    testrows::EntryDocument(2).branch(2).person(1).number(2).issued(QDate(2024, 3, 1)).entered(QDate(2024, 3, 1))
        .insert(db.conn());
    b.Load(db.conn(), 1);
    go(2);
    b.RemoveCurrent(true);
    write();
    EXPECT_EQ(rows(), (QStringList{"1:2024-01:FILIAL 1", "2:2024-01:FILIAL 2"}));
}

TEST_F(BranchWalk, AFailedAttemptChangesNothingAndTheNextOneWritesEachRowOnce)
{
    rename(1, QStringLiteral("UM"));
    addNew(QStringLiteral("NOVA"));
    go(2);
    b.RemoveCurrent(true);
    int asked = 0;
    ASSERT_TRUE(b.AskHistoryQuestions([&](const QString &) { ++asked; return MessageBoxProvider::Yes; }));
    {
        db::TransactionScope tr(db.conn());
        b.Write(db.conn(), 1);
        tr.rollback();   // the commit failed, or a lock conflict
    }
    EXPECT_EQ(b.CountInState(branchstate::Changed), 1);
    EXPECT_EQ(b.CountInState(branchstate::New), 1);
    EXPECT_EQ(b.CountInState(branchstate::HistoryRemoved), 1);
    write();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(count("select count(*) from filial where id_empresa = 1 and fl_nome = 'NOVA'"), 1);
    EXPECT_EQ(count("select count(*) from livro_fiscal where id_empresa = 1"), 6);
    EXPECT_EQ(rows().filter(QStringLiteral("1:2024-03:UM")).size(), 1);
}

TEST_F(BranchWalk, CorrectingARowRemovedMeanwhileIsAnError)
{
    rename(2, QStringLiteral("DOIS"));
    db.exec(QStringLiteral("delete from filial where id_filial = 2 and fl_exercicio = '2024-03-01'"));
    db::TransactionScope tr(db.conn());
    EXPECT_THROW(b.Write(db.conn(), 1), db::DbError);
    tr.rollback();
}

TEST_F(BranchWalk, ANewHistoryRowOfAClosedBranchStaysClosed)
{
    db.exec(QStringLiteral("update filial set fl_situacao = '2', fl_inicio_atividade = '2019-05-01' where id_filial = 1"));
    b.Load(db.conn(), 1);
    rename(1, QStringLiteral("ENCERRADA"));
    ASSERT_TRUE(b.AskHistoryQuestions([](const QString &) { return MessageBoxProvider::Yes; }));
    write();
    EXPECT_EQ(db.scalar("select fl_situacao || ' ' || fl_inicio_atividade from filial where id_filial = 1"
                        " and fl_exercicio = '2024-03-01'")
                  .toString(),
              QStringLiteral("2 2019-05-01"));
}

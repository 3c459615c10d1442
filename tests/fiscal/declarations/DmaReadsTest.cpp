// A month's DMA reads what the month holds, whatever lies behind it: the records Firebird counts
// for the file of March 2024 (DmaFile, branch 1) on MonthReadsDb's busy months, before and after
// three earlier years of the branch's documents join the database, each of their months computed,
// assessed and declared.

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/declarations/DeclarationRecords.h"
#include "fiscal/declarations/DmaFile.h"
#include "tests/fiscal/core/datamodule/MonthReads.h"
#include "tests/support/ValidIdentifiers.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>

// The tests live in the namespace of their database, whose names they use throughout.
namespace monthreads {
namespace {

class DmaReads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m.db.exec(QStringLiteral("UPDATE FILIAL SET FL_INSCRICAOESTADUAL = '%1', FL_EXERCICIO_ABERTURA = '2020-01-01', "
                                 "FL_EXERCICIO = '2020-01-01' "
                                 "WHERE ID_EMPRESA = 1 AND ID_FILIAL = 1").arg(ValidIe("BA", 1, 9)));
        m.db.exec(QStringLiteral("INSERT INTO CONTADOR (ID_CONTADOR, CO_NOME, ID_MUNICIPIO, CO_CRC, CO_CPF) "
                                 "VALUES (1, 'CONTADOR DE TESTE', 1, 'BA12345', '%1')").arg(ValidCpf(123456789)));
        fiscal = std::make_unique<TsysDataModules_Fiscal>(nullptr, &m.db.dm, &m.db.ctl);
        node.IdIcms = fiscal::ImpostoIcms;
        node.IdSubst = m.subst;
        node.IdDifAliq = m.db.scalar("SELECT MIN(ID_IMPOSTO) FROM IMPOSTO WHERE IM_TIPO = '01'").toInt32();
        node.IdCofins = fiscal::ImpostoCofins;
        node.Mes = qint16(kMonth.month());
    }

    // A month computed, assessed and its DMA figures stored, as a closed month has them.
    void closeMonth(const QDate &month)
    {
        fiscal->Calcula_Apuracao(1, 1, month);
        fiscal->Set_SituacaoApuracao(1, 1, month, QLatin1Char('2'));
        DeclarationRecord dma(DmaFields());
        ApplyDmaDefaults(dma, month.addMonths(1).addDays(-1));
        for (const auto &k : DmaKey(1, 1, month, QLatin1Char('1')))
            dma.SetValue(k.first, k.second);
        dma.SetValue(QStringLiteral("ID_CONTADOR"), 1);
        StoreDeclaration(m.db.dm, QStringLiteral("SP_DMA"), dma);
    }

    // The file of March, as the DMA screen writes it for the current branch.
    Reads readsOfMarch()
    {
        return m.readsOfWork([&] {
            const QList<DeclarationBranch> branches = LoadDeclarationBranches(*fiscal, nullptr, 1, 1, kMonth);
            DmaFile file(m.db.dm, *fiscal);
            file.Write(node, kMonth.year(), branches, LoadAccountants(m.db.dm), dir.filePath(QStringLiteral("ADMA.TXT")));
        });
    }

    MonthReadsDb m;
    std::unique_ptr<TsysDataModules_Fiscal> fiscal;
    TDMA node;
    QTemporaryDir dir;
};

} // namespace

TEST_F(DmaReads, AMonthReadsTheSameWithYearsOfHistoryBehindIt)
{
    closeMonth(kMonth);
    readsOfMarch();   // the program's look-ups filled
    const Reads alone = readsOfMarch();
    std::cout << "DMA of March with one year: read " << alone.all << "; " << alone.busiest().toStdString() << "\n";

    m.addEarlierYears(3);
    for (QDate month(2021, 1, 1); month < QDate(2024, 1, 1); month = month.addMonths(1))
        closeMonth(month);
    readsOfMarch();
    const Reads behind = readsOfMarch();
    std::cout << "DMA of March with three years before it: read " << behind.all << "; "
              << behind.busiest().toStdString() << "\n";
    const QString growth = MonthReadsDb::growthOf(QStringLiteral("The DMA of March"), alone, behind);
    EXPECT_TRUE(growth.isEmpty()) << growth.toStdString();
}

} // namespace monthreads

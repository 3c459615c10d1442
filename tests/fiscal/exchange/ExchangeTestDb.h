#pragma once
// ExchangeTestDb: a fiscal test database for the exchange runs: the fiscal data module over it,
// company 1 with branches 1 and 2 under a regime with the service taxes (ISS 12, COFINS 2, PIS
// 13, and IRRF 40, social contribution 41, INSS 42 added here), and helpers that write
// documents directly, as any entry screen or import would have left them.

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "tests/fiscal/core/datamodule/FiscalTestDb.h"

#include <memory>

class ExchangeTestDb : public FiscalTestDb
{
public:
    enum Table { Saida, Entrada, Servico, ServicoTomado };
    static constexpr int ISS = 12, COFINS = 2, PIS = 13, IRRF = 40, CSLL = 41, INSS = 42;

    ExchangeTestDb();
    ~ExchangeTestDb();
    // A document header; imported "S" or "N".
    int addDocument(Table t, int filial, const QDate &date, bool imported, int person = 1);
    void addServiceLine(int filial, int lancamento, int imposto, Money base, Money aliquota = M("5"));
    int count(const QString &sql);
    QChar monthStatus(int filial, const QDate &month);
    void setMonthStatus(int filial, const QDate &month, QChar status);
    int addUser(const QString &login, bool super);

    int regime = 0;
    std::unique_ptr<TsysDataModules_Fiscal> fiscal;

private:
    int m_next = 1;
    TsysControl *m_savedControl = nullptr;
    TsysDataModules *m_savedDm = nullptr;
    TsysDataModules_Fiscal *m_savedFiscal = nullptr;
};

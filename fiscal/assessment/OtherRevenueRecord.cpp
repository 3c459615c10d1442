#include "fiscal/assessment/OtherRevenueRecord.h"
#include "framework/db/ConflictRetry.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/dataset/SqlBuilders.h"
#include "framework/dataset/StoredProc.h"
#include "framework/db/Statement.h"

namespace assessment {

const QList<OtherRevenueRecord::Revenue> &OtherRevenueRecord::Revenues()
{
    static const QList<Revenue> r = {
        {"OR_VAL_MERCADORIA", "OR_PER_MERCADORIA", "TOTAL_MERCADORIA", true},
        {"OR_VAL_COMBUSTIVEL", "OR_PER_COMBUSTIVEL", "TOTAL_COMBUSTIVEL", true},
        {"OR_VAL_SERVICO1", "OR_PER_SERVICO1", "TOTAL_SERVICO1", true},
        {"OR_VAL_SERVICO2", "OR_PER_SERVICO2", "TOTAL_SERVICO2", true},
        {"OR_VAL_MATERIA_PRIMA", "OR_PER_MATERIA_PRIMA", "TOTAL_MATERIA_PRIMA", false},
        {"OR_VAL_OUTRAS_RECEITAS", "OR_PER_OUTRAS_RECEITAS", "TOTAL_RECEITA", true},
    };
    return r;
}

const QStringList &OtherRevenueRecord::Amounts()
{
    static const QStringList a = {QStringLiteral("OR_VAL_IRRF"), QStringLiteral("OR_VAL_COFINS"),
                                  QStringLiteral("OR_VAL_CS"), QStringLiteral("OR_VAL_PIS"),
                                  QStringLiteral("OR_VAL_ISS"), QStringLiteral("OR_VAL_RECEITA_FINANCEIRA"),
                                  QStringLiteral("OR_VALOR_IMOBILIZADO"), QStringLiteral("OR_VAL_DEVOLUCAO_VENDA"),
                                  QStringLiteral("OR_VAL_DEVOLUCAO_VENDA_N_TRIB"),
                                  QStringLiteral("OR_VAL_DEVOLUCAO_COMPRA"),
                                  QStringLiteral("OR_VAL_DEVOLUCAO_COMPRA_N_TRIB"),
                                  QStringLiteral("OR_LUCRO_PRESUMIDO")};
    return a;
}

void OtherRevenueRecord::DefineTable(MemoryDataSet &t)
{
    t.addField(QStringLiteral("ID_EMPRESA"), FieldType::Integer);
    t.addField(QStringLiteral("ID_FILIAL"), FieldType::Integer);
    t.addField(QStringLiteral("OR_EXERCICIO"), FieldType::DateTime);
    for (const Revenue &r : Revenues()) {
        t.addField(QString::fromLatin1(r.value), FieldType::Currency).setScale(2);
        t.addField(QString::fromLatin1(r.percentage), FieldType::Currency).setScale(2);
        DataField &total = t.addField(QString::fromLatin1(r.total), FieldType::Currency);
        total.setScale(2);
        total.setTag(-1);
        total.setReadOnly(true);
    }
    DataField &presumido = t.addField(QStringLiteral("TOTAL_PRESUMIDO"), FieldType::Currency);
    presumido.setScale(2);
    presumido.setTag(-1);
    presumido.setReadOnly(true);
    for (const QString &a : Amounts())
        t.addField(a, FieldType::Currency).setScale(2);
}

void OtherRevenueRecord::Recompute(MemoryDataSet &t)
{
    Money presumido;
    for (const Revenue &r : Revenues()) {
        const Money total = t.fieldByName(QString::fromLatin1(r.value))
                                .asMoney()
                                .percent(t.fieldByName(QString::fromLatin1(r.percentage)).asMoney());
        t.fieldByName(QString::fromLatin1(r.total)).setValue(QVariant::fromValue(total));
        if (r.inPresumedProfit)
            presumido += total;
    }
    t.fieldByName(QStringLiteral("TOTAL_PRESUMIDO")).setValue(QVariant::fromValue(presumido));
}

void OtherRevenueRecord::Open(MemoryDataSet &t, TsysDataModules_Fiscal &fiscal, int empresa, int filial,
                              const QDate &month, bool compute)
{
    const QDate d(month.year(), month.month(), 1);
    Money carried[2];
    if (compute) {
        fiscal.Calcula_Apuracao(empresa, filial, d);
        fiscal.Set_SituacaoApuracao(empresa, filial, d, QLatin1Char('1'));
        // The service percentages go on from the newest earlier record of the branch.
        db::Statement q(fiscal.connection(),
                        QStringLiteral("select first 1 or_per_servico1, or_per_servico2 from outra_receita "
                                       "where id_empresa=:id_empresa and id_filial=:id_filial and "
                                       "or_exercicio <:exercicio order by or_exercicio desc"));
        q.bind(QStringLiteral("id_empresa"), empresa);
        q.bind(QStringLiteral("id_filial"), filial);
        q.bind(QStringLiteral("exercicio"), d);
        q.open();
        if (q.next()) {
            carried[0] = q.value(0).toMoney();
            carried[1] = q.value(1).toMoney();
        }
        q.close();
    }
    fiscal.Existe_OutraReceita(empresa, filial, d, false);
    if (!t.isActive())
        t.open();
    t.emptyTable();
    t.append();
    try {
        CopyProcResults(t, fiscal.spLocateOutraReceita(), false);
        t.fieldByName(QStringLiteral("ID_EMPRESA")).setValue(empresa);
        t.fieldByName(QStringLiteral("ID_FILIAL")).setValue(filial);
        t.fieldByName(QStringLiteral("OR_EXERCICIO")).setValue(d.startOfDay());
        if (compute) {
            // Only into a percentage still 0: a percentage typed for this month stays.
            const char *const fields[] = {"OR_PER_SERVICO1", "OR_PER_SERVICO2"};
            for (int i = 0; i < 2; ++i) {
                DataField &f = t.fieldByName(QString::fromLatin1(fields[i]));
                if (carried[i] > Money() && f.asMoney() == Money())
                    f.setValue(QVariant::fromValue(carried[i]));
            }
        }
        Recompute(t);
        t.post();
    } catch (...) {
        t.cancel();
        throw;
    }
    if (compute)
        Save(t, fiscal);
}

void OtherRevenueRecord::Save(const MemoryDataSet &t, TsysDataModules_Fiscal &fiscal)
{
    db::Connection &c = fiscal.connection();
    // Tried again after another user's conflicting transaction on the month.
    db::RunRetryingConflicts(c, c.autoTransactionOptions(), [&] {
        StoredProc sp(&c, QStringLiteral("SP_OUTRA_RECEITA"));
        sp.clearInputs();
        ExecProcWithFields(sp, t, false);
        fiscal.Set_SituacaoApuracao(t.fieldByName(QStringLiteral("ID_EMPRESA")).asInteger(),
                                    t.fieldByName(QStringLiteral("ID_FILIAL")).asInteger(),
                                    t.fieldByName(QStringLiteral("OR_EXERCICIO")).asDate(), QLatin1Char('1'));
    }, fiscal.Retry);
}

} // namespace assessment

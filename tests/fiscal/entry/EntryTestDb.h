#pragma once
// EntryTest: purchases on a fresh database, as the program enters them: user "ana" on company 1,
// branch 1 in Aracaju (SE, internal rate set to 17 %), March 2024; persons 1 of Bahia
// (interstate rate 12 %, contributor), 2 of Sergipe (contributor), 3 of São Paulo
// (non-contributor), 4 abroad; the regime of the branch with ICMS (5), the anticipation (19),
// IPI (30), substitution (31), rate difference (32) and another tax (33); CFOPs of entry and
// one of exit; products 1 and 2. ScriptedPrompts answers the engine's questions from queues and
// records what was asked.

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/entry/DocumentRecord.h"
#include "framework/config/Configuration.h"
#include "framework/dataset/AccessRights.h"
#include "framework/db/Statement.h"
#include "tests/support/FrameworkDbTest.h"
#include "tests/support/MoneyText.h"
#include "tests/support/QtPrinters.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

inline void PrintTo(const Money &m, std::ostream *os) { *os << m.toString(4).toStdString(); }

class ScriptedPrompts : public entry::EntryPrompts
{
public:
    QStringList asked;
    QList<bool> redoCfop;           // empty: No
    QList<bool> redoInstallments;   // empty: No
    QList<int> details;             // chosen detail; empty: keep
    bool substitutionOk = true;
    // The confirmed values of the automatic calculation (unset: as given).
    std::optional<Money> margin, rate, ownIcms;

    bool RedoCfop() override
    {
        asked << QStringLiteral("cfop");
        return !redoCfop.isEmpty() && redoCfop.takeFirst();
    }
    bool FiscalDetail(const QString &, const QString &cfop, int &detail) override
    {
        asked << QStringLiteral("detalhe ") + cfop.trimmed();
        if (!details.isEmpty())
            detail = details.takeFirst();
        return true;
    }
    QStringList substitutionMissing;   // what the last automatic calculation asked for
    bool SubstitutionCalc(Substitution &s) override
    {
        asked << QStringLiteral("subst");
        substitutionMissing = s.missing;
        if (margin)
            s.margin = *margin;
        if (rate)
            s.rate = *rate;
        if (ownIcms)
            s.ownIcms = *ownIcms;
        s.tax = entry::SubstitutionTax(s.base, s.margin, s.rate, s.ownIcms);
        return substitutionOk;
    }
    bool RedoInstallments() override
    {
        asked << QStringLiteral("parcelas");
        return !redoInstallments.isEmpty() && redoInstallments.takeFirst();
    }
    void Error(const QString &message) override { asked << message; }
};

class EntryTest : public FrameworkDbTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The modules the engine works through.
    entry::EntryData entryData() { return {*sysDataModules_Fiscal, dm(), *sysControl}; }
    // A purchase record without a screen.
    std::unique_ptr<entry::DocumentRecord> record();
    // Starts a purchase of the person booked on the date, number as given.
    void start(entry::DocumentRecord &r, int person, const QDate &date = QDate(2024, 3, 10), int number = 100);
    // Appends and posts a line (the posting steps run).
    void addLine(entry::DocumentRecord &r, int tax, const char *cfop, const char *rate, const char *base,
                 const char *outras = "0,00", const char *isentas = "0,00");
    void addProduct(entry::DocumentRecord &r, int product, const char *value);

    void exec(const QString &sql) { conn().executeImmediate(sql); }
    qint64 count(const QString &sql) { return scalar(sql).toInt(); }
    QString text(const QString &sql) { return scalar(sql).toString(); }
    Money money(const QString &sql) { return scalar(sql).toMoney(); }
    QString monthStatus(const QDate &month);
    void setMonthStatus(const QDate &month, QChar status);

    FixedAccessRights rights{31};
    ScriptedPrompts prompts;
    int ana = 0;
};

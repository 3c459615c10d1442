/*
 * Builds the in-memory data and named event handlers that the report tests run against the
 * template fixture. SampleData fills a users pipeline and a change-log pipeline whose ID_USUARIO
 * points at user ids, then registers both with the pipeline set. Its handlers hide inactive users,
 * classify salaries and upper-case action text. pageTexts flattens a rendered page to its text
 * items so tests can compare output.
 */
#pragma once
// The sample report of these tests: users by department over the change log, with a template
// that uses every band and component kind (fixtures/usuarios.rtm).

#include "tests/support/SourceTree.h"
#include "framework/report/Pipeline.h"
#include "framework/report/ReportEngine.h"

#include <QDate>
#include <QString>

inline QString fixturePath(const QString &name)
{
    return SourcePath("/tests/framework/report/fixtures/") + name;
}

// Salary of a user: id × 1.234,5678 (four decimals, so totals test exact sums).
inline Money sampleSalary(int id)
{
    // Four implied decimals, so id 3 gives raw 37037034, that is 3.703,7034.
    return Money::fromRaw(qint64(id) * 12345678);
}

struct SampleData
{
    // The column order here must match the value order passed to appendRow below.
    report::MemoryPipeline usuarios{QStringLiteral("plUsuarios"),
                                    {QStringLiteral("ID"), QStringLiteral("NOME"), QStringLiteral("SETOR"),
                                     QStringLiteral("SALARIO"), QStringLiteral("ATIVO")}};
    report::MemoryPipeline alteracoes{QStringLiteral("plAlteracoes"),
                                      {QStringLiteral("ID_USUARIO"), QStringLiteral("DATA"), QStringLiteral("ACAO")}};
    report::PipelineSet pipelines;
    report::HandlerSet handlers;
    // Both the pipeline set and the handlers hold this object's address, so it must stay in place
    // while the report runs.
    int hiddenRows = 0;

    // ADM: users 1-2; FISCAL: 3-47 (more than a page); TI: 48-50, where 50 is inactive.
    SampleData()
    {
        for (int id = 1; id <= 50; ++id) {
            // The boundaries fall at id 2 for ADM, id 47 for FISCAL and id 48 for TI.
            const QString setor = id <= 2 ? QStringLiteral("ADM") : id <= 47 ? QStringLiteral("FISCAL") : QStringLiteral("TI");
            // The name is zero-padded to two digits, so id 7 becomes "Usuário 07".
            usuarios.appendRow({qint64(id), QStringLiteral("Usuário %1").arg(id, 2, 10, QLatin1Char('0')), setor,
                                QVariant::fromValue(sampleSalary(id)), id == 50 ? QStringLiteral("N") : QStringLiteral("S")});
        }
        alteracoes.appendRow({qint64(1), QDate(2024, 3, 1), QStringLiteral("inclusão")});
        alteracoes.appendRow({qint64(1), QDate(2024, 3, 5), QStringLiteral("troca de senha")});
        alteracoes.appendRow({qint64(3), QDate(2024, 4, 2), QStringLiteral("alteração de grupo")});
        alteracoes.appendRow({qint64(48), QDate(2024, 5, 1), QStringLiteral("inclusão")});
        alteracoes.appendRow({qint64(48), QDate(2024, 5, 2), QStringLiteral("bloqueio")});
        alteracoes.appendRow({qint64(48), QDate(2024, 5, 3), QStringLiteral("desbloqueio")});
        alteracoes.appendRow({qint64(50), QDate(2024, 6, 1), QStringLiteral("exclusão")});
        pipelines.add(&usuarios);
        pipelines.add(&alteracoes);

        // Inactive users do not print.
        handlers.add(QStringLiteral("bndUsuarioBeforePrint"), [this](report::ReportEvent &e) {
            report::Pipeline *p = e.pipeline(QStringLiteral("plUsuarios"));
            // Only "S" prints; user 50 holds "N", so each print event for that row bumps
            // hiddenRows.
            e.band->visible = p->value(QStringLiteral("ATIVO")).toString() == QLatin1String("S");
            if (!e.band->visible)
                ++hiddenRows;
        });
        handlers.add(QStringLiteral("varFaixaCalc"), [](report::ReportEvent &e) {
            const Money salario = e.pipeline(QStringLiteral("plUsuarios"))->value(QStringLiteral("SALARIO")).value<Money>();
            // Since salary is id × 1.234,5678, ids up to 16 get "normal" and ids from 17 on get
            // "alta".
            e.value = salario >= Money::fromInt(20000) ? QStringLiteral("alta") : QStringLiteral("normal");
        });
        handlers.add(QStringLiteral("fldAcaoGetText"), [](report::ReportEvent &e) { e.text = e.text.toUpper(); });
    }
};

// Every text of a page, in print order.
inline QStringList pageTexts(const report::Page &page)
{
    QStringList out;
    // Items of any other kind are skipped.
    for (const report::PageItem &it : page.items)
        if (it.kind == report::PageItem::Kind::Text)
            out << it.text;
    return out;
}

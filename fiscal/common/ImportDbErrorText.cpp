#include "fiscal/common/ImportDbErrorText.h"

#include "framework/db/ConflictRetry.h"
#include "framework/db/DbError.h"

#include <QHash>
#include <QRegularExpression>

namespace {

// The tables an import writes, as the user knows them.
QString tableText(const QString &table)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("LANCAMENTO_ENTRADA"), QStringLiteral("documento de entrada")},
        {QStringLiteral("LANCAMENTO_SAIDA"), QStringLiteral("documento de saída")},
        {QStringLiteral("LANCAMENTO_SERVICO"), QStringLiteral("documento de serviço prestado")},
        {QStringLiteral("LANCAMENTO_SERVICO_ENT"), QStringLiteral("documento de serviço tomado")},
        {QStringLiteral("ITEM_LANCAMENTO_ENTRADA"), QStringLiteral("item de documento de entrada")},
        {QStringLiteral("ITEM_LANCAMENTO_SAIDA"), QStringLiteral("item de documento de saída")},
        {QStringLiteral("ITEM_LANCAMENTO_SERVICO"), QStringLiteral("item de serviço prestado")},
        {QStringLiteral("ITEM_LANCAMENTO_SERVICO_ENT"), QStringLiteral("item de serviço tomado")},
        {QStringLiteral("REPRESENTANTE"), QStringLiteral("pessoa")},
        {QStringLiteral("MUNICIPIO"), QStringLiteral("município")},
        {QStringLiteral("ECF"), QStringLiteral("equipamento fiscal")},
        {QStringLiteral("SALDO_FILIAL"), QStringLiteral("saldo do estabelecimento")},
    };
    return names.value(table.toUpper(), QStringLiteral("registro"));
}

// The columns a missing reference names, as the registers call them.
QString columnText(const QString &column)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("ID_CODIGO_FISCAL"), QStringLiteral("Código Fiscal")},
        {QStringLiteral("ID_IMPOSTO"), QStringLiteral("Imposto")},
        {QStringLiteral("ID_REPRESENTANTE"), QStringLiteral("Pessoa")},
        {QStringLiteral("ID_MUNICIPIO"), QStringLiteral("Município")},
        {QStringLiteral("ID_UF"), QStringLiteral("UF")},
        {QStringLiteral("ID_EMPRESA"), QStringLiteral("Empresa")},
        {QStringLiteral("ID_FILIAL"), QStringLiteral("Estabelecimento")},
        {QStringLiteral("ID_ECF"), QStringLiteral("Equipamento fiscal")},
        {QStringLiteral("ID_CUSTO"), QStringLiteral("Centro de custo")},
        {QStringLiteral("ID_REGIME"), QStringLiteral("Regime tributário")},
        // The documents' own columns, with the captions of the entry screens.
        {QStringLiteral("LA_ESPECIE"), QStringLiteral("Espécie")},
        {QStringLiteral("LA_SERIE"), QStringLiteral("Série")},
        {QStringLiteral("LA_NOTA_FISCAL"), QStringLiteral("Nota Fiscal")},
        {QStringLiteral("LA_NOTA_FISCAL_INICIAL"), QStringLiteral("Número Inicial")},
        {QStringLiteral("LA_NOTA_FISCAL_FINAL"), QStringLiteral("Número Final")},
        {QStringLiteral("LA_EMISSAO"), QStringLiteral("Emissão")},
        {QStringLiteral("LA_ENTRADA"), QStringLiteral("Entrada")},
        {QStringLiteral("LA_SAIDA"), QStringLiteral("Data Saída")},
        {QStringLiteral("LA_SITUACAO"), QStringLiteral("Situação")},
        {QStringLiteral("LA_VALOR_CONTABIL"), QStringLiteral("Valor Contábil")},
        {QStringLiteral("IT_ALIQUOTA"), QStringLiteral("Alíquota")},
        {QStringLiteral("IT_VALOR_BASE"), QStringLiteral("Base de Cálculo")},
        {QStringLiteral("IT_VALOR_IMPOSTO"), QStringLiteral("Valor do Imposto")},
        {QStringLiteral("RE_RAZAO_SOCIAL"), QStringLiteral("Razão Social")},
        {QStringLiteral("MU_DESCRICAO"), QStringLiteral("Município")},
    };
    return names.value(column.toUpper(), column);
}

QString capture(const QString &text, const char *pattern, int group = 1)
{
    const QRegularExpressionMatch m = QRegularExpression(QString::fromLatin1(pattern)).match(text);
    return m.hasMatch() ? m.captured(group) : QString();
}

} // namespace

QString ImportDbErrorText(const db::DbError &e)
{
    if (e.isRetryable())
        return db::MonthBusyMessage();
    const QString text = e.message();
    using Kind = db::DbError::Kind;
    if (e.kind() == Kind::Usage || e.kind() == Kind::Conversion || e.kind() == Kind::DatabaseMissing
        || e.kind() == Kind::LoginFailed || e.kind() == Kind::DatabaseInUse)
        return text.section(QStringLiteral("; "), 0, 0);   // our own sentence comes first
    if (e.isUserException()) {
        // "exception 7; E_FISCAL; Imposto [999] não cadastrado !; At procedure ..."
        // The engine writes each further line of its status with a leading "-".
        QStringList parts = text.split(QStringLiteral("; "));
        for (QString &p : parts) {
            p = p.trimmed();
            if (p.startsWith(u'-'))
                p.remove(0, 1);
        }
        for (int i = 0; i + 1 < parts.size(); ++i)
            if (parts[i].startsWith(QLatin1String("E_")))
                return parts[i + 1].trimmed();
        return QStringLiteral("o banco de dados recusou a gravação");
    }
    const QString table = capture(text, R"re(on (?:view or )?table "?([A-Z0-9_$]+)"?)re");
    if (text.contains(QLatin1String("UNIQUE KEY"), Qt::CaseInsensitive) || text.contains(QLatin1String("duplicate value")))
        return table.startsWith(QLatin1String("LANCAMENTO"))
                   ? QStringLiteral("documento já importado")
                   : QStringLiteral("%1 já existe").arg(tableText(table));
    if (text.contains(QLatin1String("FOREIGN KEY"), Qt::CaseInsensitive)) {
        const QString column = capture(text, R"re(key value is \("([A-Z0-9_$]+)" = '?([^')]*)'?)re");
        const QString value = capture(text, R"re(key value is \("([A-Z0-9_$]+)" = '?([^')]*)'?)re", 2);
        if (text.contains(QLatin1String("reference target does not exist")) && !column.isEmpty())
            return QStringLiteral("%1 [%2] não cadastrado").arg(columnText(column), value);
        return QStringLiteral("%1 ainda é usado por outros lançamentos").arg(tableText(table));
    }
    if (text.contains(QLatin1String("CHECK constraint"), Qt::CaseInsensitive))
        return QStringLiteral("valor não permitido em %1").arg(tableText(table));
    const QString column = capture(text, R"re(validation error for column "?([A-Z0-9_$]+)"?\."?([A-Z0-9_$]+)"?)re", 2);
    if (!column.isEmpty())
        return QStringLiteral("campo %1 em branco ou inválido").arg(columnText(column));
    if (text.contains(QLatin1String("string right truncation")) || text.contains(QLatin1String("numeric overflow")))
        return QStringLiteral("valor maior do que o campo comporta");
    return QStringLiteral("o banco de dados recusou a gravação (código %1)").arg(e.sqlCode());
}

#include "fiscal/entry/DocumentPoster.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"

#include <QDateTime>

namespace entry {

Money LineAccountingValue(const PostingLine &l)
{
    Money v;
    // The ICMS of a line is its own ICMS or, on a substitution line, the tax retained.
    if (l.icms + l.subst > Money() || l.ipi > Money()) {
        // A line of ICMS and IPI at once counts its base and tax once.
        if (TaxFlags::Counts(l.flags.base))
            v += l.base;
        if (TaxFlags::Counts(l.flags.imposto))
            v += l.valorImposto;
    }
    if (l.isentas > Money() && TaxFlags::Counts(l.flags.isentas))
        v += l.isentas;
    if (l.outras > Money() && TaxFlags::Counts(l.flags.outras))
        v += l.outras;
    return v;
}

namespace {
const char *const kHeader[2] = {"lancamento_entrada", "lancamento_saida"};
const char *const kLines[2] = {"item_lancamento_entrada", "item_lancamento_saida"};
const char *const kNumber[2] = {"la_nota_fiscal", "la_nota_fiscal_inicial"};
const char *const kDate[2] = {"la_entrada", "la_saida"};
int idx(PostingMovement m) { return m == PostingMovement::Entry ? 0 : 1; }
} // namespace

int FirstInt(db::Statement &q)
{
    int id = 0;
    q.open();
    if (q.next())
        id = q.value(0).toInt32();
    q.close();
    return id;
}

struct DocumentPoster::Statements
{
    std::unique_ptr<db::Statement> find[2], totals[2], mergeLine[2], config;
};

DocumentPoster::DocumentPoster(db::Connection &conn, int empresa, int filial, int usuario)
    : m_conn(conn), m_empresa(empresa), m_filial(filial), m_usuario(usuario), m_st(std::make_unique<Statements>())
{
    for (int i = 0; i < 2; ++i) {
        m_st->find[i] = std::make_unique<db::Statement>(m_conn, QStringLiteral(
            "select first 1 id_lancamento from %1 where id_empresa = :e and id_filial = :f "
            "and id_representante = :p and %2 = :n and %3 = :d order by id_lancamento")
            .arg(QLatin1String(kHeader[i]), QLatin1String(kNumber[i]), QLatin1String(kDate[i])));
        m_st->totals[i] = std::make_unique<db::Statement>(m_conn, QStringLiteral(
            "update %1 set la_tot_icms = coalesce(la_tot_icms, 0) + :icms, "
            "la_tot_subst = coalesce(la_tot_subst, 0) + :subst, la_tot_ipi = coalesce(la_tot_ipi, 0) + :ipi, "
            "la_tot_outro = coalesce(la_tot_outro, 0) + :outro, "
            "la_valor_contabil = coalesce(la_valor_contabil, 0) + :contabil, id_usuario = :u, "
            "dt_update = current_timestamp where id_empresa = :e and id_filial = :f and id_lancamento = :l")
            .arg(QLatin1String(kHeader[i])));
        m_st->mergeLine[i] = std::make_unique<db::Statement>(m_conn, QStringLiteral(
            "update %1 set it_valor_base = coalesce(it_valor_base, 0) + :b, "
            "it_valor_imposto = coalesce(it_valor_imposto, 0) + :i, "
            "it_valor_isentas = coalesce(it_valor_isentas, 0) + :s, "
            "it_valor_outras = coalesce(it_valor_outras, 0) + :o, "
            "it_valor_contabil = coalesce(it_valor_contabil, 0) + :c "
            "where id_empresa = :e and id_filial = :f and id_lancamento = :l and id_imposto = :t "
            "and id_codigo_fiscal = :cf and it_aliquota = :a")
            .arg(QLatin1String(kLines[i])));
    }
    m_st->config = std::make_unique<db::Statement>(m_conn, QStringLiteral(
        "select first 1 id_configuracao_contabil from configuracao_codigo_fiscal "
        "where id_empresa = :e and id_codigo_fiscal = :c order by id_configuracao_contabil"));
}

DocumentPoster::~DocumentPoster() = default;

int DocumentPoster::FindDocument(PostingMovement movement, int pessoa, qint64 numero, const QDate &data)
{
    db::Statement &q = *m_st->find[idx(movement)];
    q.bind(QStringLiteral("e"), m_empresa);
    q.bind(QStringLiteral("f"), m_filial);
    q.bind(QStringLiteral("p"), pessoa);
    q.bind(QStringLiteral("n"), numero);
    q.bind(QStringLiteral("d"), data);
    return FirstInt(q);
}

int DocumentPoster::AccountingConfiguration(const QString &cfop)
{
    db::Statement &q = *m_st->config;
    q.bind(QStringLiteral("e"), m_empresa);
    q.bind(QStringLiteral("c"), cfop);
    return FirstInt(q);
}

PostResult DocumentPoster::Post(const PostingLine &l)
{
    const int m = idx(l.movement);
    const Money contabil = LineAccountingValue(l);
    int documento = FindDocument(l.movement, l.pessoa, l.numero, l.data);
    PostResult result = PostResult::AddedToDocument;
    if (documento != 0 && !m_created[m].contains(documento))
        return PostResult::AlreadyBooked;

    const QDateTime now = QDateTime::currentDateTime();
    if (documento == 0) {
        QHash<QString, db::Value> in{
            {"PID_EMPRESA", m_empresa}, {"PID_FILIAL", m_filial}, {"PID_LANCAMENTO", 0},
            {"PLA_ESPECIE", l.especie}, {"PLA_SERIE", l.serie}, {"PID_REPRESENTANTE", l.pessoa},
            {"PLA_VALOR_CONTABIL", contabil}, {"PLA_TIPO", l.aPrazo ? "1" : "0"}, {"PLA_FILIAL", 0},
            {"PID_USUARIO", m_usuario}, {"PDT_UPDATE", now}, {"PLA_TOT_ICMS", l.icms},
            {"PLA_TOT_SUBST", l.subst}, {"PLA_TOT_IPI", l.ipi},
            // The first line's other amount belongs to the total as every later line's does.
            {"PLA_TOT_OUTRO", l.outras}, {"PLA_IMPORTACAO", "S"}, {"PID_REMETENTE_DESTINATARIO", 0},
            {"PLA_SERIE_CARGA", QString()}, {"PLA_NOTA_CARGA", 0}, {"PLA_VALOR_CARGA", Money()}};
        if (l.movement == PostingMovement::Entry) {
            in.insert("PLA_NOTA_FISCAL", l.numero);
            in.insert("PLA_EMISSAO", l.data);
            in.insert("PLA_ENTRADA", l.data);
            in.insert("PLA_DATA_EMISSAO_CARGA", db::Value());
            in.insert("PLA_MODELO_CARGA", QString());
            documento = db::callProcedure(m_conn, "SP_INSERT_LANCAMENTO_ENTRADA", in).value("RID_LANCAMENTO").toInt32();
        } else {
            in.insert("PLA_NOTA_FISCAL_INICIAL", l.numero);
            in.insert("PLA_NOTA_FISCAL_FINAL", l.numero);
            in.insert("PID_FORNECEDOR", 0);
            in.insert("PID_CENTRO_CUSTO", l.centroCusto);
            in.insert("PLA_SAIDA", l.data);
            in.insert("PID_ECF", db::Value());
            in.insert("PLA_DATA_EMISSAO_CARGA", db::Value());
            documento = db::callProcedure(m_conn, "SP_INSERT_LANCAMENTO_SAIDA", in).value("RID_LANCAMENTO").toInt32();
        }
        m_created[m].insert(documento);
        result = PostResult::Created;
    } else {
        db::Statement &u = *m_st->totals[m];
        u.bind(QStringLiteral("icms"), l.icms);
        u.bind(QStringLiteral("subst"), l.subst);
        u.bind(QStringLiteral("ipi"), l.ipi);
        u.bind(QStringLiteral("outro"), l.outras);
        u.bind(QStringLiteral("contabil"), contabil);
        u.bind(QStringLiteral("u"), m_usuario);
        u.bind(QStringLiteral("e"), m_empresa);
        u.bind(QStringLiteral("f"), m_filial);
        u.bind(QStringLiteral("l"), documento);
        u.execute();
    }

    db::Statement &merge = *m_st->mergeLine[m];
    merge.bind(QStringLiteral("b"), l.base);
    merge.bind(QStringLiteral("i"), l.valorImposto);
    merge.bind(QStringLiteral("s"), l.isentas);
    merge.bind(QStringLiteral("o"), l.outras);
    merge.bind(QStringLiteral("c"), contabil);
    merge.bind(QStringLiteral("e"), m_empresa);
    merge.bind(QStringLiteral("f"), m_filial);
    merge.bind(QStringLiteral("l"), documento);
    merge.bind(QStringLiteral("t"), l.imposto);
    merge.bind(QStringLiteral("cf"), l.cfop);
    merge.bind(QStringLiteral("a"), l.aliquota);
    merge.execute();
    if (merge.rowsAffected() == 0) {
        QHash<QString, db::Value> in{
            {"PID_EMPRESA", m_empresa}, {"PID_FILIAL", m_filial}, {"PID_LANCAMENTO", documento},
            {"PID_CODIGO_FISCAL", l.cfop}, {"PID_IMPOSTO", l.imposto}, {"PIT_VALOR_BASE", l.base},
            {"PIT_ALIQUOTA", l.aliquota}, {"PIT_VALOR_IMPOSTO", l.valorImposto}, {"PIT_VALOR_ISENTAS", l.isentas},
            {"PIT_VALOR_OUTRAS", l.outras}, {"PIT_OBSERVACAO", QString()}, {"PIT_TVA", Money()},
            {"PIT_VALOR_ICMS", l.icms + l.subst}, {"PID_DETALHE_FISCAL", 0},
            {"PID_CONFIGURACAO_CONTABIL", AccountingConfiguration(l.cfop)}, {"PID_CUSTO", l.centroCusto},
            {"PIT_VALOR_CONTABIL", contabil}};
        if (l.movement == PostingMovement::Entry) {
            db::callProcedure(m_conn, "SP_INSERT_ITEM_ENTRADA", in);
        } else {
            in.insert("PIT_SUB_COFINS", "N");
            in.insert("PIT_SUB_PIS", "N");
            in.insert("PIT_SUB_IPI", "S");
            db::callProcedure(m_conn, "SP_INSERT_ITEM_SAIDA", in);
        }
    }
    m_months.insert(QDate(l.data.year(), l.data.month(), 1));
    m_lastDocument = documento;
    return result;
}

void DocumentPoster::ResetTouchedMonths(TsysDataModules_Fiscal &fiscal)
{
    QList<QDate> months(m_months.begin(), m_months.end());
    std::sort(months.begin(), months.end());
    // The earliest month reopens the later ones of its year; each year's first month is enough,
    // but every month is set so that a month of a later year is reopened as well.
    for (const QDate &month : months)
        fiscal.Set_SituacaoApuracao(m_empresa, m_filial, month, u'0');
    m_months.clear();
}

} // namespace entry

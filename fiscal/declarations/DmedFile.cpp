#include "fiscal/declarations/DmedFile.h"

#include "fiscal/core/datamodule/FiscalTaxIds.h"
#include "framework/db/DbError.h"
#include "framework/db/Statement.h"
#include "framework/routines/Errors.h"
#include "framework/routines/TextRoutines.h"

#include <QHash>
#include <QMap>
#include <QVector>

using delimited::DelimitedLayout;
using delimited::Kind;
using fixedwidth::FixedWidthError;
using fixedwidth::Record;

namespace dmed {

namespace {

const QHash<QString, const DelimitedLayout *> &layouts()
{
    static const DelimitedLayout identificador(QStringLiteral("Dmed"), {
        {"ANO_LAYOUT", Kind::Digits, 4, 4},
        {"ANO_MOVIMENTO", Kind::Digits, 4, 4},
        {"RETIFICADORA", Kind::Text, 1},
        {"RECIBO", Kind::Text, 12},
        {"CODIGO_LAYOUT", Kind::Text, 6},
    });
    static const DelimitedLayout responsavel(QStringLiteral("RESPO"), {
        {"CPF", Kind::Digits, 11, 11},
        {"NOME", Kind::Text},
        {"DDD", Kind::Digits, 2, 2},
        {"TELEFONE", Kind::Digits, 8, 8},
        {"RAMAL", Kind::Digits},
        {"FAX", Kind::Digits, 8},
        {"EMAIL", Kind::Text},
    });
    static const DelimitedLayout decpj(QStringLiteral("DECPJ"), {
        {"CNPJ", Kind::Digits, 14, 14},
        {"NOME", Kind::Text},
        {"TIPO_DECLARANTE", Kind::Digits, 1},
        {"REGISTRO_PLANO", Kind::Text, 6},
        {"REGISTRO_ESTABELECIMENTO", Kind::Text, 7},
        {"CPF_RESPONSAVEL", Kind::Digits, 11},
        {"SITUACAO_ESPECIAL", Kind::Text, 1},
        {"DATA_EVENTO", Kind::Date},
    });
    static const DelimitedLayout oppas(QStringLiteral("OPPAS"), {});
    static const DelimitedLayout top(QStringLiteral("TOP"), {
        {"CPF", Kind::Digits, 11},
        {"NOME", Kind::Text, 60},
        {"VALOR", Kind::Amount, 9},
    });
    static const DelimitedLayout dtop(QStringLiteral("DTOP"), {
        {"CPF", Kind::Digits, 11},
        {"DATA_NASCIMENTO", Kind::Date},
        {"NOME", Kind::Text, 60},
        {"RELACAO", Kind::Text},
    });
    static const DelimitedLayout pss(QStringLiteral("PSS"), {});
    static const DelimitedLayout rppss(QStringLiteral("RPPSS"), {
        {"CPF", Kind::Digits, 11},
        {"NOME", Kind::Text, 60},
        {"VALOR", Kind::Amount, 9},
    });
    // Kept with the others for the layout's sake; the declaration writes none.
    static const DelimitedLayout brppss(QStringLiteral("BRPPSS"), {
        {"CPF", Kind::Digits, 11},
        {"DATA_NASCIMENTO", Kind::Date},
        {"NOME", Kind::Text, 60},
        {"VALOR", Kind::Amount, 9},
    });
    static const DelimitedLayout fim(QStringLiteral("FIMDmed"), {});
    static const QHash<QString, const DelimitedLayout *> all = [] {
        QHash<QString, const DelimitedLayout *> h;
        for (const DelimitedLayout *l : {&identificador, &responsavel, &decpj, &oppas, &top, &dtop, &pss, &rppss,
                                         &brppss, &fim})
            h.insert(l->tag(), l);
        return h;
    }();
    return all;
}

// The layout code the declaration program expects for each layout year.
const QMap<QString, QString> &layoutCodes()
{
    static const QMap<QString, QString> codes = {
        {QStringLiteral("2012"), QStringLiteral("R2609P")}, {QStringLiteral("2014"), QStringLiteral("D2013L")},
        {QStringLiteral("2015"), QStringLiteral("S8859L")}, {QStringLiteral("2016"), QStringLiteral("L9368Z")},
        {QStringLiteral("2017"), QStringLiteral("P8915U")}};
    return codes;
}

} // namespace

const DelimitedLayout &Layout(const QString &tag)
{
    const DelimitedLayout *l = layouts().value(tag);
    if (!l)
        throw SysError(QStringLiteral("Registro de Dmed desconhecido: %1").arg(tag));
    return *l;
}

QString LayoutCode(const QString &year)
{
    return layoutCodes().value(year.trimmed());
}

QStringList Years(int workingYear)
{
    QStringList years;
    for (int y = 2010; y <= qMax(2019, workingYear); ++y)
        years << QString::number(y);
    return years;
}

QPair<QString, QString> Phone(const QString &telefone)
{
    const QString digits = OnlyDigits(telefone);
    if (digits.size() > 8)
        return {digits.left(2), digits.right(8)};
    return {QString(), digits};
}

} // namespace dmed

namespace {

struct Payer
{
    int pessoa = 0;
    QString cpf, nome;
    Money total;
};

QString who(const Payer &p)
{
    return QStringLiteral("Representante n. [ %1 ] %2").arg(p.pessoa).arg(p.nome.trimmed());
}

} // namespace

DmedFile::DmedFile(db::Connection &conn) : m_conn(conn)
{
}

DmedFile::Result DmedFile::Write(const DmedOptions &o)
{
    Lines = 0;
    const QDate from(o.anoMovimento, 1, 1);
    const QDate to(o.anoMovimento, 12, 31);

    // Per payer with a CPF, what it paid for the year's services of the ISS tax. A holder counts
    // once whatever the number of its dependants.
    auto payers = [&](bool withDependants) {
        db::Statement q(m_conn, QStringLiteral(
            "select r.re_cpf, r.re_razao_social, r.id_representante, sum(i.it_valor_contabil) "
            "from lancamento_servico l "
            "join item_lancamento_servico i on i.id_empresa = l.id_empresa and i.id_filial = l.id_filial "
            " and i.id_lancamento = l.id_lancamento "
            "join representante r on r.id_empresa = l.id_empresa and r.id_representante = l.id_representante "
            "where l.id_empresa = :id_empresa and l.id_filial = :id_filial "
            "and l.la_saida between :data_ini and :data_fim and i.id_imposto = :id_imposto "
            "and r.re_cpf is not null and trim(r.re_cpf) <> '' %1"
            "group by r.re_cpf, r.re_razao_social, r.id_representante "
            "order by r.re_cpf, r.re_razao_social, r.id_representante")
            .arg(withDependants ? QStringLiteral("and exists (select 1 from dependente d where d.id_empresa = r.id_empresa "
                                                 "and d.id_representante = r.id_representante) ")
                                : QString()));
        q.bind(QStringLiteral("id_empresa"), o.empresa);
        q.bind(QStringLiteral("id_filial"), o.filial);
        q.bind(QStringLiteral("data_ini"), from);
        q.bind(QStringLiteral("data_fim"), to);
        q.bind(QStringLiteral("id_imposto"), fiscal::ImpostoIss);
        QVector<Payer> out;
        for (q.open(); q.next();)
            out.append({int(q.value(2).toInt()), q.value(0).toString(), q.value(1).toString(),
                        q.value(3).isNull() ? Money() : q.value(3).toMoney()});
        return out;
    };
    const QVector<Payer> all = payers(false);
    if (all.isEmpty())
        return Result::NoPayers;
    const QVector<Payer> holders = payers(true);

    try {
        const QString code = dmed::LayoutCode(o.anoLayout);
        if (code.isEmpty())
            throw SysError(QStringLiteral("Leiaute da Dmed não encontrado para o ano [ %1 ]").arg(o.anoLayout.trimmed()));
        if (OnlyDigits(o.contadorCpf).isEmpty())
            throw SysError(QStringLiteral("Dmed sem contador !"));

        db::Statement branch(m_conn, QStringLiteral("select rfl_cgc, rem_nomerazao from sp_locate_filial_dados(:id_empresa, :pexercicio)"));
        branch.bind(QStringLiteral("id_empresa"), o.empresa);
        branch.bind(QStringLiteral("pexercicio"), from);
        QString cnpj, razao;
        branch.open();
        if (branch.next()) {
            cnpj = branch.value(0).toString();
            razao = branch.value(1).toString();
        }
        branch.close();

        fixedwidth::FileWriter out(o.fileName);
        auto write = [&](const QString &tag, const Record &values) {
            out.writeLine(dmed::Layout(tag).write(values), tag);
        };
        write(QStringLiteral("Dmed"), {{"ANO_LAYOUT", o.anoLayout.trimmed()}, {"ANO_MOVIMENTO", qint64(o.anoMovimento)},
                                       {"RETIFICADORA", o.retificadora ? QStringLiteral("S") : QStringLiteral("N")},
                                       {"RECIBO", o.retificadora ? o.recibo.trimmed() : QString()},
                                       {"CODIGO_LAYOUT", code}});
        const auto phone = dmed::Phone(o.contadorTelefone);
        write(QStringLiteral("RESPO"), {{"CPF", o.contadorCpf}, {"NOME", o.contadorNome.trimmed()},
                                        {"DDD", phone.first}, {"TELEFONE", phone.second}});
        write(QStringLiteral("DECPJ"), {{"CNPJ", cnpj}, {"NOME", razao.trimmed()}, {"TIPO_DECLARANTE", o.tipoDeclarante},
                                        {"CPF_RESPONSAVEL", o.contadorCpf},
                                        {"SITUACAO_ESPECIAL", o.situacaoEspecial ? QStringLiteral("S") : QStringLiteral("N")},
                                        {"DATA_EVENTO", o.retificadora ? o.mesTrabalho : QDate()}});

        auto forPayer = [&](const Payer &p, const std::function<void()> &body) {
            try {
                body();
            } catch (const FixedWidthError &e) {
                throw SysError(who(p) + QStringLiteral(": ") + e.message());
            }
        };
        if (!holders.isEmpty()) {
            write(QStringLiteral("OPPAS"), {});
            db::Statement dependants(m_conn, QStringLiteral(
                "select de_cpf, de_data_nascimento, de_nome from dependente "
                "where id_empresa = :id_empresa and id_representante = :id_representante "
                "order by de_cpf, de_data_nascimento"));
            // Each holder's dependants follow its own TOP line: the layout gives a DTOP line to
            // the holder above it.
            for (const Payer &p : holders) {
                forPayer(p, [&] {
                    write(QStringLiteral("TOP"), {{"CPF", p.cpf}, {"NOME", p.nome.trimmed().left(60)}, {"VALOR", p.total}});
                });
                dependants.bind(QStringLiteral("id_empresa"), o.empresa);
                dependants.bind(QStringLiteral("id_representante"), p.pessoa);
                for (dependants.open(); dependants.next();) {
                    const QString nome = dependants.value(2).toString().trimmed();
                    try {
                        write(QStringLiteral("DTOP"), {{"CPF", dependants.value(0).toString()},
                                                       {"DATA_NASCIMENTO", dependants.value(1).isNull() ? QDate() : dependants.value(1).toDate()},
                                                       {"NOME", nome.left(60)}});
                    } catch (const FixedWidthError &e) {
                        throw SysError(QStringLiteral("Dependente %1 do %2: %3").arg(nome, who(p), e.message()));
                    }
                }
            }
        }
        // The RPPSS lines belong under a PSS line whatever the declarant's type.
        write(QStringLiteral("PSS"), {});
        for (const Payer &p : all)
            forPayer(p, [&] {
                write(QStringLiteral("RPPSS"), {{"CPF", p.cpf}, {"NOME", p.nome.trimmed().left(60)}, {"VALOR", p.total}});
            });
        write(QStringLiteral("FIMDmed"), {});
        out.commit();
        Lines = out.lineCount();
        return Result::Done;
    } catch (const SysError &e) {
        throw SysError(QStringLiteral("Dmed não foi gerado !\r\n") + e.message());
    } catch (const db::DbError &e) {
        throw SysError(QStringLiteral("Dmed não foi gerado !\r\n") + QString::fromUtf8(e.what()));
    }
}

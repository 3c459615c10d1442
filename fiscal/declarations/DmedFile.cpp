#include "fiscal/declarations/DmedFile.h"

#include "fiscal/common/ImportDbErrorText.h"
#include "fiscal/core/datamodule/FiscalTaxIds.h"
#include "fiscal/registers/DependentRelation.h"
#include "framework/db/DbError.h"
#include "framework/db/Statement.h"
#include "framework/routines/Errors.h"
#include "framework/routines/RegistrationChecks.h"
#include "framework/routines/TextRoutines.h"

#include <QHash>
#include <QMap>
#include <algorithm>
#include <QVector>

namespace dmed {

using delimited::DelimitedLayout;
using delimited::Kind;
using fixedwidth::FixedWidthError;
using fixedwidth::Record;

namespace {

const QHash<QString, const DelimitedLayout *> &layouts()
{
    static const DelimitedLayout identificador(QStringLiteral("Dmed"), {
        {"ANO_REFERENCIA", Kind::Digits, 4, 4},
        {"ANO_CALENDARIO", Kind::Digits, 4, 4},
        {"RETIFICADORA", Kind::Text, 1},
        {"RECIBO", Kind::Digits, 12},
        {"CODIGO_LAYOUT", Kind::Text, 6},
    });
    // The number keeps the ninth digit mobile numbers have had since the layout took it.
    static const DelimitedLayout responsavel(QStringLiteral("RESPO"), {
        {"CPF", Kind::Digits, 11, 11},
        {"NOME", Kind::Text, 60},
        {"DDD", Kind::Digits, 2, 2},
        {"TELEFONE", Kind::Digits, 9},
        {"RAMAL", Kind::Digits, 6},
        {"FAX", Kind::Digits, 9},
        {"EMAIL", Kind::Text, 50},
    });
    static const DelimitedLayout decpj(QStringLiteral("DECPJ"), {
        {"CNPJ", Kind::Digits, 14, 14},
        {"NOME", Kind::Text, 150},
        {"TIPO_DECLARANTE", Kind::Digits, 1},
        {"REGISTRO_ANS", Kind::Digits, 6},
        {"CNES", Kind::Digits, 7},
        {"CPF_RESPONSAVEL", Kind::Digits, 11},
        {"SITUACAO_ESPECIAL", Kind::Text, 1},
        {"DATA_EVENTO", Kind::Date},
        {"POSSUI_REGISTRO_ANS", Kind::Text, 1},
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
        {"RELACAO", Kind::Text, 2},
        {"VALOR", Kind::Amount, 9},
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

// The identifier of the layout structure by reference year, as the Receita's Ato Declaratório
// Executivo of each year's program gives it. The program of 2018 took "S5830B" and the later ones
// kept it (up to the program of 2026, ADE Cofis nº 27 of 15/12/2025); no identifier of the 2013
// program is known here, so that year is refused rather than guessed.
const QMap<int, QString> &layoutCodes()
{
    static const QMap<int, QString> codes = [] {
        QMap<int, QString> m = {{2011, QStringLiteral("L1101M")}, {2012, QStringLiteral("R2609P")},
                                {2014, QStringLiteral("D2013L")}, {2015, QStringLiteral("S8859L")},
                                {2016, QStringLiteral("L9368Z")}, {2017, QStringLiteral("P8915U")}};
        for (int year = 2018; year <= 2026; ++year)
            m.insert(year, QStringLiteral("S5830B"));
        return m;
    }();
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
    bool ok = false;
    const int y = year.trimmed().toInt(&ok);
    return ok ? layoutCodes().value(y) : QString();
}

LayoutChoice LayoutFor(const QString &year)
{
    bool ok = false;
    const int y = year.trimmed().toInt(&ok);
    if (!ok)
        return {};
    const QString exact = layoutCodes().value(y);
    if (!exact.isEmpty())
        return {exact, y};
    // The Receita keeps a layout for years on end: a year after the newest one known here takes
    // it, and the run says so. A year before the first known, or a gap, has none to take.
    const int newest = layoutCodes().lastKey();
    if (y > newest)
        return {layoutCodes().value(newest), newest};
    return {};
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
    QString digits = OnlyDigits(telefone);
    while (digits.startsWith(u'0'))
        digits.remove(0, 1);
    if ((digits.size() == 12 || digits.size() == 13) && digits.startsWith(QLatin1String("55")))
        digits.remove(0, 2);
    if (digits.size() == 10 || digits.size() == 11)
        return {digits.left(2), digits.mid(2)};
    return {QString(), digits};
}

QString DatabaseFailureText(const db::DbError &e)
{
    using Kind = db::DbError::Kind;
    // Our own sentences, a procedure's own refusal and another user's hold keep their words.
    if (e.isRetryable() || e.isUserException() || (e.kind() != Kind::General && e.kind() != Kind::Conversion))
        return ImportDbErrorText(e);
    // The engine's text is English and names its objects: the user is told what was being read.
    return QStringLiteral("o banco de dados não pôde ler os serviços prestados, os tomadores e os dados do "
                          "estabelecimento (erro %1 do banco de dados); avise o suporte.")
        .arg(e.sqlCode());
}

} // namespace dmed

struct DmedFile::Payer
{
    int pessoa = 0;
    QString cpf, nome;
    Money total;
};

// What the declaration says of its declarant, checked before a line is written.
struct DmedFile::Declarant
{
    QString tipo, code, ans, cnes, cnpj, razao;
    bool provider = false, operatorOfPlans = false;
    int referencia = 0;
    QPair<QString, QString> phone;
};

namespace {

QString who(int pessoa, const QString &nome)
{
    return QStringLiteral("Representante n. [ %1 ] %2").arg(pessoa).arg(nome.trimmed());
}

} // namespace

DmedFile::DmedFile(db::Connection &conn) : m_conn(conn)
{
}

// Per payer with a CPF, what it paid for the year's services of the ISS tax. A holder counts once
// whatever the number of its dependants.
QVector<DmedFile::Payer> DmedFile::payers(const DmedOptions &o, bool withDependants)
{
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
    q.bind(QStringLiteral("data_ini"), QDate(o.anoMovimento, 1, 1));
    q.bind(QStringLiteral("data_fim"), QDate(o.anoMovimento, 12, 31));
    q.bind(QStringLiteral("id_imposto"), fiscal::ImpostoIss);
    QVector<Payer> out;
    for (q.open(); q.next();)
        out.append({int(q.value(2).toInt()), q.value(0).toString(), q.value(1).toString(),
                    q.value(3).isNull() ? Money() : q.value(3).toMoney()});
    return out;
}

// The declarant's type, the layout of the reference year, the accountant, the registrations and
// the branch, each refused with its cause.
DmedFile::Declarant DmedFile::declarant(const DmedOptions &o)
{
    Declarant d;
    d.tipo = o.tipoDeclarante.trimmed();
    d.provider = d.tipo == u"1" || d.tipo == u"3";
    d.operatorOfPlans = d.tipo == u"2" || d.tipo == u"3";
    if (!d.provider && !d.operatorOfPlans)
        throw SysError(QStringLiteral("Tipo de declarante [ %1 ] inválido !").arg(d.tipo));
    const dmed::LayoutChoice layout = dmed::LayoutFor(o.anoLayout);
    d.code = layout.code;
    if (d.code.isEmpty())
        throw SysError(QStringLiteral("Leiaute da Dmed não encontrado para o ano [ %1 ]").arg(o.anoLayout.trimmed()));
    if (QString::number(layout.year) != o.anoLayout.trimmed())
        Notice = QStringLiteral("O ano-referência %1 não tem leiaute conhecido: a Dmed foi gerada no leiaute de %2 (%3), "
                                "o mais recente conhecido.")
                     .arg(o.anoLayout.trimmed()).arg(layout.year).arg(d.code);
    // The reference year is the declaration's: the calendar year before it, or (a special
    // situation, the declarant's end within the year) the same year.
    d.referencia = o.anoLayout.trimmed().toInt();
    if (o.anoMovimento > d.referencia || (o.anoMovimento == d.referencia && !o.situacaoEspecial))
        throw SysError(QStringLiteral("Ano-calendário [ %1 ] deve ser anterior ao ano-referência [ %2 ] "
                                      "(o mesmo ano só em situação especial) !")
                           .arg(o.anoMovimento)
                           .arg(d.referencia));
    if (OnlyDigits(o.contadorCpf).isEmpty())
        throw SysError(QStringLiteral("Dmed sem contador !"));
    if (!ValidaCPF(OnlyDigits(o.contadorCpf)))
        throw SysError(QStringLiteral("C.P.F. do contador [ %1 ] inválido !").arg(o.contadorCpf.trimmed()));
    d.phone = dmed::Phone(o.contadorTelefone);
    if (d.phone.first.isEmpty())
        throw SysError(QStringLiteral("Telefone do contador [ %1 ] sem DDD ou com número que não tem 8 ou 9 dígitos !")
                           .arg(o.contadorTelefone.trimmed()));
    d.ans = OnlyDigits(o.registroAns);
    if (!d.ans.isEmpty() && (d.ans.size() != 6 || !d.operatorOfPlans))
        throw SysError(QStringLiteral("Registro ANS [ %1 ] inválido: 6 dígitos, só de operadora de plano !")
                           .arg(o.registroAns.trimmed()));
    d.cnes = OnlyDigits(o.cnes);
    if (!d.cnes.isEmpty() && (d.cnes.size() != 7 || !d.provider))
        throw SysError(QStringLiteral("CNES [ %1 ] inválido: 7 dígitos, só de prestador de serviço !").arg(o.cnes.trimmed()));

    db::Statement branch(m_conn, QStringLiteral("select rfl_cgc, rem_nomerazao from sp_locate_filial_dados(:id_empresa, :pexercicio)"));
    branch.bind(QStringLiteral("id_empresa"), o.empresa);
    branch.bind(QStringLiteral("pexercicio"), QDate(o.anoMovimento, 1, 1));
    branch.open();
    if (branch.next()) {
        d.cnpj = branch.value(0).toString();
        d.razao = branch.value(1).toString();
    }
    branch.close();
    if (!ValidaCNPJ(OnlyDigits(d.cnpj)))
        throw SysError(QStringLiteral("C.N.P.J. do declarante [ %1 ] inválido !").arg(d.cnpj.trimmed()));
    return d;
}

void DmedFile::write(fixedwidth::FileWriter &out, const QString &tag, const fixedwidth::Record &values)
{
    out.writeLine(dmed::Layout(tag).write(values), tag);
}

// "Dmed", "RESPO" and "DECPJ".
void DmedFile::writeOpening(fixedwidth::FileWriter &out, const DmedOptions &o, const Declarant &d)
{
    write(out, QStringLiteral("Dmed"), {{"ANO_REFERENCIA", qint64(d.referencia)}, {"ANO_CALENDARIO", qint64(o.anoMovimento)},
                                        {"RETIFICADORA", o.retificadora ? QStringLiteral("S") : QStringLiteral("N")},
                                        {"RECIBO", o.retificadora ? o.recibo.trimmed() : QString()},
                                        {"CODIGO_LAYOUT", d.code}});
    write(out, QStringLiteral("RESPO"), {{"CPF", o.contadorCpf}, {"NOME", o.contadorNome.trimmed()},
                                         {"DDD", d.phone.first}, {"TELEFONE", d.phone.second}});
    // The event date belongs to the special situation (the declarant's end within the year).
    write(out, QStringLiteral("DECPJ"), {{"CNPJ", d.cnpj}, {"NOME", d.razao.trimmed()}, {"TIPO_DECLARANTE", d.tipo},
                                         {"REGISTRO_ANS", d.operatorOfPlans ? d.ans : QString()},
                                         {"CNES", d.provider ? d.cnes : QString()},
                                         {"CPF_RESPONSAVEL", o.contadorCpf},
                                         {"SITUACAO_ESPECIAL", o.situacaoEspecial ? QStringLiteral("S") : QStringLiteral("N")},
                                         {"DATA_EVENTO", o.situacaoEspecial ? o.dataEvento : QDate()},
                                         {"POSSUI_REGISTRO_ANS", !d.operatorOfPlans ? QString()
                                                                 : d.ans.isEmpty() ? QStringLiteral("N")
                                                                                   : QStringLiteral("S")}});
}

// One payer's line: its CPF checked, a value that does not fit named with the payer.
void DmedFile::writePayer(fixedwidth::FileWriter &out, const QString &tag, const Payer &p)
{
    if (!ValidaCPF(OnlyDigits(p.cpf)))
        throw SysError(who(p.pessoa, p.nome) + QStringLiteral(": C.P.F. [ %1 ] inválido !").arg(p.cpf.trimmed()));
    try {
        write(out, tag, {{"CPF", p.cpf}, {"NOME", p.nome.trimmed().left(60)}, {"VALOR", p.total}});
    } catch (const fixedwidth::FixedWidthError &e) {
        throw SysError(who(p.pessoa, p.nome) + QStringLiteral(": ") + e.message());
    }
}

// The operator's block: "OPPAS", then each holder's "TOP" line followed by its dependants'
// "DTOP" lines (the layout gives a DTOP line to the holder above it). What the holder paid is
// told on its own line; its dependants' lines carry their relation and no amount of their own.
void DmedFile::writeOperatorBlock(fixedwidth::FileWriter &out, const DmedOptions &o, const QVector<Payer> &holders)
{
    if (holders.isEmpty())
        return;   // without a holder there is no block
    write(out, QStringLiteral("OPPAS"), {});
    db::Statement dependants(m_conn, QStringLiteral(
        "select de_cpf, de_data_nascimento, de_nome, de_relacao from dependente "
        "where id_empresa = :id_empresa and id_representante = :id_representante "
        "order by de_cpf, de_data_nascimento"));
    for (const Payer &p : holders) {
        writePayer(out, QStringLiteral("TOP"), p);
        dependants.bind(QStringLiteral("id_empresa"), o.empresa);
        dependants.bind(QStringLiteral("id_representante"), p.pessoa);
        for (dependants.open(); dependants.next();) {
            const QString nome = dependants.value(2).toString().trimmed();
            const QString cpf = OnlyDigits(dependants.value(0).toString());
            const QString relacao = dependants.value(3).toString().trimmed();
            auto refuse = [&](const QString &why) {
                return SysError(QStringLiteral("Dependente %1 do %2: %3").arg(nome, who(p.pessoa, p.nome), why));
            };
            if (!dependents::IsRelationCode(relacao))
                throw refuse(QStringLiteral("sem relação de dependência !"));
            if (!cpf.isEmpty() && !ValidaCPF(cpf))
                throw refuse(QStringLiteral("C.P.F. [ %1 ] inválido !").arg(dependants.value(0).toString().trimmed()));
            try {
                write(out, QStringLiteral("DTOP"), {{"CPF", cpf},
                                                    {"DATA_NASCIMENTO", dependants.value(1).isNull() ? QDate() : dependants.value(1).toDate()},
                                                    {"NOME", nome.left(60)},
                                                    {"RELACAO", relacao},
                                                    {"VALOR", Money()}});
            } catch (const fixedwidth::FixedWidthError &e) {
                throw refuse(e.message());
            }
        }
    }
}

// The provider's block: "PSS" and one "RPPSS" line per patient who paid.
void DmedFile::writeProviderBlock(fixedwidth::FileWriter &out, const QVector<Payer> &patients)
{
    if (patients.isEmpty())
        return;
    write(out, QStringLiteral("PSS"), {});
    for (const Payer &p : patients)
        writePayer(out, QStringLiteral("RPPSS"), p);
}

DmedFile::Result DmedFile::Write(const DmedOptions &o)
{
    Lines = 0;
    Notice.clear();
    try {
        const QVector<Payer> all = payers(o, false);
        if (all.isEmpty())
            return Result::NoPayers;
        const Declarant d = declarant(o);
        // The operator declares every payer as a plan's holder; a declarant of both kinds, the
        // payers with dependants, who paid for a plan. Each payment is declared once: a declarant
        // of both kinds puts in the provider's block only the payers it did not declare as holders.
        const QVector<Payer> holders = !d.operatorOfPlans ? QVector<Payer>() : d.tipo == u"2" ? all : payers(o, true);
        QVector<Payer> patients;
        if (d.provider)
            for (const Payer &p : all)
                if (std::none_of(holders.begin(), holders.end(), [&](const Payer &h) { return h.pessoa == p.pessoa; }))
                    patients.append(p);

        fixedwidth::FileWriter out(o.fileName);
        writeOpening(out, o, d);
        writeOperatorBlock(out, o, holders);
        writeProviderBlock(out, patients);
        write(out, QStringLiteral("FIMDmed"), {});
        out.commit();
        Lines = out.lineCount();
        return Result::Done;
    } catch (const SysError &e) {
        throw SysError(QStringLiteral("Dmed não foi gerado !\r\n") + e.message());
    } catch (const db::DbError &e) {
        throw SysError(QStringLiteral("Dmed não foi gerado !\r\n") + dmed::DatabaseFailureText(e));
    }
}

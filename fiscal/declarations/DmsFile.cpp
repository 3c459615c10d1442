#include "fiscal/declarations/DmsFile.h"

#include "fiscal/core/datamodule/AccountingValue.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/db/Statement.h"
#include "framework/routines/Errors.h"
#include "framework/routines/TextRoutines.h"
#include "framework/routines/DisplayFormats.h"

#include <QHash>
#include <QVector>

using namespace fixedwidth;

namespace dms {

namespace {

const QHash<QString, const RecordLayout *> &layouts()
{
    static const RecordLayout in(QStringLiteral("IN"), {
        {"TIPO", 1, 2, Kind::Text},
        {"REFERENCIA", 3, 6, Kind::Date, "MMyyyy"},
        {"CNPJ", 9, 14, Kind::Digits},
        {"CGA_INSCRICAO", 23, 6, Kind::Digits},
        {"CGA_ORDEM", 29, 3, Kind::Digits},
        {"CGA_DIGITO", 32, 2, Kind::Digits},
        {"TIPO_SERVICO", 34, 2, Kind::Text},
    });
    static const RecordLayout h(QStringLiteral("H"), {
        {"TIPO", 1, 3, Kind::Text},
        {"QUANTIDADE", 4, 5, Kind::Digits},
    });
    static const RecordLayout l01(QStringLiteral("L01"), {
        {"TIPO", 1, 3, Kind::Text},
        {"LA_SAIDA", 4, 10, Kind::Date, "dd/MM/yyyy"},
        {"LA_SERIE", 14, 5, Kind::Text},               // right-aligned by the caller
        {"BRANCO1", 19, 5, Kind::Text},
        {"LA_NOTA_FISCAL_INICIAL", 24, 10, Kind::Digits},
        {"LA_TIPO_NOTA", 34, 2, Kind::Text},
        {"SITUACAO", 36, 1, Kind::Text},
        {"IT_VALOR_BASE", 37, 15, Kind::Amount},
        {"IT_ALIQUOTA", 52, 4, Kind::Amount},           // 5,00 % is "0500"
        {"IT_VALOR_IMPOSTO", 56, 15, Kind::Amount},
        {"ATIVIDADE", 71, 7, Kind::Digits},
        {"DOCUMENTO", 78, 15, Kind::Digits},
        {"MOTIVO_CANC", 93, 9, Kind::Text},
        {"BRANCO2", 102, 20, Kind::Text},
        {"ZEROS1", 122, 10, Kind::Digits},
        {"BRANCO3", 132, 2, Kind::Text},
        {"LA_NUM_OCORRENCIA", 134, 10, Kind::Text},     // right-aligned, blank when none
        {"LA_DATA_PUBLICACAO", 144, 10, Kind::Text},    // dd/mm/yyyy, blank when none
        {"IT_OBSERVACAO", 154, 100, Kind::Text},        // right-aligned, only for cancelled ones
        {"ZEROS2", 254, 42, Kind::Digits},
    });
    static const RecordLayout l02(QStringLiteral("L02"), {
        {"TIPO", 1, 3, Kind::Text},
        {"LA_SAIDA", 4, 10, Kind::Date, "dd/MM/yyyy"},
        {"LA_SERIE", 14, 5, Kind::Text},
        {"BRANCO1", 19, 5, Kind::Text},
        {"LA_NOTA_FISCAL_INICIAL", 24, 9, Kind::Digits},
        {"LA_TIPO_NOTA", 33, 2, Kind::Text},
        {"IT_VALOR_BASE", 35, 15, Kind::Amount},
        {"RETIDO", 50, 1, Kind::Text},
        {"IT_ALIQUOTA", 51, 4, Kind::Amount},
        {"IT_VALOR_IMPOSTO", 55, 15, Kind::Amount},
        {"DOCUMENTO", 70, 15, Kind::Digits},
        {"LOCAL", 85, 3, Kind::Text},
        {"LA_DATA_RETENCAO", 88, 10, Kind::Text},       // dd/mm/yyyy, blank when not withheld
    });
    static const RecordLayout l03(QStringLiteral("L03"), {
        {"TIPO", 1, 3, Kind::Text},
        {"ECF_NUMERO", 4, 14, Kind::Digits},
        {"LA_SAIDA", 18, 10, Kind::Date, "dd/MM/yyyy"},
        {"IT_OBSERVACAO", 28, 14, Kind::Digits},
        {"LA_NOTA_FISCAL_INICIAL", 42, 14, Kind::Digits},
        {"LA_NOTA_FISCAL_FINAL", 56, 14, Kind::Digits},
        {"LA_VALOR_CONTABIL", 70, 15, Kind::Amount},
        {"IT_ALIQUOTA", 85, 4, Kind::Amount},           // the rate over 10: 5,00 % is "0050"
        {"FIM", 89, 1, Kind::Text},
    });
    static const RecordLayout f(QStringLiteral("F"), {
        {"TIPO", 1, 1, Kind::Text},
        {"LINHAS", 2, 5, Kind::Digits},
    });
    static const QHash<QString, const RecordLayout *> all = {
        {in.name(), &in}, {h.name(), &h}, {l01.name(), &l01}, {l02.name(), &l02}, {l03.name(), &l03}, {f.name(), &f}};
    return all;
}

bool holdsCanc(const QString &observacao)
{
    return ContainsText(QStringLiteral("CANC"), observacao);
}

} // namespace

const RecordLayout &Layout(const QString &record)
{
    const RecordLayout *l = layouts().value(record);
    if (!l)
        throw SysError(QStringLiteral("Registro de DMS desconhecido: %1").arg(record));
    return *l;
}

QStringList ServiceTypes()
{
    return {QStringLiteral("SG - Outros Serviços Tributados pelo ISS"),
            QStringLiteral("AD - Instituições Financeiras e Adm. de Cartões de Crédito"),
            QStringLiteral("ED - Educação"),
            QStringLiteral("NP - Não Prestadores de Serviços"),
            QStringLiteral("SU - Sociedade Uni-Profissional")};
}

QString PersonDocument(int pessoa, const QString &cgc, const QString &cpf)
{
    QString doc = OnlyDigits(cgc);
    if (doc.size() <= 1)
        doc = OnlyDigits(cpf);
    if (doc.isEmpty())
        return {};
    if (doc.size() == 14)
        return QLatin1Char('0') + doc;
    if (doc.size() == 11)
        return doc.left(9) + QStringLiteral("0000") + doc.mid(9, 2);
    // Any other length would come out garbled in the layout's CPF form.
    throw SysError(QStringLiteral("Representante n. [ %1 ]: CNPJ/CPF \"%2\" deve ter 14 ou 11 dígitos !")
                       .arg(pessoa)
                       .arg(cgc.trimmed().size() > 1 ? cgc.trimmed() : cpf.trimmed()));
}

QString Situation(const ServiceLine &l, bool issFixo)
{
    if (!l.situacao.trimmed().isEmpty())
        return l.situacao.trimmed();
    if (holdsCanc(l.observacao))
        return QStringLiteral("C");
    if (l.aliquota.isZero() || l.imposto.isZero())
        return QStringLiteral("R");
    if (issFixo)
        return QStringLiteral("F");
    if (l.isentas.isZero())
        return QStringLiteral("P");
    return QStringLiteral("I");
}

QString CancellationReason(const ServiceLine &l)
{
    const QString situacao = l.situacao.trimmed();
    if (situacao.isEmpty())
        return holdsCanc(l.observacao) ? QStringLiteral("000000008") : QString();
    if (situacao.startsWith(u'C', Qt::CaseInsensitive) || situacao.startsWith(u'E', Qt::CaseInsensitive))
        return l.motivoCanc.trimmed();
    return {};
}

} // namespace dms

namespace {

// A text right-aligned in blanks; a longer one is refused like any value too wide for its field.
QString rightAligned(const QString &record, const char *field, const QString &text, int width)
{
    if (text.size() > width)
        throw FixedWidthError(FixedWidthError::Reason::TooLong, record, QString::fromLatin1(field), text);
    return QString(width - text.size(), u' ') + text;
}

QString brDate(const db::Value &v)
{
    return v.isNull() ? QString() : display::dateText(v.toDate());
}

// A branch parameter that must be made of digits, zero-filled to its width.
QString digitsParameter(const QVariant &value, const char *caption, int width)
{
    const QString text = value.toString().trimmed();
    if (!IsAllDigits(text) || text.size() > width)
        throw SysError(QStringLiteral("%1 da filial inválido: \"%2\" (até %3 dígitos)").arg(QString::fromUtf8(caption), text).arg(width));
    return ZeroPadText(text, width);
}

struct Document
{
    int id = 0;
    QDate saida;
    QString serie;
    qint64 inicial = 0, final_ = 0;
    QString tipoNota;
    QString situacao, motivoCanc;
    db::Value ocorrencia, publicacao, retencao;
    int pessoa = 0;
    int ecf = 0;
    Money contabil;
};

struct Item
{
    bool found = false;
    Money base, aliquota, imposto, isentas;
    QString observacao;
};

} // namespace

DmsFile::DmsFile(db::Connection &conn, TsysDataModules_Fiscal &fiscal) : m_conn(conn), m_fiscal(fiscal)
{
}

DmsBranch DmsFile::Branch(const DmsOptions &o)
{
    const QDate ref(o.ano, o.mes, 1);
    DmsBranch b;
    const QString cnpj = OnlyDigits(m_fiscal.Get_Filial(o.empresa, o.filial, ref, QStringLiteral("FL_CGC"), QString(), true).toString());
    if (cnpj.size() > 14)
        throw SysError(QStringLiteral("CNPJ da filial inválido: \"%1\"").arg(cnpj));
    b.cnpj = ZeroPadText(cnpj, 14);
    // Read afresh: the parameters may have been changed in another tab since the last run.
    bool force = true;
    auto par = [&](const char *name) {
        const QVariant v = m_fiscal.Get_ParametroFilial(o.empresa, o.filial, QString::fromLatin1(name), QString(), force);
        force = false;
        return v;
    };
    // The CGA parts make the file's name too: only digits may reach it.
    b.cgaInscricao = digitsParameter(par("PAR_CGA_INCRICAO"), "Inscrição CGA", 6);
    b.cgaOrdem = digitsParameter(par("PAR_CGA_ORDEM"), "Ordem CGA", 3);
    b.cgaDigito = digitsParameter(par("PAR_CGA_DIGITO"), "Dígito CGA", 2);
    const QString atividade = par("PAR_ATIVIDADE_MUNICIPAL").toString().trimmed();
    if (!IsAllDigits(atividade) || atividade.size() > 7)
        throw SysError(QStringLiteral("Código de Atividade municipal inválido: \"%1\"").arg(atividade));
    b.atividade = atividade.toLongLong();
    b.issFixo = par("PAR_ALIQ_FIXA_ISS").toString().trimmed() == QLatin1String("S");
    return b;
}

QString DmsFile::FileName(const QString &folder, const DmsBranch &b, int mes, int ano, const QString &tipo)
{
    QString dir = folder.trimmed();
    if (!dir.isEmpty() && !dir.endsWith(u'/'))
        dir += u'/';
    return dir + b.cgaInscricao + b.cgaOrdem + b.cgaDigito + u'_' + ZeroPad(mes, 2) + ZeroPad(ano, 4) + u'_' + tipo
        + QStringLiteral(".DFI");
}

namespace {

// One writing of the file: the month, the branch's data, the taxes of its services and the file,
// with one step per block of records.
struct DmsRun
{
    db::Connection &conn;
    TsysDataModules_Fiscal &fiscal;
    const DmsOptions &o;
    const DmsBranch &b;
    FileWriter &out;
    const std::function<bool()> &keepGoingHook;
    QDate first, last;
    int iss = 0, issRetido = 0;
    bool cancelled = false;

    // A provider of the declaration's own city (Salvador) is told apart by the city's codes, not
    // by the id its row happens to have: its IBGE code 2927408, or the state's code 27400 (the
    // id under which it has always been registered).
    QHash<int, bool> ownCity;
    bool isDeclarationCity(int municipio)
    {
        const auto known = ownCity.constFind(municipio);
        if (known != ownCity.constEnd())
            return *known;
        db::Statement q(conn, QStringLiteral(
            "select 1 from municipio where id_municipio = :id_municipio and (mu_codigo_ibge = 2927408 "
            "or mu_codigo_estadual = 27400 or (id_municipio = 27400 and mu_codigo_ibge is null))"));
        q.bind(QStringLiteral("id_municipio"), municipio);
        q.open();
        const bool own = q.next();
        ownCity.insert(municipio, own);
        return own;
    }

    bool keepGoing()
    {
        if (keepGoingHook && !keepGoingHook())
            cancelled = true;
        return !cancelled;
    }

    QVector<Document> readDocuments(const char *table, bool ecf, bool taken)
    {
        db::Statement q(conn, QStringLiteral(
            "select id_lancamento, la_saida, la_serie, la_nota_fiscal_inicial, la_nota_fiscal_final, la_tipo_nota, "
            "la_situacao, la_motivo_canc, la_num_ocorrencia, la_data_publicacao, id_representante, id_ecf, "
            "la_valor_contabil%1 from %2 "
            "where id_empresa = :id_empresa and id_filial = :id_filial "
            "and la_saida >= :data_inicial and la_saida <= :data_final and %3 "
            "order by la_saida, la_nota_fiscal_inicial, id_lancamento")
            .arg(taken ? QStringLiteral(", la_data_retencao") : QString(), QLatin1String(table),
                 // The species is bound: a document without one is a rendered service like any other.
                 ecf ? QStringLiteral("la_especie = :especie")
                     : QStringLiteral("(la_especie is null or la_especie <> :especie)")));
        q.bind(QStringLiteral("id_empresa"), o.empresa);
        q.bind(QStringLiteral("id_filial"), o.filial);
        q.bind(QStringLiteral("data_inicial"), first);
        q.bind(QStringLiteral("data_final"), last);
        q.bind(QStringLiteral("especie"), QStringLiteral("ECF"));
        QVector<Document> docs;
        for (q.open(); q.next();) {
            Document d;
            d.id = int(q.value(0).toInt());
            d.saida = q.value(1).toDate();
            d.serie = q.value(2).toString().trimmed();
            d.inicial = q.value(3).isNull() ? 0 : q.value(3).toInt();
            d.final_ = q.value(4).isNull() ? 0 : q.value(4).toInt();
            d.tipoNota = q.value(5).toString().trimmed();
            d.situacao = q.value(6).toString().trimmed();
            d.motivoCanc = q.value(7).toString().trimmed();
            d.ocorrencia = q.value(8);
            d.publicacao = q.value(9);
            d.pessoa = int(q.value(10).toInt());
            d.ecf = q.value(11).isNull() ? 0 : int(q.value(11).toInt());
            d.contabil = q.value(12).isNull() ? Money() : q.value(12).toMoney();
            if (taken)
                d.retencao = q.value(13);
            docs.append(d);
        }
        return docs;
    }

    Item itemOf(const char *table, const Document &d, int tax)
    {
        db::Statement q(conn, QStringLiteral(
            "select first 1 it_valor_base, it_aliquota, it_valor_imposto, it_valor_isentas, it_observacao from %1 "
            "where id_empresa = :id_empresa and id_filial = :id_filial and id_lancamento = :id_lancamento "
            "and id_imposto = :id_imposto order by it_aliquota").arg(QLatin1String(table)));
        q.bind(QStringLiteral("id_empresa"), o.empresa);
        q.bind(QStringLiteral("id_filial"), o.filial);
        q.bind(QStringLiteral("id_lancamento"), d.id);
        q.bind(QStringLiteral("id_imposto"), tax);
        Item it;
        q.open();
        if (q.next()) {
            auto money = [&](int c) { return q.value(c).isNull() ? Money() : q.value(c).toMoney(); };
            it.found = true;
            it.base = money(0);
            it.aliquota = money(1);
            it.imposto = money(2);
            it.isentas = money(3);
            it.observacao = q.value(4).toString();
        }
        q.close();
        return it;
    }

    QString personDocument(const Document &d)
    {
        const QString cgc = fiscal.Get_Representante(o.empresa, d.pessoa, QStringLiteral("RE_CGC"), QString()).toString();
        const QString cpf = fiscal.Get_Representante(o.empresa, d.pessoa, QStringLiteral("RE_CPF"), QString()).toString();
        const QString doc = dms::PersonDocument(d.pessoa, cgc, cpf);
        if (doc.isEmpty())
            throw SysError(QStringLiteral("Representante n. [ %1 ] sem CNPJ/CPF !").arg(d.pessoa));
        return doc;
    }

    // A refusal names the branch and the document besides the record and the field.
    void inDocument(const Document &d, const std::function<void()> &body)
    {
        try {
            body();
        } catch (const FixedWidthError &e) {
            throw SysError(QStringLiteral("Filial %1, nota de serviço n. %2: %3").arg(o.filial).arg(d.inicial).arg(e.message()));
        }
    }

    void header(const char *tipoH, const QVector<Document> &docs)
    {
        if (!docs.isEmpty())
            out.write(dms::Layout(QStringLiteral("H")), {{"TIPO", QString::fromLatin1(tipoH)}, {"QUANTIDADE", qint64(docs.size())}});
    }

    void writeOpening(const QString &tipo)
    {
        out.write(dms::Layout(QStringLiteral("IN")),
                  {{"TIPO", QStringLiteral("IN")}, {"REFERENCIA", first}, {"CNPJ", b.cnpj},
                   {"CGA_INSCRICAO", b.cgaInscricao}, {"CGA_ORDEM", b.cgaOrdem}, {"CGA_DIGITO", b.cgaDigito},
                   {"TIPO_SERVICO", tipo}});
    }

    // Services rendered: "H01" and one "L01" per note. False when the user stopped the run.
    bool writeRendered()
    {
        const QVector<Document> rendered = readDocuments("lancamento_servico", false, false);
        header("H01", rendered);
        for (const Document &d : rendered) {
            if (!keepGoing())
                return false;
            if (iss == 0)
                throw SysError(QStringLiteral("Nota de Serviço n. %1 sem imposto tipo ISS").arg(d.inicial));
            const Item it = itemOf("item_lancamento_servico", d, iss);
            const dms::ServiceLine line{d.situacao, d.motivoCanc, it.observacao, it.aliquota, it.imposto, it.isentas};
            const QString doc = personDocument(d);
            inDocument(d, [&] {
                out.write(dms::Layout(QStringLiteral("L01")), {
                    {"TIPO", QStringLiteral("L01")},
                    {"LA_SAIDA", d.saida},
                    {"LA_SERIE", rightAligned(QStringLiteral("L01"), "LA_SERIE", d.serie, 5)},
                    {"LA_NOTA_FISCAL_INICIAL", d.inicial},
                    {"LA_TIPO_NOTA", d.tipoNota.isEmpty() ? QStringLiteral("01") : d.tipoNota},
                    {"SITUACAO", dms::Situation(line, b.issFixo)},
                    {"IT_VALOR_BASE", it.base},
                    {"IT_ALIQUOTA", it.aliquota},
                    {"IT_VALOR_IMPOSTO", it.imposto},
                    {"ATIVIDADE", b.atividade},
                    {"DOCUMENTO", doc},
                    {"MOTIVO_CANC", dms::CancellationReason(line)},
                    {"ZEROS1", qint64(0)},
                    {"LA_NUM_OCORRENCIA", d.ocorrencia.isNull() ? QString()
                         : rightAligned(QStringLiteral("L01"), "LA_NUM_OCORRENCIA", d.ocorrencia.toString(), 10)},
                    {"LA_DATA_PUBLICACAO", brDate(d.publicacao)},
                    {"IT_OBSERVACAO", ContainsText(QStringLiteral("CANC"), it.observacao)
                         ? rightAligned(QStringLiteral("L01"), "IT_OBSERVACAO", it.observacao, 100) : QString()},
                    {"ZEROS2", qint64(0)},
                });
            });
        }
        return true;
    }

    // Services taken: "H02" and one "L02" per note.
    bool writeTaken()
    {
        const QVector<Document> taken = readDocuments("lancamento_servico_ent", false, true);
        header("H02", taken);
        for (const Document &d : taken) {
            if (!keepGoing())
                return false;
            if (issRetido == 0)
                throw SysError(QStringLiteral("Nota de Serviço n. %1 sem imposto tipo ISS Retido").arg(d.inicial));
            const Item it = itemOf("item_lancamento_servico_ent", d, issRetido);
            const bool retido = d.situacao == QLatin1String("R");
            const QString doc = personDocument(d);
            const int municipio =
                fiscal.Get_Representante(o.empresa, d.pessoa, QStringLiteral("ID_MUNICIPIO"), 0).toInt();
            inDocument(d, [&] {
                out.write(dms::Layout(QStringLiteral("L02")), {
                    {"TIPO", QStringLiteral("L02")},
                    {"LA_SAIDA", d.saida},
                    {"LA_SERIE", rightAligned(QStringLiteral("L02"), "LA_SERIE", d.serie, 5)},
                    {"LA_NOTA_FISCAL_INICIAL", d.inicial},
                    {"LA_TIPO_NOTA", d.tipoNota},
                    {"IT_VALOR_BASE", it.base},
                    {"RETIDO", retido ? QStringLiteral("S") : QStringLiteral("N")},
                    {"IT_ALIQUOTA", retido ? it.aliquota : Money()},
                    {"IT_VALOR_IMPOSTO", retido ? it.imposto : Money()},
                    {"DOCUMENTO", doc},
                    {"LOCAL", isDeclarationCity(municipio) ? QStringLiteral("SSA") : QStringLiteral("OUT")},
                    {"LA_DATA_RETENCAO", retido ? brDate(d.retencao) : QString()},
                });
            });
        }
        return true;
    }

    // Services rendered through fiscal printers: "H03" and one "L03" per reduction.
    bool writePrinters()
    {
        const QVector<Document> printers = readDocuments("lancamento_servico", true, false);
        if (!printers.isEmpty() && iss == 0)
            throw SysError(QStringLiteral("Nota de Serviço n. %1 sem imposto tipo ISS").arg(printers.first().inicial));
        header("H03", printers);
        for (const Document &d : printers) {
            if (!keepGoing())
                return false;
            const Item it = itemOf("item_lancamento_servico", d, iss);
            const QString numero = OnlyDigits(
                fiscal.Get_ECF(o.empresa, o.filial, d.ecf, QStringLiteral("ECF_NUMERO"), 0).toString());
            inDocument(d, [&] {
                out.write(dms::Layout(QStringLiteral("L03")), {
                    {"TIPO", QStringLiteral("L03")},
                    {"ECF_NUMERO", numero},
                    {"LA_SAIDA", d.saida},
                    {"IT_OBSERVACAO", OnlyDigits(it.observacao)},
                    {"LA_NOTA_FISCAL_INICIAL", d.inicial},
                    {"LA_NOTA_FISCAL_FINAL", d.final_},
                    {"LA_VALOR_CONTABIL", d.contabil},
                    {"IT_ALIQUOTA", it.aliquota.div(10)},
                    {"FIM", QStringLiteral("O")},
                });
            });
        }
        return true;
    }
};

} // namespace

DmsFile::Result DmsFile::Write(const DmsOptions &o)
{
    Lines = 0;
    const DmsBranch b = Branch(o);
    const QString tipo = o.tipoServico.trimmed().left(2);
    if (tipo.size() != 2 || !tipo.at(0).isLetter() || !tipo.at(1).isLetter())
        throw SysError(QStringLiteral("Tipo do Serviço Prestado inválido: \"%1\"").arg(o.tipoServico));
    LastFileName = FileName(o.folder, b, o.mes, o.ano, tipo);
    // Checked before the file is opened, so that an earlier file stays as it was.
    if (b.atividade == 0)
        throw SysError(QStringLiteral("Não foi informado o código de Atividade!!!"));

    FileWriter out(LastFileName);
    DmsRun run{m_conn, m_fiscal, o, b, out, KeepGoing};
    run.first = QDate(o.ano, o.mes, 1);
    run.last = run.first.addMonths(1).addDays(-1);
    run.iss = m_fiscal.GetImpostoByTipo(fiscal::taxtype::Iss, *m_fiscal.tbImposto_Servico);
    run.issRetido = m_fiscal.GetImpostoByTipo(fiscal::taxtype::IssTomado, *m_fiscal.tbImposto_Servico_Tomado);

    run.writeOpening(tipo);
    if (!run.writeRendered() || !run.writeTaken() || !run.writePrinters())
        return Result::Cancelled;
    out.write(dms::Layout(QStringLiteral("F")), {{"TIPO", QStringLiteral("F")}, {"LINHAS", qint64(out.lineCount())}});
    if (!run.keepGoing())
        return Result::Cancelled;
    out.commit();
    Lines = out.lineCount();
    return Result::Done;
}

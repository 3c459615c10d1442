#include "fiscal/exchange/FiscalImport.h"
#include "framework/db/ConflictRetry.h"
#include "framework/routines/SystemErrors.h"

#include "fiscal/common/ImportDbErrorText.h"
#include "fiscal/common/ImportProblemList.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/entry/DocumentPoster.h"
#include "fiscal/entry/ImportedDocumentCheck.h"
#include "fiscal/entry/TaxLineRules.h"
#include "fiscal/entry/EcfReductionText.h"
#include "framework/db/Connection.h"
#include "framework/db/DbError.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Savepoint.h"
#include "framework/db/Statement.h"
#include "framework/routines/Cp1252.h"
#include "framework/routines/RegistrationChecks.h"
#include "framework/routines/TextRoutines.h"

#include <QDateTime>
#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <map>

using fixedwidth::Field;
using fixedwidth::Kind;
using fixedwidth::RecordLayout;

namespace importlayout {

// The reader takes every field as text (RecordLayout::readTexts) and converts what it uses, so
// the kinds below only document the columns; fillers stand for the columns nobody reads.
const RecordLayout &Header()
{
    static const RecordLayout l(QStringLiteral("cabeçalho"), {
        {"NAO_LIDO", 1, 12, Kind::Text},
        {"SISTEMA", 13, 60, Kind::Text},
        {"DATA_INICIAL", 73, 8, Kind::Date, "ddMMyyyy"},
        {"DATA_FINAL", 81, 8, Kind::Date, "ddMMyyyy"},
        {"EXPORTADOR", 89, 60, Kind::Text},
    });
    return l;
}

const RecordLayout &Branch()
{
    static const RecordLayout l(QStringLiteral("00"), {
        {"TIPO", 1, 2, Kind::Digits},
        {"EMPRESA", 3, 5, Kind::Digits},
        {"FILIAL", 8, 5, Kind::Digits},
        {"EMPRESA_NOME", 13, 60, Kind::Text},
        {"FILIAL_NOME", 73, 60, Kind::Text},
    });
    return l;
}

const RecordLayout &Participant()
{
    static const RecordLayout l(QStringLiteral("01"), {
        {"TIPO", 1, 2, Kind::Digits},
        {"FILLER1", 3, 5, Kind::Text},
        {"NOME", 8, 60, Kind::Text},
        {"CNPJ", 68, 14, Kind::Digits},
        {"IE", 82, 15, Kind::Text},
        {"ENDERECO", 97, 60, Kind::Text},
        {"NUMERO", 157, 6, Kind::Text},
        {"BAIRRO", 163, 60, Kind::Text},
        {"FILLER2", 223, 6, Kind::Text},
        {"CEP", 229, 8, Kind::Text},
        {"TELEFONE", 237, 14, Kind::Text},
        {"TIPO_PESSOA", 251, 1, Kind::Text},
        {"CONTRIBUINTE", 252, 1, Kind::Text},
        {"UF", 253, 2, Kind::Text},
        {"CODIGO", 255, 10, Kind::Digits},
        {"FILLER3", 265, 1, Kind::Text},
        {"IBGE", 266, 10, Kind::Digits},
        {"MUNICIPIO", 276, 60, Kind::Text},
    });
    return l;
}

const RecordLayout &Document()
{
    static const RecordLayout l(QStringLiteral("02-07,10"), {
        {"TIPO", 1, 2, Kind::Digits},
        {"FILLER1", 3, 5, Kind::Text},
        {"FILIAL", 8, 5, Kind::Digits},
        {"CNPJ", 13, 14, Kind::Digits},
        {"EMISSAO", 27, 8, Kind::Date, "ddMMyyyy"},
        {"ENTRADA_SAIDA", 35, 8, Kind::Date, "ddMMyyyy"},
        {"SERIE", 43, 3, Kind::Text},
        {"NOTA", 46, 6, Kind::Digits},
        {"CFOP1", 52, 1, Kind::Digits},
        {"CFOP3", 53, 3, Kind::Digits},
        {"SITUACAO", 56, 1, Kind::Text},
        {"MOVIMENTO", 57, 1, Kind::Text},
        {"BASE", 58, 14, Kind::Amount},
        {"VALOR_IMPOSTO", 72, 14, Kind::Amount},
        {"ALIQUOTA", 86, 4, Kind::Amount},
        {"ISENTAS", 90, 14, Kind::Amount},
        {"OUTRAS", 104, 14, Kind::Amount},
        {"TVA", 118, 4, Kind::Amount},
        {"ICMS_RETIDO", 122, 14, Kind::Amount},
        {"OBSERVACAO", 136, 50, Kind::Text},
        {"CODIGO", 186, 10, Kind::Digits},
        {"TIPO_DOCUMENTO", 196, 1, Kind::Text},
        {"ESPECIE", 197, 3, Kind::Text},
        {"NUMERO", 200, 10, Kind::Digits},
    });
    return l;
}

const RecordLayout &DocumentOverlay()
{
    static const RecordLayout l(QStringLiteral("02-07,10"), {
        {"FILLER1", 1, 117, Kind::Text},
        {"CUSTO", 118, 5, Kind::Digits},            // every record but "04"
        {"FILLER2", 123, 13, Kind::Text},
        {"CUSTO_04", 136, 5, Kind::Digits},         // record "04"
        {"FILLER3", 141, 10, Kind::Text},
        {"TIPO_DOCUMENTO_04", 151, 1, Kind::Text},  // record "04"
        {"FILLER4", 152, 45, Kind::Text},
        {"TIPO_NOTA", 197, 2, Kind::Text},          // record "07"
        {"SITUACAO_SERVICO", 199, 1, Kind::Text},   // record "07"
    });
    return l;
}

const RecordLayout &Cargo()
{
    static const RecordLayout l(QStringLiteral("10"), {
        {"FILLER1", 1, 196, Kind::Text},
        {"CNPJ_CARGA", 197, 14, Kind::Digits},
        {"CODIGO_CARGA", 211, 10, Kind::Digits},
        {"SERIE_CARGA", 221, 3, Kind::Text},
        {"NOTA_CARGA", 224, 10, Kind::Digits},
        {"EMISSAO_CARGA", 234, 8, Kind::Date, "ddMMyyyy"},
        {"VALOR_CARGA", 242, 14, Kind::Amount},
    });
    return l;
}

const RecordLayout &Reduction()
{
    static const RecordLayout l(QStringLiteral("08"), {
        {"TIPO", 1, 2, Kind::Digits},
        {"FILLER1", 3, 5, Kind::Text},
        {"FILIAL", 8, 5, Kind::Digits},
        {"FILLER2", 13, 14, Kind::Text},
        {"DATA", 27, 8, Kind::Date, "ddMMyyyy"},
        {"SERIE", 35, 20, Kind::Text},
        {"NUMERO_ECF", 55, 3, Kind::Digits},
        {"CUPOM_INICIAL", 58, 6, Kind::Digits},
        {"CUPOM_FINAL", 64, 6, Kind::Digits},
        {"CONTADOR_Z", 70, 6, Kind::Digits},
        {"GRANDE_TOTAL", 76, 16, Kind::Amount},
        {"NAO_USADO", 92, 14, Kind::Amount},
        {"DESCRICAO", 106, 60, Kind::Text},
    });
    return l;
}

const RecordLayout &ReductionLine()
{
    static const RecordLayout l(QStringLiteral("09"), {
        {"TIPO", 1, 2, Kind::Digits},
        {"FILLER1", 3, 5, Kind::Text},
        {"FILIAL", 8, 5, Kind::Digits},
        {"FILLER2", 13, 14, Kind::Text},
        {"DATA", 27, 8, Kind::Date, "ddMMyyyy"},
        {"SERIE", 35, 20, Kind::Text},
        {"CODIGO", 55, 4, Kind::Text},
        {"BASE", 59, 14, Kind::Amount},
        {"VALOR", 73, 14, Kind::Amount},
    });
    return l;
}

Line::Line(const RecordLayout &layout, const QString &text) : m_layout(&layout)
{
    // A short line reads its missing columns as blanks, so that a cut amount is no number
    // rather than a smaller one.
    const QString padded = text.leftJustified(layout.length(), u' ');
    m_values.reserve(layout.fields().size());
    for (const fixedwidth::Field &f : layout.fields())
        m_values.append(padded.mid(f.start - 1, f.width));
}

QString Line::raw(const char *field) const
{
    const fixedwidth::Field *f = m_layout->field(QString::fromLatin1(field));
    if (!f)
        throw SysError(QStringLiteral("Campo %1 não existe no registro %2").arg(QString::fromLatin1(field), m_layout->name()));
    return m_values.at(f - m_layout->fields().constData());
}

QString Line::operator[](const char *field) const
{
    return raw(field).trimmed();
}

} // namespace importlayout

namespace {

using importlayout::Line;

// Digits, and at least one.
bool allDigits(const QString &s)
{
    return !s.isEmpty() && IsAllDigits(s);
}

// An integer field: 0 when it does not read as one.
qint64 intOf(const QString &s)
{
    bool ok = false;
    const qint64 v = s.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

// An amount the run cannot go on without (it has no check of its own): one that is not a number
// stops the run, naming the record, the field and its columns.
Money requiredAmount(const RecordLayout &layout, const char *field, const QString &record, const QString &raw)
{
    const auto v = ImportAmount(raw);
    if (!v) {
        const Field &f = *layout.field(QString::fromLatin1(field));
        const QString columns = QStringLiteral("%1-%2").arg(f.start).arg(f.start + f.width - 1);
        throw SysError(QStringLiteral("Registro %1, campo %2 (colunas %3): valor inválido [%4]").arg(record, f.name, columns, raw));
    }
    return *v;
}

QString five(int n)
{
    return QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'));
}

} // namespace

struct ImportFile::File
{
    QFile file;
    qint64 size = 0;
};

bool ImportFile::isUtf8(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return true;
    const bool anyHigh = std::any_of(bytes.begin(), bytes.end(), [](char c) { return (unsigned char)c >= 0x80; });
    if (!anyHigh)
        return false;
    // Accented letters of a code page 1252 file are single bytes, which never form valid UTF-8
    // sequences together; a file whose high bytes all do was written in UTF-8. The decoder
    // decodes only when its result is taken, so the result is taken before its verdict is read.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = dec.decode(bytes);
    return !dec.hasError();
}

ImportFile::ImportFile(const QString &path) : m_file(std::make_unique<File>())
{
    QFile &f = m_file->file;
    f.setFileName(path);
    if (!f.open(QIODevice::ReadOnly))
        throw SysError(QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(path, FileErrorText(f)));
    m_file->size = f.size();
    if (m_file->size > MaxFileBytes)
        throw SysError(QStringLiteral("Arquivo inválido !!! O arquivo tem %1 MiB, mais que os %2 MiB aceitos: nenhum "
                                      "arquivo de importação de um mês chega perto disso.")
                           .arg(m_file->size / (1024 * 1024))
                           .arg(MaxFileBytes / (1024 * 1024)));
    // One pass in slices, stopping at the first byte that is no UTF-8: a code page 1252 file with
    // accents stops at its first accent.
    QStringDecoder dec(QStringDecoder::Utf8);
    bool anyHigh = false, bom = false, first = true;
    while (!f.atEnd()) {
        const QByteArray slice = f.read(1024 * 1024);
        if (slice.isEmpty())
            break;
        if (first && slice.startsWith("\xEF\xBB\xBF"))
            bom = true;
        first = false;
        anyHigh = anyHigh || std::any_of(slice.begin(), slice.end(), [](char c) { return (unsigned char)c >= 0x80; });
        const QString decoded = dec.decode(slice);
        if (dec.hasError())
            break;
    }
    if (bom || (anyHigh && !dec.hasError()))
        throw SysError(QStringLiteral("Arquivo inválido !!! O arquivo está em UTF-8; o arquivo de importação "
                                      "deve estar na página de código 1252 (Windows)."));
    f.seek(0);
}

ImportFile::~ImportFile() = default;

bool ImportFile::next(QString &line)
{
    QFile &f = m_file->file;
    if (f.atEnd())
        return false;
    const QByteArray bytes = f.readLine(64 * 1024);
    if (bytes.isEmpty() && f.error() != QFileDevice::NoError)
        throw SysError(QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(f.fileName(), FileErrorText(f)));
    line = cp1252::decode(bytes);
    if (line.endsWith(u'\n'))
        line.chop(1);
    if (line.endsWith(u'\r'))
        line.chop(1);
    return true;
}

qint64 ImportFile::position() const
{
    return m_file->file.pos();
}

qint64 ImportFile::size() const
{
    return m_file->size;
}

QStringList ReadImportLines(const QString &path)
{
    ImportFile file(path);
    QStringList lines;
    for (QString line; file.next(line);)
        lines.append(line);
    return lines;
}

std::optional<Money> ImportAmount(const QString &digits, int decimals)
{
    if (!allDigits(digits) || digits.size() > 18)
        return std::nullopt;
    return Money::fromScaled(digits.toLongLong(), decimals);
}

QDate ImportDate(const QString &text)
{
    if (text.size() != 8 || !allDigits(text))
        return {};
    // Eight digits: day, month and year by position (every line has two or three dates, and
    // QDate::fromString parses its form again for each).
    auto number = [&](int at, int count) {
        int n = 0;
        for (int i = at; i < at + count; ++i)
            n = n * 10 + (text[i].unicode() - u'0');
        return n;
    };
    return QDate(number(4, 4), number(2, 2), number(0, 2));   // none for a day that does not exist
}

ImportHeader ReadImportHeader(const QString &path, bool importChosen)
{
    ImportFile file(path);
    QString first;
    file.next(first);
    const Line h(importlayout::Header(), first);
    if (!importChosen || h["SISTEMA"].compare(QStringLiteral("Pelmora"), Qt::CaseInsensitive) != 0)
        throw SysError(QStringLiteral("Arquivo inválido !!!"));
    ImportHeader out;
    out.inicio = ImportDate(h["DATA_INICIAL"]);
    out.fim = ImportDate(h["DATA_FINAL"]);
    if (!out.inicio.isValid() || !out.fim.isValid())
        throw SysError(QStringLiteral("Arquivo inválido !!! Período do cabeçalho [%1 a %2] não é uma data válida.")
                           .arg(h["DATA_INICIAL"], h["DATA_FINAL"]));
    out.exportador = h["EXPORTADOR"];
    QString company;
    QSet<QString> seen;
    // Only the lines up to the first of another company are read.
    for (QString text; file.next(text);) {
        if (text.trimmed().isEmpty())
            break;
        const Line b(importlayout::Branch(), text);
        // Once a company is taken, its branches end at the first line of another company.
        if (!company.isNull() && b["EMPRESA"] != company)
            break;
        if (!text.startsWith(QStringLiteral("00")))
            continue;
        if (company.isNull())
            company = b["EMPRESA"];
        const QString filial = text.mid(7, 5);
        if (seen.contains(filial))
            continue;
        seen.insert(filial);
        out.filiais.append({int(intOf(b["EMPRESA"])), int(intOf(filial)), filial + QStringLiteral("-") + b["FILIAL_NOME"]});
        out.empresaNome = b["EMPRESA_NOME"];
    }
    return out;
}

// ------------------------------------------------------------------------- the run

struct FiscalImport::Statements
{
    db::Connection &c;
    db::ProcedureCall locateDoc, locateItem, locateItemEcf, insertEcf, insertPerson, updatePerson,
        insertMunicipio;
    db::Statement findCnpj, findCnpjCode, findCpf, personRow, muniByIbge, muniByName, ufExists, cfop, costCentre,
        config, serviceConfig, firstCostCentre, ecfBySerial, ecfByName;
    std::map<QString, std::unique_ptr<db::Statement>> updates;
    // The savepoint of each line, prepared once for the run: a line is written between a
    // savepoint and its release (or roll-back), and one name serves every line, as a line's
    // savepoint always ends before the next line's.
    db::Statement lineSavepoint, lineRelease, lineRollback;
    // The run's documents are written through the poster: goods documents book a blank series as
    // "U" (the file's series "única"), service documents keep it blank.
    entry::DocumentPoster goods, services;

    Statements(db::Connection &conn, int empresa, int usuario)
        : c(conn), locateDoc(c, QStringLiteral("SP_LOCATE_LANCAMENTO")),
          locateItem(c, QStringLiteral("SP_LOCATE_ITEM_LANCAMENTO")),
          locateItemEcf(c, QStringLiteral("SP_LOCATE_ITEM_LANCAMENTO_ECF")),
          insertEcf(c, QStringLiteral("SP_INSERT_ECF")), insertPerson(c, QStringLiteral("SP_INSERT_REPRESENTANTE")),
          updatePerson(c, QStringLiteral("SP_UPDATE_REPRESENTANTE")),
          insertMunicipio(c, QStringLiteral("SP_INSERT_MUNICIPIO")),
          // The lowest id of the person's CNPJ, found through the CNPJ's index: ordered by the id
          // itself, the engine would walk the key's index through the whole register.
          findCnpj(c, QStringLiteral("select first 1 id_representante from representante where id_empresa = :e "
                                     "and re_cgc = :n order by id_representante + 0")),
          findCnpjCode(c, QStringLiteral("select first 1 id_representante from representante where id_empresa = :e "
                                         "and re_cgc = :n and re_cnpj_id = :c order by id_representante + 0")),
          findCpf(c, QStringLiteral("select first 1 id_representante from representante where id_empresa = :e "
                                    "and re_cpf = :n order by id_representante")),
          personRow(c, QStringLiteral("select id_regime, re_complemento, re_cep, re_telefone, re_cgc, re_cpf, "
                                      "re_inscricao_estadual from representante where id_empresa = :e "
                                      "and id_representante = :p")),
          muniByIbge(c, QStringLiteral("select first 1 id_municipio from municipio where mu_codigo_ibge = :c "
                                       "order by id_municipio")),
          muniByName(c, QStringLiteral("select first 1 id_municipio from municipio where mu_descricao = :n "
                                       "order by id_municipio")),
          ufExists(c, QStringLiteral("select count(*) from uf where id_uf = :u")),
          cfop(c, QStringLiteral("select count(*) from codigo_fiscal where id_codigo_fiscal = :c")),
          costCentre(c, QStringLiteral("select count(*) from centro_custo where id_empresa = :e and id_custo = :c")),
          config(c, QStringLiteral("select first 1 id_configuracao_contabil from configuracao_codigo_fiscal "
                                   "where id_empresa = :e and id_codigo_fiscal = :c order by id_configuracao_contabil")),
          serviceConfig(c, QStringLiteral("select first 1 id_configuracao_servico from configuracao_servico "
                                          "where id_empresa = :e order by id_configuracao_servico")),
          firstCostCentre(c, QStringLiteral("select first 1 id_custo from centro_custo where id_empresa = :e "
                                            "order by id_custo")),
          ecfBySerial(c, QStringLiteral("select first 1 id_ecf from ecf where id_empresa = :e and id_filial = :f "
                                        "and ecf_serie_fabricacao = :s order by id_ecf")),
          ecfByName(c, QStringLiteral("select first 1 id_ecf from ecf where id_empresa = :e and id_filial = :f "
                                      "and ecf_descricao = :d order by id_ecf")),
          lineSavepoint(c, QStringLiteral("SAVEPOINT VT_LINHA_IMPORTADA")),
          lineRelease(c, QStringLiteral("RELEASE SAVEPOINT VT_LINHA_IMPORTADA ONLY")),
          lineRollback(c, QStringLiteral("ROLLBACK TO SAVEPOINT VT_LINHA_IMPORTADA")),
          goods(c, empresa, 0, usuario, {entry::PostingOptions::BlankSeries::Unica}),
          services(c, empresa, 0, usuario, {entry::PostingOptions::BlankSeries::Keep})
    {
    }

    // A procedure call or statement made on first use and kept for the run, by its name or text.
    template <class T>
    T &kept(std::map<QString, std::unique_ptr<T>> &made, const QString &key)
    {
        auto &p = made[key];
        if (!p)
            p = std::make_unique<T>(c, key);
        return *p;
    }
    db::Statement &update(const QString &sql) { return kept(updates, sql); }
};

// One line of records "02".."07", "10", read and converted.
struct FiscalImport::DocumentLine
{
    QString tipo;
    int filial = 0;
    QString cnpjField, cnpj;       // columns 13-26 as written, and their digits
    QString emissaoText, entradaText;
    QDate emissao, entrada;
    QString serie, notaText, nota; // "nota" is columns 200-209, the "Nota" of the messages
    QString cfop, situacao, movimento;
    QString valorImpostoText, aliquotaText, isentasText, outrasText, tvaText, retidoText, baseText;
    Money base, valorImposto, aliquota, isentas, outras, tva, retido;
    int custo = 1;
    QString observacao;
    qint64 codigo = 0;
    QString laTipo, especie;
    qint64 numero = 0;
    QString tipoNota, situacaoServico;
    QString cargaCnpj, cargaSerie, cargaEmissaoText, cargaValorText;
    qint64 cargaCodigo = 0, cargaNota = 0;
    QDate cargaEmissao;
    Money cargaValor;
    int pessoa = 0, remetente = 0;
    int imposto = 0;
    QDate booking() const { return movimento == u'E' || movimento == u'T' || movimento == u'R' ? entrada : emissao; }
};

// A reduction: its "08" line and the "09" lines after it, kept in memory until it ends.
struct FiscalImport::Reduction
{
    int lineNumber = 0;    // of the "08" line
    int filial = 0;
    bool problem = false;
    int lines = 0;
    QDate data;
    QString serie, numeroEcf, descricao;
    qint64 cupomInicial = 0, cupomFinal = 0;
    int contadorZ = 0;
    Money grandeTotal;
    struct Item { Money base, imposto, isentas, outras; };
    std::map<Money, Item> rates;   // 5.102 by rate
    Money isentas, naoTributadas, substituicao, devolucao, cancelamentos, descontos, iss;
    bool hasCanc = false, hasDesc = false, hasIss = false;
};

FiscalImport::FiscalImport(TsysDataModules_Fiscal &fiscal, ImportProblemList &problems)
    : m_fiscal(fiscal), m_problems(problems)
{
}

FiscalImport::~FiscalImport() = default;

FiscalImport::Statements &FiscalImport::st()
{
    if (!m_st)
        m_st = std::make_unique<Statements>(m_fiscal.connection());
    return *m_st;
}

void FiscalImport::AddLineProblem(const QString &key, const QString &text)
{
    m_lineProblem = true;
    m_problems.AddMessage(key, QStringLiteral("Linha %1::%2").arg(five(m_lineNumber), text), ImportProblemList::Error);
}

bool FiscalImport::CheckCpfCnpj(const QString &number, const QString &name)
{
    const QString digits = OnlyDigits(number);
    if ((digits == number && intOf(digits) <= 0) || ValidaCNPJ(number) || ValidaCPF(number.mid(3, 11)))
        return true;
    AddLineProblem(QString::number(m_lineNumber) + number,
                   QStringLiteral("CPF/CNPJ inválido [%1] %2!").arg(number.mid(3, 11), name));
    return false;
}

int FiscalImport::FindPerson(const QString &number, qint64 code)
{
    const bool cnpj = ValidaCNPJ(number);
    if (!cnpj && !ValidaCPF(number.mid(3, 11)))
        return 0;
    const QString key = number + u'|' + QString::number(cnpj ? code : 0);
    if (const auto it = m_persons.constFind(key); it != m_persons.constEnd() && it.value() > 0)
        return it.value();
    db::Statement *q = nullptr;
    if (cnpj) {
        q = code != 0 ? &st().findCnpjCode : &st().findCnpj;
        q->bind(QStringLiteral("n"), number);
        if (code != 0)
            q->bind(QStringLiteral("c"), code);
    } else {
        q = &st().findCpf;
        q->bind(QStringLiteral("n"), number.mid(3, 11));
    }
    q->bind(QStringLiteral("e"), empresa);
    const int id = entry::FirstInt(*q);
    if (id > 0)
        m_persons.insert(key, id);   // a person found exists before and after any roll-back
    return id;
}

int FiscalImport::FindOrCreateMunicipio(qint64 ibge, const QString &uf, const QString &name)
{
    if (ibge <= 0 && name.isEmpty())
        return 0;
    const QString key = ibge > 0 ? QString::number(ibge) : uf.toUpper() + u'|' + name;
    if (const int id = m_municipios.value(key))
        return id;
    int id = 0;
    if (ibge > 0) {
        st().muniByIbge.bind(QStringLiteral("c"), ibge);
        id = entry::FirstInt(st().muniByIbge);
    }
    if (id == 0) {
        st().muniByName.bind(QStringLiteral("n"), name.isEmpty() ? QStringLiteral("<<MUNICIPIO SEM DESCRICAO>>") : name);
        id = entry::FirstInt(st().muniByName);
    }
    if (id == 0) {
        // A state the register does not hold cannot have a municipality.
        const QString u = uf.toUpper();
        if (!m_ufs.contains(u)) {
            st().ufExists.bind(QStringLiteral("u"), u);
            if (u.size() != 2 || entry::FirstInt(st().ufExists) == 0)
                return 0;
            m_ufs.insert(u);
        }
        // The generator gives the key: a highest-id-plus-one would collide with another user's run.
        db::ProcedureCall &ins = st().insertMunicipio;
        ins.clear();
        ins.set(QStringLiteral("PID_MUNICIPIO"), 0);
        ins.set(QStringLiteral("PID_UF"), u);
        ins.set(QStringLiteral("PMU_DESCRICAO"), name.isEmpty() ? QStringLiteral("<<MUNICIPIO SEM DESCRICAO>>") : name);
        ins.set(QStringLiteral("PDT_UPDATE"), QDateTime::currentDateTime());
        ins.set(QStringLiteral("PID_USUARIO"), usuario);
        ins.set(QStringLiteral("PMU_CODIGO_IBGE"), ibge > 0 && ibge <= INT32_MAX ? db::Value(ibge) : db::Value());
        ins.execute();
        id = ins.output(QStringLiteral("RID_MUNICIPIO")).toInt32();
        undoLater([this, key] { m_municipios.remove(key); });
    }
    m_municipios.insert(key, id);
    return id;
}

int FiscalImport::FindOrCreateECF(int filial, const QString &number, const QString &serial, const QString &descriptionIn)
{
    QString description = descriptionIn.isEmpty() ? QStringLiteral("<Erro sistema exportador, descrição em branco!>")
                                                   : descriptionIn;
    const QString serialKey = QString::number(filial) + u'|' + serial;
    if (const int id = m_ecfs.value(serialKey))
        return id;
    st().ecfBySerial.bind(QStringLiteral("e"), empresa);
    st().ecfBySerial.bind(QStringLiteral("f"), filial);
    st().ecfBySerial.bind(QStringLiteral("s"), serial);
    if (const int id = entry::FirstInt(st().ecfBySerial)) {
        m_ecfs.insert(serialKey, id);
        return id;
    }
    auto nameTaken = [&](const QString &d) {
        if (m_ecfNames.contains(QString::number(filial) + u'|' + d))
            return true;
        st().ecfByName.bind(QStringLiteral("e"), empresa);
        st().ecfByName.bind(QStringLiteral("f"), filial);
        st().ecfByName.bind(QStringLiteral("d"), d);
        return entry::FirstInt(st().ecfByName) > 0;
    };
    if (nameTaken(description)) {
        // Another printer of the branch has the description: this one is told apart by a number
        // counted over the run.
        const int before = m_ecfRenames;
        QString renamed;
        do {
            renamed = description + QStringLiteral("_%1").arg(++m_ecfRenames);
        } while (nameTaken(renamed));
        undoLater([this, before] { m_ecfRenames = before; });
        description = renamed;
    }
    db::ProcedureCall &ins = st().insertEcf;
    ins.clear();
    ins.set(QStringLiteral("PID_EMPRESA"), empresa);
    ins.set(QStringLiteral("PID_FILIAL"), filial);
    ins.set(QStringLiteral("PID_ECF"), 0);
    ins.set(QStringLiteral("PECF_DESCRICAO"), description);
    ins.set(QStringLiteral("PECF_NUMERO"), number);
    ins.set(QStringLiteral("PECF_SERIE_FABRICACAO"), serial);
    ins.set(QStringLiteral("PID_USUARIO"), usuario);
    ins.set(QStringLiteral("PDT_UPDATE"), QDateTime::currentDateTime());
    ins.execute();
    const int id = ins.output(QStringLiteral("RID_ECF")).toInt32();
    const QString nameKey = QString::number(filial) + u'|' + description;
    m_ecfs.insert(serialKey, id);
    m_ecfNames.insert(nameKey, id);
    undoLater([this, serialKey, nameKey] {
        m_ecfs.remove(serialKey);
        m_ecfNames.remove(nameKey);
    });
    return id;
}

bool FiscalImport::cfopExists(const QString &cfop)
{
    if (const auto it = m_cfops.constFind(cfop); it != m_cfops.constEnd())
        return it.value();
    st().cfop.bind(QStringLiteral("c"), cfop);
    const bool found = entry::FirstInt(st().cfop) > 0;
    m_cfops.insert(cfop, found);
    return found;
}

bool FiscalImport::costCentreExists(int id)
{
    if (const auto it = m_costCentres.constFind(id); it != m_costCentres.constEnd())
        return it.value();
    st().costCentre.bind(QStringLiteral("e"), empresa);
    st().costCentre.bind(QStringLiteral("c"), id);
    const bool found = entry::FirstInt(st().costCentre) > 0;
    m_costCentres.insert(id, found);
    return found;
}

int FiscalImport::accountingConfiguration(const QString &cfop)
{
    if (const auto it = m_configs.constFind(cfop); it != m_configs.constEnd())
        return it.value();
    st().config.bind(QStringLiteral("e"), empresa);
    st().config.bind(QStringLiteral("c"), cfop);
    const int id = entry::FirstInt(st().config);
    m_configs.insert(cfop, id);
    return id;
}

int FiscalImport::serviceConfiguration()
{
    if (!m_serviceConfig) {
        st().serviceConfig.bind(QStringLiteral("e"), empresa);
        m_serviceConfig = entry::FirstInt(st().serviceConfig);
    }
    return *m_serviceConfig;
}

int FiscalImport::firstCostCentre()
{
    if (!m_firstCostCentre) {
        st().firstCostCentre.bind(QStringLiteral("e"), empresa);
        m_firstCostCentre = entry::FirstInt(st().firstCostCentre);
    }
    return *m_firstCostCentre;
}

bool FiscalImport::regimeTax(int taxId, bool service, entry::TaxFlags &flags)
{
    MemoryDataSet *table = service ? m_fiscal.tbImposto_Servico : m_fiscal.tbImposto_Entrada;
    if (table && entry::RegimeTaxFlags(*table, taxId, flags))
        return true;
    AddLineProblem(QString::number(taxId) + QStringLiteral("Imposto"),
                   QStringLiteral("Código do Imposto não existe para o regime tributário do estabelecimento !"));
    return false;
}

namespace {
Money flagSum(const entry::TaxFlags &f, Money base, Money imposto, Money isentas, Money outras)
{
    Money v;
    if (entry::TaxFlags::Counts(f.base))
        v += base;
    if (entry::TaxFlags::Counts(f.imposto))
        v += imposto;
    if (entry::TaxFlags::Counts(f.isentas))
        v += isentas;
    if (entry::TaxFlags::Counts(f.outras))
        v += outras;
    return v;
}
} // namespace

// ---------------------------------------------------------------- participants ("01")

void FiscalImport::ImportParticipantLine(const QString &text)
{
    if (!text.startsWith(QStringLiteral("01")))
        return;
    const Line l(importlayout::Participant(), text);
    const QString number = l["CNPJ"];
    const QString tipo = l["TIPO_PESSOA"], contribuinte = l["CONTRIBUINTE"], uf = l["UF"], ibgeText = l["IBGE"];
    if (tipo != u'0' && tipo != u'1' && tipo != u'2')
        AddLineProblem(number + tipo, QStringLiteral("Tipo Cliente/Fornecedor inválido! CNPJ/CPF:%1[Tipo:%2]").arg(number, tipo));
    if (!contribuinte.isEmpty() && contribuinte != u'N' && contribuinte != u'S')
        AddLineProblem(number + tipo, QStringLiteral("Situação Contribuíção inválida ! CNPJ/CPF:%1").arg(number));
    if (uf.isEmpty())
        AddLineProblem(number + uf, QStringLiteral("UF inválida ! CNPJ/CPF:%1").arg(number));
    if (ibgeText.isEmpty())
        AddLineProblem(number + ibgeText, QStringLiteral("Código do municipio inválido ! CNPJ/CPF:%1").arg(number));
    const QString nome = l["NOME"];
    CheckCpfCnpj(number, nome);
    if (OnlyDigits(number).isEmpty())
        throw ImportRunError(QStringLiteral("Registro 01, campo CNPJ/CPF: [%1] não é um número").arg(number));
    if (intOf(OnlyDigits(number)) == 0)
        return;

    // The register keeps fifty characters of a municipality's name; a longer one is not cut.
    if (l["MUNICIPIO"].size() > 50) {
        AddLineProblem(QString::number(m_lineNumber) + QStringLiteral("Municipio"),
                       QStringLiteral("Nome do município maior que 50 caracteres [%1] CNPJ [%2]!").arg(l["MUNICIPIO"], number));
        return;
    }
    const int municipio = FindOrCreateMunicipio(intOf(ibgeText), uf, l["MUNICIPIO"]);
    if (municipio == 0) {
        AddLineProblem(QString::number(m_lineNumber) + ibgeText,
                       QStringLiteral("UF ou Código do municipio inválido [%1] UF [%2] CNPJ [%3]!").arg(ibgeText, uf, number));
        return;
    }
    // A line already refused is taken back whole: nothing more to write for it.
    if (m_lineProblem)
        return;

    const qint64 code = intOf(l["CODIGO"]);
    // The file's complement, CEP and telephone replace the stored ones only when they hold a
    // digit other than 0: a telephone with its area code ("7133334444") or an eleven-digit mobile
    // is a telephone, however far past a 32-bit integer its digits read.
    auto fileValue = [](const QString &digits, const QString &value) -> std::optional<QString> {
        const bool any = std::any_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit() && c != u'0'; });
        return any ? std::optional<QString>(value) : std::nullopt;
    };
    const QString numeroDigits = OnlyDigits(l["NUMERO"]), cep = l["CEP"], fone = OnlyDigits(l["TELEFONE"]);
    const auto complemento = fileValue(numeroDigits, numeroDigits);
    const auto cepValue = fileValue(OnlyDigits(cep), cep);
    const auto foneValue = fileValue(fone, fone);
    const QString taxpayer = contribuinte.isEmpty() ? QStringLiteral("S") : contribuinte;
    const QDateTime now = QDateTime::currentDateTime();

    const int pessoa = FindPerson(number, code);
    m_contribuintes.remove(pessoa);   // the file may change its contributor flag
    if (pessoa > 0) {
        db::Statement &r = st().personRow;
        r.bind(QStringLiteral("e"), empresa);
        r.bind(QStringLiteral("p"), pessoa);
        r.open();
        r.next();
        // What the file does not replace is written back as stored, nulls included.
        const db::Value regime = r.value(0), compl0 = r.value(1), cep0 = r.value(2), fone0 = r.value(3),
                        cgc = r.value(4), cpf = r.value(5), ie = r.value(6);
        r.close();
        auto orStored = [](const std::optional<QString> &file, const db::Value &stored) {
            return file ? db::Value(*file) : stored;
        };
        db::ProcedureCall &u = st().updatePerson;
        u.clear();
        u.set(QStringLiteral("PID_EMPRESA"), empresa);
        u.set(QStringLiteral("PID_REPRESENTANTE"), pessoa);
        u.set(QStringLiteral("PID_MUNICIPIO"), municipio);
        u.set(QStringLiteral("PID_REGIME"), regime);
        u.set(QStringLiteral("PRE_RAZAO_SOCIAL"), nome);
        u.set(QStringLiteral("PRE_ENDERECO"), l["ENDERECO"]);
        u.set(QStringLiteral("PRE_BAIRRO"), l["BAIRRO"]);
        u.set(QStringLiteral("PRE_COMPLEMENTO"), orStored(complemento, compl0));
        u.set(QStringLiteral("PRE_CEP"), orStored(cepValue, cep0));
        u.set(QStringLiteral("PRE_TELEFONE"), orStored(foneValue, fone0));
        u.set(QStringLiteral("PRE_TIPO"), tipo);
        u.set(QStringLiteral("PRE_CGC"), cgc);
        u.set(QStringLiteral("PRE_CPF"), cpf);
        u.set(QStringLiteral("PID_USUARIO"), usuario);
        u.set(QStringLiteral("PDT_UPDATE"), now);
        u.set(QStringLiteral("PRE_CONTRIBUINTE"), taxpayer);
        u.set(QStringLiteral("PRE_INSCRICAO_ESTADUAL"), ie);
        u.execute();
        return;
    }
    const bool cnpj = ValidaCNPJ(number);
    db::ProcedureCall &ins = st().insertPerson;
    ins.clear();
    ins.set(QStringLiteral("PID_EMPRESA"), empresa);
    ins.set(QStringLiteral("PID_REPRESENTANTE"), 0);
    ins.set(QStringLiteral("PID_MUNICIPIO"), municipio);
    ins.set(QStringLiteral("PID_REGIME"), regimePadrao);
    ins.set(QStringLiteral("PRE_RAZAO_SOCIAL"), nome);
    ins.set(QStringLiteral("PRE_CGC"), cnpj ? db::Value(number) : db::Value());
    ins.set(QStringLiteral("PRE_CPF"), cnpj ? db::Value() : db::Value(number.mid(3, 11)));
    ins.set(QStringLiteral("PRE_INSCRICAO_ESTADUAL"), cnpj ? db::Value(OnlyDigits(l["IE"])) : db::Value());
    ins.set(QStringLiteral("PRE_ENDERECO"), l["ENDERECO"]);
    ins.set(QStringLiteral("PRE_BAIRRO"), l["BAIRRO"]);
    ins.set(QStringLiteral("PRE_COMPLEMENTO"), complemento.value_or(QString()));
    ins.set(QStringLiteral("PRE_CEP"), cepValue.value_or(QString()));
    ins.set(QStringLiteral("PRE_TELEFONE"), foneValue.value_or(QString()));
    ins.set(QStringLiteral("PRE_TIPO"), tipo);
    ins.set(QStringLiteral("PID_USUARIO"), usuario);
    ins.set(QStringLiteral("PDT_UPDATE"), now);
    ins.set(QStringLiteral("PRE_CONTRIBUINTE"), taxpayer);
    ins.set(QStringLiteral("PRE_CNPJ_ID"), code > 0 && code <= INT32_MAX ? db::Value(code) : db::Value());
    ins.execute();
    const int id = ins.output(QStringLiteral("RID_REPRESENTANTE")).toInt32();
    const QString key = number + u'|' + QString::number(cnpj ? code : 0);
    m_persons.insert(key, id);
    undoLater([this, key] { m_persons.remove(key); });
}

// ------------------------------------------------------ documents ("02".."07", "10")

namespace {
bool isDocumentRecord(const QString &t)
{
    return t == QLatin1String("02") || t == QLatin1String("03") || t == QLatin1String("04") || t == QLatin1String("05")
        || t == QLatin1String("06") || t == QLatin1String("10");
}
} // namespace

bool FiscalImport::ValidateDocumentLine(DocumentLine &d)
{
    const QString ln = QString::number(m_lineNumber);
    // An amount's columns must be all digits; the key names the field on this line.
    auto checkAmount = [&](const QString &text, const char *key, const QString &message) {
        if (!allDigits(text))
            AddLineProblem(ln + QLatin1String(key), message);
    };
    // The messages' end, made only for a message.
    const auto notaCnpj = [&d] { return QStringLiteral("Nota [%1], CNPJ [%2]").arg(d.nota, d.cnpj); };
    CheckCpfCnpj(d.cnpjField, QString());
    if (!d.emissao.isValid())
        AddLineProblem(ln + QStringLiteral("DataEmissao"), QStringLiteral("Data da emissão inválida! ") + notaCnpj());
    if (!d.entrada.isValid())
        AddLineProblem(ln + QStringLiteral("DataSaída"), QStringLiteral("Data da saída inválida! ") + notaCnpj());
    if (!allDigits(d.notaText))
        AddLineProblem(ln + QStringLiteral("NumeroNota"),
                       QStringLiteral("Número da nota inválido! [%1]! CNPJ [%2]").arg(d.notaText, d.cnpj));
    // The number columns hold ten digits; the document's number column a 32-bit integer.
    if (d.numero > INT32_MAX)
        AddLineProblem(ln + QStringLiteral("Numero"),
                       QStringLiteral("Número do documento maior que o permitido [%1]! ").arg(d.nota) + notaCnpj());
    // A party of zeros is the company's default client.
    d.pessoa = intOf(d.cnpj) > 0 ? FindPerson(d.cnpjField, d.codigo) : clientePadrao;
    if (d.pessoa == 0)
        AddLineProblem(QStringLiteral("PS") + d.cnpj, QStringLiteral("Cliente/Fornecedor não encontrado! ") + notaCnpj());
    if (d.tipo == QLatin1String("10")) {
        if (d.cargaCnpj.isEmpty()) {
            AddLineProblem(QStringLiteral("cnpj_ctr") + d.cargaCnpj,
                           QStringLiteral("CNPJ Destinatário/Remetente inválido! ") + notaCnpj());
        } else if (CheckCpfCnpj(d.cargaCnpj, QString())) {
            d.remetente = FindPerson(d.cargaCnpj, d.cargaCodigo);
            if (d.remetente == 0)
                AddLineProblem(QStringLiteral("D_R") + d.cargaCnpj,
                               QStringLiteral("Destinatário/Remetente não encontrado! ") + notaCnpj());
        }
        if (!d.cargaEmissao.isValid())
            AddLineProblem(ln + QStringLiteral("DataEmissaoCT"), QStringLiteral("Data da Emissão CT inválida! ") + notaCnpj());
        checkAmount(d.cargaValorText, "ValorCT", QStringLiteral("Valor Nota Fiscal Carga inválido !"));
    }
    if (d.serie.isEmpty())
        AddLineProblem(QStringLiteral("Serie") + d.cnpj, QStringLiteral("Não foi informado uma série! ") + notaCnpj());
    if (d.situacao != u'N' && d.situacao != u'C')
        AddLineProblem(QStringLiteral("L") + d.situacao,
                       QStringLiteral("Situação da nota inválida. [%1]! ").arg(d.situacao) + notaCnpj());
    if (d.movimento != u'E' && d.movimento != u'S' && d.movimento != u'T' && d.movimento != u'R')
        AddLineProblem(QStringLiteral("L") + d.movimento,
                       QStringLiteral("Tipo da movimentação inválido. [%1]! ").arg(d.movimento) + notaCnpj());
    checkAmount(d.valorImpostoText, "ValorImposto", QStringLiteral("Valor do imposto inválido !"));
    checkAmount(d.aliquotaText, "Aliquota", QStringLiteral("Valor da alíquota inválido !"));
    checkAmount(d.isentasText, "ValorIsentas", QStringLiteral("Valor de isentas inválido !"));
    checkAmount(d.outrasText, "ValorOutras", QStringLiteral("Valor de outras inválido !"));
    if (d.tipo == QLatin1String("04")) {
        checkAmount(d.tvaText, "ValidandoTVA", QStringLiteral("Valor TVA inválido !"));
        checkAmount(d.retidoText, "ICMSRetido", QStringLiteral("Valor ICMS Retido inválido !"));
    }
    if (d.movimento == u'E' && d.entrada.isValid() && (d.entrada < header.inicio || d.entrada > header.fim))
        AddLineProblem(QStringLiteral("L") + d.nota,
                       QStringLiteral("Data de Entrada/Saída fora do período de seleção. Nota [%1] !").arg(d.notaText));
    if (d.movimento == u'S' && d.emissao.isValid() && (d.emissao < header.inicio || d.emissao > header.fim))
        AddLineProblem(QStringLiteral("L") + d.nota,
                       QStringLiteral("Data de emissão fora do período de seleção. Nota [%1] !").arg(d.notaText));
    return !m_lineProblem;
}


namespace {

void readDocument(FiscalImport::DocumentLine &d, const QString &text)
{
    const Line l(importlayout::Document(), text), o(importlayout::DocumentOverlay(), text);
    d.tipo = text.left(2);
    d.filial = int(intOf(l["FILIAL"]));
    d.cnpjField = l["CNPJ"];
    d.cnpj = OnlyDigits(d.cnpjField);
    d.emissaoText = l["EMISSAO"];
    d.entradaText = l["ENTRADA_SAIDA"];
    d.emissao = ImportDate(d.emissaoText);
    d.entrada = ImportDate(d.entradaText);
    d.serie = l["SERIE"];
    d.notaText = l["NOTA"];
    // Record "10" puts its cargo's party over columns 197-210: its number is the one of columns
    // 46-51, not digits of that CNPJ.
    d.nota = d.tipo == QLatin1String("10") ? d.notaText : l["NUMERO"];
    d.numero = intOf(d.nota);
    d.cfop = l["CFOP1"] + u'.' + l["CFOP3"];
    d.situacao = l["SITUACAO"];
    d.movimento = l["MOVIMENTO"];
    // An amount as written, for its check, and its value (0 when it is no number).
    auto amount = [](const Line &line, const char *field, QString &text, Money &value) {
        text = line.raw(field);
        value = ImportAmount(text).value_or(Money());
    };
    d.baseText = l.raw("BASE");
    amount(l, "VALOR_IMPOSTO", d.valorImpostoText, d.valorImposto);
    amount(l, "ALIQUOTA", d.aliquotaText, d.aliquota);
    amount(l, "ISENTAS", d.isentasText, d.isentas);
    amount(l, "OUTRAS", d.outrasText, d.outras);
    const bool r04 = d.tipo == QLatin1String("04");
    if (r04) {
        amount(l, "TVA", d.tvaText, d.tva);
        amount(l, "ICMS_RETIDO", d.retidoText, d.retido);
    }
    d.custo = int(intOf(r04 ? o["CUSTO_04"] : o["CUSTO"]));
    if (d.custo == 0)
        d.custo = 1;
    const QStringList withNote{QStringLiteral("02"), QStringLiteral("05"), QStringLiteral("06"), QStringLiteral("07"),
                               QStringLiteral("10")};
    if (withNote.contains(d.tipo))
        d.observacao = l["OBSERVACAO"];
    d.codigo = intOf(l["CODIGO"]);
    d.laTipo = r04 ? o["TIPO_DOCUMENTO_04"] : l["TIPO_DOCUMENTO"];
    if (d.laTipo.isEmpty())
        d.laTipo = QStringLiteral("0");
    // Columns 197-199 hold the species of a goods document, and the service note's kind and
    // situation on record "07" ("01N"): a service document is a services note.
    d.especie = d.tipo == QLatin1String("10")   ? QStringLiteral("CTR")
              : d.tipo == QLatin1String("07") ? QStringLiteral("NFS")
                                              : l["ESPECIE"];
    d.tipoNota = o["TIPO_NOTA"];
    d.situacaoServico = o["SITUACAO_SERVICO"];
    if (d.tipo == QLatin1String("10")) {
        const Line c(importlayout::Cargo(), text);
        d.cargaCnpj = c["CNPJ_CARGA"];
        d.cargaCodigo = intOf(c["CODIGO_CARGA"]);
        d.cargaSerie = c["SERIE_CARGA"];
        d.cargaNota = intOf(c["NOTA_CARGA"]);
        d.cargaEmissaoText = c["EMISSAO_CARGA"];
        d.cargaEmissao = ImportDate(d.cargaEmissaoText);
        amount(c, "VALOR_CARGA", d.cargaValorText, d.cargaValor);
    }
}

// The base has no check of its own: a base that is not a number stops the run.
Money baseOf(const FiscalImport::DocumentLine &d)
{
    return requiredAmount(importlayout::Document(), "BASE", d.tipo, d.baseText);
}

QString rateText(Money m)
{
    return m.toString(2).replace(u'.', u',');
}


} // namespace

FiscalImport::Located FiscalImport::LocateImportedDocument(const DocumentLine &d, int filial)
{
    const QDate booking = d.booking();
    const QDate first(booking.year(), booking.month(), 1);
    db::ProcedureCall &p = st().locateDoc;
    p.clear();
    p.set(QStringLiteral("PID_EMPRESA"), empresa);
    p.set(QStringLiteral("PID_FILIAL"), filial);
    p.set(QStringLiteral("PID_REPRESENTANTE"), d.pessoa);
    p.set(QStringLiteral("PLA_SERIE"), d.serie);
    p.set(QStringLiteral("PLA_NOTA_FISCAL_INICIAL"), d.numero);
    p.set(QStringLiteral("PLA_NOTA_FISCAL_FINAL"), d.numero);
    p.set(QStringLiteral("PTIPO"), d.movimento);
    p.set(QStringLiteral("PLA_IMPORTACAO"), QStringLiteral("S"));
    p.set(QStringLiteral("PLA_PRIMEIRO_DIA"), first);
    p.set(QStringLiteral("PLA_ULTIMO_DIA"), first.addMonths(1).addDays(-1));
    p.execute();
    Located r;
    r.id = p.output(QStringLiteral("RID_LANCAMENTO")).toInt32();
    r.icms = p.output(QStringLiteral("RLA_TOT_ICMS")).toMoney();
    r.ipi = p.output(QStringLiteral("RLA_TOT_IPI")).toMoney();
    r.subst = p.output(QStringLiteral("RLA_TOT_SUBST")).toMoney();
    r.outro = p.output(QStringLiteral("RLA_TOT_OUTRO")).toMoney();
    r.iss = p.output(QStringLiteral("RLA_TOT_ISS")).toMoney();
    r.contabil = p.output(QStringLiteral("RLA_VALOR_CONTABIL")).toMoney();
    return r;
}

int FiscalImport::LocateImportedItem(int documento, const QString &cfop, int imposto, std::optional<Money> aliquota,
                                     QChar tipo, int filial)
{
    db::ProcedureCall &p = aliquota ? st().locateItem : st().locateItemEcf;
    p.clear();
    p.set(QStringLiteral("PID_EMPRESA"), empresa);
    p.set(QStringLiteral("PID_FILIAL"), filial);
    p.set(QStringLiteral("PID_LANCAMENTO"), documento);
    p.set(QStringLiteral("PID_CODIGO_FISCAL"), cfop);
    p.set(QStringLiteral("PID_IMPOSTO"), imposto);
    if (aliquota)
        p.set(QStringLiteral("PIT_ALIQUOTA"), *aliquota);
    p.set(QStringLiteral("PTIPO"), QString(tipo));
    p.execute();
    return p.output(QStringLiteral("RESULT")).toInt32();
}

void FiscalImport::ImportDocumentLine(const QString &text)
{
    // Services ("07") are read and checked as the other documents, and written to their own tables.
    const bool service = text.startsWith(QStringLiteral("07"));
    if (!service && !isDocumentRecord(text.left(2)))
        return;
    DocumentLine d;
    readDocument(d, text);
    const int filial = GetDestinationBranch(d.filial);
    if (filial == 0)
        return;
    static const QHash<QString, QString> taxType{{"02", "02"}, {"03", "03"}, {"04", "00"},
                                                 {"05", "01"}, {"06", "13"}, {"10", "02"}};
    const QString type = taxType.value(d.tipo);
    d.imposto = service                     ? m_iss
              : type == QLatin1String("02") ? m_icms
              : type == QLatin1String("03") ? m_ipi
              : type == QLatin1String("00") ? m_subst
              : type == QLatin1String("01") ? m_difal
                                            : m_antecipacao;
    if (!ValidateDocumentLine(d))
        return;
    if (!service)
        postDocumentLine(d, filial);
    else if (d.pessoa > 0)
        postServiceLine(d, filial);
}

bool FiscalImport::checkDocumentLine(const DocumentLine &d, int filial, const Located &loc, const RunDocument *known)
{
    const bool duplicate = known ? std::any_of(known->items.begin(), known->items.end(), [&](const RunDocument::Item &i) {
        return i.imposto == d.imposto && i.aliquota == d.aliquota && i.cfop == d.cfop;
    })
                                 : loc.id > 0
            && LocateImportedItem(loc.id, d.cfop, d.imposto, d.aliquota, d.movimento.at(0), filial) > 0;
    if (duplicate) {
        AddLineProblem(d.nota + d.serie, QStringLiteral("Lancamento Duplicado [%1; %2; %3; %4; %5]!!!")
                                             .arg(d.nota, d.serie, d.cfop, QString::number(d.imposto), rateText(d.aliquota)));
        return false;
    }
    if (!costCentreExists(d.custo))
        AddLineProblem(QString::number(d.custo) + QStringLiteral("Custo"),
                       QStringLiteral("Centro de Custo não cadastrado: \"%1\" !!!").arg(d.custo, 4, 10, QLatin1Char('0')));
    return true;
}

void FiscalImport::postDocumentLine(const DocumentLine &d, int filial)
{
    const Money base = baseOf(d);
    const bool entrada = d.movimento == u'E';
    const QDate booking = d.booking();
    // A document this run wrote is known by its key (the one the look-up goes by); any other is
    // looked up in the books.
    const bool keyed = entrada || d.movimento == u'S';
    const QString key = keyed ? QStringLiteral("%1|%2|%3|%4|%5|%6")
                                    .arg(filial)
                                    .arg(d.pessoa)
                                    .arg(d.serie)
                                    .arg(d.numero)
                                    .arg(d.movimento)
                                    .arg(booking.year() * 100 + booking.month())
                              : QString();
    const auto knownAt = keyed ? m_runDocuments.constFind(key) : m_runDocuments.constEnd();
    const RunDocument *known = knownAt != m_runDocuments.constEnd() ? &knownAt.value() : nullptr;
    const Located loc = known ? known->loc : LocateImportedDocument(d, filial);
    if (!checkDocumentLine(d, filial, loc, known))
        return;
    if (!cfopExists(d.cfop))
        AddLineProblem(d.cfop + QStringLiteral("Cod_Fiscal"), QStringLiteral("Código Fiscal não cadastrado: \"%1\" !!!").arg(d.cfop));
    entry::TaxFlags flags;
    regimeTax(d.imposto, false, flags);
    if (m_lineProblem)
        return;
    // The item is checked before anything is written: a line whose item is refused leaves no
    // document behind.
    const int config = accountingConfiguration(d.cfop);
    if (config <= 0) {
        AddLineProblem(d.cfop + QStringLiteral("ConfigCon"),
                       QStringLiteral("[%1] Código Fiscal sem uma configuração contábil!!! Número Nota: %2").arg(d.cfop, d.nota));
        return;
    }
    const Money contabil = flagSum(flags, base, d.valorImposto, d.isentas, d.outras);
    // The header holds what its lines give as the screens count them: an IPI or substitution
    // line counts only for a contributor.
    static const QHash<QString, QString> taxTypeOfRecord{{"02", "02"}, {"03", "03"}, {"04", "00"},
                                                         {"05", "01"}, {"06", "13"}, {"10", "02"}};
    const Money counted =
        entry::CountsForPerson(taxTypeOfRecord.value(d.tipo), contribuinte(d.pessoa)) ? contabil : Money();
    Money icms, ipi, subst;
    if (d.tipo == QLatin1String("02") || d.tipo == QLatin1String("10"))
        icms = d.valorImposto;
    else if (d.tipo == QLatin1String("03"))
        ipi = d.valorImposto;
    else if (d.tipo == QLatin1String("04"))
        subst = d.valorImposto;

    const entry::Book book = entrada ? entry::Book::Entrada : entry::Book::Saida;
    int documento = loc.id;
    if (known) {
        // Written when the file ends.
    } else if (documento > 0) {
        st().goods.SetTotals(book, documento,
                             {{"LA_TOT_ICMS", loc.icms + icms}, {"LA_TOT_SUBST", loc.subst + subst},
                              {"LA_TOT_IPI", loc.ipi + ipi}, {"LA_TOT_OUTRO", loc.outro + d.outras},
                              {"LA_VALOR_CONTABIL", loc.contabil + counted}},
                             filial);
    } else {
        // tbEntradaSaida: the document record, every field the insert procedure takes (the
        // cargo's five only for a record "10" with its sender or addressee).
        const entry::PostingInput header[] = {
            {"PLA_NOTA_FISCAL", d.numero}, {"PLA_NOTA_FISCAL_INICIAL", d.numero}, {"PLA_NOTA_FISCAL_FINAL", d.numero},
            {"PLA_ESPECIE", d.especie}, {"PLA_SERIE", d.serie}, {"PID_REPRESENTANTE", d.pessoa},
            {"PLA_EMISSAO", d.emissao}, {"PLA_ENTRADA", d.entrada}, {"PLA_SAIDA", entrada ? d.entrada : d.emissao},
            {"PLA_TIPO", d.laTipo}, {"PLA_TOT_ICMS", icms}, {"PLA_TOT_IPI", ipi}, {"PLA_TOT_SUBST", subst},
            {"PLA_TOT_OUTRO", d.outras}, {"PLA_VALOR_CONTABIL", counted},
            {"PID_REMETENTE_DESTINATARIO", d.remetente}, {"PLA_DATA_EMISSAO_CARGA", d.cargaEmissao},
            {"PLA_SERIE_CARGA", d.cargaSerie}, {"PLA_NOTA_CARGA", d.cargaNota}, {"PLA_VALOR_CARGA", d.cargaValor}};
        const bool cargo = d.tipo == QLatin1String("10") && d.remetente > 0;
        documento = st().goods.InsertHeader(book, std::begin(header), cargo ? std::end(header) : std::end(header) - 5,
                                            filial);
        ++m_lineDocuments;
    }
    const bool r04 = d.tipo == QLatin1String("04");
    // The line: every input the item procedure takes; a sale's three substitution flags too.
    const entry::PostingInput item[] = {
        {"PID_CODIGO_FISCAL", d.cfop},
        {"PID_IMPOSTO", d.imposto}, {"PIT_VALOR_BASE", base}, {"PIT_ALIQUOTA", d.aliquota},
        {"PIT_VALOR_IMPOSTO", d.valorImposto}, {"PIT_VALOR_ISENTAS", d.isentas}, {"PIT_VALOR_OUTRAS", d.outras},
        {"PIT_OBSERVACAO", d.observacao}, {"PIT_TVA", r04 ? d.tva : Money()}, {"PIT_VALOR_ICMS", r04 ? d.retido : Money()},
        {"PID_DETALHE_FISCAL", 0}, {"PID_CUSTO", d.custo}, {"PID_CONFIGURACAO_CONTABIL", config},
        {"PIT_VALOR_CONTABIL", contabil}, {"PIT_SUB_COFINS", QStringLiteral("N")}, {"PIT_SUB_PIS", QStringLiteral("N")},
        {"PIT_SUB_IPI", QStringLiteral("S")}};
    st().goods.InsertLine(book, documento, std::begin(item), entrada ? std::end(item) - 3 : std::end(item), filial);
    m_lineMonths.push_back({empresa, filial, QDate(booking.year(), booking.month(), 1)});
    if (!keyed || (loc.id > 0 && !known))
        return;
    // The document as written now; a line taken back leaves it as it was.
    RunDocument written;
    if (known) {
        written = *known;
        undoLater([this, key, before = *known] { m_runDocuments.insert(key, before); });
    } else {
        undoLater([this, key] { m_runDocuments.remove(key); });
    }
    written.loc.id = documento;
    written.filial = filial;
    written.entrada = entrada;
    if (known && !written.pending) {
        written.pending = true;
        m_pendingDocuments.push_back(key);
    }
    written.loc.icms = loc.icms + icms;
    written.loc.subst = loc.subst + subst;
    written.loc.ipi = loc.ipi + ipi;
    written.loc.outro = loc.outro + d.outras;
    written.loc.contabil = loc.contabil + counted;
    written.items.push_back({d.cfop, d.imposto, d.aliquota});
    m_runDocuments.insert(key, std::move(written));
}

void FiscalImport::flushDocumentTotals()
{
    for (const QString &key : m_pendingDocuments) {
        const auto it = m_runDocuments.find(key);
        if (it == m_runDocuments.end() || !it->pending)
            continue;
        const Located &t = it->loc;
        st().goods.SetTotals(it->entrada ? entry::Book::Entrada : entry::Book::Saida, t.id,
                             {{"LA_TOT_ICMS", t.icms}, {"LA_TOT_SUBST", t.subst}, {"LA_TOT_IPI", t.ipi},
                              {"LA_TOT_OUTRO", t.outro}, {"LA_VALOR_CONTABIL", t.contabil}},
                             it->filial);
        it->pending = false;
    }
    m_pendingDocuments.clear();
}

void FiscalImport::postServiceLine(const DocumentLine &d, int filial)
{
    const Money base = baseOf(d);
    const bool rendered = d.movimento == u'R';
    const QString notaCnpj = QStringLiteral("Nota [%1], CNPJ [%2]").arg(d.nota, d.cnpj);
    // A service is rendered ("R") or taken ("T"); a purchase or sale movement has no service table.
    if (!rendered && d.movimento != u'T') {
        AddLineProblem(QStringLiteral("L") + d.movimento,
                       QStringLiteral("Tipo da movimentação inválido. [%1]! ").arg(d.movimento) + notaCnpj);
        return;
    }
    const Located loc = LocateImportedDocument(d, filial);
    if (!checkDocumentLine(d, filial, loc))
        return;
    entry::TaxFlags flags;
    regimeTax(d.imposto, true, flags);
    const int config = loc.id > 0 ? 0 : serviceConfiguration();
    if (loc.id == 0 && config <= 0)
        AddLineProblem(QStringLiteral("ConfigConS"), QStringLiteral("Sem configuração para serviço! Inclua uma configuração no sistema."));
    if (m_lineProblem)
        return;
    const Money contabil = flagSum(flags, base, d.valorImposto, d.isentas, d.outras);
    const entry::Book book = rendered ? entry::Book::ServicoPrestado : entry::Book::ServicoTomado;
    int documento = loc.id;
    if (documento > 0) {
        st().services.SetTotals(book, documento,
                                {{"LA_TOT_ISS", loc.iss + d.valorImposto}, {"LA_TOT_OUTRO", loc.outro + d.outras},
                                 {"LA_VALOR_CONTABIL", loc.contabil + contabil}},
                                filial);
    } else {
        // The publication date stays empty: a date "0" is no date the books could print.
        const entry::PostingInput header[] = {
            {"PLA_NOTA_FISCAL", d.numero}, {"PLA_NOTA_FISCAL_INICIAL", d.numero}, {"PLA_NOTA_FISCAL_FINAL", d.numero},
            {"PLA_ESPECIE", d.especie}, {"PLA_SERIE", d.serie}, {"PID_REPRESENTANTE", d.pessoa},
            {"PLA_EMISSAO", d.emissao}, {"PLA_ENTRADA", d.entrada}, {"PLA_SAIDA", d.entrada}, {"PLA_TIPO", "1"},
            {"PLA_TOT_ISS", d.valorImposto}, {"PLA_TOT_OUTRO", d.outras}, {"PLA_NUM_OCORRENCIA", 0},
            {"PLA_OUTRO_MOTICO_CANC", QString()}, {"PLA_MOTIVO_CANC", QString()}, {"PLA_SITUACAO", d.situacaoServico},
            {"PID_CUSTO", d.custo}, {"PLA_TIPO_NOTA", d.tipoNota}, {"PID_CONFIGURACAO_SERVICO", config},
            {"PLA_VALOR_CONTABIL", contabil}};
        documento = st().services.InsertHeader(book, std::begin(header), std::end(header), filial);
        ++m_lineDocuments;
    }
    const entry::PostingInput item[] = {
        {"PID_IMPOSTO", d.imposto}, {"PIT_VALOR_BASE", base}, {"PIT_ALIQUOTA", d.aliquota},
        {"PIT_VALOR_IMPOSTO", d.valorImposto}, {"PIT_VALOR_ISENTAS", d.isentas}, {"PIT_VALOR_OUTRAS", d.outras},
        {"PIT_OBSERVACAO", d.observacao}, {"PIT_VALOR_CONTABIL", contabil}};
    st().services.InsertLine(book, documento, std::begin(item), std::end(item), filial);
    m_lineMonths.push_back({empresa, filial, QDate(d.entrada.year(), d.entrada.month(), 1)});
}

// ------------------------------------------------------- reductions ("08", "09")

void FiscalImport::ImportEcfLine(const QString &text)
{
    const bool r08 = text.startsWith(QStringLiteral("08"));
    if (!r08 && !text.startsWith(QStringLiteral("09")))
        return;
    const Line l(r08 ? importlayout::Reduction() : importlayout::ReductionLine(), text);
    const int filial = GetDestinationBranch(int(intOf(l["FILIAL"])));
    if (filial == 0)
        return;
    const QString ln = QString::number(m_lineNumber);
    const QDate data = ImportDate(l["DATA"]);
    if (!data.isValid())
        throw SysError(QStringLiteral("Registro %1, campo DATA (colunas 27-34): data inválida [%2]").arg(text.left(2), l["DATA"]));
    auto amount = [&](const char *field) {
        return requiredAmount(r08 ? importlayout::Reduction() : importlayout::ReductionLine(), field, text.left(2),
                              l.raw(field));
    };
    if (r08) {
        auto r = std::make_unique<Reduction>();
        r->lineNumber = m_lineNumber;
        r->filial = filial;
        r->data = data;
        r->serie = l["SERIE"];
        r->numeroEcf = l["NUMERO_ECF"];
        r->descricao = l["DESCRICAO"];
        r->cupomInicial = intOf(l["CUPOM_INICIAL"]);
        r->cupomFinal = intOf(l["CUPOM_FINAL"]);
        r->contadorZ = int(intOf(l["CONTADOR_Z"]));
        r->grandeTotal = amount("GRANDE_TOTAL");
        if (text.size() != importlayout::Reduction().length())
            AddLineProblem(ln, QStringLiteral("Tamanho de linha inválido !"));
        if (r->cupomInicial < 1)
            AddLineProblem(QStringLiteral("L") + l["CUPOM_INICIAL"],
                           QStringLiteral("Número do cupom inicial inválido. [%1] !").arg(l["CUPOM_INICIAL"]));
        if (r->cupomFinal < 1)
            AddLineProblem(QStringLiteral("L") + l["CUPOM_FINAL"],
                           QStringLiteral("Número do cupom final inválido. [%1] !").arg(l["CUPOM_FINAL"]));
        // The printer register keeps the file's twenty characters of the serial.
        if (r->serie.isEmpty())
            AddLineProblem(QStringLiteral("L") + r->serie, QStringLiteral("Número de série do fabricante não informado !"));
        if (intOf(r->numeroEcf) == 0)
            AddLineProblem(QStringLiteral("L") + r->numeroEcf, QStringLiteral("Número do equipamento fiscal não informado !"));
        if (r->grandeTotal == Money())
            AddLineProblem(text.mid(75, 16), QStringLiteral("É preciso ser informado o Grande Total (GT) !"));
        if (r->contadorZ == 0)
            AddLineProblem(text.mid(69, 6), QStringLiteral("É preciso ser informado o contador de Redução Z !"));
        m_reduction = std::move(r);
    } else {
        if (!m_reduction) {
            AddLineProblem(ln + QStringLiteral("Reducao"),
                           QStringLiteral("Registro 09 sem a redução Z (registro 08) a que pertence !"));
            ++LinesRefused;
            return;
        }
        if (text.size() != importlayout::ReductionLine().length())
            AddLineProblem(ln, QStringLiteral("Tamanho de linha inválido !"));
        Reduction &r = *m_reduction;
        const QString code = l["CODIGO"];
        const Money base = amount("BASE"), valor = amount("VALOR");
        if (code == QLatin1String("I")) {
            r.isentas += valor;
        } else if (code == QLatin1String("N")) {
            r.naoTributadas += valor;
        } else if (code == QLatin1String("F")) {
            r.substituicao += valor;
        } else if (code == QLatin1String("DEV")) {
            r.devolucao += valor;
        } else if (code == QLatin1String("CANC")) {
            r.cancelamentos += valor;
            r.hasCanc = true;
        } else if (code == QLatin1String("DESC")) {
            r.descontos += valor;
            r.hasDesc = true;
        } else if (code == QLatin1String("ISS")) {
            r.iss += valor;
            r.hasIss = true;
        } else {
            const auto rate = ImportAmount(code);
            if (!rate)
                AddLineProblem(ln + QStringLiteral("Codigo"),
                               QStringLiteral("Código ou alíquota da redução inválido [%1] !").arg(code));
            else if (base == Money())
                AddLineProblem(l["BASE"], QStringLiteral("Base de calculo não informada !"));
            else if (*rate == Money())
                AddLineProblem(code + l["BASE"], QStringLiteral("Alíquota não informada !"));
            else {
                Reduction::Item &item = r.rates[*rate];
                item.base += base;
                item.imposto += valor;
            }
        }
    }
    Reduction &r = *m_reduction;
    if (data < header.inicio || data > header.fim)
        AddLineProblem(QStringLiteral("L") + QString::number(r.cupomInicial),
                       QStringLiteral("Data de Entrada/Saída fora do período de seleção. Nota [%1] !").arg(text.mid(45, 6)));
    ++r.lines;
    r.problem = r.problem || m_lineProblem;
}

void FiscalImport::flushReduction()
{
    if (!m_reduction)
        return;
    std::unique_ptr<Reduction> r = std::move(m_reduction);
    if (r->problem) {
        LinesRefused += r->lines;
        return;
    }
    m_lineNumber = r->lineNumber;
    m_lineProblem = false;
    m_undo.clear();
    m_lineMonths.clear();
    m_lineDocuments = 0;
    db::Savepoint sp(m_fiscal.connection());
    try {
        writeReduction(*r);
    } catch (const db::DbError &e) {
        lineDbError(e);
    }
    if (m_lineProblem) {
        sp.rollback();
        dropLine();
        LinesRefused += r->lines;
    } else {
        sp.release();
        keepLine();
        LinesPosted += r->lines;
    }
}

// The whole reduction at once, so that its items and totals do not depend on the order of its
// "09" lines: rate lines give the 5.102 items by rate; exempt and not-taxed values go to the
// item of the highest rate (or to the item without a rate); returns lower the base of the
// highest-rate item once, its tax following the new base; substitution goes to 5.403. The
// document's totals are the items' sums by the tax's flags, less the discounts.
void FiscalImport::writeReduction(Reduction &r)
{
    const QString cfop = QStringLiteral("5.102"), cfopSt = QStringLiteral("5.403");
    const int config = accountingConfiguration(cfop);
    if (config < 1)
        AddLineProblem(cfop + QStringLiteral("Cupom"), QStringLiteral("[%1] Código Fiscal sem uma configuração contábil!").arg(cfop));
    const bool withSt = r.substituicao > Money();
    const int configSt = withSt ? accountingConfiguration(cfopSt) : config;
    if (withSt && configSt < 1)
        AddLineProblem(cfopSt + QStringLiteral("Cupom"), QStringLiteral("[%1] Código Fiscal sem uma configuração contábil!").arg(cfopSt));
    const int custo = firstCostCentre();
    if (custo < 1)
        AddLineProblem(QStringLiteral("CustoCupom"), QStringLiteral("Não existe um Centro de Custo!"));
    entry::TaxFlags flags;
    regimeTax(m_icms, false, flags);
    if (m_lineProblem)
        return;

    struct Item { QString cfop; Money aliquota; Reduction::Item v; QString observacao; int config; };
    std::vector<Item> items;
    for (const auto &[rate, v] : r.rates)
        items.push_back({cfop, rate, v, QString(), config});
    if (items.empty() && (r.isentas > Money() || r.naoTributadas > Money() || r.hasCanc || r.hasDesc || r.hasIss))
        items.push_back({cfop, Money(), {}, QString(), config});
    if (!items.empty()) {
        Item &top = items.back();   // the highest rate (the map is ordered), or the item without a rate
        top.v.isentas += r.isentas;
        top.v.outras += r.naoTributadas;
        if (r.devolucao > Money() && top.aliquota > Money()) {
            top.v.base -= r.devolucao;
            top.v.imposto = top.v.base.percentInCents(top.aliquota);
        }
        if (r.hasCanc || r.hasDesc || r.hasIss) {
            EcfReduction e;
            e.discounts = r.descontos;
            e.cancellations = r.cancelamentos;
            e.iss = r.iss;
            e.grandTotal = r.grandeTotal;
            e.reductionZ = r.contadorZ;
            top.observacao = BuildEcfText(e, EcfTextForm::Compact).left(EcfTextMaxLength);
        }
    }
    if (withSt)
        items.push_back({cfopSt, Money(), {Money(), Money(), Money(), r.substituicao}, QString(), configSt});

    // The day's value is its items' less the discounts: the branch's difference rule puts the
    // discount into the other amount of the first item, or the reduction is refused naming both
    // amounts (its lines and its header never disagree).
    Money contabil;
    for (const Item &i : items)
        contabil += flagSum(flags, i.v.base, i.v.imposto, i.v.isentas, i.v.outras);
    contabil -= r.descontos;
    // The item of the highest rate, which holds the day's exempt and not taxed amounts, is the
    // rule's line.
    std::vector<size_t> order(items.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    const size_t top = withSt ? items.size() - 2 : items.size() - 1;
    if (!items.empty() && top < items.size())
        std::rotate(order.begin(), order.begin() + top, order.begin() + top + 1);
    QVector<entry::ImportedLine> check;
    RegimeTax icmsTax;
    icmsTax.type = entry::taxtype::Icms;
    icmsTax.base = QString(flags.base);
    icmsTax.imposto = QString(flags.imposto);
    icmsTax.isentas = QString(flags.isentas);
    icmsTax.outras = QString(flags.outras);
    for (size_t k : order)
        check.append({icmsTax, items[k].v.base, items[k].v.imposto, items[k].v.isentas, items[k].v.outras, Money()});
    const entry::SettleResult settled =
        entry::SettleImported(check, contabil, differenceParameter(r.filial), QStringLiteral("S"), entry::taxtype::Icms,
                              contribuinte(clientePadrao));
    if (!settled.ok) {
        AddLineProblem(QString::number(m_lineNumber) + QStringLiteral("Contabil"), QStringLiteral("Redução Z: ") + settled.message);
        return;
    }
    std::vector<Money> lineValue(items.size());
    Money icms, outro;
    for (int k = 0; k < check.size(); ++k) {
        Item &i = items[order[size_t(k)]];
        i.v.outras = check[k].outras;
        lineValue[order[size_t(k)]] = check[k].contabil;
        icms += i.v.imposto;
        outro += i.v.outras;
    }

    const int ecf = FindOrCreateECF(r.filial, r.numeroEcf, r.serie, r.descricao);
    const entry::PostingInput header[] = {
        {"PLA_NOTA_FISCAL", r.cupomInicial}, {"PLA_NOTA_FISCAL_INICIAL", r.cupomInicial},
        {"PLA_NOTA_FISCAL_FINAL", r.cupomFinal}, {"PLA_ESPECIE", "ECF"}, {"PLA_SERIE", "IF"},
        {"PID_REPRESENTANTE", clientePadrao}, {"PLA_EMISSAO", r.data}, {"PLA_ENTRADA", r.data}, {"PLA_SAIDA", r.data},
        {"PLA_TIPO", "1"}, {"PLA_TOT_ICMS", icms}, {"PLA_TOT_SUBST", Money()}, {"PLA_TOT_IPI", Money()},
        {"PLA_TOT_OUTRO", outro}, {"PLA_VALOR_CONTABIL", contabil}, {"PID_ECF", ecf}};
    const int documento = st().goods.InsertHeader(entry::Book::Saida, std::begin(header), std::end(header), r.filial);
    ++m_lineDocuments;
    for (const Item &i : items) {
        const entry::PostingInput line[] = {
            {"PID_CODIGO_FISCAL", i.cfop}, {"PID_IMPOSTO", m_icms}, {"PIT_VALOR_BASE", i.v.base},
            {"PIT_ALIQUOTA", i.aliquota}, {"PIT_VALOR_IMPOSTO", i.v.imposto}, {"PIT_VALOR_ISENTAS", i.v.isentas},
            {"PIT_VALOR_OUTRAS", i.v.outras}, {"PIT_OBSERVACAO", i.observacao}, {"PIT_TVA", Money()},
            {"PIT_VALOR_ICMS", Money()}, {"PID_DETALHE_FISCAL", 0}, {"PID_CUSTO", custo},
            {"PID_CONFIGURACAO_CONTABIL", i.config}, {"PIT_VALOR_CONTABIL", lineValue[size_t(&i - items.data())]},
            {"PIT_SUB_COFINS", "N"}, {"PIT_SUB_PIS", "N"}, {"PIT_SUB_IPI", "S"}};
        st().goods.InsertLine(entry::Book::Saida, documento, std::begin(line), std::end(line), r.filial);
    }
    const QDate month(r.data.year(), r.data.month(), 1);
    if (r.hasCanc || r.hasDesc || r.hasIss)
        // The printer's grand total and Z counter, kept with the reduction's own branch.
        m_fiscal.Set_SaldoFilial(empresa, r.filial, QStringLiteral("00"), month, Money::fromInt(r.contadorZ),
                                 r.grandeTotal.rounded(2));
    m_lineMonths.push_back({empresa, r.filial, month});
}

// ------------------------------------------------------------------------ the run

void FiscalImport::keepLine()
{
    for (const MonthReopener::Month &m : m_lineMonths)
        m_months.Add(m.empresa, m.filial, m.month);
    DocumentsCreated += m_lineDocuments;
    m_undo.clear();
}

void FiscalImport::dropLine()
{
    // What the line added to the caches is gone from the database with the savepoint.
    for (auto it = m_undo.rbegin(); it != m_undo.rend(); ++it)
        (*it)();
    m_undo.clear();
}

void FiscalImport::processLine(const QString &text, int lineNumber)
{
    m_line = text;
    m_lineNumber = lineNumber;
    m_lineProblem = false;
    const QString type = text.left(2);
    if (type == QLatin1String("08") || type == QLatin1String("09")) {
        ImportEcfLine(text);   // written when the reduction ends
        return;
    }
    // The branch records were read with the header; any other type is one this import does not know.
    if (type == QLatin1String("00"))
        return;
    if (type != QLatin1String("01") && type != QLatin1String("07") && !isDocumentRecord(type)) {
        ++UnknownRecords;
        return;
    }
    m_undo.clear();
    m_lineMonths.clear();
    m_lineDocuments = 0;
    // The line's savepoint; a failure that ends the run takes the line back on its way out.
    struct LineSavepoint
    {
        Statements &st;
        bool open = true;
        explicit LineSavepoint(Statements &s) : st(s) { st.lineSavepoint.execute(); }
        ~LineSavepoint()
        {
            if (open && st.c.inTransaction())
                try {
                    end(false);
                } catch (...) {
                    // The run's owner rolls the whole run back then.
                }
        }
        void end(bool keep)
        {
            open = false;
            if (keep) {
                st.lineRelease.execute();
            } else {
                st.lineRollback.execute();
                st.lineRelease.execute();
            }
        }
    } sp(st());
    try {
        ImportParticipantLine(text);
        ImportDocumentLine(text);
    } catch (const db::DbError &e) {
        lineDbError(e);
    }
    if (m_lineProblem) {
        sp.end(false);
        dropLine();
        ++LinesRefused;
    } else {
        sp.end(true);
        keepLine();
        ++LinesPosted;
    }
}

QString FiscalImport::contribuinte(int pessoa)
{
    if (const auto it = m_contribuintes.constFind(pessoa); it != m_contribuintes.constEnd())
        return it.value();
    db::Statement &q = st().update(QStringLiteral("select re_contribuinte from representante where id_empresa = :e "
                                                  "and id_representante = :p"));
    q.bind(QStringLiteral("e"), empresa);
    q.bind(QStringLiteral("p"), pessoa);
    QString c;
    q.open();
    if (q.next())
        c = q.value(0).toString().trimmed();
    q.close();
    m_contribuintes.insert(pessoa, c);
    return c;
}

QString FiscalImport::differenceParameter(int filial)
{
    auto it = m_parameters.find(filial);
    if (it == m_parameters.end())
        it = m_parameters.insert(filial, m_fiscal.Get_ParametroFilial(empresa, filial, QStringLiteral("PAR_DIFERENCA_CONTABIL"),
                                                                      QStringLiteral("N"))
                                             .toString());
    return it.value();
}

void FiscalImport::lineDbError(const std::exception &error)
{
    const auto &e = static_cast<const db::DbError &>(error);
    if (e.isRetryable())
        throw;
    AddLineProblem(QString::number(m_lineNumber) + QStringLiteral("Banco"), ImportDbErrorText(e));
}

void FiscalImport::beginRun()
{
    LinesPosted = LinesRefused = UnknownRecords = DocumentsCreated = 0;
    m_months.Clear();
    m_reduction.reset();
    m_undo.clear();
    m_persons.clear();
    m_municipios.clear();
    m_ecfs.clear();
    m_ecfNames.clear();
    m_ecfRenames = 0;
    m_cfops.clear();
    m_costCentres.clear();
    m_configs.clear();
    m_ufs.clear();
    m_serviceConfig.reset();
    m_firstCostCentre.reset();
    m_contribuintes.clear();
    m_parameters.clear();
    m_runDocuments.clear();
    m_pendingDocuments.clear();
    m_icms = m_fiscal.GetImpostoByTipo(QStringLiteral("02"));
    m_ipi = m_fiscal.GetImpostoByTipo(QStringLiteral("03"));
    m_subst = m_fiscal.GetImpostoByTipo(QStringLiteral("00"));
    m_iss = m_fiscal.GetImpostoByTipo(QStringLiteral("06"));
    m_difal = m_fiscal.GetImpostoByTipo(QStringLiteral("01"));
    m_antecipacao = m_fiscal.GetImpostoByTipo(QStringLiteral("13"));
}

FiscalImport::Outcome FiscalImport::ImportEntries(const QString &path)
{
    db::Connection &conn = m_fiscal.connection();
    if (conn.inTransaction())
        return importEntriesOnce(path, false);
    // The whole file again after another user's conflicting transaction, from the problems the
    // list held before it.
    const ImportProblemList before = m_problems;
    Outcome outcome = Outcome::Committed;
    m_conflictLine = 1;
    try {
        db::RunRetryingConflicts(conn, m_fiscal.WriteOptions(), [&] {
            m_problems = before;
            outcome = importEntriesOnce(path, true);
        }, m_fiscal.Retry);
    } catch (const db::ConflictGiveUp &e) {
        throw ImportRunError(QStringLiteral("Erro: linha %1:: %2").arg(five(m_conflictLine), e.message()));
    }
    return outcome;
}

FiscalImport::Outcome FiscalImport::importEntriesOnce(const QString &path, bool retried)
{
    int lineNumber = 1;
    try {
        beginRun();
        ImportFile file(path);
        QString first;
        file.next(first);
        const Line h(importlayout::Header(), first);
        if (h["SISTEMA"].compare(QStringLiteral("Pelmora"), Qt::CaseInsensitive) != 0)
            throw SysError(QStringLiteral("Arquivo inválido !!!"));
        lineNumber = 2;
        if (clientePadrao <= 0 || regimePadrao <= 0)
            throw SysError(QStringLiteral("Você precisa informar no cadastro de empresa o Cliente Padrão e o Regime "
                                          "Tributário Padrão !!!"));
        lineNumber = 1;
        db::Connection &conn = m_fiscal.connection();
        db::TransactionScope tx(conn);
        // The run's own savepoint: a No at the end takes back the run alone, also inside a
        // transaction some caller opened.
        db::Savepoint run(conn);
        m_st = std::make_unique<Statements>(conn, empresa, usuario);
        // The file is read line by line as the lines are booked, never held whole.
        for (QString text; file.next(text);) {
            ++lineNumber;
            // A blank line (a trailing one, or one left in the middle) ends nothing: the file is
            // read to its end.
            if (!text.trimmed().isEmpty()) {
                if (!text.startsWith(QStringLiteral("09")))
                    flushReduction();
                processLine(text, lineNumber);
            }
            if (progress)
                progress(lineNumber + 1);
            if (cancelled && cancelled())
                throw SysError(QStringLiteral("Operação cancelada pelo usuário !!!"));
        }
        flushReduction();
        flushDocumentTotals();
        m_st.reset();
        if (!m_problems.IsEmpty() && !(keepValid && keepValid())) {
            run.rollback();
            tx.rollback();
            return Outcome::RolledBack;
        }
        m_months.Apply(m_fiscal);
        run.release();
        tx.commit();
        return Outcome::Committed;
    } catch (const db::DbError &e) {
        m_st.reset();
        m_reduction.reset();
        // A conflict with another user goes to the retry that owns the transaction.
        if (retried && e.isRetryable()) {
            m_conflictLine = lineNumber;
            throw;
        }
        // Any other refusal of the database, told in our words.
        throw ImportRunError(QStringLiteral("Erro: linha %1:: %2").arg(five(lineNumber), ImportDbErrorText(e)));
    } catch (const std::exception &e) {
        m_st.reset();
        m_reduction.reset();
        const auto *sys = dynamic_cast<const SysError *>(&e);
        throw ImportRunError(QStringLiteral("Erro: linha %1:: %2")
                                 .arg(five(lineNumber), sys ? sys->message() : QString::fromUtf8(e.what())));
    }
}

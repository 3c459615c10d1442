#pragma once
// FiscalImport::Statements, FiscalImport::DocumentLine, FiscalImport::Reduction and the field
// helpers of the exchange import: the parts its files share. The import is written in named
// pieces: FiscalImport.cpp (the run and its look-ups), FiscalImportLayouts.cpp (the record
// tables), ImportFile.cpp (the file reader and the header), FiscalImportParticipants.cpp
// ("01"), FiscalImportDocuments.cpp ("02".."07", "10") and FiscalImportReductions.cpp ("08",
// "09"). Only those files include this one.

#include "fiscal/exchange/FiscalImport.h"
#include "framework/db/ConflictRetry.h"
#include "framework/routines/SystemErrors.h"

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
#include "framework/db/StatementBatch.h"
#include "framework/routines/Cp1252.h"
#include "framework/routines/RegistrationChecks.h"
#include "framework/routines/TextRoutines.h"

#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <map>

namespace fiscalimport {

using fixedwidth::Field;
using fixedwidth::Kind;
using fixedwidth::RecordLayout;
using importlayout::Line;

// Digits, and at least one.
inline bool allDigits(const QString &s)
{
    return !s.isEmpty() && IsAllDigits(s);
}

// An integer field: 0 when it does not read as one.
inline qint64 intOf(const QString &s)
{
    bool ok = false;
    const qint64 v = s.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

// An amount the run cannot go on without (it has no check of its own): one that is not a number
// stops the run, naming the record, the field and its columns.
inline Money requiredAmount(const RecordLayout &layout, const char *field, const QString &record, const QString &raw)
{
    const auto v = ImportAmount(raw);
    if (!v) {
        const Field &f = *layout.field(QString::fromLatin1(field));
        const QString columns = QStringLiteral("%1-%2").arg(f.start).arg(f.start + f.width - 1);
        throw SysError(QStringLiteral("Registro %1, campo %2 (colunas %3): valor inválido [%4]").arg(record, f.name, columns, raw));
    }
    return *v;
}

inline QString five(int n)
{
    return QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'));
}

// A line's accounting value by its tax's codes (the fiscal core's one rule).
inline Money flagSum(const entry::TaxFlags &f, Money base, Money imposto, Money isentas, Money outras)
{
    return fiscal::LineAccountingValue({base, imposto, isentas, outras},
                                       {QString(f.base), QString(f.imposto), QString(f.isentas), QString(f.outras)});
}

inline bool isDocumentRecord(const QString &t)
{
    return t == QLatin1String("02") || t == QLatin1String("03") || t == QLatin1String("04") || t == QLatin1String("05")
        || t == QLatin1String("06") || t == QLatin1String("10");
}

} // namespace fiscalimport

struct FiscalImport::Statements
{
    db::Connection &c;
    db::ProcedureCall locateItem, locateItemEcf, insertEcf, insertPerson, updatePerson,
        insertMunicipio;
    db::Statement findCnpj, findCnpjCode, findCpf, personRow, muniByIbge, muniByName, ufExists, cfop, costCentre,
        config, serviceConfig, firstCostCentre, ecfBySerial, ecfByName;
    std::map<QString, std::unique_ptr<db::Statement>> updates;
    // The look-up of a block's new documents (FiscalImport::blockDocumentsBookedBefore), made on
    // first use.
    std::unique_ptr<db::Statement> bookedBefore;
    // The savepoint of each line, prepared once for the run: a line is written between a
    // savepoint and its release (or roll-back), and one name serves every line, as a line's
    // savepoint always ends before the next line's.
    db::Statement lineSavepoint, lineRelease, lineRollback;
    // The savepoint of a block of lines, inside which the lines need none of their own.
    db::Statement blockSavepoint, blockRelease, blockRollback;
    // The run's documents are written through the poster: goods documents book a blank series as
    // "U" (the file's series "única"), service documents keep it blank.
    entry::DocumentPoster goods, services;
    // The writes of a block's lines that give nothing back (tax lines, totals) wait here and go
    // together with the next statement the run sends; the block's end sends what still waits.
    db::StatementBatch writes;

    Statements(db::Connection &conn, int empresa, int usuario)
        : c(conn), locateItem(c, QStringLiteral("SP_LOCATE_ITEM_LANCAMENTO")),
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
          blockSavepoint(c, QStringLiteral("SAVEPOINT VT_BLOCO_IMPORTADO")),
          blockRelease(c, QStringLiteral("RELEASE SAVEPOINT VT_BLOCO_IMPORTADO ONLY")),
          blockRollback(c, QStringLiteral("ROLLBACK TO SAVEPOINT VT_BLOCO_IMPORTADO")),
          goods(c, empresa, 0, usuario, {entry::PostingOptions::BlankSeries::Unica}),
          services(c, empresa, 0, usuario, {entry::PostingOptions::BlankSeries::Keep}), writes(c)
    {
    }

    // Whether the block's writes may wait in the batch (FiscalImport::writesTogether).
    bool together = false;
    // Whether the posters' writes wait in the batch (a block's lines) or run at once (a line
    // under its own savepoint, whose refusal must be told as its own, or every line where the
    // writes do not go together).
    void batchWrites(bool on)
    {
        on = on && together;
        goods.SetWriteBatch(on ? &writes : nullptr);
        services.SetWriteBatch(on ? &writes : nullptr);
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

// A new purchase or sale document of a block's lines, not yet written: its header (the totals
// set when it is written) and its lines, in the file's order.
struct FiscalImport::OpenDocument
{
    QString key;
    int filial = 0;
    entry::Book book = entry::Book::Entrada;
    entry::ImportedHeader header;
    std::vector<entry::ImportedLine> lines;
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

// A tax line of a reduction's exit: its CFOP and rate, its amounts, and the observation that
// carries the day's summary.
struct FiscalImport::ReductionItem
{
    QString cfop;
    Money aliquota;
    Reduction::Item v;
    QString observacao;
    int config;
};

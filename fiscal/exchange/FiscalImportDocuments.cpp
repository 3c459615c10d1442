// The exchange import's documents and services ("02".."07", "10"), checked and booked through the poster.

#include "fiscal/exchange/FiscalImportParts.h"

#include "fiscal/core/datamodule/AccountingValue.h"

using namespace fiscalimport;

namespace {

// The tax type of a document record: ICMS of the goods ("02") and transport ("10") records, IPI,
// substitution, rate difference and anticipation of their own records.
QString taxTypeOfRecord(const QString &record)
{
    static const QHash<QString, QString> types{
        {QStringLiteral("02"), fiscal::taxtype::Icms},        {QStringLiteral("03"), fiscal::taxtype::Ipi},
        {QStringLiteral("04"), fiscal::taxtype::Subst},       {QStringLiteral("05"), fiscal::taxtype::DifAliquota},
        {QStringLiteral("06"), fiscal::taxtype::Antecipacao}, {QStringLiteral("10"), fiscal::taxtype::Icms}};
    return types.value(record);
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
    static const QStringList withNote{QStringLiteral("02"), QStringLiteral("05"), QStringLiteral("06"),
                                      QStringLiteral("07"), QStringLiteral("10")};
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
    // An imported document of the party, species, series, number and movement in the booking month.
    entry::BookedKey key;
    key.by = entry::BookedKey::By::PartyNumberSeriesMonth;
    key.pessoa = d.pessoa;
    key.modelo = d.especie;
    key.serie = d.serie;
    key.numero = d.numero;
    key.movimento = d.movimento;
    key.data = d.booking();
    key.filial = filial;
    const entry::BookedDocument b = st().goods.FindBooked(key);
    Located r;
    r.id = b.id;
    r.icms = b.icms;
    r.ipi = b.ipi;
    r.subst = b.subst;
    r.outro = b.outro;
    r.iss = b.iss;
    r.contabil = b.contabil;
    return r;
}

namespace {

// The new documents one request looks up.
constexpr int kLookUpSlots = 32;

// The look-up of kLookUpSlots documents, each by the rule of SP_LOCATE_LANCAMENTO's purchases
// ("E") and sales ("S") with the import flag "S" and the booking month, leaving out the document
// the run wrote under that key (its id, null when not written yet): a slot of a null movement
// is empty. Gives how many documents found one.
QString bookedBeforeSql()
{
    QStringList inputs{QStringLiteral("E INTEGER = ?")};
    QString body;
    for (int i = 0; i < kLookUpSlots; ++i) {
        inputs << QStringLiteral("T%1 CHAR(1) = ?, F%1 INTEGER = ?, P%1 INTEGER = ?, S%1 CHAR(3) = ?, N%1 INTEGER = ?, "
                                 "A%1 DATE = ?, B%1 DATE = ?, I%1 INTEGER = ?, M%1 VARCHAR(3) = ?").arg(i);
        body += QStringLiteral(
                    "  IF (T%1 = 'E') THEN\n"
                    "    IF (EXISTS(SELECT 1 FROM LANCAMENTO_ENTRADA L WHERE L.ID_EMPRESA = :E AND L.ID_FILIAL = :F%1\n"
                    "        AND L.LA_NOTA_FISCAL = :N%1 AND L.ID_REPRESENTANTE = :P%1 AND L.LA_SERIE = :S%1\n"
                    "        AND UPPER(TRIM(COALESCE(L.LA_ESPECIE, ''))) = :M%1\n"
                    "        AND L.LA_IMPORTACAO = 'S' AND L.LA_ENTRADA BETWEEN :A%1 AND :B%1\n"
                    "        AND L.ID_LANCAMENTO IS DISTINCT FROM :I%1 PLAN (L INDEX (IX_LANC_ENTRADA_NOTA)))) THEN\n"
                    "      FOUND = FOUND + 1;\n"
                    "  IF (T%1 = 'S') THEN\n"
                    "    IF (EXISTS(SELECT 1 FROM LANCAMENTO_SAIDA L WHERE L.ID_EMPRESA = :E AND L.ID_FILIAL = :F%1\n"
                    "        AND L.LA_NOTA_FISCAL_INICIAL = :N%1 AND L.LA_NOTA_FISCAL_FINAL = :N%1\n"
                    "        AND L.ID_REPRESENTANTE = :P%1 AND L.LA_SERIE = :S%1\n"
                    "        AND UPPER(TRIM(COALESCE(L.LA_ESPECIE, ''))) = :M%1\n"
                    "        AND L.LA_IMPORTACAO = 'S' AND L.LA_SAIDA BETWEEN :A%1 AND :B%1\n"
                    "        AND L.ID_LANCAMENTO IS DISTINCT FROM :I%1 PLAN (L INDEX (IX_LANC_SAIDA_NOTA)))) THEN\n"
                    "      FOUND = FOUND + 1;\n")
                    .arg(i);
    }
    return QStringLiteral("EXECUTE BLOCK (%1)\nRETURNS (FOUND INTEGER)\nAS\nBEGIN\n  FOUND = 0;\n%2  SUSPEND;\nEND")
        .arg(inputs.join(QStringLiteral(", ")), body);
}

} // namespace

bool FiscalImport::blockDocumentsBookedBefore()
{
    if (!m_block || m_block->newDocuments.empty())
        return false;
    auto &made = st().bookedBefore;
    if (!made)
        made = std::make_unique<db::Statement>(st().c, bookedBeforeSql());
    db::Statement &q = *made;
    const auto &documents = m_block->newDocuments;
    for (std::size_t from = 0; from < documents.size(); from += kLookUpSlots) {
        q.clearBindings();
        q.setInt(0, empresa);
        const std::size_t to = std::min(documents.size(), from + kLookUpSlots);
        for (std::size_t i = from; i < to; ++i) {
            const auto &doc = documents[i];
            const auto written = m_runDocuments.constFind(doc.key);
            if (written == m_runDocuments.constEnd())
                continue;   // its line was taken back
            const int at = 1 + int(i - from) * 9;
            q.setString(at, doc.entrada ? QStringLiteral("E") : QStringLiteral("S"));
            q.setInt(at + 1, doc.filial);
            q.setInt(at + 2, doc.pessoa);
            q.setString(at + 3, doc.serie);
            q.setInt(at + 4, doc.numero);
            q.setDate(at + 5, doc.month);
            q.setDate(at + 6, doc.month.addMonths(1).addDays(-1));
            if (written->loc.id > 0)
                q.setInt(at + 7, written->loc.id);
            q.setString(at + 8, doc.especie);
        }
        q.open();
        const bool found = q.next() && q.value(0).toInt() > 0;
        q.close();
        if (found)
            return true;
    }
    return false;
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
    const QString type = taxTypeOfRecord(d.tipo);
    d.imposto = service                              ? m_iss
              : type == fiscal::taxtype::Icms        ? m_icms
              : type == fiscal::taxtype::Ipi         ? m_ipi
              : type == fiscal::taxtype::Subst       ? m_subst
              : type == fiscal::taxtype::DifAliquota ? m_difal
                                                     : m_antecipacao;
    if (!ValidateDocumentLine(d))
        return;
    if (!service)
        postDocumentLine(d, filial);
    else if (d.pessoa > 0)
        postServiceLine(d, filial);
}

// A tax line of a document in the books: the document's book (the movement), branch and id, the
// line's CFOP, tax and rate.
QString FiscalImport::itemKey(const DocumentLine &d, int filial, int documento)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(d.movimento)
        .arg(filial)
        .arg(documento)
        .arg(d.cfop)
        .arg(d.imposto)
        .arg(rateText(d.aliquota));
}

void FiscalImport::rememberItemLine(const DocumentLine &d, int filial, int documento)
{
    if (documento <= 0)
        return;
    const QString key = itemKey(d, filial, documento);
    m_itemLines.insert(key, m_lineNumber);
    undoLater([this, key] { m_itemLines.remove(key); });
}

bool FiscalImport::checkDocumentLine(const DocumentLine &d, int filial, const Located &loc, const RunDocument *known)
{
    // The line of this file that booked the same item first, where the run wrote it (0: the
    // books held it before the run).
    int first = 0;
    bool duplicate = false;
    if (known) {
        const auto same = entry::SameLine(known->items, d.imposto, d.cfop, d.aliquota);
        duplicate = same != known->items.end();
        first = duplicate ? same->line : 0;
    } else if (loc.id > 0 && LocateImportedItem(loc.id, d.cfop, d.imposto, d.aliquota, d.movimento.at(0), filial) > 0) {
        duplicate = true;
        first = m_itemLines.value(itemKey(d, filial, loc.id));
    }
    if (duplicate) {
        QString text = QStringLiteral("Lancamento Duplicado [%1; %2; %3; %4; %5]!!!")
                           .arg(d.nota, d.serie, d.cfop, QString::number(d.imposto), rateText(d.aliquota));
        if (first > 0)
            text += QStringLiteral(" Mesmo lançamento da linha %1.").arg(first);
        AddLineProblem(d.nota + d.serie, text);
        return false;
    }
    if (!costCentreExists(d.custo))
        AddLineProblem(QString::number(d.custo) + QStringLiteral("Custo"),
                       QStringLiteral("Centro de Custo não cadastrado: \"%1\" !!!").arg(d.custo, 4, 10, QLatin1Char('0')));
    return true;
}

// The key a purchase or sale document of the run is known by: its party's, species', series'
// and number (fiscal::DocumentIdentity), in the file's movement and booking month; empty for a
// line of neither movement.
QString FiscalImport::runDocumentKey(const DocumentLine &d, int filial)
{
    if (d.movimento != u'E' && d.movimento != u'S')
        return QString();
    const QDate booking = d.booking();
    return QString::number(filial) + u'|' + QString::number(d.pessoa) + u'|' + fiscal::IdentityPart(d.especie) + u'|'
           + d.serie + u'|' + QString::number(d.numero) + u'|' + d.movimento + u'|'
           + QString::number(booking.year() * 100 + booking.month());
}

// The checks of a purchase or sale line before anything is written: the repeat, the cost
// centre, the CFOP, the tax in the regime and the CFOP's accounting configuration (0: refused).
int FiscalImport::acceptedDocumentLine(const DocumentLine &d, int filial, const Located &loc, const RunDocument *known,
                                       entry::TaxFlags &flags)
{
    if (!checkDocumentLine(d, filial, loc, known))
        return 0;
    if (!cfopExists(d.cfop))
        AddLineProblem(d.cfop + QStringLiteral("Cod_Fiscal"), QStringLiteral("Código Fiscal não cadastrado: \"%1\" !!!").arg(d.cfop));
    regimeTax(d.imposto, false, flags);
    if (m_lineProblem)
        return 0;
    // The item is checked before anything is written: a line whose item is refused leaves no
    // document behind.
    const int config = accountingConfiguration(d.cfop);
    if (config <= 0)
        AddLineProblem(d.cfop + QStringLiteral("ConfigCon"),
                       QStringLiteral("[%1] Código Fiscal sem uma configuração contábil!!! Número Nota: %2").arg(d.cfop, d.nota));
    return std::max(config, 0);
}

// The tax line of a purchase or sale line: every field either book's line takes (a sale's
// three substitution flags, for instance); the TVA and retained ICMS are a record "04"'s.
entry::ImportedLine FiscalImport::documentItem(const DocumentLine &d, const entry::TaxFlags &flags, int config)
{
    const Money base = baseOf(d);
    const bool r04 = d.tipo == QLatin1String("04");
    entry::ImportedLine item;
    item.cfop = d.cfop;
    item.imposto = d.imposto;
    item.base = base;
    item.aliquota = d.aliquota;
    item.valorImposto = d.valorImposto;
    item.isentas = d.isentas;
    item.outras = d.outras;
    item.observacao = d.observacao;
    item.tva = r04 ? d.tva : Money();
    item.valorIcms = r04 ? d.retido : Money();
    item.detalhe = 0;
    item.custo = d.custo;
    item.configuracao = config;
    // The line's share of its document's value, and the header the sum of its lines' shares (a
    // tax inside the ICMS base holds none).
    item.contabil = fiscal::LineShare(taxTypeOfRecord(d.tipo), contribuinte(d.pessoa), d.cfop,
                                      {base, d.valorImposto, d.isentas, d.outras},
                                      {QString(flags.base), QString(flags.imposto), QString(flags.isentas),
                                       QString(flags.outras)});
    return item;
}

// What a line adds to its document's totals: its tax to the total of its record, its other
// amount and its share of the value.
entry::ImportedTotals FiscalImport::documentLineTotals(const DocumentLine &d, const Money &contabil)
{
    entry::ImportedTotals t;
    if (d.tipo == QLatin1String("02") || d.tipo == QLatin1String("10"))
        t.icms = d.valorImposto;
    else if (d.tipo == QLatin1String("03"))
        t.ipi = d.valorImposto;
    else if (d.tipo == QLatin1String("04"))
        t.subst = d.valorImposto;
    t.outro = d.outras;
    t.contabil = contabil;
    return t;
}

entry::ImportedTotals FiscalImport::Located::plus(const entry::ImportedTotals &t) const
{
    return {icms + t.icms, subst + t.subst, ipi + t.ipi, outro + t.outro, iss + t.iss, contabil + t.contabil};
}

// A new purchase or sale document of the line; the cargo's fields only for a record "10" with
// its sender or addressee.
entry::ImportedHeader FiscalImport::documentHeader(const DocumentLine &d, const entry::ImportedTotals &totals)
{
    entry::ImportedHeader h;
    h.numero = d.numero;
    h.especie = d.especie;
    h.serie = d.serie;
    h.pessoa = d.pessoa;
    h.emissao = d.emissao;
    h.entrada = d.entrada;
    h.saida = d.movimento == u'E' ? d.entrada : d.emissao;
    h.tipo = d.laTipo;
    h.totais = totals;
    if (d.tipo == QLatin1String("10") && d.remetente > 0) {
        h.remetente = d.remetente;
        h.cargaEmissao = d.cargaEmissao;
        h.cargaSerie = d.cargaSerie;
        h.cargaNota = d.cargaNota;
        h.cargaValor = d.cargaValor;
    }
    return h;
}

void FiscalImport::postDocumentLine(const DocumentLine &d, int filial)
{
    const QDate booking = d.booking();
    // A document this run wrote is known by its key (the one the look-up goes by); any other is
    // looked up in the books.
    const QString key = runDocumentKey(d, filial);
    const bool keyed = !key.isEmpty();
    const auto knownAt = keyed ? m_runDocuments.constFind(key) : m_runDocuments.constEnd();
    const RunDocument *known = knownAt != m_runDocuments.constEnd() ? &knownAt.value() : nullptr;
    // A new document of a block's lines is looked up when the block ends (endBlock), with the
    // block's other new documents; a line written alone, or any once the books were found to
    // hold one of a block's, looks its document up now.
    const bool lookUpLater = !known && keyed && m_deferDocuments && !m_lookUpEachDocument;
    const Located loc = known ? known->loc : lookUpLater ? Located() : LocateImportedDocument(d, filial);
    entry::TaxFlags flags;
    const int config = acceptedDocumentLine(d, filial, loc, known, flags);
    if (config == 0)
        return;
    const entry::ImportedLine item = documentItem(d, flags, config);
    const entry::ImportedTotals adds = documentLineTotals(d, item.contabil);
    const int documento = writeDocumentLine(d, filial, key, loc, known, lookUpLater, item, adds);
    m_lineMonths.push_back({empresa, filial, QDate(booking.year(), booking.month(), 1)});
    if (keyed && (loc.id == 0 || known))
        rememberRunDocument(d, filial, key, loc, documento, adds);
}

// Writes the line: into the document that waits when it is the line's, else with the
// document's new totals, or with a new header (which waits in a block for its further lines).
// Gives the document's id (0 while it waits).
int FiscalImport::writeDocumentLine(const DocumentLine &d, int filial, const QString &key, const Located &loc,
                                    const RunDocument *known, bool lookUpLater, const entry::ImportedLine &item,
                                    const entry::ImportedTotals &adds)
{
    const entry::Book book = d.movimento == u'E' ? entry::Book::Entrada : entry::Book::Saida;
    // A further line of the document that waits joins it there; a line of any other document
    // first writes the one that waits.
    if (known && m_open && m_open->key == key) {
        noteWrite();
        m_open->lines.push_back(item);
        return loc.id;
    }
    writeOpenDocument();
    int documento = loc.id;
    if (known) {
        // Its totals are written when the file ends.
    } else if (documento > 0) {
        noteWrite();
        st().goods.SetTotals(book, documento, loc.plus(adds), filial);
    } else {
        entry::ImportedHeader header = documentHeader(d, adds);
        noteWrite();
        ++m_lineDocuments;
        if (m_deferDocuments && !key.isEmpty()) {
            m_open = std::make_unique<OpenDocument>();
            m_open->key = key;
            m_open->filial = filial;
            m_open->book = book;
            m_open->header = std::move(header);
            m_open->lines.push_back(item);
            if (lookUpLater) {
                const QDate booking = d.booking();
                block().newDocuments.push_back({key, filial, d.pessoa, fiscal::IdentityPart(d.especie), d.serie,
                                                d.numero, book == entry::Book::Entrada,
                                                QDate(booking.year(), booking.month(), 1)});
            }
            return documento;
        }
        documento = st().goods.InsertHeader(book, header, filial);
    }
    noteWrite();
    st().goods.InsertLine(book, documento, item, filial);
    rememberItemLine(d, filial, documento);
    return documento;
}

// The document as written now (or as it waits, id 0), for the run's further lines of it; a line
// taken back leaves it as it was.
void FiscalImport::rememberRunDocument(const DocumentLine &d, int filial, const QString &key, const Located &loc,
                                       int documento, const entry::ImportedTotals &adds)
{
    const bool wasKnown = m_runDocuments.contains(key);
    const bool joinsOpen = wasKnown && m_open && m_open->key == key;
    RunDocument &written = m_runDocuments[key];   // a new one when the run did not know it
    if (wasKnown) {
        undoLater([this, key, before = written.loc, items = written.items.size(), pending = written.pending] {
            const auto it = m_runDocuments.find(key);
            if (it == m_runDocuments.end())
                return;
            it->loc = before;
            it->items.resize(items);
            it->pending = pending;
        });
    } else {
        undoLater([this, key] { m_runDocuments.remove(key); });
    }
    written.loc.id = documento;
    written.filial = filial;
    written.entrada = d.movimento == u'E';
    // A waiting document's totals go with its header.
    if (wasKnown && !joinsOpen && !written.pending) {
        written.pending = true;
        m_pendingDocuments.push_back(key);
    }
    const entry::ImportedTotals t = loc.plus(adds);
    written.loc.icms = t.icms;
    written.loc.subst = t.subst;
    written.loc.ipi = t.ipi;
    written.loc.outro = t.outro;
    written.loc.contabil = t.contabil;
    written.items.push_back({d.cfop, d.imposto, d.aliquota, m_lineNumber});
}

void FiscalImport::writeOpenDocument()
{
    if (!m_open)
        return;
    const std::unique_ptr<OpenDocument> o = std::move(m_open);
    const auto it = m_runDocuments.find(o->key);
    if (it == m_runDocuments.end())
        return;
    // The header with the totals of all its lines, as the document's row holds them at the end.
    const Located &t = it->loc;
    o->header.totais = t.plus({});
    // In a block whose writes wait, the header waits with its lines under an id taken ahead.
    int documento = 0;
    if (st().goods.BatchesWrites() && (o->book == entry::Book::Entrada || o->book == entry::Book::Saida)) {
        documento = reservedDocumentId(o->book == entry::Book::Entrada);
        st().goods.InsertHeaderAs(o->book, documento, o->header, o->filial);
    } else {
        documento = st().goods.InsertHeader(o->book, o->header, o->filial);
    }
    it->loc.id = documento;
    for (const entry::ImportedLine &line : o->lines)
        st().goods.InsertLine(o->book, documento, line, o->filial);
}

int FiscalImport::reservedDocumentId(bool entrada)
{
    constexpr int kReserved = 64;
    ReservedIds &r = m_reservedIds[entrada ? 0 : 1];
    if (r.left == 0) {
        r.next = st().goods.ReserveDocumentIds(entrada ? entry::Book::Entrada : entry::Book::Saida, kReserved);
        r.left = kReserved;
    }
    --r.left;
    return r.next++;
}

void FiscalImport::flushDocumentTotals()
{
    // The updates go together (a refusal is told with the text it would have had alone).
    st().batchWrites(true);
    for (const QString &key : m_pendingDocuments) {
        const auto it = m_runDocuments.find(key);
        if (it == m_runDocuments.end() || !it->pending)
            continue;
        const Located &t = it->loc;
        st().goods.SetTotals(it->entrada ? entry::Book::Entrada : entry::Book::Saida, t.id, t.plus({}), it->filial);
        it->pending = false;
    }
    st().writes.send();
    st().batchWrites(false);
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
    const Money contabil = fiscal::CancelledSituation(d.situacaoServico)
                               ? Money()
                               : flagSum(flags, base, d.valorImposto, d.isentas, d.outras);
    const entry::Book book = rendered ? entry::Book::ServicoPrestado : entry::Book::ServicoTomado;
    entry::ImportedTotals adds;
    adds.iss = d.valorImposto;
    adds.outro = d.outras;
    adds.contabil = contabil;
    int documento = loc.id;
    if (documento > 0) {
        noteWrite();
        st().services.SetTotals(book, documento, loc.plus(adds), filial);
    } else {
        entry::ImportedHeader header;
        header.numero = d.numero;
        header.especie = d.especie;
        header.serie = d.serie;
        header.pessoa = d.pessoa;
        header.emissao = d.emissao;
        header.entrada = header.saida = d.entrada;
        header.tipo = QStringLiteral("1");
        header.totais = adds;
        // The publication date stays empty: a date "0" is no date the books could print.
        header.numOcorrencia = 0;
        header.outroMotivoCanc = header.motivoCanc = QString();
        header.situacao = d.situacaoServico;
        header.custo = d.custo;
        header.tipoNota = d.tipoNota;
        header.configuracaoServico = config;
        noteWrite();
        documento = st().services.InsertHeader(book, header, filial);
        ++m_lineDocuments;
    }
    entry::ImportedLine item;
    item.imposto = d.imposto;
    item.base = base;
    item.aliquota = d.aliquota;
    item.valorImposto = d.valorImposto;
    item.isentas = d.isentas;
    item.outras = d.outras;
    item.observacao = d.observacao;
    item.contabil = contabil;
    noteWrite();
    st().services.InsertLine(book, documento, item, filial);
    rememberItemLine(d, filial, documento);
    m_lineMonths.push_back({empresa, filial, QDate(d.entrada.year(), d.entrada.month(), 1)});
}

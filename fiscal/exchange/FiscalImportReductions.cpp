// The exchange import's fiscal-printer reductions ("08", "09"): each whole reduction booked as one exit.

#include "fiscal/exchange/FiscalImportParts.h"
#include "fiscal/entry/DocumentKind.h"

#include <algorithm>

using namespace fiscalimport;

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

// The exit a reduction is booked as: the day's coupons under the printer, species "ECF".
entry::ImportedHeader FiscalImport::reductionHeader(const Reduction &r, int pessoa, int ecf)
{
    entry::ImportedHeader header;
    header.numero = r.cupomInicial;
    header.numeroFinal = r.cupomFinal;
    header.especie = QStringLiteral("ECF");
    header.serie = QStringLiteral("IF");
    header.pessoa = pessoa;
    header.emissao = header.entrada = header.saida = r.data;
    header.tipo = QStringLiteral("1");
    header.ecf = ecf;
    return header;
}

// The reduction's tax line as the exit books it.
entry::ImportedLine FiscalImport::reductionLine(const ReductionItem &i, int imposto, int custo, const Money &contabil)
{
    entry::ImportedLine line;
    line.cfop = i.cfop;
    line.imposto = imposto;
    line.base = i.v.base;
    line.aliquota = i.aliquota;
    line.valorImposto = i.v.imposto;
    line.isentas = i.v.isentas;
    line.outras = i.v.outras;
    line.observacao = i.observacao;
    line.tva = line.valorIcms = Money();
    line.detalhe = 0;
    line.custo = custo;
    line.configuracao = i.config;
    line.contabil = contabil;
    return line;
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

    using Item = ReductionItem;
    std::vector<Item> items;
    for (const auto &[rate, v] : r.rates)
        items.push_back({cfop, rate, v, QString(), config});
    if (items.empty() && (r.isentas > Money() || r.naoTributadas > Money() || r.hasCanc || r.hasDesc || r.hasIss))
        items.push_back({cfop, Money(), {}, QString(), config});
    if (!items.empty()) {
        Item &top = items.back();   // the highest rate (the map is ordered), or the item without a rate
        top.v.isentas += r.isentas;
        top.v.outras += r.naoTributadas;
        // Returns and the day's discounts, which are unconditional, are no part of the ICMS base
        // (LC 87/96 art. 13 § 1, II, a): they lower the base of the highest-rate item once, its
        // tax following the new base; what a base cannot hold comes off the exempt and the other
        // amounts, so that the lines hold the day's value.
        Money lower = r.descontos;
        if (top.aliquota > Money())
            lower += r.devolucao;
        if (lower > Money()) {
            const Money fromBase = top.aliquota > Money() ? std::min(lower, top.v.base) : Money();
            if (fromBase > Money()) {
                top.v.base -= fromBase;
                top.v.imposto = top.v.base.percentInCents(top.aliquota);
                lower -= fromBase;
            }
            for (Money *m : {&top.v.isentas, &top.v.outras}) {
                const Money part = std::min(lower, *m);
                *m -= part;
                lower -= part;
            }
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

    // The day's value is what its lines hold, the discounts already out of them.
    Money linesValue;
    for (const Item &i : items)
        linesValue += flagSum(flags, i.v.base, i.v.imposto, i.v.isentas, i.v.outras);
    const Money contabil = linesValue;
    // The item of the highest rate, which holds the day's exempt and not taxed amounts, is the
    // rule's line.
    std::vector<size_t> order(items.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    const size_t top = withSt ? items.size() - 2 : items.size() - 1;
    if (!items.empty() && top < items.size())
        std::rotate(order.begin(), order.begin() + top, order.begin() + top + 1);
    QVector<entry::CheckedLine> check;
    RegimeTax icmsTax;
    icmsTax.type = entry::taxtype::Icms;
    icmsTax.base = QString(flags.base);
    icmsTax.imposto = QString(flags.imposto);
    icmsTax.isentas = QString(flags.isentas);
    icmsTax.outras = QString(flags.outras);
    for (size_t k : order)
        check.append({icmsTax, items[k].v.base, items[k].v.imposto, items[k].v.isentas, items[k].v.outras, Money()});
    const entry::SettleResult settled =
        entry::CheckHeaderAgainstLines(check, {entry::HeaderCheck::Value::Stated, linesValue, differenceParameter(r.filial),
                                               QStringLiteral("S"), entry::taxtype::Icms, contribuinte(clientePadrao)});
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
    // A printer's day is one reduction: a second one of the day or of the counter, in this file
    // or booked before, is refused naming both.
    const fiscal::ReductionDay day{ecf, r.contadorZ, r.data};
    const QString branchEcf = QString::number(r.filial) + u'|' + QString::number(ecf) + u'|';
    const QStringList dayKeys{branchEcf + r.data.toString(Qt::ISODate),
                              branchEcf + QStringLiteral("Z") + QString::number(r.contadorZ)};
    const QString here = QStringLiteral("linha %1").arg(r.lineNumber);
    for (const QString &k : dayKeys)
        if (const int first = m_reductionDays.value(k)) {
            AddLineProblem(QString::number(r.lineNumber) + QStringLiteral("ReducaoRepetida"),
                           fiscal::RepeatedReductionText(day, QStringLiteral("linha %1").arg(first), here));
            return;
        }
    entry::BookedKey booked;
    booked.by = entry::BookedKey::By::ReductionDay;
    booked.ecf = ecf;
    booked.data = r.data;
    booked.filial = r.filial;
    if (const entry::BookedDocument b = st().goods.FindBooked(booked)) {
        AddLineProblem(QString::number(r.lineNumber) + QStringLiteral("ReducaoLancada"),
                       fiscal::RepeatedReductionText(
                           day, st().goods.BookedText(entry::DocumentKind::Sale(), b.id, r.filial), here));
        return;
    }
    for (const QString &k : dayKeys)
        m_reductionDays.insert(k, r.lineNumber);
    undoLater([this, dayKeys] {
        for (const QString &k : dayKeys)
            m_reductionDays.remove(k);
    });
    entry::ImportedHeader header = reductionHeader(r, clientePadrao, ecf);
    header.totais.icms = icms;
    header.totais.outro = outro;
    header.totais.contabil = contabil;
    const int documento = st().goods.InsertHeader(entry::Book::Saida, header, r.filial);
    ++m_lineDocuments;
    for (const Item &i : items)
        st().goods.InsertLine(entry::Book::Saida, documento,
                              reductionLine(i, m_icms, custo, lineValue[size_t(&i - items.data())]), r.filial);
    const QDate month(r.data.year(), r.data.month(), 1);
    if (r.hasCanc || r.hasDesc || r.hasIss)
        // The printer's grand total and Z counter, kept with the reduction's own branch.
        m_fiscal.Set_SaldoFilial(empresa, r.filial, QStringLiteral("00"), month, Money::fromInt(r.contadorZ),
                                 r.grandeTotal.rounded(2));
    m_lineMonths.push_back({empresa, r.filial, month});
}

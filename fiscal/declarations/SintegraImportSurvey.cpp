#include "fiscal/declarations/SintegraImportSurvey.h"

#include "fiscal/common/ImportProblemList.h"
#include "fiscal/declarations/SintegraLayouts.h"
#include "framework/routines/Errors.h"
#include "framework/routines/FixedWidth.h"
#include "framework/routines/Money.h"
#include "framework/routines/TextRoutines.h"
#include "framework/routines/DisplayFormats.h"

namespace sintegra {

namespace {

QString br(const QDate &d) { return display::dateText(d); }

bool isDocument(const QString &type)
{
    return type == u"50" || type == u"51" || type == u"53" || type == u"70";
}

// Records whose fields the import reads: their numeric fields must be numbers.
bool isRead(const QString &type)
{
    return isDocument(type) || type == u"10" || type == u"90" || type == u"60A" || type == u"61";
}

// 'E' entry, 'S' exit, 'O' neither, by the CFOP's first digit.
QChar movementOf(const QString &cfop)
{
    const QChar d = cfop.isEmpty() ? QChar(u' ') : cfop.at(0);
    if (QStringLiteral("123").contains(d))
        return u'E';
    if (QStringLiteral("567").contains(d))
        return u'S';
    return u'O';
}

} // namespace

QString VoidedSituation(const QString &situacao)
{
    static const QHash<QString, QString> texts{{QStringLiteral("S"), QStringLiteral("cancelada")},
                                               {QStringLiteral("X"), QStringLiteral("cancelada fora do prazo")},
                                               {QStringLiteral("2"), QStringLiteral("com uso denegado")},
                                               {QStringLiteral("4"), QStringLiteral("com numeração inutilizada")}};
    return texts.value(situacao.trimmed().toUpper());
}

QString NoteKeyOf(const TSintegraRecord &r)
{
    QString number = r.Field(QStringLiteral("NUMERO"));
    while (number.size() > 1 && number.startsWith(u'0'))
        number.remove(0, 1);
    const bool transport = r.TypeName() == u"70" || r.TypeName() == u"71";
    const QString kind = transport ? QStringLiteral("70") : QStringLiteral("NF");
    QString serie = r.Field(QStringLiteral("SERIE"));
    if (transport)
        serie += u'/' + r.Field(QStringLiteral("SUBSERIE"));
    return kind + u'|' + OnlyDigits(r.Field(QStringLiteral("CNPJ"))) + u'|' + serie.trimmed() + u'|' + number;
}

QStringList NonDigitFields(const TSintegraRecord &r, const QString &line)
{
    QStringList bad;
    for (const fixedwidth::Field &f : r.Layout().fields()) {
        if (f.kind != fixedwidth::Kind::Digits || line.size() < f.start - 1 + f.width
            || !ImportReads(r.TypeName(), f.name))
            continue;
        const QString text = line.mid(f.start - 1, f.width);
        if (text.trimmed().isEmpty())
            continue;   // a blank field is the blank checks' matter
        if (!IsAllDigits(text))
            bad << f.name;
    }
    return bad;
}

FileSurvey::FileSurvey(const QString &ownCnpj, ImportProblemList &problems)
    : m_own(OnlyDigits(ownCnpj)), m_problems(problems)
{
}

void FileSurvey::error(const QString &key, const QString &text)
{
    m_problems.AddMessage(key, text, ImportProblemList::Error);
}

QDate FileSurvey::NoteDate(const TSintegraDocumentRecord &r) const
{
    return m_notes.value(NoteKeyOf(r)).date;
}

void FileSurvey::Take(const TLoadSintegra::Line &line)
{
    if (line.text.trimmed().isEmpty())
        return;
    const QString two = line.text.left(2);
    if (m_after90 && two != u"90") {
        // A cash-register file signs itself in a last line after the totals: it is no record.
        if (line.text.startsWith(QStringLiteral("EAD")))
            return;
        error(QStringLiteral("depois90:%1").arg(line.number),
              QStringLiteral("Linha %1: registro %2 depois dos registros 90, que encerram o arquivo.")
                  .arg(line.number).arg(two.trimmed()));
    }
    ++m_records;
    ++m_linesOfType[two];
    checkControlBytes(line);
    const TSintegraRecord *r = line.record;
    if (!r)
        return;
    m_anyRecord = true;
    const QString type = r->TypeName();
    if (type == u"90") {
        m_after90 = true;
        takeRecord90(*r, line.text);
    } else if (type == u"10") {
        takeRecord10(static_cast<const TSintegraReg10 &>(*r));
    } else if (type == u"11") {
        m_has11 = true;
    } else if (isDocument(type)) {
        const auto &d = static_cast<const TSintegraDocumentRecord &>(*r);
        const QString voided = VoidedSituation(d.Field(QStringLiteral("SITUACAO")));
        markNote(d, voided);
        // Voided rows are passed over by the booking, which lists them, whatever their fields hold.
        if (!voided.isEmpty())
            return;
        takeDocument(d);
        return;   // its numeric fields are checked as it is booked, after its blank fields
    } else if (type == u"54" || type == u"71") {
        markNote(*r, QString());   // not booked: only whether its note is in the file
        return;
    }
    if (isRead(type))
        checkDigits(*r, line.text);
}

void FileSurvey::checkControlBytes(const TLoadSintegra::Line &line)
{
    for (int i = 0; i < line.text.size(); ++i) {
        const ushort c = line.text.at(i).unicode();
        if (c >= 0x20 && c != 0x7F)
            continue;
        QString where = QStringLiteral("coluna %1").arg(i + 1);
        if (line.record)
            for (const fixedwidth::Field &f : line.record->Layout().fields())
                if (i + 1 >= f.start && i + 1 < f.start + f.width)
                    where = QStringLiteral("campo %1, coluna %2").arg(f.name).arg(i + 1);
        error(QStringLiteral("controle:%1").arg(line.number),
              QStringLiteral("Linha %1: caractere de controle (código %2) no %3; um arquivo do SINTEGRA só tem texto.")
                  .arg(line.number).arg(c).arg(where));
        return;
    }
}

void FileSurvey::checkDigits(const TSintegraRecord &r, const QString &text)
{
    for (const QString &field : NonDigitFields(r, text))
        error(QStringLiteral("numerico:%1:%2").arg(r.LineNumber).arg(field),
              QStringLiteral("Linha %1, registro %2: campo numérico %3 com brancos ou letras (\"%4\")")
                  .arg(r.LineNumber).arg(r.TypeName(), field,
                                         text.mid(r.Layout().field(field)->start - 1, r.Layout().field(field)->width)));
}

void FileSurvey::takeRecord10(const TSintegraReg10 &r)
{
    if (m_has10) {
        error(QStringLiteral("10:repetido"),
              QStringLiteral("Linha %1: um segundo registro 10; um arquivo é de um estabelecimento só.").arg(r.LineNumber));
        return;
    }
    m_has10 = true;
    m_cnpj10 = OnlyDigits(r.CNPJ());
    m_ie10 = r.IE();
    if (m_own.isEmpty()) {
        error(QStringLiteral("10:semcnpj"),
              QStringLiteral("O estabelecimento não tem CNPJ no cadastro; não se sabe se o arquivo (CNPJ [%1] no registro 10) "
                             "é dele. Informe o CNPJ no cadastro da filial.")
                  .arg(r.CNPJ()));
        m_refused = true;
        return;
    }
    // A file of another establishment is refused whole, before any of its lines.
    if (m_cnpj10 != m_own) {
        error(QStringLiteral("10:%1").arg(r.CNPJ()),
              QStringLiteral("O arquivo é de outro estabelecimento: CNPJ [%1] no registro 10 da linha %2, "
                             "o do estabelecimento é [%3] !")
                  .arg(r.CNPJ()).arg(r.LineNumber).arg(m_own));
        m_refused = true;
        return;
    }
    // The purpose of the file: a normal file and one that adds what earlier ones left out are
    // booked; one that replaces or undoes an earlier one would need the earlier bookings
    // removed first, which the import does not do.
    const QString finalidade = r.Finalidade();
    if (finalidade != u"1" && finalidade != u"3") {
        static const QHash<QString, QString> names{
            {QStringLiteral("2"), QStringLiteral("retificação total, que substitui o arquivo já entregue do período; "
                                                 "exclua os lançamentos importados do período e importe-o como normal")},
            {QStringLiteral("5"), QStringLiteral("desfazimento, que anula operações de um arquivo anterior; "
                                                 "exclua esses lançamentos em vez de importá-lo")}};
        error(QStringLiteral("10:finalidade"),
              QStringLiteral("Registro 10 (linha %1): a finalidade do arquivo é %2 (%3): o arquivo não foi importado.")
                  .arg(r.LineNumber)
                  .arg(finalidade.isEmpty() ? QStringLiteral("em branco") : finalidade,
                       names.value(finalidade, QStringLiteral("código desconhecido; só 1 normal e 3 retificação aditiva "
                                                              "são importados"))));
        m_refused = true;
    }
    try {
        m_from = r.DataInicial();
        m_to = r.DataFinal();
    } catch (const SysError &e) {
        error(QStringLiteral("10:periodo"), QStringLiteral("Linha %1, registro 10: %2").arg(r.LineNumber).arg(e.message()));
        m_from = m_to = {};
        return;
    }
    if (!m_from.isValid() || !m_to.isValid()) {
        error(QStringLiteral("10:periodo"),
              QStringLiteral("Linha %1, registro 10: período do arquivo em branco.").arg(r.LineNumber));
        m_from = m_to = {};
    } else if (m_from > m_to) {
        error(QStringLiteral("10:periodo"),
              QStringLiteral("Linha %1, registro 10: o período do arquivo começa em %2, depois do fim em %3.")
                  .arg(r.LineNumber).arg(br(m_from), br(m_to)));
        m_from = m_to = {};
    } else if (m_from.year() != m_to.year() || m_from.month() != m_to.month()) {
        error(QStringLiteral("10:periodo"),
              QStringLiteral("Linha %1, registro 10: o período do arquivo (%2 a %3) passa de um mês; "
                             "um arquivo do SINTEGRA é de um mês só.")
                  .arg(r.LineNumber).arg(br(m_from), br(m_to)));
        m_from = m_to = {};
    }
}

void FileSurvey::takeRecord90(const TSintegraRecord &r, const QString &text)
{
    m_has90 = true;
    if (m_has10 && (OnlyDigits(r.Field(QStringLiteral("CNPJ"))) != m_cnpj10 || r.Field(QStringLiteral("IE")) != m_ie10))
        error(QStringLiteral("90:estabelecimento:%1").arg(r.LineNumber),
              QStringLiteral("Linha %1, registro 90: CNPJ [%2] e IE [%3] diferentes dos do registro 10 ([%4] e [%5]).")
                  .arg(r.LineNumber)
                  .arg(r.Field(QStringLiteral("CNPJ")), r.Field(QStringLiteral("IE")), m_cnpj10, m_ie10));
    // Pairs of type and count from column 31 to 125, as many as the line holds.
    const QString pairs = text.mid(30, 95);
    for (int at = 0; at + 10 <= pairs.size(); at += 10) {
        const QString t = pairs.mid(at, 2).trimmed();
        const QString n = pairs.mid(at + 2, 8).trimmed();
        if (t.isEmpty())
            break;
        m_totals.append({t, IsAllDigits(n) && !n.isEmpty() ? n.toLongLong() : -1});
    }
}

FileSurvey::Note &FileSurvey::noteOf(const TSintegraRecord &r)
{
    const QString key = NoteKeyOf(r);
    Note &note = m_notes[key];
    if (note.label.isEmpty())
        note.label = QStringLiteral("nota %1 de %2").arg(key.section(u'|', 3, 3), r.Field(QStringLiteral("CNPJ")));
    return note;
}

void FileSurvey::markNote(const TSintegraRecord &r, const QString &voided)
{
    Note &note = noteOf(r);
    const QString type = r.TypeName();
    const NoteRecord here{r.LineNumber, type, r.Field(QStringLiteral("SITUACAO")), voided};
    if (type == u"54" || type == u"71") {
        if (!note.dependent.line)
            note.dependent = here;
        return;
    }
    if ((type == u"50" || type == u"70") && !note.main.line) {
        note.main = here;
        return;
    }
    if (type == u"51" || type == u"53") {
        if (!note.dependent.line)
            note.dependent = here;
    }
    NoteRecord &other = voided.isEmpty() ? note.liveOther : note.voidedOther;
    if (!other.line)
        other = here;
}

void FileSurvey::takeDocument(const TSintegraDocumentRecord &r)
{
    const QString type = r.TypeName();
    const QString key = NoteKeyOf(r);
    Note &note = noteOf(r);

    QDate date;
    try {
        date = r.DataEmissao();
    } catch (const SysError &) {
        // Told as the record is booked.
    }
    if (date.isValid()) {
        const bool main = type == u"50" || type == u"70";
        if (!note.date.isValid() || (main && !note.dateFromMain)) {
            note.date = date;
            note.dateFromMain = main;
        }
        if (m_from.isValid() && (date < m_from || date > m_to))
            error(QStringLiteral("periodo:%1").arg(r.LineNumber),
                  QStringLiteral("Linha %1, registro %2: data %3 fora do período do arquivo (%4 a %5, registro 10).")
                      .arg(r.LineNumber).arg(type, br(date), br(m_from), br(m_to)));
    }

    const QString cfop = r.CFOP();
    switch (movementOf(cfop).unicode()) {
    case u'E': if (!note.entryLine) note.entryLine = r.LineNumber; break;
    case u'S': if (!note.exitLine) note.exitLine = r.LineNumber; break;
    default:
        if (!note.otherLine) {
            note.otherLine = r.LineNumber;
            note.otherCfop = cfop;
        }
    }

    if (type == u"50" || type == u"53") {
        const QString emitente = r.Field(QStringLiteral("EMITENTE")).toUpper();
        if (emitente != u"P" && emitente != u"T")
            error(QStringLiteral("emitente:%1").arg(r.LineNumber),
                  QStringLiteral("Linha %1, registro %2: emitente \"%3\" inválido (P emissão própria, T de terceiros).")
                      .arg(r.LineNumber).arg(type, emitente));
    }

    // One record per CFOP (and rate, in record 50) of a note: a second one is the same lines
    // written twice, not more of the note.
    const QString rate = OneRecordPerRate(type) ? r.Field(QStringLiteral("ALIQUOTA")) : QString();
    const QString repeatKey = type + u'|' + key + u'|' + cfop + u'|' + rate;
    const auto seen = m_seen.constFind(repeatKey);
    if (seen == m_seen.cend()) {
        m_seen.insert(repeatKey, r.LineNumber);
        return;
    }
    QString what = QStringLiteral("CFOP %1").arg(cfop);
    if (type == u"50" && IsAllDigits(rate) && !rate.isEmpty())
        what += QStringLiteral(", alíquota %1").arg(Money::fromScaled(rate.toLongLong(), 2).toBrString());
    else if (type == u"50")
        what += QStringLiteral(", alíquota %1").arg(rate);
    error(QStringLiteral("repetido:%1").arg(r.LineNumber),
          QStringLiteral("Linhas %1 e %2: o registro %3 da %4 (%5) está repetido; o arquivo não foi importado.")
              .arg(seen.value()).arg(r.LineNumber).arg(type, note.label, what));
}

void FileSurvey::Finish()
{
    if (!m_anyRecord || m_refused)
        return;
    if (!m_has10) {
        error(QStringLiteral("sem10"), QStringLiteral("O arquivo não tem o registro 10 (identificação do estabelecimento): "
                                                      "não se sabe de quem é o arquivo; nada foi importado."));
        return;
    }
    if (!m_has11)
        error(QStringLiteral("sem11"), QStringLiteral("O arquivo não tem o registro 11 (dados complementares do informante)."));
    if (!m_has90) {
        error(QStringLiteral("sem90"), QStringLiteral("O arquivo não tem o registro 90 (totais do arquivo)."));
    } else {
        QSet<QString> totalled;
        for (const auto &[t, n] : m_totals) {
            totalled.insert(t);
            const int lines = t == u"99" ? m_records : m_linesOfType.value(t);
            if (n != lines)
                error(QStringLiteral("90:%1").arg(t),
                      QStringLiteral("Registro 90: o total de registros %1 é %2, mas o arquivo tem %3.")
                          .arg(t, n < 0 ? QStringLiteral("inválido") : QString::number(n))
                          .arg(lines));
        }
        if (!totalled.contains(QStringLiteral("99")))
            error(QStringLiteral("90:99"), QStringLiteral("Registro 90: falta o total geral de registros (tipo 99)."));
        QStringList missing;
        for (auto it = m_linesOfType.cbegin(); it != m_linesOfType.cend(); ++it)
            if (it.key() != u"10" && it.key() != u"11" && it.key() != u"90" && !totalled.contains(it.key()))
                missing << it.key();
        missing.sort();
        for (const QString &t : missing)
            error(QStringLiteral("90:falta:%1").arg(t),
                  QStringLiteral("Registro 90: falta o total dos registros %1, que o arquivo tem (%2).")
                      .arg(t).arg(m_linesOfType.value(t)));
    }
    // A note is booked whole or not at all: one of its records with a CFOP of neither entry nor
    // exit, or records of both, leave no whole document to book.
    QList<std::pair<int, QString>> mixed;
    for (auto it = m_notes.cbegin(); it != m_notes.cend(); ++it) {
        const Note &n = it.value();
        const int moving = (n.entryLine ? 1 : 0) + (n.exitLine ? 1 : 0);
        if (moving && n.otherLine)
            mixed.append({n.otherLine, QStringLiteral("Linha %1: CFOP %2 não é de entrada nem de saída, e a %3 tem registros "
                                                      "que são (linha %4); a nota não pode ser lançada em parte.")
                                           .arg(n.otherLine).arg(n.otherCfop, n.label)
                                           .arg(n.entryLine ? n.entryLine : n.exitLine)});
        else if (moving == 2)
            mixed.append({std::max(n.entryLine, n.exitLine),
                          QStringLiteral("Linhas %1 e %2: a %3 tem CFOP de entrada e de saída; uma nota é uma coisa ou outra.")
                              .arg(std::min(n.entryLine, n.exitLine)).arg(std::max(n.entryLine, n.exitLine)).arg(n.label)});
    }
    // A note is booked whole: records that stand on a record 50 (or 70) of their note that the
    // file does not hold, or records of one note of which some are cancelled and others not.
    for (auto it = m_notes.cbegin(); it != m_notes.cend(); ++it) {
        const Note &n = it.value();
        if (!n.main.line && n.dependent.line) {
            const bool transport = n.dependent.type == u"71";
            mixed.append({n.dependent.line,
                          QStringLiteral("Linha %1: registro %2 da %3 sem o registro %4 %5; uma nota se lança inteira: "
                                         "o arquivo não foi importado.")
                              .arg(n.dependent.line)
                              .arg(n.dependent.type, n.label, transport ? QStringLiteral("70") : QStringLiteral("50"),
                                   transport ? QStringLiteral("do conhecimento") : QStringLiteral("da nota"))});
            continue;
        }
        const NoteRecord &odd = n.main.voided.isEmpty() ? n.voidedOther : n.liveOther;
        if (!n.main.line || !odd.line)
            continue;
        const auto state = [](const NoteRecord &r) {
            return QStringLiteral("tem situação %1 (%2)")
                .arg(r.situacao.isEmpty() ? QStringLiteral("em branco") : r.situacao,
                     r.voided.isEmpty() ? QStringLiteral("normal") : r.voided);
        };
        mixed.append({odd.line, QStringLiteral("Linha %1: o registro %2 da %3 %4, e o registro %5 da nota (linha %6) %7; "
                                               "uma nota é cancelada inteira ou não é: o arquivo não foi importado.")
                                    .arg(odd.line)
                                    .arg(odd.type, n.label, state(odd), n.main.type)
                                    .arg(n.main.line)
                                    .arg(state(n.main))});
    }
    std::sort(mixed.begin(), mixed.end());
    for (const auto &[line, text] : mixed)
        error(QStringLiteral("nota:%1").arg(line), text);
}

} // namespace sintegra

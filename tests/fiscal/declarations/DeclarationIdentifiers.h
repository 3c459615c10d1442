#pragma once
// The identifiers of the declaration files checked as the authorities' validators check them.
//
// SintegraIdentifierFaults: every CNPJ, CPF and state registration of a SINTEGRA file checked as
// the state's validator checks them, by the system's own rules (RegistrationChecks.h): a CNPJ
// field holds a valid CNPJ, a CPF in "000" and eleven digits, or the zeros of a party abroad
// ("EX"); a registration field holds "ISENTO" or a registration valid in the state of its record
// (records 10 and 90: the branch's state; record 71's note: the note's sender's state). One
// message per faulty field, naming the line; none for a file whose identifiers all pass.
//
// DmaIdentifierFaults: the accountant's CPF of record 00 and the Bahia registration of every other
// record of a DMA file (nine digits; a number of eight is written with a zero in front).

#include "fiscal/declarations/DmaFile.h"
#include "fiscal/declarations/SintegraLayouts.h"
#include "framework/routines/RegistrationChecks.h"

#include <QStringList>

inline QStringList SintegraIdentifierFaults(const QStringList &lines)
{
    QStringList faults;
    QString branchState;
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        const QString type = line.startsWith(u"60") ? line.left(3) : line.left(2);
        const fixedwidth::RecordLayout *layout = sintegra::LayoutOf(type);
        if (!layout) {
            faults << QStringLiteral("linha %1: registro %2 desconhecido").arg(i + 1).arg(type);
            continue;
        }
        auto field = [&](const char *name) {
            const fixedwidth::Field *f = layout->field(QString::fromLatin1(name));
            return f ? line.mid(f->start - 1, f->width).trimmed() : QString();
        };
        auto party = [&](const char *cnpjField, const char *ieField, const QString &state) {
            const QString cnpj = field(cnpjField);
            const bool cnpjOk = ValidaCNPJ(cnpj) || IsAbroadZeroCnpj(cnpj, state)
                || (cnpj.startsWith(QLatin1String("000")) && ValidaCPF(cnpj.mid(3)));
            if (!cnpjOk)
                faults << QStringLiteral("linha %1: registro %2, %3 [%4] da UF [%5]").arg(i + 1).arg(type,
                              QLatin1String(cnpjField), cnpj, state);
            const QString ie = field(ieField);
            if (ie != QLatin1String("ISENTO") && !ValidaInscricaoEstadual(state, ie))
                faults << QStringLiteral("linha %1: registro %2, %3 [%4] da UF [%5]").arg(i + 1).arg(type,
                              QLatin1String(ieField), ie, state);
        };
        if (type == u"10")
            branchState = field("UF");
        if (!layout->field(QStringLiteral("CNPJ")) || !layout->field(QStringLiteral("IE")))
            continue;
        const bool branch = type == u"10" || type == u"90";
        party("CNPJ", "IE", branch ? branchState : field("UF"));
        if (branch && !ValidaCNPJ(field("CNPJ")))
            faults << QStringLiteral("linha %1: CNPJ do estabelecimento").arg(i + 1);
        if (layout->field(QStringLiteral("CNPJ_NOTA")))
            party("CNPJ_NOTA", "IE_NOTA", field("UF_NOTA"));
    }
    return faults;
}

inline QStringList DmaIdentifierFaults(const QStringList &lines)
{
    QStringList faults;
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        const QString type = line.left(2);
        const fixedwidth::RecordLayout *layout = DmaLayoutOf(type);
        if (!layout) {
            faults << QStringLiteral("linha %1: registro %2 desconhecido").arg(i + 1).arg(type);
            continue;
        }
        auto field = [&](const char *name) {
            const fixedwidth::Field *f = layout->field(QString::fromLatin1(name));
            return f ? line.mid(f->start - 1, f->width) : QString();
        };
        if (type == u"00") {
            if (!ValidaCPF(field("CONTADOR_CPF")))
                faults << QStringLiteral("linha %1: CPF do contador [%2]").arg(i + 1).arg(field("CONTADOR_CPF"));
            continue;
        }
        if (!layout->field(QStringLiteral("INSCRICAO_ESTADUAL")))
            continue;
        const QString ie = field("INSCRICAO_ESTADUAL");
        const bool ok = ValidaInscricaoEstadual(QLatin1String(DmaState), ie)
            || (ie.startsWith(u'0') && ValidaInscricaoEstadual(QLatin1String(DmaState), ie.mid(1)));
        if (!ok)
            faults << QStringLiteral("linha %1: registro %2, inscrição estadual [%3]").arg(i + 1).arg(type, ie);
    }
    return faults;
}

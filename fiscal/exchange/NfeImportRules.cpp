#include "fiscal/exchange/NfeImportRules.h"

#include "fiscal/exchange/NfeDocument.h"
#include "framework/routines/RegistrationChecks.h"
#include "framework/routines/DisplayFormats.h"

namespace nfe {

namespace {
QString br(const QDate &d) { return display::dateText(d); }
QString month(const QDate &d) { return d.toString(QStringLiteral("MM/yyyy")); }

bool givesRegistration(const TIdentificacaoEmitenteNfe &party)
{
    const QString ie = party.InscricaoEstadual.trimmed();
    return !ie.isEmpty() && ie.compare(QLatin1String("ISENTO"), Qt::CaseInsensitive) != 0;
}
} // namespace

QChar ContributorFlag(const TIdentificacaoEmitenteNfe &party)
{
    const QString indicator = party.IndicadorIE.trimmed();
    if (!indicator.isEmpty())
        return indicator == u"1" ? QChar(u'S') : QChar(u'N');
    return givesRegistration(party) ? QChar(u'S') : QChar(u'N');
}

QString RegistrationFault(const TIdentificacaoEmitenteNfe &party)
{
    if (!givesRegistration(party) || party.Uf.trimmed().compare(QLatin1String("EX"), Qt::CaseInsensitive) == 0)
        return {};
    if (ValidaInscricaoEstadual(party.Uf.trimmed(), party.InscricaoEstadual.trimmed()))
        return {};
    return QStringLiteral("Inscr. Estadual inválida para o estado ! (%1, inscrição [%2] de %3)")
        .arg(party.RazaoSocial.trimmed().isEmpty() ? party.Cnpj : party.RazaoSocial.trimmed(),
             party.InscricaoEstadual.trimmed(), party.Uf.trimmed().toUpper());
}

QString DateFault(const QDate &emissao, const QDate &entrada, const QDate &firstMonth)
{
    if (firstMonth.isValid()) {
        const QDate first(firstMonth.year(), firstMonth.month(), 1);
        if (emissao.isValid() && emissao < first)
            return QStringLiteral("a data de emissão %1 é anterior ao primeiro mês do estabelecimento (%2); "
                                  "o livro do estabelecimento começa em %2")
                .arg(br(emissao), month(first));
        if (entrada.isValid() && entrada < first)
            return QStringLiteral("a data de entrada/saída %1 é anterior ao primeiro mês do estabelecimento (%2)")
                .arg(br(entrada), month(first));
    }
    if (emissao.isValid() && entrada.isValid() && entrada < emissao)
        return QStringLiteral("a data de entrada/saída %1 é anterior à emissão da nota (%2)").arg(br(entrada), br(emissao));
    return {};
}

} // namespace nfe

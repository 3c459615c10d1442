#include "fiscal/exchange/NfeCfopCorrespondence.h"

#include "framework/routines/TextRoutines.h"

#include <QHash>

namespace nfe {

namespace {

// The exit codes whose place on the entry side is empty (CFOP table of the Convênio s/nº of 1970
// as consolidated by Ajuste SINIEF 07/2001 and later, the same table the reference data seeds),
// with the entry code of the buyer's side of the same operation.
const QHash<QString, QString> &byOperation()
{
    static const QHash<QString, QString> codes{
        {"5103", "1101"}, {"5104", "1102"}, {"5105", "1101"}, {"5106", "1102"}, {"5109", "1101"},
        {"5110", "1102"}, {"5112", "1111"}, {"5114", "1113"}, {"5115", "1102"}, {"5119", "1121"},
        {"5123", "1122"}, {"5129", "1101"}, {"5155", "1151"}, {"5156", "1152"}, {"5160", "1159"},
        {"5210", "1202"}, {"5258", "1253"}, {"5307", "1303"}, {"5357", "1353"}, {"5359", "1353"},
        {"5402", "1401"}, {"5405", "1403"}, {"5412", "1553"}, {"5413", "1411"}, {"5502", "1501"},
        {"5606", "1949"}, {"5654", "1651"}, {"5655", "1652"}, {"5656", "1653"}, {"5665", "1664"},
        {"5666", "1664"}, {"5667", "1653"}, {"5927", "1949"}, {"5928", "1949"}, {"5929", "1102"},
        {"6103", "2101"}, {"6104", "2102"}, {"6105", "2101"}, {"6106", "2102"}, {"6107", "2101"},
        {"6108", "2102"}, {"6109", "2101"}, {"6110", "2102"}, {"6112", "2111"}, {"6114", "2113"},
        {"6115", "2102"}, {"6119", "2121"}, {"6123", "2122"}, {"6129", "2101"}, {"6155", "2151"},
        {"6156", "2152"}, {"6160", "2159"}, {"6210", "2202"}, {"6258", "2253"}, {"6307", "2303"},
        {"6357", "2353"}, {"6359", "2353"}, {"6360", "2353"}, {"6402", "2401"}, {"6404", "2403"},
        {"6412", "2553"}, {"6413", "2411"}, {"6502", "2501"}, {"6654", "2651"}, {"6655", "2652"},
        {"6656", "2653"}, {"6665", "2664"}, {"6666", "2664"}, {"6667", "2653"}, {"6929", "2102"},
        {"7105", "3101"}, {"7106", "3102"}, {"7210", "3202"}, {"7358", "3353"}, {"7501", "3949"},
        {"7504", "3949"}, {"7654", "3652"}};
    return codes;
}

} // namespace

QString EntryCfopOf(const QString &exitCfop)
{
    const QString c = OnlyDigits(exitCfop);
    if (c.size() != 4)
        return {};
    const QChar first = c.at(0);
    if (first != u'5' && first != u'6' && first != u'7')
        return {};
    const auto it = byOperation().constFind(c);
    if (it != byOperation().cend())
        return it.value();
    return QChar(first.unicode() - 4) + c.mid(1);
}

} // namespace nfe

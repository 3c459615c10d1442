#pragma once
// NfeSample: small NF-e 4.00 files of our own, written from the public layout, for the import's
// tests and benchmark: issuer, recipient (or a party abroad), number, date and items with their
// ICMS group by situation code (00, 10, 20, 40, 41, 70, 90, Simples Nacional 101, 102, 202, 900),
// substitution, IPI, import tax and ISSQN, and the totals the layout asks for (ICMSTot with vNF,
// ISSQNtot), with an access key whose check digit holds.

#include "fiscal/exchange/NfeReader.h"
#include "framework/routines/Money.h"

#include <QDate>
#include <QList>
#include <QString>

struct NfeSampleItem
{
    QString cfop;
    Money base, rate, icms;           // vBC, pICMS, vICMS of the ICMS group (when it has them)
    Money stBase, stRate, st;
    Money ipiBase, ipiRate, ipi;      // IPITrib when ipi > 0
    Money issBase, issRate, iss;      // an ISSQN item (a service) when issBase > 0
    QString cst;                      // "00" (or "10" with ST) when empty; three digits are a CSOSN
    Money vProd;                      // base (goods) or issBase (services) when 0
    Money vDesc, vFrete, vSeg, vOutro;
    Money ii;                         // import tax (II group)
    Money reduction;                  // pRedBC of 20 and 70
    Money credSN, credSNRate;         // vCredICMSSN and pCredSN of Simples Nacional 101

    bool service() const { return issBase > Money() || iss > Money(); }
    Money product() const { return vProd > Money() ? vProd : service() ? issBase : base; }
    QString situation() const
    {
        if (!cst.isEmpty())
            return cst;
        return st > Money() ? QStringLiteral("10") : QStringLiteral("00");
    }
};

struct NfeSample
{
    QString issuer = QStringLiteral("11222333000181");
    QString recipient = QStringLiteral("12345678000195");   // empty: a party abroad (idEstrangeiro, UF "EX")
    QString issuerName = QStringLiteral("FORNECEDOR ALFA LTDA");
    QString issuerIe = QStringLiteral("110042490114");   // "ISENTO": a supplier that is no contributor
    QString recipientName = QStringLiteral("DESTINATARIO BETA");
    qint64 numero = 1;
    QDate emissao = QDate(2024, 3, 10);
    QList<NfeSampleItem> items;
    Money vNFOverride;                 // an import's vNF, which also carries what customs charged

    // State 29, year and month, issuer, model 55, series 1, number, form 1, a code, and the
    // check digit that makes the key valid.
    QString Key() const
    {
        const QString k43 = QStringLiteral("29") + emissao.toString(QStringLiteral("yyMM")) + issuer +
                            QStringLiteral("55001") + QString::number(numero).rightJustified(9, u'0') +
                            QStringLiteral("1") + QString::number(numero % 99999999).rightJustified(8, u'0');
        for (int d = 0; d < 10; ++d)
            if (NfeReader::validKey(k43 + QString::number(d)))
                return k43 + QString::number(d);
        return k43 + u'0';
    }

    // The invoice's total by the layout's rule: products less discounts, plus ST, freight,
    // insurance, other charges, import tax, IPI and services.
    Money Total() const
    {
        if (vNFOverride > Money())
            return vNFOverride;
        Money t;
        for (const NfeSampleItem &i : items)
            t += i.product() - i.vDesc + i.st + i.vFrete + i.vSeg + i.vOutro + i.ii + i.ipi;
        return t;
    }

    QByteArray Xml() const
    {
        auto a = [](Money m) { return m.toString(2); };
        Money vBC, vIcms, vBCST, vSt, vProd, vFrete, vSeg, vDesc, vII, vIpi, vOutro, vServ, vBCIss, vIss;
        QString det;
        int n = 0;
        for (const NfeSampleItem &i : items) {
            QString tax;
            const QString sit = i.situation();
            const QString st = QStringLiteral("<modBCST>4</modBCST><vBCST>%1</vBCST><pICMSST>%2</pICMSST><vICMSST>%3</vICMSST>")
                                   .arg(a(i.stBase), a(i.stRate), a(i.st));
            const QString own = QStringLiteral("<modBC>3</modBC><vBC>%1</vBC><pICMS>%2</pICMS><vICMS>%3</vICMS>")
                                    .arg(a(i.base), a(i.rate), a(i.icms));
            const QString reduced = QStringLiteral("<modBC>3</modBC><pRedBC>%1</pRedBC><vBC>%2</vBC><pICMS>%3</pICMS><vICMS>%4</vICMS>")
                                        .arg(a(i.reduction), a(i.base), a(i.rate), a(i.icms));
            QString group;
            if (i.service()) {
                tax = QStringLiteral("<ISSQN><vBC>%1</vBC><vAliq>%2</vAliq><vISSQN>%3</vISSQN><cMunFG>2927408</cMunFG>"
                                     "<cListServ>14.01</cListServ><indISS>1</indISS><indIncentivo>2</indIncentivo></ISSQN>")
                          .arg(a(i.issBase), a(i.issRate), a(i.iss));
            } else {
                if (sit == u"00")
                    group = QStringLiteral("<ICMS00><orig>0</orig><CST>00</CST>%1</ICMS00>").arg(own);
                else if (sit == u"10")
                    group = QStringLiteral("<ICMS10><orig>0</orig><CST>10</CST>%1%2</ICMS10>").arg(own, st);
                else if (sit == u"20")
                    group = QStringLiteral("<ICMS20><orig>0</orig><CST>20</CST>%1</ICMS20>").arg(reduced);
                else if (sit == u"40" || sit == u"41" || sit == u"50")
                    group = QStringLiteral("<ICMS40><orig>0</orig><CST>%1</CST></ICMS40>").arg(sit);
                else if (sit == u"70")
                    group = QStringLiteral("<ICMS70><orig>0</orig><CST>70</CST>%1%2</ICMS70>").arg(reduced, st);
                else if (sit == u"90")
                    group = QStringLiteral("<ICMS90><orig>0</orig><CST>90</CST>%1</ICMS90>").arg(own);
                else if (sit == u"101")
                    group = QStringLiteral("<ICMSSN101><orig>0</orig><CSOSN>101</CSOSN><pCredSN>%1</pCredSN>"
                                           "<vCredICMSSN>%2</vCredICMSSN></ICMSSN101>")
                                .arg(a(i.credSNRate), a(i.credSN));
                else if (sit == u"102" || sit == u"103" || sit == u"300" || sit == u"400")
                    group = QStringLiteral("<ICMSSN102><orig>0</orig><CSOSN>%1</CSOSN></ICMSSN102>").arg(sit);
                else if (sit == u"201" || sit == u"202" || sit == u"203")
                    group = QStringLiteral("<ICMSSN202><orig>0</orig><CSOSN>%1</CSOSN>%2</ICMSSN202>").arg(sit, st);
                else
                    group = QStringLiteral("<ICMSSN900><orig>0</orig><CSOSN>900</CSOSN>%1</ICMSSN900>").arg(own);
                tax = QStringLiteral("<ICMS>%1</ICMS>").arg(group);
                if (i.ipi > Money())
                    tax += QStringLiteral("<IPI><cEnq>999</cEnq><IPITrib><CST>50</CST><vBC>%1</vBC><pIPI>%2</pIPI>"
                                          "<vIPI>%3</vIPI></IPITrib></IPI>")
                               .arg(a(i.ipiBase), a(i.ipiRate), a(i.ipi));
                if (i.ii > Money())
                    tax += QStringLiteral("<II><vBC>%1</vBC><vDespAdu>0.00</vDespAdu><vII>%2</vII><vIOF>0.00</vIOF></II>")
                               .arg(a(i.product()), a(i.ii));
                const bool hasOwn = sit == u"00" || sit == u"10" || sit == u"20" || sit == u"70" || sit == u"90" || sit == u"900";
                if (hasOwn) {
                    vBC += i.base;
                    vIcms += i.icms;
                }
                vBCST += i.stBase;
                vSt += i.st;
                vProd += i.product();
                vII += i.ii;
                vIpi += i.ipi;
            }
            if (i.service()) {
                vServ += i.product();
                vBCIss += i.issBase;
                vIss += i.iss;
            }
            vFrete += i.vFrete;
            vSeg += i.vSeg;
            vDesc += i.vDesc;
            vOutro += i.vOutro;
            QString extras;
            if (i.vFrete > Money())
                extras += QStringLiteral("<vFrete>%1</vFrete>").arg(a(i.vFrete));
            if (i.vSeg > Money())
                extras += QStringLiteral("<vSeg>%1</vSeg>").arg(a(i.vSeg));
            if (i.vDesc > Money())
                extras += QStringLiteral("<vDesc>%1</vDesc>").arg(a(i.vDesc));
            if (i.vOutro > Money())
                extras += QStringLiteral("<vOutro>%1</vOutro>").arg(a(i.vOutro));
            det += QStringLiteral("<det nItem=\"%1\"><prod><cProd>P%1</cProd><cEAN>SEM GTIN</cEAN><xProd>PRODUTO %1</xProd>"
                                  "<NCM>%5</NCM><CFOP>%2</CFOP><uCom>UN</uCom><qCom>1.0000</qCom><vUnCom>%3</vUnCom>"
                                  "<vProd>%3</vProd><cEANTrib>SEM GTIN</cEANTrib><uTrib>UN</uTrib><qTrib>1.0000</qTrib>"
                                  "<vUnTrib>%3</vUnTrib>%6<indTot>1</indTot></prod><imposto>%4</imposto></det>\n")
                       .arg(++n)
                       .arg(i.cfop, a(i.product()), tax, i.service() ? QStringLiteral("00") : QStringLiteral("61091000"),
                            extras);
        }
        QString total = QStringLiteral("<ICMSTot><vBC>%1</vBC><vICMS>%2</vICMS><vICMSDeson>0.00</vICMSDeson><vFCP>0.00</vFCP>"
                                       "<vBCST>%3</vBCST><vST>%4</vST><vFCPST>0.00</vFCPST><vFCPSTRet>0.00</vFCPSTRet>"
                                       "<vProd>%5</vProd><vFrete>%6</vFrete><vSeg>%7</vSeg><vDesc>%8</vDesc><vII>%9</vII>")
                            .arg(a(vBC), a(vIcms), a(vBCST), a(vSt), a(vProd), a(vFrete), a(vSeg), a(vDesc), a(vII)) +
                        QStringLiteral("<vIPI>%1</vIPI><vIPIDevol>0.00</vIPIDevol><vPIS>0.00</vPIS><vCOFINS>0.00</vCOFINS>"
                                       "<vOutro>%2</vOutro><vNF>%3</vNF></ICMSTot>")
                            .arg(a(vIpi), a(vOutro), a(Total()));
        if (vServ > Money())
            total += QStringLiteral("<ISSQNtot><vServ>%1</vServ><vBC>%2</vBC><vISS>%3</vISS><dCompet>%4</dCompet></ISSQNtot>")
                         .arg(a(vServ), a(vBCIss), a(vIss), emissao.toString(Qt::ISODate));
        const QString dest = recipient.isEmpty()
            ? QStringLiteral("<idEstrangeiro>A1234567</idEstrangeiro><xNome>%1</xNome><enderDest><xLgr>MAIN STREET</xLgr>"
                             "<nro>100</nro><xBairro>CENTRE</xBairro><cMun>9999999</cMun><xMun>EXTERIOR</xMun><UF>EX</UF>"
                             "<cPais>1600</cPais><xPais>CHINA</xPais></enderDest>")
                  .arg(recipientName)
            : QStringLiteral("<%1>%2</%1><xNome>%3</xNome><enderDest><xLgr>AV DOIS</xLgr><nro>9</nro><xBairro>CENTRO</xBairro>"
                             "<cMun>2927408</cMun><xMun>SALVADOR</xMun><UF>BA</UF></enderDest>")
                  .arg(recipient.size() == 11 ? QStringLiteral("CPF") : QStringLiteral("CNPJ"), recipient, recipientName);
        return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<nfeProc xmlns="http://www.portalfiscal.inf.br/nfe" versao="4.00"><NFe><infNFe Id="NFe%1" versao="4.00">
<ide><cUF>29</cUF><mod>55</mod><serie>1</serie><nNF>%2</nNF><dhEmi>%3T10:00:00-03:00</dhEmi><dhSaiEnt>%3T11:00:00-03:00</dhSaiEnt></ide>
<emit><CNPJ>%4</CNPJ><xNome>%5</xNome><enderEmit><xLgr>RUA UM</xLgr><nro>45</nro><xCpl>SALA 2</xCpl><xBairro>CENTRO</xBairro>
<cMun>3550308</cMun><xMun>SAO PAULO</xMun><UF>SP</UF><CEP>01001000</CEP><fone>1133334444</fone></enderEmit><IE>110042490114</IE></emit>
<dest>%6</dest>
%7<total>%8</total>
</infNFe></NFe></nfeProc>
)")
            .arg(Key(), QString::number(numero), emissao.toString(Qt::ISODate), issuer, issuerName, dest, det, total)
            .replace(QStringLiteral("<IE>110042490114</IE></emit>"), QStringLiteral("<IE>") + issuerIe + QStringLiteral("</IE></emit>"))
            .toUtf8();
    }
};

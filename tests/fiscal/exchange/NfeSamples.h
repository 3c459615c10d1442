#pragma once
// NfeSample: small NF-e 4.00 files of our own for the import's tests and benchmark: issuer,
// recipient, number, date and items (ICMS with optional ST, IPI, ISSQN), with an access key
// whose check digit holds.

#include "fiscal/exchange/NfeReader.h"
#include "framework/routines/Money.h"

#include <QDate>
#include <QList>
#include <QString>

struct NfeSampleItem
{
    QString cfop;
    Money base, rate, icms;           // ICMS00 (or ICMS10 with ST)
    Money stBase, stRate, st;
    Money ipiBase, ipiRate, ipi;      // IPITrib when ipi > 0
    Money issBase, issRate, iss;      // ISSQN instead of ICMS when iss > 0
};

struct NfeSample
{
    QString issuer = QStringLiteral("11222333000181");
    QString recipient = QStringLiteral("12345678000195");
    QString issuerName = QStringLiteral("FORNECEDOR ALFA LTDA");
    qint64 numero = 1;
    QDate emissao = QDate(2024, 3, 10);
    QList<NfeSampleItem> items;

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

    QByteArray Xml() const
    {
        auto a = [](Money m) { return m.toString(2); };
        Money vIcms, vSt, vIpi;
        QString det;
        int n = 0;
        for (const NfeSampleItem &i : items) {
            QString tax;
            if (i.iss > Money()) {
                tax = QStringLiteral("<ISSQN><vBC>%1</vBC><vAliq>%2</vAliq><vISSQN>%3</vISSQN><cMunFG>2927408</cMunFG>"
                                     "<cListServ>14.01</cListServ></ISSQN>")
                          .arg(a(i.issBase), a(i.issRate), a(i.iss));
            } else if (i.st > Money()) {
                tax = QStringLiteral("<ICMS><ICMS10><orig>0</orig><CST>10</CST><modBC>3</modBC><vBC>%1</vBC><pICMS>%2</pICMS>"
                                     "<vICMS>%3</vICMS><modBCST>4</modBCST><vBCST>%4</vBCST><pICMSST>%5</pICMSST>"
                                     "<vICMSST>%6</vICMSST></ICMS10></ICMS>")
                          .arg(a(i.base), a(i.rate), a(i.icms), a(i.stBase), a(i.stRate), a(i.st));
            } else {
                tax = QStringLiteral("<ICMS><ICMS00><orig>0</orig><CST>00</CST><modBC>3</modBC><vBC>%1</vBC>"
                                     "<pICMS>%2</pICMS><vICMS>%3</vICMS></ICMS00></ICMS>")
                          .arg(a(i.base), a(i.rate), a(i.icms));
            }
            if (i.ipi > Money())
                tax += QStringLiteral("<IPI><cEnq>999</cEnq><IPITrib><CST>50</CST><vBC>%1</vBC><pIPI>%2</pIPI>"
                                      "<vIPI>%3</vIPI></IPITrib></IPI>")
                           .arg(a(i.ipiBase), a(i.ipiRate), a(i.ipi));
            vIcms += i.icms;
            vSt += i.st;
            vIpi += i.ipi;
            det += QStringLiteral("<det nItem=\"%1\"><prod><cProd>P%1</cProd><xProd>PRODUTO %1</xProd><CFOP>%2</CFOP>"
                                  "<qCom>1.0000</qCom><vProd>%3</vProd></prod><imposto>%4</imposto></det>\n")
                       .arg(++n).arg(i.cfop, a(i.base + i.issBase), tax);
        }
        const QString party = QStringLiteral("<CNPJ>%1</CNPJ>");
        return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<nfeProc xmlns="http://www.portalfiscal.inf.br/nfe" versao="4.00"><NFe><infNFe Id="NFe%1" versao="4.00">
<ide><cUF>29</cUF><mod>55</mod><serie>1</serie><nNF>%2</nNF><dhEmi>%3T10:00:00-03:00</dhEmi><dhSaiEnt>%3T11:00:00-03:00</dhSaiEnt></ide>
<emit>%4<xNome>%5</xNome><enderEmit><xLgr>RUA UM</xLgr><nro>45</nro><xCpl>SALA 2</xCpl><xBairro>CENTRO</xBairro>
<cMun>3550308</cMun><xMun>SAO PAULO</xMun><UF>SP</UF><CEP>01001000</CEP><fone>1133334444</fone></enderEmit><IE>110042490114</IE></emit>
<dest>%6<xNome>DESTINATARIO BETA</xNome><enderDest><xLgr>AV DOIS</xLgr><nro>9</nro><xBairro>CENTRO</xBairro><cMun>2927408</cMun>
<xMun>SALVADOR</xMun><UF>BA</UF></enderDest></dest>
%7<total><ICMSTot><vICMS>%8</vICMS><vST>%9</vST><vIPI>%10</vIPI><vOutro>0.00</vOutro></ICMSTot></total>
</infNFe></NFe></nfeProc>
)")
            .arg(Key(), QString::number(numero), emissao.toString(Qt::ISODate), party.arg(issuer), issuerName,
                 party.arg(recipient), det, a(vIcms), a(vSt))
            .arg(a(vIpi))
            .toUtf8();
    }
};

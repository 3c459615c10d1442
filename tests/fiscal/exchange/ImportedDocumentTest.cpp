// A typed document as an importer fills it: every field reaches the columns of the book it goes
// to, and a field a book does not hold is not given to it (the poster maps the fields to each
// book's procedure).

#include "fiscal/entry/DocumentPoster.h"
#include "framework/db/Statement.h"
#include "tests/fiscal/exchange/ExchangeTestDb.h"
#include "tests/support/MoneyText.h"

#include <gtest/gtest.h>

TEST(ImportedDocument, EveryFieldReachesItsBook)
{
    ExchangeTestDb db;
    entry::ImportedHeader h;
    h.numero = 501;
    h.numeroFinal = 509;
    h.especie = QStringLiteral("NF");
    h.serie = QStringLiteral("A1");
    h.pessoa = 1;
    h.emissao = QDate(2024, 2, 10);
    h.entrada = QDate(2024, 2, 12);
    h.saida = QDate(2024, 2, 14);
    h.tipo = QStringLiteral("0");
    h.totais = {M("18"), M("7"), M("10"), M("3"), M("5"), M("1038")};
    h.chaveNfe = QStringLiteral("35240200000000000000550010000005011000005011");
    h.chaveOrigem = QStringLiteral("Z1");
    h.filialOrigem = 2;
    h.ecf = 3;
    h.centroCusto = 4;
    h.remetente = 1;
    h.cargaEmissao = QDate(2024, 2, 9);
    h.cargaSerie = QStringLiteral("C1");
    h.cargaModelo = QStringLiteral("08");
    h.cargaNota = 77;
    h.cargaValor = M("250");
    h.custo = 6;
    h.configuracaoServico = 8;
    h.tipoNota = QStringLiteral("01");
    h.situacao = QStringLiteral("N");
    h.motivoCanc = QStringLiteral("M1");
    h.outroMotivoCanc = QStringLiteral("O1");
    h.numOcorrencia = 2;
    h.usuario = 9;
    entry::ImportedLine l;
    l.imposto = ExchangeTestDb::ISS;
    l.base = M("1000");
    l.aliquota = M("18");
    l.valorImposto = M("180");
    l.isentas = M("11");
    l.outras = M("12");
    l.contabil = M("1023");
    l.observacao = QStringLiteral("OBS");
    l.tva = M("40");
    l.valorIcms = M("21");
    l.detalhe = 5;
    l.configuracao = 13;
    l.custo = 14;
    l.subCofins = true;
    l.subPis = true;
    l.subIpi = false;

    // The columns of each book as "column=value" (null "-"), header then line.
    const QString goodsTotals = QStringLiteral(
        "LA_VALOR_CONTABIL=1038.0000 LA_TIPO=0 LA_FILIAL=2 LA_TOT_ICMS=18.0000 LA_TOT_SUBST=7.0000 LA_TOT_IPI=10.0000 "
        "LA_TOT_OUTRO=3.0000 LA_IMPORTACAO=S ID_USUARIO=9 ID_REMETENTE_DESTINATARIO=1 LA_DATA_EMISSAO_CARGA=2024-02-09 "
        "LA_SERIE_CARGA=C1 LA_NOTA_CARGA=77 LA_VALOR_CARGA=250.0000 ");
    const QString keys = QStringLiteral("LA_CHAVE_NFE=%1 LA_CHAVE_ORIGEM=Z1").arg(h.chaveNfe);
    const QString goodsLine = QStringLiteral(
        "ID_CODIGO_FISCAL=%1 ID_IMPOSTO=12 IT_VALOR_BASE=1000.0000 IT_ALIQUOTA=18.0000 IT_VALOR_IMPOSTO=180.0000 "
        "IT_VALOR_ISENTAS=11.0000 IT_VALOR_OUTRAS=12.0000 IT_OBSERVACAO=OBS IT_TVA=40.0000 IT_VALOR_ICMS=21.0000 "
        "ID_DETALHE_FISCAL=5 ID_CONFIGURACAO_CONTABIL=13 ID_CUSTO=14 IT_VALOR_CONTABIL=1023.0000");
    const QString servicesHeader = QStringLiteral(
        "LA_NOTA_FISCAL_INICIAL=501 LA_NOTA_FISCAL_FINAL=509 LA_ESPECIE=NF LA_SERIE=A1 ID_REPRESENTANTE=1 "
        "LA_SAIDA=2024-02-14 LA_VALOR_CONTABIL=1038.0000 LA_TIPO=0 LA_TOT_ISS=5.0000 LA_TOT_OUTRO=3.0000 "
        "LA_IMPORTACAO=S ID_USUARIO=9 ID_ECF=3 LA_TIPO_NOTA=01 LA_SITUACAO=N LA_MOTIVO_CANC=M1 "
        "LA_OUTRO_MOTICO_CANC=O1 LA_NUM_OCORRENCIA=2 ID_CUSTO=6 ID_CONFIGURACAO_SERVICO=8 ");
    const QString servicesLine = QStringLiteral(
        "ID_IMPOSTO=12 IT_VALOR_BASE=1000.0000 IT_ALIQUOTA=18.0000 IT_VALOR_IMPOSTO=180.0000 IT_VALOR_ISENTAS=11.0000 "
        "IT_VALOR_OUTRAS=12.0000 IT_OBSERVACAO=OBS IT_VALOR_CONTABIL=1023.0000");
    struct Case
    {
        entry::Book book;
        const char *cfop, *header, *line;
        QString headerColumns, lineColumns;
    };
    const Case cases[] = {
        {entry::Book::Entrada, "1.102", "LANCAMENTO_ENTRADA", "ITEM_LANCAMENTO_ENTRADA",
         QStringLiteral("LA_NOTA_FISCAL=501 LA_ESPECIE=NF LA_SERIE=A1 ID_REPRESENTANTE=1 LA_EMISSAO=2024-02-10 "
                        "LA_ENTRADA=2024-02-12 ") + goodsTotals + QStringLiteral("LA_MODELO_CARGA=08 ") + keys,
         goodsLine.arg(QStringLiteral("1.102"))},
        {entry::Book::Saida, "5.102", "LANCAMENTO_SAIDA", "ITEM_LANCAMENTO_SAIDA",
         QStringLiteral("LA_NOTA_FISCAL_INICIAL=501 LA_NOTA_FISCAL_FINAL=509 LA_ESPECIE=NF LA_SERIE=A1 "
                        "ID_REPRESENTANTE=1 ID_CENTRO_CUSTO=4 LA_SAIDA=2024-02-14 ID_ECF=3 ") + goodsTotals + keys,
         goodsLine.arg(QStringLiteral("5.102")) + QStringLiteral(" IT_SUB_COFINS=S IT_SUB_PIS=S IT_SUB_IPI=N")},
        {entry::Book::ServicoPrestado, "", "LANCAMENTO_SERVICO", "ITEM_LANCAMENTO_SERVICO", servicesHeader + keys,
         servicesLine},
        {entry::Book::ServicoTomado, "", "LANCAMENTO_SERVICO_ENT", "ITEM_LANCAMENTO_SERVICO_ENT",
         servicesHeader + keys, servicesLine},
    };
    // A row's columns as the case writes them: texts trimmed, amounts with the four decimals.
    auto row = [&](const char *table, const QString &columns, int id) {
        QStringList names, selects;
        for (const QString &c : columns.split(u' ', Qt::SkipEmptyParts)) {
            names << c.section(u'=', 0, 0);
            selects << QStringLiteral("coalesce(trim(cast(%1 as varchar(60))), '-')").arg(names.last());
        }
        db::Statement q(db.conn(), QStringLiteral("select %1 from %2 where id_empresa = 1 and id_filial = 1 "
                                                  "and id_lancamento = :l")
                                       .arg(selects.join(u','), QLatin1String(table)));
        q.bind(QStringLiteral("l"), id);
        q.open();
        QStringList got;
        if (q.next())
            for (int i = 0; i < names.size(); ++i)
                got << names[i] + u'=' + q.value(i).toString();
        q.close();
        return got.join(u' ');
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header);
        entry::DocumentPoster poster(db.conn(), 1, 1, 1);
        l.cfop = QString::fromLatin1(c.cfop);
        const int id = poster.InsertHeader(c.book, h);
        poster.InsertLine(c.book, id, l);
        EXPECT_EQ(row(c.header, c.headerColumns, id), c.headerColumns.simplified());
        EXPECT_EQ(row(c.line, c.lineColumns, id), c.lineColumns.simplified());
    }
}

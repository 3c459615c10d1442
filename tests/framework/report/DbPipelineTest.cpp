#include "tests/support/DbFixture.h"

#include "framework/dataset/MemoryDataSet.h"
#include "framework/db/Statement.h"
#include "framework/report/DataPipelines.h"
#include "framework/report/ReportEngine.h"

#include <gtest/gtest.h>

using namespace report;

// Master and detail straight from the database: the detail's query runs again for every master
// row with the link value bound, and amounts arrive exact.
TEST(DbPipeline, DetailQueryRunsPerMasterRowWithExactAmounts)
{
    DbFixture f(DbFixture::Schema::Empty);
    db::Connection &c = f.connection();
    c.executeImmediate(QStringLiteral("CREATE TABLE MESTRE (ID INTEGER, NOME VARCHAR(20))"));
    c.executeImmediate(QStringLiteral("CREATE TABLE ITEM (ID_MESTRE INTEGER, VALOR NUMERIC(18,4))"));
    c.executeImmediate(QStringLiteral("INSERT INTO MESTRE VALUES (1, 'Primeiro')"));
    c.executeImmediate(QStringLiteral("INSERT INTO MESTRE VALUES (2, 'Segundo')"));
    c.executeImmediate(QStringLiteral("INSERT INTO ITEM VALUES (1, 0.1)"));
    c.executeImmediate(QStringLiteral("INSERT INTO ITEM VALUES (1, 0.2)"));
    c.executeImmediate(QStringLiteral("INSERT INTO ITEM VALUES (2, 1234567890.1235)"));

    db::Statement master(c, QStringLiteral("SELECT ID, NOME FROM MESTRE ORDER BY ID"));
    db::Statement detail(c, QStringLiteral("SELECT ID_MESTRE, VALOR FROM ITEM WHERE ID_MESTRE = :ID_MESTRE ORDER BY VALOR"));
    StatementPipeline plMestre(QStringLiteral("plMestre"), &master);
    StatementPipeline plItem(QStringLiteral("plItem"), &detail);
    PipelineSet pipes;
    pipes.add(&plMestre);
    pipes.add(&plItem);

    const QByteArray xml = R"(<?xml version="1.0"?>
<vtreport version="1" name="Itens">
  <body pipeline="plMestre">
    <detail height="6">
      <field name="fldNome" x="0" y="0" width="50" height="5" field="NOME"/>
      <subreport name="subItens" pipeline="plItem">
        <link master="ID" detail="ID_MESTRE"/>
        <detail height="5">
          <field name="fldValor" x="60" y="0" width="40" height="5" field="VALOR" format="###,##0.0000"/>
        </detail>
        <summary height="5">
          <variable name="varSoma" x="60" y="0" width="40" height="5" calc="sum" field="VALOR" format="###,##0.00"/>
        </summary>
      </subreport>
    </detail>
  </body>
</vtreport>
)";
    ReportEngine engine(parseTemplate(xml, QStringLiteral("itens.rtm")), pipes, HandlerSet());
    const ReportDocument doc = engine.generate();
    ASSERT_EQ(doc.pageCount(), 1);
    QStringList texts;
    for (const PageItem &it : doc.pages[0].items)
        texts << it.text;
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Primeiro"), QStringLiteral("0,1000"), QStringLiteral("0,2000"),
                                  QStringLiteral("0,30"), QStringLiteral("Segundo"),
                                  QStringLiteral("1.234.567.890,1235"), QStringLiteral("1.234.567.890,12")}));
}

// A form's memory tables feed the report too; the table's cursor follows the report, so a
// handler reads the record being printed from the table itself.
TEST(DbPipeline, DataSetsFeedTheReportAndFollowIt)
{
    MemoryDataSet meses, totais;
    meses.addField(QStringLiteral("MES"), FieldType::Integer);
    totais.addField(QStringLiteral("MES"), FieldType::Integer);
    totais.addField(QStringLiteral("VALOR"), FieldType::Currency);
    meses.open();
    totais.open();
    for (int m = 1; m <= 2; ++m)
        meses.appendLoadedRow({m});
    totais.appendLoadedRow({1, QVariant::fromValue(Money::parse(QStringLiteral("10.5")))});
    totais.appendLoadedRow({2, QVariant::fromValue(Money::parse(QStringLiteral("7")))});
    totais.appendLoadedRow({1, QVariant::fromValue(Money::parse(QStringLiteral("0.25")))});

    DataSetPipeline plMeses(QStringLiteral("plMeses"), &meses);
    DataSetPipeline plTotais(QStringLiteral("plTotais"), &totais);
    PipelineSet pipes;
    pipes.add(&plMeses);
    pipes.add(&plTotais);
    HandlerSet handlers;
    QList<int> seen;
    handlers.add(QStringLiteral("mesBeforePrint"), [&](ReportEvent &) { seen << meses.fieldByName(QStringLiteral("MES")).value().toInt(); });

    const QByteArray xml = R"(<?xml version="1.0"?>
<vtreport version="1" name="Meses">
  <body pipeline="plMeses">
    <detail height="6" beforePrint="mesBeforePrint">
      <field name="fldMes" x="0" y="0" width="20" height="5" field="MES" format="00"/>
      <subreport name="subTotais" pipeline="plTotais">
        <link master="MES" detail="MES"/>
        <summary height="5">
          <variable name="varSoma" x="60" y="0" width="40" height="5" calc="sum" field="VALOR" format="###,##0.00"/>
        </summary>
      </subreport>
    </detail>
  </body>
</vtreport>
)";
    ReportEngine engine(parseTemplate(xml, QStringLiteral("meses.rtm")), pipes, handlers);
    const ReportDocument doc = engine.generate();
    QStringList texts;
    for (const PageItem &it : doc.pages[0].items)
        texts << it.text;
    EXPECT_EQ(texts, (QStringList{QStringLiteral("01"), QStringLiteral("10,75"), QStringLiteral("02"), QStringLiteral("7,00")}));
    EXPECT_EQ(seen, (QList<int>{1, 2}));
}

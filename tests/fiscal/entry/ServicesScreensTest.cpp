// The service entry screens, issued and taken, on a test database: the automatic ISS line from
// the items, the totals, the default parcel, the numbering, the save with its month status,
// and a failure while the tax lines are written.

#include "fiscal/entry/ServicesIssuedScreen.h"
#include "fiscal/entry/ServicesTakenScreen.h"
#include "framework/register/EditGrid.h"
#include "framework/register/FieldControls.h"
#include "framework/register/LocateDialog.h"
#include "framework/register/LookupCombo.h"
#include "tests/fiscal/entry/SalesServicesFixture.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>

namespace {

class ServicesScreens : public SalesServicesTest
{
protected:
    void header(TDlgServicoBase *s, int number)
    {
        s->acNew->trigger();
        ASSERT_TRUE(s->defTable->isEditing());
        MemoryDataSet &h = *s->defTable;
        set(h, "LA_ESPECIE", QStringLiteral("NFS"));
        set(h, "LA_SERIE", QStringLiteral("1"));
        set(h, "LA_NOTA_FISCAL_INICIAL", number);
        set(h, "ID_REPRESENTANTE", 1);
        set(h, "LA_SAIDA", QDate(2024, 3, 5));
        set(h, "LA_SITUACAO", QStringLiteral("P"));
    }
    void item(TDlgServicoBase *s, int product, const char *value)
    {
        s->AppendDetail(s->qryServicos);
        set(*s->qryServicos, "ID_PRODUTO", product);
        set(*s->qryServicos, "IT_VALOR", QVariant::fromValue(BR(value)));
        s->qryServicos->post();
    }
    QString stored(const QString &sql) { return text(sql); }
    void differenceParameter(const char *value)
    {
        exec(QStringLiteral("update or insert into parametro_filial (id_empresa, id_filial, par_diferenca_contabil)"
                            " values (1, 1, '%1') matching (id_empresa, id_filial)").arg(QString::fromLatin1(value)));
        sysDataModules_Fiscal->lookupParametroFilial().forget();
    }
    // Types the text over an edit's own and leaves it with Tab, as a person does.
    static void type(QWidget *w, const QString &text)
    {
        w->activateWindow();
        QApplication::setActiveWindow(w->window());
        w->setFocus();
        if (auto *e = qobject_cast<QLineEdit *>(w))
            e->selectAll();
        QTest::keyClicks(w, text);
        QTest::keyClick(w, Qt::Key_Tab);
    }
    // What the header states and what its stored lines give, "header|lines".
    QString storedAgreement(const QString &table, const QString &lineTable, int number)
    {
        return stored(QStringLiteral("select h.la_valor_contabil || '|' || (select sum(i.it_valor_contabil) from %2 i"
                                     " where i.id_empresa = h.id_empresa and i.id_filial = h.id_filial"
                                     " and i.id_lancamento = h.id_lancamento) from %1 h where h.la_nota_fiscal_inicial = %3")
                          .arg(table, lineTable)
                          .arg(number));
    }
};

} // namespace

TEST_F(ServicesScreens, IssuedDocumentFromItemToSave)
{
    sysDataModules_Fiscal->Set_SituacaoApuracao(1, 1, QDate(2024, 3, 1), QLatin1Char('2'));
    auto *s = open<TDlgServico>();
    header(s, 120);
    EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("LA_NOTA_FISCAL_FINAL")).asInteger(), 120);
    EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("LA_DATA_EXE_SERVICO")).asDate(), QDate(2024, 3, 5));
    item(s, 1, "1.000,00");
    // The product's exit rates, and the ISS line the items propose at 5 %.
    EXPECT_EQ(get(*s->qryServicos, "IT_VALOR_PIS"), BR("16,50"));
    EXPECT_EQ(get(*s->qryServicos, "IT_VALOR_COFINS"), BR("76,00"));
    ASSERT_EQ(s->qryItem->recordCount(), 1);
    EXPECT_EQ(s->Entry->Lines()[0].taxId, 12);
    EXPECT_EQ(s->Entry->Lines()[0].tax, BR("50,00"));
    MemoryDataSet &h = *s->defTable;
    EXPECT_EQ(get(h, "LA_TOT_ISS"), BR("50,00"));
    EXPECT_EQ(get(h, "LA_VALOR_CONTABIL"), BR("1.000,00"));
    EXPECT_EQ(get(h, "LA_VALOR_PIS"), BR("16,50"));
    EXPECT_EQ(get(h, "LA_BASE_COFINS"), BR("1.000,00"));
    ASSERT_EQ(s->Entry->Parcels().size(), 1);
    EXPECT_EQ(*s->Entry->Parcels()[0].valor, BR("1.000,00"));
    EXPECT_EQ(s->Entry->Parcels()[0].pagamento, QDate(2024, 3, 5));
    // A withholding line takes its rate from the general parameters by the tax's type.
    exec(QStringLiteral("update parametro_geral set par_perc_irrf = 1.5"));
    shoot(s, QStringLiteral("services_issued_geral.png"));
    s->tabHeader->setCurrentIndex(1);
    shoot(s, QStringLiteral("services_issued_sped.png"));
    s->tabDetails->setCurrentIndex(1);
    shoot(s, QStringLiteral("services_issued_items.png"));
    s->tabDetails->setCurrentIndex(2);
    shoot(s, QStringLiteral("services_issued_parcels.png"));

    // Automatic numbering on: the save starts the next document after the one saved.
    s->SetAutoNumber(true);
    s->acSave->trigger();
    ASSERT_EQ(count(QStringLiteral("select count(*) from lancamento_servico")), 1)
        << listed(*s).join(" | ").toStdString() << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(stored(QStringLiteral("select la_nota_fiscal_inicial || '|' || la_nota_fiscal_final || '|' || la_tot_iss"
                                    " || '|' || la_valor_contabil || '|' || la_valor_pis from lancamento_servico")),
              QStringLiteral("120|120|50.0000|1000.0000|16.5000"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from item_lancamento_servico")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from item_servico")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from parcela_servico")), 1);
    EXPECT_EQ(sysDataModules_Fiscal->Get_SituacaoApuracao(1, 1, QDate(2024, 3, 1)), QLatin1Char('0'));
    ASSERT_EQ(s->defTable->state(), DataSetState::Insert);
    EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("LA_NOTA_FISCAL_INICIAL")).asInteger(), 121);
    EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("LA_NOTA_FISCAL_FINAL")).asInteger(), 121);
    shoot(s, QStringLiteral("services_issued_next.png"));
    // The next one left: the document saved is shown again.
    s->acCancel->trigger();
    s->tabHeader->setCurrentIndex(0);
    s->tabDetails->setCurrentIndex(0);
    shoot(s, QStringLiteral("services_issued_saved.png"));

    // Another new document: the details open again with the same fields, their captions stay
    // and their rules still follow each value typed.
    s->acNew->trigger();
    ASSERT_EQ(s->defTable->state(), DataSetState::Insert);
    EXPECT_EQ(s->qryItem->recordCount(), 0);
    EXPECT_EQ(s->qryItem->fieldByName(QStringLiteral("IT_VALOR_IMPOSTO")).displayLabel(), QStringLiteral("Vl. Imposto"));
    EXPECT_FALSE(s->qryServicos->fieldByName(QStringLiteral("ID_LANCAMENTO")).isVisible());
    item(s, 1, "200,00");
    EXPECT_EQ(get(*s->qryServicos, "IT_VALOR_PIS"), BR("3,30"));
    ASSERT_EQ(s->Entry->Lines().size(), 1);
    EXPECT_EQ(s->Entry->Lines()[0].tax, BR("10,00"));
}

// Document after document typed and saved in one session: the screen holds the document shown
// (and the one the next new document leaves to), not every document saved since it opened.
TEST_F(ServicesScreens, ASessionOfSavesHoldsOnlyWhatTheScreenShows)
{
    auto *s = open<TDlgServico>();
    auto held = [s] {
        QStringList rows;
        for (MemoryDataSet *d : std::initializer_list<MemoryDataSet *>{s->defTable, s->qryItem, s->qryServicos,
                                                                      s->qryParcela, s->qryRateio})
            rows << QString::number(d && d->isActive() ? d->recordCount() : -1);
        return rows.join(QLatin1Char(' '));
    };
    QString afterFirst;
    for (int number = 301; number <= 312; ++number) {
        header(s, number);
        item(s, 1 + number % 2, "100,00");
        s->acSave->trigger();
        ASSERT_EQ(count(QStringLiteral("select count(*) from lancamento_servico")), number - 300)
            << boxes.texts().join(" | ").toStdString();
        // Each save goes on to a new document; the one left behind is the one just saved.
        ASSERT_EQ(s->defTable->state(), DataSetState::Insert);
        if (number == 301)
            afterFirst = held();
        EXPECT_EQ(held(), afterFirst) << "after document " << number;
        s->acCancel->trigger();
        EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("LA_NOTA_FISCAL_INICIAL")).asInteger(), number);
        EXPECT_EQ(s->qryServicos->recordCount(), 1);
    }
    EXPECT_LE(s->defTable->recordCount(), 1);
}

TEST_F(ServicesScreens, ANewLineStartsAtTheIssRateAndBaseWithNoTaxYet)
{
    auto *s = open<TDlgServico>();
    header(s, 130);
    item(s, 1, "1.000,00");   // the ISS line at 5 % over 1.000,00
    s->AppendDetail(s->qryItem);
    MemoryDataSet &l = *s->qryItem;
    EXPECT_EQ(get(l, "IT_ALIQUOTA"), BR("5,00"));
    EXPECT_EQ(get(l, "IT_VALOR_BASE"), BR("1.000,00"));
    for (const char *f : {"IT_VALOR_IMPOSTO", "IT_VALOR_ISENTAS", "IT_VALOR_OUTRAS", "IT_VALOR_CONTABIL"})
        EXPECT_EQ(get(l, f), Money()) << f;
    EXPECT_TRUE(l.fieldByName(QStringLiteral("ID_IMPOSTO")).isNull());
    // The rules work on the line from its tax on.
    set(l, "ID_IMPOSTO", 12);
    set(l, "IT_VALOR_BASE", QVariant::fromValue(BR("200,00")));
    EXPECT_EQ(get(l, "IT_VALOR_IMPOSTO"), BR("10,00"));
    EXPECT_EQ(get(l, "IT_VALOR_CONTABIL"), BR("200,00"));
    l.post();
    EXPECT_EQ(get(*s->defTable, "LA_TOT_ISS"), BR("60,00"));
    EXPECT_EQ(get(*s->defTable, "LA_VALOR_CONTABIL"), BR("1.200,00"));
    s->acCancel->trigger();
}

TEST_F(ServicesScreens, IssuedChecksListTheirMessages)
{
    auto *s = open<TDlgServico>();
    header(s, 130);
    set(*s->defTable, "LA_SITUACAO", QStringLiteral("C"));
    set(*s->defTable, "LA_SAIDA", QDate(2024, 2, 20));
    s->acSave->trigger();
    EXPECT_TRUE(s->defTable->isEditing());
    const QStringList l = listed(*s);
    EXPECT_TRUE(l.contains(QStringLiteral("Lançamento deve ter no mínimo 1(um) item "))) << l.join(" | ").toStdString();
    EXPECT_TRUE(l.contains(QStringLiteral("Lançamento fora do Exercício corrente: o campo [Data Saída] (20/02/2024) "
                                          "está fora do mês de trabalho 03/2024.")))
        << l.join(" | ").toStdString();
    EXPECT_TRUE(l.contains(QStringLiteral("Informe o motivo do Cancelamento/Extravio !")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from lancamento_servico")), 0);
}

// The items' and parcels' grids are made when their page is first shown: they then show the
// rows typed meanwhile, and a message about a parcel still points at its grid.
TEST_F(ServicesScreens, DetailGridsComeWithTheirPageOrTheirMessage)
{
    auto *s = open<TDlgServico>();
    EXPECT_EQ(s->GridServico, nullptr);
    EXPECT_EQ(s->GridParcela, nullptr);
    header(s, 140);
    item(s, 1, "1.000,00");
    item(s, 2, "200,00");
    // The second item finds the ISS line the first one proposed: no other line, the sums of both.
    EXPECT_EQ(s->qryItem->recordCount(), 1);
    EXPECT_EQ(get(*s->defTable, "LA_BASE_PIS"), BR("1.200,00"));
    EXPECT_EQ(get(*s->defTable, "LA_BASE_COFINS"), BR("1.200,00"));
    Money pis;
    for (const ServiceItem &i : s->Entry->Items())
        pis += i.valorPis;
    EXPECT_GT(pis, BR("16,50"));
    EXPECT_EQ(get(*s->defTable, "LA_VALOR_PIS"), pis);
    s->tabDetails->setCurrentIndex(1);
    ASSERT_NE(s->GridServico, nullptr);
    EXPECT_TRUE(s->GridServico->isVisible());
    EXPECT_EQ(s->GridServico->Model()->rowCount(), 2);
    EXPECT_GT(s->GridServico->width(), 100);
    s->tabDetails->setCurrentIndex(0);
    EXPECT_EQ(s->GridParcela, nullptr);

    // A parcel paid before the document's date: its message names the parcels' grid.
    QApplication::processEvents();
    s->qryParcela->setCurrentRow(0);
    s->qryParcela->edit();
    set(*s->qryParcela, "PR_PAGAMENTO", QDate(2024, 3, 1));
    s->qryParcela->post();
    s->acSave->trigger();
    ASSERT_NE(s->GridParcela, nullptr);
    EXPECT_EQ(s->GridParcela->objectName(), QStringLiteral("GridParcela"));
    bool pointed = false;
    for (int i = 0; i < s->defTable->Errors().Count(); ++i)
        if (s->defTable->Errors().Items(i).Message.startsWith(QStringLiteral("Data de pagamento menor")))
            pointed = s->defTable->Errors().Items(i).Control == s->GridParcela;
    EXPECT_TRUE(pointed) << listed(*s).join(" | ").toStdString();
    s->tabDetails->setCurrentIndex(2);
    EXPECT_EQ(s->GridParcela->Model()->rowCount(), 1);
}

// The "SPED Pis/Cofins" controls are made when their page is first shown: they show the
// document's values and stand between the general page and the totals for Tab and Enter.
TEST_F(ServicesScreens, SpedPageComesWhenShownInItsPlace)
{
    for (bool issued : {true, false}) {
        TDlgServicoBase *s = issued ? static_cast<TDlgServicoBase *>(open<TDlgServico>())
                                    : static_cast<TDlgServicoBase *>(open<TDlgServicoEnt>());
        QWidget *page = s->tabHeader->widget(1);
        EXPECT_TRUE(page->findChildren<QLineEdit *>().isEmpty());
        header(s, 150);
        s->tabHeader->setCurrentIndex(1);
        const auto edits = page->findChildren<FieldEdit *>();
        const auto combos = page->findChildren<QComboBox *>();
        ASSERT_EQ(edits.size(), 2);
        ASSERT_EQ(combos.size(), 2);
        EXPECT_TRUE(edits[0]->isVisible());
        EXPECT_EQ(edits[0]->text(), QStringLiteral("05/03/2024"));
        EXPECT_EQ(combos[0]->currentText(), QStringLiteral("Serviço Prestado pelo estabelecimento"));
        // The focusable controls in the order Tab walks them.
        auto next = [](QWidget *w) {
            do
                w = w->nextInFocusChain();
            while (w->focusPolicy() == Qt::NoFocus);
            return w;
        };
        auto previous = [](QWidget *w) {
            do
                w = w->previousInFocusChain();
            while (w->focusPolicy() == Qt::NoFocus);
            return w;
        };
        EXPECT_TRUE(s->tabHeader->widget(0)->isAncestorOf(previous(combos[0])));
        EXPECT_EQ(next(combos[0]), combos[1]);
        EXPECT_EQ(next(combos[1]), edits[0]);
        EXPECT_EQ(next(edits[0]), edits[1]);
        EXPECT_EQ(next(edits[1]), s->editValorContabil);
        // Enter on the last one moves on to the totals.
        edits[1]->activateWindow();
        QApplication::setActiveWindow(edits[1]->window());
        edits[1]->setFocus();
        QTest::keyClick(edits[1], Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), s->editValorContabil) << issued;
        s->acCancel->trigger();
    }
}

TEST_F(ServicesScreens, ErrorWritingTheLinesIsShownAfterTheRollback)
{
    auto *s = open<TDlgServico>();
    header(s, 140);
    item(s, 1, "1.000,00");
    dm().conn().executeImmediate(QStringLiteral("create exception e_test 'falha de teste'"));
    dm().conn().executeImmediate(
        QStringLiteral("create trigger t_fail for item_lancamento_servico before insert as begin exception e_test; end"));
    s->acSave->trigger();
    EXPECT_TRUE(s->defTable->isEditing());
    ASSERT_FALSE(boxes.texts().isEmpty()) << listed(*s).join(" | ").toStdString();
    EXPECT_TRUE(boxes.texts().last().startsWith(QStringLiteral("Erro ao salvar impostos! "))) << boxes.texts().last().toStdString();
    EXPECT_FALSE(dm().ValtriServer->InTransaction());
    EXPECT_EQ(count(QStringLiteral("select count(*) from lancamento_servico")), 0);
    dm().conn().executeImmediate(QStringLiteral("drop trigger t_fail"));
    s->acSave->trigger();
    EXPECT_EQ(count(QStringLiteral("select count(*) from item_lancamento_servico")), 1) << listed(*s).join(" | ").toStdString();
}

// The default parcel follows every line's post and edit (it is mended where it stands), and the
// reasons follow the situation however often it changes.
TEST_F(ServicesScreens, ParcelAndReasonsFollowEachChange)
{
    auto *s = open<TDlgServico>();
    header(s, 150);
    auto line = [&](const char *rate, const char *base) {
        s->AppendDetail(s->qryItem);
        set(*s->qryItem, "ID_IMPOSTO", 12);
        set(*s->qryItem, "IT_ALIQUOTA", QVariant::fromValue(BR(rate)));
        set(*s->qryItem, "IT_VALOR_BASE", QVariant::fromValue(BR(base)));
        s->qryItem->post();
    };
    auto parcel = [&] {
        return s->Entry->Parcels().size() == 1 ? s->Entry->Parcels()[0] : ServiceParcel{};
    };
    line("5,00", "100,00");
    line("2,00", "300,00");
    EXPECT_EQ(s->Entry->Parcels().size(), 1);
    EXPECT_EQ(parcel().valor, BR("400,00"));
    EXPECT_EQ(get(*s->defTable, "LA_TOT_ISS"), BR("11,00"));
    // The totals' edits show the last amounts once control returns to the event loop.
    QApplication::processEvents();
    EXPECT_EQ(s->editValorContabil->text(), QStringLiteral("400,00"));
    EXPECT_EQ(s->findChild<QLineEdit *>(QStringLiteral("edit_LA_TOT_ISS"))->text(), QStringLiteral("11,00"));
    // An edited line and a new exit date: the one parcel takes the new sum and date.
    set(*s->defTable, "LA_SAIDA", QDate(2024, 3, 6));
    s->qryItem->setCurrentRow(0);
    s->qryItem->edit();
    set(*s->qryItem, "IT_VALOR_BASE", QVariant::fromValue(BR("250,00")));
    s->qryItem->post();
    EXPECT_EQ(s->Entry->Parcels().size(), 1);
    EXPECT_EQ(parcel().valor, BR("550,00"));
    EXPECT_EQ(parcel().pagamento, QDate(2024, 3, 6));
    EXPECT_EQ(get(*s->defTable, "LA_TOT_ISS"), BR("18,50"));
    // A deleted line; the parcel's grid follows when control returns to the event loop.
    line("1,00", "50,00");
    s->qryItem->setCurrentRow(1);
    s->DeleteDetail(s->qryItem);
    EXPECT_EQ(parcel().valor, BR("300,00"));
    line("3,00", "10,00");
    QApplication::processEvents();
    ASSERT_EQ(s->qryParcela->recordCount(), 1);
    EXPECT_EQ(get(*s->qryParcela, "PR_VALOR"), BR("310,00"));
    // The save writes the parcel the last line asks for, read by nobody before.
    line("4,00", "20,00");

    auto *motivo = s->findChild<QComboBox *>(QStringLiteral("comboMotivo"));
    auto *publicacao = s->findChild<QLineEdit *>(QStringLiteral("edit_LA_DATA_PUBLICACAO"));
    ASSERT_TRUE(motivo && publicacao);
    for (const char *situation : {"C", "E", "P", "C", "C", "P"}) {
        set(*s->defTable, "LA_SITUACAO", QString::fromLatin1(situation));
        const QString sit = QString::fromLatin1(situation);
        const bool reason = sit != QLatin1String("P");
        EXPECT_EQ(motivo->count(), reason ? 4 : 0) << situation;
        EXPECT_EQ(motivo->isEnabled(), reason) << situation;
        EXPECT_EQ(publicacao->isEnabled(), reason) << situation;
        if (reason)
            EXPECT_EQ(motivo->itemText(0), sit == QLatin1String("C") ? QStringLiteral("Rasura") : QStringLiteral("Roubo"));
        if (sit == QLatin1String("C")) {
            motivo->setCurrentIndex(1);
            emit motivo->activated(1);
            EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("LA_MOTIVO_CANC")).asString(), QStringLiteral("000000005"));
        } else if (!reason) {
            EXPECT_TRUE(s->defTable->fieldByName(QStringLiteral("LA_MOTIVO_CANC")).isNull());
        }
    }
    s->acSave->trigger();
    EXPECT_EQ(stored(QStringLiteral("select pr_pagamento || '|' || pr_valor from parcela_servico")),
              QStringLiteral("2024-03-06|330.0000"))
        << listed(*s).join(" | ").toStdString();
}

TEST_F(ServicesScreens, TakenDocumentUsesItsOwnIssAndEntrySide)
{
    auto *s = open<TDlgServicoEnt>();
    EXPECT_EQ(s->GridParcela, nullptr);
    header(s, 55);
    set(*s->defTable, "LA_DATA_RETENCAO", QDate(2024, 3, 10));
    item(s, 1, "1.000,00");
    // Entry side: PIS 0,65 % and COFINS 3 %; the item's value is the user's.
    EXPECT_EQ(get(*s->qryServicos, "IT_VALOR_PIS"), BR("6,50"));
    EXPECT_EQ(get(*s->qryServicos, "IT_VALOR_COFINS"), BR("30,00"));
    ASSERT_EQ(s->qryItem->recordCount(), 1);
    EXPECT_EQ(s->Entry->Lines()[0].taxId, 61);
    EXPECT_EQ(get(*s->defTable, "LA_TOT_ISS"), BR("50,00"));
    shoot(s, QStringLiteral("services_taken_geral.png"));
    s->tabHeader->setCurrentIndex(1);
    shoot(s, QStringLiteral("services_taken_sped.png"));
    s->tabDetails->setCurrentIndex(1);
    shoot(s, QStringLiteral("services_taken_items.png"));
    s->acSave->trigger();
    EXPECT_EQ(stored(QStringLiteral("select la_tot_iss || '|' || la_data_retencao from lancamento_servico_ent")),
              QStringLiteral("50.0000|2024-03-10"));
}

namespace {

// The pure blue pixels of a search row as drawn: imported documents are written in blue.
int bluePixels(QTableView *grid, int row)
{
    const QImage image = grid->viewport()->grab().toImage();
    const int top = grid->rowViewportPosition(row);
    int n = 0;
    for (int y = top; y < top + grid->rowHeight(row) && y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += c.blue() > 200 && c.red() < 80 && c.green() < 80;
        }
    return n;
}

} // namespace

TEST_F(ServicesScreens, ImportedDocumentsAreMarkedInTheSearchAndTheCaption)
{
    for (int kind = 0; kind < 2; ++kind) {
        TDlgServicoBase *s = kind == 0 ? static_cast<TDlgServicoBase *>(open<TDlgServico>())
                                       : static_cast<TDlgServicoBase *>(open<TDlgServicoEnt>());
        const QString table = kind == 0 ? QStringLiteral("lancamento_servico") : QStringLiteral("lancamento_servico_ent");
        const QString caption = s->Kind().caption;
        for (int number : {210, 211}) {
            header(s, number);
            item(s, 1, "1.000,00");
            s->acSave->trigger();
            s->acCancel->trigger();
        }
        ASSERT_EQ(count(QStringLiteral("select count(*) from ") + table), 2) << listed(*s).join(" | ").toStdString();
        exec(QStringLiteral("update %1 set la_importacao = 'S' where la_nota_fiscal_inicial = 211").arg(table));
        s->acLocate->trigger();
        s->cboFieldLocate->setCurrentIndex(s->cboFieldLocate->findData(QStringLiteral("id_lancamento")));
        s->edtValorInteiroInicial->setText(QStringLiteral("1"));
        s->edtValorInteiroFinal->setText(QStringLiteral("999"));
        s->acExecuteLocate->trigger();
        ASSERT_EQ(s->defQueryLocate->recordCount(), 2) << caption.toStdString();
        auto *legend = s->tabLocate->findChild<QLabel *>(QStringLiteral("labImportados"));
        ASSERT_TRUE(legend);
        int imported = -1;
        for (int r = 0; r < 2; ++r) {
            s->defQueryLocate->setCurrentRow(r);
            const bool isImported = s->defQueryLocate->fieldByName(QStringLiteral("LA_IMPORTACAO")).asString() == "S";
            if (isImported)
                imported = r;
            EXPECT_EQ(legend->palette().color(QPalette::WindowText) == QColor(Qt::white), isImported) << r;
        }
        ASSERT_GE(imported, 0);
        s->gridLocate->clearSelection();
        s->gridLocate->setCurrentIndex(QModelIndex());
        EXPECT_GT(bluePixels(s->gridLocate, imported), 0) << caption.toStdString();
        EXPECT_EQ(bluePixels(s->gridLocate, 1 - imported), 0) << caption.toStdString();
        shoot(s, kind == 0 ? QStringLiteral("services_issued_search.png") : QStringLiteral("services_taken_search.png"));
        // The imported document, loaded, says so in the caption.
        s->defQueryLocate->setCurrentRow(imported);
        s->GridLocateClick();
        EXPECT_EQ(s->windowTitle(), caption + QStringLiteral(" [Lançamento Importado]"));
        // The mark changed on the record being edited: the caption follows at once, and back.
        s->defTable->edit();
        s->defTable->fieldByName(QStringLiteral("LA_IMPORTACAO")).setValue(QStringLiteral("N"));
        EXPECT_EQ(s->windowTitle(), caption);
        s->defTable->cancel();
        EXPECT_EQ(s->windowTitle(), caption + QStringLiteral(" [Lançamento Importado]"));
        s->defQueryLocate->setCurrentRow(1 - imported);
        s->GridLocateClick();
        EXPECT_EQ(s->windowTitle(), caption);
    }
}

// The accounting value typed over the lines, again and again: each value is measured against the
// lines as the last one left them, so the document is saved with the lines at the last value
// typed (the header and its lines never part).
TEST_F(ServicesScreens, TypedAccountingValueLeavesTheLinesAtTheLastValueTyped)
{
    differenceParameter("ESI");
    const struct
    {
        bool taken;
        QList<const char *> typed;   // each typed and left with Tab
        const char *outras;          // the ISS line's other amount at the end
        const char *saved;           // header|lines as stored
    } cases[] = {
        {false, {"1.050,00", "1.060,00", "1.000,00"}, "0,00", "1000.0000|1000.0000"},
        {false, {"1.050,00", "1.060,00"}, "60,00", "1060.0000|1060.0000"},
        {true, {"1.500,00", "1.050,00"}, "50,00", "1050.0000|1050.0000"},
        {true, {"1.050,00", "1.050,00", "1.050,00"}, "50,00", "1050.0000|1050.0000"},
    };
    int number = 300;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.taken ? "taken " : "issued ") + c.typed.last());
        TDlgServicoBase *s = c.taken ? static_cast<TDlgServicoBase *>(open<TDlgServicoEnt>())
                                     : static_cast<TDlgServicoBase *>(open<TDlgServico>());
        header(s, ++number);
        item(s, 1, "1.000,00");
        for (const char *typed : c.typed) {
            type(s->editValorContabil, QString::fromLatin1(typed));
            EXPECT_EQ(get(*s->defTable, "LA_VALOR_CONTABIL"), BR(typed));
            EXPECT_EQ(s->Entry->LinesContabil(), BR(typed)) << typed;
        }
        EXPECT_EQ(s->Entry->Lines()[0].outras, BR(c.outras));
        if (number == 302)
            shoot(s, QStringLiteral("services_issued_typed_value.png"));
        s->acSave->trigger();
        EXPECT_EQ(storedAgreement(c.taken ? QStringLiteral("lancamento_servico_ent") : QStringLiteral("lancamento_servico"),
                                  c.taken ? QStringLiteral("item_lancamento_servico_ent") : QStringLiteral("item_lancamento_servico"),
                                  number),
                  QString::fromLatin1(c.saved))
            << listed(*s).join(" | ").toStdString();
    }
}

// Without the branch's rule (or when it cannot apply) a typed value the lines do not give is
// never saved: the save stops with a message naming both amounts.
TEST_F(ServicesScreens, AHeaderThatDisagreesWithItsLinesIsNotSaved)
{
    for (const char *parameter : {"N", "ESI"}) {
        SCOPED_TRACE(parameter);
        differenceParameter(parameter);
        auto *s = open<TDlgServicoEnt>();
        header(s, 400);
        item(s, 1, "1.000,00");
        // 950,00 would need a negative other amount; "N" has no rule at all.
        type(s->editValorContabil, QStringLiteral("950,00"));
        EXPECT_EQ(s->Entry->LinesContabil(), BR("1.000,00"));
        s->acSave->trigger();
        EXPECT_TRUE(s->defTable->isEditing());
        EXPECT_TRUE(listed(*s).contains(
            QStringLiteral("Valor contábil do lançamento (950,00) diferente da soma dos itens (1.000,00)! Corrija o valor ou os itens.")))
            << listed(*s).join(" | ").toStdString();
        EXPECT_EQ(count(QStringLiteral("select count(*) from lancamento_servico_ent")), 0);
        s->acCancel->trigger();
    }
}

// Enter walks the header as on purchases and sales: from the person to the first empty of
// species, series and initial number (else the final number), the first ISS line offered once an
// ISS tax is noted, and Enter in the accounting value drops the lines without a tax and saves.
TEST_F(ServicesScreens, EnterWalksTheHeaderOffersTheIssLineAndSaves)
{
    auto *s = open<TDlgServico>();
    header(s, 500);
    item(s, 1, "1.000,00");   // notes the ISS tax and rate of the screen
    s->acSave->trigger();
    ASSERT_EQ(count(QStringLiteral("select count(*) from lancamento_servico")), 1) << listed(*s).join(" | ").toStdString();

    s->acNew->trigger();
    ASSERT_EQ(s->defTable->state(), DataSetState::Insert);
    s->activateWindow();
    QApplication::setActiveWindow(s);
    // Species, series and person carry over: the person's Enter goes to the initial number.
    s->comboNomRep->setFocus();
    QTest::keyClick(s->comboNomRep, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), s->editNumero_Inicial);
    ASSERT_EQ(s->qryItem->recordCount(), 1);
    EXPECT_EQ(s->qryItem->fieldByName(QStringLiteral("ID_IMPOSTO")).asInteger(), 12);
    EXPECT_EQ(get(*s->qryItem, "IT_ALIQUOTA"), BR("5,00"));
    // The number typed; Enter moves on (the final number takes it).
    QTest::keyClicks(s->editNumero_Inicial, QStringLiteral("501"));
    QTest::keyClick(s->editNumero_Inicial, Qt::Key_Return);
    EXPECT_NE(QApplication::focusWidget(), s->editNumero_Inicial);
    EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("LA_NOTA_FISCAL_FINAL")).asInteger(), 501);
    set(*s->qryItem, "IT_VALOR_BASE", QVariant::fromValue(BR("2.000,00")));
    s->qryItem->post();
    // A line left without a tax (Insert in the grid) is dropped by the Enter of the value.
    s->GridItem->setFocus();
    QTest::keyClick(s->GridItem, Qt::Key_Insert);
    ASSERT_EQ(s->qryItem->recordCount(), 2);
    EXPECT_EQ(s->GridItem->CurrentFieldName(), QStringLiteral("ID_IMPOSTO"));
    shoot(s, QStringLiteral("services_issued_enter_flow.png"));
    s->editValorContabil->setFocus();
    QTest::keyClick(s->editValorContabil, Qt::Key_Return);
    EXPECT_EQ(count(QStringLiteral("select count(*) from lancamento_servico")), 2) << listed(*s).join(" | ").toStdString();
    EXPECT_EQ(storedAgreement(QStringLiteral("lancamento_servico"), QStringLiteral("item_lancamento_servico"), 501),
              QStringLiteral("2000.0000|2000.0000"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from item_lancamento_servico where id_imposto = 0 or id_imposto is null")), 0);
}

// The tax grid: Enter and Tab from the first six columns go to the next one still empty; the
// title of "Vl. Imposto" discounts the line's tax; the person's button looks the person up.
TEST_F(ServicesScreens, TaxGridKeysTitleDiscountAndPersonLookUp)
{
    auto *s = open<TDlgServico>();
    header(s, 600);
    item(s, 1, "1.000,00");
    s->activateWindow();
    QApplication::setActiveWindow(s);
    EditGrid *grid = s->GridItem;
    grid->setFocus();
    grid->setCurrentIndex(grid->Model()->index(0, grid->Model()->columnOf(QStringLiteral("IT_VALOR_BASE"))));
    const struct
    {
        Qt::Key key;
        const char *to;
    } steps[] = {{Qt::Key_Return, "IT_VALOR_ISENTAS"}, {Qt::Key_Tab, "IT_VALOR_OUTRAS"}, {Qt::Key_Return, "IT_OBSERVACAO"}};
    for (const auto &step : steps) {
        QTest::keyClick(grid, step.key);
        EXPECT_EQ(grid->CurrentFieldName(), QString::fromLatin1(step.to));
    }
    // The discount: 10 % of the ISS of 50,00.
    boxes.inputs = {QStringLiteral("10")};
    QHeaderView *titles = grid->horizontalHeader();
    const int column = grid->Model()->columnOf(QStringLiteral("IT_VALOR_IMPOSTO"));
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, QPoint(titles->sectionViewportPosition(column) + 4, 4));
    EXPECT_EQ(get(*s->qryItem, "IT_VALOR_IMPOSTO"), BR("45,00"));
    EXPECT_TRUE(boxes.texts().contains(QStringLiteral("Digite o Percentual do Desconto. (apenas valor)")));
    // Not a number: nothing changes.
    boxes.inputs = {QStringLiteral("dez")};
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, QPoint(titles->sectionViewportPosition(column) + 4, 4));
    EXPECT_EQ(get(*s->qryItem, "IT_VALOR_IMPOSTO"), BR("50,00"));   // computed again, no discount

    QStringList offered;
    hooks.setLocateDialog([&](TDlgLocateFile &d) {
        offered = d.LocateFields;
        d.EditLocate->setText(QStringLiteral("PESSOA 2"));
        d.btnExecutarClick();
        d.DbGridLocateDblClick();
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(s->btnCodRep, Qt::LeftButton);
    EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("ID_REPRESENTANTE")).asInteger(), 2);
    EXPECT_TRUE(offered.contains(QStringLiteral("RE_RAZAO_SOCIAL")));
}

TEST_F(ServicesScreens, ALineGoingToRateZeroCarriesNoTax)
{
    auto *s = open<TDlgServico>();
    header(s, 131);
    s->AppendDetail(s->qryItem);
    MemoryDataSet &l = *s->qryItem;
    set(l, "ID_IMPOSTO", 12);
    set(l, "IT_VALOR_BASE", QVariant::fromValue(BR("200,00")));
    EXPECT_EQ(get(l, "IT_VALOR_IMPOSTO"), BR("10,00"));
    set(l, "IT_ALIQUOTA", QVariant::fromValue(Money()));
    EXPECT_EQ(get(l, "IT_VALOR_IMPOSTO"), Money());
    l.post();
    EXPECT_EQ(get(l, "IT_VALOR_IMPOSTO"), Money());
    EXPECT_EQ(get(*s->defTable, "LA_TOT_ISS"), Money());
    s->acCancel->trigger();
}

// The person's regime and state beside the code: the persons of the list are read at once,
// kept until the list is read again, and a person outside the list is read on its own.
TEST_F(ServicesScreens, PersonRegimeAndStateFollowTheListRead)
{
    exec(QStringLiteral("update representante set id_regime = %1 where id_representante = 2").arg(regime));
    call(QStringLiteral("SP_INSERT_REPRESENTANTE"), {{QStringLiteral("PID_EMPRESA"), 1},
                                                     {QStringLiteral("PID_REPRESENTANTE"), 4},
                                                     {QStringLiteral("PID_MUNICIPIO"), 2},
                                                     {QStringLiteral("PID_REGIME"), regime},
                                                     {QStringLiteral("PRE_RAZAO_SOCIAL"), QStringLiteral("FORNECEDOR 4")},
                                                     {QStringLiteral("PRE_TIPO"), QStringLiteral("1")}});
    auto *s = open<TDlgServico>();
    header(s, 700);
    auto shown = [&](int person) {
        set(*s->defTable, "ID_REPRESENTANTE", person);
        return s->labRegime->text() + QLatin1Char('|') + s->labUF->text();
    };
    EXPECT_EQ(shown(2), QStringLiteral("NORMAL|SP"));
    EXPECT_EQ(shown(1), QStringLiteral("|BA"));
    EXPECT_EQ(shown(4), QStringLiteral("NORMAL|SP"));   // a supplier: not among the customers listed
    EXPECT_EQ(shown(9), QStringLiteral("|"));            // not registered
    exec(QStringLiteral("update regime_tributario set re_descricao = 'SIMPLES' where id_regime = %1").arg(regime));
    EXPECT_EQ(shown(2), QStringLiteral("NORMAL|SP"));   // as the list read
    s->qryRepresentante->close();
    s->qryRepresentante->open();
    EXPECT_EQ(shown(2), QStringLiteral("SIMPLES|SP"));
    EXPECT_EQ(shown(4), QStringLiteral("SIMPLES|SP"));
}

// An IPI line counts only for a contributor: when the person changes, the line's accounting value
// and the header's totals follow the new person at once (either way), and the document is
// saved with its header and its lines agreeing.
TEST_F(ServicesScreens, AnIpiLineFollowsThePersonAndTheHeaderItsLines)
{
    addTax(3, "IPI", "03", "3", "1100");
    addRegimeTax(3, 7);
    exec(QStringLiteral("update representante set re_contribuinte = 'N' where id_representante = 2"));
    sysDataModules_Fiscal->RefreshBranchData(1);
    const struct
    {
        int first, then;             // the person typed first, and the one it changes to
        const char *ipiLine, *total; // the IPI line's accounting value and the header's, after
    } cases[] = {
        {2, 1, "1.100,00", "2.100,00"},   // to a contributor: the line counts
        {1, 2, "0,00", "1.000,00"},       // to anyone else: it gives none
    };
    int number = 700;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.then);
        auto *s = open<TDlgServico>();
        header(s, ++number);
        set(*s->defTable, "ID_REPRESENTANTE", c.first);
        for (const auto &[tax, rate] : {std::pair{12, "5,00"}, {3, "10,00"}}) {
            s->AppendDetail(s->qryItem);
            set(*s->qryItem, "ID_IMPOSTO", tax);
            set(*s->qryItem, "IT_ALIQUOTA", QVariant::fromValue(BR(rate)));
            set(*s->qryItem, "IT_VALOR_BASE", QVariant::fromValue(BR("1.000,00")));
            if (tax == 12)
                s->qryItem->post();   // the IPI line is still being typed when the person changes
        }
        EXPECT_EQ(get(*s->qryItem, "IT_VALOR_CONTABIL"), BR(c.first == 1 ? "1.100,00" : "0,00"));
        set(*s->defTable, "ID_REPRESENTANTE", c.then);
        ASSERT_EQ(s->Entry->Lines().size(), 2);
        EXPECT_FALSE(s->qryItem->isEditing());
        EXPECT_EQ(s->Entry->Lines()[1].contabil, BR(c.ipiLine));
        EXPECT_EQ(s->Entry->Lines()[0].contabil, BR("1.000,00"));
        EXPECT_EQ(get(*s->defTable, "LA_VALOR_CONTABIL"), BR(c.total));
        s->acSave->trigger();
        const QString total = QString::number(BR(c.total).raw() / 10000) + QStringLiteral(".0000");
        EXPECT_EQ(storedAgreement(QStringLiteral("lancamento_servico"), QStringLiteral("item_lancamento_servico"), number),
                  total + QLatin1Char('|') + total)
            << listed(*s).join(" | ").toStdString();
    }
}

// The totals followed a service line only once it was posted: a new user saw them still while
// typing. They follow the line as it is typed, and a line given up goes out of them; the line
// itself comes from the grid's context menu as from Insert.
TEST_F(ServicesScreens, TheTotalsFollowALineAsItIsTypedAndTheGridOffersTheLine)
{
    auto *s = open<TDlgServico>();
    header(s, 700);
    item(s, 1, "1.000,00");   // the ISS line at 5 % over 1.000,00
    const auto totals = [&] {
        QApplication::processEvents();
        return QStringList{get(*s->defTable, "LA_TOT_ISS").toBrString(), get(*s->defTable, "LA_VALOR_CONTABIL").toBrString()};
    };
    EXPECT_EQ(totals(), (QStringList{QStringLiteral("50,00"), QStringLiteral("1.000,00")}));
    EXPECT_TRUE(s->GridItem->statusTip().contains(QStringLiteral("Inserir linha")));
    std::unique_ptr<QMenu> menu(s->GridItem->NewLineMenu(nullptr));
    ASSERT_NE(menu, nullptr);
    menu->actions().at(0)->trigger();
    MemoryDataSet &l = *s->qryItem;
    ASSERT_EQ(l.recordCount(), 2);
    ASSERT_TRUE(l.isEditing());
    set(l, "ID_IMPOSTO", 12);
    set(l, "IT_VALOR_BASE", QVariant::fromValue(BR("200,00")));
    // Not posted yet, and in the totals already.
    ASSERT_TRUE(l.isEditing());
    EXPECT_EQ(totals(), (QStringList{QStringLiteral("60,00"), QStringLiteral("1.200,00")}));
    s->tabDetails->setCurrentWidget(s->GridItem);
    QApplication::processEvents();
    EXPECT_TRUE(SaveScreenshot(s, QStringLiteral("services_totals_while_typing.png")));
    l.cancel();
    EXPECT_EQ(totals(), (QStringList{QStringLiteral("50,00"), QStringLiteral("1.000,00")}));
    s->acCancel->trigger();
}

// A cancelled document has no value: typed at 1.000,01 over an item of 1.000,00 and then
// cancelled, it is saved with 0,00 in its header and in its lines' shares, as its book and the
// assessment take it (the typed value once stayed in the header).
TEST_F(ServicesScreens, ACancelledDocumentIsSavedWithoutValue)
{
    differenceParameter("ESI");
    auto *s = open<TDlgServico>();
    header(s, 510);
    item(s, 1, "1.000,00");
    type(s->editValorContabil, QStringLiteral("1.000,01"));
    set(*s->defTable, "LA_SITUACAO", QStringLiteral("C"));
    set(*s->defTable, "LA_MOTIVO_CANC", QStringLiteral("000000005"));
    s->acSave->trigger();
    EXPECT_TRUE(listed(*s).isEmpty()) << listed(*s).join(" | ").toStdString();
    EXPECT_EQ(storedAgreement(QStringLiteral("lancamento_servico"), QStringLiteral("item_lancamento_servico"), 510),
              QStringLiteral("0.0000|0.0000"));
    // Its amounts stay, to show what was cancelled.
    EXPECT_EQ(stored(QStringLiteral("select sum(it_valor_base) from item_lancamento_servico")), QStringLiteral("1000.0000"));
}

// A services item of 99.999.999.999.999,99 beside one of 1.000,00: the document's PIS base would
// be 1.000,00 + 99.999.999.999.999,99 = 100.000.000.000.999,99, past the fourteen whole digits of
// its column. The save refuses it naming the field; nothing is written beside a stale total.
TEST_F(ServicesScreens, AnAmountPastItsColumnIsRefusedNamingTheField)
{
    auto *s = open<TDlgServico>();
    header(s, 140);
    item(s, 1, "1.000,00");
    item(s, 2, "99.999.999.999.999,99");
    EXPECT_EQ(get(*s->defTable, "LA_BASE_PIS"), BR("100.000.000.000.999,99"));
    s->acSave->trigger();
    EXPECT_EQ(count(QStringLiteral("select count(*) from lancamento_servico")), 0);
    const QStringList messages = listed(*s);
    EXPECT_TRUE(messages.contains(QStringLiteral("O valor 100.000.000.000.999,99 do campo [Base PIS] é maior do que o "
                                                 "campo comporta (até 99.999.999.999.999,99).")))
        << messages.join(" | ").toStdString();
    EXPECT_TRUE(s->defTable->isEditing());
}

// An item whose rates go to 0 states no PIS nor COFINS: 1.000,00 x 0 % = 0,00, not the 16,50 and
// 76,00 it had at 1,65 % and 7,60 %; saved so.
TEST_F(ServicesScreens, ItemPisAndCofinsFollowTheirRateToZero)
{
    auto *s = open<TDlgServico>();
    header(s, 150);
    item(s, 1, "1.000,00");
    MemoryDataSet &i = *s->qryServicos;
    EXPECT_EQ(get(i, "IT_VALOR_PIS"), BR("16,50"));
    EXPECT_EQ(get(i, "IT_VALOR_COFINS"), BR("76,00"));
    i.edit();
    set(i, "IT_ALIQ_PIS", QVariant::fromValue(Money()));
    set(i, "IT_ALIQ_COFINS", QVariant::fromValue(Money()));
    i.post();
    EXPECT_EQ(get(i, "IT_VALOR_PIS"), Money());
    EXPECT_EQ(get(i, "IT_VALOR_COFINS"), Money());
    EXPECT_EQ(get(*s->defTable, "LA_VALOR_PIS"), Money());
    s->acSave->trigger();
    EXPECT_EQ(stored(QStringLiteral("select la_valor_pis || '|' || la_valor_cofins from lancamento_servico")),
              QStringLiteral("0.0000|0.0000"))
        << listed(*s).join(" | ").toStdString();
}

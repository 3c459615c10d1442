/*
 * Builds the purchase invoice entry screen on TDlgDefault: a header form over defTable, freight
 * tabs, and three detail grids for tax lines, PIS/COFINS product detail and fixed-asset
 * instalments. A DocumentEntry engine, Entry, does the document work; the screen forwards the base
 * class's header events (insert, before post, save, delete, load) to it after the base handling,
 * and HeaderEnterFlow moves the Enter key through the header. The constructor must create the
 * look-up and detail queries before the widgets that bind to them, and Entry before the flow that
 * uses it. FormCreate binds the company to the look-ups and opens them, and dataChanged keeps the
 * caption and the freight part in step with the header.
 */
#include "fiscal/entry/PurchaseEntryScreen.h"

#include "fiscal/core/datamodule/DocumentSpecies.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/entry/DocumentRecord.h"
#include "fiscal/entry/EntryScreenParts.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/register/EditGrid.h"
#include "framework/register/FieldControls.h"
#include "framework/register/LocateDialog.h"
#include "framework/register/LookupCombo.h"
#include "framework/routines/DisplayFormats.h"
#include "framework/routines/MessageBoxes.h"
#include "fiscal/entry/FieldName.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

using namespace entry;

namespace entry {

// Compares after trimming and upper-casing, so " cte" counts; "CTRC" does not.
bool IsFreightSpecies(const QString &species)
{
    const QString s = species.trimmed().toUpper();
    return s == QLatin1String("CT") || s == QLatin1String("CTR") || s == QLatin1String("CTE")
           || s == QLatin1String("CTA");
}

// An invalid emission comes back unchanged. The states are compared after trimming but
// case-sensitively, so "sp" and "SP" count as different and add the three days; addDays carries
// over month and year ends.
QDate EntryDateFor(const QDate &emission, const QString &personUf, const QString &branchUf)
{
    if (!emission.isValid())
        return emission;
    // Goods from another state take the road: they are booked three days after the emission.
    return personUf.trimmed() != branchUf.trimmed() ? emission.addDays(3) : emission;
}

} // namespace entry

// ------------------------------------------------------------------ building

TDlgEntrada::TDlgEntrada(const AccessRights *accessItem, QWidget *parent) : TDlgDefault(accessItem, parent)
{
    setObjectName(QStringLiteral("DlgEntrada"));
    setWindowTitle(QStringLiteral("Lançamento de Notas Fiscais de Entrada"));
    const DocumentKind &kind = DocumentKind::Purchase();
    // The header's fields are defined before the purchase kind's insert procedure and key
    // generator are set on it.
    DefinePurchaseHeader(*defTable);
    defStoredProc_Insert->setStoredProcName(kind.headerInsertProc);
    defTable->KeyGenerator = kind.headerKeyGenerator;
    // Order matters: the header and freight combos bind to the look-ups, the grids to the detail
    // queries, and the grid bindings and the Enter flow to Entry.
    createLookups();
    createDetails(kind);
    auto *page = new QVBoxLayout(MainPage());
    page->setContentsMargins(6, 4, 6, 6);
    page->setSpacing(4);
    buildHeader(*page);
    buildFreight(*page);
    buildDetailPages(*page);
    wireEntryFlow();
    // Sets the caption and hides the freight part before the first show.
    dataChanged();
    resize(980, 640);
}

// The look-ups of the person, CFOP, cost centre, product, sender and accounting configuration
// combos.
void TDlgEntrada::createLookups()
{
    // Every look-up but qryCodFiscal filters by :EMPRESA, bound in FormCreate. Persons are limited
    // to types '0' and '1', so one registered with type "0" by PersonLookup is listed here;
    // senders and receivers are type '3' only.
    qryRepresentante = NewLookupQuery(this, QStringLiteral("qryRepresentante"),
                                      QStringLiteral("select id_empresa, id_representante, re_razao_social, re_tipo,"
                                                     " re_cgc, re_cpf from representante where id_empresa = :EMPRESA"
                                                     " and re_tipo in ('0', '1') order by id_empresa, re_razao_social"));
    // Only CFOPs of type 'E' are listed, with no company filter.
    qryCodFiscal = NewLookupQuery(this, QStringLiteral("qryCodFiscal"),
                                  QStringLiteral("select id_codigo_fiscal, cf_descricao, cf_tipo, cf_detalhe_fiscal"
                                                 " from codigo_fiscal where cf_tipo = 'E' order by id_codigo_fiscal"));
    qryCentroCusto = NewLookupQuery(this, QStringLiteral("qryCentroCusto"),
                                    QStringLiteral("select id_custo, cu_descricao from centro_custo"
                                                   " where id_empresa = :EMPRESA order by cu_descricao"));
    qryProduto = NewLookupQuery(this, QStringLiteral("qryProduto"),
                                QStringLiteral("select id_produto, pr_nome from produto where id_empresa = :EMPRESA"
                                               " order by pr_nome"));
    qryRepCarga = NewLookupQuery(this, QStringLiteral("qryRepCarga"),
                                 QStringLiteral("select id_representante, re_razao_social from representante"
                                                " where id_empresa = :EMPRESA and re_tipo = '3' order by re_razao_social"));
    qryConfigContabil = NewLookupQuery(this, QStringLiteral("qryConfigContabil"),
                                       QStringLiteral("select id_configuracao_contabil, cc_descricao_configuracao"
                                                      " from configuracao_codigo_fiscal where id_empresa = :EMPRESA"
                                                      " order by id_configuracao_contabil"));
}

// The tax lines, products and instalments under the header, and the entry engine over them.
void TDlgEntrada::createDetails(const DocumentKind &kind)
{
    // All three detail queries use the data module's connection and take defTable as their master.
    db::Connection *conn = &sysDataModules->conn();
    qryItem = new TDetailQuery(conn, this);
    spInsertItem = new StoredProc(conn, QString(), this);
    SetUpLineQuery(kind, *qryItem, *spInsertItem);
    qryItemProduto = new TDetailQuery(conn, this);
    SetUpProductQuery(kind, *qryItemProduto);
    QryParcela_imobilizado = new TDetailQuery(conn, this);
    spInsertParcela = new StoredProc(conn, QString(), this);
    SetUpInstallmentQuery(kind, *QryParcela_imobilizado, *spInsertParcela);
    for (TDetailQuery *d : {qryItem, qryItemProduto, QryParcela_imobilizado}) {
        d->MasterSource = defTable;
        FollowRecordEdits(d);
    }
    // The engine gets the header and tax line queries, the product and instalment queries, the
    // save helper and the screen's Prompts.
    Entry = new DocumentEntry({*sysDataModules_Fiscal, *sysDataModules, *sysControl}, kind, *defTable, *qryItem,
                              qryItemProduto, QryParcela_imobilizado, Saver(), Prompts, this);
    // Lets the engine put the header into edit through the screen, and calls the engine after
    // every header edit starts.
    Entry->EditHeader = [this] { EditMaster(); };
    defTable->afterEditHandler = [this](MemoryDataSet &) { Entry->HeaderAfterEdit(); };
}

// The header: caption, person, document fields, accounting value, origin branch and totals.
void TDlgEntrada::buildHeader(QVBoxLayout &page)
{
    // Bold; its text is set by dataChanged.
    labCaption = new QLabel(MainPage());
    QFont cf = labCaption->font();
    cf.setBold(true);
    labCaption->setFont(cf);
    page.addWidget(labCaption);
    auto *header = new QGroupBox(MainPage());
    auto *g = new QGridLayout(header);
    g->setHorizontalSpacing(6);
    g->setVerticalSpacing(4);
    auto label = [&](const char *text, int row, int col) {
        g->addWidget(new QLabel(QString::fromUtf8(text), header), row, col);
    };
    editLancamento = new FieldEdit(defDataSource, F("ID_LANCAMENTO"), header);
    editLancamento->setReadOnly(true);
    editLancamento->setMaximumWidth(90);
    // The code edit and the name combo are bound to the same ID_REPRESENTANTE, so either one picks
    // the person.
    comboCodRep = new FieldEdit(defDataSource, F("ID_REPRESENTANTE"), header);
    comboCodRep->setMaximumWidth(70);
    btnCodRep = new QToolButton(header);
    btnCodRep->setText(QStringLiteral("..."));
    btnCodRep->setToolTip(QStringLiteral("Representante"));
    comboNomRep = new LookupCombo(header);
    comboNomRep->setObjectName(QStringLiteral("comboNomRep"));
    // The combo lists names with their codes from qryRepresentante, keyed by ID_REPRESENTANTE.
    comboNomRep->SetLookup(qryRepresentante, F("ID_REPRESENTANTE"), {F("RE_RAZAO_SOCIAL"), F("ID_REPRESENTANTE")});
    comboNomRep->Bind(defDataSource, F("ID_REPRESENTANTE"));
    comboNomRep->setMinimumWidth(260);
    // Description and state are shown with the person and not typed; the state feeds the entry
    // date in EmissionLeft.
    editDescricao = new FieldEdit(defDataSource, F("RE_DESCRICAO"), header);
    editDescricao->setReadOnly(true);
    editUF = new FieldEdit(defDataSource, F("ID_UF"), header);
    editUF->setReadOnly(true);
    editUF->setMaximumWidth(40);
    label("Número Interno", 0, 0);
    g->addWidget(editLancamento, 0, 1);
    label("Pessoa", 0, 2);
    auto *person = new QHBoxLayout;
    person->addWidget(comboCodRep);
    person->addWidget(btnCodRep);
    person->addWidget(comboNomRep, 1);
    g->addLayout(person, 0, 3, 1, 5);
    label("Descrição", 1, 2);
    g->addWidget(editDescricao, 1, 3, 1, 3);
    label("UF", 1, 6);
    g->addWidget(editUF, 1, 7);

    wwwDBeditEspecie = new FieldComboBox(defDataSource, F("LA_ESPECIE"), header);
    wwwDBeditEspecie->SetItems(fiscal::species::PurchaseChoices());
    editSerie = new FieldEdit(defDataSource, F("LA_SERIE"), header);
    editSerie->setMaximumWidth(50);
    editNumero = new FieldEdit(defDataSource, F("LA_NOTA_FISCAL"), header);
    editEmissao = new FieldEdit(defDataSource, F("LA_EMISSAO"), header);
    editEntrada = new FieldEdit(defDataSource, F("LA_ENTRADA"), header);
    editCompra = new FieldComboBox(defDataSource, F("LA_TIPO"), header);
    // LA_TIPO stores "0" for cash and "1" for term.
    editCompra->SetItems({{QStringLiteral("À Vista"), "0"}, {QStringLiteral("À Prazo"), "1"}});
    editValorContabil = new FieldEdit(defDataSource, F("LA_VALOR_CONTABIL"), header);
    editValorContabil->setAlignment(Qt::AlignRight);
    label("Espécie", 2, 0);
    g->addWidget(wwwDBeditEspecie, 2, 1);
    label("Série", 2, 2);
    auto *serie = new QHBoxLayout;
    serie->addWidget(editSerie);
    serie->addWidget(new QLabel(QStringLiteral("Número"), header));
    serie->addWidget(editNumero, 1);
    g->addLayout(serie, 2, 3);
    label("Emissão", 2, 4);
    g->addWidget(editEmissao, 2, 5);
    label("Entrada", 2, 6);
    g->addWidget(editEntrada, 2, 7);
    label("Pagamento", 3, 0);
    g->addWidget(editCompra, 3, 1);
    label("Valor Contábil", 3, 2);
    g->addWidget(editValorContabil, 3, 3);
    editFilialOrigem = new FieldEdit(defDataSource, F("FL_NOME"), header);
    editFilialOrigem->setReadOnly(true);
    label("Filial de Origem", 3, 4);
    g->addWidget(editFilialOrigem, 3, 5, 1, 3);
    editTotIcms = new FieldEdit(defDataSource, F("LA_TOT_ICMS"), header);
    editTotSubst = new FieldEdit(defDataSource, F("LA_TOT_SUBST"), header);
    editTotIpi = new FieldEdit(defDataSource, F("LA_TOT_IPI"), header);
    editTotOutro = new FieldEdit(defDataSource, F("LA_TOT_OUTRO"), header);
    auto *totals = new QHBoxLayout;
    const struct
    {
        const char *caption;
        FieldEdit *edit;
    } tots[] = {{"ICMS", editTotIcms}, {"Subst.", editTotSubst}, {"IPI", editTotIpi}, {"Outros", editTotOutro}};
    // The totals are read-only and take no focus, so tabbing passes them by.
    for (const auto &t : tots) {
        t.edit->setReadOnly(true);
        t.edit->setAlignment(Qt::AlignRight);
        t.edit->setFocusPolicy(Qt::NoFocus);
        totals->addWidget(new QLabel(QString::fromUtf8(t.caption), header));
        totals->addWidget(t.edit, 1);
    }
    label("Totais", 4, 0);
    g->addLayout(totals, 4, 1, 1, 7);
    g->setColumnStretch(3, 2);
    g->setColumnStretch(5, 1);
    g->setColumnStretch(7, 1);
    page.addWidget(header);
}

// The freight tabs and the freight document's fields.
void TDlgEntrada::buildFreight(QVBoxLayout &page)
{
    tabNotaCarga = new QTabBar(MainPage());
    tabNotaCarga->addTab(QStringLiteral("&Nota"));
    tabNotaCarga->addTab(QStringLiteral("&Remetente/Destinatário"));
    // Page 0 is an empty widget, so the "Nota" tab adds nothing below the bar; page 1 holds the
    // freight document.
    Notebook1 = new QStackedWidget(MainPage());
    Notebook1->addWidget(new QWidget(Notebook1));
    auto *freight = new QWidget(Notebook1);
    auto *fg = new QGridLayout(freight);
    fg->setContentsMargins(2, 2, 2, 2);
    editNumeroCarga = new FieldEdit(defDataSource, F("LA_NOTA_CARGA"), freight);
    editSerieCarga = new FieldEdit(defDataSource, F("LA_SERIE_CARGA"), freight);
    editDataCarga = new FieldEdit(defDataSource, F("LA_DATA_EMISSAO_CARGA"), freight);
    editValorCarga = new FieldEdit(defDataSource, F("LA_VALOR_CARGA"), freight);
    // Code edit and combo share ID_REMETENTE_DESTINATARIO; the combo offers only type '3' persons.
    edtCodigoRep = new FieldEdit(defDataSource, F("ID_REMETENTE_DESTINATARIO"), freight);
    edtCodigoRep->setMaximumWidth(70);
    cboRemetente = new LookupCombo(freight);
    cboRemetente->SetLookup(qryRepCarga, F("ID_REPRESENTANTE"), {F("RE_RAZAO_SOCIAL")});
    cboRemetente->Bind(defDataSource, F("ID_REMETENTE_DESTINATARIO"));
    fg->addWidget(new QLabel(QStringLiteral("Remetente/Destinatário"), freight), 0, 0);
    auto *rem = new QHBoxLayout;
    rem->addWidget(edtCodigoRep);
    rem->addWidget(cboRemetente, 1);
    fg->addLayout(rem, 0, 1, 1, 7);
    const struct
    {
        const char *caption;
        FieldEdit *edit;
    } fr[] = {{"Número", editNumeroCarga}, {"Série", editSerieCarga}, {"Emissão", editDataCarga}, {"Valor", editValorCarga}};
    // Labels and edits alternate, filling columns 0 to 7 of row 1.
    int col = 0;
    for (const auto &f : fr) {
        fg->addWidget(new QLabel(QString::fromUtf8(f.caption), freight), 1, col++);
        fg->addWidget(f.edit, 1, col++);
    }
    Notebook1->addWidget(freight);
    Notebook1->setMaximumHeight(70);
    page.addWidget(tabNotaCarga);
    page.addWidget(Notebook1);
    // The tab index is used as the stack's page index, so tabs and pages must stay in the same
    // order.
    connect(tabNotaCarga, &QTabBar::currentChanged, this, [this](int i) {
        Notebook1->setCurrentIndex(i);
        // Page 0 goes on with the species, page 1 with the sender or receiver.
        (i == 0 ? static_cast<QWidget *>(wwwDBeditEspecie) : static_cast<QWidget *>(edtCodigoRep))->setFocus();
    });
}

// The pages of tax lines, products and instalments with their look-up columns and keys.
void TDlgEntrada::buildDetailPages(QVBoxLayout &page)
{
    // Each grid edits one detail query; the tabs take the remaining height of the page through
    // stretch 1.
    pgDetalhes = new QTabWidget(MainPage());
    GridItem = new EditGrid(qryItem, pgDetalhes);
    GridItem->setObjectName(QStringLiteral("GridItem"));
    GridItemProduto = new EditGrid(qryItemProduto, pgDetalhes);
    GridItemProduto->setObjectName(QStringLiteral("GridItemProduto"));
    GridParcela = new EditGrid(QryParcela_imobilizado, pgDetalhes);
    GridParcela->setObjectName(QStringLiteral("GridParcela"));
    pgDetalhes->addTab(GridItem, QStringLiteral("Impostos"));
    pgDetalhes->addTab(GridItemProduto, QStringLiteral("Detalhamento Pis/Cofins"));
    pgDetalhes->addTab(GridParcela, QStringLiteral("Parcelamento Imobilizado"));
    page.addWidget(pgDetalhes, 1);

    // The CFOP is typed with or without its dot, and listed with its description.
    GridItem->Model()->SetLookupColumn(F("ID_CODIGO_FISCAL"), qryCodFiscal, F("ID_CODIGO_FISCAL"),
                                       F("ID_CODIGO_FISCAL"), F("CF_DESCRICAO"));
    // Cost centre and accounting configuration are typed by code and shown with their
    // descriptions.
    GridItem->Model()->SetLookupColumn(F("ID_CUSTO"), qryCentroCusto, F("ID_CUSTO"), F("CU_DESCRICAO"));
    GridItem->Model()->SetLookupColumn(F("ID_CONFIGURACAO_CONTABIL"), qryConfigContabil,
                                       F("ID_CONFIGURACAO_CONTABIL"), F("CC_DESCRICAO_CONFIGURACAO"));
    GridItemProduto->Model()->SetLookupColumn(F("ID_PRODUTO"), qryProduto, F("ID_PRODUTO"), F("PR_NOME"));
    // The origin's stored values are "0" and "1"; the instalment status below stores "N" or "S".
    GridItemProduto->Model()->SetPickListColumn(F("IT_IND_ORIGEM_CREDITO"),
                                                {{QStringLiteral("0 - Operação Mercado Interno"), "0"},
                                                 {QStringLiteral("1 - Operação de Importação"), "1"}});
    GridParcela->Model()->SetPickListColumn(F("PI_SITUACAO"), {{QStringLiteral("Não creditada"), "N"},
                                                               {QStringLiteral("Creditada"), "S"}});
    // TaxGrid gets RunGuarded as its guard.
    const auto guard = [this](const std::function<void()> &work) { RunGuarded(work); };
    TaxGrid = new TaxGridBinding(*this, *Entry, *GridItem, guard);
    TaxGrid->BindProductGrid(*GridItemProduto);
    // The fixed-asset instalments are made by their rule, never typed: Delete only.
    GridParcela->SetLineActions({}, [this] {
        if (!QryParcela_imobilizado->isEmpty())
            RunGuarded([this] { DeleteDetail(QryParcela_imobilizado); });
    });
}

// The Enter flow of the header, the typed accounting value, the person's search and the
// screen's reactions to the header's changes.
void TDlgEntrada::wireEntryFlow()
{
    const auto guard = [this](const std::function<void()> &work) { RunGuarded(work); };
    labImportados = MarkImportedRows(*this);

    EnterFlow = new HeaderEnterFlow(*defTable, *Entry, *pgDetalhes, *GridItem, this);
    EnterFlow->Guard = guard;
    // The person can be chosen by either control; PersonOrder then lists the header fields and
    // their controls in order.
    EnterFlow->PersonControls = {comboNomRep, comboCodRep};
    EnterFlow->PersonOrder = {{F("LA_ESPECIE"), wwwDBeditEspecie}, {F("LA_SERIE"), editSerie},
                              {F("LA_NOTA_FISCAL"), editNumero},   {F("LA_EMISSAO"), editEmissao},
                              {F("LA_ENTRADA"), editEntrada},      {F("LA_TIPO"), editCompra}};
    EnterFlow->PaymentForm = editCompra;
    // Only species "CTR" opens the freight page after the payment form; the emptiness test keeps
    // fieldByName off an empty table.
    EnterFlow->AfterPaymentForm = [this] {
        if (!defTable->isEmpty() && defTable->fieldByName(F("LA_ESPECIE")).asString().trimmed() == QLatin1String("CTR"))
            tabNotaCarga->setCurrentIndex(1);
    };
    EnterFlow->AccountingValue = editValorContabil;
    // A value typed in the accounting edit reaches the engine before the save, even when the edit
    // still has focus.
    EnterFlow->BeforeSave = [this] { TypedContabilLeft(); };
    EnterFlow->Save = [this] { acSaveExecute(); };
    // TrackTyping marks the edit so that TypedContabilLeft acts only on typing; it runs both on
    // editingFinished and before a save.
    TrackTyping(editValorContabil);
    connect(editValorContabil, &QLineEdit::editingFinished, this, [this] { TypedContabilLeft(); });
    // The engine is handed the accounting value and booking date edits themselves.
    Entry->AccountingValueControl = editValorContabil;
    Entry->BookingDateControl = editEntrada;
    EnterFlow->ToGrid = {editValorCarga};
    EnterFlow->Watch({comboNomRep, comboCodRep, editSerie, editNumero, editEmissao, editEntrada, editCompra,
                      editValorContabil, editNumeroCarga, editDataCarga, edtCodigoRep, cboRemetente, editSerieCarga,
                      editValorCarga});
    // The emission edit's focus-out is caught in eventFilter, which calls EmissionLeft.
    editEmissao->installEventFilter(this);
    // The button opens the persons' locate dialog on the code edit, inside RunGuarded.
    connect(btnCodRep, &QToolButton::clicked, this, [this] {
        RunGuarded([this] {
            LocateDialog(comboCodRep, qryRepresentante, QStringLiteral("REPRESENTANTE"), false, false, true,
                         {F("ID_REPRESENTANTE")}, {F("ID_REPRESENTANTE")});
        });
    });
    // Any value, row or state change of the header, or a row change of defQueryLocate, recomputes
    // caption and freight visibility.
    connect(defTable, &MemoryDataSet::fieldValueChanged, this, [this] { dataChanged(); });
    connect(defTable, &MemoryDataSet::currentRowChanged, this, [this] { dataChanged(); });
    connect(defTable, &MemoryDataSet::stateChanged, this, [this] { dataChanged(); });
    connect(defQueryLocate, &MemoryDataSet::currentRowChanged, this, [this] { dataChanged(); });
    // The persons' look-up is read again after every save of a register: so are the persons
    // and products the engine read.
    connect(qryRepresentante, &MemoryDataSet::dataReset, this, [this] { Entry->ForgetLookups(); });
}

TDlgEntrada::~TDlgEntrada()
{
    // An edit that loses its focus, a grid posting its line or a dataset's handler must not
    // call back into what is gone while the base classes take the screen down.
    CutHandlers();
}

void TDlgEntrada::FormCreate()
{
    // Without sysControl the company is null, so the look-ups filter by a null company.
    const db::Value company = sysControl ? db::Value(int(sysControl->Empresa)) : db::Value();
    // The company is set before the base FormCreate and before opening. qryRepCarga gets it too
    // but is opened only when freight first shows; qryCodFiscal has no parameter.
    for (SqlQuery *q : {qryRepresentante, qryCentroCusto, qryProduto, qryConfigContabil, qryRepCarga})
        q->setParam(QStringLiteral("EMPRESA"), company);
    TDlgDefault::FormCreate();
    for (SqlQuery *q : {qryRepresentante, qryCodFiscal, qryCentroCusto, qryProduto, qryConfigContabil})
        q->open();
    // Refilled after qryRepresentante is open so the combo lists its rows.
    comboNomRep->Refill();
    Entry->Start();
    // The taxes of purchases of the branch's regime, by name.
    if (sysDataModules_Fiscal)
        GridItem->Model()->SetLookupColumn(F("ID_IMPOSTO"), sysDataModules_Fiscal->tbImposto_Entrada, F("ID_IMPOSTO"),
                                           F("IM_DESCRICAO"));
    // Clears what Prompts remembered.
    Prompts.Remembered = {};
    pgDetalhes->setCurrentIndex(0);
    // Columns become user-resizable and are first sized to their contents.
    for (EditGrid *grid : {GridItem, GridItemProduto, GridParcela})
        grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    GridItem->resizeColumnsToContents();
    GridItemProduto->resizeColumnsToContents();
    GridParcela->resizeColumnsToContents();
}

void TDlgEntrada::closeEvent(QCloseEvent *e)
{
    TDlgDefault::closeEvent(e);
    // Prompts is released only when the base class accepted the close, so a cancelled close keeps
    // it.
    if (e->isAccepted())
        Prompts.Release();
}

// ------------------------------------------------------------------ header events

void TDlgEntrada::defTableAfterInsert()
{
    // The base class acts first and the engine second, as in the other forwarded header events
    // below.
    TDlgDefault::defTableAfterInsert();
    Entry->HeaderAfterInsert();
}

void TDlgEntrada::defTableBeforePost()
{
    TDlgDefault::defTableBeforePost();
    Entry->HeaderBeforePost();
}

void TDlgEntrada::SaveRecord()
{
    // The questions of the save are asked here, before its transaction.
    Entry->PrepareSave();
    TDlgDefault::SaveRecord();
}

void TDlgEntrada::WriteDelete()
{
    TDlgDefault::WriteDelete();
    Entry->AfterWriteDelete();
}

void TDlgEntrada::CopyQueryToTable(bool append, bool detachFieldEvents)
{
    TDlgDefault::CopyQueryToTable(append, detachFieldEvents);
    Entry->RecordLoaded();
}

bool TDlgEntrada::FreightVisible() const
{
    // An empty header shows no freight part.
    return !defTable->isEmpty() && IsFreightSpecies(defTable->fieldByName(F("LA_ESPECIE")).asString());
}

void TDlgEntrada::dataChanged()
{
    m_caption = ImportedCaption(QStringLiteral("Manutenção das Entradas"), *defTable);
    labCaption->setText(m_caption);
    const bool freight = FreightVisible();
    // The senders' look-up opens only the first time a freight species shows and stays open after.
    if (freight && !qryRepCarga->isActive()) {
        qryRepCarga->open();
        cboRemetente->Refill();
    }
    tabNotaCarga->setVisible(freight);
    Notebook1->setVisible(freight);
    // Hidden tabs return to the "Nota" page, so the next freight document starts there.
    if (!freight)
        tabNotaCarga->setCurrentIndex(0);
}

void TDlgEntrada::EmissionLeft()
{
    // Nothing happens outside edit or with a blank or invalid emission. Otherwise the CFOP digit
    // is set first, and the booking date is overwritten from the emission every time the edit
    // loses focus, even if it was typed before.
    if (!defTable->isEditing())
        return;
    const QDate emission = defTable->fieldByName(F("LA_EMISSAO")).asDate();
    if (!emission.isValid())
        return;
    Entry->SetCfopDigit();
    defTable->fieldByName(F("LA_ENTRADA"))
        .setValue(EntryDateFor(emission, defTable->fieldByName(F("ID_UF")).asString(), Entry->State.BranchUF));
}

void TDlgEntrada::TypedContabilLeft()
{
    // Only a value the user typed is the invoice's total; passing through the edit types nothing.
    if (!defTable->isEditing() || !editValorContabil->commit() || !TakeTyped(editValorContabil))
        return;
    const Money typed = defTable->fieldByName(F("LA_VALOR_CONTABIL")).asMoney();
    RunGuarded([&] { Entry->SetTypedContabil(typed); });
}

// ------------------------------------------------------------------ keys

bool TDlgEntrada::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == editEmissao && e->type() == QEvent::FocusOut)
        RunGuarded([this] { EmissionLeft(); });
    // The base filter still gets the event and decides the result.
    return TDlgDefault::eventFilter(watched, e);
}

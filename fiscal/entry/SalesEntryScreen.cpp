#include "fiscal/entry/SalesEntryScreen.h"
#include "framework/mainwin/ScreenFactory.h"

#include "fiscal/core/datamodule/DocumentSpecies.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "fiscal/entry/DocumentRecord.h"
#include "fiscal/entry/ServiceRules.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/register/EditGrid.h"
#include "framework/register/FieldControls.h"
#include "framework/register/LookupCombo.h"
#include "framework/routines/DisplayFormats.h"
#include "framework/routines/MessageBoxes.h"
#include "fiscal/entry/FieldName.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

using namespace entry;

namespace {

void set(MemoryDataSet &ds, const char *field, const QVariant &v)
{
    ds.fieldByName(F(field)).setValue(v);
}

Money money(const MemoryDataSet &ds, const char *field)
{
    return ds.fieldByName(F(field)).asMoney();
}

const PickList &yesNo()
{
    static const PickList l = {{QStringLiteral("Sim"), QStringLiteral("S")}, {QStringLiteral("Não"), QStringLiteral("N")}};
    return l;
}

const QString SelectPrinter = QStringLiteral("Selecione uma ECF !!!");

} // namespace

// ------------------------------------------------------------------------------- sale rules

namespace entry {

QPair<QChar, QChar> SaleCfopDigits(const QString &personUf, const QString &branchUf)
{
    return {CfopDigitFor(personUf, branchUf, ExitDigits), CfopDigitFor(personUf, branchUf, EntryDigits)};
}

bool SaleWantsPrinter(const QString &species)
{
    return SpeciesWantsPrinter(species, QStringLiteral("ECF_PDV_PV_CF"));
}

} // namespace entry

// ------------------------------------------------------------------------------- the screen

TDlgSaida::TDlgSaida(const AccessRights *accessItem, QWidget *parent) : TDlgDefault(accessItem, parent)
{
    setObjectName(QStringLiteral("DlgSaida"));
    setWindowTitle(QStringLiteral("Lançamento de Notas Fiscais de Saída"));
    const DocumentKind &kind = DocumentKind::Sale();
    DefineSaleHeader(*defTable);
    defStoredProc_Insert->setStoredProcName(kind.headerInsertProc);
    defTable->KeyGenerator = kind.headerKeyGenerator;
    createLookups();
    createDetails(kind);
    auto *page = new QVBoxLayout(MainPage());
    page->setContentsMargins(6, 4, 6, 6);
    page->setSpacing(4);
    buildHeader(*page);
    buildFreight(*page);
    buildDetailPages(*page);
    buildTotals(*page);
    bindFieldEvents();
    wireEntryFlow();
    resize(1000, 700);
}

// The look-ups of the person, CFOP, cost centre, product, printer and tax combos.
void TDlgSaida::createLookups()
{
    qryRepresentante = NewLookupQuery(this, QStringLiteral("qryRepresentante"),
                                      QStringLiteral("select id_representante, re_razao_social from representante"
                                                     " where id_empresa = :EMPRESA and re_tipo in ('0', '2')"
                                                     " order by re_razao_social"));
    qryCodFiscal = NewLookupQuery(this, QStringLiteral("qryCodFiscal"),
                                  QStringLiteral("select id_codigo_fiscal, cf_descricao, cf_tipo, cf_detalhe_fiscal"
                                                 " from codigo_fiscal where cf_tipo = 'S' order by id_codigo_fiscal"));
    qryCentroCusto = NewLookupQuery(this, QStringLiteral("qryCentroCusto"),
                                    QStringLiteral("select id_custo, cu_descricao from centro_custo"
                                                   " where id_empresa = :EMPRESA order by cu_descricao"));
    qryProduto = NewLookupQuery(this, QStringLiteral("qryProduto"),
                                QStringLiteral("select id_produto, pr_nome, pr_pis_s, pr_cofins_s, pr_situacao_trib_pis_s,"
                                               " pr_situacao_trib_cofins_s, pr_origem_mercadoria from produto"
                                               " where id_empresa = :EMPRESA order by pr_nome"));
    qryECF = NewLookupQuery(this, QStringLiteral("qryECF"),
                            QStringLiteral("select id_ecf, ecf_descricao, ecf_numero, ecf_serie_fabricacao from ecf"
                                           " where id_empresa = :EMPRESA and id_filial = :FILIAL order by ecf_descricao"));
    qryImposto = NewLookupQuery(this, QStringLiteral("qryImposto"),
                                QStringLiteral("select id_imposto, im_descricao from imposto order by im_descricao"));
}

// The tax lines and products under the header, and the entry engine over them.
void TDlgSaida::createDetails(const DocumentKind &kind)
{
    db::Connection *conn = &sysDataModules->conn();
    qryItem = new TDetailQuery(conn, this);
    spInsertItem = new StoredProc(conn, QString(), this);
    SetUpLineQuery(kind, *qryItem, *spInsertItem);
    // A tax line that cannot be written is told after the save rolled back.
    NoteLineWriteErrors(*qryItem, m_lineError);
    qryItemProduto = new TDetailQuery(conn, this);
    SetUpProductQuery(kind, *qryItemProduto);
    for (TDetailQuery *d : {qryItem, qryItemProduto}) {
        d->MasterSource = defTable;
        FollowRecordEdits(d);
    }
    Entry = new DocumentEntry({*sysDataModules_Fiscal, *sysDataModules, *sysControl}, kind, *defTable, *qryItem,
                              qryItemProduto, nullptr, Saver(), Prompts, this);
    Entry->EditHeader = [this] { EditMaster(); };
    defTable->afterEditHandler = [this](MemoryDataSet &) { Entry->HeaderAfterEdit(); };
    // The persons' look-up is read again after every save of a register: so are the persons the
    // engine read.
    connect(qryRepresentante, &MemoryDataSet::dataReset, this, [this] { Entry->ForgetLookups(); });
}

// The header: caption, person, printer, document fields and numbering.
void TDlgSaida::buildHeader(QVBoxLayout &page)
{
    auto *head = new QGroupBox(MainPage());
    auto *g = new QGridLayout(head);
    g->setVerticalSpacing(2);
    int col = 0;
    auto cell = [&](int row, const QString &caption, QWidget *w, int span = 1) {
        auto *l = new QLabel(caption, head);
        l->setBuddy(w);
        g->addWidget(l, row, col, 1, span);
        g->addWidget(w, row + 1, col, 1, span);
        col += span;
    };
    auto edit = [&](const char *field, const char *name, int width = 0) {
        auto *e = new FieldEdit(defDataSource, F(field), head);
        e->setObjectName(F(name));
        if (width)
            e->setMaximumWidth(width);
        return e;
    };
    comboCodRep = new LookupCombo(head);
    comboCodRep->setObjectName(QStringLiteral("comboCodRep"));
    comboCodRep->SetLookup(qryRepresentante, F("ID_REPRESENTANTE"), {F("ID_REPRESENTANTE")});
    comboCodRep->Bind(defDataSource, F("ID_REPRESENTANTE"));
    comboNomRep = new LookupCombo(head);
    comboNomRep->setObjectName(QStringLiteral("comboNomRep"));
    comboNomRep->SetLookup(qryRepresentante, F("ID_REPRESENTANTE"), {F("RE_RAZAO_SOCIAL")});
    comboNomRep->Bind(defDataSource, F("ID_REPRESENTANTE"));
    auto *editUF = edit("ID_UF", "editUF", 40);
    editUF->setReadOnly(true);
    cell(0, QStringLiteral("Código"), comboCodRep);
    cell(0, QStringLiteral("Cliente"), comboNomRep, 4);
    cell(0, QStringLiteral("UF"), editUF);
    col = 0;
    editEspecie = new FieldComboBox(defDataSource, F("LA_ESPECIE"), head);
    editEspecie->setObjectName(QStringLiteral("editEspecie"));
    editEspecie->SetItems(fiscal::species::SaleChoices());
    editSerie = edit("LA_SERIE", "editSerie", 60);
    editNumero_Inicial = edit("LA_NOTA_FISCAL_INICIAL", "editNumero_Inicial", 100);
    editNumero_Final = edit("LA_NOTA_FISCAL_FINAL", "editNumero_Final", 100);
    QWidget *numbering = m_numbering.Create(head, [this](bool on) { SetAutoNumber(on); });
    btnLancaSolta = m_numbering.btnLancaSolta;
    btnLancaPresa = m_numbering.btnLancaPresa;
    editSaida = edit("LA_SAIDA", "editSaida", 110);
    editCompra = new FieldComboBox(defDataSource, F("LA_TIPO"), head);
    editCompra->setObjectName(QStringLiteral("editCompra"));
    editCompra->SetItems({{QStringLiteral("À Vista"), QStringLiteral("0")}, {QStringLiteral("À Prazo"), QStringLiteral("1")}});
    cell(2, QStringLiteral("&Espécie"), editEspecie);
    cell(2, QStringLiteral("&Série"), editSerie);
    cell(2, QStringLiteral("&Número Inicial"), editNumero_Inicial);
    cell(2, QStringLiteral("Número Final"), editNumero_Final);
    cell(2, QString(), numbering);
    cell(2, QStringLiteral("Data S&aída"), editSaida);
    cell(2, QStringLiteral("Forma Pagto."), editCompra);
    col = 0;
    auto *grpECF = new QGroupBox(QStringLiteral("EC&F"), head);
    auto *el = new QHBoxLayout(grpECF);
    comboECF = new LookupCombo(grpECF);
    comboECF->setObjectName(QStringLiteral("comboECF"));
    comboECF->SetLookup(qryECF, F("ID_ECF"), {F("ECF_DESCRICAO")});
    comboECF->Bind(defDataSource, F("ID_ECF"));
    comboECF->setToolTip(
        QStringLiteral("Selecione o ECF( Emissor de Cupom Fiscal ) no caso desta saída ter sido feita via ECF."));
    el->addWidget(comboECF);
    g->addWidget(grpECF, 4, 0, 1, 3);
    auto *grpTransf = new QGroupBox(QStringLiteral("Transferência para :"), head);
    auto *tl = new QHBoxLayout(grpTransf);
    labTransferencia = new QLabel(grpTransf);
    labTransferencia->setObjectName(QStringLiteral("labTransferencia"));
    btnTransferencia = new QPushButton(QStringLiteral("&Transferência"), grpTransf);
    btnTransferencia->setObjectName(QStringLiteral("btnTransferencia"));
    btnTransferencia->setEnabled(false);
    connect(btnTransferencia, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnTransferenciaClick(); }); });
    tl->addWidget(labTransferencia, 1);
    tl->addWidget(btnTransferencia);
    g->addWidget(grpTransf, 4, 3, 1, 4);
    page.addWidget(head);
}

// The freight document of species "CTR".
void TDlgSaida::buildFreight(QVBoxLayout &page)
{
    grpCarga = new QGroupBox(QStringLiteral("Nota de Carga"), MainPage());
    auto *cl = new QHBoxLayout(grpCarga);
    for (const auto &[field, caption, control] :
         {std::tuple{"LA_NOTA_CARGA", "Número", &editNumeroCarga}, {"LA_SERIE_CARGA", "Série", &editSerieCarga},
          {"LA_DATA_EMISSAO_CARGA", "Emissão", &editDataCarga}, {"LA_VALOR_CARGA", "Valor", &editValorCarga}}) {
        *control = new FieldEdit(defDataSource, F(field), grpCarga);
        cl->addWidget(new QLabel(QString::fromUtf8(caption), grpCarga));
        cl->addWidget(*control);
    }
    grpCarga->hide();
    page.addWidget(grpCarga);
}

// The pages of tax lines and products with their look-up columns and keys.
void TDlgSaida::buildDetailPages(QVBoxLayout &page)
{
    pgDetalhes = new QTabWidget(MainPage());
    pgDetalhes->setObjectName(QStringLiteral("pgDetalhes"));
    auto grid = [&](const char *name, MemoryDataSet *rows, DataSetModel *&model) {
        auto *v = new EditGrid(rows, pgDetalhes);
        v->setObjectName(F(name));
        model = v->Model();
        v->verticalHeader()->hide();
        v->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        v->horizontalHeader()->setStretchLastSection(true);
        return v;
    };
    DataSetModel *itemModel = nullptr;
    GridItem = grid("GridItem", qryItem, itemModel);
    itemModel->SetLookupColumn(F("ID_IMPOSTO"), qryImposto, F("ID_IMPOSTO"), F("IM_DESCRICAO"));
    // The CFOP is typed with or without its dot, and listed with its description.
    itemModel->SetLookupColumn(F("ID_CODIGO_FISCAL"), qryCodFiscal, F("ID_CODIGO_FISCAL"), F("ID_CODIGO_FISCAL"),
                               F("CF_DESCRICAO"));
    for (const char *f : {"IT_SUB_COFINS", "IT_SUB_PIS", "IT_SUB_IPI"})
        itemModel->SetPickListColumn(F(f), yesNo());
    auto engineOpen = qryItem->afterOpenHandler;
    qryItem->afterOpenHandler = [engineOpen](MemoryDataSet &d) {
        if (engineOpen)
            engineOpen(d);
        for (const auto &[f, l] : {std::pair{"ID_IMPOSTO", "Imposto"}, {"ID_CODIGO_FISCAL", "C.Fiscal"},
                                   {"IT_VALOR_BASE", "Base"}, {"IT_ALIQUOTA", "Aliq%"}, {"IT_VALOR_IMPOSTO", "Vl. Imposto"},
                                   {"IT_VALOR_ISENTAS", "Vl. Isentas"}, {"IT_VALOR_OUTRAS", "Vl. Outras"},
                                   {"IT_SUB_COFINS", "COFINS"}, {"IT_SUB_PIS", "PIS"}, {"IT_SUB_IPI", "IPI"},
                                   {"IT_OBSERVACAO", "Observação"}, {"IT_VALOR_CONTABIL", "Vl.Contabil"}})
            if (DataField *field = d.findField(F(f)))
                field->setDisplayLabel(QString::fromUtf8(l));
        for (const char *f : {"ID_EMPRESA", "ID_FILIAL", "ID_LANCAMENTO", "ID_CUSTO", "ID_CONFIGURACAO_CONTABIL", "IT_TVA",
                              "IT_VALOR_ICMS", "ID_DETALHE_FISCAL"})
            if (DataField *field = d.findField(F(f)))
                field->setVisible(false);
        TwoDecimals(d);
    };
    // A new line is not under substitution for COFINS and PIS, and is for IPI.
    auto engineNew = qryItem->newRecordHandler;
    qryItem->newRecordHandler = [engineNew](MemoryDataSet &d) {
        if (engineNew)
            engineNew(d);
        set(d, "IT_SUB_COFINS", QStringLiteral("N"));
        set(d, "IT_SUB_PIS", QStringLiteral("N"));
        set(d, "IT_SUB_IPI", QStringLiteral("S"));
    };
    const auto guard = [this](const std::function<void()> &work) { RunGuarded(work); };
    // Rate, base and tax as on purchases; the tax is computed again before its discount.
    TaxGrid = new TaxGridBinding(*this, *Entry, *GridItem, guard);
    TaxGrid->SetRecomputeBeforeDiscount(true);
    connect(GridItem, &EditGrid::titleClicked, this, [this](const QString &field) {
        if (field == QLatin1String("IT_OBSERVACAO"))
            RunGuarded([this] { EditEcfText(); });
    });
    pgDetalhes->addTab(GridItem, QStringLiteral("Impostos"));
    DataSetModel *productModel = nullptr;
    GridItemProduto = grid("GridItemProduto", qryItemProduto, productModel);
    productModel->SetLookupColumn(F("ID_PRODUTO"), qryProduto, F("ID_PRODUTO"), F("PR_NOME"));
    TaxGrid->BindProductGrid(*GridItemProduto);
    auto engineProductOpen = qryItemProduto->afterOpenHandler;
    qryItemProduto->afterOpenHandler = [engineProductOpen](MemoryDataSet &d) {
        if (engineProductOpen)
            engineProductOpen(d);
        for (const char *f : {"ID_EMPRESA", "ID_FILIAL", "ID_LANCAMENTO"})
            if (DataField *field = d.findField(F(f)))
                field->setVisible(false);
        TwoDecimals(d);
    };
    pgDetalhes->addTab(GridItemProduto, QStringLiteral("Detalhamento Pis/Cofins"));
    page.addWidget(pgDetalhes, 1);
}

// The totals, the accounting value among them the one typed.
void TDlgSaida::buildTotals(QVBoxLayout &page)
{
    auto *totals = new QGroupBox(QStringLiteral("Totais"), MainPage());
    auto *tg = new QGridLayout(totals);
    int tc = 0;
    for (const auto &[field, caption] : {std::pair{"LA_VALOR_CONTABIL", "&Valor Contábil"}, {"LA_TOT_ICMS", "ICMS"},
                                         {"LA_TOT_SUBST", "ICMS Subst."}, {"LA_TOT_IPI", "IPI"}, {"LA_TOT_OUTRO", "Outros"}}) {
        auto *e = new FieldEdit(defDataSource, F(field), totals);
        e->setObjectName(QStringLiteral("edit_") + F(field));
        e->setAlignment(Qt::AlignRight);
        e->setReadOnly(tc > 0);
        auto *l = new QLabel(QString::fromUtf8(caption), totals);
        l->setBuddy(e);
        tg->addWidget(l, 0, tc);
        tg->addWidget(e, 1, tc++);
        if (tc == 1)
            editValorContabil = e;
    }
    editValorContabil->setObjectName(QStringLiteral("editValorContabil"));
    page.addWidget(totals);
}

// The header fields' own steps: the final number, the species, the person.
void TDlgSaida::bindFieldEvents()
{
    defTable->fieldByName(F("LA_NOTA_FISCAL_INICIAL")).onChange = [this](DataField &f) {
        if (!defTable->Loading && defTable->isEditing())
            set(*defTable, "LA_NOTA_FISCAL_FINAL", f.value());
    };
    defTable->fieldByName(F("LA_ESPECIE")).onChange = [this](DataField &) { speciesChanged(); };
    auto person = defTable->fieldByName(F("ID_REPRESENTANTE")).onChange;
    defTable->fieldByName(F("ID_REPRESENTANTE")).onChange = [this, person](DataField &f) {
        if (person)
            person(f);
        SetCfopDigits();
    };
    // The typed accounting value (the walk's own totals never pass here).
    TrackTyping(editValorContabil);
    connect(editValorContabil, &QLineEdit::editingFinished, this, [this] { typedContabilLeft(); });

    labImportados = MarkImportedRows(*this);
    UpdateObservationPicture();
    connect(defTable, &MemoryDataSet::stateChanged, this, [this] { UpdateObservationPicture(); });
}

// The Enter flow of the header.
void TDlgSaida::wireEntryFlow()
{
    const auto guard = [this](const std::function<void()> &work) { RunGuarded(work); };
    // The purchase screen's flow; from the person the printer comes first for a
    // coupon, then species, series and initial number, then the final number.
    EnterFlow = new HeaderEnterFlow(*defTable, *Entry, *pgDetalhes, *GridItem, this);
    EnterFlow->Guard = guard;
    EnterFlow->PersonControls = {comboNomRep, comboCodRep};
    EnterFlow->FirstStop = [this] { return PrinterMissing() ? static_cast<QWidget *>(comboECF) : nullptr; };
    EnterFlow->PersonOrder = {{F("LA_ESPECIE"), editEspecie}, {F("LA_SERIE"), editSerie},
                              {F("LA_NOTA_FISCAL_INICIAL"), editNumero_Inicial}};
    EnterFlow->WhenFilled = editNumero_Final;
    EnterFlow->PaymentForm = editCompra;
    EnterFlow->AccountingValue = editValorContabil;
    // The typed value's difference and grand total come before the save, as on leaving it.
    EnterFlow->BeforeSave = [this] { typedContabilLeft(); };
    EnterFlow->Save = [this] { acSaveExecute(); };
    EnterFlow->Watch({comboNomRep, comboCodRep, comboECF, editSerie, editNumero_Inicial, editNumero_Final, editSaida,
                      editCompra, editValorContabil, editNumeroCarga, editSerieCarga, editDataCarga, editValorCarga});
}

TDlgSaida::~TDlgSaida()
{
    // An edit that loses its focus, a grid posting its line or a dataset's handler must not
    // call back into what is gone while the base classes take the screen down.
    CutHandlers();
}

void TDlgSaida::FormCreate()
{
    const db::Value company = sysControl ? db::Value(int(sysControl->Empresa)) : db::Value();
    for (SqlQuery *q : {qryRepresentante, qryCentroCusto, qryProduto, qryECF})
        q->setParam(QStringLiteral("EMPRESA"), company);
    qryECF->setParam(QStringLiteral("FILIAL"), sysControl ? db::Value(int(sysControl->Estabelecimento)) : db::Value());
    TDlgDefault::FormCreate();
    for (SqlQuery *q : {qryRepresentante, qryCodFiscal, qryCentroCusto, qryProduto, qryECF, qryImposto})
        q->open();
    Entry->Start();
    // The tax column offers the exit taxes of the branch's regime, as purchases offer theirs
    // (every tax of the table was offered, most of them refused on the line).
    if (sysDataModules_Fiscal)
        if (auto *model = qobject_cast<DataSetModel *>(GridItem->model()))
            model->SetLookupColumn(F("ID_IMPOSTO"), sysDataModules_Fiscal->tbImposto_Saida, F("ID_IMPOSTO"),
                                   F("IM_DESCRICAO"));
    GrandTotalParameter = sysDataModules_Fiscal
                              ->Get_ParametroFilial(sysControl->Empresa, sysControl->Estabelecimento,
                                                    F("PAR_GERAR_GRANDE_TOTAL"), QStringLiteral("N"))
                              .toString();
    Prompts.Remembered = {};
    pgDetalhes->setCurrentIndex(0);
}

void TDlgSaida::closeEvent(QCloseEvent *e)
{
    TDlgDefault::closeEvent(e);
    if (e->isAccepted()) {
        GrandTotal.reset();
        Prompts.Release();
        Transfer.reset();
    }
}

void TDlgSaida::typedContabilLeft()
{
    // Only a value the user typed is the invoice's total; passing through the edit types nothing.
    if (!defTable->isEditing() || !editValorContabil->commit() || !TakeTyped(editValorContabil))
        return;
    const Money typed = money(*defTable, "LA_VALOR_CONTABIL");
    if (typed != Entry->State.ComputedContabil || !Pending.pending())
        RunGuarded([&] { SetTypedContabil(typed); });
}

bool TDlgSaida::PrinterMissing() const
{
    return !defTable->isEmpty() && SaleWantsPrinter(defTable->fieldByName(F("LA_ESPECIE")).asString())
           && defTable->fieldByName(F("ID_ECF")).isNull();
}

void TDlgSaida::UpdateObservationPicture()
{
    GridItem->SetTitlePicture(F("IT_OBSERVACAO"), TaxTitlePicture(defTable->state() == DataSetState::Insert
                                                                       ? TaxTitle::EcfTextNew
                                                                       : TaxTitle::EcfText));
}

void TDlgSaida::SetAutoNumber(bool on)
{
    m_numbering.Show(on);
    m_autoNumber = on;
}

// ------------------------------------------------------------------------------- header

void TDlgSaida::defTableAfterInsert()
{
    TDlgDefault::defTableAfterInsert();
    Entry->HeaderAfterInsert();
    if (m_autoNumber) {
        ++NextInvoiceNumber;
        set(*defTable, "LA_NOTA_FISCAL_INICIAL", NextInvoiceNumber);
        set(*defTable, "LA_NOTA_FISCAL_FINAL", NextInvoiceNumber);
    }
    // A transfer prepared for an earlier sale is not this one's.
    Transfer.reset();
    labTransferencia->clear();
    Pending.reset();
    grpCarga->setVisible(defTable->fieldByName(F("LA_ESPECIE")).asString().trimmed() == QLatin1String("CTR"));
    pgDetalhes->setCurrentIndex(0);
}

void TDlgSaida::defTableBeforeEdit()
{
    TDlgDefault::defTableBeforeEdit();
    Pending.reset();
}

void TDlgSaida::speciesChanged()
{
    const QString species = defTable->fieldByName(F("LA_ESPECIE")).asString();
    grpCarga->setVisible(species.trimmed() == QLatin1String("CTR"));
    if (defTable->Loading || !defTable->isEditing())
        return;
    if (PrinterMissing()) {
        ShowWarning(SelectPrinter);
        comboECF->setFocus();
    }
}

void TDlgSaida::SetCfopDigits()
{
    if (defTable->Loading || !sysDataModules_Fiscal)
        return;
    const int person = defTable->fieldByName(F("ID_REPRESENTANTE")).asInteger();
    const QString uf =
        person > 0
            ? sysDataModules_Fiscal->Get_Representante(sysControl->Empresa, person, F("ID_UF"), QString()).toString()
            : QString();
    EntryCfopDigit = uf.trimmed().isEmpty() ? QChar() : SaleCfopDigits(uf, Entry->State.BranchUF).second;
    btnTransferencia->setEnabled(defTable->state() == DataSetState::Insert && !EntryCfopDigit.isNull());
}

void TDlgSaida::defTableBeforePost()
{
    TDlgDefault::defTableBeforePost();
    // 2. The numbers in order.
    if (defTable->fieldByName(F("LA_NOTA_FISCAL_FINAL")).asInteger()
        < defTable->fieldByName(F("LA_NOTA_FISCAL_INICIAL")).asInteger())
        defTable->AddError(QStringLiteral("O valor no campo [Número Final] está menor que [Número Inicial]"),
                           editNumero_Final, true, 1);
    // 3.-5. At least one line, the period and the month status: the engine's.
    Entry->BookingDateControl = editSaida;
    Entry->AccountingValueControl = editValorContabil;
    Entry->HeaderBeforePost();
    // 6.
    NextInvoiceNumber = defTable->fieldByName(F("LA_NOTA_FISCAL_FINAL")).asInteger();
    // 7. The transfer's destination; its cost centre is none.
    if (Transfer) {
        set(*defTable, "LA_FILIAL", Transfer->Transfer.destinationBranch);
        set(*defTable, "ID_FORNECEDOR", Transfer->Transfer.destinationPerson);
        set(*defTable, "ID_CENTRO_CUSTO", QVariant());
    }
    // 8.
    if (PrinterMissing())
        defTable->AddError(QStringLiteral("É aconselhável o preenchimento do campo ECF para a espécie informada a fim "
                                          "de evitar erros na geração do Sintegra !"),
                           comboECF, true, 1);
}

void TDlgSaida::SaveRecord()
{
    if (!defTable->isEditing())
        return;
    if (PrinterMissing()) {
        ShowWarning(SelectPrinter);
        comboECF->setFocus();
        return;
    }
    Entry->PrepareSave();
    // 9. The grand total is asked before the transaction; its balance is written inside it.
    if (!AskGrandTotalOnSave())
        throw SilentAbort();
    SaveTellingLineError([this] { TDlgDefault::SaveRecord(); }, m_lineError);
}

void TDlgSaida::AfterWriteInsert()
{
    TDlgDefault::AfterWriteInsert();
    Pending.write(*sysDataModules_Fiscal, sysControl->Empresa, sysControl->Estabelecimento);
    if (!Transfer)
        return;
    TransferSale sale;
    sale.empresa = defTable->fieldByName(F("ID_EMPRESA")).asInteger();
    sale.filial = defTable->fieldByName(F("ID_FILIAL")).asInteger();
    sale.especie = defTable->fieldByName(F("LA_ESPECIE")).asString();
    sale.serie = defTable->fieldByName(F("LA_SERIE")).asString();
    sale.notaInicial = defTable->fieldByName(F("LA_NOTA_FISCAL_INICIAL")).asInteger();
    sale.saida = defTable->fieldByName(F("LA_SAIDA")).asDate();
    sale.tipo = defTable->fieldByName(F("LA_TIPO")).asString();
    sale.usuario = defTable->fieldByName(F("ID_USUARIO")).asInteger();
    sale.update = defTable->fieldByName(F("DT_UPDATE")).asDateTime();
    Transfer->Transfer.WriteEntry(sysDataModules->conn(), *sysDataModules_Fiscal, sale, Transfer->Totals());
}

void TDlgSaida::WriteDelete()
{
    TDlgDefault::WriteDelete();
    Entry->AfterWriteDelete();
}

// ------------------------------------------------------------------------------- grand total

int TDlgSaida::firstIcmsRow() const
{
    if (!qryItem->isActive())
        return -1;
    const int taxIndex = qryItem->fieldByName(F("ID_IMPOSTO")).index();
    for (int r = 0; r < qryItem->recordCount(); ++r) {
        const DocumentEntry::TaxInfo *t = Entry->EntryTax(qryItem->valueAt(r, taxIndex).toInt());
        if (t && t->type == taxtype::Icms)
            return r;
    }
    return -1;
}

void TDlgSaida::SetTypedContabil(Money typed)
{
    Pending.reset();
    Entry->SetTypedContabil(typed);
    if (SaleAsksGrandTotal(GrandTotalParameter, defTable->state() == DataSetState::Insert,
                           defTable->fieldByName(F("LA_ESPECIE")).asString()))
        CaptureGrandTotal(typed);
}

bool TDlgSaida::CaptureGrandTotal(Money amount)
{
    const int row = firstIcmsRow();
    const int ecf = defTable->fieldByName(F("ID_ECF")).asInteger();
    QString description;
    if (ecf > 0 && qryECF->locate(F("ID_ECF"), ecf))
        description = qryECF->fieldByName(F("ECF_DESCRICAO")).asString();
    if (AskGrandTotal(GrandTotal, ecf, description, false, amount) != QDialog::Accepted)
        return false;
    const GrandTotalValues values = GrandTotal->Values();
    if (row >= 0) {
        const QString old = qryItem->valueAt(row, qryItem->fieldByName(F("IT_OBSERVACAO")).index()).toString();
        const QString text = ReplaceEcfElements(old, values.reduction(), EcfTextForm::Spaced);
        qryItem->setCurrentRow(row);
        qryItem->edit();
        set(*qryItem, "IT_OBSERVACAO", text);
        Entry->PostQuietly(*qryItem);
    }
    // Only this document's own printer takes the balance.
    Pending.capture(values, ecf);
    return true;
}

bool TDlgSaida::AskGrandTotalOnSave()
{
    if (Pending.pending()
        || !SaleAsksGrandTotal(GrandTotalParameter, defTable->state() == DataSetState::Insert,
                               defTable->fieldByName(F("LA_ESPECIE")).asString()))
        return true;
    return CaptureGrandTotal(money(*defTable, "LA_VALOR_CONTABIL"));
}

void TDlgSaida::EditEcfText()
{
    if (!qryItem->isActive() || qryItem->isEmpty() || !(defTable->state() == DataSetState::Browse || defTable->isEditing()))
        return;
    const QString species = defTable->fieldByName(F("LA_ESPECIE")).asString().trimmed();
    if ((species.isEmpty() || !QStringLiteral("PDV_ECF_PV_CMR").contains(species))
        && !Confirm(QStringLiteral("Espécie de documento não é cupom fiscal!!! Deseja alterá-lo assim mesmo?")))
        return;
    const QString old = qryItem->fieldByName(F("IT_OBSERVACAO")).asString();
    EcfReduction r;
    try {
        r = ParseEcfText(old);
    } catch (const EcfTextError &e) {
        ShowError(e.message());
        return;
    }
    if (EditGrandTotal(GrandTotal, 0, r.reductionZ < 0 ? 0 : r.reductionZ, false, r.iss, r.cancellations, r.discounts,
                       r.grandTotal)
        != QDialog::Accepted)
        return;
    const QString text = ReplaceEcfElements(old, GrandTotal->Values().reduction(), EcfTextForm::Spaced);
    if (!defTable->isEditing())
        EditRecord();
    if (!qryItem->isEditing())
        qryItem->edit();
    set(*qryItem, "IT_OBSERVACAO", text);
}

// ------------------------------------------------------------------------------- transfer

QList<TransferLine> TDlgSaida::saleLines() const
{
    QList<TransferLine> out;
    for (int r = 0; r < qryItem->recordCount(); ++r) {
        auto v = [&](const char *f) { return qryItem->valueAt(r, qryItem->fieldByName(F(f)).index()); };
        auto money = [&](const char *f) { return qryItem->moneyAt(r, qryItem->fieldByName(F(f)).index()); };
        TransferLine l;
        l.taxId = v("ID_IMPOSTO").toInt();
        l.cfop = v("ID_CODIGO_FISCAL").toString().trimmed();
        l.base = money("IT_VALOR_BASE");
        l.rate = money("IT_ALIQUOTA");
        l.tax = money("IT_VALOR_IMPOSTO");
        l.isentas = money("IT_VALOR_ISENTAS");
        l.outras = money("IT_VALOR_OUTRAS");
        l.contabil = money("IT_VALOR_CONTABIL");
        l.valorIcms = v("IT_VALOR_ICMS");
        l.tva = v("IT_TVA");
        l.configuracaoContabil = v("ID_CONFIGURACAO_CONTABIL");
        l.custo = v("ID_CUSTO");
        l.detalheFiscal = v("ID_DETALHE_FISCAL");
        l.observacao = v("IT_OBSERVACAO").toString();
        out.append(l);
    }
    return out;
}

void TDlgSaida::btnTransferenciaClick()
{
    const QDate saida = defTable->fieldByName(F("LA_SAIDA")).asDate();
    if (!saida.isValid()) {
        ShowWarning(BranchTransfer::NoExitDate);
        return;
    }
    if (Transfer)
        return;
    if (qryItem->isEditing())
        Entry->PostQuietly(*qryItem);
    auto dlg = MakeKeptDialog<TsysDlgTransferencia>();
    if (!dlg->Prepare(saleLines(), defTable->fieldByName(F("ID_REPRESENTANTE")).asInteger(),
                      QDate(saida.year(), saida.month(), 1), EntryCfopDigit))
        return;
    if (dlg->Run() != QDialog::Accepted)
        return;
    Transfer = std::move(dlg);
    labTransferencia->setText(QStringLiteral("%1 - %2").arg(Transfer->Transfer.destinationBranch)
                                  .arg(Transfer->comboNomEmp->currentText()));
    acSave->trigger();
}

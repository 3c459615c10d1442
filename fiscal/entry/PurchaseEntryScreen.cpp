#include "fiscal/entry/PurchaseEntryScreen.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/register/EditGrid.h"
#include "framework/register/FieldControls.h"
#include "framework/register/LocateDialog.h"
#include "framework/register/LookupCombo.h"
#include "framework/routines/DisplayFormats.h"
#include "framework/routines/MessageBoxes.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

using namespace entry;

namespace entry {

QString NextEmptyField(const QStringList &order, const std::function<bool(const QString &)> &isEmpty)
{
    for (const QString &f : order)
        if (isEmpty(f))
            return f;
    return QString();
}

bool IsFreightSpecies(const QString &species)
{
    const QString s = species.trimmed().toUpper();
    return s == QLatin1String("CT") || s == QLatin1String("CTR") || s == QLatin1String("CTE")
           || s == QLatin1String("CTA");
}

QDate EntryDateFor(const QDate &emission, const QString &personUf, const QString &branchUf)
{
    if (!emission.isValid())
        return emission;
    // Goods from another state take the road: they are booked three days after the emission.
    return personUf.trimmed() != branchUf.trimmed() ? emission.addDays(3) : emission;
}

} // namespace entry

namespace {

QString F(const char *n) { return QString::fromLatin1(n); }

// The Tab of the keyboard flow: the next control that takes the focus.
void focusAfter(QWidget *control)
{
    QWidget *next = control->nextInFocusChain();
    while (next && next != control
           && (!next->isVisibleTo(control->window()) || !next->isEnabled() || next->focusPolicy() == Qt::NoFocus
               || next->focusProxy()))
        next = next->nextInFocusChain();
    if (next)
        next->setFocus(Qt::TabFocusReason);
}

// The pictures of the tax grid's titles: 0 the rate, 1 the fixed rate, 2 the base reduction,
// 4 the tax discount. Drawn here: the system's own.
QIcon TitlePicture(int index)
{
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    QFont f = g.font();
    f.setPixelSize(11);
    f.setBold(true);
    g.setFont(f);
    switch (index) {
    case 0:
        g.setPen(QColor(0, 0, 160));
        g.drawText(p.rect(), Qt::AlignCenter, QStringLiteral("%"));
        break;
    case 1:
        g.setBrush(QColor(200, 150, 0));
        g.setPen(QColor(120, 80, 0));
        g.drawRect(3, 7, 10, 7);
        g.setBrush(Qt::NoBrush);
        g.drawArc(5, 2, 6, 9, 0, 180 * 16);
        break;
    case 2:
        g.setPen(Qt::NoPen);
        g.setBrush(QColor(0, 120, 0));
        g.drawPolygon(QPolygon({QPoint(3, 4), QPoint(13, 4), QPoint(8, 12)}));
        break;
    default:
        g.setPen(QColor(160, 0, 0));
        g.drawText(p.rect(), Qt::AlignCenter, QStringLiteral("-%"));
        break;
    }
    return QIcon(p);
}

// Imported documents are drawn in blue in the search grid, on the normal backgrounds.
class ImportedRowsDelegate : public QStyledItemDelegate
{
public:
    ImportedRowsDelegate(DataSetModel *model, QObject *parent) : QStyledItemDelegate(parent), m_model(model) {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        MemoryDataSet *ds = m_model->dataSet();
        const DataField *f = ds ? ds->findField(QStringLiteral("LA_IMPORTACAO")) : nullptr;
        if (!f || ds->valueAt(index.row(), f->index()).toString() != QLatin1String("S"))
            return;
        if (option->state & QStyle::State_Selected)
            option->palette.setColor(QPalette::HighlightedText, Qt::white);
        else
            option->palette.setColor(QPalette::Text, Qt::blue);
    }

private:
    DataSetModel *m_model;
};

} // namespace

// ------------------------------------------------------------------ the screen's prompts

class TDlgEntrada::Prompts : public EntryPrompts
{
public:
    explicit Prompts(TDlgEntrada *s) : screen(s) {}
    TDlgEntrada *screen;

    bool RedoCfop() override { return Confirm(QString::fromUtf8(entrymsg::RedoCfop)); }
    bool FiscalDetail(const QString &taxDescription, const QString &cfop, int &detail) override
    {
        if (AskFiscalDetail(screen->DetailDialog, taxDescription, cfop, detail) != QDialog::Accepted)
            return false;
        detail = screen->DetailDialog->SelectedDetail;
        return true;
    }
    bool SubstitutionCalc(Substitution &s) override
    {
        EnsureCalcDialog(screen->CalcDialog, &screen->Remembered);
        TsysDlgCalculoAutomatico &d = *screen->CalcDialog;
        d.Fill(s.taxDescription, s.cfop, s.base, s.margin, s.tax);
        if (RunCalcDialog(d) != QDialog::Accepted)
            return false;
        s.base = d.editBase->Value();
        s.margin = d.editTVA->Value();
        s.rate = d.editAliq->Value();
        s.ownIcms = d.editValor_ICMS->Value();
        s.tax = d.editValor_Imposto->Value();
        return true;
    }
    bool RedoInstallments() override { return Confirm(QString::fromUtf8(entrymsg::RedoInstallments)); }
    void Error(const QString &message) override { ShowError(message); }
};

// ------------------------------------------------------------------ building

TDlgEntrada::TDlgEntrada(const AccessRights *accessItem, QWidget *parent) : TDlgDefault(accessItem, parent)
{
    setObjectName(QStringLiteral("DlgEntrada"));
    setWindowTitle(QStringLiteral("Lançamento de Notas Fiscais de Entrada"));
    const DocumentKind &kind = DocumentKind::Purchase();
    DefinePurchaseHeader(*defTable);
    defStoredProc_Insert->setStoredProcName(kind.headerInsertProc);
    db::Connection *conn = &sysDataModules->conn();

    qryRepresentante = NewLookupQuery(this, QStringLiteral("qryRepresentante"),
                                      QStringLiteral("select id_empresa, id_representante, re_razao_social, re_tipo,"
                                                     " re_cgc, re_cpf from representante where id_empresa = :EMPRESA"
                                                     " and re_tipo in ('0', '1') order by id_empresa, re_razao_social"));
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
    m_prompts = std::make_unique<Prompts>(this);
    Entry = new DocumentEntry(kind, *defTable, *qryItem, qryItemProduto, QryParcela_imobilizado, Saver(), *m_prompts,
                              this);
    Entry->EditHeader = [this] { EditMaster(); };
    defTable->afterEditHandler = [this](MemoryDataSet &) { Entry->HeaderAfterEdit(); };

    // --- header
    auto *page = new QVBoxLayout(MainPage());
    page->setContentsMargins(6, 4, 6, 6);
    page->setSpacing(4);
    labCaption = new QLabel(MainPage());
    QFont cf = labCaption->font();
    cf.setBold(true);
    labCaption->setFont(cf);
    page->addWidget(labCaption);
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
    comboCodRep = new FieldEdit(defDataSource, F("ID_REPRESENTANTE"), header);
    comboCodRep->setMaximumWidth(70);
    btnCodRep = new QToolButton(header);
    btnCodRep->setText(QStringLiteral("..."));
    btnCodRep->setToolTip(QStringLiteral("Representante"));
    comboNomRep = new LookupCombo(header);
    comboNomRep->setObjectName(QStringLiteral("comboNomRep"));
    comboNomRep->SetLookup(qryRepresentante, F("ID_REPRESENTANTE"), {F("RE_RAZAO_SOCIAL"), F("ID_REPRESENTANTE")});
    comboNomRep->Bind(defDataSource, F("ID_REPRESENTANTE"));
    comboNomRep->setMinimumWidth(260);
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
    wwwDBeditEspecie->SetItems({{"ECF", "ECF"}, {"NFE", "NFE"}, {"NFS", "NFS"}, {"NF", "NF"}, {"CT ", "CT"},
                                {"CTR", "CTR"}, {"CTA ", "CTA"}, {"NEE", "NEE"}, {"NFC ", "NFC"}, {"CTE", "CTE"},
                                {"NFF", "NFF"}, {"NFP", "NFP"}, {"NFC-e", "CFe"}});
    editSerie = new FieldEdit(defDataSource, F("LA_SERIE"), header);
    editSerie->setMaximumWidth(50);
    editNumero = new FieldEdit(defDataSource, F("LA_NOTA_FISCAL"), header);
    editEmissao = new FieldEdit(defDataSource, F("LA_EMISSAO"), header);
    editEntrada = new FieldEdit(defDataSource, F("LA_ENTRADA"), header);
    editCompra = new FieldComboBox(defDataSource, F("LA_TIPO"), header);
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
    page->addWidget(header);

    // --- freight
    tabNotaCarga = new QTabBar(MainPage());
    tabNotaCarga->addTab(QStringLiteral("&Nota"));
    tabNotaCarga->addTab(QStringLiteral("&Remetente/Destinatário"));
    Notebook1 = new QStackedWidget(MainPage());
    Notebook1->addWidget(new QWidget(Notebook1));
    auto *freight = new QWidget(Notebook1);
    auto *fg = new QGridLayout(freight);
    fg->setContentsMargins(2, 2, 2, 2);
    editNumeroCarga = new FieldEdit(defDataSource, F("LA_NOTA_CARGA"), freight);
    editSerieCarga = new FieldEdit(defDataSource, F("LA_SERIE_CARGA"), freight);
    editDataCarga = new FieldEdit(defDataSource, F("LA_DATA_EMISSAO_CARGA"), freight);
    editValorCarga = new FieldEdit(defDataSource, F("LA_VALOR_CARGA"), freight);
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
    int col = 0;
    for (const auto &f : fr) {
        fg->addWidget(new QLabel(QString::fromUtf8(f.caption), freight), 1, col++);
        fg->addWidget(f.edit, 1, col++);
    }
    Notebook1->addWidget(freight);
    Notebook1->setMaximumHeight(70);
    page->addWidget(tabNotaCarga);
    page->addWidget(Notebook1);
    connect(tabNotaCarga, &QTabBar::currentChanged, this, [this](int i) {
        Notebook1->setCurrentIndex(i);
        // Page 0 goes on with the species, page 1 with the sender or receiver.
        (i == 0 ? static_cast<QWidget *>(wwwDBeditEspecie) : static_cast<QWidget *>(edtCodigoRep))->setFocus();
    });

    // --- details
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
    page->addWidget(pgDetalhes, 1);

    GridItem->Model()->SetLookupColumn(F("ID_CODIGO_FISCAL"), qryCodFiscal, F("ID_CODIGO_FISCAL"),
                                       F("ID_CODIGO_FISCAL"));
    GridItem->Model()->SetLookupColumn(F("ID_CUSTO"), qryCentroCusto, F("ID_CUSTO"), F("CU_DESCRICAO"));
    GridItem->Model()->SetLookupColumn(F("ID_CONFIGURACAO_CONTABIL"), qryConfigContabil,
                                       F("ID_CONFIGURACAO_CONTABIL"), F("CC_DESCRICAO_CONFIGURACAO"));
    GridItemProduto->Model()->SetLookupColumn(F("ID_PRODUTO"), qryProduto, F("ID_PRODUTO"), F("PR_NOME"));
    GridItemProduto->Model()->SetPickListColumn(F("IT_IND_ORIGEM_CREDITO"),
                                                {{QStringLiteral("0 - Operação Mercado Interno"), "0"},
                                                 {QStringLiteral("1 - Operação de Importação"), "1"}});
    GridParcela->Model()->SetPickListColumn(F("PI_SITUACAO"), {{QStringLiteral("Não creditada"), "N"},
                                                               {QStringLiteral("Creditada"), "S"}});
    updateTitlePictures();
    connect(GridItem, &EditGrid::titleClicked, this, [this](const QString &field) {
        RunGuarded([&] {
            if (field == QLatin1String("IT_ALIQUOTA"))
                ToggleFixedRate();
            else if (field == QLatin1String("IT_VALOR_BASE"))
                ReduceBase();
            else if (field == QLatin1String("IT_VALOR_IMPOSTO"))
                DiscountTax();
        });
    });
    connect(GridItem, &EditGrid::columnLeft, this,
            [this](const QString &field) { RunGuarded([&] { Entry->ColumnLeft(field); }); });
    GridItem->KeyHook = [this](QKeyEvent *e) { return gridItemKey(e); };
    GridItem->OnPostError = [](const std::exception &e) { ShowError(QString::fromUtf8(e.what())); };
    GridItemProduto->KeyHook = [this](QKeyEvent *e) {
        if (e->key() == Qt::Key_Insert) {
            RunGuarded([this] { AppendDetail(qryItemProduto); });
            return true;
        }
        if (e->key() == Qt::Key_Delete) {
            if (!qryItemProduto->isEmpty() && Confirm(QStringLiteral("Excluir registro selecionado?")))
                RunGuarded([this] { DeleteDetail(qryItemProduto); });
            return true;
        }
        return false;
    };
    GridParcela->KeyHook = [this](QKeyEvent *e) {
        if (e->key() == Qt::Key_Delete) {
            if (!QryParcela_imobilizado->isEmpty())
                RunGuarded([this] { DeleteDetail(QryParcela_imobilizado); });
            return true;
        }
        return false;
    };

    labImportados = new QLabel(QStringLiteral("Lançamentos Importados"), tabLocate);
    QPalette lp = labImportados->palette();
    lp.setColor(QPalette::WindowText, Qt::blue);
    labImportados->setPalette(lp);
    if (tabLocate->layout())
        tabLocate->layout()->addWidget(labImportados);
    gridLocate->setItemDelegate(new ImportedRowsDelegate(gridLocateModel, gridLocate));

    for (QWidget *w : std::initializer_list<QWidget *>{comboNomRep, comboCodRep, editSerie, editNumero, editEmissao,
                                                        editEntrada, editCompra, editValorContabil, editNumeroCarga,
                                                        editDataCarga, edtCodigoRep, cboRemetente, editSerieCarga,
                                                        editValorCarga})
        w->installEventFilter(this);
    connect(btnCodRep, &QToolButton::clicked, this, [this] {
        RunGuarded([this] {
            LocateDialog(comboCodRep, qryRepresentante, QStringLiteral("REPRESENTANTE"), false, false, true,
                         {F("ID_REPRESENTANTE")}, {F("ID_REPRESENTANTE")});
        });
    });
    connect(defTable, &MemoryDataSet::fieldValueChanged, this, [this] { dataChanged(); });
    connect(defTable, &MemoryDataSet::currentRowChanged, this, [this] { dataChanged(); });
    connect(defTable, &MemoryDataSet::stateChanged, this, [this] { dataChanged(); });
    connect(defQueryLocate, &MemoryDataSet::currentRowChanged, this, [this] { dataChanged(); });
    // The persons' look-up is read again after every save of a register: so are the persons
    // and products the engine read.
    connect(qryRepresentante, &MemoryDataSet::dataReset, this, [this] { Entry->ForgetLookups(); });
    dataChanged();
    resize(980, 640);
}

TDlgEntrada::~TDlgEntrada() = default;

void TDlgEntrada::FormCreate()
{
    const db::Value company = sysControl ? db::Value(int(sysControl->Empresa)) : db::Value();
    for (SqlQuery *q : {qryRepresentante, qryCentroCusto, qryProduto, qryConfigContabil, qryRepCarga})
        q->setParam(QStringLiteral("EMPRESA"), company);
    TDlgDefault::FormCreate();
    for (SqlQuery *q : {qryRepresentante, qryCodFiscal, qryCentroCusto, qryProduto, qryConfigContabil})
        q->open();
    comboNomRep->Refill();
    Entry->Start();
    // The taxes of purchases of the branch's regime, by name.
    if (sysDataModules_Fiscal)
        GridItem->Model()->SetLookupColumn(F("ID_IMPOSTO"), sysDataModules_Fiscal->tbImposto_Entrada, F("ID_IMPOSTO"),
                                           F("IM_DESCRICAO"));
    Remembered = {};
    pgDetalhes->setCurrentIndex(0);
    for (EditGrid *grid : {GridItem, GridItemProduto, GridParcela})
        grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    GridItem->resizeColumnsToContents();
    GridItemProduto->resizeColumnsToContents();
    GridParcela->resizeColumnsToContents();
}

void TDlgEntrada::closeEvent(QCloseEvent *e)
{
    TDlgDefault::closeEvent(e);
    if (e->isAccepted()) {
        CalcDialog.reset();
        DetailDialog.reset();
    }
}

// ------------------------------------------------------------------ header events

void TDlgEntrada::defTableAfterInsert()
{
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
    return !defTable->isEmpty() && IsFreightSpecies(defTable->fieldByName(F("LA_ESPECIE")).asString());
}

void TDlgEntrada::dataChanged()
{
    const bool imported = !defTable->isEmpty() && defTable->fieldByName(F("LA_IMPORTACAO")).asString() == QLatin1String("S");
    m_caption = QStringLiteral("Manutenção das Entradas") + (imported ? QStringLiteral(" [Lançamento Importado]") : QString());
    labCaption->setText(m_caption);
    const bool freight = FreightVisible();
    if (freight && !qryRepCarga->isActive()) {
        qryRepCarga->open();
        cboRemetente->Refill();
    }
    tabNotaCarga->setVisible(freight);
    Notebook1->setVisible(freight);
    if (!freight)
        tabNotaCarga->setCurrentIndex(0);
    // The legend follows the search's current row.
    if (defQueryLocate && defQueryLocate->isActive() && !defQueryLocate->isEmpty())
        if (const DataField *f = defQueryLocate->findField(F("LA_IMPORTACAO"))) {
            QPalette p = labImportados->palette();
            p.setColor(QPalette::WindowText, f->asString() == QLatin1String("S") ? Qt::white : palette().color(QPalette::WindowText));
            labImportados->setPalette(p);
        }
}

void TDlgEntrada::EmissionLeft()
{
    if (!defTable->isEditing())
        return;
    const QDate emission = defTable->fieldByName(F("LA_EMISSAO")).asDate();
    if (!emission.isValid())
        return;
    Entry->SetCfopDigit();
    defTable->fieldByName(F("LA_ENTRADA"))
        .setValue(EntryDateFor(emission, defTable->fieldByName(F("ID_UF")).asString(), Entry->BranchUF));
}

// ------------------------------------------------------------------ keys

bool TDlgEntrada::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == editEmissao && e->type() == QEvent::FocusOut)
        RunGuarded([this] { EmissionLeft(); });
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && qobject_cast<QWidget *>(watched)) {
            if (auto *fe = qobject_cast<FieldEdit *>(watched))
                fe->commit();
            QWidget *w = static_cast<QWidget *>(watched);
            RunGuarded([&] { HandleEnter(w); });
            return true;
        }
    }
    return TDlgDefault::eventFilter(watched, e);
}

void TDlgEntrada::HandleEnter(QWidget *control)
{
    const bool editing = defTable->isEditing();
    if (editing && control == comboNomRep && comboNomRep->KeyValue().isValid())
        defTable->fieldByName(F("ID_REPRESENTANTE")).setValue(comboNomRep->KeyValue());
    if (editing && control == comboCodRep && !comboCodRep->text().trimmed().isEmpty())
        defTable->fieldByName(F("ID_REPRESENTANTE")).setAsString(comboCodRep->text().trimmed());
    if (editing)
        Entry->AppendFirstLine();
    if (control == comboNomRep || control == comboCodRep) {
        const QString next = NextEmptyField(
            {F("LA_ESPECIE"), F("LA_SERIE"), F("LA_NOTA_FISCAL"), F("LA_EMISSAO"), F("LA_ENTRADA"), F("LA_TIPO")},
            [this](const QString &f) { return defTable->isEmpty() || defTable->fieldByName(f).asString().trimmed().isEmpty(); });
        const QHash<QString, QWidget *> controls{{F("LA_ESPECIE"), wwwDBeditEspecie}, {F("LA_SERIE"), editSerie},
                                                 {F("LA_NOTA_FISCAL"), editNumero},   {F("LA_EMISSAO"), editEmissao},
                                                 {F("LA_ENTRADA"), editEntrada},      {F("LA_TIPO"), editCompra}};
        if (next.isEmpty()) {
            pgDetalhes->setCurrentWidget(GridItem);
            GridItem->SelectField(F("IT_VALOR_BASE"));
            GridItem->setFocus();
        } else {
            controls.value(next)->setFocus();
        }
        return;
    }
    if (control == editCompra) {
        if (Entry->RegimeHasType(taxtype::Simbahia)) {
            pgDetalhes->setCurrentWidget(GridItem);
            GridItem->SelectField(F("IT_VALOR_OUTRAS"));
            GridItem->setFocus();
        } else {
            focusAfter(control);
        }
        if (!defTable->isEmpty() && defTable->fieldByName(F("LA_ESPECIE")).asString().trimmed() == QLatin1String("CTR"))
            tabNotaCarga->setCurrentIndex(1);
        return;
    }
    if (control == editValorContabil) {
        if (editing) {
            Entry->DropLinesWithoutTax();
            acSaveExecute();
        }
        return;
    }
    if (control == editValorCarga) {
        GridItem->setFocus();
        return;
    }
    focusAfter(control);
}

bool TDlgEntrada::gridItemKey(QKeyEvent *e)
{
    const bool plain = !(e->modifiers() & Qt::ShiftModifier);
    if ((e->key() == Qt::Key_Tab || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && plain
        && GridItem->CurrentFieldName() == QLatin1String("IT_ALIQUOTA")) {
        // From the rate straight to the exempt value.
        GridItem->SelectField(F("IT_VALOR_ISENTAS"));
        return true;
    }
    if (e->key() == Qt::Key_Insert) {
        RunGuarded([this] {
            AppendDetail(qryItem);
            GridItem->SelectField(F("ID_IMPOSTO"));
        });
        return true;
    }
    if (e->key() == Qt::Key_Delete) {
        if (!qryItem->isEmpty() && Confirm(QStringLiteral("Excluir registro selecionado?")))
            RunGuarded([this] { Entry->DeleteLine(); });
        return true;
    }
    return false;
}

// ------------------------------------------------------------------ title clicks

void TDlgEntrada::updateTitlePictures()
{
    GridItem->SetTitlePicture(F("IT_ALIQUOTA"), TitlePicture(Entry->FixedRateMode ? 1 : 0));
    GridItem->SetTitlePicture(F("IT_VALOR_IMPOSTO"), TitlePicture(4));
    GridItem->SetTitlePicture(F("IT_VALOR_BASE"), TitlePicture(2));
}

void TDlgEntrada::ToggleFixedRate()
{
    if (Entry->FixedRateMode) {
        Entry->SetFixedRate(std::nullopt);
    } else {
        QString text = Entry->DefaultRate.toBrString(2, false);
        Money rate;
        if (InputQuery(QStringLiteral("Alíquota"), QStringLiteral("Digite a Alíquota Fixa"), text)
            && display::parseAmount(text, rate))
            Entry->SetFixedRate(rate);
        else
            Entry->SetFixedRate(std::nullopt);
    }
    updateTitlePictures();
    GridItem->viewport()->update();
}

void TDlgEntrada::ReduceBase()
{
    if (!qryItem->isActive() || qryItem->isEmpty())
        return;
    EditMaster();
    GridItem->SelectField(F("IT_VALOR_IMPOSTO"));
    Money total = Entry->CurrentLineTotal();
    Money percent;
    int target = -1;
    if (AskBaseReduction(total, percent, target))
        Entry->ApplyBaseReduction(total, percent, target);
}

void TDlgEntrada::DiscountTax()
{
    if (defTable->state() == DataSetState::Browse || !qryItem->isActive() || qryItem->isEmpty())
        return;
    if (!qryItem->isEditing())
        qryItem->edit();
    QString text;
    Money percent;
    if (InputQuery(QStringLiteral("Desconto Imposto"), QStringLiteral("Digite o Percentual do Desconto. (apenas valor)"),
                   text)
        && display::parseAmount(text, percent) && percent > Money())
        Entry->ApplyTaxDiscount(percent);
    GridItem->viewport()->update();
}

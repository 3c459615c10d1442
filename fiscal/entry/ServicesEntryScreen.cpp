#include "fiscal/entry/ServicesEntryScreen.h"

#include "fiscal/entry/EntryScreenParts.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "fiscal/entry/TaxGridScreen.h"
#include "fiscal/entry/TaxLineRules.h"
#include "framework/config/Configuration.h"
#include "framework/dataset/ColumnLimits.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/DbError.h"
#include "framework/db/Statement.h"
#include "framework/register/EditGrid.h"
#include "framework/register/GridLookups.h"
#include "framework/register/LocateDialog.h"
#include "framework/register/LookupCombo.h"
#include "framework/routines/DisplayFormats.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/TextRoutines.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace {

const PickList &situations()
{
    static const PickList l = {
        {QStringLiteral("ISS Próprio"), QStringLiteral("P")},
        {QStringLiteral("ISS Retido por Terceiro"), QStringLiteral("R")},
        {QStringLiteral("Cancelada"), QStringLiteral("C")},
        {QStringLiteral("Extraviada"), QStringLiteral("E")},
        {QStringLiteral("Imune/Isento"), QStringLiteral("I")},
        {QStringLiteral("Informada no movimento econômico"), QStringLiteral("M")},
        {QStringLiteral("Retido inf. no movimento econômico"), QStringLiteral("T")},
        {QStringLiteral("Estimativa"), QStringLiteral("S")},
        {QStringLiteral("Alíquota fixa"), QStringLiteral("F")},
        {QStringLiteral("Retido e emitido cupom fiscal"), QStringLiteral("D")},
        {QStringLiteral("Emitido cupom fiscal"), QStringLiteral("A")},
        {QStringLiteral("Não Incidência"), QStringLiteral("N")},
        {QStringLiteral("Simples Nacional"), QStringLiteral("L")},
    };
    return l;
}

const PickList &noteTypes()
{
    static const PickList l = {
        {QStringLiteral("Prestação de Serviços"), QStringLiteral("01")},
        {QStringLiteral("Fatura Prestação Serviço"), QStringLiteral("02")},
        {QStringLiteral("Simplificada de Prestação de Serviços"), QStringLiteral("03")},
        {QStringLiteral("Conjugada com o Estado"), QStringLiteral("04")},
        {QStringLiteral("Fatura Conjugada com o Estado"), QStringLiteral("05")},
        {QStringLiteral("Recibo (Somente alíquota fixa)"), QStringLiteral("06")},
        {QStringLiteral("Prestação de Serviço Avulsa"), QStringLiteral("09")},
        {QStringLiteral("Nota Fiscal Eletrônica de Prestação de Serviços"), QStringLiteral("12")},
    };
    return l;
}

PickList reasonsFor(const QString &situation)
{
    if (situation == QLatin1String("C"))
        return {{QStringLiteral("Rasura"), QStringLiteral("000000004")},
                {QStringLiteral("Erro preenchimento"), QStringLiteral("000000005")},
                {QStringLiteral("Findo prazo de validade"), QStringLiteral("000000006")},
                {QStringLiteral("Fora da sequencia numérica e cronológica"), QStringLiteral("000000007")}};
    if (situation == QLatin1String("E"))
        return {{QStringLiteral("Roubo"), QStringLiteral("000000001")},
                {QStringLiteral("Perda"), QStringLiteral("000000002")},
                {QStringLiteral("Acidentes"), QStringLiteral("000000003")},
                {QStringLiteral("Outros"), QStringLiteral("000000009")}};
    return {};
}

// A field found by its name, kept for the rules below (fieldOf).
struct KeptField
{
    const MemoryDataSet *ds = nullptr;
    const char *name = nullptr;
    quint64 structure = 0;
    DataField *field = nullptr;
};
// Two places for each pair, chosen by mixed bits: the few dozen pairs a screen asks for then
// nearly never push each other out (which would mean a look-up by name at each turn).
std::array<KeptField, 1024> keptFields;

// A pair not kept yet, or whose dataset's fields changed: found by name and kept in the pair's
// own place, else in an empty one, else in the one `first` picks.
Q_DECL_COLD_FUNCTION Q_NEVER_INLINE DataField &findFieldOf(const MemoryDataSet &ds, const char *field, KeptField &a,
                                                           KeptField &b, bool first)
{
    KeptField *k = nullptr;
    for (KeptField *p : {&a, &b})
        if (p->ds == &ds && p->name == field)
            k = p;
    if (!k)
        k = !a.ds ? &a : !b.ds ? &b : first ? &a : &b;
    *k = {&ds, field, ds.structureId(), &ds.fieldByName(QLatin1StringView(field))};
    return *k->field;
}

// The field of a name written in this file. The rules ask for the same few fields at every
// keystroke and post: the answer is kept per dataset, name and set of fields (a dataset's
// structure id is new whenever its fields change).
inline DataField &fieldOf(const MemoryDataSet &ds, const char *field)
{
    const quint64 h = (quint64(quintptr(&ds)) * 0x9E3779B97F4A7C15ULL) ^ (quint64(quintptr(field)) * 0xC2B2AE3D27D4EB4FULL);
    KeptField &a = keptFields[(h >> 54) & 1023];
    KeptField &b = keptFields[(h >> 44) & 1023];
    const quint64 structure = ds.structureId();
    if (a.name == field && a.ds == &ds && a.structure == structure && structure != 0)
        return *a.field;
    if (b.name == field && b.ds == &ds && b.structure == structure && structure != 0)
        return *b.field;
    return findFieldOf(ds, field, a, b, h & 1);
}

// A column's caption, set only when it differs: the details open again after every save, and
// each caption set resets their grids.
void setLabel(DataField &f, const QString &label)
{
    if (f.displayLabel() != label)
        f.setDisplayLabel(label);
}

Money money(const MemoryDataSet &ds, const char *field)
{
    return fieldOf(ds, field).asMoney();
}

// The column indexes of fields read on every row (the totals walk all rows after each post).
template <int N>
std::array<int, N> indexesOf(const MemoryDataSet &ds, const char *const (&fields)[N])
{
    std::array<int, N> out{};
    for (int i = 0; i < N; ++i)
        out[size_t(i)] = fieldOf(ds, fields[i]).index();
    return out;
}

void set(MemoryDataSet &ds, const char *field, const QVariant &v)
{
    fieldOf(ds, field).setValue(v);
}

QVariant moneyValue(Money m)
{
    return QVariant::fromValue(m);
}

// An amount a rule writes again at every change (a total after every line, a line's tax and
// accounting value after each of its values): only a new amount is set (and shown). The rules
// that set these run with their own field rules off, so the same amount again changes nothing.
void setAmount(MemoryDataSet &ds, const char *field, Money m)
{
    DataField &f = fieldOf(ds, field);
    if (f.isNull() || f.asMoney() != m)
        f.setValue(QVariant::fromValue(m));
}

// The grid's model shows its rows from the end of FormCreate on (see there).
EditGrid *newGrid(QWidget *parent, const char *name)
{
    auto *grid = new EditGrid(nullptr, parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grid->horizontalHeader()->setStretchLastSection(true);
    return grid;
}

// A cell the person still has to fill: no value, a blank text or a zero amount.
bool emptyValue(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return true;
    if (v.userType() == qMetaTypeId<Money>())
        return v.value<Money>().isZero();
    if (v.typeId() == QMetaType::QString)
        return v.toString().trimmed().isEmpty();
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
        return v.toLongLong() == 0;
    return false;
}

} // namespace

// ------------------------------------------------------------------------------- kinds

const ServiceDocumentKind &ServiceDocumentKind::Issued()
{
    static const ServiceDocumentKind k = [] {
        ServiceDocumentKind d;
        d.rules = ServiceKindRules::Issued();
        d.objectName = QStringLiteral("DlgServico");
        d.caption = QStringLiteral("Notas Fiscais de Serviços Prestados");
        d.headerTable = QStringLiteral("LANCAMENTO_SERVICO");
        d.lineTable = QStringLiteral("ITEM_LANCAMENTO_SERVICO");
        d.itemTable = QStringLiteral("ITEM_SERVICO");
        d.parcelTable = QStringLiteral("PARCELA_SERVICO");
        d.apportionmentTable = QStringLiteral("LANCAMENTO_SERVICO_RATEIO");
        d.headerInsertProc = QStringLiteral("SP_INSERT_LANCAMENTO_SERVICO");
        d.headerKeyGenerator = QStringLiteral("GEN_LANCAMENTO_SERVICO");
        d.lineInsertProc = QStringLiteral("SP_INSERT_ITEM_SERVICO");
        d.personTypes = QStringLiteral("'0', '2'");
        d.personCodeLabel = QStringLiteral("Cod. Cliente");
        d.personNameLabel = QStringLiteral("Nome Cliente");
        d.dateCaption = QStringLiteral("Data S&aída");
        d.itemDescriptionCaption = QStringLiteral("Descrição Complementar");
        d.productSuffix = QStringLiteral("S");
        d.taxTable = fiscal::TableServico;
        return d;
    }();
    return k;
}

const ServiceDocumentKind &ServiceDocumentKind::Taken()
{
    static const ServiceDocumentKind k = [] {
        ServiceDocumentKind d;
        d.rules = ServiceKindRules::Taken();
        d.objectName = QStringLiteral("DlgServicoEnt");
        d.caption = QStringLiteral("Notas Fiscais de Serviços Tomados");
        d.headerTable = QStringLiteral("LANCAMENTO_SERVICO_ENT");
        d.lineTable = QStringLiteral("ITEM_LANCAMENTO_SERVICO_ENT");
        d.itemTable = QStringLiteral("ITEM_SERVICO_ENT");
        d.apportionmentTable = QStringLiteral("LANCAMENTO_SERVICO_ENT_RATEIO");
        d.headerInsertProc = QStringLiteral("SP_INSERT_LANCAMENTO_SERVICO_EN");
        d.headerKeyGenerator = QStringLiteral("GEN_LANCAMENTO_SERVICO_ENT");
        d.lineInsertProc = QStringLiteral("SP_INSERT_ITEM_SERVICO_EN");
        d.personTypes = QStringLiteral("'0', '1'");
        d.personCodeLabel = QStringLiteral("Código");
        d.personNameLabel = QStringLiteral("Nome Fornecedor");
        d.dateCaption = QStringLiteral("Data Entrada");
        d.itemDescriptionCaption = QStringLiteral("Descrição Serviço");
        d.productSuffix = QStringLiteral("E");
        d.productUnitValue = false;
        d.printerAndReason = false;
        d.retentionDate = true;
        d.fixedIssParameter = false;
        d.allTaxesOffered = false;
        d.taxTable = fiscal::TableServicoTomado;
        return d;
    }();
    return k;
}

// ------------------------------------------------------------------------------- screen

TDlgServicoBase::TDlgServicoBase(const ServiceDocumentKind &kind, const AccessRights *accessItem, QWidget *parent)
    : TDlgDefault(accessItem, parent), m_kind(kind)
{
    setObjectName(kind.objectName);
    setWindowTitle(kind.caption);
    defineHeader();
    db::Connection *conn = &sysDataModules->conn();
    qryRepresentante = NewLookupQuery(this, QStringLiteral("qryRepresentante"),
                                      QStringLiteral("select id_representante, re_razao_social from representante"
                                                     " where id_empresa = :empresa and re_tipo in (%1)"
                                                     " order by re_razao_social").arg(kind.personTypes));
    // The persons read again (a register saved somewhere): their labels are read afresh too.
    connect(qryRepresentante, &MemoryDataSet::dataReset, this, [this] {
        m_personLabels.clear();
        m_personLabelsRead = false;
    });
    qryImposto = NewLookupQuery(this, QStringLiteral("qryImposto"),
                                QStringLiteral("select id_imposto, im_descricao, im_tipo from imposto order by im_descricao"));
    qryECF = NewLookupQuery(this, QStringLiteral("qryECF"),
                            QStringLiteral("select id_ecf, ecf_descricao, ecf_numero, ecf_serie_fabricacao from ecf"
                                           " where id_empresa = :empresa and id_filial = :filial order by ecf_descricao"));
    qryCentroCusto = NewLookupQuery(this, QStringLiteral("qryCentroCusto"),
                                    QStringLiteral("select id_custo, cu_descricao from centro_custo"
                                                   " where id_empresa = :empresa order by cu_descricao"));
    qryConfServico = NewLookupQuery(this, QStringLiteral("qryConfServico"),
                                    QStringLiteral("select id_configuracao_servico, cc_descricao_configuracao from configuracao_servico"
                                                   " where id_empresa = :empresa order by id_configuracao_servico"));
    qryProduto = NewLookupQuery(this, QStringLiteral("qryProduto"),
                                QStringLiteral("select id_produto, pr_nome, pr_pis_%1, pr_cofins_%1, pr_origem_mercadoria,"
                                               " pr_situacao_trib_pis_%1, pr_situacao_trib_cofins_%1, pr_valor_unit"
                                               " from produto where id_empresa = :empresa order by pr_nome")
                                    .arg(kind.productSuffix.toLower()));

    auto detail = [&](const char *name, const QString &table, const QStringList &key) {
        auto *q = new TDetailQuery(conn, this);
        q->setObjectName(QString::fromLatin1(name));
        q->setSql(QStringLiteral("select * from %1 where id_empresa = :ID_EMPRESA and id_filial = :ID_FILIAL"
                                 " and id_lancamento = :ID_LANCAMENTO").arg(table));
        q->UpdateTable = table;
        q->UpdateKeyFields = QStringList{QStringLiteral("ID_EMPRESA"), QStringLiteral("ID_FILIAL"),
                                         QStringLiteral("ID_LANCAMENTO")} + key;
        q->MasterSource = defTable;
        FollowRecordEdits(q);
        return q;
    };
    qryItem = detail("qryItem", kind.lineTable, {QStringLiteral("ID_IMPOSTO"), QStringLiteral("IT_ALIQUOTA")});
    // The columns in the grid's order: tax, base, rate, tax value, exempt, other, observation,
    // accounting value (Enter and Tab count the columns in that order).
    qryItem->setSql(QStringLiteral("select id_empresa, id_filial, id_lancamento, id_imposto, it_valor_base, it_aliquota,"
                                   " it_valor_imposto, it_valor_isentas, it_valor_outras, it_observacao, it_valor_contabil"
                                   " from %1 where id_empresa = :ID_EMPRESA and id_filial = :ID_FILIAL"
                                   " and id_lancamento = :ID_LANCAMENTO").arg(kind.lineTable));
    spInsertItem = new StoredProc(conn, kind.lineInsertProc, this);
    spInsertItem->setObjectName(QStringLiteral("spInsertItem"));
    qryItem->OnUpdateRecord = [this](TDetailQuery &d, UpdateKind k) { ApplyDetailUpdate(d, spInsertItem, k); };
    NoteLineWriteErrors(*qryItem, m_lineError);
    qryServicos = detail("qryServicos", kind.itemTable, {QStringLiteral("ID_PRODUTO")});
    if (!kind.parcelTable.isEmpty())
        qryParcela = detail("qryParcela", kind.parcelTable, {QStringLiteral("PR_PAGAMENTO")});
    qryRateio = detail("qryRateio", kind.apportionmentTable, {QStringLiteral("ID_CUSTO"), QStringLiteral("LA_VALOR_CONTABIL")});
    qryRateio->setObjectName(QStringLiteral("qryRateio"));

    buildHeaderControls();
    buildDetails();
    buildEnterFlow();
    MarkImportedRows(*this);
    FollowImportedCaption(*this, kind.caption);
    resize(980, 680);
}

TDlgServicoBase::~TDlgServicoBase()
{
    // The lines' and the header's handlers hold this screen: they go before any of its parts,
    // and the line being typed is thrown away rather than posted by the grid losing its focus.
    CutHandlers();
}

void TDlgServicoBase::defineHeader()
{
    TSysTable &t = *defTable;
    t.TableName = m_kind.headerTable;
    t.MultiEmpresa = true;
    t.MultiFilial = true;
    auto add = [&](const char *name, FieldType type, int size, const char *label) -> DataField & {
        DataField &f = t.addField(QString::fromLatin1(name), type, size);
        if (label)
            f.setDisplayLabel(QString::fromUtf8(label));
        return f;
    };
    add("ID_EMPRESA", FieldType::Integer, 0, nullptr).setVisible(false);
    add("ID_FILIAL", FieldType::Integer, 0, nullptr).setVisible(false);
    add("ID_LANCAMENTO", FieldType::Integer, 0, "Número Interno");
    add("LA_ESPECIE", FieldType::FixedChar, 3, "Espécie");
    add("LA_SERIE", FieldType::FixedChar, 3, "Série");
    add("LA_SUB_SERIE", FieldType::String, 2, "S.Série");
    add("LA_NOTA_FISCAL_INICIAL", FieldType::Integer, 0, "Número Inicial");
    add("LA_NOTA_FISCAL_FINAL", FieldType::Integer, 0, "Número Final");
    add("ID_REPRESENTANTE", FieldType::Integer, 0, m_kind.personCodeLabel.toUtf8().constData());
    add("LA_SAIDA", FieldType::Date, 0, m_kind.dateCaption.toUtf8().replace("&", "").constData());
    add("LA_VALOR_CONTABIL", FieldType::Bcd, 0, "Valor Contábil");
    add("LA_TIPO", FieldType::FixedChar, 1, "Forma Pagto.");
    add("LA_TOT_ISS", FieldType::Bcd, 0, "Valor ISS");
    add("LA_TOT_IRPF", FieldType::Bcd, 0, "Valor IRRF Retido");
    add("LA_TOT_OUTRO", FieldType::Bcd, 0, "Outros");
    add("LA_IMPORTACAO", FieldType::FixedChar, 1, "Imp.");
    add("ID_ECF", FieldType::Integer, 0, "ECF");
    add("LA_NUM_OCORRENCIA", FieldType::Integer, 0, "Num. Ocorrencia");
    add("LA_DATA_PUBLICACAO", FieldType::Date, 0, "Data Publicação");
    add("LA_OUTRO_MOTICO_CANC", FieldType::String, 9, nullptr).setVisible(false);
    add("LA_MOTIVO_CANC", FieldType::String, 9, "Motivo Cancelamento/Extravio");
    add("LA_SITUACAO", FieldType::FixedChar, 1, "Situação da Nota");
    add("ID_CUSTO", FieldType::Integer, 0, "Centro Custo");
    add("LA_TIPO_NOTA", FieldType::FixedChar, 2, "Tipo Nota Fiscal");
    add("LA_TIPO_NOTA_SUBS", FieldType::FixedChar, 2, nullptr).setVisible(false);
    add("ID_CONFIGURACAO_SERVICO", FieldType::Integer, 0, "Conf. Servico");
    add("LA_IND_OPERACAO", FieldType::FixedChar, 1, "Operação");
    add("LA_IND_EMITENTE", FieldType::FixedChar, 1, "Emitente");
    add("LA_DATA_EXE_SERVICO", FieldType::Date, 0, "Data Serviço");
    add("LA_VALOR_PIS", FieldType::Bcd, 0, "Valor PIS");
    add("LA_VALOR_COFINS", FieldType::Bcd, 0, "Valor COFINS");
    add("LA_BASE_PIS", FieldType::Bcd, 0, "Base PIS");
    add("LA_BASE_COFINS", FieldType::Bcd, 0, "Base COFINS");
    add("LA_VALOR_PIS_RET", FieldType::Bcd, 0, "Valor PIS Retido");
    add("LA_VALOR_COFINS_RET", FieldType::Bcd, 0, "Valor COFINS Retido");
    add("LA_CHAVE_NFE", FieldType::String, 60, "Chave NF-e");
    if (m_kind.retentionDate)
        add("LA_DATA_RETENCAO", FieldType::Date, 0, "Data Retenção");
    add("ID_USUARIO", FieldType::Integer, 0, nullptr).setVisible(false);
    add("DT_UPDATE", FieldType::DateTime, 0, nullptr).setVisible(false);
    defStoredProc_Insert->setStoredProcName(m_kind.headerInsertProc);
    defTable->KeyGenerator = m_kind.headerKeyGenerator;

    t.fieldByName(QStringLiteral("LA_NOTA_FISCAL_INICIAL")).onChange = [this](DataField &f) {
        if (!defTable->Loading && defTable->isEditing())
            set(*defTable, "LA_NOTA_FISCAL_FINAL", f.value());
    };
    t.fieldByName(QStringLiteral("LA_SAIDA")).onChange = [this](DataField &f) {
        if (!defTable->Loading && defTable->isEditing() && defTable->fieldByName(QStringLiteral("LA_DATA_EXE_SERVICO")).isNull())
            set(*defTable, "LA_DATA_EXE_SERVICO", f.value());
    };
    t.fieldByName(QStringLiteral("ID_REPRESENTANTE")).onChange = [this](DataField &) {
        personChanged();
        linesFollowPerson();
    };
    t.fieldByName(QStringLiteral("LA_SITUACAO")).onChange = [this](DataField &) { SituationChanged(); };
    t.fieldByName(QStringLiteral("LA_VALOR_CONTABIL")).onChange = [this](DataField &f) {
        if (!m_walking && !defTable->Loading && defTable->isEditing())
            SetTypedContabil(f.asMoney());
    };
}

// The "Geral" page's grid: each control under its caption, a row of captions and controls
// filled from the left.
class TDlgServicoBase::HeaderGrid
{
public:
    HeaderGrid(QWidget *page, TDataSource *source) : m_page(page), m_source(source), m_grid(new QGridLayout(page))
    {
        m_grid->setContentsMargins(6, 6, 6, 6);
        m_grid->setHorizontalSpacing(8);
        m_grid->setVerticalSpacing(2);
    }
    QWidget *page() const { return m_page; }
    QGridLayout *layout() const { return m_grid; }
    // The next cells go on the row of captions `row` (their controls under it), from the left.
    void startRow(int row)
    {
        m_row = row;
        m_column = 0;
    }
    void cell(const QString &caption, QWidget *w, int span = 1)
    {
        auto *l = new QLabel(caption, m_page);
        l->setBuddy(w);
        m_grid->addWidget(l, m_row, m_column, 1, span);
        m_grid->addWidget(w, m_row + 1, m_column, 1, span);
        m_column += span;
    }
    FieldEdit *edit(const char *field, int width = 0) const
    {
        auto *e = new FieldEdit(m_source, QString::fromLatin1(field), m_page);
        e->setObjectName(QStringLiteral("edit_") + QString::fromLatin1(field));
        if (width)
            e->setMaximumWidth(width);
        return e;
    }

private:
    QWidget *m_page;
    TDataSource *m_source;
    QGridLayout *m_grid;
    int m_row = 0;
    int m_column = 0;
};

void TDlgServicoBase::buildHeaderControls()
{
    auto *page = new QVBoxLayout(MainPage());
    page->setContentsMargins(6, 6, 6, 6);
    page->setSpacing(4);
    tabHeader = new QTabWidget(MainPage());
    tabHeader->setObjectName(QStringLiteral("tabHeader"));
    page->addWidget(tabHeader);

    // --- "Geral"
    // The page is the tab widget's first, shown (and laid out) as it is added: it is added
    // while still empty, and its controls are laid out once, when the screen is shown.
    auto *geral = new QWidget(tabHeader);
    tabHeader->addTab(geral, QStringLiteral("&Geral"));
    HeaderGrid grid(geral, defDataSource);
    QWidget *comboTipo = buildDocumentRow(grid);
    buildPersonRow(grid);
    buildClassificationRows(grid);
    grid.layout()->setRowStretch(8, 1);

    // --- "SPED Pis/Cofins": its controls are made the first time the page is shown (buildSpedPage)
    m_spedPage = new QWidget(tabHeader);
    tabHeader->addTab(m_spedPage, QStringLiteral("&SPED Pis/Cofins"));
    connect(tabHeader, &QTabWidget::currentChanged, this, [this](int page) {
        if (tabHeader->widget(page) == m_spedPage)
            buildSpedPage();
    });

    page->addWidget(buildTotalsBox());
    addHeaderCommands(comboTipo);
}

// Kind, series and numbers of the document, its date and how it is paid; returns the payment box.
QWidget *TDlgServicoBase::buildDocumentRow(HeaderGrid &grid)
{
    QWidget *geral = grid.page();
    editEspecie = grid.edit("LA_ESPECIE", 60);
    editSerie = grid.edit("LA_SERIE", 60);
    auto *editSubSerie = grid.edit("LA_SUB_SERIE", 50);
    editNumero_Inicial = grid.edit("LA_NOTA_FISCAL_INICIAL", 100);
    editNumero_Inicial->setObjectName(QStringLiteral("editNumero_Inicial"));
    editNumero_Final = grid.edit("LA_NOTA_FISCAL_FINAL", 100);
    editNumero_Final->setObjectName(QStringLiteral("editNumero_Final"));
    QWidget *numbering = m_numbering.Create(geral, [this](bool on) { SetAutoNumber(on); });
    btnLancaSolta = m_numbering.btnLancaSolta;
    btnLancaPresa = m_numbering.btnLancaPresa;
    editSaida = grid.edit("LA_SAIDA", 110);
    editSaida->setObjectName(QStringLiteral("editSaida"));
    auto *comboTipo = new FieldComboBox(defDataSource, QStringLiteral("LA_TIPO"), geral);
    comboTipo->SetItems({{QStringLiteral("À Vista"), QStringLiteral("0")}, {QStringLiteral("À Prazo"), QStringLiteral("1")}});
    const QPair<QString, QWidget *> cells[] = {
        {QStringLiteral("&Espécie"), editEspecie},
        {QStringLiteral("&Série"), editSerie},
        {QStringLiteral("S.Séri&e"), editSubSerie},
        {QStringLiteral("&Número Inicial"), editNumero_Inicial},
        {QStringLiteral("Número Final"), editNumero_Final},
        {QString(), numbering},
        {m_kind.dateCaption, editSaida},
        {QStringLiteral("Forma Pa&gto."), comboTipo},
    };
    grid.startRow(0);
    for (const auto &c : cells)
        grid.cell(c.first, c.second);
    return comboTipo;
}

// The person: code (with its search button), name, regime and state.
void TDlgServicoBase::buildPersonRow(HeaderGrid &grid)
{
    QWidget *geral = grid.page();
    comboCodRep = new LookupCombo(geral);
    comboCodRep->setObjectName(QStringLiteral("comboCodRep"));
    comboCodRep->SetLookup(qryRepresentante, QStringLiteral("ID_REPRESENTANTE"), {QStringLiteral("ID_REPRESENTANTE")});
    comboCodRep->Bind(defDataSource, QStringLiteral("ID_REPRESENTANTE"));
    comboNomRep = new LookupCombo(geral);
    comboNomRep->setObjectName(QStringLiteral("comboNomRep"));
    comboNomRep->SetLookup(qryRepresentante, QStringLiteral("ID_REPRESENTANTE"), {QStringLiteral("RE_RAZAO_SOCIAL")});
    comboNomRep->Bind(defDataSource, QStringLiteral("ID_REPRESENTANTE"));
    labRegime = new QLabel(geral);
    labRegime->setObjectName(QStringLiteral("labRegime"));
    labRegime->setFrameShape(QFrame::StyledPanel);
    labUF = new QLabel(geral);
    labUF->setObjectName(QStringLiteral("labUF"));
    labUF->setFrameShape(QFrame::StyledPanel);
    btnCodRep = new QToolButton(geral);
    btnCodRep->setObjectName(QStringLiteral("btnCodRep"));
    btnCodRep->setText(QStringLiteral("..."));
    btnCodRep->setToolTip(QStringLiteral("Representante"));
    btnCodRep->setFocusPolicy(Qt::NoFocus);
    connect(btnCodRep, &QToolButton::clicked, this, [this] { RunGuarded([this] { PersonLookup(); }); });
    auto *code = new QWidget(geral);
    auto *codeLayout = new QHBoxLayout(code);
    codeLayout->setContentsMargins(0, 0, 0, 0);
    codeLayout->setSpacing(2);
    codeLayout->addWidget(comboCodRep, 1);
    codeLayout->addWidget(btnCodRep);
    grid.startRow(2);
    grid.cell(m_kind.personCodeLabel, code);
    grid.cell(m_kind.personNameLabel, comboNomRep, 4);
    grid.cell(QStringLiteral("Regime"), labRegime, 2);
    grid.cell(QStringLiteral("UF"), labUF);
}

// The note's type and situation, the cost centre, the service setting and, as the kind has
// them, the fiscal printer with the cancellation reason, or the withholding date.
void TDlgServicoBase::buildClassificationRows(HeaderGrid &grid)
{
    QWidget *geral = grid.page();
    comboTipoNota = new FieldComboBox(defDataSource, QStringLiteral("LA_TIPO_NOTA"), geral);
    static_cast<FieldComboBox *>(comboTipoNota)->SetItems(noteTypes());
    comboSituacao = new FieldComboBox(defDataSource, QStringLiteral("LA_SITUACAO"), geral);
    comboSituacao->setObjectName(QStringLiteral("comboSituacao"));
    static_cast<FieldComboBox *>(comboSituacao)->SetItems(situations());
    comboCusto = new LookupCombo(geral);
    comboCusto->setObjectName(QStringLiteral("comboCusto"));
    comboCusto->SetLookup(qryCentroCusto, QStringLiteral("ID_CUSTO"), {QStringLiteral("CU_DESCRICAO")});
    comboCusto->Bind(defDataSource, QStringLiteral("ID_CUSTO"));
    comboConfServico = new LookupCombo(geral);
    comboConfServico->setObjectName(QStringLiteral("comboConfServico"));
    comboConfServico->SetLookup(qryConfServico, QStringLiteral("ID_CONFIGURACAO_SERVICO"), {QStringLiteral("CC_DESCRICAO_CONFIGURACAO")});
    comboConfServico->Bind(defDataSource, QStringLiteral("ID_CONFIGURACAO_SERVICO"));
    grid.startRow(4);
    grid.cell(QStringLiteral("Tipo Nota Fiscal"), comboTipoNota, 2);
    grid.cell(QStringLiteral("Situação da Nota"), comboSituacao, 2);
    grid.cell(QStringLiteral("Centro Custo"), comboCusto, 2);
    if (m_kind.printerAndReason) {
        comboECF = new LookupCombo(geral);
        comboECF->setObjectName(QStringLiteral("comboECF"));
        comboECF->SetLookup(qryECF, QStringLiteral("ID_ECF"), {QStringLiteral("ECF_DESCRICAO")});
        comboECF->Bind(defDataSource, QStringLiteral("ID_ECF"));
        grid.cell(QStringLiteral("ECF"), comboECF, 2);
        grid.startRow(6);
        comboMotivo = new FieldComboBox(defDataSource, QStringLiteral("LA_MOTIVO_CANC"), geral);
        comboMotivo->setObjectName(QStringLiteral("comboMotivo"));
        auto *publicacao = grid.edit("LA_DATA_PUBLICACAO", 110);
        auto *ocorrencia = grid.edit("LA_NUM_OCORRENCIA", 90);
        m_reasonControls = {comboMotivo, publicacao, ocorrencia};
        grid.cell(QStringLiteral("Motivo Cancelamento/Extravio"), comboMotivo, 3);
        grid.cell(QStringLiteral("Data Publicação"), publicacao);
        grid.cell(QStringLiteral("Num. Ocorrencia"), ocorrencia);
        grid.cell(QStringLiteral("Conf. Servico"), comboConfServico, 2);
        for (QWidget *w : std::as_const(m_reasonControls))
            w->setEnabled(false);
    } else {
        grid.cell(QStringLiteral("Conf. Servico"), comboConfServico, 2);
        grid.startRow(6);
        grid.cell(QStringLiteral("Data Retenção"), grid.edit("LA_DATA_RETENCAO", 110));
    }
}

// "Totais": the document's value and its taxes, five to a row, each under its caption.
QGroupBox *TDlgServicoBase::buildTotalsBox()
{
    auto *totals = new QGroupBox(QStringLiteral("Totais"), MainPage());
    auto *tl = new QGridLayout(totals);
    tl->setVerticalSpacing(2);
    const struct
    {
        const char *field;
        const char *caption;
        bool readOnly;
    } fields[] = {
        {"LA_VALOR_CONTABIL", "&Valor Contábil", false},
        {"LA_TOT_ISS", "Valor ISS", true},
        {"LA_TOT_IRPF", "Valor IRRF Retido", true},
        {"LA_TOT_OUTRO", "Outros", true},
        {"LA_VALOR_PIS_RET", "Valor PIS Retido", false},
        {"LA_VALOR_COFINS_RET", "Valor COFINS Retido", false},
        {"LA_BASE_PIS", "Base PIS", false},
        {"LA_VALOR_PIS", "Valor PIS", false},
        {"LA_BASE_COFINS", "Base COFINS", false},
        {"LA_VALOR_COFINS", "Valor COFINS", false},
    };
    int tc = 0;
    for (const auto &f : fields) {
        auto *e = new FieldEdit(defDataSource, QString::fromLatin1(f.field), totals);
        e->setObjectName(QStringLiteral("edit_") + QString::fromLatin1(f.field));
        e->setAlignment(Qt::AlignRight);
        e->setReadOnly(f.readOnly);
        // Each line's and item's post writes the totals again.
        e->SetValueShownLater(true);
        auto *l = new QLabel(QString::fromUtf8(f.caption), totals);
        l->setBuddy(e);
        tl->addWidget(l, tc / 5 * 2, tc % 5);
        tl->addWidget(e, tc / 5 * 2 + 1, tc % 5);
        if (tc == 0) {
            editValorContabil = e;
            editValorContabil->setObjectName(QStringLiteral("editValorContabil"));
        }
        ++tc;
    }
    return totals;
}

// The header's validation commands; `comboTipo` is the payment box.
void TDlgServicoBase::addHeaderCommands(QWidget *comboTipo)
{
    const struct
    {
        const char *field;
        QWidget *control;   // none: the command checks the field itself
        TValidOptions options;
        int groupIndex;
        const char *defaultValue;
    } commands[] = {
        {"ID_LANCAMENTO", nullptr, {voKey, voMultiFilial}, 0, nullptr},
        {"LA_ESPECIE", editEspecie, {voCheckDuplic, voNotEmpty, voDuplicate, voMultiFilial, voCanIgnore}, 1, nullptr},
        {"LA_SERIE", editSerie, {voNotEmpty, voDuplicate}, 1, nullptr},
        {"LA_NOTA_FISCAL_INICIAL", editNumero_Inicial, {voNotEmpty}, 1, nullptr},
        {"LA_NOTA_FISCAL_FINAL", editNumero_Final, {voNotEmpty}, 0, nullptr},
        {"ID_REPRESENTANTE", comboCodRep, {voNotEmpty, voDuplicate}, 0, nullptr},
        {"LA_SAIDA", editSaida, {voNotEmpty, voDuplicate}, 0, nullptr},
        {"LA_TIPO", comboTipo, {voNotEmpty, voDuplicate}, 0, "0"},
        {"LA_TIPO_NOTA", comboTipoNota, {voNotEmpty, voDuplicate, voMultiFilial}, 0, nullptr},
        {"LA_SITUACAO", comboSituacao, {voNotEmpty, voDuplicate, voMultiFilial}, 0, nullptr},
    };
    for (const auto &k : commands) {
        TValidCommand &c = defTable->Commands().Add();
        if (k.control)
            c.SetControl(k.control);
        else {
            c.DataSet = defTable;
            c.FieldName = QString::fromLatin1(k.field);
            c.Name = c.FieldName;
        }
        c.SetValidOptions(k.options);
        c.ValidTable = m_kind.headerTable;
        if (k.groupIndex)
            c.GroupIndex = k.groupIndex;
        if (k.defaultValue)
            c.DefaultValue = QString::fromLatin1(k.defaultValue);
    }
}

void TDlgServicoBase::buildSpedPage()
{
    if (!m_spedPage || m_spedPage->layout())
        return;
    QWidget *sped = m_spedPage;
    auto *sf = new QFormLayout(sped);
    auto *operacao = new FieldComboBox(defDataSource, QStringLiteral("LA_IND_OPERACAO"), sped);
    operacao->SetItems({{QStringLiteral("Serviço Contratado pelo estabelecimento"), QStringLiteral("0")},
                        {QStringLiteral("Serviço Prestado pelo estabelecimento"), QStringLiteral("1")}});
    auto *emitente = new FieldComboBox(defDataSource, QStringLiteral("LA_IND_EMITENTE"), sped);
    emitente->SetItems({{QStringLiteral("Emissão Própria"), QStringLiteral("0")},
                        {QStringLiteral("Emissão Terceiro"), QStringLiteral("1")}});
    sf->addRow(QStringLiteral("Operação"), operacao);
    sf->addRow(QStringLiteral("Emitente"), emitente);
    auto *servico = new FieldEdit(defDataSource, QStringLiteral("LA_DATA_EXE_SERVICO"), sped);
    sf->addRow(QStringLiteral("Data S&erviço"), servico);
    auto *chave = new FieldEdit(defDataSource, QStringLiteral("LA_CHAVE_NFE"), sped);
    sf->addRow(QStringLiteral("Chave NF-e"), chave);
    // Tab and Enter reach them where the page stands, between the general page and the totals.
    QWidget *before = editValorContabil->previousInFocusChain();
    while (before && before != this && before->focusPolicy() == Qt::NoFocus)
        before = before->previousInFocusChain();
    for (QWidget *w : {static_cast<QWidget *>(operacao), static_cast<QWidget *>(emitente),
                       static_cast<QWidget *>(servico), static_cast<QWidget *>(chave)}) {
        if (before && before != this)
            QWidget::setTabOrder(before, w);
        before = w;
    }
    if (EnterFlow)
        EnterFlow->Watch({operacao, emitente, servico, chave});
    // Shown and laid out at once: the page is on screen.
    for (QWidget *w : sped->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        w->show();
    sf->activate();
}

void TDlgServicoBase::buildEnterFlow()
{
    EnterFlow = new entry::HeaderEnterFlow(*defTable, *tabDetails, *GridItem, this);
    EnterFlow->Guard = [this](const std::function<void()> &work) { RunGuarded(work); };
    EnterFlow->PersonControls = {comboNomRep, comboCodRep};
    EnterFlow->PersonOrder = {{QStringLiteral("LA_ESPECIE"), editEspecie},
                              {QStringLiteral("LA_SERIE"), editSerie},
                              {QStringLiteral("LA_NOTA_FISCAL_INICIAL"), editNumero_Inicial}};
    EnterFlow->WhenFilled = editNumero_Final;
    EnterFlow->AccountingValue = editValorContabil;
    EnterFlow->OfferFirstLine = [this] { OfferFirstLine(); };
    EnterFlow->DropLinesWithoutTax = [this] { DropLinesWithoutTax(); };
    EnterFlow->Save = [this] { acSaveExecute(); };
    // Every control of the header and of the totals moves on with Enter.
    QList<QWidget *> controls;
    for (QWidget *page : {tabHeader->widget(0), tabHeader->widget(1), editValorContabil->parentWidget()})
        for (QWidget *w : page->findChildren<QWidget *>())
            if ((qobject_cast<QLineEdit *>(w) && !qobject_cast<QComboBox *>(w->parentWidget()))
                || qobject_cast<QComboBox *>(w))
                controls << w;
    EnterFlow->Watch(controls);
}

void TDlgServicoBase::buildDetails()
{
    tabDetails = new QTabWidget(MainPage());
    tabDetails->setObjectName(QStringLiteral("tabDetails"));
    static_cast<QVBoxLayout *>(MainPage()->layout())->insertWidget(1, tabDetails, 1);

    GridItem = newGrid(tabDetails, "GridItem");
    m_gridRows.append({GridItem->Model(), qryItem});
    GridItem->Model()->SetLookupColumn(QStringLiteral("ID_IMPOSTO"), qryImposto, QStringLiteral("ID_IMPOSTO"),
                                       QStringLiteral("IM_DESCRICAO"));
    GridItem->KeyHook = [this](QKeyEvent *e) { return gridKey(GridItem, qryItem, e); };
    lineActions(GridItem, qryItem);
    // The title of "Vl. Imposto" discounts the tax of the current line.
    GridItem->SetTitlePicture(QStringLiteral("IT_VALOR_IMPOSTO"), entry::TaxTitlePicture(entry::TaxTitle::RecalcDiscount));
    connect(GridItem, &EditGrid::titleClicked, this, [this](const QString &field) {
        if (field == QLatin1String("IT_VALOR_IMPOSTO"))
            RunGuarded([this] { DiscountTax(); });
    });
    GridItem->OnPostError = [](const std::exception &e) { ShowError(QString::fromUtf8(e.what())); };
    qryItem->afterOpenHandler = OncePerFields([](MemoryDataSet &d) {
        for (const auto &[f, l] : {std::pair{"ID_IMPOSTO", "Imposto"}, {"IT_VALOR_BASE", "Base"}, {"IT_ALIQUOTA", "Aliq%"},
                                   {"IT_VALOR_IMPOSTO", "Vl. Imposto"}, {"IT_VALOR_ISENTAS", "Vl. Isentas"},
                                   {"IT_VALOR_OUTRAS", "Vl. Outras"}, {"IT_OBSERVACAO", "Observação"},
                                   {"IT_VALOR_CONTABIL", "Vl.Contabil"}})
            setLabel(d.fieldByName(QLatin1StringView(f)), QString::fromUtf8(l));
        for (const char *f : {"ID_EMPRESA", "ID_FILIAL", "ID_LANCAMENTO"})
            d.fieldByName(QLatin1StringView(f)).setVisible(false);
        d.fieldByName(QStringLiteral("IT_VALOR_CONTABIL")).setReadOnly(true);
        TwoDecimals(d);
    });
    tabDetails->addTab(GridItem, QStringLiteral("Impostos"));

    // The pages behind the first hold their grid from the first time they are shown
    // (gridOfPage): until then no grid follows their rows while a document is typed.
    auto lazyPage = [this](const QString &caption) {
        auto *page = new QWidget(tabDetails);
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        tabDetails->addTab(page, caption);
        return page;
    };

    const QString description = m_kind.itemDescriptionCaption;
    qryServicos->afterOpenHandler = OncePerFields([description](MemoryDataSet &d) {
        for (const auto &[f, l] : {std::pair{"ID_PRODUTO", "Serviço"}, {"IT_VALOR", "Valor Item"},
                                   {"IT_BASE_PIS", "Base PIS"}, {"IT_ALIQ_PIS", "Aliq. PIS"}, {"IT_VALOR_PIS", "Valor PIS"},
                                   {"IT_BASE_COFINS", "Base COFINS"}, {"IT_ALIQ_COFINS", "Aliq. COFINS"},
                                   {"IT_VALOR_COFINS", "Valor COFINS"}, {"IT_SITUACAO_TRIB_PIS", "CST - PIS"},
                                   {"IT_SITUACAO_TRIB_COFINS", "CST - COFINS"}, {"IT_IND_ORIGEM_CREDITO", "Origem Cred."},
                                   {"IT_NAT_BASE_CREDITO", "Nat. Base Crédito"}})
            setLabel(d.fieldByName(QLatin1StringView(f)), QString::fromUtf8(l));
        setLabel(d.fieldByName(QStringLiteral("IT_DESCRICAO_SERVICO")), description);
        TwoDecimals(d);
        for (const char *f : {"ID_EMPRESA", "ID_FILIAL", "ID_LANCAMENTO"})
            d.fieldByName(QLatin1StringView(f)).setVisible(false);
    });
    m_servicePage = lazyPage(QStringLiteral("Detalhamento Pis/Cofins"));

    if (qryParcela) {
        qryParcela->afterOpenHandler = OncePerFields([](MemoryDataSet &d) {
            setLabel(d.fieldByName(QStringLiteral("PR_PAGAMENTO")), QStringLiteral("Data Pagamento"));
            setLabel(d.fieldByName(QStringLiteral("PR_VALOR")), QStringLiteral("Valor Pago"));
            TwoDecimals(d);
            for (const char *f : {"ID_EMPRESA", "ID_FILIAL", "ID_LANCAMENTO"})
                d.fieldByName(QLatin1StringView(f)).setVisible(false);
        });
        m_parcelPage = lazyPage(QStringLiteral("Parcelamento Retenção"));
    }
    connect(tabDetails, &QTabWidget::currentChanged, this, [this](int page) { gridOfPage(tabDetails->widget(page)); });

    // --- the rules on the rows
    // Every post of a row (each line post mends the parcel too) links it to the document: a
    // row that already holds the document's key is left as it is.
    auto ids = [this](MemoryDataSet &d) {
        for (const char *f : {"ID_EMPRESA", "ID_FILIAL", "ID_LANCAMENTO"}) {
            const QVariant v = fieldOf(*defTable, f).value();
            DataField &own = fieldOf(d, f);
            if (own.isNull() != v.isNull() || own.value() != v)
                own.setValue(v);
        }
    };
    qryItem->beforePostHandler = [this, ids](MemoryDataSet &d) {
        ids(d);
        if (!m_walking)
            ComputeTaxValue();
        // While the document's rows are written, each line keeps the accounting value it has:
        // the lines followed the person before the save (linesFollowPerson), and the header's
        // totals were summed from them as they stand.
        if (!m_writingRows)
            LineAccountingValue();
    };
    // A new line's defaults are set with the line rules off: the line has no tax yet (its
    // accounting value waits for one), and the tax value it would compute from the rate and
    // base is set to zero right after.
    qryItem->newRecordHandler = [this](MemoryDataSet &d) {
        const bool was = m_walking;
        m_walking = true;
        try {
            set(d, "IT_ALIQUOTA", moneyValue(IssRate));
            set(d, "IT_VALOR_BASE", moneyValue(IssBase));
            for (const char *f : {"IT_VALOR_IMPOSTO", "IT_VALOR_ISENTAS", "IT_VALOR_OUTRAS", "IT_VALOR_CONTABIL"})
                set(d, f, moneyValue(Money()));
        } catch (...) {
            m_walking = was;
            throw;
        }
        m_walking = was;
    };
    qryItem->afterPostHandler = [this](MemoryDataSet &) {
        if (!m_walking)
            RecalcTotals();
    };
    qryItem->afterDeleteHandler = qryItem->afterPostHandler;
    // The totals follow a line as it is typed, not only once it is posted: a new user saw them
    // at 0,00 until the save. Queued, so that the walk comes after the line's own rules.
    const auto followTotals = [this] {
        if (m_walking || m_totalsDue)
            return;
        m_totalsDue = true;
        QMetaObject::invokeMethod(this, [this] {
            m_totalsDue = false;
            if (m_walking || !qryItem->isActive())
                return;
            // Totals shown for a line still being typed are no change of the header's own:
            // closing asks about the line, and a header left as it was stays so.
            const bool modified = defTable->Modified();
            RunGuarded([this] { RecalcTotals(); });
            if (!modified)
                defTable->SetModified(false);
        }, Qt::QueuedConnection);
    };
    connect(qryItem, &MemoryDataSet::fieldValueChanged, this, [this, followTotals](DataField *) {
        if (qryItem->isEditing())
            followTotals();
    });
    // A line given up (Esc) leaves the totals as they were before it.
    connect(qryItem, &MemoryDataSet::stateChanged, this, [followTotals](DataSetState state) {
        if (state == DataSetState::Browse)
            followTotals();
    });
    qryServicos->beforePostHandler = [ids](MemoryDataSet &d) { ids(d); };
    qryServicos->afterPostHandler = [this](MemoryDataSet &) {
        if (!m_walking)
            RecalcPisCofinsTotals();
    };
    qryServicos->afterDeleteHandler = qryServicos->afterPostHandler;
    if (qryParcela)
        qryParcela->beforePostHandler = [ids](MemoryDataSet &d) { ids(d); };
    qryRateio->beforePostHandler = [ids](MemoryDataSet &d) { ids(d); };
}

EditGrid *TDlgServicoBase::gridOfPage(QWidget *page)
{
    EditGrid **grid = nullptr;
    TDetailQuery *rows = nullptr;
    const char *name = nullptr;
    if (page && page == m_servicePage) {
        grid = &GridServico;
        rows = qryServicos;
        name = "GridServico";
    } else if (page && page == m_parcelPage) {
        grid = &GridParcela;
        rows = qryParcela;
        name = "GridParcela";
    }
    if (!grid || *grid)
        return grid ? *grid : nullptr;
    EditGrid *g = newGrid(page, name);
    *grid = g;
    if (rows == qryServicos)
        g->Model()->SetLookupColumn(QStringLiteral("ID_PRODUTO"), qryProduto, QStringLiteral("ID_PRODUTO"),
                                    QStringLiteral("PR_NOME"));
    g->KeyHook = [this, g, rows](QKeyEvent *e) { return gridKey(g, rows, e); };
    lineActions(g, rows);
    g->OnPostError = GridItem->OnPostError;
    if (m_gridsLinked)
        g->Model()->setDataSet(rows);
    else
        m_gridRows.append({g->Model(), rows});
    // Shown and laid out at once: the page may be on screen already.
    page->layout()->addWidget(g);
    g->show();
    page->layout()->activate();
    return g;
}

QWidget *TDlgServicoBase::controlNamed(const QString &name)
{
    if (name == QLatin1String("GridServico"))
        return gridOfPage(m_servicePage);
    if (name == QLatin1String("GridParcela"))
        return gridOfPage(m_parcelPage);
    return findChild<QWidget *>(name);
}

void TDlgServicoBase::FormCreate()
{
    // The screen's record, details and look-ups are read in one read transaction: over a
    // server, with no request to start or end a transaction for each of them.
    sysDataModules->RunRead([this] { readOnOpening(); });
}

void TDlgServicoBase::readOnOpening()
{
    TDlgDefault::FormCreate();
    // The grids take their rows once the details are open: each column the opening defines
    // would otherwise reset a grid and measure all its column titles again.
    for (const auto &[model, rows] : std::as_const(m_gridRows))
        model->setDataSet(rows);
    m_gridsLinked = true;
    const int empresa = sysControl->Empresa;
    const int filial = sysControl->Estabelecimento;
    for (SqlQuery *q : {qryRepresentante, qryECF, qryCentroCusto, qryConfServico, qryProduto})
        q->setParam(QStringLiteral("empresa"), empresa);
    qryECF->setParam(QStringLiteral("filial"), filial);
    TsysDataModules_Fiscal &f = *sysDataModules_Fiscal;
    MemoryDataSet *table = m_kind.taxTable == fiscal::TableServicoTomado ? f.tbImposto_Servico_Tomado : f.tbImposto_Servico;
    m_serviceTaxes = RegimeTaxesOf(*table);
    if (!m_kind.allTaxesOffered) {
        // Taken services offer only their own taxes on a line (the list is read once, so).
        QStringList ids;
        for (int id : m_serviceTaxes.keys())
            ids << QString::number(id);
        qryImposto->close();
        qryImposto->setSql(QStringLiteral("select id_imposto, im_descricao, im_tipo from imposto where id_imposto in (%1)"
                                          " order by im_descricao").arg(ids.isEmpty() ? QStringLiteral("0") : ids.join(QLatin1Char(','))));
    }
    for (SqlQuery *q : {qryRepresentante, qryImposto, qryECF, qryCentroCusto, qryConfServico, qryProduto})
        q->open();
    DifferenceParameter = f.Get_ParametroFilial(empresa, filial, QStringLiteral("PAR_DIFERENCA_CONTABIL"), QStringLiteral("N")).toString();
    GrandTotalParameter = f.Get_ParametroFilial(empresa, filial, QStringLiteral("PAR_GERAR_GRANDE_TOTAL"), QStringLiteral("N")).toString();
    if (m_kind.fixedIssParameter)
        FixedIssParameter = f.Get_ParametroFilial(empresa, filial, QStringLiteral("PAR_ALIQ_FIXA_ISS"), QStringLiteral("N")).toString();
    // A branch that uses a fixed ISS rate does not carry the situation into the next document.
    if (FixedIssParameter == QLatin1String("S")) {
        const int i = defTable->Commands().IndexOfField(defTable, QStringLiteral("LA_SITUACAO"));
        if (i >= 0) {
            TValidCommand &c = defTable->Commands().Items(i);
            TValidOptions o = c.ValidOptions();
            o.remove(voDuplicate);
            c.SetValidOptions(o);
        }
    }
    db::Statement p(sysDataModules->conn(), QStringLiteral("select par_perc_pis, par_perc_irrf, par_perc_cofins,"
                                                           " par_perc_inss, par_perc_csll from parametro_geral"));
    p.open();
    if (p.next()) {
        auto m = [&](int i) { return p.isNull(i) ? Money() : p.value(i).toMoney(); };
        Rates = {m(0), m(1), m(2), m(3), m(4)};
    }
    p.close();
    auto bind = [this](MemoryDataSet &rows, const char *field, std::function<void()> rule) {
        rows.fieldByName(QLatin1StringView(field)).onChange = [this, rule](DataField &) {
            if (!m_walking)
                rule();
        };
    };
    auto lineRules = [this, bind](MemoryDataSet &d) {
        bind(d, "ID_IMPOSTO", [this] { TaxChanged(); });
        for (const char *f : {"IT_VALOR_BASE", "IT_ALIQUOTA"})
            bind(d, f, [this] { ComputeTaxValue(true); LineAccountingValue(); });
        for (const char *f : {"IT_VALOR_IMPOSTO", "IT_VALOR_ISENTAS", "IT_VALOR_OUTRAS"})
            bind(d, f, [this] { LineAccountingValue(); });
    };
    auto itemRules = [this, bind](MemoryDataSet &d) {
        bind(d, "ID_PRODUTO", [this] {
            const int id = fieldOf(*qryServicos, "ID_PRODUTO").asInteger();
            if (!qryProduto->locate(QStringLiteral("ID_PRODUTO"), id))
                return;
            // The product's columns of the kind's side ("S" exit, "E" entry), found once.
            static const char *const exits[] = {"PR_PIS_S", "PR_COFINS_S", "PR_SITUACAO_TRIB_PIS_S",
                                                "PR_SITUACAO_TRIB_COFINS_S"};
            static const char *const entries[] = {"PR_PIS_E", "PR_COFINS_E", "PR_SITUACAO_TRIB_PIS_E",
                                                  "PR_SITUACAO_TRIB_COFINS_E"};
            const char *const *side = m_kind.productSuffix == QLatin1String("S") ? exits : entries;
            auto product = [&](int i) { return fieldOf(*qryProduto, side[i]).value(); };
            set(*qryServicos, "IT_ALIQ_PIS", product(0));
            set(*qryServicos, "IT_ALIQ_COFINS", product(1));
            set(*qryServicos, "IT_IND_ORIGEM_CREDITO", fieldOf(*qryProduto, "PR_ORIGEM_MERCADORIA").value());
            set(*qryServicos, "IT_SITUACAO_TRIB_PIS", product(2));
            set(*qryServicos, "IT_SITUACAO_TRIB_COFINS", product(3));
            if (m_kind.productUnitValue)
                set(*qryServicos, "IT_VALOR", fieldOf(*qryProduto, "PR_VALOR_UNIT").value());
        });
        bind(d, "IT_VALOR", [this] {
            const QVariant v = fieldOf(*qryServicos, "IT_VALOR").value();
            set(*qryServicos, "IT_BASE_PIS", v);
            set(*qryServicos, "IT_BASE_COFINS", v);
        });
        for (const char *f : {"IT_BASE_PIS", "IT_ALIQ_PIS"})
            bind(d, f, [this] {
                setAmount(*qryServicos, "IT_VALOR_PIS",
                          entry::PisCofinsValue(money(*qryServicos, "IT_BASE_PIS"), money(*qryServicos, "IT_ALIQ_PIS")));
            });
        // The COFINS value follows its rate as the PIS value does.
        for (const char *f : {"IT_BASE_COFINS", "IT_ALIQ_COFINS"})
            bind(d, f, [this] {
                setAmount(*qryServicos, "IT_VALOR_COFINS",
                          entry::PisCofinsValue(money(*qryServicos, "IT_BASE_COFINS"),
                                                money(*qryServicos, "IT_ALIQ_COFINS")));
            });
    };
    auto chain = [](MemoryDataSet *d, std::function<void(MemoryDataSet &)> more) {
        auto before = d->afterOpenHandler;
        d->afterOpenHandler = [before, more](MemoryDataSet &rows) {
            if (before)
                before(rows);
            more(rows);
        };
        if (d->isActive())
            more(*d);
    };
    chain(qryItem, OncePerFields(lineRules));
    chain(qryServicos, OncePerFields(itemRules));
}

void TDlgServicoBase::SetAutoNumber(bool on)
{
    m_numbering.Show(on);
    m_autoNumber = on;
}

// ------------------------------------------------------------------------------- header

void TDlgServicoBase::defTableAfterInsert()
{
    TDlgDefault::defTableAfterInsert();
    IssBase = Money();
    ReductionNoted = false;
    m_personFollowDue = false;
    if (m_autoNumber) {
        ++LastNumber;
        set(*defTable, "LA_NOTA_FISCAL_INICIAL", LastNumber);
        set(*defTable, "LA_NOTA_FISCAL_FINAL", LastNumber);
    }
    set(*defTable, "LA_IMPORTACAO", QStringLiteral("N"));
    set(*defTable, "LA_TIPO_NOTA", QStringLiteral("01"));
    if (FixedIssParameter == QLatin1String("S"))
        set(*defTable, "LA_SITUACAO", QStringLiteral("F"));
    if (qryCentroCusto->locate(QStringLiteral("ID_CUSTO"), 1))
        set(*defTable, "ID_CUSTO", 1);
    set(*defTable, "LA_IND_OPERACAO", QStringLiteral("1"));
    set(*defTable, "LA_IND_EMITENTE", QStringLiteral("0"));
    if (qryConfServico->isActive() && !qryConfServico->isEmpty()) {
        qryConfServico->first();
        set(*defTable, "ID_CONFIGURACAO_SERVICO", qryConfServico->fieldByName(QStringLiteral("ID_CONFIGURACAO_SERVICO")).value());
    }
    tabDetails->setCurrentIndex(0);
}

void TDlgServicoBase::defTableBeforeEdit()
{
    TDlgDefault::defTableBeforeEdit();
    NotedContabil = money(*defTable, "LA_VALOR_CONTABIL");
    m_personFollowDue = false;
}

void TDlgServicoBase::personChanged()
{
    const int person = defTable->fieldByName(QStringLiteral("ID_REPRESENTANTE")).asInteger();
    if (person <= 0) {
        labRegime->clear();
        labUF->clear();
        return;
    }
    // A registered person's description and state are read once (until the persons' list is
    // read again): a month's documents go to a few persons in turn, each read would be a
    // transaction of its own. The first person asked for brings those of the whole list.
    if (!m_personLabelsRead)
        readPersonLabels();
    if (const auto known = m_personLabels.constFind(person); known != m_personLabels.constEnd()) {
        labRegime->setText(known->first);
        labUF->setText(known->second);
        return;
    }
    TsysDataModules_Fiscal &f = *sysDataModules_Fiscal;
    // Read afresh: the data module's own answer may be older than the persons' list.
    const QString description =
        f.Get_Representante(sysControl->Empresa, person, QStringLiteral("RE_DESCRICAO"), QString(), true).toString();
    labRegime->setText(description);
    const QString uf = f.Get_Representante(sysControl->Empresa, person, QStringLiteral("ID_UF"), QString()).toString();
    labUF->setText(uf);
    // One not registered is asked again next time: it may be registered meanwhile.
    if (f.Get_Representante(sysControl->Empresa, person, QStringLiteral("ID_REPRESENTANTE"), 0).toInt() != 0)
        m_personLabels.insert(person, {description, uf});
}

void TDlgServicoBase::readPersonLabels()
{
    m_personLabelsRead = true;
    if (!sysDataModules)
        return;
    // The persons of the list (the company's, of the kind's types) with their regime's
    // description and their municipality's state, joined as the person's look-up joins them.
    try {
        db::Statement q(sysDataModules->conn(),
                        QStringLiteral("select p.id_representante, r.re_descricao, m.id_uf from representante p"
                                       " left join regime_tributario r on r.id_regime = p.id_regime"
                                       " left join municipio m on m.id_municipio = p.id_municipio"
                                       " where p.id_empresa = ? and p.re_tipo in (%1)")
                            .arg(m_kind.personTypes));
        q.bind(0, db::Value(sysControl->Empresa));
        q.open();
        while (q.next())
            m_personLabels.insert(q.value(0).toInt32(), {q.isNull(1) ? QString() : q.value(1).toString(),
                                                       q.isNull(2) ? QString() : q.value(2).toString()});
        q.close();
    } catch (const db::DbError &) {
        // Each person is then read on its own, as one outside the list is.
        m_personLabels.clear();
    }
}

void TDlgServicoBase::SituationChanged()
{
    if (!m_kind.printerAndReason)
        return;
    const QString s = defTable->fieldByName(QStringLiteral("LA_SITUACAO")).asString();
    const bool reason = s == QLatin1String("C") || s == QLatin1String("E");
    // The list changes with the kind of reason only ("C", "E" or none).
    const QString list = reason ? s : QString();
    if (!m_reasonsShown || *m_reasonsShown != list) {
        static_cast<FieldComboBox *>(comboMotivo)->SetItems(reasonsFor(s));
        m_reasonsShown = list;
    }
    // A reason left empty stays as it is (the situation's own change marked the record changed).
    if (!reason && defTable->isEditing() && !defTable->Loading) {
        for (const char *f : {"LA_MOTIVO_CANC", "LA_DATA_PUBLICACAO", "LA_NUM_OCORRENCIA"})
            if (DataField &field = fieldOf(*defTable, f); !field.isNull())
                field.clear();
    }
    for (QWidget *w : m_reasonControls)
        w->setEnabled(reason);
}

void TDlgServicoBase::defTableBeforePost()
{
    TDlgDefault::defTableBeforePost();
    ServiceHeaderCheck h;
    h.notaInicial = defTable->fieldByName(QStringLiteral("LA_NOTA_FISCAL_INICIAL")).asInteger();
    h.notaFinal = defTable->fieldByName(QStringLiteral("LA_NOTA_FISCAL_FINAL")).asInteger();
    h.saida = defTable->fieldByName(QStringLiteral("LA_SAIDA")).asDate();
    h.saidaCaption = m_kind.dateCaption;
    h.periodStart = PeriodDate(false);
    h.periodEnd = PeriodDate(true);
    h.especie = defTable->fieldByName(QStringLiteral("LA_ESPECIE")).asString();
    h.ecf = defTable->fieldByName(QStringLiteral("ID_ECF")).asInteger();
    h.situacao = defTable->fieldByName(QStringLiteral("LA_SITUACAO")).asString();
    h.motivo = defTable->fieldByName(QStringLiteral("LA_MOTIVO_CANC")).asString();
    // A tax is named by the taxes' list, or by its code when the list lacks it.
    auto taxName = [this](int id) {
        for (int r = 0; r < qryImposto->recordCount(); ++r)
            if (qryImposto->valueAt(r, 0).toInt() == id)
                return qryImposto->valueAt(r, 1).toString();
        return QString::number(id);
    };
    const QList<ServiceLine> lines = Lines();
    for (const ServiceMessage &m : CheckServiceDocument(m_kind.rules, h, lines, Parcels(), taxName)) {
        QWidget *control = m.control.isEmpty() ? nullptr : controlNamed(m.control);
        defTable->AddError(m.text, control, m.ignorable, m.ignorable ? 1 : 0);
    }
    // An amount its column cannot hold is refused, naming the field: never written beside totals
    // that no longer add up.
    QStringList overflows = columnlimits::Overflows(*defTable);
    for (const auto &[rows, word] : {std::pair<MemoryDataSet *, const char *>{qryItem, "Imposto"},
                                     {qryServicos, "Serviço"}, {qryParcela, "Parcela"}})
        if (rows)
            overflows << columnlimits::Overflows(*rows, QString::fromUtf8(word));
    for (const QString &m : std::as_const(overflows))
        defTable->AddError(m, nullptr, false, rekAboveMaximum);
    // The header states what its lines give, or the save stops naming both.
    if (!lines.isEmpty()) {
        const Money stated = money(*defTable, "LA_VALOR_CONTABIL");
        const Money sum = Cancelled() ? Money() : RecalcServiceTotals(m_kind.rules, lines, m_serviceTaxes).contabil;
        if (stated != sum)
            defTable->AddError(entry::ContabilMismatchMessage(stated, sum), editValorContabil, false, rekAboveMaximum);
    }
    resetMonth();
    LastNumber = h.notaFinal;
}

void TDlgServicoBase::resetMonth()
{
    const QDate d = defTable->fieldByName(QStringLiteral("LA_SAIDA")).asDate();
    if (d.isValid())
        sysDataModules_Fiscal->Set_SituacaoApuracao(sysControl->Empresa, sysControl->Estabelecimento,
                                                    QDate(d.year(), d.month(), 1), QLatin1Char('0'));
}

void TDlgServicoBase::WriteDelete()
{
    TDlgDefault::WriteDelete();
    resetMonth();
}

void TDlgServicoBase::ApplyDetailUpdates()
{
    m_walking = m_writingRows = true;
    const auto done = qScopeGuard([this] { m_walking = m_writingRows = false; });
    TDlgDefault::ApplyDetailUpdates();
}

void TDlgServicoBase::SaveRecord()
{
    if (!defTable->isEditing())
        return;
    followParcel();
    // A line still typed is posted, and an accounting value that differs from what the lines give
    // meets the branch's rule before the save (what the rule cannot mend stops it, below).
    if (qryItem->isEditing())
        qryItem->post();
    if (m_personFollowDue)
        linesFollowPerson();
    const Money stated = money(*defTable, "LA_VALOR_CONTABIL");
    if (Cancelled())
        ClearCancelledValue();
    else if (!qryItem->isEmpty() && stated != LinesContabil())
        SetTypedContabil(stated);
    // The printer's reduction count is asked before the save's transaction opens.
    if (defTable->state() == DataSetState::Insert && !ReductionNoted
        && ServiceAsksGrandTotal(GrandTotalParameter, true, defTable->fieldByName(QStringLiteral("LA_ESPECIE")).asString())
        && !GrandTotalStep())
        throw SilentAbort();
    SaveTellingLineError([this] { TDlgDefault::SaveRecord(); }, m_lineError);
    // Saved: the document stays shown (and is the one a new document cancelled returns to); the
    // documents saved before it in the session are not kept, they are read again by key when
    // searched for.
    if (defTable->state() == DataSetState::Browse)
        defTable->forgetOtherRows();
}

// ------------------------------------------------------------------------------- lines

QList<ServiceLine> TDlgServicoBase::Lines() const
{
    QList<ServiceLine> out;
    if (!qryItem->isActive())
        return out;
    static const char *const fields[] = {"ID_IMPOSTO", "IT_ALIQUOTA", "IT_VALOR_BASE", "IT_VALOR_IMPOSTO",
                                         "IT_VALOR_ISENTAS", "IT_VALOR_OUTRAS", "IT_VALOR_CONTABIL", "IT_OBSERVACAO"};
    const auto c = indexesOf(*qryItem, fields);
    out.reserve(qryItem->recordCount());
    for (int r = 0; r < qryItem->recordCount(); ++r) {
        ServiceLine l;
        l.taxId = qryItem->valueAt(r, c[0]).toInt();
        l.rate = qryItem->moneyAt(r, c[1]);
        l.base = qryItem->moneyAt(r, c[2]);
        l.tax = qryItem->moneyAt(r, c[3]);
        l.isentas = qryItem->moneyAt(r, c[4]);
        l.outras = qryItem->moneyAt(r, c[5]);
        l.contabil = qryItem->moneyAt(r, c[6]);
        l.observacao = qryItem->valueAt(r, c[7]).toString();
        out.append(l);
    }
    return out;
}

ServiceTotals TDlgServicoBase::LinesTotals() const
{
    ServiceTotals t;
    if (!qryItem->isActive())
        return t;
    // What RecalcServiceTotals gives over Lines(), read in place: the totals follow every line
    // post, and each walk would copy every line first.
    static const char *const fields[] = {"ID_IMPOSTO", "IT_ALIQUOTA", "IT_VALOR_BASE", "IT_VALOR_IMPOSTO",
                                         "IT_VALOR_CONTABIL"};
    const auto c = indexesOf(*qryItem, fields);
    for (int r = 0, n = qryItem->recordCount(); r < n; ++r) {
        ServiceLine l;
        l.taxId = qryItem->valueRefAt(r, c[0]).toInt();
        l.rate = qryItem->moneyAt(r, c[1]);
        l.base = qryItem->moneyAt(r, c[2]);
        l.tax = qryItem->moneyAt(r, c[3]);
        l.contabil = qryItem->moneyAt(r, c[4]);
        AddServiceLine(t, m_kind.rules, l, m_serviceTaxes);
    }
    return t;
}

QList<ServiceItem> TDlgServicoBase::Items() const
{
    QList<ServiceItem> out;
    if (!qryServicos->isActive())
        return out;
    static const char *const fields[] = {"ID_PRODUTO", "IT_VALOR", "IT_BASE_PIS", "IT_ALIQ_PIS", "IT_VALOR_PIS",
                                         "IT_BASE_COFINS", "IT_ALIQ_COFINS", "IT_VALOR_COFINS"};
    const auto c = indexesOf(*qryServicos, fields);
    out.reserve(qryServicos->recordCount());
    for (int r = 0; r < qryServicos->recordCount(); ++r) {
        ServiceItem i;
        i.produto = qryServicos->valueAt(r, c[0]).toInt();
        i.valor = qryServicos->moneyAt(r, c[1]);
        i.basePis = qryServicos->moneyAt(r, c[2]);
        i.aliqPis = qryServicos->moneyAt(r, c[3]);
        i.valorPis = qryServicos->moneyAt(r, c[4]);
        i.baseCofins = qryServicos->moneyAt(r, c[5]);
        i.aliqCofins = qryServicos->moneyAt(r, c[6]);
        i.valorCofins = qryServicos->moneyAt(r, c[7]);
        out.append(i);
    }
    return out;
}

QList<ServiceParcel> TDlgServicoBase::Parcels()
{
    followParcel();
    QList<ServiceParcel> out;
    if (!qryParcela || !qryParcela->isActive())
        return out;
    const int dateIndex = qryParcela->fieldByName(QStringLiteral("PR_PAGAMENTO")).index();
    const int valueIndex = qryParcela->fieldByName(QStringLiteral("PR_VALOR")).index();
    for (int r = 0; r < qryParcela->recordCount(); ++r) {
        ServiceParcel p;
        p.pagamento = qryParcela->valueAt(r, dateIndex).toDate();
        const QVariant v = qryParcela->valueAt(r, valueIndex);
        if (!v.isNull())
            p.valor = v.value<Money>();
        out.append(p);
    }
    return out;
}

void TDlgServicoBase::ComputeTaxValue(bool amountsChanged)
{
    if (!qryItem->isEditing())
        return;
    const Money rate = money(*qryItem, "IT_ALIQUOTA");
    // A typed base or rate always carries the tax with it (none at rate 0); elsewhere a line
    // without a rate keeps the tax it states.
    if (!amountsChanged && rate <= Money())
        return;
    const bool was = m_walking;
    m_walking = true;
    setAmount(*qryItem, "IT_VALOR_IMPOSTO", ServiceLineTax(money(*qryItem, "IT_VALOR_BASE"), rate));
    m_walking = was;
}

void TDlgServicoBase::TaxChanged()
{
    if (!qryItem->isEditing())
        return;
    const int taxId = fieldOf(*qryItem, "ID_IMPOSTO").asInteger();
    const QString type = sysDataModules_Fiscal->Get_Imposto(taxId, QStringLiteral("IM_TIPO"), QString()).toString();
    if (const auto rate = RateByType(type, Rates)) {
        const bool was = m_walking;
        m_walking = true;
        setAmount(*qryItem, "IT_ALIQUOTA", *rate);
        m_walking = was;
        ComputeTaxValue();
    }
    LineAccountingValue();
}

QString TDlgServicoBase::personContribuinte() const
{
    // A cached look-up of the data module's.
    const int person = fieldOf(*defTable, "ID_REPRESENTANTE").asInteger();
    return sysDataModules_Fiscal->Get_Representante(sysControl->Empresa, person, QStringLiteral("RE_CONTRIBUINTE"), QString())
        .toString();
}

void TDlgServicoBase::LineAccountingValue()
{
    if (!qryItem->isEditing())
        return;
    const int taxId = fieldOf(*qryItem, "ID_IMPOSTO").asInteger();
    const auto tax = m_serviceTaxes.constFind(taxId);
    if (tax == m_serviceTaxes.cend())
        return;
    ServiceLine l;
    l.base = money(*qryItem, "IT_VALOR_BASE");
    l.tax = money(*qryItem, "IT_VALOR_IMPOSTO");
    l.isentas = money(*qryItem, "IT_VALOR_ISENTAS");
    l.outras = money(*qryItem, "IT_VALOR_OUTRAS");
    // IPI and substitution count only for contributors; a line of any other tax counts whoever
    // the person is, and asks nothing.
    const QString contribuinte = ServiceLineFollowsPerson(*tax) ? personContribuinte() : QString();
    const bool was = m_walking;
    m_walking = true;
    setAmount(*qryItem, "IT_VALOR_CONTABIL", Cancelled() ? Money() : ServiceLineContabil(*tax, l, contribuinte));
    m_walking = was;
}

void TDlgServicoBase::linesFollowPerson()
{
    m_personFollowDue = false;
    if (m_walking || !defTable->isEditing() || !qryItem->isActive() || qryItem->isEmpty())
        return;
    auto followsPerson = [this](const ServiceLine &l) {
        const auto tax = m_serviceTaxes.constFind(l.taxId);
        return tax != m_serviceTaxes.cend() && ServiceLineFollowsPerson(*tax) ? &*tax : nullptr;
    };
    QList<ServiceLine> lines = Lines();
    if (std::none_of(lines.cbegin(), lines.cend(), followsPerson))
        return;
    if (qryItem->isEditing()) {
        // The line being typed goes first; one that cannot be posted yet leaves the walk to
        // the save, once it is.
        try {
            qryItem->post();
        } catch (const std::exception &) {
            m_personFollowDue = true;
            return;
        }
        lines = Lines();   // as posted
    }
    const QString contribuinte = personContribuinte();
    const int current = qryItem->currentRow();
    bool changed = false;
    for (int r = 0; r < lines.size(); ++r) {
        const RegimeTax *tax = followsPerson(lines[r]);
        if (!tax)
            continue;
        const Money value = ServiceLineContabil(*tax, lines[r], contribuinte);
        if (lines[r].contabil == value)
            continue;
        m_walking = true;
        const auto walked = qScopeGuard([this] { m_walking = false; });
        qryItem->setCurrentRow(r);
        qryItem->edit();
        setAmount(*qryItem, "IT_VALOR_CONTABIL", value);
        qryItem->post();
        changed = true;
    }
    if (!changed)
        return;
    if (current >= 0 && current < qryItem->recordCount())
        qryItem->setCurrentRow(current);
    RecalcTotals();
}

void TDlgServicoBase::RecalcTotals()
{
    if (!defTable->isEditing())
        return;
    const ServiceTotals t = LinesTotals();
    m_walking = true;
    setAmount(*defTable, "LA_TOT_ISS", t.totIss);
    setAmount(*defTable, "LA_TOT_IRPF", t.totIrpf);
    setAmount(*defTable, "LA_TOT_OUTRO", t.totOutro);
    setAmount(*defTable, "LA_VALOR_CONTABIL", t.contabil);
    setAmount(*defTable, "LA_VALOR_PIS_RET", t.pisRet);
    setAmount(*defTable, "LA_VALOR_COFINS_RET", t.cofinsRet);
    m_walking = false;
    NotedContabil = t.contabil;
    if (t.hasIss) {
        IssRate = *t.issRate;
        IssBase = *t.issBase;
        IssTax = t.issTax;
    }
    if (defTable->state() == DataSetState::Insert)
        defaultParcel(t);
}

void TDlgServicoBase::defaultParcel(const ServiceTotals &totals)
{
    if (!qryParcela || !qryParcela->isActive())
        return;
    const auto parcel = DefaultParcel(m_kind.rules, totals, fieldOf(*defTable, "LA_SAIDA").asDate());
    if (!parcel || !parcel->pagamento.isValid())
        return;
    // Every line's post asks for the parcel again: the last parcel asked for is written once,
    // before anything reads the parcels (their grid in the event loop, Parcels(), the save).
    m_parcelDue = *parcel;
    if (m_parcelPosted)
        return;
    m_parcelPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_parcelPosted = false;
            RunGuarded([this] { followParcel(); });
        },
        Qt::QueuedConnection);
}

void TDlgServicoBase::followParcel()
{
    if (!m_parcelDue)
        return;
    const ServiceParcel parcel = *m_parcelDue;
    m_parcelDue.reset();
    if (defTable->state() != DataSetState::Insert || !qryParcela || !qryParcela->isActive())
        return;
    const bool was = m_walking;
    m_walking = true;
    // The one default parcel is mended where it stands (its row holds nothing but the
    // document's key, the date and the value) instead of being removed and appended again.
    if (qryParcela->recordCount() == 1 && !qryParcela->isEditing()) {
        qryParcela->setCurrentRow(0);
        const DataField &date = fieldOf(*qryParcela, "PR_PAGAMENTO");
        const DataField &value = fieldOf(*qryParcela, "PR_VALOR");
        if (date.asDate() != parcel.pagamento || value.isNull() || value.asMoney() != *parcel.valor) {
            qryParcela->edit();
            set(*qryParcela, "PR_PAGAMENTO", parcel.pagamento);
            set(*qryParcela, "PR_VALOR", moneyValue(*parcel.valor));
            qryParcela->post();
        }
        defTable->SetModified(true);   // as the removal of the earlier parcel did
        m_walking = was;
        return;
    }
    while (!qryParcela->isEmpty()) {
        qryParcela->first();
        qryParcela->remove();
    }
    qryParcela->append();
    set(*qryParcela, "PR_PAGAMENTO", parcel.pagamento);
    set(*qryParcela, "PR_VALOR", moneyValue(*parcel.valor));
    qryParcela->post();
    m_walking = was;
}

void TDlgServicoBase::RecalcPisCofinsTotals()
{
    if (!defTable->isEditing())
        return;
    const QList<ServiceItem> items = Items();
    const PisCofinsTotals t = SumItems(items);
    m_walking = true;
    setAmount(*defTable, "LA_BASE_PIS", t.basePis);
    setAmount(*defTable, "LA_VALOR_PIS", t.valorPis);
    setAmount(*defTable, "LA_BASE_COFINS", t.baseCofins);
    setAmount(*defTable, "LA_VALOR_COFINS", t.valorCofins);
    m_walking = false;
    issLineFromItems(items);
}

void TDlgServicoBase::issLineFromItems(const QList<ServiceItem> &items)
{
    const auto line = AutomaticIssLine(m_kind.rules, qryItem->recordCount() > 0, items, IssRate, m_serviceTaxes);
    if (!line)
        return;
    qryItem->append();
    m_walking = true;
    set(*qryItem, "ID_IMPOSTO", line->taxId);
    set(*qryItem, "IT_ALIQUOTA", moneyValue(line->rate));
    set(*qryItem, "IT_VALOR_BASE", moneyValue(line->base));
    set(*qryItem, "IT_VALOR_IMPOSTO", moneyValue(line->tax));
    m_walking = false;
    LineAccountingValue();
    qryItem->post();
}

void TDlgServicoBase::SetTypedContabil(Money typed)
{
    // A line still being typed is posted first (its totals pass writes the lines' sum over the
    // header): the value typed is then measured against the lines as they stand, never against
    // a sum noted before an earlier difference went into them.
    if (qryItem->isEditing())
        qryItem->post();
    typed = typed.inCents();
    m_walking = true;
    setAmount(*defTable, "LA_VALOR_CONTABIL", typed);
    m_walking = false;
    const ServiceDifferenceResult r = ServiceDifference(m_kind.rules, DifferenceParameter, typed, Lines(), m_serviceTaxes);
    if (r.refused)
        ShowWarning(entry::DifferenceRefusedMessage(typed, r.linesSum));
    if (r.change) {
        m_walking = true;
        qryItem->setCurrentRow(r.line);
        qryItem->edit();
        set(*qryItem, "IT_VALOR_OUTRAS", moneyValue(r.newOutras));
        m_walking = false;
        LineAccountingValue();
        m_walking = true;
        qryItem->post();
        m_walking = false;
        // The header and its totals from the lines now: the value typed, when the rule made the
        // lines add up to it.
        RecalcTotals();
    }
    if (defTable->state() == DataSetState::Insert
        && ServiceAsksGrandTotal(GrandTotalParameter, true, defTable->fieldByName(QStringLiteral("LA_ESPECIE")).asString()))
        GrandTotalStep();
}

Money TDlgServicoBase::LinesContabil() const
{
    return LinesTotals().contabil;
}

bool TDlgServicoBase::Cancelled() const
{
    return fiscal::CancelledSituation(defTable->fieldByName(QStringLiteral("LA_SITUACAO")).asString());
}

void TDlgServicoBase::ClearCancelledValue()
{
    m_walking = true;
    const auto walked = qScopeGuard([this] { m_walking = false; });
    const int current = qryItem->currentRow();
    for (int r = 0; r < qryItem->recordCount(); ++r) {
        qryItem->setCurrentRow(r);
        if (money(*qryItem, "IT_VALOR_CONTABIL").isZero())
            continue;
        qryItem->edit();
        setAmount(*qryItem, "IT_VALOR_CONTABIL", Money());
        qryItem->post();
    }
    if (current >= 0 && current < qryItem->recordCount())
        qryItem->setCurrentRow(current);
    setAmount(*defTable, "LA_VALOR_CONTABIL", Money());
    NotedContabil = Money();
}

bool TDlgServicoBase::GrandTotalStep()
{
    const QList<ServiceLine> lines = Lines();
    int row = -1;
    for (int i = 0; i < lines.size() && row < 0; ++i) {
        const auto tax = m_serviceTaxes.constFind(lines[i].taxId);
        if (tax != m_serviceTaxes.cend() && tax->type == m_kind.rules.issType)
            row = i;
    }
    if (row < 0)
        return true;
    const int ecf = defTable->fieldByName(QStringLiteral("ID_ECF")).asInteger();
    QString description;
    if (ecf > 0 && qryECF->locate(QStringLiteral("ID_ECF"), ecf))
        description = qryECF->fieldByName(QStringLiteral("ECF_DESCRICAO")).asString();
    if (AskGrandTotal(GrandTotal, ecf, description, true, money(*defTable, "LA_VALOR_CONTABIL")) != QDialog::Accepted)
        return false;
    const int z = GrandTotal->Values().reductionZ;
    if (z >= 0) {
        EcfReduction r;
        r.reductionZ = z;
        const QString text = ReplaceEcfElements(lines[row].observacao, r, EcfTextForm::ReductionOnly);
        m_walking = true;
        qryItem->setCurrentRow(row);
        qryItem->edit();
        set(*qryItem, "IT_OBSERVACAO", text);
        qryItem->post();
        m_walking = false;
    }
    ReductionNoted = true;
    return true;
}

void TDlgServicoBase::ApplyTaxDiscount(Money percent)
{
    if (!qryItem->isActive() || qryItem->isEmpty())
        return;
    if (!qryItem->isEditing())
        qryItem->edit();
    ComputeTaxValue();
    const Money tax = money(*qryItem, "IT_VALOR_IMPOSTO");
    if (tax > Money() && percent > Money()) {
        m_walking = true;
        set(*qryItem, "IT_VALOR_IMPOSTO", moneyValue(entry::DiscountedTax(tax, percent)));
        m_walking = false;
        LineAccountingValue();
    }
}

void TDlgServicoBase::DiscountTax()
{
    if (!defTable->isEditing() || !qryItem->isActive() || qryItem->isEmpty())
        return;
    const QModelIndex current = GridItem->currentIndex();
    if (!qryItem->isEditing() && current.isValid() && current.row() < qryItem->recordCount())
        qryItem->setCurrentRow(current.row());
    QString text;
    if (!InputQuery(QStringLiteral("Desconto Imposto"), QStringLiteral("Digite o Percentual do Desconto. (apenas valor)"),
                    text))
        return;
    // The tax is computed again; a text that is not a number gives no discount.
    Money percent;
    if (!display::parseAmount(text, percent))
        percent = Money();
    ApplyTaxDiscount(percent);
    GridItem->viewport()->update();
}

void TDlgServicoBase::OfferFirstLine()
{
    if (!defTable->isEditing() || !qryItem->isActive() || !qryItem->isEmpty() || IssTax <= 0)
        return;
    qryItem->append();
    set(*qryItem, "ID_IMPOSTO", IssTax);
    setAmount(*qryItem, "IT_ALIQUOTA", IssRate);
}

void TDlgServicoBase::DropLinesWithoutTax()
{
    if (!qryItem->isActive())
        return;
    if (qryItem->state() == DataSetState::Insert && fieldOf(*qryItem, "ID_IMPOSTO").asInteger() == 0)
        qryItem->cancel();
    const int taxIndex = fieldOf(*qryItem, "ID_IMPOSTO").index();
    for (int r = qryItem->recordCount() - 1; r >= 0; --r) {
        if (qryItem->valueAt(r, taxIndex).toInt() != 0)
            continue;
        qryItem->checkBrowseMode();
        qryItem->setCurrentRow(r);
        DeleteDetail(qryItem);
    }
}

void TDlgServicoBase::PersonLookup()
{
    LocateDialog(comboCodRep, qryRepresentante, QStringLiteral("REPRESENTANTE"), false, false, true,
                 {QStringLiteral("ID_REPRESENTANTE")}, {QStringLiteral("ID_REPRESENTANTE")}, {}, {},
                 {QStringLiteral("RE_TIPO"), QStringLiteral("RE_TIPO")},
                 {m_kind.personTypes.section(QLatin1Char('\''), 1, 1), m_kind.personTypes.section(QLatin1Char('\''), 3, 3)},
                 QStringLiteral("RE_RAZAO_SOCIAL"));
}

bool TDlgServicoBase::gridKey(EditGrid *grid, TDetailQuery *detail, QKeyEvent *e)
{
    const int key = e->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab) && !(e->modifiers() & Qt::ShiftModifier)
        && grid != GridParcela && detail->isActive() && !detail->isEmpty()) {
        // From the first six columns to the next one still empty, up to the eighth.
        const QModelIndex at = grid->currentIndex();
        if (!at.isValid())
            return false;
        const int next = entry::NextEmptyColumn(at.column(), 5, 7, [&](int column) {
            const DataField *f = grid->Model()->fieldAt(column);
            return f && emptyValue(detail->valueAt(at.row(), f->index()));
        });
        if (next < 0)
            return false;
        grid->setCurrentIndex(grid->Model()->index(at.row(), next));
        return true;
    }
    return false;
}

// Insert, Delete and the grid's context menu: a new line (at its tax on the tax lines), or the
// current one deleted after the question, while the document is being edited.
void TDlgServicoBase::lineActions(EditGrid *grid, TDetailQuery *detail)
{
    grid->SetLineActions(
        [this, grid, detail] {
            RunGuarded([&] { AppendDetail(detail); });
            if (detail == qryItem)
                grid->SelectField(QStringLiteral("ID_IMPOSTO"));
        },
        [this, grid, detail] {
            if (!defTable->isEditing() || detail->isEmpty())
                return;
            const QModelIndex current = grid->currentIndex();
            if (current.isValid() && !detail->isEditing())
                detail->setCurrentRow(current.row());
            if (!Confirm(QStringLiteral("Excluir registro selecionado?")))
                return;
            RunGuarded([&] { DeleteDetail(detail); });
        });
}

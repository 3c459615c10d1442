#include "fiscal/books/BookBase.h"

#include "fiscal/assessment/AssessmentPeriods.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/TextRoutines.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

using books::BookEnv;

BookEnv BookEnv::global()
{
    return {sysDataModules, sysDataModules_Fiscal, sysControl};
}

namespace books {

std::unique_ptr<BookQuery> MakeBranchQuery(db::Connection &conn)
{
    auto q = std::make_unique<BookQuery>(QStringLiteral("def_plEmpresa"), conn,
                                         QStringLiteral("select * from sp_locate_filial( :id_empresa, :id_filial, :exercicio, :matriz )"));
    q->setParam(QStringLiteral("matriz"), QStringLiteral("N"));
    return q;
}

std::unique_ptr<BookQuery> MakeBranchParamQuery(db::Connection &conn)
{
    return std::make_unique<BookQuery>(QStringLiteral("def_plParamEmpresa"), conn,
                                       QStringLiteral("select * from sp_locate_parametro_filial( :id_empresa, :id_filial)"));
}

void SetBranchQueries(BookQuery &branch, BookQuery &params, int empresa, int filial, const QDate &exercicio)
{
    branch.setParam(QStringLiteral("id_empresa"), empresa);
    branch.setParam(QStringLiteral("id_filial"), filial);
    branch.setParam(QStringLiteral("exercicio"), exercicio);
    branch.close();
    params.setParam(QStringLiteral("id_empresa"), empresa);
    params.setParam(QStringLiteral("id_filial"), filial);
    params.close();
}

} // namespace books

// ---------------------------------------------------------------- TRadioGroup

TRadioGroup::TRadioGroup(const QString &caption, const QStringList &items, int columns, QWidget *parent)
    : QGroupBox(caption, parent)
{
    auto *grid = new QGridLayout(this);
    auto *group = new QButtonGroup(this);
    for (int i = 0; i < items.size(); ++i) {
        auto *b = new QRadioButton(items[i], this);
        grid->addWidget(b, i / qMax(columns, 1), i % qMax(columns, 1));
        group->addButton(b, i);
        m_buttons << b;
    }
    if (!m_buttons.isEmpty())
        m_buttons.first()->setChecked(true);
    connect(group, &QButtonGroup::idClicked, this, &TRadioGroup::clicked);
}

int TRadioGroup::itemIndex() const
{
    for (int i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i]->isChecked())
            return i;
    return -1;
}

void TRadioGroup::setItemIndex(int index)
{
    if (QRadioButton *b = m_buttons.value(index)) {
        b->setChecked(true);
        emit clicked(index);
    }
}

// ---------------------------------------------------------------- TRpt_Registro

TRpt_Registro::TRpt_Registro(BookEnv env, QWidget *parent)
    : TsysFormReport(parent), Env(env), Numbering(*env.dm)
{
    setWindowTitle(QStringLiteral("Relatório"));
    def_labComentario->setText(QStringLiteral("Livro de Registro"));
    def_labDescComentario->setText(QStringLiteral("Selecione abaixo o mês para o livro e clique em 'Impirmir'."));

    OptionsRow = new QHBoxLayout;
    clientLayout->addLayout(OptionsRow);
    def_GroupBoxMes = new QGroupBox(QStringLiteral("Mês"), clientArea);
    def_GroupBoxMes->setObjectName(QStringLiteral("def_GroupBoxMes"));
    auto *mesLayout = new QHBoxLayout(def_GroupBoxMes);
    def_cboMes = new QComboBox(def_GroupBoxMes);
    def_cboMes->setObjectName(QStringLiteral("def_cboMes"));
    def_cboMes->addItems(books::MonthNames());
    mesLayout->addWidget(def_cboMes);
    OptionsRow->addWidget(def_GroupBoxMes);

    def_GroupBoxMesFinal = new QGroupBox(QStringLiteral("Mês final"), clientArea);
    def_GroupBoxMesFinal->setObjectName(QStringLiteral("def_GroupBoxMesFinal"));
    auto *finalLayout = new QHBoxLayout(def_GroupBoxMesFinal);
    def_cboMesFinal = new QComboBox(def_GroupBoxMesFinal);
    def_cboMesFinal->setObjectName(QStringLiteral("def_cboMesFinal"));
    def_cboMesFinal->addItems(books::MonthNames());
    finalLayout->addWidget(def_cboMesFinal);
    OptionsRow->addWidget(def_GroupBoxMesFinal);
    def_GroupBoxMesFinal->setVisible(false);

    rgTipoRel = new TRadioGroup(QStringLiteral("Tipo"), {QStringLiteral("Sintético"), QStringLiteral("Analítico")}, 2,
                                clientArea);
    rgTipoRel->setObjectName(QStringLiteral("rgTipoRel"));
    OptionsRow->addWidget(rgTipoRel);
    OptionsRow->addStretch(1);

    // Line printers of the books: 89 lines of 140 columns at eight lines per inch; each book
    // sets its own size when it prints.
    textprint::TRDprint &tp = *def_TextPrint;
    tp.TamanhoQteLinhas = 89;
    tp.TamanhoQteColunas = 140;
    tp.TamanhoQteLPP = 8;

    def_memRegistro = new MemoryDataSet(this);
    def_memRegistro->setObjectName(QStringLiteral("def_memRegistro"));
    def_memRegistro->addField(QStringLiteral("DT_INICIAL"), FieldType::DateTime);
    def_memRegistro->addField(QStringLiteral("DT_FINAL"), FieldType::DateTime);
    def_memRegistro->open();
    def_plmemRegistro = std::make_unique<report::DataSetPipeline>(QStringLiteral("def_plmemRegistro"), def_memRegistro);

    db::Connection &conn = Env.dm->conn();
    def_plEmpresa = books::MakeBranchQuery(conn);
    def_plParamEmpresa = books::MakeBranchParamQuery(conn);

    // FormCreate: both months are the working month; no numbering yet; the branch's regime.
    const int month = Env.ctl ? qBound(1, int(Env.ctl->Mes), 12) : 1;
    def_cboMes->setCurrentIndex(month - 1);
    def_cboMesFinal->setCurrentIndex(month - 1);
    RegimeId = regimeAt(QDate(Year(), month, 1));
}

TRpt_Registro::~TRpt_Registro() = default;

int TRpt_Registro::regimeAt(const QDate &day) const
{
    if (!Env.fiscal || !Env.ctl)
        return 0;
    return Env.fiscal->Get_Filial(Env.ctl->Empresa, Env.ctl->Estabelecimento, day, QStringLiteral("ID_REGIME"), 0, true)
        .toInt();
}

int TRpt_Registro::Month() const
{
    return def_cboMes->currentIndex() + 1;
}

int TRpt_Registro::FinalMonth() const
{
    return def_cboMesFinal->currentIndex() + 1;
}

int TRpt_Registro::LastMonth() const
{
    // A hidden final month keeps the month set at creation; the range then is the start month
    // alone (reading the stale final month would leave a later start month without any row).
    return def_GroupBoxMesFinal->isHidden() ? Month() : FinalMonth();
}

int TRpt_Registro::Year() const
{
    return Env.ctl ? PeriodDate(Env.ctl->Ano, qBound(1, int(Env.ctl->Mes), 12), true).year() : QDate::currentDate().year();
}

QDate TRpt_Registro::StartDate() const
{
    return QDate(Year(), Month(), 1);
}

QDate TRpt_Registro::EndDate() const
{
    const QDate first(Year(), LastMonth(), 1);
    return first.addDays(first.daysInMonth() - 1);
}

int TRpt_Registro::TaxIdByType(const QString &type) const
{
    if (!Env.fiscal)
        return -1;
    const int id = Env.fiscal->GetImpostoByTipo(type);
    return id > 0 ? id : -1;
}

void TRpt_Registro::FillPeriods(QComboBox *combo)
{
    RegimeId = regimeAt(QDate(Year(), LastMonth(), 1));
    PeriodCombo = combo;
    const QDate start = StartDate();
    const QString kind = Env.fiscal ? Env.fiscal->Get_ImpostoRegime(RegimeId, TaxId, start.addDays(start.daysInMonth() - 1),
                                                                    QStringLiteral("IR_PERIODO"), QStringLiteral("X"))
                                          .toString()
                                    : QStringLiteral("X");
    PeriodKind = kind.isEmpty() ? QLatin1Char('X') : kind.at(0);
    combo->clear();
    combo->setEnabled(false);
    const int month = Month();
    if (PeriodKind == QLatin1Char('T')) {
        // A quarter is assessed in its last month only; the four quarters are listed there and
        // the month's own is chosen.
        if (month % 3 == 0) {
            for (int q = 1; q <= 4; ++q)
                combo->addItem(assessment::PeriodCaption(QLatin1Char('T'), QChar(u'0' + q), q * 3, true));
            combo->setCurrentIndex(month / 3 - 1);
        }
    } else {
        for (const assessment::Period &p : assessment::PeriodsOf(PeriodKind, month))
            combo->addItem(assessment::PeriodCaption(PeriodKind, p.periodo, month, true));
    }
    combo->setEnabled(combo->count() == 2 || combo->count() == 3);
    if (combo->count() > 0 && combo->count() < 4)
        combo->setCurrentIndex(0);
}

QString TRpt_Registro::PeriodText() const
{
    return QString::number(PeriodCombo ? PeriodCombo->currentIndex() + 1 : 1);
}

void TRpt_Registro::SetTextPageSize(int lines, int columns)
{
    def_TextPrint->TamanhoQteLinhas = lines;
    def_TextPrint->TamanhoQteColunas = columns;
}

void TRpt_Registro::LoadBookNumbering(const QString &book)
{
    NumberingLoaded = false;
    QChar period;
    if (books::BookNumbering::byPeriod(book) && PeriodCombo && (PeriodKind == QLatin1Char('D') || PeriodKind == QLatin1Char('Q')))
        period = PeriodText().at(0);
    Numbering.load(Env.ctl->Empresa, Env.ctl->Estabelecimento, book, Year(), Month(), period);
    NumberingLoaded = true;
    LastPageNo = 0;
}

void TRpt_Registro::SaveBookNumbering(int pages)
{
    try {
        Numbering.store(pages > 0 ? pages : LastPageNo);
    } catch (const books::BookNumberingError &e) {
        ShowError(e.message());
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}

void TRpt_Registro::PrepareReport()
{
    if (!def_GroupBoxMesFinal->isHidden() && FinalMonth() < Month())
        throw std::runtime_error(QStringLiteral("Mês inicial deve ser menor ou igual ao mês final !").toStdString());
    const int empresa = Env.ctl ? Env.ctl->Empresa : 0;
    const int filial = Env.ctl ? Env.ctl->Estabelecimento : 0;
    books::SetBranchQueries(*def_plEmpresa, *def_plParamEmpresa, empresa, filial, QDate(Year(), LastMonth(), 1));

    def_memRegistro->emptyTable();
    for (int m = Month(); m <= LastMonth(); ++m) {
        const QDate first(Year(), m, 1);
        def_memRegistro->append();
        def_memRegistro->fieldByName(QStringLiteral("DT_INICIAL")).setValue(QDateTime(first, QTime(0, 0)));
        def_memRegistro->fieldByName(QStringLiteral("DT_FINAL"))
            .setValue(QDateTime(first.addDays(first.daysInMonth() - 1), QTime(0, 0)));
        def_memRegistro->post();
    }
    def_memRegistro->first();
    if (!chkModoTexto->isChecked())
        TsysFormReport::PrepareReport();
}

void TRpt_Registro::AfterPrint()
{
    TsysFormReport::AfterPrint();
    if (NumberingLoaded)
        SaveBookNumbering(0);
}

void TRpt_Registro::PrintTextMode()
{
    TsysFormReport::PrintTextMode();
    if (rgTipoRel->itemIndex() == 1)
        PrintTextAnalytic();
    else
        PrintTextSynthetic();
}

QVariant TRpt_Registro::BranchField(const QString &field)
{
    if (def_plEmpresa->rowCount() == 0)
        return QVariant();
    return def_plEmpresa->at(0, field);
}

void TRpt_Registro::ReadBranchHeading(books::BookHeading &h)
{
    h.empresa = BranchField(QStringLiteral("RID_EMPRESA")).toInt();
    h.razao = BranchField(QStringLiteral("REM_NOMERAZAO")).toString();
    h.filial = BranchField(QStringLiteral("RID_FILIAL")).toInt();
    h.nome = BranchField(QStringLiteral("RFL_NOME")).toString();
    h.cnpj = BranchField(QStringLiteral("RFL_CGC")).toString();
    h.inscricao = BranchField(QStringLiteral("RFL_INSCRICAOESTADUAL")).toString();
}

void TRpt_Registro::AddBaseBindings(report::Report *report)
{
    report->addPipeline(def_plEmpresa.get());
    report->addPipeline(def_plParamEmpresa.get());
    report->addPipeline(def_plmemRegistro.get());
    report->addHandler(QStringLiteral("ppVarFolhaCalc"), [this](report::ReportEvent &ev) {
        LastPageNo = ev.pageNo;
        ev.value = ev.pageNo + FirstPage() - 1;
    });
    report->addHandler(QStringLiteral("ppVarFolhaGetText"), [this](report::ReportEvent &ev) {
        LastPageNo = ev.pageNo;
        ev.text = ZeroPad(ev.pageNo + FirstPage() - 1, 4);
    });
    report->addHandler(QStringLiteral("ppVarLivroCalc"), [this](report::ReportEvent &ev) { ev.value = BookNumber(); });
    report->addHandler(QStringLiteral("ExercicioOnCalc"), [this](report::ReportEvent &ev) { ev.value = StartDate(); });
}

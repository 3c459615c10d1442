#include "fiscal/reports/GuideScreen.h"

#include "fiscal/core/datamodule/AccountingValue.h"
#include "fiscal/reports/OptionalDateEdit.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/report/Report.h"
#include "framework/routines/DisplayFormats.h"
#include "framework/routines/MessageBoxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

using GuideRules::GuideType;

namespace {

QDateEdit *dateEdit(QWidget *parent, const QString &name)
{
    auto *e = new QDateEdit(parent);
    e->setObjectName(name);
    e->setDisplayFormat(display::DateMask);
    e->setCalendarPopup(true);
    return e;
}

// A date the guide may leave blank, typed or picked; its calendar opens on the working month.
OptionalDateEdit *optionalDate(QWidget *parent, const QString &name, const books::BookEnv &env)
{
    auto *e = new OptionalDateEdit(parent);
    e->setObjectName(name);
    if (env.ctl && env.ctl->Ano > 0 && env.ctl->Mes >= 1 && env.ctl->Mes <= 12)
        e->SetWorkingMonth(QDate(env.ctl->Ano, env.ctl->Mes, 1));
    return e;
}

QLineEdit *amountEdit(QWidget *parent, const QString &name, const QString &text = QString())
{
    auto *e = new QLineEdit(text, parent);
    e->setObjectName(name);
    e->setAlignment(Qt::AlignRight);
    e->setMaximumWidth(140);
    return e;
}

} // namespace

TRpt_Guia::TRpt_Guia(books::BookEnv env, QWidget *parent) : TRpt_Registro(env, parent), Queries(env.dm->conn())
{
    setObjectName(QStringLiteral("TRpt_Guia"));
    setWindowTitle(QStringLiteral("Guias e Formulários Oficiais"));
    def_labComentario->setText(QStringLiteral("Guias e Formulários da Apuração dos Impostos"));
    def_labDescComentario->setText(
        QStringLiteral("Selecione abaixo o mês e período para a guia e clique em 'visualizar' ou 'imprimir'."));
    rgTipoRel->setVisible(false);
    def_GroupBoxMesFinal->setVisible(true);

    buildPeriodChoice();
    buildGroupingAndSelection();
    buildRevenueBox();
    buildNotebook();
    editCota = new QLineEdit(this);
    editCota->setObjectName(QStringLiteral("editCota"));
    editCota->setVisible(false);
    buildReport();
    QryRepresentante = new SqlQuery(&Env.dm->conn(), this);
    QryRepresentante->setSql(QStringLiteral("select id_representante,re_razao_social from representante "
                                            "where id_empresa = :id_empresa"));

    loadInitialState();
    wireHandlers();
}

// Beside the start month, the period of the tax.
void TRpt_Guia::buildPeriodChoice()
{
    cbo_Periodo = new QComboBox(def_GroupBoxMes);
    cbo_Periodo->setObjectName(QStringLiteral("cbo_Periodo"));
    cbo_Periodo->setMinimumWidth(120);
    def_GroupBoxMes->layout()->addWidget(cbo_Periodo);
}

// "Agrupar por:" (the month or a period of days) beside the buttons of the selections.
void TRpt_Guia::buildGroupingAndSelection()
{
    auto *agrupar = new QGroupBox(QStringLiteral("Agrupar por:"), clientArea);
    auto *agruparLayout = new QGridLayout(agrupar);
    rbMensal = new QRadioButton(QStringLiteral("Apuração Mensal"), agrupar);
    rbMensal->setObjectName(QStringLiteral("rbMensal"));
    rbMensal->setProperty("Tag", 1);
    rbNota = new QRadioButton(QStringLiteral("Período"), agrupar);
    rbNota->setObjectName(QStringLiteral("rbNota"));
    rbNota->setProperty("Tag", 2);
    rbMensal->setChecked(true);
    gbPeriodo = new QGroupBox(agrupar);
    auto *periodoLayout = new QHBoxLayout(gbPeriodo);
    periodoLayout->setContentsMargins(4, 2, 4, 2);
    per_Inicial = dateEdit(gbPeriodo, QStringLiteral("per_Inicial"));
    per_Final = dateEdit(gbPeriodo, QStringLiteral("per_Final"));
    periodoLayout->addWidget(per_Inicial);
    periodoLayout->addWidget(new QLabel(QStringLiteral("à"), gbPeriodo));
    periodoLayout->addWidget(per_Final);
    agruparLayout->addWidget(rbMensal, 0, 0);
    agruparLayout->addWidget(rbNota, 1, 0);
    agruparLayout->addWidget(gbPeriodo, 1, 1);

    auto *selecao = new QGroupBox(QStringLiteral("Seleção"), clientArea);
    auto *selecaoLayout = new QVBoxLayout(selecao);
    btnEmp = new QPushButton(QStringLiteral("Empresa(s) selecionada(s)..."), selecao);
    btnEmp->setObjectName(QStringLiteral("btnEmp"));
    btnRep = new QPushButton(QStringLiteral("Representante(s) selecionado(s)..."), selecao);
    btnRep->setObjectName(QStringLiteral("btnRep"));
    selecaoLayout->addWidget(btnEmp);
    selecaoLayout->addWidget(btnRep);

    auto *row1 = new QHBoxLayout;
    row1->addWidget(agrupar, 1);
    row1->addWidget(selecao);
    clientLayout->addLayout(row1);
}

// "Receita": the revenue code typed or picked, and its description.
void TRpt_Guia::buildRevenueBox()
{
    auto *receita = new QGroupBox(QStringLiteral("Receita"), clientArea);
    auto *receitaLayout = new QHBoxLayout(receita);
    comboReceita = new QComboBox(receita);
    comboReceita->setObjectName(QStringLiteral("comboReceita"));
    comboReceita->setEditable(true);
    comboReceita->setInsertPolicy(QComboBox::NoInsert);
    comboReceita->setMinimumWidth(90);
    editReceitaDescricao = new QLineEdit(receita);
    editReceitaDescricao->setObjectName(QStringLiteral("editReceitaDescricao"));
    editReceitaDescricao->setReadOnly(true);
    receitaLayout->addWidget(comboReceita);
    receitaLayout->addWidget(editReceitaDescricao, 1);
    clientLayout->addWidget(receita);
}

// The three pages under their tab bar.
void TRpt_Guia::buildNotebook()
{
    TabSet1 = new QTabBar(clientArea);
    TabSet1->setObjectName(QStringLiteral("TabSet1"));
    TabSet1->addTab(QStringLiteral("&Recolhimento"));
    TabSet1->addTab(QStringLiteral("Ou&tras"));
    TabSet1->addTab(QStringLiteral("&Observações"));
    Notebook1 = new QStackedWidget(clientArea);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    clientLayout->addWidget(TabSet1);
    clientLayout->addWidget(Notebook1, 1);

    buildPaymentPage();
    buildOthersPage();
    buildNotesPage();
}

// "Recolhimento": the tax, due date, instalment, guide type, minimum, template and the options.
void TRpt_Guia::buildPaymentPage()
{
    auto *recolhimento = new QWidget(Notebook1);
    auto *rec = new QGridLayout(recolhimento);
    wwDBLookupComboImposto = new QComboBox(recolhimento);
    wwDBLookupComboImposto->setObjectName(QStringLiteral("wwDBLookupComboImposto"));
    wwDBLookupComboImposto->setMinimumWidth(260);
    Dt_Vencimento = optionalDate(recolhimento, QStringLiteral("Dt_Vencimento"), Env);
    editParcela = new QComboBox(recolhimento);
    editParcela->setObjectName(QStringLiteral("editParcela"));
    editParcela->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    lblMinimo = new QLabel(QStringLiteral("Valor Mínimo para Darf"), recolhimento);
    editMinimo = amountEdit(recolhimento, QStringLiteral("editMinimo"), QStringLiteral("10,00"));
    cboTipo = new QComboBox(recolhimento);
    cboTipo->setObjectName(QStringLiteral("cboTipo"));
    cboTipo->addItems({QStringLiteral("DAE"), QStringLiteral("DARF"), QStringLiteral("DARF - SIMPLES"), QStringLiteral("DAM")});
    cboTipo->setCurrentIndex(-1);
    FileNameGuia = new QLineEdit(recolhimento);
    FileNameGuia->setObjectName(QStringLiteral("FileNameGuia"));
    FileNameGuia->setReadOnly(true);
    btnFileNameGuia = new QPushButton(QStringLiteral("..."), recolhimento);
    btnFileNameGuia->setMaximumWidth(30);
    auto *file = new QHBoxLayout;
    file->addWidget(FileNameGuia, 1);
    file->addWidget(btnFileNameGuia);
    int r = 0;
    rec->addWidget(new QLabel(QStringLiteral("Imposto"), recolhimento), r, 0);
    rec->addWidget(wwDBLookupComboImposto, r, 1, 1, 3);
    ++r;
    rec->addWidget(new QLabel(QStringLiteral("Vencimento"), recolhimento), r, 0);
    rec->addWidget(Dt_Vencimento, r, 1);
    rec->addWidget(new QLabel(QStringLiteral("Parcela"), recolhimento), r, 2);
    rec->addWidget(editParcela, r, 3);
    ++r;
    rec->addWidget(new QLabel(QStringLiteral("Tipo"), recolhimento), r, 0);
    rec->addWidget(cboTipo, r, 1);
    rec->addWidget(lblMinimo, r, 2);
    rec->addWidget(editMinimo, r, 3);
    ++r;
    rec->addWidget(new QLabel(QStringLiteral("Formulário / Guia"), recolhimento), r, 0);
    rec->addLayout(file, r, 1, 1, 3);
    ++r;
    auto *opcoes = buildOptionsBox(recolhimento);
    rec->addWidget(opcoes, r, 0, 1, 4);
    rec->setColumnStretch(1, 1);
    rec->setRowStretch(r + 1, 1);
    Notebook1->addWidget(recolhimento);
}

// "Opções" of the print.
QGroupBox *TRpt_Guia::buildOptionsBox(QWidget *parent)
{
    auto *opcoes = new QGroupBox(QStringLiteral("Opções"), parent);
    auto *opcoesLayout = new QGridLayout(opcoes);
    ckbContinuo = new QCheckBox(QStringLiteral("Formulário Contínuo"), opcoes);
    ckbContinuo->setObjectName(QStringLiteral("ckbContinuo"));
    ckbZero = new QCheckBox(QStringLiteral("Forçar impressão ZERADA"), opcoes);
    ckbZero->setObjectName(QStringLiteral("ckbZero"));
    ckbZero->setToolTip(QStringLiteral("Força impressão de Guias mesmo sem valores"));
    ckbValor = new QCheckBox(QStringLiteral("Imprimir sem Valor Final"), opcoes);
    ckbValor->setObjectName(QStringLiteral("ckbValor"));
    ckbSimbahia = new QCheckBox(QStringLiteral("SIMBAHIA Complementar"), opcoes);
    ckbSimbahia->setObjectName(QStringLiteral("ckbSimbahia"));
    ckbSimbahia->setToolTip(QStringLiteral("Necessário somente quando o somatório do SIMBAHIA para as filiais for\r\n"
                                           "menor que R$ 460,00."));
    opcoesLayout->addWidget(ckbContinuo, 0, 0);
    opcoesLayout->addWidget(ckbZero, 0, 1);
    opcoesLayout->addWidget(ckbValor, 1, 0);
    opcoesLayout->addWidget(ckbSimbahia, 1, 1);
    return opcoes;
}

// "Outras": the five further values and a date.
void TRpt_Guia::buildOthersPage()
{
    auto *outras = new QWidget(Notebook1);
    auto *out = new QFormLayout(outras);
    const char *valueCaptions[] = {"Multa :", "Juros/Encargos :", "Valor 3 :", "Valor 4 :", "Valor 5 :"};
    for (int i = 0; i < 5; ++i) {
        editValor[size_t(i)] = amountEdit(outras, QStringLiteral("editValor%1").arg(i + 1));
        out->addRow(QString::fromUtf8(valueCaptions[i]), editValor[size_t(i)]);
    }
    Data1 = optionalDate(outras, QStringLiteral("Data1"), Env);
    out->addRow(QStringLiteral("Data :"), Data1);
    Notebook1->addWidget(outras);
}

// "Observações": four lines of notes.
void TRpt_Guia::buildNotesPage()
{
    auto *observacoes = new QWidget(Notebook1);
    auto *obsLayout = new QFormLayout(observacoes);
    for (int i = 0; i < 4; ++i) {
        obs[size_t(i)] = new QLineEdit(observacoes);
        obs[size_t(i)]->setObjectName(QStringLiteral("obs%1").arg(i + 1));
        obs[size_t(i)]->setMaxLength(60);
        obsLayout->addRow(QStringLiteral("Observação %1 :").arg(i + 1), obs[size_t(i)]);
    }
    Notebook1->addWidget(observacoes);
}

// The report: the guides and the side queries as the templates read them.
void TRpt_Guia::buildReport()
{
    plGuia = std::make_unique<guides::GuidePipeline>(QStringLiteral("plGuia"));
    plGuia->OnRecordPositionChange = [this](const QVariantMap &row) { UpdateParams(row); };
    plValor_Imposto = std::make_unique<guides::ForwardPipeline>(QStringLiteral("plValor_Imposto"),
                                                                Queries.qryValor_Imposto.get(), Queries.qrySimbahia.get());
    ppReport1 = new report::Report(this);
    ppReport1->setObjectName(QStringLiteral("ppReport1"));
    ppReport1->setTemplateFileName(QStringLiteral("Dae.rtm"));
    AddBaseBindings(ppReport1);
    for (report::Pipeline *p : std::initializer_list<report::Pipeline *>{
             plGuia.get(), plValor_Imposto.get(), Queries.qryValor_ImpostoDarf.get(), Queries.QryimpostoD.get(),
             Queries.QryPeriodoValor_Imposto.get(), Queries.qryApuracao_Servico.get(), Queries.qryReceita.get(),
             Queries.tbImposto.get()})
        ppReport1->addPipeline(p);
    ppReport1->addHandler(QStringLiteral("VencimentoCalc"), [this](report::ReportEvent &ev) {
        // No due date prints blank, never a zero date.
        const QDate d = VencimentoCalc();
        ev.value = d.isValid() ? QVariant(d) : QVariant();
    });
    ppReport1->addHandler(QStringLiteral("ppVariable1Calc"), [](report::ReportEvent &ev) { ev.value = QDate::currentDate(); });
    SetReport(ppReport1);
}

// The state the screen opens in.
void TRpt_Guia::loadInitialState()
{
    TaxId = 0;
    fillRevenues();
    fillTaxes();
    FillPeriods(cbo_Periodo);
    rbMensalClick();
    const QDate first = QDate(Year(), Month(), 1);
    per_Inicial->setDate(first);
    per_Final->setDate(first.addDays(6));
    editParcela->setCurrentIndex(0);
    cboTipoChange();
}

void TRpt_Guia::wireHandlers()
{
    connect(def_cboMes, &QComboBox::currentIndexChanged, this, [this] { def_cboMesChange(); });
    connect(wwDBLookupComboImposto, &QComboBox::activated, this, [this] { wwDBLookupComboImpostoCloseUp(); });
    connect(cboTipo, &QComboBox::currentIndexChanged, this, [this] { cboTipoChange(); });
    for (QCheckBox *c : {ckbContinuo, ckbZero, ckbValor})
        connect(c, &QCheckBox::clicked, this, [this] { CheckName(); });
    connect(editParcela, &QComboBox::activated, this, [this] { editParcelaChange(); });
    connect(rbMensal, &QRadioButton::clicked, this, [this] { rbMensalClick(); });
    connect(rbNota, &QRadioButton::clicked, this, [this] { rbMensalClick(); });
    connect(per_Inicial, &QDateEdit::editingFinished, this, [this] { per_InicialCloseUp(); });
    connect(btnEmp, &QPushButton::clicked, this, [this] { btnEmpClick(); });
    connect(btnRep, &QPushButton::clicked, this, [this] { btnRepClick(); });
    connect(comboReceita, &QComboBox::activated, this, [this] { SelReceita(); });
    wireRevenueCombo();
    connect(TabSet1, &QTabBar::currentChanged, this, [this](int i) { TabSet1Change(i); });
    wireTemplateButton();
}

void TRpt_Guia::wireRevenueCombo()
{
    // Revenue codes are kept in capitals.
    connect(comboReceita->lineEdit(), &QLineEdit::textEdited, this, [this](const QString &t) {
        if (t != t.toUpper()) {
            const int pos = comboReceita->lineEdit()->cursorPosition();
            comboReceita->lineEdit()->setText(t.toUpper());
            comboReceita->lineEdit()->setCursorPosition(pos);
        }
    });
    connect(comboReceita->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (comboReceita->findText(comboReceita->currentText()) < 0)
            comboReceitaNotInList();
    });
}

// A template chosen by hand prints the guides.
void TRpt_Guia::wireTemplateButton()
{
    connect(btnFileNameGuia, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getOpenFileName(this, QStringLiteral("Formulário / Guia"), reportsFolder(),
                                                       QStringLiteral("Todos os arquivos (*.*);;Arquivos de Relatório(*.rtm)"));
        if (!f.isEmpty() && QFileInfo::exists(f)) {
            FileNameGuia->setText(f);
            ppReport1->setTemplateFileName(f);
        }
    });
}

TRpt_Guia::~TRpt_Guia()
{
    // An edit that loses its focus while the base classes take the screen down must not call
    // back into what is already gone.
    per_Inicial->disconnect(this);
    comboReceita->lineEdit()->disconnect(this);
}

void TRpt_Guia::closeEvent(QCloseEvent *e)
{
    CompanyPicker.reset();
    PersonsPicker.reset();
    TRpt_Registro::closeEvent(e);
}

const CompanyBranchSelection *TRpt_Guia::Selection() const
{
    if (m_selection)
        return m_selection;
    return CompanyPicker ? &CompanyPicker->Selection() : nullptr;
}

void TRpt_Guia::fillTaxes()
{
    wwDBLookupComboImposto->clear();
    books::BookQuery &t = *Queries.tbImposto;
    t.close();
    for (int r = 0; r < t.rowCount(); ++r)
        wwDBLookupComboImposto->addItem(QStringLiteral("%1 - %2").arg(t.at(r, QStringLiteral("ID_IMPOSTO")).toInt())
                                            .arg(t.at(r, QStringLiteral("IM_DESCRICAO")).toString()),
                                        t.at(r, QStringLiteral("ID_IMPOSTO")).toInt());
    wwDBLookupComboImposto->setCurrentIndex(-1);
}

void TRpt_Guia::fillRevenues()
{
    comboReceita->clear();
    books::BookQuery &q = *Queries.qryReceita;
    q.close();
    for (int r = 0; r < q.rowCount(); ++r)
        comboReceita->addItem(q.at(r, QStringLiteral("ID_RECEITA")).toString().trimmed().toUpper());
    comboReceita->setCurrentIndex(-1);
    comboReceita->setEditText(QString());
}

QDate TRpt_Guia::VencimentoCalc() const
{
    return Dt_Vencimento->Date();
}

guides::GuideOptions TRpt_Guia::Options(QString *error) const
{
    guides::GuideOptions o;
    auto fail = [error](const QString &m) {
        if (error && error->isEmpty())
            *error = m;
    };
    o.typeChosen = cboTipo->currentIndex() >= 0;
    if (!o.typeChosen)
        fail(QStringLiteral("Selecione o tipo da guia (DAE, DARF, DARF - SIMPLES ou DAM)."));
    o.type = GuideType(qMax(0, cboTipo->currentIndex()));
    o.taxId = TaxId;
    if (o.taxId <= 0)
        fail(QStringLiteral("Por favor, selecione um imposto."));
    o.taxType = TipoImposto;
    o.byPeriod = rbNota->isChecked();
    o.year = Year();
    o.startMonth = Month();
    o.finalMonth = FinalMonth();
    if (!o.byPeriod && o.finalMonth < o.startMonth)
        fail(QStringLiteral("Mês inicial deve ser menor ou igual ao mês final !"));
    o.perInicial = per_Inicial->date();
    o.perFinal = per_Final->date();
    o.periodo = cbo_Periodo->currentIndex() >= 0 ? QString::number(cbo_Periodo->currentIndex() + 1).left(1) : QString();
    o.periodKind = PeriodKind;
    o.receita = comboReceita->currentText().trimmed().toUpper();
    o.receitaDescricao = o.receita.isEmpty() ? QString() : editReceitaDescricao->text();
    auto amount = [&](QLineEdit *e, const QString &caption) {
        Money m;
        QString message;
        if (!display::readTypedAmount(e->text(), caption, m, &message))
            fail(message);
        return m;
    };
    o.minimo = amount(editMinimo, QStringLiteral("Valor Mínimo para Darf"));
    const char *captions[] = {"Multa", "Juros/Encargos", "Valor 3", "Valor 4", "Valor 5"};
    for (int i = 0; i < 5; ++i)
        o.valores[size_t(i)] = amount(editValor[size_t(i)], QString::fromUtf8(captions[i]));
    o.quotas = GuideQuotas;
    auto date = [&](const OptionalDateEdit *e, const QString &caption) {
        QDate d;
        if (!e->Read(d))
            fail(QStringLiteral("Data inválida para o campo [%1]: \"%2\"").arg(caption, e->Edit()->text().trimmed()));
        return d;
    };
    o.vencimento = date(Dt_Vencimento, QStringLiteral("Vencimento"));
    if (GuideRules::IsInstalment(o.type, o.taxType, o.quotas) && !o.vencimento.isValid())
        fail(QStringLiteral("Informe o vencimento da primeira parcela."));
    o.forceZero = ckbZero->isChecked();
    o.simbahiaComplement = ckbSimbahia->isChecked();
    o.data1 = date(Data1, QStringLiteral("Data"));
    for (QLineEdit *e : obs)
        o.observacoes << e->text();
    o.cota = editCota->text();
    o.parcela = editParcela->currentText();
    return o;
}

void TRpt_Guia::ApplyPersonsFilter()
{
    // The checked persons of the picker; the totals are worked out per guide branch by the build.
    PersonsFilterOn = PersonsPicker && PersonsPicker->AnySelected();
}

void TRpt_Guia::BuildGuides()
{
    QString error;
    guides::GuideOptions o = Options(&error);
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
    ApplyPersonsFilter();
    if (PersonsFilterOn)
        o.persons = PersonsPicker->SelectedKeys();
    guides::GuideBuilder builder(*Env.fiscal, Queries);
    const guides::GuideRun run =
        builder.Build(o, Selection(), Env.ctl ? Env.ctl->Empresa : 0, Env.ctl ? Env.ctl->Estabelecimento : 0);
    m_rows = run.rows;
    PersonsTotals = run.personsTotals;
    plGuia->SetRows(m_rows);
    // The value pipeline reads the company's SIMBAHIA total on a complementary guide.
    plValor_Imposto->SetTarget(o.taxType == fiscal::taxtype::Simbahia && o.simbahiaComplement
                                   ? static_cast<report::Pipeline *>(Queries.qrySimbahia.get())
                                   : Queries.qryValor_Imposto.get());
    Queries.qryApuracao_Servico->setParam(QStringLiteral("ano"), QDate(Year(), 1, 1));
}

void TRpt_Guia::UpdateParams(const QVariantMap &row)
{
    for (books::BookQuery *q : Queries.PerGuide())
        guides::GuideQueries::Reopen(*q, row);
    Queries.qryApuracao_Servico->setParam(QStringLiteral("ano"), QDate(Year(), 1, 1));
    // The branch of the guide in the base's heading pipelines.
    const int empresa = row.value(QStringLiteral("Id_Empresa")).toInt();
    const int filial = row.value(QStringLiteral("Id_Filial")).toInt();
    def_plEmpresa->setParam(QStringLiteral("id_empresa"), empresa);
    def_plEmpresa->setParam(QStringLiteral("id_filial"), filial);
    def_plEmpresa->setParam(QStringLiteral("exercicio"), QDate(Year(), LastMonth(), 1));
    def_plParamEmpresa->setParam(QStringLiteral("id_empresa"), empresa);
    def_plParamEmpresa->setParam(QStringLiteral("id_filial"), filial);
}

void TRpt_Guia::PrepareReport()
{
    const QString chosen = FileNameGuia->text();
    BuildGuides();
    if (!chosen.isEmpty())
        ppReport1->setTemplateFileName(chosen);
    TRpt_Registro::PrepareReport();
    // The first guide's branch heads the first page.
    if (!m_rows.isEmpty())
        UpdateParams(m_rows.first());
}

void TRpt_Guia::SetGuideTemplate()
{
    if (cboTipo->currentIndex() < 0)
        return;
    const QString name = GuideRules::TemplateName(GuideType(cboTipo->currentIndex()),
                                                  {ckbContinuo->isChecked(), ckbValor->isChecked(), rbNota->isChecked()},
                                                  GuideQuotas);
    ppReport1->setTemplateFileName(name);
    SetReport(ppReport1);
    FileNameGuia->setText(ppReport1->templateFileName());
}

void TRpt_Guia::ValidaID_receita()
{
    try {
        const guides::RevenueFound f =
            guides::FindRevenue(*Env.fiscal, Queries, TaxId, Year(), Month(), EndDate(), Selection(),
                                Env.ctl ? Env.ctl->Empresa : 0, Env.ctl ? Env.ctl->Estabelecimento : 0);
        if (!f.found) {
            comboReceita->setCurrentIndex(-1);
            comboReceita->setEditText(QString());
            editReceitaDescricao->clear();
            return;
        }
        comboReceita->setEditText(f.code);
        editReceitaDescricao->setText(f.description);
        Dt_Vencimento->SetDate(f.dueDate);
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}

void TRpt_Guia::def_cboMesChange()
{
    FillPeriods(cbo_Periodo);
}

void TRpt_Guia::wwDBLookupComboImpostoCloseUp()
{
    const int row = wwDBLookupComboImposto->currentIndex();
    if (row < 0) {
        wwDBLookupComboImpostoNotInList();
        return;
    }
    TaxId = Queries.tbImposto->at(row, QStringLiteral("ID_IMPOSTO")).toInt();
    TipoImposto = Queries.tbImposto->at(row, QStringLiteral("IM_TIPO")).toString().trimmed();
    FillPeriods(cbo_Periodo);
    ValidaID_receita();
}

void TRpt_Guia::wwDBLookupComboImpostoNotInList()
{
    TaxId = 0;
    TipoImposto.clear();
    FillPeriods(cbo_Periodo);
}

void TRpt_Guia::cboTipoChange()
{
    const bool darf = cboTipo->currentIndex() == int(GuideType::Darf);
    editMinimo->setEnabled(darf);
    lblMinimo->setEnabled(darf);
    SetGuideTemplate();
}

void TRpt_Guia::CheckName()
{
    SetGuideTemplate();
}

void TRpt_Guia::editParcelaChange()
{
    GuideQuotas = editParcela->currentIndex() + 1;
    SetGuideTemplate();
}

void TRpt_Guia::rbMensalClick()
{
    const bool monthly = rbMensal->isChecked();
    def_cboMes->setEnabled(monthly);
    def_cboMesFinal->setEnabled(monthly);
    cbo_Periodo->setEnabled(monthly && (cbo_Periodo->count() == 2 || cbo_Periodo->count() == 3));
    gbPeriodo->setEnabled(!monthly);
    if (monthly)
        FillPeriods(cbo_Periodo);
    if (cboTipo->currentIndex() == int(GuideType::Darf))
        SetGuideTemplate();
}

void TRpt_Guia::per_InicialCloseUp()
{
    per_Final->setDate(per_Inicial->date().addDays(6));
}

void TRpt_Guia::btnEmpClick()
{
    CreateSelManyEmp(CompanyPicker);
    CompanyPicker->exec();
}

void TRpt_Guia::PreparePersonsPicker()
{
    // The persons of the chosen branches' companies (each id bound), else of the current company.
    QryRepresentante->close();
    QryRepresentante->clearParams();
    const CompanyBranchSelection *sel = Selection();
    if (sel && sel->AnySelected()) {
        QStringList companies;
        int position = 0, empresa = 0, filial = 0;
        while (NextSelectedBranch(sel, position, empresa, filial, 0, 0))
            if (!companies.contains(QString::number(empresa)))
                companies << QString::number(empresa);
        const SelManyFilterGroup group = BuildSelManyFilter(companies, QStringLiteral("(id_empresa = "), QStringLiteral("EMPRESA"));
        QStringList lines{QStringLiteral("select id_representante,re_razao_social from representante"),
                          QStringLiteral("where 1 = 1")};
        lines << group.lines;
        QryRepresentante->setSql(lines.join(QLatin1Char('\n')));
        for (const auto &[name, key] : group.params)
            QryRepresentante->setParam(name, db::Value(key.toInt()));
    } else {
        QryRepresentante->setSql(QStringLiteral("select id_representante,re_razao_social from representante "
                                                "where id_empresa = :id_empresa"));
        QryRepresentante->setParam(QStringLiteral("id_empresa"), db::Value(int(Env.ctl ? Env.ctl->Empresa : 0)));
    }
    PersonsPicker.reset();
    PrepareSelMany(PersonsPicker, QryRepresentante, QStringLiteral("ID_REPRESENTANTE"),
                   QStringLiteral("ID_REPRESENTANTE;RE_RAZAO_SOCIAL"));
}

void TRpt_Guia::btnRepClick()
{
    try {
        PreparePersonsPicker();
        PersonsPicker->exec();
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}

void TRpt_Guia::SelReceita()
{
    editReceitaDescricao->setText(Queries.RevenueDescription(comboReceita->currentText()));
}

void TRpt_Guia::comboReceitaNotInList()
{
    editReceitaDescricao->setText(comboReceita->currentText());
}

void TRpt_Guia::TabSet1Change(int index)
{
    Notebook1->setCurrentIndex(index);
}

#include "fiscal/books/AssessmentBookScreens.h"

#include "fiscal/books/P9TextPages.h"
#include "fiscal/core/datamodule/AccountingValue.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/report/Report.h"
#include "framework/routines/MessageBoxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using namespace books;

namespace {

const char *const kNotAssessed = "Valores poderão sair inválidos.";

std::runtime_error failure(const QString &message)
{
    return std::runtime_error(message.toStdString());
}

} // namespace

TRpt_ApuracaoLivro::TRpt_ApuracaoLivro(BookKindId book, BookEnv env, QWidget *parent)
    : TRpt_Registro(env, parent), Kind(BookKind::of(book)), Data(Kind, env.dm->conn())
{
    setWindowTitle(Kind.caption);
    def_labComentario->setText(Kind.comment);
    def_labDescComentario->setText(
        QStringLiteral("Selecione abaixo o mês e período para o livro e clique em 'visualizar' ou 'imprimir'."));

    cbo_Periodo = new QComboBox(clientArea);
    cbo_Periodo->setObjectName(QStringLiteral("cbo_Periodo"));
    cbo_Periodo->setMinimumContentsLength(12);
    if (Kind.monthRange) {
        def_GroupBoxMesFinal->setVisible(true);
        GroupBox1 = new QGroupBox(QStringLiteral("Período"), clientArea);
        GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
        auto *l = new QHBoxLayout(GroupBox1);
        l->addWidget(cbo_Periodo);
        OptionsRow->insertWidget(2, GroupBox1);
    } else {
        def_GroupBoxMes->setTitle(QStringLiteral("Mês/Período"));
        def_GroupBoxMes->layout()->addWidget(cbo_Periodo);
    }
    if (Kind.observation) {
        Label1 = new QLabel(QStringLiteral("Observação para o Livro"), clientArea);
        Label1->setObjectName(QStringLiteral("Label1"));
        menObservacao = new QPlainTextEdit(clientArea);
        menObservacao->setObjectName(QStringLiteral("menObservacao"));
        menObservacao->setMaximumHeight(70);
        clientLayout->addWidget(Label1);
        clientLayout->addWidget(menObservacao);
    }
    // The special book prints only through its template.
    chkModoTexto->setVisible(Kind.textMode);
    rgTipoRel->setVisible(Kind.textMode);
    clientLayout->addStretch(1);

    ppReport1 = new report::Report(this);
    ppReport1->setObjectName(QStringLiteral("ppReport1"));
    ppReport1->setTemplateFileName(Kind.templateSynthetic);
    AddBaseBindings(ppReport1);
    Data.addPipelines(ppReport1);
    addHandlers();
    SetReport(ppReport1);

    TaxId = TaxIdByType(Kind.taxType);
    if (TaxId <= 0)
        throw failure(Kind.missingTaxMessage());
    IpiTaxId = TaxIdByType(fiscal::taxtype::Ipi);
    SubstTaxId = TaxIdByType(fiscal::taxtype::Subst);

    connect(def_cboMes, &QComboBox::currentIndexChanged, this, [this] { def_cboMesChange(); });
    connect(rgTipoRel, &TRadioGroup::clicked, this, [this] { rgTpRelatorioClick(); });
    def_cboMesChange();
}

TRpt_ApuracaoLivro::~TRpt_ApuracaoLivro() = default;

void TRpt_ApuracaoLivro::def_cboMesChange()
{
    FillPeriods(cbo_Periodo);
}

void TRpt_ApuracaoLivro::rgTpRelatorioClick()
{
    const QString file = rgTipoRel->itemIndex() == 1 && !Kind.templateAnalytic.isEmpty() ? Kind.templateAnalytic
                                                                                         : Kind.templateSynthetic;
    ppReport1->setTemplateFileName(reportsFolder() + file);
}

void TRpt_ApuracaoLivro::FillParams()
{
    BookParams p;
    p.empresa = Env.ctl->Empresa;
    p.filial = Env.ctl->Estabelecimento;
    p.imposto = TaxId;
    p.regime = RegimeId;
    p.periodo = PeriodText();
    p.periodKind = PeriodKind;
    p.inicio = StartDate();
    p.fim = EndDate();
    p.ano = Year();
    p.impostoIpi = IpiTaxId;
    p.impostoSubst = SubstTaxId;
    Data.fill(p);
}

void TRpt_ApuracaoLivro::PrepareReport()
{
    // A month without a period of the tax would print an empty book and count its pages.
    if (cbo_Periodo->currentIndex() < 0)
        throw failure(PeriodKind == QLatin1Char('T')
                          ? QStringLiteral("O imposto é apurado por trimestre: escolha o último mês do trimestre "
                                           "(Março, Junho, Setembro ou Dezembro).")
                          : QStringLiteral("O imposto não tem período de apuração no mês escolhido !"));
    TsysDataModules_Fiscal &fiscal = *Env.fiscal;
    const int empresa = Env.ctl->Empresa, filial = Env.ctl->Estabelecimento;
    if (Kind.monthRange) {
        for (int m = Month(); m <= LastMonth(); ++m)
            if (fiscal.Get_SituacaoApuracao(empresa, filial, QDate(Year(), m, 1)) != QLatin1Char('2'))
                ShowInfo(QStringLiteral("O mês de [%1] não está apurado !\r\n").arg(MonthNames().value(m - 1)) +
                         QString::fromUtf8(kNotAssessed));
    } else if (fiscal.Get_SituacaoApuracao(empresa, filial, StartDate()) != QLatin1Char('2')) {
        ShowInfo(QStringLiteral("Mês selecionado não está apurado !\r\n") + QString::fromUtf8(kNotAssessed));
    }
    if (menObservacao)
        ObservationLines(menObservacao->toPlainText());   // refuses a text the book cannot hold
    FillParams();
    NumberingLoaded = false;
    if (!Kind.bookCode.isEmpty())
        LoadBookNumbering(Kind.bookCode);
    TRpt_Registro::PrepareReport();
}

const AssessmentSummary &TRpt_ApuracaoLivro::Summary()
{
    return Data.summary(*Env.fiscal);
}

void TRpt_ApuracaoLivro::printText(bool analytic)
{
    const P9Layout layout = P9Layout::of(Kind.id, analytic);
    SetTextPageSize(layout.lines, layout.W);
    PrepareReport();
    const QStringList observation = menObservacao ? ObservationLines(menObservacao->toPlainText()) : QStringList();
    // The branch's rows and the book's figures are read in one transaction (over a server, no
    // transaction of its own around each query).
    db::Connection &conn = Env.dm->conn();
    db::TransactionScope reads(conn, conn.autoTransactionOptions());
    P9Header h;
    ReadBranchHeading(h);
    h.month = StartDate();
    h.bookNumber = BookNumber();
    // Without a numbering (the grouped book) the pages count from 0001.
    h.firstPage = NumberingLoaded ? FirstPage() : 1;
    const AssessmentSummary summary = Kind.summary ? Summary() : AssessmentSummary{};
    const Section entries = Data.entries();
    const Section exits = Data.exits();
    const AdjustmentSlots adjustments = Data.adjustments();
    const std::vector<TaxListRow> taxList = Data.taxList();
    reads.commit();
    textprint::TRDprint &tp = *def_TextPrint;
    P9TextWriter writer(tp, layout, h, Kind.caption);
    tp.open();
    writer.print(entries, exits, summary, adjustments, observation, taxList);
    TextPagesBegun = writer.pagesBegun();
    LastPageNo = TextPagesBegun;
    tp.close();
    // A text print uses book pages as much as a template print: they are stored too.
    if (NumberingLoaded)
        SaveBookNumbering(TextPagesBegun);
}

void TRpt_ApuracaoLivro::addHandlers()
{
    report::Report *r = ppReport1;
    auto value = [this](Money AssessmentSummary::*line) {
        return [this, line](report::ReportEvent &ev) { ev.value = QVariant::fromValue(Summary().*line); };
    };
    if (Kind.summary) {
        r->addHandler(QStringLiteral("SubT_DebitoCalc"), value(&AssessmentSummary::l004));
        r->addHandler(QStringLiteral("SubT_CreditoCalc"), value(&AssessmentSummary::l008));
        r->addHandler(QStringLiteral("SaldoAnteriorCalc"), value(&AssessmentSummary::l009));
        r->addHandler(QStringLiteral("TotalCreditoCalc"), value(&AssessmentSummary::l010));
        r->addHandler(QStringLiteral("SaldoDevedorCalc"), value(&AssessmentSummary::l011));
        r->addHandler(QStringLiteral("ImpostoRecolherCalc"), value(&AssessmentSummary::l013));
        r->addHandler(QStringLiteral("SaldoCredorCalc"), value(&AssessmentSummary::l014));
        r->addHandler(QStringLiteral("ReceitaSemServicoCalc"),
                      [this](report::ReportEvent &ev) { ev.value = QVariant::fromValue(Data.servicesRevenue()); });
    }
    if (Kind.id == BookKindId::Icms) {
        r->addHandler(QStringLiteral("DeducaoICMSCalc"), value(&AssessmentSummary::l012));
        r->addHandler(QStringLiteral("SaldoTotalCalc"),
                      [this](report::ReportEvent &ev) { ev.value = QVariant::fromValue(Summary().totalBalance()); });
        r->addHandler(QStringLiteral("ppLivroObservacaoPrint"), [this](report::ReportEvent &ev) {
            if (report::Component *c = ev.findComponent(QStringLiteral("ppLivroObservacao")))
                c->text = ObservationLines(menObservacao->toPlainText()).join(QLatin1Char('\n')).trimmed();
        });
        r->addHandler(QStringLiteral("ppLabel117Print"), [](report::ReportEvent &) {});
        r->addHandler(QStringLiteral("ppLabel112Print"), [](report::ReportEvent &) {});
    }
    if (Kind.id == BookKindId::Icms || Kind.id == BookKindId::Special) {
        auto bookPage = [this](const char *component) {
            return [this, component](report::ReportEvent &ev) {
                if (report::Component *c = ev.findComponent(QString::fromLatin1(component)))
                    c->text = QString::number(ev.pageNo + FirstPage() - 1);
            };
        };
        r->addHandler(QStringLiteral("ppHeaderBand2BeforePrint"), bookPage("ppVariable3"));
        r->addHandler(QStringLiteral("ppTitleBand2BeforePrint"), bookPage("ppVariable1"));
    }
    if (Kind.id == BookKindId::Ipi)
        r->addHandler(QStringLiteral("VarRegTituloCalc"), [this](report::ReportEvent &ev) {
            ev.value = QStringLiteral("LIVRO DE REGISTRO DE APURAÇÃO DO IPI (") + cbo_Periodo->currentText() + QLatin1Char(')');
        });
    if (Kind.id == BookKindId::Grouped) {
        r->addHandler(QStringLiteral("ppVariable1Calc"), [this](report::ReportEvent &ev) { ev.value = StartDate(); });
        r->addHandler(QStringLiteral("ppVariable2Calc"), [this](report::ReportEvent &ev) { ev.value = EndDate(); });
    }
    if (Kind.id == BookKindId::Special) {
        // The pages are stored once per print (after it), never band by band: a count stored
        // at each band would leave partial counts behind.
        r->addHandler(QStringLiteral("ppDetailBand12AfterPrint"), [](report::ReportEvent &) {});
    }
}

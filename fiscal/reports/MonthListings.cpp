/*
 * Three listing screens whose rows come straight from the database: missing document numbers over
 * a month range, the year's ICMS assessment by month, and the reversals of one tax in one month.
 * Each constructor sets the captions and adds its own option widgets. It then creates a report
 * with its template, a BookQuery pipeline and handlers registered by event name. Each
 * PrepareReport binds company, branch and period into the query before it hands over to a base
 * preparation. The reversals screen refuses to go on until a tax is chosen.
 */
#include "fiscal/reports/MonthListings.h"

#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/Statement.h"
#include "framework/report/ReportEngine.h"
#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"

#include <QComboBox>
#include <QCompleter>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

// ---------------------------------------------------------------- missing numbers

TRpt_NotasFaltantes::TRpt_NotasFaltantes(books::BookEnv env, QWidget *parent) : TRpt_Registro(env, parent)
{
    setWindowTitle(QStringLiteral("Listagem de Notas Fiscais Faltantes"));
    def_labComentario->setText(QStringLiteral("Listagem de Notas Fiscais Faltantes"));
    def_labDescComentario->setText(QStringLiteral("Selecione abaixo os meses e o tipo de nota e clique em 'Imprimir'."));
    def_GroupBoxMes->setTitle(QStringLiteral("Mês Inicial"));
    // The final-month group is shown so a range can be chosen; StartDate and EndDate bound below
    // give its two ends.
    def_GroupBoxMesFinal->setVisible(true);
    rgTipoRel->setVisible(false);
    // Index 0 is "Saída" and index 1 is "Serviço"; Services() tests only index 1.
    RadioGroup1 = new TRadioGroup(QStringLiteral("Conferir"), {QStringLiteral("Saída"), QStringLiteral("Serviço")}, 2,
                                  clientArea);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    // Inserted just before the last item of OptionsRow, so the radio group sits ahead of whatever
    // closes that row.
    OptionsRow->insertWidget(OptionsRow->count() - 1, RadioGroup1);
    clientLayout->addStretch(1);

    ppReport1 = new report::Report(this);
    ppReport1->setObjectName(QStringLiteral("ppReport1"));
    ppReport1->setTemplateFileName(QStringLiteral("NotasFaltantes.rtm"));
    AddBaseBindings(ppReport1);
    // The template's two variables print the period's first and last dates.
    ppReport1->addHandler(QStringLiteral("ppVariable1Calc"), [this](report::ReportEvent &ev) { ev.value = StartDate(); });
    ppReport1->addHandler(QStringLiteral("ppVariable2Calc"), [this](report::ReportEvent &ev) { ev.value = EndDate(); });
    SetReport(ppReport1);
    // The template binds the pipeline when it loads; the statement of the chosen kind replaces
    // it at each preparation.
    qryNotasFaltantes = std::make_unique<books::BookQuery>(
        QStringLiteral("plNotasFaltantes"), Env.dm->conn(),
        QStringLiteral("select * from SP_LIST_NOTA_FALTANTE(:id_empresa, :id_filial, :dt_inicial, :dt_final)"));
    ppReport1->addPipeline(qryNotasFaltantes.get());
}

TRpt_NotasFaltantes::~TRpt_NotasFaltantes() = default;

bool TRpt_NotasFaltantes::Services() const
{
    // Any other index, including -1 when nothing is checked, selects the exit-document procedure.
    return RadioGroup1->itemIndex() == 1;
}

// The statement is rebuilt each time because the procedure name is part of its text, and it is one
// of the two fixed names below. The new query is added to the report as the pipeline before the
// base preparation runs.
void TRpt_NotasFaltantes::PrepareReport()
{
    // Company, branch and dates are bound values of the call.
    qryNotasFaltantes = std::make_unique<books::BookQuery>(
        QStringLiteral("plNotasFaltantes"), Env.dm->conn(),
        QStringLiteral("select * from %1(:id_empresa, :id_filial, :dt_inicial, :dt_final)")
            .arg(Services() ? QStringLiteral("SP_LIST_NOTA_FALTANTE_SERVICO") : QStringLiteral("SP_LIST_NOTA_FALTANTE")));
    qryNotasFaltantes->setParam(QStringLiteral("id_empresa"), int(Env.ctl->Empresa));
    qryNotasFaltantes->setParam(QStringLiteral("id_filial"), int(Env.ctl->Estabelecimento));
    qryNotasFaltantes->setParam(QStringLiteral("dt_inicial"), StartDate());
    qryNotasFaltantes->setParam(QStringLiteral("dt_final"), EndDate());
    ppReport1->addPipeline(qryNotasFaltantes.get());
    // Checks the month order before the procedure runs (its rows are read on first use).
    TRpt_Registro::PrepareReport();
}

// ---------------------------------------------------------------- monthly ICMS

TRpt_MensalApuracao::TRpt_MensalApuracao(books::BookEnv env, QWidget *parent) : TListingYearForm(env, 2000, parent)
{
    setWindowTitle(QStringLiteral("Listagem de Apuração do ICMS"));
    def_labComentario->setText(QStringLiteral("Listagem Mensal de Apuração"));
    def_labDescComentario->setText(QStringLiteral("Selecione abaixo o ano e clique em 'Imprimir'."));
    clientLayout->addStretch(1);
    qryMensalApuracao = std::make_unique<books::BookQuery>(
        QStringLiteral("ppBDEMensal"), Env.dm->conn(),
        QStringLiteral("select * from SP_LIST_MENSAL_APURACAO_ICMS(:id_empresa, :id_filial, :ano, :exercicio)"));
    ppMensal = new report::Report(this);
    ppMensal->setObjectName(QStringLiteral("ppMensal"));
    ppMensal->setTemplateFileName(QStringLiteral("ListApuracaoMensal.rtm"));
    AddBranchPipelines(ppMensal);
    ppMensal->addPipeline(qryMensalApuracao.get());
    // Events without a component are ignored; otherwise the label reads, for example, "Ano: 2023"
    // from the year combo.
    ppMensal->addHandler(QStringLiteral("ppLabel21Print"), [this](report::ReportEvent &ev) {
        if (ev.component)
            ev.component->text = QStringLiteral("Ano: ") + cboAno->currentText();
    });
    SetReport(ppMensal);
}

TRpt_MensalApuracao::~TRpt_MensalApuracao() = default;

void TRpt_MensalApuracao::PrepareReport()
{
    const int year = ChosenYear();
    // The branch pipelines are opened for the same year before the listing's own query.
    OpenBranch(year);
    // Closing first makes the next read run with the new parameters, not the previous year's rows.
    qryMensalApuracao->close();
    qryMensalApuracao->setParam(QStringLiteral("id_empresa"), int(Env.ctl->Empresa));
    qryMensalApuracao->setParam(QStringLiteral("id_filial"), int(Env.ctl->Estabelecimento));
    qryMensalApuracao->setParam(QStringLiteral("ano"), year);
    // The exercise is the first of December of the chosen year, e.g. 2023 gives 2023-12-01.
    qryMensalApuracao->setParam(QStringLiteral("exercicio"), QDate(year, 12, 1));
    // Called for its effect: the procedure runs and its rows are read here, before the report is
    // prepared.
    qryMensalApuracao->rowCount();
    TsysFormReport::PrepareReport();
}

// ---------------------------------------------------------------- reversals

TRpt_Estorno::TRpt_Estorno(books::BookEnv env, QWidget *parent) : TRpt_Registro(env, parent)
{
    setWindowTitle(QStringLiteral("Relatório de Estornos"));
    def_labComentario->setText(QStringLiteral("Relatório de Estornos"));
    def_labDescComentario->setText(QStringLiteral("Selecione abaixo o mês e o imposto e clique em 'Imprimir'."));
    rgTipoRel->setVisible(false);
    // The month box opens on the working month, clamped to 1..12 and made 0-based: Mes 0 gives
    // January, Mes 13 gives December.
    if (Env.ctl)
        def_cboMes->setCurrentIndex(qBound(1, int(Env.ctl->Mes), 12) - 1);

    auto *gb = new QGroupBox(QStringLiteral("Imposto"), clientArea);
    gb->setObjectName(QStringLiteral("GroupBoxImposto"));
    auto *l = new QHBoxLayout(gb);
    wwDBLookupComboImposto = new QComboBox(gb);
    wwDBLookupComboImposto->setObjectName(QStringLiteral("wwDBLookupComboImposto"));
    wwDBLookupComboImposto->setEditable(true);
    wwDBLookupComboImposto->setInsertPolicy(QComboBox::NoInsert);
    wwDBLookupComboImposto->setMinimumWidth(360);
    // Column 0 holds the description with the tax id under Qt::UserRole, and column 1 shows the id
    // as text; ChosenTax reads the role.
    auto *model = new QStandardItemModel(0, 2, wwDBLookupComboImposto);
    model->setHorizontalHeaderLabels({QStringLiteral("Imposto"), QStringLiteral("Codigo")});
    {
        // The statement lives in its own block, so it is released as soon as the list is filled.
        db::Statement st(Env.dm->conn(), QStringLiteral("select id_imposto, im_descricao from imposto order by im_descricao"));
        st.open();
        while (st.next()) {
            auto *desc = new QStandardItem(st.value(1).toString().trimmed());
            desc->setData(int(st.value(0).toInt()), Qt::UserRole);
            model->appendRow({desc, new QStandardItem(QString::number(st.value(0).toInt()))});
        }
    }
    auto *view = new QTableView(wwDBLookupComboImposto);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->verticalHeader()->setVisible(false);
    view->setShowGrid(true);
    wwDBLookupComboImposto->setModel(model);
    wwDBLookupComboImposto->setView(view);
    view->setColumnWidth(0, 360);
    view->setColumnWidth(1, 70);
    view->setMinimumWidth(450);
    // No tax is selected at first, so ChosenTax returns 0 until the user picks one.
    wwDBLookupComboImposto->setCurrentIndex(-1);
    // The list drops down on typing and follows what is typed, as typed (upper case).
    auto *completer = new QCompleter(model, wwDBLookupComboImposto);
    completer->setCaseSensitivity(Qt::CaseSensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    wwDBLookupComboImposto->setCompleter(completer);
    // textEdited fires only on user edits, not on the setText below, so the upper-casing does not
    // re-enter. The cursor is put back so that typing in mid-text does not jump to the end.
    connect(wwDBLookupComboImposto->lineEdit(), &QLineEdit::textEdited, this, [this](const QString &text) {
        QLineEdit *e = wwDBLookupComboImposto->lineEdit();
        if (text != text.toUpper()) {
            const int pos = e->cursorPosition();
            e->setText(text.toUpper());
            e->setCursorPosition(pos);
        }
    });
    l->addWidget(wwDBLookupComboImposto, 1);
    // Index 1 places the tax group right after the first item of the client layout.
    clientLayout->insertWidget(1, gb);
    clientLayout->addStretch(1);

    qryEstorno = std::make_unique<books::BookQuery>(
        QStringLiteral("ppBDEPipeline1"), Env.dm->conn(),
        QStringLiteral("select OUTRO_DEB_CRE.*, IMPOSTO.IM_DESCRICAO, IMPOSTO.IM_TITULO from OUTRO_DEB_CRE, IMPOSTO"
                       " where id_empresa = :id_empresa and id_filial = :id_filial and"
                       " OUTRO_DEB_CRE.id_imposto = :id_imposto and dc_exercicio = :exercicio and"
                       " OUTRO_DEB_CRE.id_imposto = IMPOSTO.id_imposto order by dc_periodo"));
    ppReport1 = new report::Report(this);
    ppReport1->setObjectName(QStringLiteral("ppReport1"));
    ppReport1->setTemplateFileName(QStringLiteral("RegEstorno.rtm"));
    AddBaseBindings(ppReport1);
    ppReport1->addPipeline(qryEstorno.get());
    SetReport(ppReport1);
}

TRpt_Estorno::~TRpt_Estorno() = default;

int TRpt_Estorno::ChosenTax() const
{
    // Spaces at either end are ignored, so "ICMS " matches an item "ICMS".
    const QString text = wwDBLookupComboImposto->currentText().trimmed();
    if (text.isEmpty())
        return 0;
    // Only an exact match of the whole text counts; a partial text gives -1, and so 0.
    const int i = wwDBLookupComboImposto->findText(text, Qt::MatchExactly);
    return i < 0 ? 0 : wwDBLookupComboImposto->itemData(i, Qt::UserRole).toInt();
}

void TRpt_Estorno::PrepareReport()
{
    const int tax = ChosenTax();
    // A zero or negative id means no tax. After the warning, SilentAbort stops the preparation.
    if (tax <= 0) {
        ShowWarning(QStringLiteral("Por favor, selecione um imposto."));
        throw SilentAbort();
    }
    qryEstorno->close();
    qryEstorno->setParam(QStringLiteral("id_empresa"), int(Env.ctl->Empresa));
    qryEstorno->setParam(QStringLiteral("id_filial"), int(Env.ctl->Estabelecimento));
    qryEstorno->setParam(QStringLiteral("id_imposto"), tax);
    // The month's first day from the year and the month, whatever the machine's date format.
    qryEstorno->setParam(QStringLiteral("exercicio"), StartDate());
    // The reversal rows are read now, before the base preparation runs.
    qryEstorno->rowCount();
    TRpt_Registro::PrepareReport();
}

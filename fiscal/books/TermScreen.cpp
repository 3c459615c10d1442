#include "fiscal/books/TermScreen.h"

#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/Statement.h"
#include "framework/report/Pipeline.h"
#include "framework/routines/DisplayFormats.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

using namespace books;

namespace {

const QStringList kNumberingFields = {
    QStringLiteral("ID_EMPRESA"), QStringLiteral("ID_FILIAL"), QStringLiteral("LV_ANO"), QStringLiteral("LV_PAGINA"),
    QStringLiteral("LV_NUMERO"), QStringLiteral("LV_INICIAL"), QStringLiteral("LV_MES_01"), QStringLiteral("LV_MES_02"),
    QStringLiteral("LV_MES_03"), QStringLiteral("LV_MES_04"), QStringLiteral("LV_MES_05"), QStringLiteral("LV_MES_06"),
    QStringLiteral("LV_MES_07"), QStringLiteral("LV_MES_08"), QStringLiteral("LV_MES_09"), QStringLiteral("LV_MES_10"),
    QStringLiteral("LV_MES_11"), QStringLiteral("LV_MES_12")};

} // namespace

TRpt_Termo::TRpt_Termo(BookEnv env, QWidget *parent) : TRpt_Registro(env, parent)
{
    setObjectName(QStringLiteral("TRpt_Termo"));
    setWindowTitle(QStringLiteral("Termo"));
    def_labComentario->setText(QStringLiteral("Termo de Abertura e Encerramento"));
    def_labDescComentario->setText(QStringLiteral("Preencha as informações para o Termo e clique em 'Visualizar'."));
    // The term is of the working month and has no text mode.
    def_GroupBoxMes->setVisible(false);
    def_GroupBoxMesFinal->setVisible(false);
    rgTipoRel->setVisible(false);
    chkModoTexto->setVisible(false);

    auto *GroupBox1 = new QGroupBox(QStringLiteral("Numeração Fiscal"), clientArea);
    auto *g1 = new QHBoxLayout(GroupBox1);
    comboNumeracao = new QComboBox(GroupBox1);
    comboNumeracao->setObjectName(QStringLiteral("comboNumeracao"));
    comboNumeracao->setMinimumWidth(320);
    g1->addWidget(comboNumeracao);
    OptionsRow->insertWidget(0, GroupBox1);

    auto *GroupBox2 = new QGroupBox(QStringLiteral("Informações Principais"), clientArea);
    auto *g2 = new QFormLayout(GroupBox2);
    editAbertura = new QDateEdit(GroupBox2);
    editFechamento = new QDateEdit(GroupBox2);
    for (QDateEdit *e : {editAbertura, editFechamento}) {
        e->setCalendarPopup(true);
        e->setDisplayFormat(display::DateMask);
        e->setDate(QDate(Year(), 1, 1));
    }
    editFechamento->setDate(QDate(Year(), 12, 31));
    editOBS = new QLineEdit(QStringLiteral("APROV. PROC. Nº "), GroupBox2);
    editOBS->setObjectName(QStringLiteral("editOBS"));
    g2->addRow(QStringLiteral("Abertura"), editAbertura);
    g2->addRow(QStringLiteral("Encerramento"), editFechamento);
    g2->addRow(QStringLiteral("Observações"), editOBS);
    clientLayout->addWidget(GroupBox2);

    auto *bottom = new QHBoxLayout;
    auto *GroupBox3 = new QGroupBox(QStringLiteral("Contador"), clientArea);
    auto *g3 = new QHBoxLayout(GroupBox3);
    wwDBLookupCombo1 = new QComboBox(GroupBox3);
    wwDBLookupCombo1->setObjectName(QStringLiteral("wwDBLookupCombo1"));
    wwDBLookupCombo1->setMinimumWidth(320);
    g3->addWidget(wwDBLookupCombo1);
    bottom->addWidget(GroupBox3);
    auto *ticks = new QVBoxLayout;
    ckbInscEstadual = new QCheckBox(QStringLiteral("Exibir Inscrição Estadual"), clientArea);
    ckbInscEstadual->setChecked(true);
    ckbInscMunicipal = new QCheckBox(QStringLiteral("Exibir Inscrição Municipal"), clientArea);
    ticks->addWidget(ckbInscEstadual);
    ticks->addWidget(ckbInscMunicipal);
    bottom->addLayout(ticks);
    bottom->addStretch(1);
    clientLayout->addLayout(bottom);
    clientLayout->addStretch(1);

    m_plNumeracao = std::make_unique<report::FetchPipeline>(QStringLiteral("NumeracaoFiscal"), kNumberingFields,
                                                            [this](const QVariantMap &) {
                                                                return std::vector<QVariantList>{m_numberingRow};
                                                            });
    m_plLivro = std::make_unique<report::FetchPipeline>(
        QStringLiteral("Livro"), QStringList{QStringLiteral("ID_LIVRO"), QStringLiteral("LV_DESCRICAO")},
        [this](const QVariantMap &) { return std::vector<QVariantList>{m_bookRow}; });

    ppReport1 = new report::Report(this);
    ppReport1->setObjectName(QStringLiteral("ppReport1"));
    ppReport1->setTemplateFileName(QStringLiteral("Termo.rtm"));
    AddBaseBindings(ppReport1);
    ppReport1->addPipeline(m_plNumeracao.get());
    ppReport1->addPipeline(m_plLivro.get());
    auto value = [this](const QString &name, std::function<QVariant()> f) {
        ppReport1->addHandler(name, [f](report::ReportEvent &ev) { ev.value = f(); });
    };
    value(QStringLiteral("GetTotalFolha"), [this] { return TotalPages(); });
    value(QStringLiteral("DataAbertura"), [this] { return editAbertura->date(); });
    value(QStringLiteral("DataFechamento"), [this] { return editFechamento->date(); });
    value(QStringLiteral("CalcCPF"), [this] { return TermCpfText(branchText("RFL_RESPONSAVEL_CPF")); });
    value(QStringLiteral("ppResponsavel"), [this] { return branchText("RFL_RESPONSAVEL"); });
    value(QStringLiteral("CalcContador"), [this] { return accountant().nome; });
    value(QStringLiteral("CalcCPFContador"), [this] { return TermCpfText(accountant().cpf); });
    value(QStringLiteral("CalcCRC"), [this] { return accountant().crc; });
    value(QStringLiteral("CalcAprovacao"), [this] { return editOBS->text(); });
    value(QStringLiteral("CalcNumeroLivro"), [this] { return m_numberingRow.value(kNumberingFields.indexOf(QStringLiteral("LV_NUMERO"))); });
    value(QStringLiteral("CalcLivro"), [this] { return m_bookRow.value(1); });
    value(QStringLiteral("ppVariableInscr_EstadualCalc"), [this] {
        return TermRegistrationText(ckbInscEstadual->isChecked(), QStringLiteral("Inscrição Estadual Nº "),
                                    branchText("RFL_INSCRICAOESTADUAL"));
    });
    value(QStringLiteral("ppVariableInscr_MunicipalCalc"), [this] {
        return TermRegistrationText(ckbInscMunicipal->isChecked(), QStringLiteral("Inscrição Municipal Nº "),
                                    branchText("RFL_INSCRICAOMUNICIPAL"));
    });
    ppReport1->addHandler(QStringLiteral("ppCartorioJUCEB"), [this](report::ReportEvent &ev) {
        if (!ev.component)
            return;
        // Every print starts from the text the template gives the component.
        if (!m_registryCaptured) {
            m_registryTemplateText = ev.component->text;
            m_registryCaptured = true;
        }
        const QVariant cart = def_plParamEmpresa->rowCount() ? def_plParamEmpresa->at(0, QStringLiteral("RPAR_CART_JUCEB"))
                                                             : QVariant();
        const QString numero = def_plParamEmpresa->rowCount()
                                   ? def_plParamEmpresa->at(0, QStringLiteral("RPAR_NUMERO_JUCEB")).toString()
                                   : QString();
        ev.component->text = TermRegistryText(m_registryTemplateText, cart, numero);
    });
    SetReport(ppReport1);

    loadBooks();
    loadAccountants();
    connect(comboNumeracao, &QComboBox::currentIndexChanged, this, [this] { comboNumeracaoCloseUp(); });
}

TRpt_Termo::~TRpt_Termo() = default;

void TRpt_Termo::loadBooks()
{
    comboNumeracao->clear();
    comboNumeracao->addItem(QString(), 0);
    if (!Env.dm || !Env.ctl)
        return;
    db::Statement q(Env.dm->conn(), QStringLiteral("select id_livro, lv_descricao from livro_fiscal where "
                                                   "id_empresa = :id_empresa and id_filial = :id_filial order by id_livro"));
    q.bind("id_empresa", int(Env.ctl->Empresa));
    q.bind("id_filial", int(Env.ctl->Estabelecimento));
    q.open();
    while (q.next())
        comboNumeracao->addItem(QStringLiteral("%1 - %2").arg(q.value(0).toInt()).arg(q.value(1).toString()),
                                q.value(0).toInt32());
    q.close();
}

void TRpt_Termo::loadAccountants()
{
    wwDBLookupCombo1->clear();
    m_accountants.clear();
    m_accountants.append(Accountant{});
    wwDBLookupCombo1->addItem(QString());
    if (!Env.dm)
        return;
    db::Statement q(Env.dm->conn(), QStringLiteral("select id_contador, co_nome, co_crc, co_cpf from contador order by co_nome"));
    q.open();
    while (q.next()) {
        m_accountants.append(Accountant{q.value(0).toInt32(), q.value(1).toString(), q.value(2).toString(),
                                        q.value(3).toString()});
        wwDBLookupCombo1->addItem(QStringLiteral("%1 - %2").arg(q.value(1).toString()).arg(q.value(0).toInt()));
    }
    q.close();
}

TRpt_Termo::Accountant TRpt_Termo::accountant() const
{
    return m_accountants.value(wwDBLookupCombo1->currentIndex());
}

QString TRpt_Termo::branchText(const char *field)
{
    return BranchField(QString::fromLatin1(field)).toString().trimmed();
}

void TRpt_Termo::comboNumeracaoCloseUp()
{
    BookId = comboNumeracao->currentData().toInt();
}

void TRpt_Termo::PrepareReport()
{
    comboNumeracaoCloseUp();
    if (comboNumeracao->currentText().trimmed().isEmpty() || BookId <= 0)
        throw std::runtime_error(std::string(kTermBookMissing));
    m_numbering = TermNumbering{};
    m_numberingRow.clear();
    db::Statement q(Env.dm->conn(), QStringLiteral("select id_empresa, id_filial, lv_ano, lv_pagina, lv_numero, lv_inicial, "
                                                   "lv_mes_01, lv_mes_02, lv_mes_03, lv_mes_04, lv_mes_05, lv_mes_06, "
                                                   "lv_mes_07, lv_mes_08, lv_mes_09, lv_mes_10, lv_mes_11, lv_mes_12 "
                                                   "from numero_fiscal where id_empresa = :e and id_filial = :f "
                                                   "and id_livro = :l and lv_ano = :a"));
    q.bind("e", int(Env.ctl->Empresa));
    q.bind("f", int(Env.ctl->Estabelecimento));
    q.bind("l", BookId);
    q.bind("a", Year());
    q.open();
    if (q.next()) {
        for (int i = 0; i < kNumberingFields.size(); ++i)
            m_numberingRow << (q.isNull(i) ? QVariant() : QVariant(q.value(i).toInt32()));
        m_numbering.inicial = q.isNull(5) ? 0 : q.value(5).toInt32();
        for (int m = 0; m < 12; ++m)
            m_numbering.meses[m] = q.isNull(6 + m) ? 0 : q.value(6 + m).toInt32();
    }
    q.close();
    m_bookRow = {BookId, comboNumeracao->currentText().section(QStringLiteral(" - "), 1)};
    m_registryCaptured = false;
    TRpt_Registro::PrepareReport();
}

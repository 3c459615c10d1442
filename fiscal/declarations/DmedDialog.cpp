#include "fiscal/declarations/DmedDialog.h"

#include "fiscal/declarations/DmedFile.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/Statement.h"
#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/DisplayFormats.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

QGroupBox *framed(const QString &caption, QWidget *inside, QWidget *parent)
{
    auto *box = new QGroupBox(caption, parent);
    (new QHBoxLayout(box))->addWidget(inside);
    inside->setParent(box);
    return box;
}

} // namespace

TsysDlgDmed::TsysDlgDmed(QWidget *parent) : TsysFormDialogo(parent)
{
    setObjectName(QStringLiteral("sysDlgDmed"));
    setWindowTitle(QStringLiteral("Dmed"));
    resize(600, 420);
    def_labComentario->setText(QStringLiteral("DMED- Relação Anual "));
    def_labDescComentario->setText(QStringLiteral("Selecione o Mês e pressione o botão 'Gerar Dmed'"));
    def_btnCancelar->setText(QStringLiteral("&Fechar"));
    def_btnCancelar->setToolTip(QStringLiteral("Fechar"));

    auto *grid = new QGridLayout(ClientArea());
    grid->setContentsMargins(8, 4, 8, 4);

    EditArquivo = new QLineEdit;
    EditArquivo->setObjectName(QStringLiteral("EditArquivo"));
    grid->addWidget(framed(QStringLiteral("Arquivo"), EditArquivo, ClientArea()), 0, 0, 1, 2);

    cboAnoReferencia = new QComboBox;
    cboAnoReferencia->setObjectName(QStringLiteral("cboAnoReferencia"));
    grid->addWidget(framed(QStringLiteral("Ano/Movimento"), cboAnoReferencia, ClientArea()), 1, 0);
    cboAnoCalendario = new QComboBox;
    cboAnoCalendario->setObjectName(QStringLiteral("cboAnoCalendario"));
    grid->addWidget(framed(QStringLiteral("Ano/Layout/Calendario"), cboAnoCalendario, ClientArea()), 1, 1);

    wwDBLookupCombo1 = new QComboBox;
    wwDBLookupCombo1->setObjectName(QStringLiteral("wwDBLookupCombo1"));
    grid->addWidget(framed(QStringLiteral("Contador"), wwDBLookupCombo1, ClientArea()), 2, 0, 1, 2);

    cboTipoDeclarante = new QComboBox;
    cboTipoDeclarante->setObjectName(QStringLiteral("cboTipoDeclarante"));
    cboTipoDeclarante->addItem(QStringLiteral("Prestador de serviço de saúde"), QStringLiteral("1"));
    cboTipoDeclarante->addItem(QStringLiteral("Operadora de plano privado "), QStringLiteral("2"));
    cboTipoDeclarante->addItem(QStringLiteral("Prestador de serviço e Operadora plano privado"), QStringLiteral("3"));
    grid->addWidget(framed(QStringLiteral("Tipo de declarante"), cboTipoDeclarante, ClientArea()), 3, 0, 1, 2);

    // The registrations the layout asks of an operator (ANS) and of a provider (CNES).
    edtRegistroAns = new QLineEdit;
    edtRegistroAns->setObjectName(QStringLiteral("edtRegistroAns"));
    edtRegistroAns->setMaxLength(6);
    edtRegistroAns->setInputMask(QStringLiteral("999999;_"));
    grid->addWidget(framed(QStringLiteral("Registro ANS"), edtRegistroAns, ClientArea()), 4, 0);
    edtCnes = new QLineEdit;
    edtCnes->setObjectName(QStringLiteral("edtCnes"));
    edtCnes->setInputMask(QStringLiteral("9999999;_"));
    grid->addWidget(framed(QStringLiteral("CNES"), edtCnes, ClientArea()), 4, 1);

    rgIdentificador = new QGroupBox(QStringLiteral("Identificador"), ClientArea());
    rgIdentificador->setObjectName(QStringLiteral("rgIdentificador"));
    rbRetificadora = new QRadioButton(QStringLiteral("Retificadora"), rgIdentificador);
    rbOriginal = new QRadioButton(QStringLiteral("Original"), rgIdentificador);
    nrecibo = new QLineEdit(rgIdentificador);
    nrecibo->setObjectName(QStringLiteral("nrecibo"));
    nrecibo->setMaxLength(12);
    auto *ident = new QGridLayout(rgIdentificador);
    ident->addWidget(rbRetificadora, 0, 0);
    ident->addWidget(rbOriginal, 1, 0);
    ident->addWidget(new QLabel(QStringLiteral("Número do Recibo"), rgIdentificador), 0, 1);
    ident->addWidget(nrecibo, 1, 1);
    grid->addWidget(rgIdentificador, 5, 0);

    rgdeclarenteespecial = new QGroupBox(QStringLiteral("É declarante de situação especial"), ClientArea());
    rgdeclarenteespecial->setObjectName(QStringLiteral("rgdeclarenteespecial"));
    rbEspecialSim = new QRadioButton(QStringLiteral("Sim"), rgdeclarenteespecial);
    rbEspecialNao = new QRadioButton(QStringLiteral("Não"), rgdeclarenteespecial);
    dtEvento = new QDateEdit(rgdeclarenteespecial);
    dtEvento->setObjectName(QStringLiteral("dtEvento"));
    dtEvento->setDisplayFormat(display::DateMask);
    dtEvento->setCalendarPopup(true);
    auto *esp = new QGridLayout(rgdeclarenteespecial);
    esp->addWidget(rbEspecialSim, 0, 0);
    esp->addWidget(rbEspecialNao, 1, 0);
    esp->addWidget(new QLabel(QStringLiteral("Data do evento"), rgdeclarenteespecial), 0, 1);
    esp->addWidget(dtEvento, 1, 1);
    grid->addWidget(rgdeclarenteespecial, 5, 1);
    grid->setRowStretch(6, 1);

    btnDmed = new QPushButton(QStringLiteral("Gerar Dmed"), this);
    btnDmed->setObjectName(QStringLiteral("btnDmed"));
    btnDmed->setToolTip(QStringLiteral("Gerar Dmed"));
    btnDmed->setAutoDefault(false);
    ButtonBar()->addWidget(btnDmed);
    connect(btnDmed, &QPushButton::clicked, this, &TsysDlgDmed::btnDmedClick);
    connect(rbRetificadora, &QRadioButton::toggled, this, &TsysDlgDmed::rgIdentificadorClick);
    connect(rbEspecialSim, &QRadioButton::toggled, this, &TsysDlgDmed::rgDeclaranteEspecialClick);
    connect(cboTipoDeclarante, &QComboBox::currentIndexChanged, this, &TsysDlgDmed::cboTipoDeclaranteChange);

    rbOriginal->setChecked(true);
    rbEspecialNao->setChecked(true);
    rgIdentificadorClick();
    rgDeclaranteEspecialClick();
    cboTipoDeclaranteChange();
    EditArquivo->setText(QDir::home().filePath(QStringLiteral("DMED.TXT")));

    const int year = sysControl ? sysControl->Ano : 2010;
    const int month = sysControl ? qBound(1, int(sysControl->Mes), 12) : 1;
    dtEvento->setDate(QDate(year, month, 1));
    const QStringList years = dmed::Years(year);
    cboAnoReferencia->addItems(years);
    cboAnoCalendario->addItems(years);
    cboAnoCalendario->addItems({QString(), QString()});
    // The declaration of the working year tells the year before: the layout year is the working
    // year and the movement the one before it (each the first of the list when it has none).
    cboAnoReferencia->setCurrentIndex(qMax(0, int(years.indexOf(QString::number(year - 1)))));
    cboAnoCalendario->setCurrentIndex(qMax(0, int(years.indexOf(QString::number(year)))));
}

void TsysDlgDmed::FormCreate()
{
    TsysFormDialogo::FormCreate();
    wwDBLookupCombo1->clear();
    if (!sysDataModules)
        return;
    db::Statement q(sysDataModules->conn(),
                    QStringLiteral("select id_contador, co_nome, co_cpf, co_telefone from contador order by co_nome"));
    for (q.open(); q.next();)
        wwDBLookupCombo1->addItem(q.value(1).toString(), QStringList{q.value(0).toString(), q.value(2).toString(),
                                                                    q.value(3).toString()});
}

void TsysDlgDmed::rgIdentificadorClick()
{
    nrecibo->setEnabled(rbRetificadora->isChecked());
}

void TsysDlgDmed::rgDeclaranteEspecialClick()
{
    dtEvento->setEnabled(rbEspecialSim->isChecked());
}

void TsysDlgDmed::cboTipoDeclaranteChange()
{
    const QString tipo = cboTipoDeclarante->currentData().toString();
    edtRegistroAns->setEnabled(tipo != u"1");
    edtCnes->setEnabled(tipo != u"2");
}

void TsysDlgDmed::btnDmedClick()
{
    WriteDmed();
}

void TsysDlgDmed::WriteDmed()
{
    if (!sysDataModules || !sysControl)
        return;
    const QString file = EditArquivo->text().trimmed();
    if (QFileInfo::exists(file)
        && !Confirm(QStringLiteral("O arquivo [ %1 ] já existe e será apagado!\rContinuar operação?").arg(file)))
        return;

    DmedOptions o;
    o.empresa = sysControl->Empresa;
    o.filial = sysControl->Estabelecimento;
    o.anoLayout = cboAnoCalendario->currentText();
    o.anoMovimento = cboAnoReferencia->currentText().toInt();
    o.retificadora = rbRetificadora->isChecked();
    o.recibo = nrecibo->text();
    o.tipoDeclarante = cboTipoDeclarante->currentData().toString();
    o.registroAns = edtRegistroAns->isEnabled() ? edtRegistroAns->text() : QString();
    o.cnes = edtCnes->isEnabled() ? edtCnes->text() : QString();
    o.situacaoEspecial = rbEspecialSim->isChecked();
    o.dataEvento = dtEvento->date();
    const QStringList contador = wwDBLookupCombo1->currentData().toStringList();
    o.contadorNome = wwDBLookupCombo1->currentText();
    o.contadorCpf = contador.value(1);
    o.contadorTelefone = contador.value(2);
    o.fileName = file;

    try {
        DmedFile writer(sysDataModules->conn());
        if (writer.Write(o) == DmedFile::Result::NoPayers)
            ShowInfo(QStringLiteral("Dmed não pode ser gerada!"));
        else
            ShowInfo(writer.Notice.isEmpty() ? QStringLiteral("Dmed gerada com sucesso!")
                                             : QStringLiteral("Dmed gerada com sucesso!\r") + writer.Notice);
    } catch (const SysError &e) {
        ShowError(e.message());
    }
}

#include "fiscal/declarations/SintegraDialog.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "fiscal/declarations/SintegraWriter.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/Statement.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/DisplayFormats.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace {
std::unique_ptr<QSettings> sintegraSettings()
{
    auto s = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Valtri"),
                                         QStringLiteral("Pelmora"));
    s->beginGroup(QStringLiteral("sintegra"));
    return s;
}
} // namespace

TsysDlgSintegra::TsysDlgSintegra(QWidget *parent) : FileRunDialog(parent)
{
    setObjectName(QStringLiteral("sysDlgSintegra"));
    setWindowTitle(QStringLiteral("Sintegra"));
    resize(520, 420);
    def_labComentario->setText(QStringLiteral("Geração do arquivo para o SINTEGRA"));
    def_labDescComentario->setText(QStringLiteral("Informe abaixo o estado e pressione 'Gerar Sintegra'"));

    auto *grid = new QGridLayout(ClientArea());
    grid->setContentsMargins(8, 4, 8, 4);

    gbUF = new QGroupBox(QStringLiteral("Filtar por: &Unidade Federativa"), ClientArea());
    gbUF->setObjectName(QStringLiteral("gbUF"));
    editUF = new QComboBox(gbUF);
    editUF->setObjectName(QStringLiteral("editUF"));
    (new QHBoxLayout(gbUF))->addWidget(editUF);
    grid->addWidget(gbUF, 0, 0);

    gbPeriodo = new QGroupBox(QStringLiteral("&Período"), ClientArea());
    gbPeriodo->setObjectName(QStringLiteral("gbPeriodo"));
    dt_Inicial = new QDateEdit(gbPeriodo);
    dt_Inicial->setObjectName(QStringLiteral("dt_Inicial"));
    dt_Final = new QDateEdit(gbPeriodo);
    dt_Final->setObjectName(QStringLiteral("dt_Final"));
    for (QDateEdit *d : {dt_Inicial, dt_Final}) {
        d->setDisplayFormat(display::DateMask);
        d->setCalendarPopup(true);
    }
    auto *period = new QHBoxLayout(gbPeriodo);
    period->addWidget(dt_Inicial);
    period->addWidget(new QLabel(QStringLiteral("a"), gbPeriodo));
    period->addWidget(dt_Final);
    grid->addWidget(gbPeriodo, 0, 1);

    ckbRetificadora = new QCheckBox(QStringLiteral("&Retificadora"), ClientArea());
    ckbRetificadora->setObjectName(QStringLiteral("ckbRetificadora"));
    chkOcultarSerie = new QCheckBox(QStringLiteral("&Ocultar série da nota"), ClientArea());
    chkOcultarSerie->setObjectName(QStringLiteral("chkOcultarSerie"));
    grid->addWidget(ckbRetificadora, 1, 0);
    grid->addWidget(chkOcultarSerie, 1, 1);

    gbFile = new QGroupBox(QStringLiteral("&Local do Arquivo"), ClientArea());
    gbFile->setObjectName(QStringLiteral("gbFile"));
    EditArquivo = new QLineEdit(gbFile);
    EditArquivo->setObjectName(QStringLiteral("EditArquivo"));
    (new QHBoxLayout(gbFile))->addWidget(EditArquivo);
    grid->addWidget(gbFile, 2, 0, 1, 2);

    GroupBox1 = new QGroupBox(QStringLiteral("ATENÇÃO"), ClientArea());
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setStyleSheet(QStringLiteral("QGroupBox { color: red; font-weight: bold; }"));
    auto *note = new QLabel(QStringLiteral("Notas Fiscais serão truncadas em 6(seis) digitos conforme regra do SINTEGRA"),
                            GroupBox1);
    note->setWordWrap(true);
    (new QHBoxLayout(GroupBox1))->addWidget(note);
    grid->addWidget(GroupBox1, 3, 0, 1, 2);

    AddBusyNote(grid, 4);

    btnSintegra = new QPushButton(QStringLiteral("&Gerar Sintegra"), this);
    btnSintegra->setObjectName(QStringLiteral("btnSintegra"));
    btnSintegra->setAutoDefault(false);
    ButtonBar()->addWidget(btnSintegra);
    connect(btnSintegra, &QPushButton::clicked, this, &TsysDlgSintegra::btnSintegraClick);

    dt_Inicial->setDate(PeriodDate(false));
    dt_Final->setDate(PeriodDate(true));
    EditArquivo->setText(sintegraSettings()
                             ->value(QStringLiteral("EditArquivo"), QDir::home().filePath(QStringLiteral("SINTEGRA.TXT")))
                             .toString());
}

TsysDlgSintegra::~TsysDlgSintegra()
{
    sintegraSettings()->setValue(QStringLiteral("EditArquivo"), EditArquivo->text());
}

void TsysDlgSintegra::FormCreate()
{
    TsysFormDialogo::FormCreate();
    editUF->clear();
    editUF->addItem(QString(), QString());
    if (sysDataModules) {
        db::Statement q(sysDataModules->conn(), QStringLiteral("select id_uf, uf_descricao from uf order by uf_descricao"));
        for (q.open(); q.next();)
            editUF->addItem(QStringLiteral("%1 - %2").arg(q.value(0).toString(), q.value(1).toString()), q.value(0).toString());
    }
}

QString TsysDlgSintegra::ChosenUF() const
{
    return editUF->currentData().toString().trimmed();
}

void TsysDlgSintegra::btnSintegraClick()
{
    GenerateFile();
}

void TsysDlgSintegra::GenerateFile()
{
    if (Running() || !sysDataModules_Fiscal || !sysDataModules || !sysControl)
        return;
    SintegraOptions o;
    o.empresa = sysControl->Empresa;
    o.filial = sysControl->Estabelecimento;
    o.inicio = dt_Inicial->date();
    o.fim = dt_Final->date();
    o.uf = ChosenUF();
    o.retificadora = ckbRetificadora->isChecked();
    o.ocultarSerie = chkOcultarSerie->isChecked();
    o.fileName = EditArquivo->text().trimmed();
    sintegraSettings()->setValue(QStringLiteral("EditArquivo"), EditArquivo->text());

    SintegraWriter writer(sysDataModules->conn(), *sysDataModules_Fiscal);
    writer.Warning = [](const QString &m) { ShowWarning(m); };
    RunFile(
        {btnSintegra, gbUF, gbPeriodo, gbFile},
        [&](const std::function<bool()> &keepGoing) {
            writer.KeepGoing = keepGoing;
            return writer.Write(o) == SintegraWriter::Result::Done;
        },
        QStringLiteral("Sintegra gerado com SUCESSO !"));
}

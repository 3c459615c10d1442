#include "framework/report/TemplateEditor.h"

#include "framework/report/ReportError.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/SafeFileWriter.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace report {

TemplateEditor::TemplateEditor(const QString &fileName, std::function<void(const QByteArray &)> check, QWidget *parent)
    : QDialog(parent), m_file(fileName), m_check(std::move(check))
{
    setWindowTitle(QStringLiteral("Modelo de relatório - %1").arg(fileName));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    m_edit = new QPlainTextEdit(this);
    m_edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFile f(fileName);
    if (f.open(QIODevice::ReadOnly))
        m_edit->setPlainText(QString::fromUtf8(f.readAll()));
    layout->addWidget(m_edit);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *saveButton = buttons->addButton(QStringLiteral("&Salvar"), QDialogButtonBox::AcceptRole);
    QPushButton *closeButton = buttons->addButton(QStringLiteral("&Fechar"), QDialogButtonBox::RejectRole);
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
    layout->addWidget(buttons);
    resize(600, 400);
    move(100, 50);
}

bool TemplateEditor::save()
{
    const QByteArray bytes = m_edit->toPlainText().toUtf8();
    try {
        if (m_check)
            m_check(bytes);
        writeFileSafely(m_file, bytes);
    } catch (const FileWriteError &e) {
        ShowError(QStringLiteral("Não foi possível gravar o modelo de relatório \"%1\": %2").arg(m_file, e.reason()));
        return false;
    } catch (const ReportError &e) {
        ShowError(e.message());
        return false;
    }
    return true;
}

} // namespace report

#include "fiscal/entry/EntryScreenParts.h"

#include "framework/register/RecordSaver.h"
#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <exception>

QWidget *NumberingButtons::Create(QWidget *parent, const std::function<void(bool)> &setOn)
{
    auto *box = new QWidget(parent);
    auto *l = new QHBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    btnLancaSolta = new QToolButton(box);
    btnLancaPresa = new QToolButton(box);
    for (QToolButton *b : {btnLancaSolta, btnLancaPresa}) {
        b->setText(QStringLiteral("+1"));
        b->setToolTip(QStringLiteral("Autoincrementar Nota Fiscal."));
        l->addWidget(b);
    }
    btnLancaSolta->setObjectName(QStringLiteral("btnLancaSolta"));
    btnLancaPresa->setObjectName(QStringLiteral("btnLancaPresa"));
    btnLancaPresa->setCheckable(true);
    btnLancaPresa->setChecked(true);
    btnLancaPresa->hide();
    QObject::connect(btnLancaSolta, &QToolButton::clicked, box, [setOn] { setOn(true); });
    QObject::connect(btnLancaPresa, &QToolButton::clicked, box, [setOn] { setOn(false); });
    return box;
}

void NumberingButtons::Show(bool on)
{
    btnLancaSolta->setVisible(!on);
    btnLancaPresa->setVisible(on);
}

void TwoDecimals(MemoryDataSet &d)
{
    for (int i = 0; i < d.fieldCount(); ++i)
        if (fieldtypes::isFloatLike(d.field(i).dataType()))
            d.field(i).setScale(2);
}

void NoteLineWriteErrors(TDetailQuery &lines, QString &lineError)
{
    auto write = lines.OnUpdateRecord;
    QString *error = &lineError;
    lines.OnUpdateRecord = [write, error](TDetailQuery &d, UpdateKind k) {
        try {
            if (write)
                write(d, k);
            else
                d.ApplyRecord(k);
        } catch (const std::exception &e) {
            *error = QStringLiteral("Erro ao salvar impostos! ") + QString::fromUtf8(e.what());
            throw;
        }
    };
}

void SaveTellingLineError(const std::function<void()> &save, QString &lineError)
{
    lineError.clear();
    try {
        save();
    } catch (...) {
        if (lineError.isEmpty())
            throw;
        const QString message = lineError;
        lineError.clear();
        // The save's transaction is rolled back by now.
        ShowWarning(message);
        throw SilentAbort();
    }
}

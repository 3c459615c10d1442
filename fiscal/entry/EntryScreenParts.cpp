#include "fiscal/entry/EntryScreenParts.h"

#include "framework/db/DbError.h"
#include "framework/db/StatementBatch.h"
#include "framework/register/RecordSaver.h"
#include "framework/register/RegisterScreen.h"
#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"

#include <memory>
#include <optional>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTableView>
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
        // Speed buttons: clicked, never a stop of Tab or Enter between the numbers and the date.
        b->setFocusPolicy(Qt::NoFocus);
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
    for (int i = 0; i < d.fieldCount(); ++i) {
        DataField &f = d.field(i);
        if (!fieldtypes::isFloatLike(f.dataType()))
            continue;
        f.setScale(2);
        const QString &n = f.fieldName();
        if (fieldtypes::isExact(f.dataType()) && !n.startsWith(QLatin1String("IT_ALIQ"), Qt::CaseInsensitive)
            && n.compare(QLatin1String("IT_TVA"), Qt::CaseInsensitive) != 0)
            f.setHeldDecimals(2);
    }
}

std::function<void(MemoryDataSet &)> OncePerFields(std::function<void(MemoryDataSet &)> work)
{
    auto done = std::make_shared<quint64>(0);   // the structure last set up
    return [done, work = std::move(work)](MemoryDataSet &rows) {
        if (rows.structureId() != 0 && rows.structureId() == *done)
            return;
        work(rows);
        *done = rows.structureId();
    };
}

void NoteLineWriteErrors(TDetailQuery &lines, QString &lineError)
{
    auto write = lines.OnUpdateRecord;
    QString *error = &lineError;
    lines.OnUpdateRecord = [write, error](TDetailQuery &d, UpdateKind k) {
        // Over a server the lines' writes wait for the save's next request (the products' rows
        // go in the same one); a line that fails there is still told as the lines' own.
        std::optional<db::WritesWait> wait;
        if (d.connection())
            wait.emplace(*d.connection(), [error](const db::DbError &e) {
                *error = QStringLiteral("Erro ao salvar impostos! ") + QString::fromUtf8(e.what());
            });
        try {
            if (write)
                write(d, k);
            else
                d.ApplyRecord(k);
        } catch (const db::DbError &e) {
            // A write another part left waiting that failed on its way out with the line's is
            // that part's (a refused header), not a tax line's.
            if (!e.isEarlierWrite())
                *error = QStringLiteral("Erro ao salvar impostos! ") + QString::fromUtf8(e.what());
            throw;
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

namespace {

class ImportedRowsDelegate : public QStyledItemDelegate
{
public:
    ImportedRowsDelegate(DataSetModel *model, QObject *parent) : QStyledItemDelegate(parent), m_model(model) {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        MemoryDataSet *ds = m_model->dataSet();
        const DataField *f = ds ? ds->findField(QStringLiteral("LA_IMPORTACAO")) : nullptr;
        if (!f || ds->valueAt(index.row(), f->index()).toString() != QLatin1String("S"))
            return;
        if (option->state & QStyle::State_Selected)
            option->palette.setColor(QPalette::HighlightedText, Qt::white);
        else
            option->palette.setColor(QPalette::Text, Qt::blue);
    }

private:
    DataSetModel *m_model;
};

} // namespace

QLabel *MarkImportedRows(TDlgDefault &screen)
{
    // The documents found show their person by name, not by code.
    screen.SearchNameColumns.append({QStringLiteral("ID_REPRESENTANTE"), QStringLiteral("REPRESENTANTE"),
                                     QStringLiteral("RE_RAZAO_SOCIAL"), true});
    auto *legend = new QLabel(QStringLiteral("Lançamentos Importados"), screen.tabLocate);
    legend->setObjectName(QStringLiteral("labImportados"));
    QPalette lp = legend->palette();
    lp.setColor(QPalette::WindowText, Qt::blue);
    legend->setPalette(lp);
    // Under the results, in blue as the rows it names, once the search page is made.
    screen.WhenSearchPageMade([&screen, legend] {
        screen.tabLocate->layout()->addWidget(legend);
        screen.gridLocate->setItemDelegate(new ImportedRowsDelegate(screen.gridLocateModel, screen.gridLocate));
    });
    MemoryDataSet *found = screen.defQueryLocate;
    const QColor normal = screen.palette().color(QPalette::WindowText);
    const auto follow = [found, legend, normal] {
        if (!found->isActive() || found->isEmpty())
            return;
        if (const DataField *f = found->findField(QStringLiteral("LA_IMPORTACAO"))) {
            QPalette p = legend->palette();
            p.setColor(QPalette::WindowText, f->asString() == QLatin1String("S") ? Qt::white : normal);
            legend->setPalette(p);
        }
    };
    // A new search stands on its first result without moving to it.
    QObject::connect(found, &MemoryDataSet::currentRowChanged, legend, follow);
    QObject::connect(found, &MemoryDataSet::dataReset, legend, follow);
    return legend;
}

QString ImportedCaption(const QString &caption, const MemoryDataSet &header)
{
    const DataField *f = header.isEmpty() ? nullptr : header.findField(QStringLiteral("LA_IMPORTACAO"));
    return f && f->asString() == QLatin1String("S") ? caption + QStringLiteral(" [Lançamento Importado]") : caption;
}

void FollowImportedCaption(TDlgDefault &screen, const QString &caption)
{
    MemoryDataSet *header = screen.defTable;
    QWidget *w = &screen;
    const auto follow = [w, header, caption] { w->setWindowTitle(ImportedCaption(caption, *header)); };
    // Every value typed passes here: the field is found again only when the header's fields
    // change, and each value compared by its field.
    struct Imported
    {
        quint64 structure = ~quint64(0);
        const DataField *field = nullptr;
    };
    QObject::connect(header, &MemoryDataSet::fieldValueChanged, w, [follow, header, seen = Imported()](DataField *f) mutable {
        if (header->structureId() != seen.structure) {
            seen.structure = header->structureId();
            seen.field = header->findField(QStringLiteral("LA_IMPORTACAO"));
        }
        if (f && f == seen.field)
            follow();
    });
    QObject::connect(header, &MemoryDataSet::currentRowChanged, w, follow);
    QObject::connect(header, &MemoryDataSet::stateChanged, w, follow);
    QObject::connect(header, &MemoryDataSet::dataReset, w, follow);
    follow();
}

void TrackTyping(QLineEdit *edit)
{
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit] { edit->setProperty("userTyped", true); });
}

bool TakeTyped(QLineEdit *edit)
{
    const bool typed = edit->property("userTyped").toBool();
    edit->setProperty("userTyped", false);
    return typed;
}

#pragma once
// Branch accumulators: the small set of amounts every branch keeps per kind and period
// (saldo_filial), read by the tax formulas, the payment guides and the company register.
//
// AccumulatorKinds() is the kind table (the position in the kind box is the SD_TIPO code);
// AccumulatorDate() dates a period; AccumulatorEditor holds the one kind and period on screen
// and stores a pending edit before another period is read and when the screen closes.
// TsysDlgAcumulador ("Acumuladores") only shows it.

#include "framework/mainwin/DialogForm.h"
#include "framework/register/AmountEdit.h"
#include "framework/routines/Money.h"

#include <QDate>
#include <QList>
#include <QString>

class QComboBox;
class QLabel;
class TsysDataModules_Fiscal;

struct AccumulatorKind
{
    QString code;            // SD_TIPO, "00" to "06"
    QString caption;         // in the kind box
    bool yearly = false;
    QString firstCaption;    // SD_ALIQUOTA's label; empty: the first value is hidden
    QString secondCaption;   // SD_VALOR's label
};

const QList<AccumulatorKind> &AccumulatorKinds();
// The kind of a code; the first kind for an unknown code.
const AccumulatorKind &AccumulatorKindOf(const QString &code);

// A yearly kind ("00", "06") is dated 1 December of the year before; a monthly one the first day
// of the month.
QDate AccumulatorDate(const QString &kind, int year, int month);

// The years offered: 1999 up to the working year + 1 (a fixed list would read and write another
// year's rows once the working year left it).
QList<int> AccumulatorYears(int workYear);

class AccumulatorEditor
{
public:
    AccumulatorEditor(TsysDataModules_Fiscal &module, int empresa, int filial);

    // Stores a pending edit under the kind and date it was made for, then reads the new period
    // (a missing row gives zeros). A failed store leaves the edit pending and reads nothing.
    void Locate(const QString &kind, int year, int month);
    // The user's values for the period on screen; stored on the next Locate or Flush.
    void Edit(Money first, Money second);
    // Stores a pending edit ("&Fechar").
    void Flush();

    const QString &Kind() const { return m_kind; }
    const QDate &Date() const { return m_date; }
    Money First() const { return m_first; }
    Money Second() const { return m_second; }
    bool Pending() const { return m_pending; }

private:
    TsysDataModules_Fiscal &m_module;
    int m_empresa;
    int m_filial;
    QString m_kind;
    QDate m_date;
    Money m_first;
    Money m_second;
    bool m_pending = false;
};

class TsysDlgAcumulador : public TsysFormDialogo
{
    Q_OBJECT
public:
    explicit TsysDlgAcumulador(QWidget *parent = nullptr);
    ~TsysDlgAcumulador() override;

    QComboBox *cboAno;
    QComboBox *cboMes;
    QComboBox *cboAcumulador;
    QLabel *lblVl1;
    AmountEdit *edit1;
    QLabel *lblVl2;
    AmountEdit *edit2;

    AccumulatorEditor *Editor() const { return m_editor; }

    void LocateAcumulador();
    void ChangeAcumulador();
    void def_btnCancelarClick();

protected:
    void FormCreate() override;

private:
    void ShowValues();
    void ValuesEdited();
    QString SelectedKind() const;

    AccumulatorEditor *m_editor = nullptr;
    bool m_showing = false;
};

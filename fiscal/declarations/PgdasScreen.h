#pragma once
// TRpt_Pgdas, "Pgdas": starts the outside PGDAS module (Pgdas.h) for the current branch and the
// working month with the branch's access code (masked; kept per branch) and the browser the module
// drives. The module runs in a process group of its own, which the screen ends before starting it
// again and when it closes; nothing else on the machine is touched.

#include "fiscal/declarations/Pgdas.h"
#include "framework/report/ReportForm.h"

class QComboBox;
class QLineEdit;
class QPushButton;

class TRpt_Pgdas : public TsysFormReport
{
    Q_OBJECT
public:
    explicit TRpt_Pgdas(QWidget *parent = nullptr);
    ~TRpt_Pgdas() override;

    QLineEdit *EditCodigoAcesso;
    QComboBox *ComboBox1;
    QPushButton *Button1;

    const TPgdas &Holder() const { return m_pgdas; }
    // The process group of the module started last (0: none running from here).
    qint64 ModuleGroup() const { return m_group; }

    void FormCreate();
    void Button1Click();

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void endModule();
    TPgdas m_pgdas;
    qint64 m_group = 0;
    bool m_created = false;
};

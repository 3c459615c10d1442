#pragma once
// TDlgServicoEnt ("Notas Fiscais de Serviços Tomados"): the service invoices a branch takes
// from its suppliers, the services screen (ServicesEntryScreen.h) over the taken kind: its own
// tables, suppliers, the taxes shown on taken services, ISS of type "15", the entry and
// retention dates; no printer, reason or parcels.

#include "fiscal/entry/ServicesEntryScreen.h"

class TDlgServicoEnt : public TDlgServicoBase
{
    Q_OBJECT
public:
    explicit TDlgServicoEnt(const AccessRights *accessItem = nullptr, QWidget *parent = nullptr)
        : TDlgServicoBase(ServiceDocumentKind::Taken(), accessItem, parent)
    {
    }
};
